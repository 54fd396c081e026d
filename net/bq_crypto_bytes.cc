/*
 * Converts between byte strings and word arrays through the header's inline loads and stores, and
 * holds the reversal, bit and wiping helpers.
 */
#include "net/bq_crypto_bytes.h"

#include <cstring>

void crypto_be_bytes_to_words(const uint8_t *bytes, uint32_t *words, int n) {
  // With n = 2, word 0 comes from bytes 4 to 7 and word 1 from bytes 0 to 3.
  for (int i = 0; i < n; ++i) words[i] = crypto_get_be32(bytes + 4 * (n - 1 - i));
}

void crypto_words_to_be_bytes(const uint32_t *words, uint8_t *bytes, int n) {
  for (int i = 0; i < n; ++i) crypto_put_be32(bytes + 4 * (n - 1 - i), words[i]);
}

void crypto_le_bytes_to_words(const uint8_t *bytes, uint32_t *words, int n) {
  for (int i = 0; i < n; ++i) words[i] = crypto_get_le32(bytes + 4 * i);
}

void crypto_words_to_le_bytes(const uint32_t *words, uint8_t *bytes, int n) {
  for (int i = 0; i < n; ++i) crypto_put_le32(bytes + 4 * i, words[i]);
}

void crypto_reverse_bytes(uint8_t *bytes, size_t n) {
  // Comparing `i + 1` with `j` ends the loop at once for n = 0.
  for (size_t i = 0, j = n; i + 1 < j; ++i) {
    --j;
    uint8_t t = bytes[i];
    bytes[i] = bytes[j];
    bytes[j] = t;
  }
}

int bit_test(const uint8_t *bytes, uint32_t n) { return (bytes[n / 8] >> (n % 8)) & 1; }

void crypto_wipe(void *p, size_t n) {
  if (p != nullptr && n > 0) explicit_bzero(p, n);
}
