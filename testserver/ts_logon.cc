/*
 * Carries one logon from challenge to verdict, with the state between the two steps kept in
 * ts_logon_t. For SHA-512, challenge() remembers the user and a fresh salt2, and check_sha512()
 * hashes that salt after the user's stored h1. For the key exchange, challenge() only announces
 * the length of the parameter block; dh_params() then builds the block and keeps the exponent and
 * prime that check_dh() needs. The user is held by pointer, so its ts_user_t must outlive the
 * logon.
 */
#include "testserver/ts_logon.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>

namespace {

// The 1024-bit MODP prime of the well-known Oakley group 2; generator 2.
const char *const dh_prime_hex =
    "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74"
    "020BBEA63B139B22514A08798E3404DDEF9519B3CD3A431B302B0A6DF25F1437"
    "4FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
    "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE65381FFFFFFFFFFFFFFFF";
constexpr unsigned dh_generator = 2;

BIGNUM *bn(void *p) { return static_cast<BIGNUM *>(p); }

// Hashes a, then b, as one message. With bn_ 0 the second part is skipped, so b may be null. `out`
// must hold the full digest of `md`: 64 bytes for SHA-512, 32 for SHA-256.
void digest(const EVP_MD *md, const void *a, size_t an, const void *b, size_t bn_, uint8_t *out) {
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  unsigned len = 0;
  EVP_DigestInit_ex(ctx, md, nullptr);
  EVP_DigestUpdate(ctx, a, an);
  if (bn_ > 0) EVP_DigestUpdate(ctx, b, bn_);
  EVP_DigestFinal_ex(ctx, out, &len);
  EVP_MD_CTX_free(ctx);
}

}  // namespace

void ts_sha512(const void *a, size_t an, const void *b, size_t bn_, uint8_t out[64]) {
  digest(EVP_sha512(), a, an, b, bn_, out);
}

void ts_sha256(const void *a, size_t an, uint8_t out[32]) { digest(EVP_sha256(), a, an, nullptr, 0, out); }

// Splits at the first colon, so "ann:a:b" is user ann with password "a:b". An empty name is
// refused, and a name given twice keeps the later password.
bool ts_user_add(std::map<std::string, ts_user_t> *users, const std::string &spec) {
  size_t colon = spec.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  ts_user_t u;
  u.password = spec.substr(colon + 1);
  RAND_bytes(u.salt1, sizeof u.salt1);
  // check_sha512() works from h1 alone; the plain password stays in the record because check_dh()
  // compares it directly.
  ts_sha512(u.salt1, sizeof u.salt1, u.password.data(), u.password.size(), u.h1);
  (*users)[spec.substr(0, colon)] = u;
  return true;
}

ts_logon_t::~ts_logon_t() {
  BN_clear_free(bn(x_));
  BN_free(bn(p_));
}

std::vector<uint8_t> ts_logon_t::challenge(const ts_user_t *user, uint8_t method, uint8_t version,
                                           uint8_t kind) {
  user_ = user;
  std::vector<uint8_t> c(TS_LOGON_CHALLENGE_SIZE, 0);
  c[0] = version;
  c[1] = method;
  RAND_bytes(salt2_, sizeof salt2_);
  // Salts are the default form: only a method with 0x20 and without 0x08 gets the key-exchange
  // form. The salts fill bytes 4..35 and 36..67, which ends exactly at 68.
  if ((method & TS_LOGON_SHA512) != 0 || (method & TS_LOGON_DH) == 0) {
    if (user != nullptr)
      memcpy(c.data() + 4, user->salt1, 32);
    else
      RAND_bytes(c.data() + 4, 32);  // an unknown user sees a salt like any other
    memcpy(c.data() + 36, salt2_, 32);
    return c;
  }
  // 1 + 2 * 128 = 257, written as 00 00 01 01; it must equal the size of the block dh_params()
  // returns.
  uint32_t l = 1 + 2 * TS_DH_BYTES;
  c[4] = 1;  // L is big-endian
  c[5] = kind;
  c[6] = static_cast<uint8_t>(l >> 24);
  c[7] = static_cast<uint8_t>(l >> 16);
  c[8] = static_cast<uint8_t>(l >> 8);
  c[9] = static_cast<uint8_t>(l);
  return c;
}

std::vector<uint8_t> ts_logon_t::dh_params() {
  std::vector<uint8_t> out(1 + 2 * TS_DH_BYTES, 0);
  BIGNUM *p = nullptr;
  BN_hex2bn(&p, dh_prime_hex);
  p_ = p;
  BIGNUM *x = BN_secure_new();
  // The top bit is forced to 1, so the exponent has exactly 256 bits.
  BN_priv_rand(x, 256, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY);
  x_ = x;
  BIGNUM *g = BN_new();
  BN_set_word(g, dh_generator);
  BIGNUM *y = BN_new();
  BN_CTX *ctx = BN_CTX_new();
  BN_mod_exp(y, g, x, p, ctx);
  out[0] = static_cast<uint8_t>(dh_generator);
  // Both numbers are padded with leading zeros to 128 bytes, which keeps y at offset 129 even when
  // its value is shorter.
  BN_bn2binpad(p, out.data() + 1, TS_DH_BYTES);
  BN_bn2binpad(y, out.data() + 1 + TS_DH_BYTES, TS_DH_BYTES);
  BN_CTX_free(ctx);
  BN_free(g);
  BN_free(y);
  return out;
}

// Only the first 64 bytes of the body are compared; the other 8 of the block count towards the
// length alone. An unknown user fails here, not at the challenge.
bool ts_logon_t::check_sha512(const uint8_t *body, size_t n) const {
  if (user_ == nullptr || n < static_cast<size_t>(TS_LOGON_BLOCK_SIZE)) return false;
  uint8_t h[64];
  ts_sha512(user_->h1, 64, salt2_, 32, h);
  return CRYPTO_memcmp(h, body, 64) == 0;
}

bool ts_logon_t::check_dh(const uint8_t *body, size_t n) const {
  // 72 rounds up to 80, the next multiple of the cipher's 16-byte block, so a proof is exactly 128
  // + 80 + 64 = 272 bytes.
  const size_t block = (TS_LOGON_BLOCK_SIZE + 15) / 16 * 16;  // no user info is asked for
  if (user_ == nullptr || x_ == nullptr || n != TS_DH_BYTES + block + 64) return false;
  BIGNUM *cpub = BN_bin2bn(body, TS_DH_BYTES, nullptr);
  BIGNUM *s = BN_new();
  BN_CTX *ctx = BN_CTX_new();
  bool ok = cpub != nullptr && s != nullptr && BN_mod_exp(s, cpub, bn(x_), bn(p_), ctx) == 1;
  uint8_t secret[TS_DH_BYTES] = {};
  int slen = ok ? BN_bn2bin(s, secret) : 0;
  BN_CTX_free(ctx);
  BN_free(cpub);
  BN_clear_free(s);
  if (!ok) return false;
  // The secret is hashed unpadded, as many bytes as it has.
  uint8_t key[32];
  ts_sha256(secret, static_cast<size_t>(slen), key);
  OPENSSL_cleanse(secret, sizeof secret);
  uint8_t iv[16] = {};
  std::vector<uint8_t> plain(block + 64 + 16);
  EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
  int outl = 0;
  // Padding must be off: with it on, the update would hold back the last block and yield 128 bytes
  // instead of 144.
  ok = EVP_DecryptInit_ex(c, EVP_aes_256_cbc(), nullptr, key, iv) == 1 &&
       EVP_CIPHER_CTX_set_padding(c, 0) == 1 &&
       EVP_DecryptUpdate(c, plain.data(), &outl, body + TS_DH_BYTES, static_cast<int>(block + 64)) == 1 &&
       outl == static_cast<int>(block + 64);
  EVP_CIPHER_CTX_free(c);
  OPENSSL_cleanse(key, sizeof key);
  if (!ok) return false;
  uint8_t h[64];
  // The digest covers all 80 bytes of the padded block, not just the 72 that carry meaning.
  ts_sha512(plain.data(), block, nullptr, 0, h);
  if (CRYPTO_memcmp(h, plain.data() + block, 64) != 0) return false;
  char given[65] = {};
  memcpy(given, plain.data(), 64);
  // The block has room for 64 password bytes, so a longer password is compared by its first 64.
  std::string want = user_->password.substr(0, 64);
  bool same = strlen(given) == want.size() && CRYPTO_memcmp(given, want.data(), want.size()) == 0;
  OPENSSL_cleanse(plain.data(), plain.size());
  return same;
}
