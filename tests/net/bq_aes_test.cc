/*
 * Checks AES key set-up, single-block encryption and decryption, and the field tables against
 * FIPS-197 values and OpenSSL. A schedule is keyed first, and the block and field functions then
 * work from it. The two keying calls follow different conventions: aes_set_key takes bytes and
 * returns 1 on success, while aes_expand_key takes bits and returns 0 on success and -1 on
 * refusal.
 */
#include "net/bq_aes.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/net/crypto_test_util.h"

namespace {

// FIPS-197 appendix C: the same plaintext under 128-, 192- and 256-bit keys.
TEST(Aes, Fips197ExamplesBothWays) {
  const std::vector<uint8_t> plain = from_hex("00112233445566778899aabbccddeeff");
  struct {
    const char *key;
    const char *cipher;
  } cases[] = {
      {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
       "8ea2b7ca516745bfeafc49904b496089"},
  };
  for (const auto &c : cases) {
    std::vector<uint8_t> key = from_hex(c.key);
    auto sched = std::make_unique<aes_sched_t>();
    ASSERT_EQ(1, aes_set_key(sched.get(), key.data(), int(key.size())));
    // nk counts 32-bit key words, so keys of 16, 24 and 32 bytes give 4, 6 and 8.
    EXPECT_EQ(int(key.size()) / 4, sched->nk);
    uint8_t out[16], back[16];
    aes_encrypt_block(sched.get(), plain.data(), out);
    EXPECT_EQ(c.cipher, to_hex(out, 16)) << c.key;
    aes_decrypt_block(sched.get(), out, back);
    EXPECT_EQ(to_hex(plain), to_hex(back, 16)) << c.key;
    // In place works too.
    aes_encrypt_block(sched.get(), back, back);
    EXPECT_EQ(c.cipher, to_hex(back, 16));
  }
}

TEST(Aes, MatchesOpenSslOnRandomKeys) {
  std::mt19937 rng(99);
  // One schedule serves all 60 keys, so each new key also has to displace the one before it.
  auto sched = std::make_unique<aes_sched_t>();
  for (size_t key_len : {16u, 24u, 32u}) {
    for (int i = 0; i < 20; ++i) {
      std::vector<uint8_t> key = random_bytes(rng, key_len);
      std::vector<uint8_t> block = random_bytes(rng, 16);
      ASSERT_EQ(1, aes_set_key(sched.get(), key.data(), int(key_len)));
      uint8_t out[16];
      aes_encrypt_block(sched.get(), block.data(), out);
      EXPECT_EQ(to_hex(evp_crypt(evp_aes("ECB", key_len), key, nullptr, block, 1)), to_hex(out, 16));
      // Decrypts the random block itself rather than the ciphertext above; a round trip would hide
      // an error that both directions share. The final 0 asks evp_crypt to decrypt.
      aes_decrypt_block(sched.get(), block.data(), out);
      EXPECT_EQ(to_hex(evp_crypt(evp_aes("ECB", key_len), key, nullptr, block, 0)), to_hex(out, 16));
    }
  }
}

// aes_expand_key keeps tables that are already built; aes_set_key starts from a
// cleared schedule. Re-keying must not mix the old key into the new one.
TEST(Aes, ExpandKeyOverAnOldKey) {
  auto a = std::make_unique<aes_sched_t>();
  auto b = std::make_unique<aes_sched_t>();
  std::vector<uint8_t> k1(32, 0x11), k2(16, 0x22);
  // The longer key goes in first, so leftover round keys from the 256-bit expansion would show up
  // as a difference from b, which only ever sees k2.
  ASSERT_EQ(0, aes_expand_key(a.get(), k1.data(), 256));
  ASSERT_EQ(0, aes_expand_key(a.get(), k2.data(), 128));
  ASSERT_EQ(1, aes_set_key(b.get(), k2.data(), 16));
  uint8_t in[16] = {1, 2, 3}, oa[16], ob[16];
  aes_encrypt_block(a.get(), in, oa);
  aes_encrypt_block(b.get(), in, ob);
  EXPECT_EQ(to_hex(ob, 16), to_hex(oa, 16));
}

TEST(Aes, RefusesOtherKeyLengths) {
  auto sched = std::make_unique<aes_sched_t>();
  uint8_t key[64] = {};
  for (int len : {0, 8, 15, 17, 20, 31, 33, 64, -16}) EXPECT_EQ(0, aes_set_key(sched.get(), key, len)) << len;
  for (int bits : {0, 64, 100, 129, 160, 255, 512})
    EXPECT_EQ(-1, aes_expand_key(sched.get(), key, bits)) << bits;
  // Refused lengths must leave nk at 0, the state of a schedule that was never keyed.
  EXPECT_EQ(0, sched->nk);
  EXPECT_EQ(0, aes_set_key(nullptr, key, 16));
  EXPECT_EQ(0, aes_set_key(sched.get(), nullptr, 16));
}

TEST(Aes, FieldTables) {
  auto sched = std::make_unique<aes_sched_t>();
  uint8_t key[16] = {};
  // Keying is what builds the tables; their contents do not depend on the key.
  aes_set_key(sched.get(), key, 16);
  EXPECT_EQ(0x63, sched->sbox[0x00]);
  EXPECT_EQ(0xed, sched->sbox[0x53]);
  EXPECT_EQ(0x53, sched->inv_sbox[0xed]);
  // FIPS-197 section 4.2: {57} x {83} = {c1}, {57} x {13} = {fe}.
  EXPECT_EQ(0xc1, gf_mul(sched.get(), 0x57, 0x83));
  EXPECT_EQ(0xfe, gf_mul(sched.get(), 0x57, 0x13));
  EXPECT_EQ(0, gf_mul(sched.get(), 0, 0x13));
  for (int a = 1; a < 256; ++a) {
    // The inverse of a is the generator raised to 255 - log(a), because the generator to the power
    // 255 is 1. The % 255 wraps a = 1 back to index 0. Zero has no logarithm, so the loop starts
    // at 1 and the zero product is checked separately above.
    EXPECT_EQ(1, gf_mul(sched.get(), uint8_t(a), sched->exp_tab[(255 - sched->log_tab[a]) % 255])) << a;
  }
}

}  // namespace
