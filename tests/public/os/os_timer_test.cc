/*
 * Drives the timer from a scripted performance counter, so that exact microseconds can be checked
 * without waiting. The fixture resets the shared fake, installs it as the source and removes it
 * afterwards. A timer is first calibrated against the fake's step and then measured with queued
 * start and stop readings. The later tests use the real clock and check the calendar helpers.
 */
#include "public/os/os_timer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "tests/support/fd_capture.h"

namespace {

// A scripted performance counter: queued readings first, then a clock that
// moves by `step` at every reading.
struct fake_counter_t {
  uint64_t frequency = OS_PERF_FREQUENCY;
  bool has_frequency = true;
  std::deque<uint64_t> script;
  uint64_t now = 0;
  uint64_t step = 0;
};
fake_counter_t fake;

int32_t fake_frequency(uint64_t *out) {
  if (!fake.has_frequency) return 0;
  *out = fake.frequency;
  return 1;
}

int32_t fake_counter(uint64_t *out) {
  // Queued readings come first and do not move now, so a script leaves the stepping clock where it
  // was.
  if (!fake.script.empty()) {
    *out = fake.script.front();
    fake.script.pop_front();
    return 1;
  }
  *out = fake.now;
  fake.now += fake.step;
  return 1;
}

class Timer : public ::testing::Test {
 protected:
  void SetUp() override {
    fake = fake_counter_t{};
    os_perf_source_t src;
    src.frequency = fake_frequency;
    src.counter = fake_counter;
    os_perf_set_source(&src);
  }
  void TearDown() override { os_perf_set_source(nullptr); }

  // A ready timer whose calibration saw `overhead` counts around the call.
  hr_timer_t calibrated(uint64_t frequency, uint64_t overhead) {
    fake.frequency = frequency;
    // Consecutive readings differ by exactly this step, which calibration takes as the cost of one
    // call. The step returns to 0 afterwards, so later readings add nothing of their own.
    fake.step = overhead;
    hr_timer_t t;
    timer_init(&t);
    fake.step = 0;
    return t;
  }

  int64_t measure(hr_timer_t *t, uint64_t start, uint64_t stop) {
    fake.script = {start, stop};
    timer_start(t);
    return timer_stop(t);
  }
};

TEST_F(Timer, InitCalibratesTheSmallestOverhead) {
  // The pairs give gaps of 500, 30, -10 and 7. Once the script is used up, the clock gives 50, so
  // the smallest valid gap is 7.
  fake.script = {0, 500, 0, 30, 100, 90, 0, 7};  // 500 and a negative gap are ignored
  fake.step = 50;
  hr_timer_t t;
  EXPECT_EQ(timer_init(&t), &t);
  EXPECT_EQ(t.state, TIMER_READY);
  EXPECT_EQ(t.frequency, OS_PERF_FREQUENCY);
  EXPECT_EQ(t.base_shift, 0);
  EXPECT_EQ(t.overhead, 7);

  fake.step = 300;  // never below the starting 200
  // Calibrating again starts from the upper limit and not from the earlier 7; gaps of 300
  // therefore leave the limit itself.
  timer_calibrate(&t);
  EXPECT_EQ(t.overhead, TIMER_OVERHEAD_START);
}

TEST_F(Timer, MeasuresThroughTheShiftPaths) {
  // At 10 MHz, ten counts make a microsecond, so 25000 counts give 2500. The expected shift is the
  // bit width of the difference between the readings' upper 32-bit halves, or the base shift if
  // larger: 3000 seconds gives 6 and so 3 bits, ten hours 339 - 256 = 83 and so 7. Shifting loses
  // low bits: 3 counts of overhead vanish under a shift of 2. Fractions are cut, so 4999999.8
  // becomes 4999999.
  struct {
    const char *what;
    uint64_t frequency, overhead, start, stop;
    int32_t base_shift;
    int64_t us;
    int32_t shift;
  } cases[] = {
      {"plain 10 MHz", 10000000, 0, 1000, 1000 + 25000, 0, 2500, 0},
      {"overhead subtracted", 10000000, 5, 1000, 1000 + 25005, 0, 2500, 0},
      {"counter crosses 2^32", 10000000, 0, 0xFFFFFFF0ull, 0xFFFFFFF0ull + 50000000, 0, 5000000, 1},
      {"crossing with overhead", 10000000, 2, 0xFFFFFFF0ull, 0xFFFFFFF0ull + 50000000, 0, 4999999, 1},
      {"frequency of 2^33", 1ull << 33, 3, 1ull << 32, (1ull << 32) + (1ull << 33), 2, 1000000, 2},
      {"frequency of 2^33, short", 1ull << 33, 0, 1ull << 32, (1ull << 32) + (1ull << 31), 2, 250000, 2},
      // Past the 2,147 seconds that 32-bit microseconds hold.
      {"3000 seconds", 10000000, 0, 0, 30000000000ull, 0, 3000000000ll, 3},
      {"ten hours", 10000000, 0, 1ull << 40, (1ull << 40) + 360000000000ull, 0, 36000000000ll, 7},
  };
  for (auto &c : cases) {
    hr_timer_t t = calibrated(c.frequency, c.overhead);
    EXPECT_EQ(t.base_shift, c.base_shift) << c.what;
    EXPECT_EQ(measure(&t, c.start, c.stop), c.us) << c.what;
    EXPECT_EQ(t.shift, c.shift) << c.what;
    EXPECT_EQ(t.elapsed, c.us) << c.what;
  }
}

TEST_F(Timer, IntervalShorterThanTheOverheadIsZeroNotFourBillion) {
  hr_timer_t t = calibrated(10000000, 50);
  ASSERT_EQ(t.overhead, 50);
  // 10 counts less 50 of overhead is -40, which as an unsigned 32-bit number would be about four
  // billion.
  EXPECT_EQ(measure(&t, 1000, 1010), 0);
  EXPECT_EQ(t.elapsed_seconds, 0.0);
  EXPECT_EQ(measure(&t, 1000, 1050), 0);
  // 60 - 50 leaves 10 counts, which is one microsecond.
  EXPECT_EQ(measure(&t, 1000, 1060), 1);
  EXPECT_EQ(timer_total(&t), 1);
}

TEST_F(Timer, TotalsAddUpUntilReset) {
  hr_timer_t t = calibrated(10000000, 0);
  EXPECT_EQ(measure(&t, 0, 10000), 1000);
  EXPECT_EQ(measure(&t, 0, 20000), 2000);
  EXPECT_EQ(timer_total(&t), 3000);
  // The seconds cover just the last interval of 2000 microseconds, not the total of 3000.
  EXPECT_DOUBLE_EQ(t.elapsed_seconds, 0.002);
  timer_reset(&t);
  EXPECT_EQ(timer_total(&t), 0);
  EXPECT_EQ(t.elapsed, 0);
  // Totals go on past 32 bits, and saturate rather than wrap at 64.
  t.total = INT32_MAX - 5;
  EXPECT_EQ(measure(&t, 0, 10000), 1000);
  EXPECT_EQ(timer_total(&t), INT32_MAX + 995ll);
  t.total = INT64_MAX - 5;
  EXPECT_EQ(measure(&t, 0, 10000), 1000);
  EXPECT_EQ(timer_total(&t), INT64_MAX);
}

TEST_F(Timer, StartTwiceAndStopUnstartedAreReported) {
  hr_timer_t t = calibrated(10000000, 0);
  {
    fd_capture_t err(2);
    fake.script = {100, 5000, 15000};
    timer_start(&t);
    timer_start(&t);  // replaces the first reading
    // Measured from the second start, 15000 - 5000 counts give 1000; from the first it would be
    // 1490.
    EXPECT_EQ(timer_stop(&t), 1000);
    EXPECT_EQ(err.text(), "Timer already started\n");
  }
  fd_capture_t err(2);
  fake.script = {20000};
  int64_t us = timer_stop(&t);  // uses the old start reading: a number all the same
  EXPECT_EQ(err.text(), "Timer NOT started\n");
  EXPECT_GE(us, 0);
}

TEST_F(Timer, ElapsedLeavesTheTimerRunning) {
  hr_timer_t t = calibrated(10000000, 0);
  EXPECT_EQ(timer_elapsed(&t), -1);
  fake.script = {0, 30000, 40000};
  timer_start(&t);
  EXPECT_EQ(timer_elapsed(&t), 3000);
  EXPECT_EQ(t.running, 1);
  EXPECT_EQ(timer_total(&t), 0);
  // The stop still measures from the original start at 0, so the reading in between did not
  // restart the interval.
  EXPECT_EQ(timer_stop(&t), 4000);
}

TEST_F(Timer, WithoutACounterEveryMeasurementIsZero) {
  fake.has_frequency = false;
  hr_timer_t t;
  timer_init(&t);
  EXPECT_EQ(t.state, TIMER_READING_FREQUENCY);
  EXPECT_EQ(t.frequency, 0u);
  // With a frequency of 0 there is nothing to divide by, so the result must be 0 both for a short
  // interval and for one that crosses 2^32.
  EXPECT_EQ(measure(&t, 0, 123456789), 0);
  EXPECT_EQ(measure(&t, 5, 0x500000000ull), 0);
}

TEST(TimerClock, MeasuresRealTime) {
  // This test does not use the fixture, so it selects the real counter itself.
  os_perf_set_source(nullptr);
  uint64_t f = 0;
  EXPECT_EQ(os_perf_frequency(&f), 1);
  EXPECT_EQ(f, 10000000u);
  hr_timer_t t;
  timer_init(&t);
  timer_start(&t);
  usleep(20000);
  int64_t us = timer_stop(&t);
  // The lower limit allows a little slack under the 20 ms sleep, and the wide upper one tolerates
  // a busy machine.
  EXPECT_GE(us, 19000);
  EXPECT_LT(us, 5000000);
}

// --- clock utilities ------------------------------------------------------------

TEST(ClockUtil, CtimeTextIsCutAndAlwaysTerminated) {
  // The expected texts are in UTC, so the zone is fixed before any conversion to local time.
  setenv("TZ", "UTC", 1);
  tzset();
  const time_t when = 1709629443;  // a Tuesday morning in March 2024
  // The full text has 25 characters, newline included, and needs 26 bytes. A length of 25 loses
  // the newline, and 5 leaves four characters and the terminator.
  struct {
    int32_t length;
    const char *want;
  } cases[] = {{64, "Tue Mar  5 09:04:03 2024\n"},
               {26, "Tue Mar  5 09:04:03 2024\n"},
               {25, "Tue Mar  5 09:04:03 2024"},
               {5, "Tue "},
               {1, ""}};
  for (auto &c : cases) {
    char buf[64];
    // The filler would run on into the comparison if the terminator were missing.
    memset(buf, 'z', sizeof buf);
    EXPECT_EQ(os_ctime_text(when, buf, c.length), buf);
    EXPECT_STREQ(buf, c.want) << c.length;
  }
  // A time the calendar cannot hold leaves an empty text.
  char far[16];
  memset(far, 'z', sizeof far);
  EXPECT_EQ(os_ctime_text(static_cast<time_t>(INT64_MAX), far, sizeof far), far);
  EXPECT_STREQ(far, "");
  char untouched[4] = "abc";
  // With a length of 0 there is no room even for a terminator, so nothing may be written.
  EXPECT_EQ(os_ctime_text(when, untouched, 0), untouched);
  EXPECT_STREQ(untouched, "abc");
  EXPECT_EQ(os_ctime_text(when, nullptr, 10), nullptr);
}

TEST(ClockUtil, TodayHasTheFullYear) {
  int16_t d = 0, m = 0, y = 0;
  ASSERT_EQ(os_today(&d, &m, &y), 0);
  time_t now = time(nullptr);
  struct tm t;
  ASSERT_EQ(os_localtime(&t, &now), 0);
  // struct tm counts years from 1900 and months from 0, while os_today gives calendar numbers:
  // March is 2 there and 3 here.
  EXPECT_EQ(y, t.tm_year + 1900);
  EXPECT_GE(y, 2024);
  EXPECT_EQ(m, t.tm_mon + 1);
  EXPECT_EQ(d, t.tm_mday);
  EXPECT_EQ(os_localtime(nullptr, &now), EINVAL);
  EXPECT_EQ(os_time_value(-12345), -12345);
}

}  // namespace
