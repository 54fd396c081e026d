// Table-driven AES: one 32-bit lookup per state byte and round.
#include "net/bq_aes.h"

#include <cstring>

#include "net/bq_crypto_bytes.h"

namespace {

// Derives the AES lookup tables by field arithmetic, expands a key into round keys for both
// directions, and runs single 16-byte blocks through them. Keying comes first: aes_set_key clears
// the schedule and calls aes_expand_key, which rebuilds the tables because the cleared
// tables_built reads 0, then fills enc_keys and dec_keys. The block functions only read the
// schedule, so they depend on a completed key set-up. The inverse tables and dec_keys are both
// laid out for the equivalent inverse cipher, so neither can be changed alone.
inline uint32_t rotl8(uint32_t x) { return (x << 8) | (x >> 24); }

// Doubles a field element: a bit shifted out at the top is folded back as 0x1b, so 0x57 gives 0xae
// and 0x80 gives 0x1b.
inline uint8_t xtime(uint8_t x) { return uint8_t((x << 1) ^ ((x & 0x80) ? 0x1b : 0)); }

void aes_build_tables(aes_sched_t *s) {
  // Powers of 3 walk the whole multiplicative group, so exp/log cover it.
  uint8_t x = 1;
  // Goes one step past the 255 distinct powers so that exp_tab[255] holds 1, which the S-box loop
  // reads as the inverse of 1.
  for (int i = 0; i < 256; ++i) {
    s->exp_tab[i] = x;
    s->log_tab[x] = uint8_t(i);
    x = uint8_t(x ^ xtime(x));
  }
  s->log_tab[1] = 0;  // 3^255 = 1 overwrote it above

  for (int i = 0; i < 256; ++i) {
    // The inverse of 3^n is 3^(255-n). Zero has no inverse and stands for itself, which makes
    // sbox[0] 0x63.
    uint8_t inv = i == 0 ? 0 : s->exp_tab[255 - s->log_tab[i]];
    uint8_t b = inv;
    uint8_t r = inv;
    // XORs the inverse with its rotations by 1 to 4 bits. For i = 1 the inverse is 1, the XOR
    // gives 0x1f, and 0x63 turns that into 0x7c.
    for (int k = 0; k < 4; ++k) {
      b = uint8_t((b << 1) | (b >> 7));
      r ^= b;
    }
    r ^= 0x63;
    s->sbox[i] = r;
    s->inv_sbox[r] = uint8_t(i);
  }

  x = 1;
  // Ten constants suffice: 128-bit keys use the most, the last at i = 40 with index 40 / 4 - 1 =
  // 9.
  for (int i = 0; i < 10; ++i) {
    s->rcon[i] = x;
    x = xtime(x);
  }

  for (int i = 0; i < 256; ++i) {
    uint8_t v = s->sbox[i];
    // The S-box output times the MixColumns column 2, 1, 1, 3, lowest byte first: v = 0x63 gives
    // 0xa56363c6.
    uint32_t t = uint32_t(xtime(v)) | uint32_t(v) << 8 | uint32_t(v) << 16 | uint32_t(v ^ xtime(v)) << 24;
    uint8_t w = s->inv_sbox[i];
    uint32_t u = uint32_t(gf_mul(s, 0x0e, w)) | uint32_t(gf_mul(s, 0x09, w)) << 8 |
                 uint32_t(gf_mul(s, 0x0d, w)) << 16 | uint32_t(gf_mul(s, 0x0b, w)) << 24;
    // Table k is table 0 rotated by k bytes, because a byte in row k meets the matrix column
    // rotated by k.
    for (int k = 0; k < 4; ++k) {
      s->fwd[k][i] = t;
      s->inv[k][i] = u;
      s->fwd_sbox[k][i] = uint32_t(v) << (8 * k);
      s->inv_sbox_w[k][i] = uint32_t(w) << (8 * k);
      t = rotl8(t);
      u = rotl8(u);
    }
  }
  s->tables_built = 1;
}

inline uint32_t sub_word(const aes_sched_t *s, uint32_t w) {
  return s->fwd_sbox[0][w & 0xff] ^ s->fwd_sbox[1][(w >> 8) & 0xff] ^ s->fwd_sbox[2][(w >> 16) & 0xff] ^
         s->fwd_sbox[3][w >> 24];
}

// InvMixColumns of a round-key word: the inverse tables fold in the inverse
// S-box, so feeding them S-box outputs leaves only the column mix.
inline uint32_t inv_mix_word(const aes_sched_t *s, uint32_t w) {
  return s->inv[0][s->sbox[w & 0xff]] ^ s->inv[1][s->sbox[(w >> 8) & 0xff]] ^
         s->inv[2][s->sbox[(w >> 16) & 0xff]] ^ s->inv[3][s->sbox[w >> 24]];
}

// Row n of output column j comes from input column (j + n) mod 4, which is ShiftRows. The x and y
// words must be different variables, since the later lines still read every y.
#define AES_FWD_ROUND(t, rk, x0, x1, x2, x3, y0, y1, y2, y3)                                            \
  do {                                                                                                  \
    x0 = (rk)[0] ^ t[0][y0 & 0xff] ^ t[1][(y1 >> 8) & 0xff] ^ t[2][(y2 >> 16) & 0xff] ^ t[3][y3 >> 24]; \
    x1 = (rk)[1] ^ t[0][y1 & 0xff] ^ t[1][(y2 >> 8) & 0xff] ^ t[2][(y3 >> 16) & 0xff] ^ t[3][y0 >> 24]; \
    x2 = (rk)[2] ^ t[0][y2 & 0xff] ^ t[1][(y3 >> 8) & 0xff] ^ t[2][(y0 >> 16) & 0xff] ^ t[3][y1 >> 24]; \
    x3 = (rk)[3] ^ t[0][y3 & 0xff] ^ t[1][(y0 >> 8) & 0xff] ^ t[2][(y1 >> 16) & 0xff] ^ t[3][y2 >> 24]; \
  } while (0)

// Here row n comes from column (j - n) mod 4, undoing ShiftRows: the second byte of x0 is taken
// from y3 instead of y1.
#define AES_INV_ROUND(t, rk, x0, x1, x2, x3, y0, y1, y2, y3)                                            \
  do {                                                                                                  \
    x0 = (rk)[0] ^ t[0][y0 & 0xff] ^ t[1][(y3 >> 8) & 0xff] ^ t[2][(y2 >> 16) & 0xff] ^ t[3][y1 >> 24]; \
    x1 = (rk)[1] ^ t[0][y1 & 0xff] ^ t[1][(y0 >> 8) & 0xff] ^ t[2][(y3 >> 16) & 0xff] ^ t[3][y2 >> 24]; \
    x2 = (rk)[2] ^ t[0][y2 & 0xff] ^ t[1][(y1 >> 8) & 0xff] ^ t[2][(y0 >> 16) & 0xff] ^ t[3][y3 >> 24]; \
    x3 = (rk)[3] ^ t[0][y3 & 0xff] ^ t[1][(y2 >> 8) & 0xff] ^ t[2][(y1 >> 16) & 0xff] ^ t[3][y0 >> 24]; \
  } while (0)

}  // namespace

uint8_t gf_mul(const aes_sched_t *sched, uint8_t a, uint8_t b) {
  if (a == 0 || b == 0) return 0;
  // Adding logarithms multiplies the elements; the sum reaches at most 508 and wraps at 255
  // because 3^255 = 1.
  return sched->exp_tab[(sched->log_tab[a] + sched->log_tab[b]) % 255];
}

int aes_expand_key(aes_sched_t *sched, const uint8_t *key, int bits) {
  if (sched == nullptr || key == nullptr || (bits != 128 && bits != 192 && bits != 256)) return -1;
  if (sched->tables_built == 0) aes_build_tables(sched);
  // 128 bits give nk = 4, 10 rounds and 44 words; 256 bits give 8, 14 and 60.
  const int nk = (bits + 31) / 32;
  const int rounds = nk + 6;
  const int total = 4 * (rounds + 1);
  sched->nk = nk;

  uint32_t *ek = sched->enc_keys;
  crypto_le_bytes_to_words(key, ek, nk);
  for (int i = nk; i < total; ++i) {
    uint32_t t = ek[i - 1];
    if (i % nk == 0) {
      // RotWord on little-endian words is a right rotation by one byte.
      t = sub_word(sched, (t >> 8) | (t << 24)) ^ sched->rcon[i / nk - 1];
    } else if (nk > 6 && i % nk == 4) {
      // Only 256-bit keys get this extra substitution, halfway through each group of eight words:
      // i = 12, 20 and so on.
      t = sub_word(sched, t);
    }
    ek[i] = ek[i - nk] ^ t;
  }

  // Decryption keys for the equivalent inverse cipher: the round keys in
  // reverse order, the inner ones passed through InvMixColumns.
  uint32_t *dk = sched->dec_keys;
  for (int r = 0; r <= rounds; ++r) {
    const uint32_t *src = ek + 4 * (rounds - r);
    for (int j = 0; j < 4; ++j) {
      // The outer two keys stay as they are because no InvMixColumns lies between them and the
      // block's input or output.
      dk[4 * r + j] = (r == 0 || r == rounds) ? src[j] : inv_mix_word(sched, src[j]);
    }
  }
  return 0;
}

int aes_set_key(aes_sched_t *sched, const uint8_t *key, int key_len) {
  if (sched == nullptr || key == nullptr || (key_len != 16 && key_len != 24 && key_len != 32)) return 0;
  // The key is copied first: it may live inside the schedule being cleared.
  uint8_t copy[32];
  memcpy(copy, key, size_t(key_len));
  crypto_wipe(sched, sizeof *sched);
  // The result needs no check: the test at the top admits just the lengths that aes_expand_key
  // accepts.
  aes_expand_key(sched, copy, key_len * 8);
  crypto_wipe(copy, sizeof copy);
  return 1;
}

void aes_encrypt_block(const aes_sched_t *sched, const uint8_t *in, uint8_t *out) {
  const uint32_t(*t)[256] = sched->fwd;
  const uint32_t *rk = sched->enc_keys;
  const int rounds = sched->nk + 6;
  // All four words are loaded before any output is written, which is what lets in and out be the
  // same block.
  uint32_t y0 = crypto_get_le32(in) ^ rk[0];
  uint32_t y1 = crypto_get_le32(in + 4) ^ rk[1];
  uint32_t y2 = crypto_get_le32(in + 8) ^ rk[2];
  uint32_t y3 = crypto_get_le32(in + 12) ^ rk[3];
  uint32_t x0, x1, x2, x3;
  // Each pass does two rounds, swapping the roles of x and y instead of copying. For 10 rounds, 4
  // passes do 8 and the two rounds after the loop complete them.
  for (int r = (rounds >> 1) - 1; r > 0; --r) {
    AES_FWD_ROUND(t, rk + 4, x0, x1, x2, x3, y0, y1, y2, y3);
    AES_FWD_ROUND(t, rk + 8, y0, y1, y2, y3, x0, x1, x2, x3);
    rk += 8;
  }
  AES_FWD_ROUND(t, rk + 4, x0, x1, x2, x3, y0, y1, y2, y3);
  const uint32_t(*s)[256] = sched->fwd_sbox;
  // The last round has no MixColumns, hence the plain S-box tables. With 10 rounds rk has moved 32
  // words, so rk + 8 is word 40, the last round key.
  AES_FWD_ROUND(s, rk + 8, y0, y1, y2, y3, x0, x1, x2, x3);
  crypto_put_le32(out, y0);
  crypto_put_le32(out + 4, y1);
  crypto_put_le32(out + 8, y2);
  crypto_put_le32(out + 12, y3);
}

void aes_decrypt_block(const aes_sched_t *sched, const uint8_t *in, uint8_t *out) {
  const uint32_t(*t)[256] = sched->inv;
  // dec_keys is already stored in reverse, so rk walks upward just as in encryption.
  const uint32_t *rk = sched->dec_keys;
  const int rounds = sched->nk + 6;
  uint32_t y0 = crypto_get_le32(in) ^ rk[0];
  uint32_t y1 = crypto_get_le32(in + 4) ^ rk[1];
  uint32_t y2 = crypto_get_le32(in + 8) ^ rk[2];
  uint32_t y3 = crypto_get_le32(in + 12) ^ rk[3];
  uint32_t x0, x1, x2, x3;
  for (int r = (rounds >> 1) - 1; r > 0; --r) {
    AES_INV_ROUND(t, rk + 4, x0, x1, x2, x3, y0, y1, y2, y3);
    AES_INV_ROUND(t, rk + 8, y0, y1, y2, y3, x0, x1, x2, x3);
    rk += 8;
  }
  AES_INV_ROUND(t, rk + 4, x0, x1, x2, x3, y0, y1, y2, y3);
  const uint32_t(*s)[256] = sched->inv_sbox_w;
  AES_INV_ROUND(s, rk + 8, y0, y1, y2, y3, x0, x1, x2, x3);
  crypto_put_le32(out, y0);
  crypto_put_le32(out + 4, y1);
  crypto_put_le32(out + 8, y2);
  crypto_put_le32(out + 12, y3);
}
