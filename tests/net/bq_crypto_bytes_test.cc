/*
 * Checks the byte and word conversions, in-place reversal and bit lookup that the crypto code
 * builds on, using small hand-worked inputs.
 */
#include "net/bq_crypto_bytes.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(CryptoBytes, WordConversions) {
  const uint8_t bytes[8] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
  uint32_t words[2];
  // The whole array is read as one big-endian number, so the last four bytes become words[0].
  crypto_be_bytes_to_words(bytes, words, 2);
  EXPECT_EQ(0x04050607u, words[0]);  // least significant word first
  EXPECT_EQ(0x00010203u, words[1]);
  uint8_t back[8] = {};
  crypto_words_to_be_bytes(words, back, 2);
  EXPECT_EQ(0, memcmp(bytes, back, 8));

  crypto_le_bytes_to_words(bytes, words, 2);
  EXPECT_EQ(0x03020100u, words[0]);
  EXPECT_EQ(0x07060504u, words[1]);
  crypto_words_to_le_bytes(words, back, 2);
  EXPECT_EQ(0, memcmp(bytes, back, 8));
}

TEST(CryptoBytes, ReverseAndBitTest) {
  for (size_t n : {0u, 1u, 2u, 3u, 16u}) {
    uint8_t b[16];
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i);
    crypto_reverse_bytes(b, n);
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(n - 1 - i, b[i]) << n;
  }
  const uint8_t s[2] = {0x81, 0x02};
  // Bits count from the low end of each byte: 0x81 sets bits 0 and 7, and 0x02 in the second byte
  // sets bit 9.
  const int expect[16] = {1, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};
  for (uint32_t n = 0; n < 16; ++n) EXPECT_EQ(expect[n], bit_test(s, n)) << n;
}

}  // namespace
