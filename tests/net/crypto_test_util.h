// Hex helpers and an OpenSSL oracle shared by the crypto tests.
#pragma once

#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

// Takes two digits at a time; an odd last digit is dropped, so "abc" gives the single byte 0xab.
// Text that is not hex makes std::stoul throw.
inline std::vector<uint8_t> from_hex(const std::string &hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

inline std::string to_hex(const uint8_t *p, size_t n) {
  // Lower case, because the tests compare the result as text with lower-case digests.
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

inline std::string to_hex(const std::vector<uint8_t> &v) { return to_hex(v.data(), v.size()); }

// Each byte is written once, with no zero fill first.
inline std::vector<uint8_t> random_bytes(std::mt19937 &rng, size_t n) {
  std::vector<uint8_t> v;
  v.reserve(n);
  // One draw per byte, so a fixed seed repeats both the data and the state the generator is left
  // in.
  for (size_t i = 0; i < n; i++) v.push_back(uint8_t(rng()));
  return v;
}

// One-shot digest through EVP.
inline std::vector<uint8_t> evp_digest(const EVP_MD *md, const std::vector<uint8_t> &data) {
  // Room for the longest digest, cut afterwards to the real length, 32 bytes for SHA-256.
  std::vector<uint8_t> out(EVP_MAX_MD_SIZE);
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), out.data(), &len, md, nullptr);
  out.resize(len);
  return out;
}

// One-shot cipher through EVP, padding off; empty on failure.
inline std::vector<uint8_t> evp_crypt(const EVP_CIPHER *cipher, const std::vector<uint8_t> &key,
                                      const uint8_t *iv, const std::vector<uint8_t> &data, int encrypt) {
  std::vector<uint8_t> out(data.size() + 32);
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  int n = 0, tail = 0;
  // The chain stops at the first call that fails, and the context is freed either way. With
  // padding off, a block mode such as CBC needs whole blocks, or the final step fails.
  bool ok = EVP_CipherInit_ex(ctx, cipher, nullptr, key.data(), iv, encrypt) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
            EVP_CipherUpdate(ctx, out.data(), &n, data.data(), int(data.size())) == 1 &&
            EVP_CipherFinal_ex(ctx, out.data() + n, &tail) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) return {};
  out.resize(size_t(n + tail));
  return out;
}

// The key length is in bytes: "CBC" with 16 gives AES-128-CBC. An unknown name yields null.
inline const EVP_CIPHER *evp_aes(const char *mode, size_t key_len) {
  std::string name = "AES-" + std::to_string(key_len * 8) + "-" + mode;
  return EVP_get_cipherbyname(name.c_str());
}
