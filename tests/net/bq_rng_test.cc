#include "net/bq_rng.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "tests/net/crypto_test_util.h"

namespace {

// A source that gave only zero bytes gave nothing.
bool any_nonzero(const std::vector<uint8_t> &v) {
  return std::any_of(v.begin(), v.end(), [](uint8_t b) { return b != 0; });
}

// Deterministic seams: every key drawn from the source is recorded so the
// expected output can be rebuilt with OpenSSL.
struct fake_world_t {
  int source_calls = 0;
  bool source_fails = false;
  std::vector<std::vector<uint8_t>> keys;
  int clock_calls = 0;
};
fake_world_t g_world;

int fake_source(uint8_t *buf, uint32_t len) {
  ++g_world.source_calls;
  if (g_world.source_fails) {
    memset(buf, 0x77, len);  // junk that must not survive
    return 0;
  }
  std::mt19937 rng(uint32_t(1000 + g_world.source_calls));
  for (uint32_t i = 0; i < len; ++i) buf[i] = uint8_t(rng());
  g_world.keys.emplace_back(buf, buf + len);
  return 1;
}

constexpr uint32_t kSeconds = 1700000000;

void fake_clock(uint32_t *seconds, uint32_t *ticks) {
  *seconds = kSeconds;
  *ticks = uint32_t(5000 + g_world.clock_calls++);
}

std::vector<uint8_t> dt_for(uint32_t ticks) {
  std::vector<uint8_t> msg(24);
  for (int i = 0; i < 4; ++i) {
    msg[16 + i] = uint8_t(kSeconds >> (8 * i));
    msg[20 + i] = uint8_t(ticks >> (8 * i));
  }
  std::vector<uint8_t> d = evp_digest(EVP_md5(), msg);
  return std::vector<uint8_t>(d.rbegin(), d.rend());
}

std::vector<uint8_t> aes256(const std::vector<uint8_t> &key, const std::vector<uint8_t> &block) {
  return evp_crypt(EVP_aes_256_ecb(), key, nullptr, block, 1);
}

std::vector<uint8_t> xor16(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
  std::vector<uint8_t> r(16);
  for (int i = 0; i < 16; ++i) r[i] = a[i] ^ b[i];
  return r;
}

// The generator rebuilt from its definition, over the recorded keys and the
// clock values the fake hands out (one per block, from 5000 on).
std::vector<uint8_t> expected_output(size_t blocks, size_t bytes) {
  std::vector<uint8_t> v(16), out;
  size_t key_index = 0;
  for (size_t b = 1; b <= blocks; ++b) {
    if (b % 16 == 0) ++key_index;
    const std::vector<uint8_t> &key = g_world.keys.at(key_index);
    std::vector<uint8_t> i_block = aes256(key, dt_for(uint32_t(5000 + b - 1)));
    v = xor16(v, i_block);
    std::vector<uint8_t> r = aes256(key, v);
    v = aes256(key, xor16(r, i_block));
    out.insert(out.end(), r.rbegin(), r.rend());
  }
  out.resize(bytes);
  return out;
}

struct RngTest : ::testing::Test {
  std::unique_ptr<x931_rng_t> state = std::make_unique<x931_rng_t>();
  os_random_source_fn old_source = nullptr;
  x931_clock_fn old_clock = nullptr;
  void SetUp() override {
    g_world = fake_world_t();
    old_source = os_random_set_source(fake_source);
    old_clock = x931_set_clock(fake_clock);
  }
  void TearDown() override {
    os_random_set_source(old_source);
    x931_set_clock(old_clock);
  }
};

TEST_F(RngTest, DateTimeVectorIsReversedMd5) {
  uint8_t dt[16];
  ASSERT_EQ(1, x931_dt_vector(dt));
  EXPECT_EQ(to_hex(dt_for(5000)), to_hex(dt, 16));
  EXPECT_EQ(0, x931_dt_vector(nullptr));
}

TEST_F(RngTest, ThirtyThreeBytesTakeThreeBlocks) {
  ASSERT_EQ(1, x931_rng_init(state.get()));
  EXPECT_EQ(0, state->counter);
  std::vector<uint8_t> out(40, 0xee);
  ASSERT_EQ(1, x931_rng_generate(state.get(), out.data(), 33));
  EXPECT_EQ(3, state->counter);
  EXPECT_EQ(3, g_world.clock_calls);
  EXPECT_EQ(to_hex(expected_output(3, 33)), to_hex(out.data(), 33));
  EXPECT_EQ(std::string(14, 'e'), to_hex(out.data() + 33, 7));  // nothing past the count
}

// The first key serves 15 blocks; the 16th block comes after a re-key and the
// next 16 blocks share that key.
TEST_F(RngTest, ReKeysEverySixteenBlocks) {
  ASSERT_EQ(1, x931_rng_init(state.get()));
  std::vector<uint8_t> out(16 * 33);
  ASSERT_EQ(1, x931_rng_generate(state.get(), out.data(), int32_t(out.size())));
  EXPECT_EQ(3, g_world.source_calls);  // set-up, block 16, block 32
  EXPECT_EQ(33, state->counter);
  EXPECT_EQ(to_hex(expected_output(33, out.size())), to_hex(out));
}

TEST_F(RngTest, BlockIsRUnreversed) {
  ASSERT_EQ(1, x931_rng_init(state.get()));
  uint8_t r[16];
  ASSERT_EQ(1, x931_rng_block(state.get(), r));
  std::vector<uint8_t> expect = expected_output(1, 16);
  std::reverse(expect.begin(), expect.end());
  EXPECT_EQ(to_hex(expect), to_hex(r, 16));
}

TEST_F(RngTest, SourceFailureIsNeverRandom) {
  g_world.source_fails = true;
  std::vector<uint8_t> buf(32, 0x11);
  EXPECT_EQ(0, os_random_bytes(buf.data(), 32));
  EXPECT_EQ(std::vector<uint8_t>(32, 0), buf);

  EXPECT_EQ(0, x931_rng_init(state.get()));
  EXPECT_EQ(0, state->sched.nk);
  std::vector<uint8_t> out(20, 0x11);
  EXPECT_EQ(0, x931_rng_generate(state.get(), out.data(), 20));
  EXPECT_EQ(std::vector<uint8_t>(20, 0), out);
}

TEST_F(RngTest, ReKeyFailureStopsTheGenerator) {
  ASSERT_EQ(1, x931_rng_init(state.get()));
  g_world.source_fails = true;
  std::vector<uint8_t> out(16 * 20, 0x11);
  EXPECT_EQ(0, x931_rng_generate(state.get(), out.data(), int32_t(out.size())));
  EXPECT_EQ(std::vector<uint8_t>(out.size(), 0), out);
  EXPECT_EQ(0, state->sched.nk);
  EXPECT_EQ(0, state->counter);
  // It stays stopped, even once the source works again.
  g_world.source_fails = false;
  uint8_t r[16];
  EXPECT_EQ(0, x931_rng_generate(state.get(), out.data(), 16));
  EXPECT_EQ(0, x931_rng_block(state.get(), r));
}

TEST_F(RngTest, ArgumentEdges) {
  uint8_t out[16];
  EXPECT_EQ(0, x931_rng_init(nullptr));
  EXPECT_EQ(0, x931_rng_generate(nullptr, out, 16));
  EXPECT_EQ(0, x931_rng_generate(state.get(), nullptr, 16));
  EXPECT_EQ(1, x931_rng_generate(state.get(), out, 0));
  EXPECT_EQ(1, x931_rng_generate(state.get(), out, -5));
  EXPECT_EQ(0, x931_rng_generate(state.get(), out, 16));  // never keyed
  EXPECT_EQ(1, os_random_bytes(nullptr, 0));
  EXPECT_EQ(0, os_random_bytes(nullptr, 4));

  ASSERT_EQ(1, x931_rng_init(state.get()));
  x931_rng_wipe(state.get());
  EXPECT_EQ(0, state->sched.nk);
  EXPECT_EQ(0, x931_rng_generate(state.get(), out, 16));
}

TEST(Rng, SystemSourceFillsTheBuffer) {
  std::vector<uint8_t> a(4096), b(4096);
  ASSERT_EQ(1, os_random_bytes(a.data(), uint32_t(a.size())));
  ASSERT_EQ(1, os_random_bytes(b.data(), uint32_t(b.size())));
  EXPECT_NE(a, b);
  EXPECT_TRUE(any_nonzero(a));
  auto state = std::make_unique<x931_rng_t>();
  ASSERT_EQ(1, x931_rng_init(state.get()));
  std::vector<uint8_t> out(FIPS_SAMPLE_BYTES);
  ASSERT_EQ(1, x931_rng_generate(state.get(), out.data(), int32_t(out.size())));
  EXPECT_TRUE(any_nonzero(out));
}

// --- statistical tests -----------------------------------------------------------

// A fixed stream that passes every test: AES-256-CTR of zeros under a fixed key.
std::vector<uint8_t> good_sample() {
  std::vector<uint8_t> key(32, 0x42), iv(16, 0);
  return evp_crypt(EVP_aes_256_ctr(), key, iv.data(), std::vector<uint8_t>(FIPS_SAMPLE_BYTES), 1);
}

int ones(const std::vector<uint8_t> &s) {
  int n = 0;
  for (uint8_t b : s) n += __builtin_popcount(b);
  return n;
}

// Flips bits from the front until the sample holds `target` ones.
void set_ones(std::vector<uint8_t> &s, int target) {
  for (uint32_t i = 0; i < s.size() * 8 && ones(s) != target; ++i) {
    uint8_t mask = uint8_t(1u << (i % 8));
    bool is_one = s[i / 8] & mask;
    if (is_one != (ones(s) < target)) s[i / 8] ^= mask;
  }
}

void set_run(std::vector<uint8_t> &s, uint32_t start, uint32_t len) {
  auto put = [&](uint32_t i, bool v) {
    uint8_t mask = uint8_t(1u << (i % 8));
    s[i / 8] = v ? (s[i / 8] | mask) : (s[i / 8] & ~mask);
  };
  put(start - 1, false);
  for (uint32_t i = start; i < start + len; ++i) put(i, true);
  put(start + len, false);
}

// A sample whose 4-bit segments have the given counts, laid out in sorted
// order: long runs of equal bits, so a sample that passes the poker test fails
// the runs test.
std::vector<uint8_t> sorted_nibbles(const std::vector<int> &count) {
  std::vector<uint8_t> nibbles;
  for (int v = 0; v < 16; ++v) nibbles.insert(nibbles.end(), size_t(count[size_t(v)]), uint8_t(v));
  EXPECT_EQ(size_t(FIPS_SAMPLE_BYTES * 2), nibbles.size());
  nibbles.resize(FIPS_SAMPLE_BYTES * 2);
  std::vector<uint8_t> s(FIPS_SAMPLE_BYTES);
  for (size_t i = 0; i < s.size(); ++i) s[i] = uint8_t(nibbles[2 * i] | nibbles[2 * i + 1] << 4);
  return s;
}

// Nibble counts that pass the poker test and balance the ones.
std::vector<uint8_t> sorted_nibbles() {
  std::vector<int> count(16);
  for (int v = 0; v < 8; ++v) count[size_t(v)] = count[size_t(15 - v)] = v < 4 ? 302 : 323;
  return sorted_nibbles(count);
}

TEST(FipsSelftest, Outcomes) {
  std::vector<uint8_t> good = good_sample();
  auto with_ones = [&](int n) {
    std::vector<uint8_t> s = good;
    set_ones(s, n);
    return s;
  };
  auto with_run = [&](uint32_t len) {
    std::vector<uint8_t> s = good;
    set_run(s, 9000, len);
    return s;
  };
  struct {
    const char *name;
    std::vector<uint8_t> sample;
    int expect;
  } cases[] = {
      {"good", good, 1},
      {"zero bits", std::vector<uint8_t>(FIPS_SAMPLE_BYTES, 0x00), -3},
      {"one bits", std::vector<uint8_t>(FIPS_SAMPLE_BYTES, 0xff), -3},
      {"9654 ones", with_ones(9654), -3},
      {"10346 ones", with_ones(10346), -3},
      {"nibbles 0 and 15 only", std::vector<uint8_t>(FIPS_SAMPLE_BYTES, 0x0f), -2},
      {"alternating bits", std::vector<uint8_t>(FIPS_SAMPLE_BYTES, 0x55), -2},
      {"sorted nibbles", sorted_nibbles(), -1},
      // Poker statistic X on both sides of its bounds 1.03 and 57.4; too even
      // a spread of the segments fails as well as too uneven a one.
      {"segments as even as can be",
       sorted_nibbles({312, 312, 312, 312, 312, 312, 312, 312, 313, 313, 313, 313, 313, 313, 313, 313}), -2},
      {"X 1.0240",
       sorted_nibbles({305, 309, 313, 307, 309, 321, 317, 310, 316, 320, 311, 315, 314, 309, 309, 315}), -2},
      {"X 1.0304",
       sorted_nibbles({303, 307, 312, 312, 307, 321, 318, 313, 315, 318, 310, 315, 313, 309, 312, 315}), -1},
      {"X 57.3952",
       sorted_nibbles({348, 333, 268, 277, 282, 311, 263, 280, 356, 312, 324, 295, 341, 369, 353, 288}), -1},
      {"X 57.4016",
       sorted_nibbles({349, 331, 268, 274, 281, 313, 266, 280, 356, 311, 325, 294, 341, 369, 353, 289}), -2},
      {"run of 33", with_run(33), 1},
      {"run of 34", with_run(34), 0},
  };
  for (const auto &c : cases) EXPECT_EQ(c.expect, fips_rng_selftest(c.sample.data())) << c.name;
  // The monobit bounds themselves pass that test.
  EXPECT_NE(-3, fips_rng_selftest(with_ones(9655).data()));
  EXPECT_NE(-3, fips_rng_selftest(with_ones(10345).data()));
  EXPECT_EQ(0, fips_rng_selftest(nullptr));
}

// A sample made of runs: counts[v][k] runs of bit value v and length k + 1,
// where k = 5 stands for six or more (lengths 6 to 10, 7 on average, as in a
// random stream). The runs of each value are shuffled and the values
// alternate, so both have the same number of runs; the long runs are then
// stretched or shrunk in turn until the sample holds exactly 20,000 bits. The
// counts of the cases below stay near those of random bits, so the sample
// passes the monobit and poker tests and only the runs decide.
std::vector<uint8_t> sample_of_runs(const int (&counts)[2][6]) {
  static const uint32_t kLongLens[8] = {6, 6, 6, 6, 7, 7, 8, 10};
  std::mt19937 rng(4242);
  std::vector<uint32_t> lens[2];
  std::vector<size_t> long_runs[2];
  int32_t bits = 0;
  for (int v = 0; v < 2; ++v) {
    for (int k = 0; k < 6; ++k) {
      for (int j = 0; j < counts[v][k]; ++j) lens[v].push_back(k < 5 ? uint32_t(k + 1) : kLongLens[j % 8]);
    }
    for (size_t i = lens[v].size(); i > 1; --i) std::swap(lens[v][i - 1], lens[v][rng() % i]);
    for (size_t i = 0; i < lens[v].size(); ++i) {
      bits += int32_t(lens[v][i]);
      if (lens[v][i] >= 6) long_runs[v].push_back(i);
    }
  }
  EXPECT_EQ(lens[0].size(), lens[1].size());
  const int32_t want = FIPS_SAMPLE_BYTES * 8;
  for (size_t i = 0; bits != want && i < 100000; ++i) {
    const int v = int(i % 2);
    uint32_t &len = lens[v][long_runs[v][(i / 2) % long_runs[v].size()]];
    if (bits < want) {
      ++len, ++bits;
    } else if (len > 6) {
      --len, --bits;
    }
  }
  EXPECT_EQ(want, bits);
  std::vector<uint8_t> s(FIPS_SAMPLE_BYTES);
  uint32_t pos = 0;
  for (size_t i = 0; i < lens[0].size(); ++i) {
    for (int v = 0; v < 2; ++v) {
      for (uint32_t n = 0; n < lens[v][i] && pos < uint32_t(want); ++n, ++pos) {
        s[pos / 8] |= uint8_t(v << (pos % 8));
      }
    }
  }
  return s;
}

// Each runs bound passes on its edge and fails one past it, for ones and zeros.
TEST(FipsSelftest, RunsBounds) {
  struct {
    const char *name;
    int counts[2][6];  // [zeros, ones] by length 1, 2, 3, 4, 5, 6 or more
    int expect;
  } cases[] = {
      {"typical", {{2500, 1250, 625, 312, 156, 157}, {2500, 1250, 625, 312, 156, 157}}, 1},
      {"length 1 at 2267", {{2267, 1288, 644, 322, 161, 162}, {2267, 1288, 644, 322, 161, 162}}, 1},
      {"zeros length 1 at 2266", {{2266, 1289, 644, 322, 161, 162}, {2267, 1288, 644, 322, 161, 162}}, -1},
      {"length 1 at 2733", {{2733, 1211, 605, 302, 151, 152}, {2733, 1211, 605, 302, 151, 152}}, 1},
      {"ones length 1 at 2734", {{2733, 1211, 605, 302, 151, 152}, {2734, 1210, 605, 302, 151, 152}}, -1},
      {"length 2 at 1079", {{2613, 1079, 653, 326, 163, 164}, {2613, 1079, 653, 326, 163, 164}}, 1},
      {"ones length 2 at 1078", {{2613, 1079, 653, 326, 163, 164}, {2613, 1078, 654, 326, 163, 164}}, -1},
      {"length 2 at 1421", {{2385, 1421, 596, 298, 149, 150}, {2385, 1421, 596, 298, 149, 150}}, 1},
      {"zeros length 2 at 1422", {{2385, 1422, 595, 298, 149, 150}, {2385, 1421, 596, 298, 149, 150}}, -1},
      {"length 3 at 502", {{2613, 1306, 502, 326, 163, 164}, {2613, 1306, 502, 326, 163, 164}}, 1},
      {"zeros length 3 at 501", {{2613, 1307, 501, 326, 163, 164}, {2613, 1306, 502, 326, 163, 164}}, -1},
      {"length 3 at 748", {{2386, 1193, 748, 298, 149, 150}, {2386, 1193, 748, 298, 149, 150}}, 1},
      {"ones length 3 at 749", {{2386, 1193, 748, 298, 149, 150}, {2386, 1192, 749, 298, 149, 150}}, -1},
      {"length 4 at 223", {{2601, 1301, 650, 223, 162, 163}, {2601, 1301, 650, 223, 162, 163}}, 1},
      {"ones length 4 at 222", {{2601, 1301, 650, 223, 162, 163}, {2601, 1302, 650, 222, 162, 163}}, -1},
      {"length 4 at 402", {{2397, 1198, 599, 402, 150, 151}, {2397, 1198, 599, 402, 150, 151}}, 1},
      {"zeros length 4 at 403", {{2397, 1197, 599, 403, 150, 151}, {2397, 1198, 599, 402, 150, 151}}, -1},
      {"length 5 at 90", {{2589, 1294, 647, 323, 90, 163}, {2589, 1294, 647, 323, 90, 163}}, 1},
      {"zeros length 5 at 89", {{2589, 1295, 647, 323, 89, 163}, {2589, 1294, 647, 323, 90, 163}}, -1},
      {"length 5 at 223", {{2409, 1204, 602, 301, 223, 151}, {2409, 1204, 602, 301, 223, 151}}, 1},
      {"ones length 5 at 224", {{2409, 1204, 602, 301, 223, 151}, {2409, 1203, 602, 301, 224, 151}}, -1},
      {"six or more at 90", {{2631, 1316, 658, 328, 164, 90}, {2631, 1316, 658, 328, 164, 90}}, 1},
      {"ones six or more at 89", {{2631, 1316, 658, 328, 164, 90}, {2631, 1317, 658, 328, 164, 89}}, -1},
      {"six or more at 223", {{2370, 1185, 592, 296, 148, 223}, {2370, 1185, 592, 296, 148, 223}}, 1},
      {"zeros six or more at 224", {{2370, 1184, 592, 296, 148, 224}, {2370, 1185, 592, 296, 148, 223}}, -1},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.expect, fips_rng_selftest(sample_of_runs(c.counts).data())) << c.name;
}

}  // namespace
