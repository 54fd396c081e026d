// The AES cipher object: ECB, CBC or OFB over whole buffers, in place.
//
// The object keeps the chaining value (CBC) or feedback register and position
// (OFB) across calls, so a message may come in several pieces. It runs on the
// module's own AES by default; a mode with AES_CIPHER_MODE_EVP set asks for the
// second engine on OpenSSL's EVP ciphers, whose context `aes_cipher_free`
// releases. Results are 0 or one of the AES_CIPHER_ERR_ codes below. Type 7 and
// type 8 differ only in how `aes_cipher_set_iv` stores an IV (7: byte-reversed).
#pragma once

#include <cstdint>

#include <openssl/types.h>

#include "net/bq_aes.h"

enum : int32_t {
  AES_CIPHER_TYPE_REVERSED_IV = 7,
  AES_CIPHER_TYPE_PLAIN_IV = 8,
};

enum : int32_t {
  AES_CIPHER_MODE_ECB = 0,
  AES_CIPHER_MODE_CBC = 1,
  AES_CIPHER_MODE_OFB = 2,
  AES_CIPHER_MODE_EVP = 0x10000000,  // set-up flag: use the EVP engine (type 8 only)
};

enum : int32_t {
  AES_CIPHER_MEMORY_ORDER = 1,  // blocks go to the block function as they lie in memory
  AES_CIPHER_USE_EVP = 2,
};

// Result codes; callers compare against the numbers, so they never change.
enum : int {
  AES_CIPHER_ERR_NO_OBJECT = 1,
  AES_CIPHER_ERR_TYPE = 2,
  AES_CIPHER_ERR_MODE = 3,
  AES_CIPHER_ERR_KEY = 4,
  AES_CIPHER_ERR_IV = 5,
  AES_CIPHER_ERR_LENGTH = 6,
  AES_CIPHER_ERR_NO_DATA = 7,
  AES_CIPHER_ERR_EVP_CONTEXT = 8,
  AES_CIPHER_ERR_EVP = 10,
};

constexpr int AES_CIPHER_EVP_STAGE_LEN = 2048;

typedef void (*aes_block_fn_t)(const aes_sched_t *sched, const uint8_t *in, uint8_t *out);

struct aes_cipher_t {
  int32_t type = 0;
  int32_t mode = 0;
  int32_t block_words = 0;
  int32_t evp_iv_len = 0;  // bytes of `chain` still to hand to the EVP context; 0 = none
  uint8_t chain[16] = {};  // CBC chaining value or OFB feedback register
  uint8_t ofb_out[16] = {};
  int32_t ofb_pos = 0;  // next byte of `ofb_out`; 0 or below: make a new block first
  aes_block_fn_t encrypt_fn = nullptr;
  aes_block_fn_t decrypt_fn = nullptr;
  int32_t flags = 0;
  aes_sched_t sched;  // own engine
  // EVP engine.
  const EVP_CIPHER *evp_cipher = nullptr;
  EVP_CIPHER_CTX *evp_ctx = nullptr;  // made on first use
  uint8_t evp_key[32] = {};
  uint8_t evp_stage[AES_CIPHER_EVP_STAGE_LEN] = {};
  int32_t evp_key_len = 0;
};

// Sets the object up; `iv` may be null (a zero chaining value). Only the first
// block of a longer IV is used.
int aes_cipher_init(aes_cipher_t *c, int32_t type, int32_t mode, const uint8_t *key, int key_len,
                    const uint8_t *iv, int iv_len);

// Kept for callers outside the tool; no road of qrun calls these.
// In place, by mode; ECB and CBC need a multiple of 16 bytes.
int aes_cipher_encrypt(aes_cipher_t *c, uint8_t *data, int len);
int aes_cipher_decrypt(aes_cipher_t *c, uint8_t *data, int len);
// The mode bodies (own engine). 0, or 6 for a length not a positive multiple of 16.
int aes_ecb_encrypt(aes_cipher_t *c, uint8_t *data, int len);
int aes_ecb_decrypt(aes_cipher_t *c, uint8_t *data, int len);

int aes_cbc_encrypt(aes_cipher_t *c, uint8_t *data, int len);

// Kept for callers outside the tool; no road of qrun calls these.
int aes_cbc_decrypt(aes_cipher_t *c, uint8_t *data, int len);
// OFB is its own inverse and takes any length; the position carries over calls.
int aes_ofb_crypt(aes_cipher_t *c, uint8_t *data, int len);
// Replaces the chaining value (at most one block is taken) and marks it pending
// for the EVP engine.
void aes_cipher_set_iv(aes_cipher_t *c, const uint8_t *iv, int len);

// Releases the EVP context if any and clears the object. 0, or 1 without object.
int aes_cipher_free(aes_cipher_t *c);

// Kept for callers outside the tool; no road of qrun calls these.
// EVP engine.
// Keys a type-8 object for the EVP cipher of its mode (0 ECB, 1 CBC, 2 OFB);
// `iv` is taken when `use_iv` is nonzero. 0, 1, 2, 3 or 4.
int aes_cipher_evp_key(aes_cipher_t *c, const uint8_t *key, int key_len, const uint8_t *iv, int use_iv);
int aes_cipher_evp_encrypt(aes_cipher_t *c, uint8_t *data, int len);
int aes_cipher_evp_decrypt(aes_cipher_t *c, uint8_t *data, int len);
// Releases the EVP context; the key stays, so the next call makes a new one.
int aes_cipher_evp_free(aes_cipher_t *c);
// Steps of the engine: make (or re-aim) the context for a direction, hand it an
// IV of `len` bytes (reversed when `reverse` is set), run data through it.
int aes_cipher_evp_prepare(aes_cipher_t *c, int encrypt);
int aes_cipher_evp_iv(EVP_CIPHER_CTX *ctx, const uint8_t *iv, int len, int reverse);
int aes_cipher_evp_update(aes_cipher_t *c, uint8_t *data, int len);
