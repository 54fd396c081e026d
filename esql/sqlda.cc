// Descriptor-area layout, allocation, validation, buffer binders and the
// small value helpers of the descriptor operations.
#include "esql/sqlda.h"

#include <cstring>

#include "public/generic/sql_types.h"
#include "public/os/os_mem.h"
#include "public/os/tpe_errcode.h"

namespace {
// Both codes are returned by tpe_get_dboption: this one when no entry carries the key, the next
// when the entry has no "=" or its value cannot be stored.
constexpr int32_t kErrOptionAbsent = -20245;
constexpr int32_t kErrOptionBad = -20246;

// Rounds up to a multiple of 8 and leaves multiples alone: 220 gives 224, 224 stays 224.
constexpr int64_t align8(int64_t v) { return (v + 7) & ~int64_t{7}; }

// Per-column bytes of the arrays: 7 pointer arrays (8 with names), 4 int32
// arrays and 9 int16 arrays.
constexpr int64_t kArrayBytesNoNames = 7 * 8 + 4 * 4 + 9 * 2;  // 90
constexpr int64_t kArrayBytesNames = 8 * 8 + 4 * 4 + 9 * 2;    // 98
constexpr int64_t kTextBytes = 5 * SQLDA_TEXT_SIZE;            // 325

// Carves consecutive arrays out of the block.
struct carver_t {
  // Alignment is measured from base, so the block itself must start on an 8-byte boundary for the
  // carved arrays to be aligned.
  char *base;
  int64_t off;
  // No bound is checked: the block must hold what sqlda_size gives for the same n and name_len.
  template <typename T>
  T *take(int64_t count) {
    T *p = reinterpret_cast<T *>(base + off);
    off += count * static_cast<int64_t>(sizeof(T));
    return p;
  }
  void align() { off = align8(off); }
};

}  // namespace

// Follows the same steps as sqlda_layout, so the two must change together. For n = 2 without
// names: 216 + 4 = 220, aligned to 224; plus 2 * 90 = 404, aligned to 408; plus 2 * 325 = 1058.
// Even with n and name_len at 32767 the sum stays below INT32_MAX, so the cast loses nothing.
int32_t sqlda_size(int16_t n, int16_t name_len) {
  const int64_t cols = n < 0 ? 0 : n;
  const int64_t names = name_len > 0 ? name_len : 0;
  const int64_t arrays = name_len > 0 ? kArrayBytesNames : kArrayBytesNoNames;
  return static_cast<int32_t>(align8(align8(SQLDA_HEADER_SIZE + 2 * cols) + arrays * cols) +
                              cols * (kTextBytes + names));
}

// Leaves used and the contents of the arrays as the block held them, which is why the block has to
// be zero-filled beforehand.
void *sqlda_layout(void *block, int16_t n, int16_t name_len) {
  sqlda_t *area = static_cast<sqlda_t *>(block);
  const int64_t cols = n < 0 ? 0 : n;
  carver_t c{static_cast<char *>(block), SQLDA_HEADER_SIZE};
  area->type = c.take<uint16_t>(cols);
  c.align();
  // Pointers come first, then int32, then int16 arrays, so this one alignment serves them all and
  // no padding arises between them. Reordering the widths would misalign arrays that the byte
  // constants count without gaps.
  area->data = c.take<void *>(cols);
  area->indicator = c.take<int16_t *>(cols);
  area->names = name_len > 0 ? c.take<char *>(cols) : nullptr;
  area->text1 = c.take<char *>(cols);
  area->text2 = c.take<char *>(cols);
  area->text3 = c.take<char *>(cols);
  area->text4 = c.take<char *>(cols);
  area->text5 = c.take<char *>(cols);
  area->length = c.take<int32_t>(cols);
  area->buflen = c.take<int32_t>(cols);
  area->attr4 = c.take<int32_t>(cols);
  area->attr5 = c.take<int32_t>(cols);
  area->attr6 = c.take<int16_t>(cols);
  area->attr9 = c.take<int16_t>(cols);
  area->flags = c.take<int16_t>(cols);
  area->attr7 = c.take<int16_t>(cols);
  area->attr8 = c.take<int16_t>(cols);
  area->attr19 = c.take<int16_t>(cols);
  area->attr21 = c.take<int16_t>(cols);
  area->attr22 = c.take<int16_t>(cols);
  area->attr25 = c.take<int16_t>(cols);
  c.align();
  if (name_len > 0) {
    for (int64_t i = 0; i < cols; ++i) {
      area->names[i] = c.take<char>(name_len);
      area->names[i][0] = 0;
    }
  }
  // The five texts of one column lie side by side, followed by those of the next column. Being
  // plain bytes, names and texts need no alignment and come last.
  char **texts[5] = {area->text1, area->text2, area->text3, area->text4, area->text5};
  for (int64_t i = 0; i < cols; ++i) {
    for (char **t : texts) {
      t[i] = c.take<char>(SQLDA_TEXT_SIZE);
      t[i][0] = 0;
    }
  }
  area->columns = static_cast<int16_t>(cols);
  area->capacity = static_cast<int16_t>(cols);
  area->name_len = name_len > 0 ? name_len : 0;
  area->rows = 1;
  area->labels = nullptr;
  return c.base + c.off;
}

sqlda_t *sqlda_alloc(int16_t n, int16_t name_len) {
  if (n <= 0 || name_len < 0) return nullptr;
  void *block = os_calloc(static_cast<size_t>(sqlda_size(n, name_len)));
  if (block == nullptr) return nullptr;
  sqlda_layout(block, n, name_len);
  return static_cast<sqlda_t *>(block);
}

// The value buffers have to be released before this call, because their addresses are stored in
// the block that goes away here.
void sqlda_free(sqlda_t *area) { os_free(area); }

int32_t sqlda_validate(const sqlda_t *area) {
  if (area == nullptr) return 0;
  if (area->columns < 1 || area->rows < 1) return TPE_ERR_BAD_SQLDA;
  if (area->data == nullptr || area->length == nullptr || area->buflen == nullptr || area->type == nullptr)
    return TPE_ERR_BAD_SQLDA;
  // A name length of 1 has room for a terminator only, so a missing names array is accepted there.
  if (area->name_len > 1 && area->names == nullptr) return TPE_ERR_BAD_SQLDA;
  for (int32_t i = 0; i < area->columns; ++i) {
    // Tested before the other column checks, so a column with several faults reports this code;
    // the first faulty column decides the result.
    if (area->buflen[i] > SQLDA_MAX_BUFLEN) return TPE_ERR_BUFLEN_TOO_HIGH;
    if (area->length[i] < 0 || area->buflen[i] < 0 || area->type[i] < SQL_TYPE_MIN ||
        area->type[i] > SQL_TYPE_MAX || area->data[i] == nullptr)
      return TPE_ERR_BAD_SQLDA;
  }
  return 0;
}

void sqlda_init(sqlda_t *area, int16_t n, int16_t rows, uint16_t *type, int32_t *length, int32_t *buflen,
                void **data, int16_t **indicator, char **text1, char **text2) {
  if (area == nullptr) return;
  *area = sqlda_t{};
  // The assignment above drops the old pointers without releasing them, so an area that still owns
  // buffers must give them up first.
  area->columns = n;
  area->used = n;
  area->capacity = n;
  area->rows = rows;
  area->type = type;
  area->length = length;
  area->buflen = buflen;
  area->data = data;
  area->indicator = indicator;
  area->text1 = text1;
  area->text2 = text2;
}

// --- buffer binders ----------------------------------------------------------------

namespace {

// Serves the row estimate only. bound_column_bytes counts the full length, so for long columns the
// estimate can be too high and the loop in sqlda_bind_buffer lowers it.
int64_t clamp_len(int32_t length) { return length < SQLDA_MAX_COLLEN ? length : SQLDA_MAX_COLLEN; }

// Bytes that the binder lays out per column for `rows` rows. The data block
// takes the whole declared length: a column longer than the longest one the
// row estimate counts still receives `length` bytes per row.
int64_t bound_column_bytes(int32_t length, int64_t rows) { return align8(2 * rows) + rows * align8(length); }

}  // namespace

int32_t sqlda_bind_buffer(sqlda_t *area, void *buffer, int32_t size) {
  if (area == nullptr || area->columns <= 0 || area->length == nullptr || area->data == nullptr ||
      area->indicator == nullptr)
    return TPE_ERR_BAD_SQLDA;
  int64_t row_size = 0;
  for (int32_t i = 0; i < area->columns; ++i) {
    if (area->length[i] < 0) return TPE_ERR_BAD_SQLDA;
    row_size += align8(clamp_len(area->length[i]));
  }
  // All lengths 0: no row size to divide by.
  if (row_size == 0) return TPE_ERR_BAD_SQLDA;
  const uintptr_t start = align8(reinterpret_cast<uintptr_t>(buffer));
  const int64_t skip = static_cast<int64_t>(start - reinterpret_cast<uintptr_t>(buffer));
  // A null buffer counts as 0 bytes, which turns the call into a size query: one row does not fit
  // and the needed size is returned, with the area unchanged.
  const int64_t avail = buffer == nullptr || size < skip ? 0 : size - skip;
  int64_t rows = avail / row_size;
  if (rows < 1) rows = 1;
  if (rows > 10) rows = 10;
  // The indicator blocks come on top of the row size: fewer rows when they do
  // not fit, and the size needed when even one row does not.
  for (;; --rows) {
    // One column of length 10 in 100 aligned bytes: the estimate is 100 / 16 = 6 rows, but 6 rows
    // need 16 + 96 = 112 bytes. 5 rows need 16 + 80 = 96, so 5 are bound.
    int64_t need = 0;
    for (int32_t i = 0; i < area->columns; ++i) need += bound_column_bytes(area->length[i], rows);
    if (need <= avail) break;
    if (rows == 1) {
      // The 7 extra bytes cover the worst misalignment, so a buffer of the returned size holds one
      // row wherever it starts.
      const int64_t total = need + 7;
      return total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
    }
  }
  char *p = reinterpret_cast<char *>(start);
  for (int32_t i = 0; i < area->columns; ++i) {
    area->indicator[i] = reinterpret_cast<int16_t *>(p);
    // These steps must add up to bound_column_bytes, or the last column would run past the space
    // that was checked.
    p += align8(2 * rows);
    area->data[i] = p;
    p += rows * align8(area->length[i]);
  }
  area->rows = static_cast<int16_t>(rows);
  return 0;
}

// Types and lengths are changed before the buffer is tried and stay changed when it is too small.
// A repeated call with a larger buffer then sees CHAR columns and keeps the lengths set the first
// time.
int32_t sqlda_bind_as_char(sqlda_t *area, void *buffer, int32_t size) {
  if (area == nullptr || area->columns <= 0 || area->type == nullptr || area->length == nullptr)
    return TPE_ERR_BAD_SQLDA;
  for (int32_t i = 0; i < area->columns; ++i) {
    switch (area->type[i]) {
      case SQL_NUMERIC:
      case SQL_REAL:
      case SQL_DOUBLE:
      case SQL_DATE:
      case SQL_MONEY:
      case SQL_TIME:
      case SQL_TIMESTAMP:
        area->length[i] = 24;
        break;
      case SQL_SMALLINT:
        area->length[i] = 8;
        break;
      case SQL_INTEGER:
        area->length[i] = 16;
        break;
      case SQL_TINYINT:
        // Room for "-128" and its terminator.
        area->length[i] = 5;
        break;
      case SQL_BIT:
        area->length[i] = 2;
        break;
      case SQL_BIGINT:
        area->length[i] = 32;
        break;
      default:
        break;
    }
    area->type[i] = SQL_CHAR;
  }
  return sqlda_bind_buffer(area, buffer, size);
}

int32_t sqlda_alloc_buffers(sqlda_t *area, int32_t size, int32_t rows, void *buffer) {
  if (area == nullptr || area->columns <= 0 || rows < 1 || area->length == nullptr || area->data == nullptr ||
      area->indicator == nullptr)
    return TPE_ERR_BAD_SQLDA;
  const int64_t n = area->columns;
  int64_t sum = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (area->length[i] < 0) return TPE_ERR_BAD_SQLDA;
    // The cut is written back to the area because length is also the row stride; sum and the
    // offsets below must use the same value.
    if (area->length[i] > SQLDA_MAX_COLLEN) area->length[i] = SQLDA_MAX_COLLEN;
    sum += area->length[i];
  }
  if (sum + 2 * n == 0) return TPE_ERR_BAD_SQLDA;
  char *mem = static_cast<char *>(buffer);
  if (mem != nullptr) {
    // Values and indicators are read in place: start on an 8-byte boundary.
    const uintptr_t start = align8(reinterpret_cast<uintptr_t>(mem));
    const int64_t skip = static_cast<int64_t>(start - reinterpret_cast<uintptr_t>(mem));
    // Solves the size formula of the other branch for rows. With lengths 10 and 20 and 3 rows,
    // size - skip must reach 3 * (30 + 4) + 16 + 8 = 126. A negative numerator divides to 0 or
    // less and so also returns 1.
    if ((static_cast<int64_t>(size) - skip - 8 * n - 8) / (sum + 2 * n) < rows) return 1;
    mem = reinterpret_cast<char *>(start);
  } else {
    const int64_t total = rows * sum + 2 * rows * n + 8 * n + 8;
    if (total > INT32_MAX) return TPE_ERR_NO_MEMORY;
    mem = static_cast<char *>(os_calloc(static_cast<size_t>(total)));
    if (mem == nullptr) return TPE_ERR_NO_MEMORY;
  }
  // The stored count is capped to fit its int16 field; the offsets below still use the full rows.
  area->rows = static_cast<int16_t>(rows > INT16_MAX ? INT16_MAX : rows);
  // Offsets are counted from the start of the memory, so the 8-byte steps
  // never push the data past the indicators' start.
  int64_t off = 0;
  for (int32_t i = 0; i < n; ++i) {
    off = align8(off);
    area->data[i] = mem + off;
    off += rows * area->length[i];
  }
  // 8 * n outweighs the padding of at most 7 bytes per column. With lengths 10 and 20 and 3 rows,
  // data lies at 0 and 32 and ends at 92, and the indicators start at align8(90 + 16) = 112.
  off = align8(rows * sum + 8 * n);
  for (int32_t i = 0; i < n; ++i) {
    area->indicator[i] = reinterpret_cast<int16_t *>(mem + off);
    off += 2 * rows;
  }
  return 0;
}

// An area filled by sqlda_alloc_buffers must not come here: its columns share one block, and only
// data[0] is an address that can be freed.
void sqlda_free_buffers(sqlda_t *area) {
  if (area == nullptr || area->length == nullptr) return;
  for (int32_t i = 0; i < area->columns; ++i) {
    if (area->length[i] == 0) continue;
    if (area->data != nullptr) {
      os_free(area->data[i]);
      area->data[i] = nullptr;
    }
    if (area->indicator != nullptr) {
      os_free(area->indicator[i]);
      area->indicator[i] = nullptr;
    }
  }
}

int32_t sqlda_copy_layout(void *memory, int32_t size, int16_t n, int16_t name_len, int16_t rows,
                          const sqlda_t *model, sqlda_t **out) {
  if (model == nullptr || n < 1 || name_len < 0 || out == nullptr) return TPE_ERR_BAD_SQLDA;
  sqlda_t *area = nullptr;
  int32_t rest = 0;
  char *behind = nullptr;
  if (memory != nullptr) {
    if (reinterpret_cast<uintptr_t>(memory) % 8 != 0) return TPE_ERR_BAD_SQLDA;
    const int32_t need = sqlda_size(n, name_len);
    if (size < need) return 1;
    area = static_cast<sqlda_t *>(memory);
    // Clears the memory before the model is read, so the model must not lie inside it.
    memset(memory, 0, static_cast<size_t>(need));
    behind = static_cast<char *>(memory) + need;
    sqlda_layout(memory, n, name_len);
    rest = size - need;
  } else {
    area = sqlda_alloc(n, 0);
    if (area == nullptr) return TPE_ERR_NO_MEMORY;
  }
  // Columns beyond the model's keep length 0 and type 0 from the cleared block.
  const int32_t copy = model->columns < n ? model->columns : n;
  for (int32_t i = 0; i < copy; ++i) {
    if (model->length != nullptr) area->length[i] = model->length[i];
    if (model->type != nullptr) area->type[i] = model->type[i];
    if (model->attr5 != nullptr) area->attr5[i] = model->attr5[i];
    if (model->attr6 != nullptr) area->attr6[i] = model->attr6[i];
    if (model->attr9 != nullptr) area->attr9[i] = model->attr9[i];
  }
  area->used = model->used;
  // behind is null for a new area, which makes this call allocate the buffers. Otherwise it may be
  // unaligned, such as offset 1058 for two columns without names, and the callee skips to the
  // boundary.
  const int32_t rc = sqlda_alloc_buffers(area, rest, rows, behind);
  if (rc != 0) {
    // Caller memory is never released here, and out is not written on failure.
    if (memory == nullptr) sqlda_free(area);
    return rc;
  }
  *out = area;
  return 0;
}

int32_t tpe_fetch_rows(int32_t count, int32_t buffer_size, int32_t row_size) {
  if (row_size > 0) {
    if (buffer_size < row_size) return 11;
    const int32_t rows = buffer_size / row_size;
    return rows > 32766 ? 32766 : rows;
  }
  if (count > 0) {
    static const int32_t threshold[] = {11, 90, 900, 2000, 4000, 9000, 15000};
    static const int32_t value[] = {11, 90, 900, 2000, 4000, 9000, 15000, 30000};
    for (size_t i = 0; i < sizeof threshold / sizeof threshold[0]; ++i) {
      // The result is the step above the first threshold that covers count: 50 stops at 90 and
      // gives 900, and 15000 gives 30000.
      if (threshold[i] >= count) return value[i + 1];
    }
    return 32766;
  }
  return 11;
}

// --- value helpers -------------------------------------------------------------------

int32_t tpe_value_copy(void *dest, const void *value, int32_t type, int32_t length) {
  if (dest == nullptr || value == nullptr) return 0;
  int32_t n = 0;
  switch (type) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LVARCHAR:
    case SQL_LVARBINARY:
    case SQL_CATCHAR:
    case SQL_CATVARCHAR:
    case SQL_NLVARCHAR: {
      if (length <= 0) return 0;
      // Keeps one byte for the terminator: "abcdef" with length 4 copies "abc" and returns 4.
      n = static_cast<int32_t>(strnlen(static_cast<const char *>(value), static_cast<size_t>(length - 1)));
      memmove(dest, value, static_cast<size_t>(n));
      static_cast<char *>(dest)[n] = 0;
      return n + 1;
    }
    case SQL_BINARY:
    case SQL_VARBINARY: {
      int32_t count = 0;
      memcpy(&count, value, sizeof count);
      if (count < 0) count = 0;
      if (count > static_cast<int32_t>(AUTO_FREE_FIXED_SIZE) - 4) count = AUTO_FREE_FIXED_SIZE - 4;
      // With length 10 and a count of 20, count becomes 6 and n is 10. A positive length below 4
      // cannot hold the count field, so n becomes 0 and nothing is copied.
      if (length > 0 && count > length - 4) count = length < 4 ? -4 : length - 4;
      n = 4 + count;
      break;
    }
    default:
      // length is not consulted for these types, so dest must have room for the whole value.
      n = sql_type_size(type, 0);
      break;
  }
  if (n > 0) memmove(dest, value, static_cast<size_t>(n));
  return n;
}

int32_t tpe_get_dboption(const char *options, const char *key, int32_t size, char *out) {
  if (options == nullptr || key == nullptr || key[0] == 0) return kErrOptionAbsent;
  const size_t key_len = strlen(key);
  // Keys are matched whole at the start of an entry, so "ID" does not find
  // the value of "UID".
  for (const char *entry = options; entry != nullptr;) {
    while (*entry == ' ' || *entry == '\t') ++entry;
    const char *end = strchr(entry, ';');
    const size_t entry_len = end == nullptr ? strlen(entry) : static_cast<size_t>(end - entry);
    // The search stops at the entry's end, so an entry without "=" does not borrow the one of the
    // next entry.
    const char *eq = static_cast<const char *>(memchr(entry, '=', entry_len));
    const size_t name_len = eq == nullptr ? entry_len : static_cast<size_t>(eq - entry);
    // Case matters, and a blank before "=" belongs to the name, so "UID =x" does not match "UID".
    // The first matching entry decides the result.
    if (name_len == key_len && strncmp(entry, key, key_len) == 0) {
      if (eq == nullptr) return kErrOptionBad;
      const char *v = eq + 1;
      const char *v_end = entry + entry_len;
      while (v < v_end && (*v == ' ' || *v == '\t')) ++v;
      const size_t v_len = static_cast<size_t>(v_end - v);
      // "UID=bob" needs size 4 for three characters and the terminator. An empty value is valid
      // and yields an empty string.
      if (out == nullptr || size <= 0 || v_len >= static_cast<size_t>(size)) return kErrOptionBad;
      memcpy(out, v, v_len);
      out[v_len] = 0;
      return 0;
    }
    entry = end == nullptr ? nullptr : end + 1;
  }
  return kErrOptionAbsent;
}
