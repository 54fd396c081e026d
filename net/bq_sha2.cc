// SHA-256 and SHA-512. Whole blocks are compressed straight from the caller's
// input; only a tail shorter than a block is copied into the context.
#include "net/bq_sha2.h"

#include <cstring>

#include "net/bq_crypto_bytes.h"

namespace {

// Starting state for SHA-256. Each word equals the high half of the matching SHA-512 word below.
constexpr uint32_t kSha256Init[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

constexpr uint64_t kSha512Init[8] = {0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL,
                                     0xa54ff53a5f1d36f1ULL, 0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL,
                                     0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL};

// Round constants, one per round in round order; sha256_compress takes them in slices of 16.
constexpr uint32_t kSha256K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Eighty constants for the eighty SHA-512 rounds. The high halves of the first 64 are the SHA-256
// constants.
constexpr uint64_t kSha512K[80] = {
    0x428a2f98d728ae22ULL, 0x7137449123ef65cdULL, 0xb5c0fbcfec4d3b2fULL, 0xe9b5dba58189dbbcULL,
    0x3956c25bf348b538ULL, 0x59f111f1b605d019ULL, 0x923f82a4af194f9bULL, 0xab1c5ed5da6d8118ULL,
    0xd807aa98a3030242ULL, 0x12835b0145706fbeULL, 0x243185be4ee4b28cULL, 0x550c7dc3d5ffb4e2ULL,
    0x72be5d74f27b896fULL, 0x80deb1fe3b1696b1ULL, 0x9bdc06a725c71235ULL, 0xc19bf174cf692694ULL,
    0xe49b69c19ef14ad2ULL, 0xefbe4786384f25e3ULL, 0x0fc19dc68b8cd5b5ULL, 0x240ca1cc77ac9c65ULL,
    0x2de92c6f592b0275ULL, 0x4a7484aa6ea6e483ULL, 0x5cb0a9dcbd41fbd4ULL, 0x76f988da831153b5ULL,
    0x983e5152ee66dfabULL, 0xa831c66d2db43210ULL, 0xb00327c898fb213fULL, 0xbf597fc7beef0ee4ULL,
    0xc6e00bf33da88fc2ULL, 0xd5a79147930aa725ULL, 0x06ca6351e003826fULL, 0x142929670a0e6e70ULL,
    0x27b70a8546d22ffcULL, 0x2e1b21385c26c926ULL, 0x4d2c6dfc5ac42aedULL, 0x53380d139d95b3dfULL,
    0x650a73548baf63deULL, 0x766a0abb3c77b2a8ULL, 0x81c2c92e47edaee6ULL, 0x92722c851482353bULL,
    0xa2bfe8a14cf10364ULL, 0xa81a664bbc423001ULL, 0xc24b8b70d0f89791ULL, 0xc76c51a30654be30ULL,
    0xd192e819d6ef5218ULL, 0xd69906245565a910ULL, 0xf40e35855771202aULL, 0x106aa07032bbd1b8ULL,
    0x19a4c116b8d2d0c8ULL, 0x1e376c085141ab53ULL, 0x2748774cdf8eeb99ULL, 0x34b0bcb5e19b48a8ULL,
    0x391c0cb3c5c95a63ULL, 0x4ed8aa4ae3418acbULL, 0x5b9cca4f7763e373ULL, 0x682e6ff3d6b2b8a3ULL,
    0x748f82ee5defb2fcULL, 0x78a5636f43172f60ULL, 0x84c87814a1f0ab72ULL, 0x8cc702081a6439ecULL,
    0x90befffa23631e28ULL, 0xa4506cebde82bde9ULL, 0xbef9a3f7b2c67915ULL, 0xc67178f2e372532bULL,
    0xca273eceea26619cULL, 0xd186b8c721c0c207ULL, 0xeada7dd6cde0eb1eULL, 0xf57d4f7fee6ed178ULL,
    0x06f067aa72176fbaULL, 0x0a637dc5a2c898a6ULL, 0x113f9804bef90daeULL, 0x1b710b35131c471bULL,
    0x28db77f523047d84ULL, 0x32caab7b40c72493ULL, 0x3c9ebe0a15c9bebcULL, 0x431d67c49c100d4cULL,
    0x4cc5d4becb3e42b6ULL, 0x597f299cfc657e2aULL, 0x5fcb6fab3ad6faecULL, 0x6c44198c4a475817ULL};

// The count must lie strictly between 0 and the word width, since a count of 0 would shift left by
// the full width, which is undefined. The macros below pass only constants within that range.
inline uint32_t ror32(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
inline uint64_t ror64(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

// One round; the eight working variables rotate through the macro arguments
// instead of being moved, and the schedule lives in a 16-word ring.
#define SHA256_ROUND(a, b, c, d, e, f, g, h, i, k)                                                          \
  do {                                                                                                      \
    uint32_t t1 = h + (ror32(e, 6) ^ ror32(e, 11) ^ ror32(e, 25)) + ((e & f) ^ (~e & g)) + (k) + w[(i)&15]; \
    uint32_t t2 = (ror32(a, 2) ^ ror32(a, 13) ^ ror32(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));              \
    d += t1;                                                                                                \
    h = t1 + t2;                                                                                            \
  } while (0)

// Turns slot i mod 16 from word i-16 into word i, which is why it adds in place. For i = 16, slot
// 0 still holds word 0 and gains terms from slots 14, 9 and 1. Only i mod 16 matters, so the same
// arguments 16 to 31 serve every later pass. The macro expects the ring to be named `w`.
#define SHA256_EXPAND(i)                                                                              \
  (w[(i)&15] += (ror32(w[((i)-2) & 15], 17) ^ ror32(w[((i)-2) & 15], 19) ^ (w[((i)-2) & 15] >> 10)) + \
                w[((i)-7) & 15] +                                                                     \
                (ror32(w[((i)-15) & 15], 7) ^ ror32(w[((i)-15) & 15], 18) ^ (w[((i)-15) & 15] >> 3)))

// Mixes one 64-byte block into `state`. The block is read byte by byte, so it needs no alignment
// and may point straight into the caller's input.
void sha256_compress(uint32_t state[8], const uint8_t *block) {
  uint32_t w[16];
  for (int i = 0; i < 16; ++i) w[i] = crypto_get_be32(block + 4 * i);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  // Four passes of sixteen rounds. The argument rotation has a period of eight, so at the end of
  // each pass every variable is back in its own role and the next pass can start with the same
  // argument order.
  for (int i = 0; i < 64; i += 16) {
    const uint32_t *k = kSha256K + i;
    // The first pass uses the 16 message words as loaded; later passes have to derive each word
    // before the round that reads it.
    if (i > 0) {
      // Order matters within the group: word 18 is built from word 16, and word 19 from word 17.
      // The comma operator guarantees left-to-right evaluation.
      SHA256_EXPAND(16), SHA256_EXPAND(17), SHA256_EXPAND(18), SHA256_EXPAND(19);
    }
    SHA256_ROUND(a, b, c, d, e, f, g, h, 0, k[0]);
    // A round writes only its fourth and eighth arguments. After round 0, `h` holds the new first
    // variable and `d` the new fifth, so this call names `h` first and `d` fifth.
    SHA256_ROUND(h, a, b, c, d, e, f, g, 1, k[1]);
    SHA256_ROUND(g, h, a, b, c, d, e, f, 2, k[2]);
    SHA256_ROUND(f, g, h, a, b, c, d, e, 3, k[3]);
    if (i > 0) {
      SHA256_EXPAND(20), SHA256_EXPAND(21), SHA256_EXPAND(22), SHA256_EXPAND(23);
    }
    SHA256_ROUND(e, f, g, h, a, b, c, d, 4, k[4]);
    SHA256_ROUND(d, e, f, g, h, a, b, c, 5, k[5]);
    SHA256_ROUND(c, d, e, f, g, h, a, b, 6, k[6]);
    SHA256_ROUND(b, c, d, e, f, g, h, a, 7, k[7]);
    if (i > 0) {
      SHA256_EXPAND(24), SHA256_EXPAND(25), SHA256_EXPAND(26), SHA256_EXPAND(27);
    }
    SHA256_ROUND(a, b, c, d, e, f, g, h, 8, k[8]);
    SHA256_ROUND(h, a, b, c, d, e, f, g, 9, k[9]);
    SHA256_ROUND(g, h, a, b, c, d, e, f, 10, k[10]);
    SHA256_ROUND(f, g, h, a, b, c, d, e, 11, k[11]);
    if (i > 0) {
      SHA256_EXPAND(28), SHA256_EXPAND(29), SHA256_EXPAND(30), SHA256_EXPAND(31);
    }
    SHA256_ROUND(e, f, g, h, a, b, c, d, 12, k[12]);
    SHA256_ROUND(d, e, f, g, h, a, b, c, 13, k[13]);
    SHA256_ROUND(c, d, e, f, g, h, a, b, 14, k[14]);
    SHA256_ROUND(b, c, d, e, f, g, h, a, 15, k[15]);
  }
  // The result is added to the old state, not stored over it; this chains the blocks and keeps the
  // compression from being run backwards from its output.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

// Same structure as SHA256_ROUND on 64-bit words, with its own rotation counts. It also reads `w`
// from the enclosing function.
#define SHA512_ROUND(a, b, c, d, e, f, g, h, i, k)                                                           \
  do {                                                                                                       \
    uint64_t t1 = h + (ror64(e, 14) ^ ror64(e, 18) ^ ror64(e, 41)) + ((e & f) ^ (~e & g)) + (k) + w[(i)&15]; \
    uint64_t t2 = (ror64(a, 28) ^ ror64(a, 34) ^ ror64(a, 39)) + ((a & b) ^ (a & c) ^ (b & c));              \
    d += t1;                                                                                                 \
    h = t1 + t2;                                                                                             \
  } while (0)

// Same ring scheme as SHA256_EXPAND. The last term of each sigma is a plain shift, by 6 and by 7,
// not a rotation.
#define SHA512_EXPAND(i)                                                                             \
  (w[(i)&15] += (ror64(w[((i)-2) & 15], 19) ^ ror64(w[((i)-2) & 15], 61) ^ (w[((i)-2) & 15] >> 6)) + \
                w[((i)-7) & 15] +                                                                    \
                (ror64(w[((i)-15) & 15], 1) ^ ror64(w[((i)-15) & 15], 8) ^ (w[((i)-15) & 15] >> 7)))

// Mixes one 128-byte block into `state` in five passes of sixteen rounds, with the same variable
// rotation and ring as the SHA-256 version.
void sha512_compress(uint64_t state[8], const uint8_t *block) {
  uint64_t w[16];
  for (int i = 0; i < 16; ++i) w[i] = crypto_get_be64(block + 8 * i);
  uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
  uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
  // Sixteen rounds per pass keep every ring index a constant.
  for (int i = 0; i < 80; i += 16) {
    const uint64_t *k = kSha512K + i;
    // Pass 0 consumes the message words themselves. In the pass starting at i = 32,
    // SHA512_EXPAND(16) produces word 32, because slot 0 then holds word 16.
    if (i > 0) {
      SHA512_EXPAND(16), SHA512_EXPAND(17), SHA512_EXPAND(18), SHA512_EXPAND(19);
    }
    SHA512_ROUND(a, b, c, d, e, f, g, h, 0, k[0]);
    SHA512_ROUND(h, a, b, c, d, e, f, g, 1, k[1]);
    SHA512_ROUND(g, h, a, b, c, d, e, f, 2, k[2]);
    SHA512_ROUND(f, g, h, a, b, c, d, e, 3, k[3]);
    if (i > 0) {
      SHA512_EXPAND(20), SHA512_EXPAND(21), SHA512_EXPAND(22), SHA512_EXPAND(23);
    }
    SHA512_ROUND(e, f, g, h, a, b, c, d, 4, k[4]);
    SHA512_ROUND(d, e, f, g, h, a, b, c, 5, k[5]);
    SHA512_ROUND(c, d, e, f, g, h, a, b, 6, k[6]);
    SHA512_ROUND(b, c, d, e, f, g, h, a, 7, k[7]);
    if (i > 0) {
      SHA512_EXPAND(24), SHA512_EXPAND(25), SHA512_EXPAND(26), SHA512_EXPAND(27);
    }
    SHA512_ROUND(a, b, c, d, e, f, g, h, 8, k[8]);
    SHA512_ROUND(h, a, b, c, d, e, f, g, 9, k[9]);
    SHA512_ROUND(g, h, a, b, c, d, e, f, 10, k[10]);
    SHA512_ROUND(f, g, h, a, b, c, d, e, 11, k[11]);
    if (i > 0) {
      SHA512_EXPAND(28), SHA512_EXPAND(29), SHA512_EXPAND(30), SHA512_EXPAND(31);
    }
    SHA512_ROUND(e, f, g, h, a, b, c, d, 12, k[12]);
    SHA512_ROUND(d, e, f, g, h, a, b, c, 13, k[13]);
    SHA512_ROUND(c, d, e, f, g, h, a, b, 14, k[14]);
    SHA512_ROUND(b, c, d, e, f, g, h, a, 15, k[15]);
  }
  // Eighty is a multiple of eight, so `a` to `h` again match state[0] to state[7] here.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

void sha256_update(sha2_ctx_t *ctx, const uint8_t *in, uint32_t len) {
  // The bit count doubles as the buffer position, so it must be read before the new length is
  // added. After 70 bytes it is 560, and (560 >> 3) & 63 gives the 6 bytes waiting in the buffer.
  uint32_t used = (ctx->count256[0] >> 3) & 63;
  uint32_t low = ctx->count256[0] + (len << 3);
  // The shift by 3 drops the top three bits of `len`; `len >> 29` puts them into the high word.
  // The comparison adds the carry when the low word wraps. For len = 0x20000000 the low word gains
  // 0 and the high word 1.
  ctx->count256[1] += (len >> 29) + (low < ctx->count256[0] ? 1 : 0);
  ctx->count256[0] = low;
  crypto_hash_feed<64>(ctx->buffer, used, in, len,
                       [ctx](const uint8_t *b) { sha256_compress(ctx->state256, b); });
}

void sha512_update(sha2_ctx_t *ctx, const uint8_t *in, uint32_t len) {
  uint32_t used = uint32_t(ctx->count512[0] >> 3) & 127;
  // Widening before the shift keeps all bits of `len`, so unlike the SHA-256 count only a carry
  // can reach the high word.
  uint64_t low = ctx->count512[0] + (uint64_t(len) << 3);
  ctx->count512[1] += low < ctx->count512[0] ? 1 : 0;
  ctx->count512[0] = low;
  crypto_hash_feed<128>(ctx->buffer, used, in, len,
                        [ctx](const uint8_t *b) { sha512_compress(ctx->state512, b); });
}

void sha256_final(uint8_t *digest, sha2_ctx_t *ctx) {
  uint32_t used = (ctx->count256[0] >> 3) & 63;
  // With 55 bytes waiting, the marker fills byte 55 and the length still fits in this block. With
  // 56 waiting, a block is compressed first and the length goes into a second one.
  crypto_hash_pad<64, 8>(ctx->buffer, used, [ctx](const uint8_t *b) { sha256_compress(ctx->state256, b); });
  // Padding bypasses sha256_update, so the count still covers the message alone. It is stored high
  // word first, in the eight bytes that crypto_hash_pad leaves unset.
  crypto_put_be32(ctx->buffer + 56, ctx->count256[1]);
  crypto_put_be32(ctx->buffer + 60, ctx->count256[0]);
  sha256_compress(ctx->state256, ctx->buffer);
  // A null digest skips only the output; the state has been completed all the same.
  if (digest != nullptr) {
    for (int i = 0; i < 8; ++i) crypto_put_be32(digest + 4 * i, ctx->state256[i]);
  }
}

void sha512_final(uint8_t *digest, sha2_ctx_t *ctx) {
  uint32_t used = uint32_t(ctx->count512[0] >> 3) & 127;
  // The length takes 16 bytes here, so 111 waiting bytes still fit in one block and 112 need a
  // second.
  crypto_hash_pad<128, 16>(ctx->buffer, used, [ctx](const uint8_t *b) { sha512_compress(ctx->state512, b); });
  crypto_put_be64(ctx->buffer + 112, ctx->count512[1]);
  crypto_put_be64(ctx->buffer + 120, ctx->count512[0]);
  sha512_compress(ctx->state512, ctx->buffer);
  if (digest != nullptr) {
    for (int i = 0; i < 8; ++i) crypto_put_be64(digest + 8 * i, ctx->state512[i]);
  }
}

}  // namespace

int sha2_init(sha2_ctx_t *ctx, int32_t digest_len) {
  if (ctx == nullptr || (digest_len != SHA256_DIGEST_LEN && digest_len != SHA512_DIGEST_LEN)) return 1;
  // Zeroes both bit counts, which also makes the buffer position 0. This must come before the
  // initial state is copied in.
  crypto_wipe(ctx, sizeof *ctx);
  if (digest_len == SHA256_DIGEST_LEN) {
    memcpy(ctx->state256, kSha256Init, sizeof kSha256Init);
  } else {
    memcpy(ctx->state512, kSha512Init, sizeof kSha512Init);
  }
  ctx->digest_len = digest_len;
  return 0;
}

// The digest length stored by sha2_init selects the algorithm; with any other value the data is
// ignored without an error. Null data or a zero length leaves the context as it was.
void sha2_update(sha2_ctx_t *ctx, const void *data, uint32_t len) {
  if (ctx == nullptr || data == nullptr || len == 0) return;
  const uint8_t *in = static_cast<const uint8_t *>(data);
  if (ctx->digest_len == SHA256_DIGEST_LEN) {
    sha256_update(ctx, in, len);
  } else if (ctx->digest_len == SHA512_DIGEST_LEN) {
    sha512_update(ctx, in, len);
  }
}

// Writes 32 or 64 bytes to `digest`, depending on the algorithm, then clears the working fields.
void sha2_final(uint8_t *digest, sha2_ctx_t *ctx) {
  if (ctx == nullptr) return;
  if (ctx->digest_len == SHA256_DIGEST_LEN) {
    sha256_final(digest, ctx);
  } else if (ctx->digest_len == SHA512_DIGEST_LEN) {
    sha512_final(digest, ctx);
  } else {
    // With an unknown digest length nothing is written to `digest` and nothing is cleared.
    return;
  }
  // The whole block buffer goes, not only its first half: after a SHA-512
  // message its upper half still holds the tail of the input (a password).
  crypto_wipe(ctx->state512, sizeof ctx->state512);
  crypto_wipe(ctx->count512, sizeof ctx->count512);
  crypto_wipe(ctx->state256, sizeof ctx->state256);
  crypto_wipe(ctx->count256, sizeof ctx->count256);
  // `digest_len` survives the clearing but the initial state does not, so another message needs
  // sha2_init first.
  crypto_wipe(ctx->buffer, sizeof ctx->buffer);
}
