// OpenSSL's low-level hash contexts serve as the oracle for long messages.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "net/bq_sha2.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstring>

#include "tests/net/crypto_test_util.h"

namespace {

std::string digest_hex(int32_t len, const std::vector<uint8_t> &data) {
  sha2_ctx_t ctx;
  EXPECT_EQ(0, sha2_init(&ctx, len));
  sha2_update(&ctx, data.data(), uint32_t(data.size()));
  uint8_t out[64] = {};
  sha2_final(out, &ctx);
  return to_hex(out, size_t(len));
}

std::vector<uint8_t> bytes_of(const char *s) { return std::vector<uint8_t>(s, s + strlen(s)); }

TEST(Sha2, KnownAnswers) {
  struct {
    int32_t len;
    const char *input;
    const char *digest;
  } cases[] = {
      {32, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {32, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {32, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {64, "abc",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
       "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
      {64, "",
       "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
       "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
      {64,
       "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopq"
       "rst"
       "nopqrstu",
       "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018"
       "501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"},
  };
  for (const auto &c : cases) EXPECT_EQ(c.digest, digest_hex(c.len, bytes_of(c.input))) << c.input;
}

TEST(Sha2, MillionAs) {
  std::vector<uint8_t> a(1000000, 'a');
  EXPECT_EQ("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0", digest_hex(32, a));
  EXPECT_EQ(
      "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973eb"
      "de0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b",
      digest_hex(64, a));
}

// Pieces that end just before, on and just after the 64- and 128-byte block
// boundaries must give the digest of the whole input.
TEST(Sha2, PiecesGiveTheSameDigest) {
  std::mt19937 rng(7);
  std::vector<uint8_t> data = random_bytes(rng, 1000);
  for (int32_t len : {32, 64}) {
    const std::string whole = digest_hex(len, data);
    for (uint32_t piece : {1u, 63u, 64u, 65u, 127u, 128u, 129u}) {
      sha2_ctx_t ctx;
      sha2_init(&ctx, len);
      for (uint32_t off = 0; off < data.size(); off += piece) {
        uint32_t n = std::min<uint32_t>(piece, uint32_t(data.size()) - off);
        sha2_update(&ctx, data.data() + off, n);
      }
      uint8_t out[64];
      sha2_final(out, &ctx);
      EXPECT_EQ(whole, to_hex(out, size_t(len))) << "digest " << len << " piece " << piece;
    }
  }
}

TEST(Sha2, MatchesOpenSslOnRandomInputs) {
  std::mt19937 rng(2024);
  // Lengths around the padding edges (55/56, 111/112) and random ones.
  std::vector<size_t> lengths = {0, 1, 55, 56, 57, 63, 64, 111, 112, 113, 127, 128, 129, 255, 256};
  for (int i = 0; i < 40; ++i) lengths.push_back(rng() % 5000);
  for (size_t n : lengths) {
    std::vector<uint8_t> data = random_bytes(rng, n);
    EXPECT_EQ(to_hex(evp_digest(EVP_sha256(), data)), digest_hex(32, data)) << n;
    EXPECT_EQ(to_hex(evp_digest(EVP_sha512(), data)), digest_hex(64, data)) << n;
  }
}

// The digest of the tail of a long message: the context starts from the
// initial hash values as if `high`:`low` bits (whole blocks) had gone by, and
// `data` follows in two pieces. OpenSSL's SHA-256 and SHA-512 contexts first,
// then the own one.
template <typename Ctx, typename Word>
std::string ref_tail_digest(int (*init)(Ctx *), int (*update)(Ctx *, const void *, size_t),
                            int (*final)(unsigned char *, Ctx *), size_t digest_len, Word low, Word high,
                            const std::vector<uint8_t> &data) {
  Ctx ref;
  init(&ref);
  ref.Nl = low;
  ref.Nh = high;
  update(&ref, data.data(), 100);
  update(&ref, data.data() + 100, data.size() - 100);
  uint8_t out[64];
  final(out, &ref);
  return to_hex(out, digest_len);
}

std::string own_tail_digest(int32_t len, uint64_t low, uint64_t high, const std::vector<uint8_t> &data) {
  sha2_ctx_t ctx;
  sha2_init(&ctx, len);
  if (len == 32) {
    ctx.count256[0] = uint32_t(low);
    ctx.count256[1] = uint32_t(high);
  } else {
    ctx.count512[0] = low;
    ctx.count512[1] = high;
  }
  sha2_update(&ctx, data.data(), 100);
  sha2_update(&ctx, data.data() + 100, uint32_t(data.size() - 100));
  uint8_t out[64];
  sha2_final(out, &ctx);
  return to_hex(out, size_t(len));
}

// A message of 2^32 bits or more (2^64 for SHA-512): the bit count carries
// into its high half, which the padding writes ahead of the low one.
TEST(Sha2, BitCountCarriesIntoTheHighHalf) {
  std::mt19937 rng(5);
  std::vector<uint8_t> data = random_bytes(rng, 300);
  EXPECT_EQ(ref_tail_digest(SHA256_Init, SHA256_Update, SHA256_Final, 32, 0xFFFFFE00u, 1u, data),
            own_tail_digest(32, 0xFFFFFE00u, 1, data));
  EXPECT_EQ(ref_tail_digest(SHA512_Init, SHA512_Update, SHA512_Final, 64, 0xFFFFFFFFFFFFFC00ULL, 2ULL, data),
            own_tail_digest(64, 0xFFFFFFFFFFFFFC00ULL, 2, data));
}

TEST(Sha2, InitRefusesOtherLengths) {
  sha2_ctx_t ctx;
  ctx.digest_len = 64;
  for (int32_t bad : {0, 16, 20, 48, 65, -32}) EXPECT_EQ(1, sha2_init(&ctx, bad)) << bad;
  EXPECT_EQ(64, ctx.digest_len);  // untouched
  EXPECT_EQ(1, sha2_init(nullptr, 32));
}

TEST(Sha2, FinalWipesStateButKeepsLength) {
  sha2_ctx_t ctx;
  sha2_init(&ctx, 64);
  std::vector<uint8_t> secret(100, 0x5a);  // leaves 100 bytes in the block buffer
  sha2_update(&ctx, secret.data(), uint32_t(secret.size()));
  uint8_t out[64];
  sha2_final(out, &ctx);
  EXPECT_EQ(64, ctx.digest_len);
  const uint8_t zero[128] = {};
  EXPECT_EQ(0, memcmp(ctx.buffer, zero, sizeof ctx.buffer));
  EXPECT_EQ(0, memcmp(ctx.state512, zero, sizeof ctx.state512));
  EXPECT_EQ(0u, ctx.count512[0]);
}

TEST(Sha2, ContextNotSetUpHashesNothing) {
  sha2_ctx_t ctx;
  uint8_t out[64] = {};
  sha2_update(&ctx, "abc", 3);
  sha2_final(out, &ctx);
  const uint8_t zero[64] = {};
  EXPECT_EQ(0, memcmp(out, zero, sizeof out));
}

}  // namespace
