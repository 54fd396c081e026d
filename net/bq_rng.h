// Random bytes for the secure logon: the system's random source and an ANSI
// X9.31-style generator over AES-256 (appendix A.2.4: I = E(DT), R = E(I ^ V),
// V = E(R ^ I)), re-keyed from the system source every 16 blocks, plus the
// FIPS 140-1 statistical tests for a 20,000-bit sample.
//
// Contract: a generator whose key could not be drawn from the system source
// fails (result 0, output cleared, state wiped) instead of running on a
// predictable key. The system source and the date/time clock are seams that a
// test may replace; in production they are getrandom() and time()/clock().
#pragma once

#include <cstdint>

#include "net/bq_aes.h"

constexpr int X931_KEY_LEN = 32;
constexpr int X931_REKEY_BLOCKS = 16;  // a new key whenever the block counter reaches a multiple
constexpr int FIPS_SAMPLE_BYTES = 2500;

struct x931_rng_t {
  int32_t counter = 0;  // blocks made
  uint8_t v[16] = {};
  aes_sched_t sched;  // AES-256 under the current key; nk == 0 means not keyed
};

// Fills `len` bytes of `buf` from the system source: 1 on success, 0 on failure
// (the buffer is then zeroed; a failed getrandom() also sets the last error).
int os_random_bytes(void *buf, uint32_t len);

// Test seams. A source fills exactly `len` bytes and returns 1, or returns 0.
// A clock gives the calendar time in seconds and the processor-clock count.
// Each setter returns the previous function; null restores the system one.
typedef int (*os_random_source_fn)(uint8_t *buf, uint32_t len);
typedef void (*x931_clock_fn)(uint32_t *seconds, uint32_t *ticks);
os_random_source_fn os_random_set_source(os_random_source_fn fn);
x931_clock_fn x931_set_clock(x931_clock_fn fn);

// The date/time vector: MD5 of 16 zero bytes, the seconds and the clock count
// (little-endian), the digest bytes in reverse order. 1, or 0 without output.
int x931_dt_vector(uint8_t *out);

// Kept for callers outside the tool; no road of qrun calls this.
// Counter 0, V zero, a fresh key from the system source. 1, or 0 without a
// state or when the source fails (the state is then wiped).
int x931_rng_init(x931_rng_t *state);

// Writes `count` bytes, each block's R in reverse byte order. 1 (at once for a
// count of 0 or less); 0 for a null argument, a state never keyed, or a re-key
// that the system source refused.
int x931_rng_generate(x931_rng_t *state, uint8_t *out, int32_t count);

// Kept for callers outside the tool; no road of qrun calls this.
// One block, R as computed (no reversal). 1 or 0 as above.
int x931_rng_block(x931_rng_t *state, uint8_t *out);

void x931_rng_wipe(x931_rng_t *state);

// Kept for callers outside the tool; no road of qrun calls this.
// FIPS 140-1 tests on 2,500 bytes (bit i = bit i mod 8 of byte i / 8), in this
// order: monobit (-3), poker (-2), runs (-1), long run (0); 1 when all pass.
// A null sample counts as a failed long-run test (0).
int fips_rng_selftest(const uint8_t *sample);
