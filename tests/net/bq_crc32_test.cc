/*
 * Checks the CRC-32 routines against known values and against each other. crc32_update does the
 * initial and final inversion itself, so callers start from 0 and can chain results; the byte and
 * word steps leave both inversions to the caller.
 */
#include "net/bq_crc32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

TEST(Crc32, CheckValueAndContinuation) {
  const char *digits = "123456789";
  EXPECT_EQ(0xCBF43926u, crc32_update(digits, 9, 0));
  // The CRC of "1234" is passed as the start value for "56789", which must equal one pass over all
  // nine digits.
  EXPECT_EQ(0xCBF43926u, crc32_update(digits + 4, 5, crc32_update(digits, 4, 0)));
  EXPECT_EQ(0u, crc32_update("", 0, 0));
  EXPECT_EQ(0u, crc32_update(nullptr, 5, 0));
  EXPECT_EQ(0x414FA339u, crc32_update("The quick brown fox jumps over the lazy dog", 43, 0));
}

// The raw steps agree with the full checksum once the caller inverts around them.
TEST(Crc32, StepsAgreeWithUpdate) {
  std::mt19937 rng(11);
  std::vector<uint32_t> words(37);
  for (auto &w : words) w = rng();
  std::vector<uint8_t> bytes;
  for (uint32_t w : words) {
    // The word steps consume each word low byte first, so the byte stream is laid out the same
    // way.
    for (int k = 0; k < 4; ++k) bytes.push_back(uint8_t(w >> (8 * k)));
  }
  const uint32_t whole = crc32_update(bytes.data(), uint32_t(bytes.size()), 0);
  EXPECT_EQ(whole, ~crc32_words(words.data(), uint32_t(words.size()), 0xFFFFFFFFu));
  uint32_t c = 0xFFFFFFFFu;
  for (uint8_t b : bytes) c = crc32_byte(b, c);
  EXPECT_EQ(whole, ~c);
  EXPECT_EQ(crc32_update(bytes.data(), 4, 0), ~crc32_word(words[0], 0xFFFFFFFFu));
}

TEST(Crc32, Series) {
  const uint32_t word = 0x12345678;
  uint32_t values[6] = {};
  crc32_series(word, values, 6);
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 6; ++i) {
    // values[i] is the CRC of i + 1 copies of the word: values[1] covers 78 56 34 12 78 56 34 12.
    for (int k = 0; k < 4; ++k) bytes.push_back(uint8_t(word >> (8 * k)));
    EXPECT_EQ(crc32_update(bytes.data(), uint32_t(bytes.size()), 0), values[i]) << i;
  }
}

}  // namespace
