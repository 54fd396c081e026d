// Byte and word helpers shared by the hash, cipher and random-number modules.
//
// Multi-word numbers are arrays of 32-bit words, least significant word first;
// their byte strings are big-endian (most significant byte first). Little-endian
// words are the AES block and key layout. All helpers work on caller memory and
// never allocate. `crypto_wipe` is the one way secrets are cleared: the compiler
// may not drop it as a dead store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Unchecked loads and stores of one word; `p` must hold 4 (or 8) bytes.
inline uint32_t crypto_get_le32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void crypto_put_le32(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
inline uint32_t crypto_get_be32(const uint8_t *p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline void crypto_put_be32(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}
inline uint64_t crypto_get_be64(const uint8_t *p) {
  return uint64_t(crypto_get_be32(p)) << 32 | crypto_get_be32(p + 4);
}
inline void crypto_put_be64(uint8_t *p, uint64_t v) {
  crypto_put_be32(p, uint32_t(v >> 32));
  crypto_put_be32(p + 4, uint32_t(v));
}

// Kept for callers outside the tool; no road of qrun calls these.
// `n` words (least significant first) <-> their 4n-byte big-endian string.
void crypto_be_bytes_to_words(const uint8_t *bytes, uint32_t *words, int n);
void crypto_words_to_be_bytes(const uint32_t *words, uint8_t *bytes, int n);

// `n` words <-> 4n bytes, each word little-endian, in array order.
void crypto_le_bytes_to_words(const uint8_t *bytes, uint32_t *words, int n);
void crypto_words_to_le_bytes(const uint32_t *words, uint8_t *bytes, int n);

// Reverses the order of `n` bytes in place.
void crypto_reverse_bytes(uint8_t *bytes, size_t n);

// Kept for callers outside the tool; no road of qrun calls this.
// Bit n mod 8 (least significant first) of byte n / 8: 1 or 0.
int bit_test(const uint8_t *bytes, uint32_t n);

// Clears `n` bytes in a way that survives dead-store elimination.
void crypto_wipe(void *p, size_t n);

// Block buffering of the hashes (MD5, SHA-256, SHA-512). `compress` takes one
// block of `BlockLen` bytes.
//
// Feeds `len` more bytes when `used` bytes of the current block already wait in
// `buffer`: whole blocks are compressed straight from the input, and only a
// tail shorter than a block is copied into `buffer`.
template <uint32_t BlockLen, typename Compress>
inline void crypto_hash_feed(uint8_t *buffer, uint32_t used, const uint8_t *in, uint32_t len,
                             Compress compress) {
  if (used > 0) {
    const uint32_t take = BlockLen - used;
    if (len < take) {
      memcpy(buffer + used, in, len);
      return;
    }
    memcpy(buffer + used, in, take);
    compress(buffer);
    in += take;
    len -= take;
  }
  for (; len >= BlockLen; in += BlockLen, len -= BlockLen) compress(in);
  if (len > 0) memcpy(buffer, in, len);
}

// Appends the 0x80 marker after the `used` bytes in `buffer` and zeros up to
// the last `LenBytes` bytes of the block, compressing a block first when the
// marker leaves no room for the length; the caller then writes the message
// length into those last bytes and compresses the block.
template <uint32_t BlockLen, uint32_t LenBytes, typename Compress>
inline void crypto_hash_pad(uint8_t *buffer, uint32_t used, Compress compress) {
  constexpr uint32_t limit = BlockLen - LenBytes;
  buffer[used++] = 0x80;
  if (used > limit) {
    memset(buffer + used, 0, BlockLen - used);
    compress(buffer);
    used = 0;
  }
  memset(buffer + used, 0, limit - used);
}
