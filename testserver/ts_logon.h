// The server half of the secure logon: the challenge, the key exchange and
// the check of the client's proof, with OpenSSL's digests, cipher and big
// numbers.
//
// SHA-512: the server keeps SHA-512(salt1 || password) per user and a fresh
// salt2 per logon; the proof is SHA-512(that || salt2). Key exchange: the
// server sends g, p and its public value; the client's proof is its public
// value, then the logon block and its SHA-512 digest encrypted together in
// one AES-256-CBC chain (zero IV) under SHA-256 of the shared secret.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

constexpr int32_t TS_LOGON_CHALLENGE_SIZE = 68;
constexpr int32_t TS_LOGON_BLOCK_SIZE = 72;  // 64 proof or password bytes, 20 01 00 01, 0C 00 00 00
constexpr int32_t TS_DH_BYTES = 128;         // n: bytes of p and of each public value
constexpr uint8_t TS_LOGON_SHA512 = 0x08;
constexpr uint8_t TS_LOGON_MD5 = 0x10;
constexpr uint8_t TS_LOGON_DH = 0x20;

struct ts_user_t {
  std::string password;
  uint8_t salt1[32] = {};
  uint8_t h1[64] = {};  // SHA-512(salt1 || password)
};

// Users from "NAME:PASSWORD" texts; false for a text without ':'.
bool ts_user_add(std::map<std::string, ts_user_t> *users, const std::string &spec);

// One logon in progress.
class ts_logon_t {
 public:
  ts_logon_t() = default;
  ts_logon_t(const ts_logon_t &) = delete;
  ts_logon_t &operator=(const ts_logon_t &) = delete;
  ~ts_logon_t();

  // The 68-byte challenge for `user` (null: unknown) and `method` (0x08 or
  // 0x20); `version` and `kind` are written as given so faults can differ.
  std::vector<uint8_t> challenge(const ts_user_t *user, uint8_t method, uint8_t version, uint8_t kind);
  // The key-exchange parameter block g || p || y (1 + 2n bytes).
  std::vector<uint8_t> dh_params();
  // Checks a proof body; true when it proves the password.
  bool check_sha512(const uint8_t *body, size_t n) const;
  bool check_dh(const uint8_t *body, size_t n) const;

 private:
  const ts_user_t *user_ = nullptr;
  uint8_t salt2_[32] = {};
  void *x_ = nullptr;  // BIGNUM: the server's private exponent
  void *p_ = nullptr;  // BIGNUM: the prime
};

// SHA-512 and SHA-256 of a buffer (EVP), for the logon and its tests.
void ts_sha512(const void *a, size_t an, const void *b, size_t bn, uint8_t out[64]);
void ts_sha256(const void *a, size_t an, uint8_t out[32]);
