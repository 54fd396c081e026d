/*
 * Checks the descriptor area from its size and layout through validation, buffer binding and
 * copying, together with helpers for rows per fetch, value copies and option lookup. An area is
 * one block whose arrays lie behind its header, so layout tests compare offsets from the block
 * start. Binder tests set lengths and types, bind, and then write every value byte and indicator,
 * which lets ASan catch a layout that leaves its buffer. The area and the value buffers have
 * separate owners: sqlda_free releases the first, and the test releases the second.
 */
#include "esql/sqlda.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "public/generic/sql_types.h"
#include "public/os/os_mem.h"

namespace {

ptrdiff_t off(const sqlda_t *a, const void *p) {
  return static_cast<const char *>(p) - reinterpret_cast<const char *>(a);
}

// The type array follows the 216-byte header, then come 90 bytes per column of other arrays and
// 325 bytes of texts, with rounding up to 8 before each part. For one column: 216 + 2 gives 224,
// plus 90 gives 314, rounded to 320, plus 325 is 645. Names add a pointer and a 65-byte buffer:
// 224 + 98 rounds to 328, plus 390 is 718. A negative name length counts as 0.
TEST(SqldaSize, FollowsTheSizeRule) {
  struct case_t {
    int16_t n, name_len;
    int32_t size;
  } cases[] = {{1, 0, 645}, {50, 0, 21074}, {1, 65, 718}, {50, 65, 24724}, {0, 0, 216}, {1, -3, 645}};
  for (const case_t &c : cases) EXPECT_EQ(sqlda_size(c.n, c.name_len), c.size) << c.n << "/" << c.name_len;
}

// Array offsets inside the block, counted from its start, for 50 columns.
TEST(SqldaLayout, PlacesEveryArrayInItsOrder) {
  sqlda_t *a = sqlda_alloc(50, 0);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(off(a, a->type), 216);
  const ptrdiff_t p = 320;  // align8(216 + 100)
  // With 50 columns, a pointer array takes 400 bytes, a 4-byte array 200 and a 2-byte array 100,
  // which explains the steps between the offsets. The last array ends at p + 4500.
  struct arr_t {
    const void *ptr;
    ptrdiff_t at;
  } arrays[] = {
      {a->data, p},          {a->indicator, p + 400}, {a->text1, p + 800},   {a->text2, p + 1200},
      {a->text3, p + 1600},  {a->text4, p + 2000},    {a->text5, p + 2400},  {a->length, p + 2800},
      {a->buflen, p + 3000}, {a->attr4, p + 3200},    {a->attr5, p + 3400},  {a->attr6, p + 3600},
      {a->attr9, p + 3700},  {a->flags, p + 3800},    {a->attr7, p + 3900},  {a->attr8, p + 4000},
      {a->attr19, p + 4100}, {a->attr21, p + 4200},   {a->attr22, p + 4300}, {a->attr25, p + 4400},
  };
  for (size_t i = 0; i < sizeof arrays / sizeof arrays[0]; ++i)
    EXPECT_EQ(off(a, arrays[i].ptr), arrays[i].at) << i;
  // Texts: column by column, five 65-byte texts each, from align8(p + 4500).
  for (int c = 0; c < 50; ++c) {
    EXPECT_EQ(off(a, a->text1[c]), 4824 + c * 325) << c;
    EXPECT_EQ(a->text2[c] - a->text1[c], 65);
    EXPECT_EQ(a->text5[c] - a->text4[c], 65);
    EXPECT_STREQ(a->text3[c], "");
  }
  EXPECT_EQ(a->names, nullptr);
  EXPECT_EQ(a->labels, nullptr);
  EXPECT_EQ(a->columns, 50);
  EXPECT_EQ(a->capacity, 50);
  EXPECT_EQ(a->used, 0);
  EXPECT_EQ(a->rows, 1);
  EXPECT_EQ(a->name_len, 0);
  EXPECT_EQ(a->data[0], nullptr);
  EXPECT_EQ(a->indicator[49], nullptr);
  sqlda_free(a);
}

TEST(SqldaLayout, WithNamesPutsNameBuffersBeforeTheTexts) {
  // The 8 spare bytes leave room to round the start up to a multiple of 8, which moves it by at
  // most 7, and still hold the full size.
  std::vector<char> block(static_cast<size_t>(sqlda_size(2, 65)) + 8);
  void *aligned = reinterpret_cast<void *>((reinterpret_cast<uintptr_t>(block.data()) + 7) & ~uintptr_t{7});
  char *end = static_cast<char *>(sqlda_layout(aligned, 2, 65));
  sqlda_t *a = static_cast<sqlda_t *>(aligned);
  EXPECT_EQ(end - static_cast<char *>(aligned), sqlda_size(2, 65));
  // Two type entries end at 220, which rounds to 224. Each pointer array then takes 16 bytes, and
  // the names array sits third, pushing text1 to 272. Eight pointer arrays precede the lengths.
  EXPECT_EQ(off(a, a->data), 224);
  EXPECT_EQ(off(a, a->indicator), 240);
  EXPECT_EQ(off(a, a->names), 256);
  EXPECT_EQ(off(a, a->text1), 272);
  EXPECT_EQ(off(a, a->length), 224 + 16 * 8);
  // 224 + 196 is 420, rounded up to 424. The two name buffers end at 554, and ten texts of 65
  // bytes bring the end to 1204, equal to sqlda_size(2, 65).
  const ptrdiff_t names_at = (224 + 98 * 2 + 7) & ~7;
  EXPECT_EQ(off(a, a->names[0]), names_at);
  EXPECT_EQ(off(a, a->names[1]), names_at + 65);
  EXPECT_EQ(off(a, a->text1[0]), names_at + 130);
  EXPECT_EQ(a->name_len, 65);
  EXPECT_EQ(end, a->text5[1] + 65);
}

TEST(SqldaAlloc, RefusesBadCountsAndLaysOutTheLargest) {
  EXPECT_EQ(sqlda_alloc(0, 0), nullptr);
  EXPECT_EQ(sqlda_alloc(-1, 0), nullptr);
  EXPECT_EQ(sqlda_alloc(1, -1), nullptr);
  // 32767 is the largest int16_t, so this checks that the offsets do not overflow: the block is
  // 13664059 bytes by the size rule, far beyond 16 bits.
  sqlda_t *big = sqlda_alloc(32767, 0);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->columns, 32767);
  strcpy(big->text5[32766], "last");  // inside the block (checked under ASan)
  big->attr25[32766] = 1;
  sqlda_free(big);
  sqlda_free(nullptr);
}

// An area that passes validation as built, ready for a test to damage one field. The vectors own
// the value buffers and are not resized after construction, so the pointers stored in the area
// stay valid until it is freed.
struct bound_area_t {
  sqlda_t *a;
  std::vector<std::vector<char>> bufs;
  explicit bound_area_t(int16_t n)
      : a(sqlda_alloc(n, 0)), bufs(static_cast<size_t>(n), std::vector<char>(16)) {
    for (int i = 0; i < n; ++i) {
      a->data[i] = bufs[i].data();
      a->type[i] = SQL_INTEGER;
      a->length[i] = 4;
      a->buflen[i] = 4;
    }
  }
  ~bound_area_t() { sqlda_free(a); }
};

TEST(SqldaValidate, AcceptsSoundAreasAndNamesTheFault) {
  // A missing area counts as valid, in contrast to the binders below, which refuse a null area
  // with -20066.
  EXPECT_EQ(sqlda_validate(nullptr), 0);
  sqlda_t *fresh = sqlda_alloc(2, 0);
  EXPECT_EQ(sqlda_validate(fresh), -20066);  // no data buffers yet
  sqlda_free(fresh);

  // Each case damages one thing and states the code it must give. The pairs on either side of a
  // limit fix it exactly: 131002 passes and 131003 fails, type 26 passes and 27 fails, and the
  // names array is required from name length 2 upwards.
  struct case_t {
    const char *what;
    void (*spoil)(sqlda_t *);
    int32_t rc;
  } cases[] = {
      {"sound", [](sqlda_t *) {}, 0},
      {"buffer length 131002", [](sqlda_t *a) { a->buflen[1] = 131002; }, 0},
      {"buffer length 131003", [](sqlda_t *a) { a->buflen[1] = 131003; }, -20070},
      {"type 27", [](sqlda_t *a) { a->type[0] = 27; }, -20066},
      {"type 0", [](sqlda_t *a) { a->type[1] = 0; }, -20066},
      {"type 26", [](sqlda_t *a) { a->type[1] = 26; }, 0},
      {"negative length", [](sqlda_t *a) { a->length[0] = -1; }, -20066},
      {"negative buffer length", [](sqlda_t *a) { a->buflen[0] = -1; }, -20066},
      {"no data buffer", [](sqlda_t *a) { a->data[1] = nullptr; }, -20066},
      {"no columns", [](sqlda_t *a) { a->columns = 0; }, -20066},
      {"no rows", [](sqlda_t *a) { a->rows = 0; }, -20066},
      {"no type array", [](sqlda_t *a) { a->type = nullptr; }, -20066},
      {"names without array", [](sqlda_t *a) { a->name_len = 2; }, -20066},
      {"name length 1 without array", [](sqlda_t *a) { a->name_len = 1; }, 0},
      // The length test comes before the per-column checks of the first column.
      {"buffer length wins over type",
       [](sqlda_t *a) {
         a->type[0] = 0;
         a->buflen[0] = 200000;
       },
       -20070},
  };
  for (const case_t &c : cases) {
    // A new area for each case keeps one case's damage out of the next. Freeing still works after
    // the array pointer or column count has been spoiled.
    bound_area_t b(2);
    c.spoil(b.a);
    EXPECT_EQ(sqlda_validate(b.a), c.rc) << c.what;
  }
}

TEST(SqldaInit, FillsTheGivenArraysAndClearsTheOthers) {
  uint16_t type[2] = {1, 4};
  int32_t length[2] = {10, 4}, buflen[2] = {10, 4};
  void *data[2] = {};
  int16_t *ind[2] = {};
  sqlda_t a;
  // These two fields get leftover values first, so the later checks prove that init clears what
  // its caller did not pass.
  a.attr5 = reinterpret_cast<int32_t *>(&a);
  a.name_len = 9;
  sqlda_init(&a, 2, 3, type, length, buflen, data, ind, nullptr, nullptr);
  EXPECT_EQ(a.columns, 2);
  EXPECT_EQ(a.used, 2);
  EXPECT_EQ(a.capacity, 2);
  EXPECT_EQ(a.rows, 3);
  // The caller's arrays are borrowed, not copied, so they must outlive the area.
  EXPECT_EQ(a.type, type);
  EXPECT_EQ(a.indicator, ind);
  EXPECT_EQ(a.attr5, nullptr);
  EXPECT_EQ(a.name_len, 0);
}

// --- buffer binders ------------------------------------------------------------------

sqlda_t *area_with_lengths(std::initializer_list<int32_t> lengths, uint16_t type = SQL_CHAR) {
  // Sets lengths and types and leaves the data pointers null, so a binder has to run before
  // touch_rows may be used. The name length is 0, so the area has no names.
  sqlda_t *a = sqlda_alloc(static_cast<int16_t>(lengths.size()), 0);
  int i = 0;
  for (int32_t len : lengths) {
    a->length[i] = len;
    a->type[i++] = type;
  }
  return a;
}

// Writes every byte the binder handed out; ASan reports any byte outside.
void touch_rows(const sqlda_t *a) {
  for (int c = 0; c < a->columns; ++c) {
    // The stride is the length as it stands after binding, because a binder may change it, as the
    // cut to 65501 and the text lengths below show.
    memset(a->data[c], 'x', static_cast<size_t>(a->rows) * static_cast<size_t>(a->length[c]));
    for (int r = 0; r < a->rows; ++r) a->indicator[c][r] = -1;
  }
}

TEST(SqldaBindBuffer, RefusesAreasWithoutRowSize) {
  char buf[64];
  // All lengths 0 make a row of no bytes, which this binder refuses; sqlda_alloc_buffers accepts
  // such a column because it counts the indicator.
  sqlda_t *zero = area_with_lengths({0, 0});
  EXPECT_EQ(sqlda_bind_buffer(zero, buf, sizeof buf), -20066);
  zero->columns = 0;
  EXPECT_EQ(sqlda_bind_buffer(zero, buf, sizeof buf), -20066);
  sqlda_free(zero);
  sqlda_t *neg = area_with_lengths({-8});
  EXPECT_EQ(sqlda_bind_buffer(neg, buf, sizeof buf), -20066);
  sqlda_free(neg);
  EXPECT_EQ(sqlda_bind_buffer(nullptr, buf, sizeof buf), -20066);
}

TEST(SqldaBindBuffer, FitsRowsAndIndicatorsInsideTheBuffer) {
  struct case_t {
    int32_t size;
    int16_t rows;
  } cases[] = {{40, 1}, {64, 2}, {200, 7}, {100000, 10}};
  for (const case_t &c : cases) {
    sqlda_t *a = area_with_lengths({10, 3});  // row size 16 + 8
    std::unique_ptr<char[]> buf(new char[c.size]);
    ASSERT_EQ(sqlda_bind_buffer(a, buf.get(), c.size), 0) << c.size;
    EXPECT_EQ(a->rows, c.rows) << c.size;
    touch_rows(a);
    sqlda_free(a);
  }
  // A column longer than the row estimate counts still gets its whole length
  // per row inside the buffer.
  for (int32_t size : {70000 + 64, 200000}) {
    sqlda_t *l = area_with_lengths({70000, 3});
    std::unique_ptr<char[]> buf(new char[size]);
    ASSERT_EQ(sqlda_bind_buffer(l, buf.get(), size), 0) << size;
    // This is the end of the first column's values, computed with the full 70000 bytes per row so
    // that a row count too high for the buffer shows up here.
    const char *end = static_cast<const char *>(l->data[0]) + static_cast<ptrdiff_t>(l->rows) * 70000;
    EXPECT_LE(end, buf.get() + size) << size;
    touch_rows(l);
    sqlda_free(l);
  }

  sqlda_t *a = area_with_lengths({10, 3});
  char small[20];
  // A buffer too small for one row returns the needed size as a positive number, not an error
  // code. A second call with exactly that many bytes must succeed, so a caller can size its buffer
  // this way.
  const int32_t need = sqlda_bind_buffer(a, small, sizeof small);
  EXPECT_GT(need, 20);
  std::unique_ptr<char[]> enough(new char[need]);
  EXPECT_EQ(sqlda_bind_buffer(a, enough.get(), need), 0);
  touch_rows(a);
  sqlda_free(a);
}

TEST(SqldaBindAsChar, SetsTextLengthsAndMakesEveryColumnChar) {
  const uint16_t types[] = {SQL_NUMERIC, SQL_SMALLINT, SQL_INTEGER, SQL_TINYINT, SQL_BIT,
                            SQL_BIGINT,  SQL_DATE,     SQL_VARCHAR, SQL_DOUBLE};
  // Types with a fixed text width replace the length of 33 set below, and the VARCHAR column keeps
  // it. None of the fixed widths is 33, so an untouched length would be noticed.
  const int32_t want[] = {24, 8, 16, 5, 2, 32, 24, 33, 24};
  sqlda_t *a = sqlda_alloc(9, 0);
  for (int i = 0; i < 9; ++i) {
    a->type[i] = types[i];
    a->length[i] = 33;
  }
  std::vector<char> buf(4096);
  ASSERT_EQ(sqlda_bind_as_char(a, buf.data(), static_cast<int32_t>(buf.size())), 0);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(a->length[i], want[i]) << i;
    EXPECT_EQ(a->type[i], SQL_CHAR);
  }
  sqlda_free(a);
}

TEST(SqldaAllocBuffers, RefusesEmptyAreasAndRowSizeZero) {
  sqlda_t *a = area_with_lengths({0});
  a->columns = 0;
  EXPECT_EQ(sqlda_alloc_buffers(a, 0, 5, nullptr), -20066);
  a->columns = 1;
  char buf[64];
  // One column of length 0 still has its indicator: not a zero row size.
  EXPECT_EQ(sqlda_alloc_buffers(a, sizeof buf, 2, buf), 0);
  // The same area and buffer were accepted just above with 2 rows, so the zero row count alone
  // causes this refusal.
  EXPECT_EQ(sqlda_alloc_buffers(a, sizeof buf, 0, buf), -20066);
  sqlda_free(a);
  EXPECT_EQ(sqlda_alloc_buffers(nullptr, 0, 1, nullptr), -20066);
}

TEST(SqldaAllocBuffers, LaysOutInACallerBufferOrANewBlock) {
  sqlda_t *a = area_with_lengths({5, 70000, 3});
  // With no buffer given, the function allocates one block for all columns. It starts at the first
  // column's data, so the single os_free of data[0] below releases the values and indicators
  // together.
  ASSERT_EQ(sqlda_alloc_buffers(a, 0, 4, nullptr), 0);
  // The length of 70000 is cut to 65501 and stored back, so readers of the area use the same
  // stride as the layout.
  EXPECT_EQ(a->length[1], 65501);
  EXPECT_EQ(a->rows, 4);
  touch_rows(a);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(reinterpret_cast<uintptr_t>(a->data[c]) % 8, 0u);
  os_free(a->data[0]);
  sqlda_free(a);

  // The smallest buffer accepted at each misalignment holds the whole layout.
  for (int skew = 0; skew < 8; ++skew) {
    sqlda_t *b = area_with_lengths({5, 7, 1});
    int32_t size = 90;
    // The probe is larger than any size the loop should reach, so pointers laid out during the
    // search stay inside it. The result 1 means too small, and the loop then tries one byte more.
    std::unique_ptr<char[]> probe(new char[200 + skew]);
    while (sqlda_alloc_buffers(b, size, 4, probe.get() + skew) == 1) ++size;
    // Four rows of 5 + 7 + 1 bytes are 52, twelve 2-byte indicators are 24, and padding is allowed
    // 24 + 8 + 7, so the size may not exceed 115.
    EXPECT_LE(size, 4 * 13 + 2 * 4 * 3 + 8 * 3 + 8 + 7) << skew;
    // This block ends exactly at the accepted size, so ASan sees even one byte written past it.
    std::unique_ptr<char[]> mem(new char[skew + size]);
    ASSERT_EQ(sqlda_alloc_buffers(b, size, 4, mem.get() + skew), 0) << skew;
    touch_rows(b);
    sqlda_free(b);
  }
}

TEST(SqldaFreeBuffers, FreesColumnsWithLength) {
  sqlda_t *a = area_with_lengths({4, 0});
  // Data and indicators are separate allocations here, unlike the single block made by
  // sqlda_alloc_buffers. The second column has length 0 and null pointers, and the call must cope
  // with it.
  a->data[0] = os_calloc(8);
  a->indicator[0] = static_cast<int16_t *>(os_calloc(4));
  sqlda_free_buffers(a);
  EXPECT_EQ(a->data[0], nullptr);
  EXPECT_EQ(a->indicator[0], nullptr);
  sqlda_free(a);
}

TEST(SqldaCopyLayout, TakesTheModelsColumns) {
  sqlda_t *model = area_with_lengths({6, 2}, SQL_SMALLINT);
  model->used = 2;
  model->attr6[1] = 7;
  sqlda_t *out = nullptr;
  // The model supplies lengths, types and attributes, so a call without one is refused even though
  // the counts are given.
  EXPECT_EQ(sqlda_copy_layout(nullptr, 0, 2, 0, 3, nullptr, &out), -20066);
  ASSERT_EQ(sqlda_copy_layout(nullptr, 0, 2, 0, 3, model, &out), 0);
  EXPECT_EQ(out->used, 2);
  EXPECT_EQ(out->length[0], 6);
  EXPECT_EQ(out->type[1], SQL_SMALLINT);
  EXPECT_EQ(out->attr6[1], 7);
  EXPECT_EQ(out->rows, 3);
  touch_rows(out);
  // Without caller memory the copy consists of two allocations, and the values must be released
  // first, while the area still holds their address.
  os_free(out->data[0]);
  sqlda_free(out);

  alignas(8) static char mem[2048];
  // 100 bytes cannot even hold the 216-byte header; the result is 1 for too small, apart from the
  // negative code for misaligned memory.
  EXPECT_EQ(sqlda_copy_layout(mem, 100, 2, 0, 3, model, &out), 1);
  EXPECT_EQ(sqlda_copy_layout(mem + 4, sizeof mem - 4, 2, 0, 3, model, &out), -20066);  // not 8-aligned
  // In caller memory the area starts at the first byte and the values share the same block, so
  // nothing is freed for this copy.
  ASSERT_EQ(sqlda_copy_layout(mem, sizeof mem, 2, 0, 3, model, &out), 0);
  EXPECT_EQ(out, reinterpret_cast<sqlda_t *>(mem));
  touch_rows(out);
  sqlda_free(model);
}

// A positive count decides first: 1 to 11 give 90, 12 gives 900, and 15000 doubles to 30000, while
// 15001 goes to the ceiling of 32766. Otherwise the buffer size is divided by the row size: 1000 /
// 100 is 10. A quotient of 0, a row size of 0 or a negative count falls back to 11.
TEST(FetchRows, ChoosesRowsPerFetch) {
  struct case_t {
    int32_t count, buffer, row, rows;
  } cases[] = {
      {0, 1000, 100, 10},   {0, 99, 100, 11},     {0, 10000000, 1, 32766}, {0, 0, 0, 11},
      {1, 0, 0, 90},        {11, 0, 0, 90},       {12, 0, 0, 900},         {900, 0, 0, 2000},
      {15000, 0, 0, 30000}, {15001, 0, 0, 32766}, {-5, 0, 0, 11},
  };
  for (const case_t &c : cases) EXPECT_EQ(tpe_fetch_rows(c.count, c.buffer, c.row), c.rows) << c.count;
}

// The source of each copy is exactly as large as the type stores: ASan reports
// a copy that reads further.
TEST(ValueCopy, CopiesByStorageSize) {
  struct case_t {
    int32_t type;
    int32_t size;
  } cases[] = {{SQL_NUMERIC, 20},   {SQL_MONEY, 20},  {SQL_SMALLINT, 2}, {SQL_INTEGER, 4},
               {SQL_REAL, 4},       {SQL_DOUBLE, 8},  {SQL_DATE, 4},     {SQL_TIME, 6},
               {SQL_TIMESTAMP, 10}, {SQL_TINYINT, 1}, {SQL_BIT, 1},      {SQL_BIGINT, 8},
               {SQL_BLOB, 0},       {19, 0}};
  for (const case_t &c : cases) {
    std::unique_ptr<unsigned char[]> src(new unsigned char[c.size > 0 ? c.size : 1]);
    for (int i = 0; i < c.size; ++i) src[i] = static_cast<unsigned char>(i + 1);
    unsigned char dst[32];
    // The filler shows where copying stopped: the byte right after the value must still be 0xee.
    // Types that store nothing here return 0 and leave the first byte alone.
    memset(dst, 0xee, sizeof dst);
    EXPECT_EQ(tpe_value_copy(dst, src.get(), c.type, 0), c.size) << c.type;
    for (int i = 0; i < c.size; ++i) EXPECT_EQ(dst[i], i + 1) << c.type;
    EXPECT_EQ(dst[c.size], 0xee) << c.type;
  }
}

TEST(ValueCopy, BinaryByItsCountAndTextsWithinTheLength) {
  std::unique_ptr<char[]> bin(new char[7]);
  const int32_t count = 3;
  memcpy(bin.get(), &count, 4);
  memcpy(bin.get() + 4, "abc", 3);
  char dst[16] = {};
  // A binary value starts with a 4-byte count, so 4 + 3 = 7 bytes are copied. Capacity 0 means no
  // limit here, whereas for texts it means that nothing is copied.
  EXPECT_EQ(tpe_value_copy(dst, bin.get(), SQL_VARBINARY, 0), 7);
  EXPECT_EQ(memcmp(dst + 4, "abc", 3), 0);
  char cut[6] = {};
  EXPECT_EQ(tpe_value_copy(cut, bin.get(), SQL_BINARY, 6), 6);  // the capacity bounds it
  // Three bytes cannot hold the count itself, so nothing is copied.
  EXPECT_EQ(tpe_value_copy(cut, bin.get(), SQL_BINARY, 3), 0);

  for (int32_t type : {SQL_CHAR, SQL_VARCHAR, SQL_LVARCHAR, SQL_CATCHAR, SQL_NLVARCHAR}) {
    char out[6];
    memset(out, 'z', sizeof out);
    // The result includes the terminator: capacity 6 keeps five characters and the zero, and "ab"
    // counts as 3.
    EXPECT_EQ(tpe_value_copy(out, "longer text", type, 6), 6) << type;
    EXPECT_STREQ(out, "longe");
    EXPECT_EQ(tpe_value_copy(out, "ab", type, 6), 3);
    EXPECT_STREQ(out, "ab");
    EXPECT_EQ(tpe_value_copy(out, "ab", type, 0), 0);
  }
}

TEST(GetDboption, FindsWholeKeys) {
  // ID must not match inside UID, and blanks before a key and after the equals sign are skipped,
  // giving "42". LONG has eight characters and needs 9 bytes with its terminator. A key without an
  // equals sign or a value that does not fit gives -20246; an absent or empty key gives -20245.
  const char *opts = "UID=scott; ID=\t 42;EMPTY=;NOEQ;LONG=abcdefgh";
  struct case_t {
    const char *key;
    int32_t size;
    int32_t rc;
    const char *value;
  } cases[] = {
      {"ID", 16, 0, "42"},
      {"UID", 16, 0, "scott"},
      {"EMPTY", 16, 0, ""},
      {"NOEQ", 16, -20246, nullptr},
      {"LONG", 8, -20246, nullptr},
      {"LONG", 9, 0, "abcdefgh"},
      {"MISSING", 16, -20245, nullptr},
      {"U", 16, -20245, nullptr},
      {"", 16, -20245, nullptr},
  };
  for (const case_t &c : cases) {
    char out[16] = "untouched";
    EXPECT_EQ(tpe_get_dboption(opts, c.key, c.size, out), c.rc) << c.key;
    // On failure the output buffer must keep its previous content.
    EXPECT_STREQ(out, c.value != nullptr ? c.value : "untouched") << c.key;
  }
  char out[4];
  EXPECT_EQ(tpe_get_dboption(nullptr, "A", 4, out), -20245);
}

}  // namespace
