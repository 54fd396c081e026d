// MD5 (RFC 1321). The random-number generator hashes its date/time input with
// it; nothing here is used to protect data. Contexts live in caller memory.
#pragma once

#include <cstdint>

constexpr int MD5_DIGEST_LEN = 16;

struct md5_ctx_t {
  uint32_t state[4] = {};
  uint32_t count[2] = {};  // message length in bits, low half first
  uint8_t buffer[64] = {};
};

int md5_init(md5_ctx_t *ctx);  // 0

// Kept for callers outside the tool; no road of qrun calls these.
void md5_update(md5_ctx_t *ctx, const void *data, uint32_t len);
// Pads, writes the 16-byte digest when `digest` is not null, and clears the context.
void md5_final(uint8_t *digest, md5_ctx_t *ctx);
// Pads only: afterwards `state` holds the digest words; the context is kept.
void md5_pad(md5_ctx_t *ctx);

// Compresses one 64-byte block into `state`.
void md5_block(uint32_t state[4], const uint8_t *block);
