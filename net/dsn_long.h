// Long-data pieces, administration bytes and stored-procedure information.
//
// A get-data or put-data record carries one piece of a long value; the piece
// is the caller's (sn_piece_t). A get-data answer is written only into the
// piece's buffer, at most its length (the buffer size) bytes, and a larger
// one is refused (-30008). The server halves allocate from the request heap.
// stp_info sends its side itself and is read into a procedure record whose
// own heap receives the texts; its fixed text fields are cut to their size.
#pragma once

#include <cstdint>

#include "net/dsn_msh.h"

struct hm_hdl_t;

// One piece of a long value, built by the caller of the request.
struct sn_piece_t {
  int32_t position = 0;     // sent; the answer's value replaces it (-1 = NULL)
  void *data = nullptr;     // the piece's buffer
  int32_t length = 0;       // buffer size of a get, byte count of a put; -1 = no data
  char *locator = nullptr;  // the long value's text handle from the fetch
  int16_t type = 0;         // type code of the data
};
static_assert(sizeof(sn_piece_t) == 40, "the server allocates 40-byte pieces");

struct sn_getdata_t {
  int32_t status = 0;
  int32_t side = 0;
  sn_piece_t *piece = nullptr;
};

struct sn_putdata_t {
  int32_t status = 0;
  int32_t side = 0;
  sn_piece_t *piece = nullptr;
};

struct adm_info {
  int32_t status = 0;
  int32_t side = 0;
  int32_t length = 0;
  void *data = nullptr;
  int32_t capacity = 0;  // bytes an answer may write at data (client side)
};

constexpr int32_t DSN_STP_TEXT_SIZE = 65;
constexpr int32_t DSN_STP_LONG_TEXT_SIZE = 1024;
constexpr int32_t DSN_LOCATOR_SIZE = 65501;  // a server's locator buffer
constexpr int32_t DSN_BINARY_BLOCK = 65504;  // a server's BINARY/VARBINARY piece block

// A column row of a stored procedure (152 bytes).
struct stp_row_t {
  uint16_t r1 = 0;
  char r2[DSN_STP_TEXT_SIZE] = {};
  char r3[DSN_STP_TEXT_SIZE] = {};
  int32_t r4 = 0;  // travels as its low 16 bits
  int32_t r5 = 0;
  int16_t r6 = 0;
  uint8_t r7 = 0;
  char *r8 = nullptr;
};
static_assert(sizeof(stp_row_t) == 152, "a column row is 152 bytes");

struct stp_proc_t {
  int32_t kind = 0;  // the low 16 bits travel
  hm_hdl_t *heap = nullptr;
  char *t1 = nullptr;
  char *t2 = nullptr;
  stp_row_t *rows = nullptr;
  int32_t row_count = 0;
  char *t3 = nullptr;
  char *t4 = nullptr;
  void *dump = nullptr;
  int32_t dump_len = 0;
  int32_t n1 = 0;
  int16_t n2 = 0;
  char t5[DSN_STP_TEXT_SIZE] = {};
  char t6[DSN_STP_LONG_TEXT_SIZE] = {};
  uint8_t f1 = 0, f2 = 0, f3 = 0;
  char *t7 = nullptr;
  char *t8 = nullptr;
  int8_t b1 = 0, b2 = 0;
  uint8_t f4 = 0, f5 = 0;
  int8_t b3 = 0;
};

struct stp_info {
  int32_t status = 0;
  int32_t side = 0;
  int32_t unused = 0;
  stp_proc_t *proc = nullptr;
};

int32_t dsn_msh_sn_getdata_t(dnw_hdl_t *ctx, uint8_t *out, const sn_getdata_t *rec, int32_t flag);
int32_t unmsh_getdata_t(dnw_hdl_t *ctx, dsn_in_t *in, sn_getdata_t *rec, int32_t flag);
int32_t get_size_sn_getdata_t(const sn_getdata_t *rec);

int32_t dsn_msh_sn_putdata_t(dnw_hdl_t *ctx, uint8_t *out, const sn_putdata_t *rec, int32_t flag);
int32_t unmsh_putdata_t(dnw_hdl_t *ctx, dsn_in_t *in, sn_putdata_t *rec, int32_t flag);
int32_t get_size_sn_putdata_t(const sn_putdata_t *rec);

int32_t dsn_msh_adm_info(dnw_hdl_t *ctx, uint8_t *out, const adm_info *rec, int32_t flag);
int32_t dsn_umsh_adm_info(dnw_hdl_t *ctx, dsn_in_t *in, adm_info *rec, int32_t flag);
int32_t get_size_adm_info(const adm_info *rec);

int32_t dsn_msh_stp_info(dnw_hdl_t *ctx, uint8_t *out, const stp_info *rec, int32_t flag);
int32_t dsn_umsh_stp_info(dnw_hdl_t *ctx, dsn_in_t *in, stp_info *rec, int32_t flag);
int32_t get_size_stp_info(const stp_info *rec);
