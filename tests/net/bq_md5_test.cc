/*
 * Checks MD5 against the RFC 1321 vectors and OpenSSL, with messages cut into pieces so that the
 * buffering between updates is exercised. The order of calls is init, any number of updates, then
 * final; md5_pad can be called on its own to finish the hash and leave the digest in the state
 * words.
 */
#include "net/bq_md5.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/net/crypto_test_util.h"

namespace {

std::string md5_hex(const std::vector<uint8_t> &data, size_t piece) {
  md5_ctx_t ctx;
  EXPECT_EQ(0, md5_init(&ctx));
  // An empty message skips the loop, so its digest comes from init and final alone.
  for (size_t off = 0; off < data.size(); off += piece) {
    md5_update(&ctx, data.data() + off, uint32_t(std::min(piece, data.size() - off)));
  }
  uint8_t out[16];
  md5_final(out, &ctx);
  return to_hex(out, 16);
}

TEST(Md5, Rfc1321Suite) {
  struct {
    const char *input, *digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto &c : cases) {
    std::vector<uint8_t> in(c.input, c.input + strlen(c.input));
    // A piece longer than the message feeds it in a single update; the next line feeds the same
    // message byte by byte.
    EXPECT_EQ(c.digest, md5_hex(in, in.size() + 1)) << c.input;
    EXPECT_EQ(c.digest, md5_hex(in, 1)) << c.input;
  }
}

TEST(Md5, MatchesOpenSslInPieces) {
  std::mt19937 rng(3);
  // The lengths sit around the padding limits: 55 bytes plus the 0x80 byte and the 8-byte length
  // fill one 64-byte block exactly, while 56 need a second block. 119 and 120 repeat this one
  // block later.
  for (size_t n : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 1000u, 4099u}) {
    std::vector<uint8_t> data = random_bytes(rng, n);
    for (size_t piece : {1u, 7u, 63u, 64u, 65u}) {
      EXPECT_EQ(to_hex(evp_digest(EVP_md5(), data)), md5_hex(data, piece)) << n << " " << piece;
    }
  }
}

TEST(Md5, PadKeepsStateFinalClears) {
  md5_ctx_t ctx;
  md5_init(&ctx);
  md5_update(&ctx, "abc", 3);
  md5_pad(&ctx);
  uint8_t digest[16];
  for (int i = 0; i < 4; ++i) {
    // MD5 writes its state words low byte first.
    for (int k = 0; k < 4; ++k) digest[4 * i + k] = uint8_t(ctx.state[i] >> (8 * k));
  }
  EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", to_hex(digest, 16));

  md5_init(&ctx);
  md5_update(&ctx, "abc", 3);
  // With no output buffer, final must still clear the context.
  md5_final(nullptr, &ctx);
  const md5_ctx_t zero;
  EXPECT_EQ(0, memcmp(&zero, &ctx, sizeof ctx));
}

}  // namespace
