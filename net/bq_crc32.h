// CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320), table-driven.
//
// `crc32_update` is the complete checksum and continues from a previous result
// (start with 0): it inverts on entry and on exit. The byte and word steps below
// it do no inversion; the caller brackets them. Words are taken low byte first.
#pragma once

#include <cstdint>

// Kept for callers outside the tool; no road of qrun calls these.
uint32_t crc32_update(const void *data, uint32_t len, uint32_t crc);
uint32_t crc32_byte(uint8_t byte, uint32_t crc);
uint32_t crc32_word(uint32_t word, uint32_t crc);
uint32_t crc32_words(const uint32_t *words, uint32_t count, uint32_t crc);
// values[i] := CRC-32 of `word` repeated i + 1 times, for i < count.
void crc32_series(uint32_t word, uint32_t *values, uint32_t count);
