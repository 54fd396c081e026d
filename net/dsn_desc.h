// Column descriptions: the answer to a describe request fills the caller's
// descriptor area with types, lengths, attributes, names and texts.
//
// Version 1 travels in units. Version 2 packs its arrays and the name block
// when the flag is not 1 (the sender's byte order) and announces each text by
// a marker, sending a text equal to the previous column's only once. The
// attributes A..J are the area's item arrays 5, 6, 9, 4, 7, 8, 19, 21, 22 and
// 25. The client reads at most as many columns as its area holds (more are
// refused, -30008) and cuts each text to its 65-byte field. Decoders, and the
// version-2 encoder, return -1 at once when the status word is nonzero.
#pragma once

#include <cstdint>

#include "net/dsn_msh.h"

struct sqlda_t;

struct sn_desc {
  int32_t status = 0;
  int32_t side = 0;  // 0 request part, 1 answer part
  sqlda_t *area = nullptr;
};

constexpr int32_t DSN_DESC_TEXT_LIMIT = 65;
constexpr uint8_t DSN_MARK_EMPTY = 0;   // first marker: no text
constexpr uint8_t DSN_MARK_TEXT = 1;    // first marker: a text
constexpr uint8_t DSN_MARK_REPEAT = 1;  // second marker: the previous column's text

int32_t dsn_msh_sn_desc(dnw_hdl_t *ctx, uint8_t *out, const sn_desc *rec, int32_t flag);
int32_t dsn_umsh_sn_desc(dnw_hdl_t *ctx, dsn_in_t *in, sn_desc *rec, int32_t flag);
int32_t get_size_sn_desc(const sn_desc *rec);

int32_t dsn_msh_sn_desc2(dnw_hdl_t *ctx, uint8_t *out, const sn_desc *rec, int32_t flag);
int32_t dsn_umsh_sn_desc2(dnw_hdl_t *ctx, dsn_in_t *in, sn_desc *rec, int32_t flag);
int32_t get_size_sn_desc2(const sn_desc *rec, int32_t flag);
