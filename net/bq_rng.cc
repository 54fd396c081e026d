// The system random source (getrandom) and the seeded generator.
#include "net/bq_rng.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "net/bq_crypto_bytes.h"
#include "net/bq_md5.h"
#include "public/os/os_error.h"

namespace {

// Loops because getrandom may deliver fewer bytes than asked or be interrupted by a signal; an
// interrupted call is simply repeated.
int system_random_source(uint8_t *buf, uint32_t len) {
  uint32_t done = 0;
  while (done < len) {
    ssize_t n = getrandom(buf + done, len - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      os_set_last_error_errno();
      return 0;
    }
    // A zero return sets no errno and would make the loop spin forever, so it is reported as an
    // I/O error.
    if (n == 0) {
      os_set_last_error(uint32_t(EIO));
      return 0;
    }
    done += uint32_t(n);
  }
  return 1;
}

void system_clock(uint32_t *seconds, uint32_t *ticks) {
  *seconds = uint32_t(uint64_t(time(nullptr)));
  *ticks = uint32_t(uint64_t(clock()));
}

os_random_source_fn g_random_source = system_random_source;
x931_clock_fn g_clock = system_clock;

// Replaces only the key schedule; counter and V carry on. If the source fails, the old schedule is
// still in place, so the caller has to wipe the state.
int x931_rekey(x931_rng_t *state) {
  uint8_t key[X931_KEY_LEN];
  int ok = os_random_bytes(key, sizeof key);
  if (ok) aes_set_key(&state->sched, key, X931_KEY_LEN);
  crypto_wipe(key, sizeof key);
  return ok;
}

// Steps one block and leaves R in `r`. On a failed re-key the whole state is
// wiped, so it stays unusable until it is keyed again.
int x931_step(x931_rng_t *state, uint8_t *r) {
  if (state->sched.nk == 0) return 0;
  // The unsigned detour makes the increment wrap instead of overflowing a signed integer. From
  // counter 0, blocks 1 to 15 use the first key and block 16 is the first made under a new one.
  state->counter = int32_t(uint32_t(state->counter) + 1);
  if (uint32_t(state->counter) % X931_REKEY_BLOCKS == 0 && !x931_rekey(state)) {
    x931_rng_wipe(state);
    return 0;
  }
  uint8_t dt[16], i_block[16], t[16];
  x931_dt_vector(dt);
  aes_encrypt_block(&state->sched, dt, i_block);
  for (int k = 0; k < 16; ++k) state->v[k] ^= i_block[k];
  aes_encrypt_block(&state->sched, state->v, r);
  for (int k = 0; k < 16; ++k) t[k] = r[k] ^ i_block[k];
  aes_encrypt_block(&state->sched, t, state->v);
  crypto_wipe(i_block, sizeof i_block);
  crypto_wipe(t, sizeof t);
  return 1;
}

}  // namespace

int os_random_bytes(void *buf, uint32_t len) {
  // A zero length succeeds even with a null buffer, so this test has to come before the null test.
  if (len == 0) return 1;
  if (buf == nullptr) return 0;
  uint8_t *out = static_cast<uint8_t *>(buf);
  if (g_random_source(out, len)) return 1;
  // Whatever a failed source left behind must not pass for random bytes.
  crypto_wipe(out, len);
  return 0;
}

os_random_source_fn os_random_set_source(os_random_source_fn fn) {
  os_random_source_fn old = g_random_source;
  g_random_source = fn != nullptr ? fn : system_random_source;
  return old;
}

x931_clock_fn x931_set_clock(x931_clock_fn fn) {
  x931_clock_fn old = g_clock;
  g_clock = fn != nullptr ? fn : system_clock;
  return old;
}

int x931_dt_vector(uint8_t *out) {
  if (out == nullptr) return 0;
  uint32_t seconds = 0, ticks = 0;
  g_clock(&seconds, &ticks);
  // 24 message bytes fit one MD5 block: pad it by hand and compress once.
  uint8_t block[64] = {};
  crypto_put_le32(block + 16, seconds);
  crypto_put_le32(block + 20, ticks);
  block[24] = 0x80;
  // The message length in bits, 192, goes into the low length word; the high word at offset 60
  // stays zero from the initializer.
  crypto_put_le32(block + 56, 24 * 8);
  md5_ctx_t ctx;
  md5_init(&ctx);
  md5_block(ctx.state, block);
  crypto_words_to_le_bytes(ctx.state, out, 4);
  crypto_reverse_bytes(out, 16);
  return 1;
}

int x931_rng_init(x931_rng_t *state) {
  if (state == nullptr) return 0;
  // Wiping gives the zero counter and V, and also nk = 0, which x931_step reads as not keyed.
  x931_rng_wipe(state);
  if (x931_rekey(state)) return 1;
  x931_rng_wipe(state);
  return 0;
}

int x931_rng_generate(x931_rng_t *state, uint8_t *out, int32_t count) {
  if (state == nullptr || out == nullptr) return 0;
  uint8_t r[16];
  for (int32_t done = 0; done < count;) {
    if (!x931_step(state, r)) {
      // Clears all `count` bytes, including blocks already delivered, so a caller cannot mistake a
      // partial result for output.
      crypto_wipe(out, size_t(count));
      crypto_wipe(r, sizeof r);
      return 0;
    }
    crypto_reverse_bytes(r, 16);
    // For count = 20 the second block gives 4 bytes, the last four of R in reverse order; its
    // other 12 are dropped, not kept for the next call.
    const int32_t n = count - done < 16 ? count - done : 16;
    memcpy(out + done, r, size_t(n));
    done += n;
  }
  crypto_wipe(r, sizeof r);
  return 1;
}

int x931_rng_block(x931_rng_t *state, uint8_t *out) {
  if (state == nullptr || out == nullptr) return 0;
  if (x931_step(state, out)) return 1;
  crypto_wipe(out, 16);
  return 0;
}

void x931_rng_wipe(x931_rng_t *state) { crypto_wipe(state, sizeof *state); }

// --- FIPS 140-1 statistical tests ---------------------------------------------

namespace {

constexpr uint32_t kSampleBits = FIPS_SAMPLE_BYTES * 8;

bool monobit_ok(const uint8_t *s) {
  uint32_t ones = 0;
  for (int i = 0; i < FIPS_SAMPLE_BYTES; ++i) ones += uint32_t(__builtin_popcount(s[i]));
  // Both limits are inclusive: 345 ones either side of the expected 10,000.
  return ones >= 9655 && ones <= 10345;
}

bool poker_ok(const uint8_t *s) {
  uint32_t f[16] = {};
  for (int i = 0; i < FIPS_SAMPLE_BYTES; ++i) {
    ++f[s[i] & 15];
    ++f[s[i] >> 4];
  }
  // X = 16/5000 * sum(f^2) - 5000, scaled by 5000 to stay in integers.
  int64_t sum = 0;
  for (uint32_t c : f) sum += int64_t(c) * c;
  int64_t x = 16 * sum - 5000LL * 5000;
  // The bounds are 1.03 and 57.4 times 5000. A sample that is too even fails as well: nearly equal
  // nibble counts bring x close to 0.
  return x > 5150 && x < 287000;
}

// Runs of each bit value by length 1..5 and 6 or more; also the longest run.
void count_runs(const uint8_t *s, uint32_t runs[2][6], uint32_t *longest) {
  int bit = bit_test(s, 0);
  uint32_t len = 1;
  *longest = 0;
  for (uint32_t i = 1; i <= kSampleBits; ++i) {
    // The value -1 one past the last bit matches neither 0 nor 1, so it closes the final run
    // without reading beyond the sample.
    int b = i < kSampleBits ? bit_test(s, i) : -1;
    if (b == bit) {
      ++len;
      continue;
    }
    // A run of 2 counts in slot 1; runs of 6, 7 or more all share slot 5. The caller must pass
    // `runs` zeroed.
    ++runs[bit][(len < 6 ? len : 6) - 1];
    if (len > *longest) *longest = len;
    bit = b;
    len = 1;
  }
}

}  // namespace

int fips_rng_selftest(const uint8_t *sample) {
  if (sample == nullptr) return 0;
  if (!monobit_ok(sample)) return -3;
  if (!poker_ok(sample)) return -2;
  // Inclusive limits indexed by run length minus 1, applied to runs of zeros and of ones alike.
  static constexpr uint32_t kLow[6] = {2267, 1079, 502, 223, 90, 90};
  static constexpr uint32_t kHigh[6] = {2733, 1421, 748, 402, 223, 223};
  uint32_t runs[2][6] = {};
  uint32_t longest = 0;
  count_runs(sample, runs, &longest);
  for (int v = 0; v < 2; ++v) {
    for (int k = 0; k < 6; ++k) {
      if (runs[v][k] < kLow[k] || runs[v][k] > kHigh[k]) return -1;
    }
  }
  return longest < 34 ? 1 : 0;
}
