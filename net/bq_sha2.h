// SHA-256 and SHA-512 (FIPS 180-2) behind one context, for the secure logon.
//
// One `sha2_ctx_t` serves both sizes: `sha2_init` with a digest length of 32
// selects SHA-256, 64 selects SHA-512. `sha2_final` wipes the working state but
// keeps the digest length, so a context must go through `sha2_init` again before
// it hashes another message. The context lives in caller memory; nothing is
// allocated and there is no shared state.
#pragma once

#include <cstdint>

constexpr int32_t SHA256_DIGEST_LEN = 32;
constexpr int32_t SHA512_DIGEST_LEN = 64;

struct sha2_ctx_t {
  uint64_t state512[8] = {};
  uint64_t count512[2] = {};  // message length in bits, low half first
  uint32_t state256[8] = {};
  uint32_t count256[2] = {};  // message length in bits, low half first
  uint8_t buffer[128] = {};   // partial block; SHA-256 uses the first 64 bytes
  int32_t digest_len = 0;     // 32 or 64; anything else hashes nothing
};

// 0, or 1 for a digest length other than 32 and 64 (the context is then untouched).
int sha2_init(sha2_ctx_t *ctx, int32_t digest_len);
// Hashes `len` more bytes; a context that is not set up ignores them.
void sha2_update(sha2_ctx_t *ctx, const void *data, uint32_t len);
// Pads, writes 32 or 64 digest bytes to `digest` and wipes the working state.
void sha2_final(uint8_t *digest, sha2_ctx_t *ctx);
