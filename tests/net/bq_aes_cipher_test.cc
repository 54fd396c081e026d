#include "net/bq_aes_cipher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "tests/net/crypto_test_util.h"

namespace {

const std::vector<uint8_t> kKey256 =
    from_hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");

std::unique_ptr<aes_cipher_t> make_cipher() { return std::make_unique<aes_cipher_t>(); }

struct CipherTest : ::testing::Test {
  std::unique_ptr<aes_cipher_t> c = make_cipher();
  void TearDown() override { aes_cipher_free(c.get()); }
};

TEST_F(CipherTest, InitErrors) {
  uint8_t key[32] = {}, iv[16] = {};
  struct {
    int32_t type, mode;
    const uint8_t *key;
    int key_len;
    const uint8_t *iv;
    int iv_len;
    int expect;
  } cases[] = {
      {8, 1, nullptr, 32, nullptr, 0, 4},
      {6, 7, nullptr, 32, nullptr, 0, 4},  // the key is looked at before the type
      {6, 7, key, 32, nullptr, 0, 2},      // and the type before the mode
      {6, 1, key, 32, nullptr, 0, 2},
      {9, 1, key, 32, nullptr, 0, 2},
      {8, 2, key, 32, nullptr, 0, 3},  // OFB is not offered at set-up
      {8, 7, key, 32, nullptr, 0, 3},
      {8, -1, key, 32, nullptr, 0, 3},
      {8, 1, key, 20, nullptr, 0, 4},
      {8, 1, key, 0, nullptr, 0, 4},
      {8, 1 | AES_CIPHER_MODE_EVP, key, 20, nullptr, 0, 4},
      {8, 1, key, 32, iv, 15, 5},
      {8, 1, key, 32, iv, 0, 5},
      {7, 0, key, 16, nullptr, 0, 0},
      {8, 1, key, 24, iv, 16, 0},
      {7, 1 | AES_CIPHER_MODE_EVP, key, 32, nullptr, 0, 0},
  };
  for (const auto &k : cases) {
    EXPECT_EQ(k.expect, aes_cipher_init(c.get(), k.type, k.mode, k.key, k.key_len, k.iv, k.iv_len))
        << k.type << " " << k.mode << " " << k.key_len << " " << k.iv_len;
  }
  EXPECT_EQ(1, aes_cipher_init(nullptr, 8, 1, key, 32, nullptr, 0));
}

TEST_F(CipherTest, InitState) {
  ASSERT_EQ(0, aes_cipher_init(c.get(), 8, 1, kKey256.data(), 32, nullptr, 0));
  EXPECT_EQ(8, c->type);
  EXPECT_EQ(1, c->mode);
  EXPECT_EQ(4, c->block_words);
  EXPECT_EQ(-1, c->ofb_pos);
  EXPECT_EQ(AES_CIPHER_MEMORY_ORDER, c->flags);
  EXPECT_EQ(std::string(32, '0'), to_hex(c->chain, 16));
  // Type 7 drops an EVP request and runs on the own engine.
  ASSERT_EQ(0, aes_cipher_init(c.get(), 7, 1 | AES_CIPHER_MODE_EVP, kKey256.data(), 32, nullptr, 0));
  EXPECT_EQ(AES_CIPHER_MEMORY_ORDER, c->flags);
  EXPECT_EQ(1, c->mode);
}

// Only one block of a longer IV is taken; nothing past the chaining value moves.
TEST_F(CipherTest, LongIvCopiesOneBlock) {
  std::vector<uint8_t> iv(64);
  for (size_t i = 0; i < iv.size(); ++i) iv[i] = uint8_t(i + 1);
  ASSERT_EQ(0, aes_cipher_init(c.get(), 8, 1, kKey256.data(), 32, iv.data(), 64));
  EXPECT_EQ(to_hex(iv.data(), 16), to_hex(c->chain, 16));
  EXPECT_EQ(std::string(32, '0'), to_hex(c->ofb_out, 16));
  ASSERT_EQ(0, aes_cipher_init(c.get(), 8, 1 | AES_CIPHER_MODE_EVP, kKey256.data(), 32, iv.data(), 64));
  EXPECT_EQ(to_hex(iv.data(), 16), to_hex(c->chain, 16));
  EXPECT_EQ(std::string(32, '0'), to_hex(c->ofb_out, 16));

  aes_cipher_set_iv(c.get(), iv.data(), 64);
  EXPECT_EQ(16, c->evp_iv_len);
  EXPECT_EQ(std::string(32, '0'), to_hex(c->ofb_out, 16));
}

TEST_F(CipherTest, SetIvByType) {
  const std::vector<uint8_t> iv = from_hex("000102030405060708090a0b0c0d0e0f");
  ASSERT_EQ(0, aes_cipher_init(c.get(), 8, 1, kKey256.data(), 32, nullptr, 0));
  aes_cipher_set_iv(c.get(), iv.data(), 16);
  EXPECT_EQ("000102030405060708090a0b0c0d0e0f", to_hex(c->chain, 16));
  EXPECT_EQ(16, c->evp_iv_len);
  ASSERT_EQ(0, aes_cipher_init(c.get(), 7, 1, kKey256.data(), 32, nullptr, 0));
  aes_cipher_set_iv(c.get(), iv.data(), 16);
  EXPECT_EQ("0f0e0d0c0b0a09080706050403020100", to_hex(c->chain, 16));
  // A short IV is a shorter number: its bytes reversed, zeros above.
  aes_cipher_set_iv(c.get(), iv.data(), 4);
  EXPECT_EQ("03020100000000000000000000000000", to_hex(c->chain, 16));
}

TEST_F(CipherTest, Fips197BlockThroughEcb) {
  ASSERT_EQ(0, aes_cipher_init(c.get(), 8, 0, kKey256.data(), 32, nullptr, 0));
  std::vector<uint8_t> data = from_hex("00112233445566778899aabbccddeeff");
  ASSERT_EQ(0, aes_cipher_encrypt(c.get(), data.data(), 16));
  EXPECT_EQ("8ea2b7ca516745bfeafc49904b496089", to_hex(data));
  ASSERT_EQ(0, aes_cipher_decrypt(c.get(), data.data(), 16));
  EXPECT_EQ("00112233445566778899aabbccddeeff", to_hex(data));
}

TEST_F(CipherTest, CbcWithZeroIvIsChainedBlocks) {
  std::mt19937 rng(5);
  std::vector<uint8_t> data = random_bytes(rng, 16 * 5);
  auto sched = std::make_unique<aes_sched_t>();
  aes_set_key(sched.get(), kKey256.data(), 32);
  std::vector<uint8_t> expect(data.size());
  uint8_t prev[16] = {};
  for (size_t off = 0; off < data.size(); off += 16) {
    uint8_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = data[off + i] ^ prev[i];
    aes_encrypt_block(sched.get(), x, prev);
    memcpy(expect.data() + off, prev, 16);
  }
  ASSERT_EQ(0, aes_cipher_init(c.get(), 8, 1, kKey256.data(), 32, nullptr, 0));
  std::vector<uint8_t> work = data;
  ASSERT_EQ(0, aes_cbc_encrypt(c.get(), work.data(), int(work.size())));
  EXPECT_EQ(to_hex(expect), to_hex(work));
  EXPECT_EQ(to_hex(expect.data() + expect.size() - 16, 16), to_hex(c->chain, 16));

  // Back again from the zero IV.
  aes_cipher_set_iv(c.get(), std::vector<uint8_t>(16).data(), 16);
  ASSERT_EQ(0, aes_cbc_decrypt(c.get(), work.data(), int(work.size())));
  EXPECT_EQ(to_hex(data), to_hex(work));
}

TEST_F(CipherTest, BadLengthsChangeNothing) {
  ASSERT_EQ(0, aes_cipher_init(c.get(), 8, 1, kKey256.data(), 32, nullptr, 0));
  std::vector<uint8_t> data(40, 0xab);
  for (int len : {1, 15, 17, 31, 33, 40, 0, -16}) {
    EXPECT_EQ(6, aes_cbc_encrypt(c.get(), data.data(), len)) << len;
    EXPECT_EQ(6, aes_cipher_encrypt(c.get(), data.data(), len)) << len;
    EXPECT_EQ(6, aes_cipher_decrypt(c.get(), data.data(), len)) << len;
    EXPECT_EQ(6, aes_ecb_encrypt(c.get(), data.data(), len)) << len;
    EXPECT_EQ(6, aes_ecb_decrypt(c.get(), data.data(), len)) << len;
    EXPECT_EQ(6, aes_cbc_decrypt(c.get(), data.data(), len)) << len;
  }
  EXPECT_EQ(std::vector<uint8_t>(40, 0xab), data);
  EXPECT_EQ(std::string(32, '0'), to_hex(c->chain, 16));
  EXPECT_EQ(7, aes_cipher_encrypt(c.get(), nullptr, 16));
  EXPECT_EQ(1, aes_cipher_encrypt(nullptr, data.data(), 16));
  c->mode = 5;
  EXPECT_EQ(3, aes_cipher_encrypt(c.get(), data.data(), 16));
  EXPECT_EQ(3, aes_cipher_decrypt(c.get(), data.data(), 16));
}

// Random keys, IVs and lengths, fed to the object in random pieces, against
// OpenSSL for every mode and engine.
TEST_F(CipherTest, MatchesOpenSsl) {
  std::mt19937 rng(31337);
  for (int round = 0; round < 60; ++round) {
    const size_t key_len = 16 + 8 * (rng() % 3);
    const bool evp = round % 2 == 1;
    std::vector<uint8_t> key = random_bytes(rng, key_len);
    std::vector<uint8_t> iv = random_bytes(rng, 16);
    const size_t blocks = 1 + rng() % 300;
    std::vector<uint8_t> plain = random_bytes(rng, 16 * blocks);
    for (int32_t mode : {0, 1}) {
      const char *name = mode == 0 ? "ECB" : "CBC";
      std::vector<uint8_t> expect = evp_crypt(evp_aes(name, key_len), key, iv.data(), plain, 1);
      ASSERT_EQ(plain.size(), expect.size());
      const int32_t init_mode = mode | (evp ? AES_CIPHER_MODE_EVP : 0);
      ASSERT_EQ(0, aes_cipher_init(c.get(), 8, init_mode, key.data(), int(key_len), iv.data(), 16));
      std::vector<uint8_t> work = plain;
      for (size_t off = 0; off < work.size();) {
        size_t n = std::min(work.size() - off, 16 * (1 + rng() % 40));
        ASSERT_EQ(0, aes_cipher_encrypt(c.get(), work.data() + off, int(n)));
        off += n;
      }
      EXPECT_EQ(to_hex(expect), to_hex(work)) << name << " evp " << evp << " key " << key_len;

      ASSERT_EQ(0, aes_cipher_init(c.get(), 8, init_mode, key.data(), int(key_len), iv.data(), 16));
      ASSERT_EQ(0, aes_cipher_decrypt(c.get(), work.data(), int(work.size())));
      EXPECT_EQ(to_hex(plain), to_hex(work)) << name << " evp " << evp;
    }
  }
}

// OFB takes any length; the position within the output block carries over calls.
TEST_F(CipherTest, OfbMatchesOpenSslInOddPieces) {
  std::mt19937 rng(8);
  for (int round = 0; round < 20; ++round) {
    const size_t key_len = 16 + 8 * (rng() % 3);
    std::vector<uint8_t> key = random_bytes(rng, key_len);
    std::vector<uint8_t> iv = random_bytes(rng, 16);
    std::vector<uint8_t> plain = random_bytes(rng, 1 + rng() % 700);
    std::vector<uint8_t> expect = evp_crypt(evp_aes("OFB", key_len), key, iv.data(), plain, 1);
    ASSERT_EQ(0, aes_cipher_init(c.get(), 8, 1, key.data(), int(key_len), iv.data(), 16));
    c->mode = AES_CIPHER_MODE_OFB;
    std::vector<uint8_t> work = plain;
    for (size_t off = 0; off < work.size();) {
      size_t n = std::min(work.size() - off, size_t(1 + rng() % 37));
      ASSERT_EQ(0, aes_cipher_encrypt(c.get(), work.data() + off, int(n)));
      off += n;
    }
    EXPECT_EQ(to_hex(expect), to_hex(work));

    // Decryption runs the same key stream (the encrypt block function), cut
    // into other pieces.
    ASSERT_EQ(0, aes_cipher_init(c.get(), 8, 1, key.data(), int(key_len), iv.data(), 16));
    c->mode = AES_CIPHER_MODE_OFB;
    for (size_t off = 0; off < work.size();) {
      size_t n = std::min(work.size() - off, size_t(1 + rng() % 53));
      ASSERT_EQ(0, aes_cipher_decrypt(c.get(), work.data() + off, int(n)));
      off += n;
    }
    EXPECT_EQ(to_hex(plain), to_hex(work));
  }
}

// With the memory-order flag clear every block is reversed around the block
// function: the result is the reversal of AES over the reversed block.
TEST_F(CipherTest, ReversedBlockOrder) {
  ASSERT_EQ(0, aes_cipher_init(c.get(), 8, 0, kKey256.data(), 32, nullptr, 0));
  c->flags = 0;
  std::vector<uint8_t> data = from_hex("ffeeddccbbaa99887766554433221100");
  ASSERT_EQ(0, aes_cipher_encrypt(c.get(), data.data(), 16));
  EXPECT_EQ("8960494b9049fceabf456751cab7a28e", to_hex(data));
  ASSERT_EQ(0, aes_cipher_decrypt(c.get(), data.data(), 16));
  EXPECT_EQ("ffeeddccbbaa99887766554433221100", to_hex(data));
}

// An object set up by hand, without block functions, still runs the own AES.
TEST_F(CipherTest, HandBuiltObjectUsesOwnBlockFunctions) {
  c->type = 8;
  c->mode = 1;
  c->block_words = 4;
  c->flags = AES_CIPHER_MEMORY_ORDER;
  ASSERT_EQ(1, aes_set_key(&c->sched, kKey256.data(), 32));
  std::vector<uint8_t> data = from_hex("00112233445566778899aabbccddeeff");
  ASSERT_EQ(0, aes_cbc_encrypt(c.get(), data.data(), 16));
  EXPECT_EQ("8ea2b7ca516745bfeafc49904b496089", to_hex(data));
}

TEST_F(CipherTest, EvpEngineSteps) {
  std::mt19937 rng(77);
  std::vector<uint8_t> key = random_bytes(rng, 32), key2 = random_bytes(rng, 32);
  std::vector<uint8_t> iv = random_bytes(rng, 16), iv2 = random_bytes(rng, 16);
  std::vector<uint8_t> plain = random_bytes(rng, 4096 + 512);  // more than one staging buffer

  c->type = 7;
  EXPECT_EQ(2, aes_cipher_evp_key(c.get(), key.data(), 32, iv.data(), 1));
  c->type = 8;
  c->mode = 1;
  EXPECT_EQ(4, aes_cipher_evp_key(c.get(), key.data(), 31, iv.data(), 1));
  ASSERT_EQ(0, aes_cipher_evp_key(c.get(), key.data(), 32, iv.data(), 1));

  std::vector<uint8_t> work = plain;
  ASSERT_EQ(0, aes_cipher_evp_encrypt(c.get(), work.data(), int(work.size())));
  EXPECT_EQ(to_hex(evp_crypt(EVP_aes_256_cbc(), key, iv.data(), plain, 1)), to_hex(work));

  // Turning round to decrypt starts again from the object's chaining value.
  ASSERT_EQ(0, aes_cipher_evp_decrypt(c.get(), work.data(), int(work.size())));
  EXPECT_EQ(to_hex(plain), to_hex(work));

  // A new key replaces the context made under the old one.
  ASSERT_EQ(0, aes_cipher_evp_key(c.get(), key2.data(), 32, iv2.data(), 1));
  work = plain;
  ASSERT_EQ(0, aes_cipher_evp_encrypt(c.get(), work.data(), int(work.size())));
  EXPECT_EQ(to_hex(evp_crypt(EVP_aes_256_cbc(), key2, iv2.data(), plain, 1)), to_hex(work));

  // An IV set before first use serves the first piece only; the chain then goes on.
  ASSERT_EQ(0, aes_cipher_evp_free(c.get()));
  aes_cipher_set_iv(c.get(), iv.data(), 16);
  work = plain;
  ASSERT_EQ(0, aes_cipher_evp_encrypt(c.get(), work.data(), 1024));
  ASSERT_EQ(0, aes_cipher_evp_encrypt(c.get(), work.data() + 1024, int(work.size()) - 1024));
  EXPECT_EQ(to_hex(evp_crypt(EVP_aes_256_cbc(), key2, iv.data(), plain, 1)), to_hex(work));

  // A pending IV handed to a live context restarts the chain.
  aes_cipher_set_iv(c.get(), iv2.data(), 16);
  work = plain;
  ASSERT_EQ(0, aes_cipher_evp_encrypt(c.get(), work.data(), int(work.size())));
  EXPECT_EQ(to_hex(evp_crypt(EVP_aes_256_cbc(), key2, iv2.data(), plain, 1)), to_hex(work));

  EXPECT_EQ(6, aes_cipher_evp_encrypt(c.get(), work.data(), 20));

  // OFB on the EVP engine takes any length.
  c->mode = AES_CIPHER_MODE_OFB;
  ASSERT_EQ(0, aes_cipher_evp_key(c.get(), key.data(), 32, iv.data(), 1));
  work = plain;
  ASSERT_EQ(0, aes_cipher_evp_encrypt(c.get(), work.data(), 37));
  std::vector<uint8_t> head(plain.begin(), plain.begin() + 37);
  EXPECT_EQ(to_hex(evp_crypt(EVP_aes_256_ofb(), key, iv.data(), head, 1)), to_hex(work.data(), 37));
  c->mode = 9;
  EXPECT_EQ(3, aes_cipher_evp_key(c.get(), key.data(), 32, iv.data(), 1));
  EXPECT_EQ(7, aes_cipher_evp_encrypt(c.get(), nullptr, 16));
  EXPECT_EQ(1, aes_cipher_evp_encrypt(nullptr, work.data(), 16));
}

TEST_F(CipherTest, EvpIvStep) {
  ASSERT_EQ(0, aes_cipher_init(c.get(), 8, 1 | AES_CIPHER_MODE_EVP, kKey256.data(), 32, nullptr, 0));
  uint8_t block[16] = {};
  ASSERT_EQ(0, aes_cipher_encrypt(c.get(), block, 16));
  ASSERT_NE(nullptr, c->evp_ctx);
  uint8_t iv[16] = {};
  EXPECT_EQ(0, aes_cipher_evp_iv(c->evp_ctx, iv, 0, 0));
  EXPECT_EQ(5, aes_cipher_evp_iv(c->evp_ctx, iv, 8, 0));
  EXPECT_EQ(0, aes_cipher_evp_iv(c->evp_ctx, iv, 16, 1));
  EXPECT_EQ(8, aes_cipher_evp_iv(nullptr, iv, 16, 0));
  // A pending IV shorter than a block makes the next call fail with 5; the
  // context survives and the chain goes on from where it stood.
  std::mt19937 rng(12);
  const std::vector<uint8_t> plain = random_bytes(rng, 32);
  const std::vector<uint8_t> expect = evp_crypt(EVP_aes_256_cbc(), kKey256, iv, plain, 1);
  ASSERT_EQ(0, aes_cipher_init(c.get(), 8, 1 | AES_CIPHER_MODE_EVP, kKey256.data(), 32, nullptr, 0));
  std::vector<uint8_t> work = plain;
  ASSERT_EQ(0, aes_cipher_encrypt(c.get(), work.data(), 16));
  aes_cipher_set_iv(c.get(), iv, 8);
  EXPECT_EQ(5, aes_cipher_encrypt(c.get(), work.data() + 16, 16));
  EXPECT_EQ(to_hex(plain.data() + 16, 16), to_hex(work.data() + 16, 16));
  ASSERT_NE(nullptr, c->evp_ctx);
  EXPECT_EQ(0, c->evp_iv_len);
  ASSERT_EQ(0, aes_cipher_encrypt(c.get(), work.data() + 16, 16));
  EXPECT_EQ(to_hex(expect), to_hex(work));
}

// Set-up failures of the EVP engine: each returns its code and leaves no
// context behind. The objects are aimed by hand at ciphers that refuse.
TEST_F(CipherTest, EvpSetUpFailures) {
  const std::vector<uint8_t> zero_key(32), key = kKey256;
  struct {
    const char *name;
    const EVP_CIPHER *cipher;
    const std::vector<uint8_t> *key;
    int32_t key_len;
    int data_len;
    int expect;
  } cases[] = {
      {"no cipher chosen", nullptr, &key, 32, 16, 4},
      {"key length refused", EVP_aes_256_cbc(), &key, 16, 16, 4},
      {"keyed start refused", EVP_aes_128_xts(), &zero_key, 32, 16, 10},  // equal key halves
      {"update refused", EVP_aes_128_xts(), &key, 32, 8, 10},             // below one XTS block
  };
  for (const auto &k : cases) {
    ASSERT_EQ(0, aes_cipher_free(c.get()));
    c->type = 8;
    c->flags = AES_CIPHER_USE_EVP;
    c->evp_cipher = k.cipher;
    c->evp_key_len = k.key_len;
    memcpy(c->evp_key, k.key->data(), 32);
    uint8_t data[16] = {};
    EXPECT_EQ(k.expect, aes_cipher_encrypt(c.get(), data, k.data_len)) << k.name;
    if (k.data_len == 16) {
      EXPECT_EQ(nullptr, c->evp_ctx) << k.name;
    }
  }
}

// A context made through the EVP steps alone is released with the object
// (the leak checker of the sanitizer build sees it otherwise).
TEST_F(CipherTest, FreeReleasesEveryContext) {
  c->type = 8;
  c->mode = 0;
  ASSERT_EQ(0, aes_cipher_evp_key(c.get(), kKey256.data(), 32, nullptr, 0));
  std::vector<uint8_t> block(16);
  ASSERT_EQ(0, aes_cipher_evp_encrypt(c.get(), block.data(), 16));
  EXPECT_EQ(to_hex(evp_crypt(EVP_aes_256_ecb(), kKey256, nullptr, std::vector<uint8_t>(16), 1)),
            to_hex(block));
  EXPECT_EQ(0, aes_cipher_free(c.get()));
  EXPECT_EQ(nullptr, c->evp_ctx);
  EXPECT_EQ(0, c->type);
  EXPECT_EQ(1, aes_cipher_free(nullptr));
}

}  // namespace
