// Fetch sets: the rows of a result carried by the fetch and select requests.
//
// sn_fst_t always travels in units; sn_fst2_t travels in units under flag 1
// and in a raw form otherwise, where whole arrays and column buffers move with
// one copy each (the raw form is the sender's byte order, little-endian on
// every platform of the system). The client writes the request part (side 0)
// and reads the answer part into its own area; the answer may fill at most
// the area's columns and rows per transfer, and a larger one is refused
// (-30008). The server halves build fresh areas in the request heap.
// Encoders and decoders return -1 at once when the status word is nonzero.
#pragma once

#include <cstdint>

#include "net/dsn_msh.h"

struct sqlda_t;

struct sn_fst_t {
  int32_t status = 0;
  int32_t side = 0;  // 0 request part, 1 answer part
  int16_t rows = 0;  // rows in this answer
  sqlda_t *area = nullptr;
};

struct sn_fst2_t {
  int32_t status = 0;
  int32_t side = 0;
  int16_t rows = 0;
  sqlda_t *area = nullptr;
};

constexpr int32_t DSN_FST_FAST_COLUMNS = 25;  // columns the unit form may copy whole

int32_t dsn_msh_sn_fst(dnw_hdl_t *ctx, uint8_t *out, const sn_fst_t *rec, int32_t flag);
int32_t fst_umsh(dnw_hdl_t *ctx, dsn_in_t *in, sn_fst_t *rec, int32_t flag);
int32_t get_size_sn_fst(const sn_fst_t *rec);

int32_t dsn_msh_sn_fst2_t(dnw_hdl_t *ctx, uint8_t *out, const sn_fst2_t *rec, int32_t flag);
int32_t dsn_umsh_sn_fst2_t(dnw_hdl_t *ctx, dsn_in_t *in, sn_fst2_t *rec, int32_t flag);
int32_t get_size_sn_fst2_t(const sn_fst2_t *rec, int32_t flag);
