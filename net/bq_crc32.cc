/*
 * Steps CRC-32 one byte at a time through a table built at compile time; words and buffers are
 * loops over that byte step.
 */
#include "net/bq_crc32.h"

#include <array>

namespace {

constexpr std::array<uint32_t, 256> make_table() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    // Index 0x80 shifts down to 1 in seven steps, and the eighth yields 0xEDB88320.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t[i] = c;
  }
  return t;
}

constexpr std::array<uint32_t, 256> kTable = make_table();

}  // namespace

uint32_t crc32_byte(uint8_t byte, uint32_t crc) { return kTable[(crc ^ byte) & 0xff] ^ (crc >> 8); }

uint32_t crc32_word(uint32_t word, uint32_t crc) {
  for (int k = 0; k < 4; ++k) crc = crc32_byte(uint8_t(word >> (8 * k)), crc);
  return crc;
}

uint32_t crc32_update(const void *data, uint32_t len, uint32_t crc) {
  const uint8_t *p = static_cast<const uint8_t *>(data);
  crc = ~crc;
  // For null data the two inversions cancel, so the incoming `crc` comes back unchanged.
  if (p != nullptr) {
    for (uint32_t i = 0; i < len; ++i) crc = crc32_byte(p[i], crc);
  }
  return ~crc;
}

uint32_t crc32_words(const uint32_t *words, uint32_t count, uint32_t crc) {
  if (words == nullptr) return crc;
  for (uint32_t i = 0; i < count; ++i) crc = crc32_word(words[i], crc);
  return crc;
}

void crc32_series(uint32_t word, uint32_t *values, uint32_t count) {
  if (values == nullptr) return;
  uint32_t crc = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < count; ++i) {
    crc = crc32_word(word, crc);
    // Only the stored copy is inverted; `crc` stays raw so the next word can continue it.
    values[i] = ~crc;
  }
}
