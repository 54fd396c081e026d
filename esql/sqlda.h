// SQL descriptor areas: the columns of a result or the parameters of a
// statement, with their values for one or more rows.
//
// An area is one block: the 216-byte header, then every per-column array, the
// name buffers and five 65-byte texts per column, in the order `sqlda_layout`
// gives; the network codecs build areas in their request heaps with the same
// layout, so `sqlda_size` and `sqlda_layout` must not change. The data and
// indicator buffers are the caller's: `sqlda_free` releases the block only.
// Row r of column j lies at data[j] + r * length[j] (the codecs' stride).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct sql_ca_t;

constexpr int32_t SQLDA_HEADER_SIZE = 216;
constexpr int32_t SQLDA_TEXT_SIZE = 65;       // each of texts 1 to 5, terminator included
constexpr int32_t SQLDA_MAX_BUFLEN = 131002;  // largest buffer length of one row's value
constexpr int32_t SQLDA_MAX_COLLEN = 65501;   // longest column the buffer binders lay out

struct sqlda_t {
  int16_t columns = 0;            // columns of this area (GET DESCRIPTOR's COUNT)
  int16_t used = 0;               // columns the server described
  void **data = nullptr;          // per column, rows x length bytes
  int32_t *length = nullptr;      // declared length (items 2 and 3)
  uint16_t *type = nullptr;       // sql_type_t code, valid 1..26 (item 1)
  int32_t *attr5 = nullptr;       // item 5
  int16_t *attr6 = nullptr;       // item 6
  int16_t *attr9 = nullptr;       // item 9
  int16_t **indicator = nullptr;  // per column one int16 per row; -1 = NULL (item 15)
  int16_t name_len = 0;           // size of each name buffer; 0 = no names
  char **names = nullptr;         // item 10; null without names
  char **labels = nullptr;        // read only by the printers; never laid out
  int16_t rows = 0;               // rows per transfer
  int32_t *buflen = nullptr;      // size of one row's value buffer, at most 131002
  int32_t *attr4 = nullptr;       // item 4
  int16_t *flags = nullptr;       // bit 0 item 24, bit 1 item 20, bit 2 item 11, bit 3 item 18
  int16_t *attr7 = nullptr;       // item 7
  int16_t *attr8 = nullptr;       // item 8
  char **text1 = nullptr;         // item 12
  char **text2 = nullptr;         // item 13
  int16_t capacity = 0;           // columns laid out (the bound of SET DESCRIPTOR)
  char **text3 = nullptr;         // item 16
  char **text4 = nullptr;         // item 17
  int16_t *attr19 = nullptr;      // item 19
  int16_t *attr21 = nullptr;      // item 21
  int16_t *attr22 = nullptr;      // item 22
  char **text5 = nullptr;         // item 23
  int16_t *attr25 = nullptr;      // item 25
};

static_assert(sizeof(sqlda_t) == SQLDA_HEADER_SIZE, "the header that the codecs lay out is 216 bytes");
static_assert(offsetof(sqlda_t, data) == 8 && offsetof(sqlda_t, name_len) == 64 &&
                  offsetof(sqlda_t, rows) == 88 && offsetof(sqlda_t, capacity) == 152 &&
                  offsetof(sqlda_t, attr25) == 208,
              "header field positions");

// --- size, layout, allocation, validation ------------------------------------------
// align8(align8(216 + 2n) + (L > 0 ? 98 : 90) n) + n (325 + max(L, 0)); n < 0 counts as 0.
int32_t sqlda_size(int16_t n, int16_t name_len);
// Lays out an area of n columns over a zero-filled block of at least
// sqlda_size bytes; returns the address behind the last text.
void *sqlda_layout(void *block, int16_t n, int16_t name_len);
// A laid-out zero-filled area; null for n <= 0, a negative name length, or
// exhaustion.
sqlda_t *sqlda_alloc(int16_t n, int16_t name_len);
void sqlda_free(sqlda_t *area);
// 0 for a null or sound area; -20070 for a buffer length above 131002;
// -20066 for any other fault.
int32_t sqlda_validate(const sqlda_t *area);

// --- operations kept for callers outside the tool; no road of qrun calls these -----
// Fills a caller-built header over caller arrays; the other arrays and the name
// length are cleared.
void sqlda_init(sqlda_t *area, int16_t n, int16_t rows, uint16_t *type, int32_t *length, int32_t *buflen,
                void **data, int16_t **indicator, char **text1, char **text2);

// Binds every column into one caller buffer: rows = free bytes / row size, 1..10,
// each column an 8-aligned indicator block and then its data block of rows x
// align8(length) bytes; rows are lowered until every block fits. Returns 0,
// the size needed when the buffer is too small, or -20066 for an area without
// columns, a negative length or a row size of 0.
int32_t sqlda_bind_buffer(sqlda_t *area, void *buffer, int32_t size);
// Sets each column's length for its text form, makes every column CHAR and
// binds the buffer.
int32_t sqlda_bind_as_char(sqlda_t *area, void *buffer, int32_t size);
// Lays out buffers for `rows` rows (lengths above 65501 are cut to it): in the
// caller's buffer (1 when it is too small) or in one new block that starts at
// data[0] (release it with os_free(area->data[0]); -20001 on exhaustion).
// -20066 for an area without columns, rows below 1 or a row size of 0.
int32_t sqlda_alloc_buffers(sqlda_t *area, int32_t size, int32_t rows, void *buffer);
// Frees each column's data and indicator block where the length is nonzero:
// for areas whose buffers were allocated one per column.
void sqlda_free_buffers(sqlda_t *area);
// Lays out an n-column area that takes the model's lengths, types, attributes
// 5, 6 and 9 and used count, in `memory` (or a new block without names) with
// buffers for `rows` rows behind it. 1 when the memory is too small; -20066
// without a model, for n < 1 or for memory that is not 8-byte aligned.
int32_t sqlda_copy_layout(void *memory, int32_t size, int16_t n, int16_t name_len, int16_t rows,
                          const sqlda_t *model, sqlda_t **out);

// Rows per fetch for a buffer of buffer_size bytes and rows of row_size bytes,
// or, without a row size, for a result of `count` rows.
int32_t tpe_fetch_rows(int32_t count, int32_t buffer_size, int32_t row_size);

// Copies one value of `type` by its storage size. `length` is the capacity of
// the copy in bytes: texts are copied terminated within it (0 or less copies
// no text); BINARY and VARBINARY by their own count (4 + count bytes, at most
// 65,504), cut to it when it is positive. Returns the bytes copied.
int32_t tpe_value_copy(void *dest, const void *value, int32_t type, int32_t length);

// Finds `key` in "key=value;key=value" and copies its value (blanks and tabs
// after "=" skipped) when it fits in size bytes with its terminator: 0;
// -20245 key absent; -20246 no "=" or value too long.
int32_t tpe_get_dboption(const char *options, const char *key, int32_t size, char *out);

// --- printers -------------------------------------------------------------------------
// Kept for callers outside the tool; no road of qrun calls these.
// One value of column `col`, row `row`; returns 0 or the conversion's code
// (-20066 for a column or row outside the area).
int32_t sqlda_print_value(const sqlda_t *area, FILE *stream, int32_t col, int32_t row);
// The used columns of the first row, or of every row, separated by ",\t".
int32_t sqlda_print_row(const sqlda_t *area, FILE *stream);
int32_t sqlda_print_rows(const sqlda_t *area, FILE *stream);
// The names, then the labels, each list on its own line.
int32_t sqlda_print_names(const sqlda_t *area, FILE *stream);
// Prints one value given directly; sqlcode becomes the conversion's result.
// -20000 without an area.
int32_t tpe_print_value(const void *value, int null_flag, int32_t type, int32_t length, FILE *stream,
                        sql_ca_t *ca);
