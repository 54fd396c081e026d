/*
 * Exercises three things: the calls that set and get single items of an SQLDA column, the list of
 * named descriptors, and the owner types that give areas and blocks back. The item tests go
 * through area_fixture_t, which packs one item into a record and passes it with its area and its
 * sql_ca_t, so a get sees what earlier sets left behind. Column arguments count from 1 while the
 * area's arrays count from 0, so column 2 is type[1]; index 0 addresses the area as a whole. The
 * ownership tests release first and then read the heap's item count.
 */
#include "esql/sql_descr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "esql/sql_ca.h"
#include "esql/sqlda.h"
#include "public/generic/hm_heap.h"
#include "public/generic/sql_types.h"
#include "public/os/os_mem.h"
#include "tests/support/fd_capture.h"

namespace {

// The record holds the pointer itself, so the variable behind it must outlive the call. Slot 0 is
// all that is filled, which is why set and get pass a count of 1.
tpe_descr_items_t one_item(int32_t code, void *value, bool is_text = false) {
  tpe_descr_items_t items;
  items.code[0] = code;
  items.value[0] = value;
  items.is_text[0] = is_text ? 1 : 0;
  return items;
}

// An area of 3 columns with names, and a first-row buffer and indicator per column.
struct area_fixture_t {
  sqlda_t *a = sqlda_alloc(3, 65);
  // The column buffers are members of the fixture and the area just borrows them, so sqlda_free in
  // the destructor must give back the area and leave these alone.
  char data[3][32] = {};
  int16_t ind[3][2] = {};
  sql_ca_t ca;
  area_fixture_t() {
    for (int i = 0; i < 3; ++i) {
      a->data[i] = data[i];
      a->indicator[i] = ind[i];
      // Eight bytes hold the double and the integer, and limit a text to seven characters and its
      // terminator even though the buffer has 32 bytes.
      a->length[i] = 8;
    }
    a->type[0] = SQL_CHAR;
    a->type[1] = SQL_INTEGER;
    a->type[2] = SQL_DOUBLE;
  }
  ~area_fixture_t() { sqlda_free(a); }
  int32_t set(int32_t col, int32_t code, const void *value, bool is_text = false) {
    tpe_descr_items_t items = one_item(code, const_cast<void *>(value), is_text);
    return tpe_set_descriptor(nullptr, a, col, &items, 1, &ca);
  }
  int32_t get(int32_t col, int32_t code, void *out) {
    tpe_descr_items_t items = one_item(code, out);
    return tpe_get_descriptor(nullptr, a, col, &items, 1, &ca);
  }
};

TEST(DescrTypeMap, MapsTypeCodes) {
  // The index is the stored type code. Different codes can share a result, for example 8, 10 and
  // 11 all give 9, so the map cannot be turned round to recover the code.
  const int32_t want[24] = {-1, 1, 2, 5, 4, 6, 7, 8, 9, -2, 9, 9, -3, -4, 14, 12, 15, -5, 16, 0, 0, 0, 0, 0};
  for (int i = 0; i < 24; ++i) EXPECT_EQ(tpe_descr_type_map[i], want[i]) << i;
  area_fixture_t f;
  int32_t t = 99;
  ASSERT_EQ(f.get(2, 1, &t), 0);
  EXPECT_EQ(t, 4);
  f.a->type[1] = SQL_NLVARCHAR;  // beyond the map
  ASSERT_EQ(f.get(2, 1, &t), 0);
  EXPECT_EQ(t, 0);
}

TEST(SetGetDescriptor, NumbersAreReadAndWrittenByTheirSize) {
  area_fixture_t f;
  const int16_t attr6 = 300;  // a one-byte read would give 44
  // 70000 does not fit in 16 bits; a two-byte copy would leave 4464.
  const int32_t attr4 = 70000;
  const int32_t length = 12;
  ASSERT_EQ(f.set(1, 6, &attr6), 0);
  ASSERT_EQ(f.set(1, 4, &attr4), 0);
  ASSERT_EQ(f.set(1, 2, &length), 0);
  ASSERT_EQ(f.set(1, 3, "40", true), 0);  // item 3 as text sets the buffer length
  ASSERT_EQ(f.set(1, 25, "-7", true), 0);
  EXPECT_EQ(f.a->attr6[0], 300);
  EXPECT_EQ(f.a->attr4[0], 70000);
  EXPECT_EQ(f.a->length[0], 12);
  EXPECT_EQ(f.a->buflen[0], 40);
  EXPECT_EQ(f.a->attr25[0], -7);

  int16_t out16 = 0;
  int32_t out32 = 0;
  ASSERT_EQ(f.get(1, 6, &out16), 0);
  EXPECT_EQ(out16, 300);
  ASSERT_EQ(f.get(1, 4, &out32), 0);
  EXPECT_EQ(out32, 70000);
  // Item 3 is not symmetric: setting it wrote buflen (40), while getting it answers from length
  // (12), which item 2 set.
  ASSERT_EQ(f.get(1, 3, &out32), 0);
  EXPECT_EQ(out32, 12);
}

// Item 1 stores the type code as given and reads it back through the map.
TEST(SetGetDescriptor, TypeIsStoredAndReadThroughTheMap) {
  area_fixture_t f;
  struct case_t {
    int32_t type;
    int32_t mapped;
  } cases[] = {{SQL_SMALLINT, 5}, {SQL_DATE, 8}, {SQL_BINARY, -3}, {SQL_CATCHAR, -5}, {SQL_VARCHAR, 0}};
  for (const case_t &c : cases) {
    ASSERT_EQ(f.set(2, 1, &c.type), 0) << c.type;
    EXPECT_EQ(f.a->type[1], c.type);
    int32_t out = 99;
    ASSERT_EQ(f.get(2, 1, &out), 0);
    EXPECT_EQ(out, c.mapped) << c.type;
  }
  ASSERT_EQ(f.set(2, 1, "4", true), 0);
  EXPECT_EQ(f.a->type[1], SQL_INTEGER);
  // A code no column can have is refused and the column keeps its type.
  for (int32_t bad : {27, -1, 65540}) {
    // 65540 is 65536 + 4, so cut to the 16-bit type field it would pass for SQL_INTEGER. The range
    // has to be tested on the full value, before narrowing.
    EXPECT_EQ(f.set(2, 1, &bad), -20066) << bad;
    EXPECT_EQ(f.a->type[1], SQL_INTEGER);
  }
}

TEST(SetGetDescriptor, FlagItemsSetTheirBitWhateverTheValue) {
  area_fixture_t f;
  const int32_t zero = 0;
  struct case_t {
    int32_t code;
    int16_t bit;
  } cases[] = {{24, 1}, {20, 2}, {11, 4}, {18, 8}};
  // Collects the bits set so far, going 1, 3, 7, 15, to show that a flag item adds its own bit and
  // keeps the others. A value of 0 still sets the bit, so passing 0 is no way to clear one.
  int16_t all = 0;
  for (const case_t &c : cases) {
    int32_t out = 7;
    ASSERT_EQ(f.get(2, c.code, &out), 0);
    EXPECT_EQ(out, 0);
    ASSERT_EQ(f.set(2, c.code, &zero), 0);
    all = static_cast<int16_t>(all | c.bit);
    EXPECT_EQ(f.a->flags[1], all);
    ASSERT_EQ(f.get(2, c.code, &out), 0);
    EXPECT_EQ(out, 1);
  }
}

TEST(SetGetDescriptor, TextsAreBoundedBothWays) {
  area_fixture_t f;
  const std::string long_text(100, 't');
  const int32_t codes[] = {12, 13, 16, 17, 23};
  for (int32_t code : codes) {
    ASSERT_EQ(f.set(3, code, long_text.c_str(), true), 0) << code;
    char out[SQLDA_TEXT_SIZE + 8];
    // The filler shows where the copy stops: 64 characters, the terminator at index 64, and index
    // 65 still 'z'.
    memset(out, 'z', sizeof out);
    ASSERT_EQ(f.get(3, code, out), 0);
    EXPECT_EQ(strlen(out), 64u) << code;
    EXPECT_EQ(out[65], 'z');
  }
  // Item 23 is the fifth text.
  ASSERT_EQ(f.set(1, 23, "fifth", true), 0);
  EXPECT_STREQ(f.a->text5[0], "fifth");
  EXPECT_STREQ(f.a->text4[0], "");
  char out[SQLDA_TEXT_SIZE];
  ASSERT_EQ(f.get(1, 23, out), 0);
  EXPECT_STREQ(out, "fifth");
  // The neighbouring text is intact after a long text.
  EXPECT_STREQ(f.a->text1[1], "");

  ASSERT_EQ(f.set(2, 10, long_text.c_str(), true), 0);
  ASSERT_EQ(f.get(2, 10, out), 0);
  EXPECT_EQ(strlen(out), 64u);
}

TEST(SetGetDescriptor, ValueAndIndicatorOfTheFirstRow) {
  area_fixture_t f;
  ASSERT_EQ(f.set(1, 14, "a long text value", true), 0);
  EXPECT_STREQ(f.data[0], "a long ");  // cut to the column length of 8
  // The column is SQL_INTEGER, so the text is converted to a four-byte number; memcpy reads it
  // back from the char buffer without an aliased or misaligned access.
  ASSERT_EQ(f.set(2, 14, "1234", true), 0);
  int32_t i = 0;
  memcpy(&i, f.data[1], 4);
  EXPECT_EQ(i, 1234);
  const double d = 2.5;
  ASSERT_EQ(f.set(3, 14, &d), 0);  // not text: copied by the type's size
  const int16_t null_ind = -1;
  ASSERT_EQ(f.set(3, 15, &null_ind), 0);
  EXPECT_EQ(f.ind[2][0], -1);

  tpe_descr_items_t items;
  double value = 0;
  int16_t ind = 0;
  items.code[0] = 14;
  items.value[0] = &value;
  items.code[1] = 15;
  items.value[1] = &ind;
  // Asking for value and indicator in one call is a way to read a NULL without an error: the
  // indicator is -1 and the call succeeds.
  ASSERT_EQ(tpe_get_descriptor(nullptr, f.a, 3, &items, 2, &f.ca), 0);
  EXPECT_EQ(value, 2.5);
  EXPECT_EQ(ind, -1);
  // The value without its indicator still arrives, and is reported.
  value = 0;
  // The indicator is still -1 from above; since item 15 is not requested, the caller would miss
  // the NULL, hence -20114.
  EXPECT_EQ(tpe_get_descriptor(nullptr, f.a, 3, &items, 1, &f.ca), -20114);
  EXPECT_EQ(value, 2.5);
  EXPECT_STREQ(f.ca.command_function, "GET DESCRIPTOR");

  // Without a data buffer there is nowhere to put the value.
  f.a->data[1] = nullptr;
  EXPECT_EQ(f.set(2, 14, "1", true), -20066);
}

TEST(SetGetDescriptor, CountAndIndexBounds) {
  area_fixture_t f;
  int32_t count = 0;
  ASSERT_EQ(f.get(0, 0, &count), 0);
  EXPECT_EQ(count, 3);
  const int32_t two = 2, four = 4;
  ASSERT_EQ(f.set(0, 0, &two), 0);
  EXPECT_EQ(f.a->columns, 2);
  ASSERT_EQ(f.set(0, 0, &four), 0);  // above the capacity: ignored
  EXPECT_EQ(f.a->columns, 2);
  const int32_t minus = -1, three = 3;
  ASSERT_EQ(f.set(0, 0, &minus), 0);  // negative: ignored
  EXPECT_EQ(f.a->columns, 2);
  // The capacity is kept apart from the count in use, so lowering columns to 2 does not lose the
  // third column.
  ASSERT_EQ(f.set(0, 0, &three), 0);  // the whole capacity can be given back
  EXPECT_EQ(f.a->columns, 3);
  ASSERT_EQ(f.set(0, 0, "1", true), 0);
  EXPECT_EQ(f.a->columns, 1);
  ASSERT_EQ(f.set(0, 0, &two), 0);
  EXPECT_EQ(f.get(3, 1, &count), -20070);  // beyond the columns in use
  // Setting is bounded by the capacity (3) and getting by the columns in use (2), so a column can
  // be filled before the count is raised to include it.
  EXPECT_EQ(f.set(3, 6, &two), 0);         // within the capacity
  EXPECT_EQ(f.set(4, 6, &two), -20070);
  EXPECT_EQ(f.get(-1, 1, &count), -20070);
}

TEST(SetGetDescriptor, FailuresAreReportedOnce) {
  area_fixture_t f;
  int32_t v = 0;
  struct case_t {
    const char *what;
    int32_t rc;
    const char *stmt;
    const char *msg;
  };
  // The call under test is an argument, so it has run and filled f.ca before the body compares.
  // The code must appear both as return value and as sqlcode, and a null msg leaves the text
  // unchecked.
  auto check = [&](const case_t &c, int32_t got) {
    EXPECT_EQ(got, c.rc) << c.what;
    EXPECT_EQ(f.ca.sqlcode, c.rc) << c.what;
    EXPECT_STREQ(f.ca.command_function, c.stmt) << c.what;
    EXPECT_STREQ(f.ca.dynamic_function, c.stmt) << c.what;
    if (c.msg != nullptr) {
      EXPECT_STREQ(f.ca.msg, c.msg) << c.what;
    }
    EXPECT_EQ(f.ca.msg_len, static_cast<int16_t>(strlen(f.ca.msg))) << c.what;
  };
  check({"unknown item", -20069, "GET DESCRIPTOR", nullptr}, f.get(1, 26, &v));
  check({"item 0", -20069, "SET DESCRIPTOR", nullptr}, f.set(1, 0, &v));
  check({"no area", -20066, "SET DESCRIPTOR", "Invalid sqlda"},
        tpe_set_descriptor(nullptr, nullptr, 1, nullptr, 0, &f.ca));
  check({"bad index", -20070, "GET DESCRIPTOR", "SQLDA buffer length too high"}, f.get(9, 1, &v));
  tpe_descr_items_t items = one_item(1, &v);
  check({"too many items", -20068, "GET DESCRIPTOR", "Bad arguments"},
        tpe_get_descriptor(nullptr, f.a, 1, &items, 29, &f.ca));
  check({"null value", -20068, "SET DESCRIPTOR", nullptr}, f.set(1, 4, nullptr));
  // A column without an indicator array has no first-row indicator to set.
  f.a->indicator[0] = nullptr;
  const int16_t null_ind = -1;
  check({"no indicator", -20066, "SET DESCRIPTOR", "Invalid sqlda"}, f.set(1, 15, &null_ind));

  // An area built over caller arrays lacks the attribute arrays.
  sqlda_t bare;
  uint16_t type[1] = {SQL_INTEGER};
  int32_t len[1] = {4}, buflen[1] = {4};
  void *data[1] = {&v};
  sqlda_init(&bare, 1, 1, type, len, buflen, data, nullptr, nullptr, nullptr);
  tpe_descr_items_t attr = one_item(4, &v);
  EXPECT_EQ(tpe_get_descriptor(nullptr, &bare, 1, &attr, 1, &f.ca), -20066);
  tpe_descr_items_t text = one_item(12, &v);
  EXPECT_EQ(tpe_set_descriptor(nullptr, &bare, 1, &text, 1, &f.ca), -20066);
}

TEST(NamedDescriptors, AllocateFindAndDeallocate) {
  dls_node_t *list = nullptr;
  sql_ca_t ca;
  ASSERT_EQ(tpe_allocate_descriptor(&list, "d1", 4, nullptr, &ca), 0);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(tpe_allocate_descriptor(&list, "d2", 2, nullptr, &ca), 0);
  EXPECT_EQ(tpe_allocate_descriptor(&list, "d1", 4, nullptr, &ca), -20066);
  EXPECT_STREQ(ca.command_function, "ALLOCATE  DESCRIPTOR");
  EXPECT_STREQ(ca.msg, "Invalid sqlda");
  EXPECT_EQ(ca.msg_len, 13);
  EXPECT_EQ(tpe_allocate_descriptor(&list, std::string(64, 'n').c_str(), 1, nullptr, &ca), -20066);
  EXPECT_EQ(tpe_allocate_descriptor(&list, std::string(63, 'n').c_str(), 1, nullptr, &ca), 0);
  EXPECT_EQ(tpe_allocate_descriptor(&list, "zero", 0, nullptr, &ca), -20066);

  sqlda_t *d2 = tpe_get_sqlda_pointer(&list, "d2", &ca);
  ASSERT_NE(d2, nullptr);
  EXPECT_EQ(d2->columns, 2);
  EXPECT_EQ(d2->name_len, 65);
  tpe_descr_t *d1 = tpe_get_descriptor_pointer(&list, "d1", &ca);
  ASSERT_NE(d1, nullptr);
  EXPECT_EQ(d1->da->kind, SQL_DA_OWNS_BUFFERS);

  // The area owns its column buffers.
  d2->data[0] = os_calloc(16);
  d2->indicator[0] = static_cast<int16_t *>(os_calloc(2));

  EXPECT_EQ(tpe_get_sqlda_pointer(&list, "nope", &ca), nullptr);
  EXPECT_STREQ(ca.command_function, "GET SQLDA POINTER ");
  EXPECT_EQ(tpe_deallocate_descriptor(&list, "d2", &ca), 0);
  EXPECT_EQ(tpe_deallocate_descriptor(&list, "d2", &ca), -20066);
  EXPECT_STREQ(ca.dynamic_function, "DEALLOCATE  DESCRIPTOR");
  EXPECT_EQ(tpe_get_sqlda_pointer(&list, "d2", &ca), nullptr);
  // The list still holds "d1" and the 63-character name. Afterwards it is null, and the next call
  // must cope with an empty list.
  tpe_free_descriptors(&list);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(tpe_deallocate_descriptor(&list, "d1", &ca), -20066);
}

TEST(SqlDa, MakeTakeOnceAndReleaseToItsHeap) {
  hm_hdl_t heap(1);
  sql_da_t da;
  EXPECT_EQ(da.make(0, &heap, 0), -20066);
  ASSERT_EQ(da.make(3, &heap, SQL_DA_OWNS_BUFFERS), 0);
  // take hands out the area a single time but does not give up ownership: get still answers it and
  // release still frees it.
  sqlda_t *area = da.take();
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->name_len, 65);
  // Comes from the heap that make was given, because release returns the column buffers to that
  // same heap.
  area->data[1] = hmh_alloc(&heap, 8);
  {
    fd_capture_t cap(1);
    EXPECT_EQ(da.take(), nullptr);
    EXPECT_NE(cap.text().find("Already used\n"), std::string::npos);
  }
  EXPECT_EQ(da.get(), area);
  da.release();
  EXPECT_EQ(da.get(), nullptr);
  hm_stat_t stat;
  hm_hdl_t_stat(&heap, &stat);
  EXPECT_EQ(stat.items, 0);
}

// Owners made in a heap leave no item behind once destroyed and returned;
// owners from the allocator free everything on delete (the leak check sees the rest).
TEST(SqlDa, DestroyingAnOwnerReleasesItsAreaAndBuffers) {
  hm_hdl_t heap(1);
  hm_hdl_t *heap_ptr = &heap;
  sql_da_t *in_heap = new (&heap) sql_da_t(&heap_ptr);
  ASSERT_NE(in_heap, nullptr);
  EXPECT_EQ(in_heap->heap, &heap);
  EXPECT_EQ(in_heap->area, nullptr);
  ASSERT_EQ(in_heap->make(2, &heap, SQL_DA_OWNS_BUFFERS), 0);
  ASSERT_EQ(in_heap->make(3, &heap, SQL_DA_OWNS_BUFFERS), 0);  // the first area goes back
  in_heap->area->data[2] = hmh_alloc(&heap, 16);
  in_heap->area->indicator[2] = static_cast<int16_t *>(hmh_alloc(&heap, 2));
  // Called by hand, the destructor releases the area and its buffers but not the object's own
  // block, which stays as the one item counted below until hmh_itm_free.
  in_heap->~sql_da_t();
  hm_stat_t stat;
  hm_hdl_t_stat(&heap, &stat);
  EXPECT_EQ(stat.items, 1);  // the owner itself
  EXPECT_EQ(hmh_itm_free(&heap, in_heap), 0);

  EXPECT_EQ(sql_da_t(nullptr).heap, nullptr);
  sql_da_t *plain = new sql_da_t;
  ASSERT_NE(plain, nullptr);
  ASSERT_EQ(plain->make(2, nullptr, SQL_DA_OWNS_BUFFERS), 0);
  plain->area->data[0] = os_calloc(8);
  plain->area->indicator[0] = static_cast<int16_t *>(os_calloc(2));
  delete plain;

  sql_da_t *several = new sql_da_t[2];
  ASSERT_NE(several, nullptr);
  // several[0] never gets an area, so delete[] also covers the destructor of an owner with nothing
  // to release.
  ASSERT_EQ(several[1].make(1, nullptr, 0), 0);
  delete[] several;
}

TEST(HeapStmt, AllocClearFree) {
  heap_stmt_t plain;
  char *p = static_cast<char *>(plain.alloc(32));
  ASSERT_NE(p, nullptr);
  memset(p, 7, 32);
  plain.clear();
  EXPECT_EQ(p[31], 0);
  EXPECT_EQ(plain.get(), p);
  plain.free();
  EXPECT_EQ(plain.get(), nullptr);

  hm_hdl_t heap(1);
  heap_stmt_t in_heap;
  in_heap.heap = &heap;
  ASSERT_NE(in_heap.alloc(16), nullptr);
  ASSERT_NE(in_heap.alloc(24), nullptr);  // the first block goes back
  in_heap.free();
  hm_stat_t stat;
  hm_hdl_t_stat(&heap, &stat);
  EXPECT_EQ(stat.items, 0);
}

TEST(SqldaAllocHeap, LaysOutInTheHeap) {
  hm_hdl_t heap(1);
  sqlda_t *a = sqlda_alloc_heap(50, 0, &heap);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->columns, 50);
  // No columns or no heap gives null; a missing heap does not fall back to the ordinary allocator.
  EXPECT_EQ(sqlda_alloc_heap(0, 0, &heap), nullptr);
  EXPECT_EQ(sqlda_alloc_heap(1, 0, nullptr), nullptr);
}

}  // namespace
