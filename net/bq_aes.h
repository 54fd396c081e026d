// The AES block cipher (FIPS-197) with 128-, 192- and 256-bit keys.
//
// A schedule carries its own lookup tables (field, S-boxes, 32-bit round tables)
// besides the round keys, so the module has no shared state; the price is that
// `aes_set_key` rebuilds the tables at every key set-up. Blocks and keys are
// taken as little-endian 32-bit words, which makes the cipher FIPS-197 applied to
// the 16 bytes of each block in memory order. Schedules live in caller memory.
#pragma once

#include <cstdint>

constexpr int AES_BLOCK_LEN = 16;
constexpr int AES_MAX_ROUNDS = 14;
constexpr int AES_MAX_KEY_WORDS = 4 * (AES_MAX_ROUNDS + 1);

struct aes_sched_t {
  int32_t tables_built = 0;   // nonzero once the tables below hold their values
  uint8_t exp_tab[256] = {};  // powers of the generator 3 in GF(2^8) mod x^8+x^4+x^3+x+1
  uint8_t log_tab[256] = {};
  uint8_t sbox[256] = {};
  uint8_t inv_sbox[256] = {};
  uint32_t rcon[10] = {};
  uint32_t fwd[4][256] = {};         // S-box and MixColumns, one table per byte position
  uint32_t inv[4][256] = {};         // inverse S-box and InvMixColumns
  uint32_t fwd_sbox[4][256] = {};    // S-box shifted into each byte: key expansion, last round
  uint32_t inv_sbox_w[4][256] = {};  // inverse S-box shifted into each byte: last round
  int32_t nk = 0;                    // key words: 4, 6 or 8; 0 = no key
  uint32_t enc_keys[AES_MAX_KEY_WORDS] = {};
  uint32_t dec_keys[AES_MAX_KEY_WORDS] = {};
};

// Builds the tables when `tables_built` is 0, then the round keys of `key`
// (`bits` = 128, 192 or 256). 0, or -1 for another length or a null argument.
int aes_expand_key(aes_sched_t *sched, const uint8_t *key, int bits);
// Clears the whole schedule and expands `key_len` (16, 24 or 32) bytes of key.
// 1 on success, 0 for another length or a null argument.
int aes_set_key(aes_sched_t *sched, const uint8_t *key, int key_len);
// One block each way; `in` and `out` may be the same 16 bytes.
void aes_encrypt_block(const aes_sched_t *sched, const uint8_t *in, uint8_t *out);
void aes_decrypt_block(const aes_sched_t *sched, const uint8_t *in, uint8_t *out);

// Product of two field elements through the schedule's tables; 0 when either is 0.
uint8_t gf_mul(const aes_sched_t *sched, uint8_t a, uint8_t b);
