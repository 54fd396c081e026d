// The interval timer and clock utilities.
#include "public/os/os_timer.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "public/os/os_mutex.h"

// --- the performance counter ------------------------------------------------

static int32_t monotonic_frequency(uint64_t *out) {
  *out = OS_PERF_FREQUENCY;
  return 1;
}

// Folds seconds and nanoseconds into one count of 100 ns ticks: 3 s and 250 ns give 30000002, the
// odd 50 ns dropped. When the clock cannot be read, the output stays untouched.
static int32_t monotonic_counter(uint64_t *out) {
  struct timespec ts;
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
  *out = static_cast<uint64_t>(ts.tv_sec) * OS_PERF_FREQUENCY + static_cast<uint64_t>(ts.tv_nsec) / 100;
  return 1;
}

static os_perf_source_t perf_source = {monotonic_frequency, monotonic_counter};

// A source that lacks either function counts as null, so the frequency and the counter come from
// the same source. The record is copied and need not outlive the call. Timers keep the frequency
// they read in timer_init, so a new source must be set before that.
void os_perf_set_source(const os_perf_source_t *source) {
  if (source && source->frequency && source->counter)
    perf_source = *source;
  else
    perf_source = {monotonic_frequency, monotonic_counter};
}

int32_t os_perf_frequency(uint64_t *out) { return perf_source.frequency(out); }
int32_t os_perf_counter(uint64_t *out) { return perf_source.counter(out); }

int32_t os_peek_message(os_msg_t *) { return 0; }

// --- the timer --------------------------------------------------------------

static int32_t bit_length(uint64_t v) {
  // Zero has length 0 and 5 has length 3: shifting a value right by its length leaves nothing of
  // it.
  int32_t n = 0;
  for (; v; v >>= 1) n++;
  return n;
}

static uint32_t low32(uint64_t v) { return static_cast<uint32_t>(v); }
static uint32_t high32(uint64_t v) { return static_cast<uint32_t>(v >> 32); }

// An arithmetic right shift that stays defined for shifts of 31 and 32.
static int32_t shift_right(int32_t v, int32_t s) {
  if (s >= 31) return v < 0 ? -1 : 0;
  return v >> s;
}

// The noinline attribute and the empty asm keep the call from being optimized away, so calibration
// times a real call.
void __attribute__((noinline)) timer_empty_call() { __asm__ volatile(""); }

// Keeps the smallest of the measured costs, since a round that was interrupted reads too high. The
// starting value of 200 counts is also the ceiling.
void timer_calibrate(hr_timer_t *timer) {
  timer->state = TIMER_CALIBRATING;
  timer->overhead = TIMER_OVERHEAD_START;
  for (int i = 0; i < TIMER_CALIBRATION_ROUNDS; i++) {
    uint64_t a = 0, b = 0;
    os_perf_counter(&a);
    timer_empty_call();
    os_perf_counter(&b);
    // Subtracting the low halves stays right across a 2^32 boundary: 0x10 after 0xFFFFFFF0 gives
    // 32. A negative difference is skipped.
    int32_t d = static_cast<int32_t>(low32(b) - low32(a));
    if (d >= 0 && d < timer->overhead) timer->overhead = d;
  }
  // 10 MHz fits 32 bits and gives 0; a frequency of 2^33 has upper half 2, so a shift of 2 brings
  // it to 2^31.
  timer->base_shift = bit_length(high32(timer->frequency));
  timer->state = TIMER_READY;
}

hr_timer_t *timer_init(hr_timer_t *timer) {
  timer->state = TIMER_READING_FREQUENCY;
  timer->elapsed = timer->total = timer->running = 0;
  uint64_t f = 0;
  if (!os_perf_frequency(&f)) {
    timer->frequency = 0;
    return timer;
  }
  timer->frequency = f;
  timer_calibrate(timer);
  return timer;
}

void timer_reset(hr_timer_t *timer) { timer->elapsed = timer->total = timer->running = 0; }

void timer_start(hr_timer_t *timer) {
  // Only a warning: the start goes on, and the new reading replaces the old one.
  if (timer->running) fprintf(stderr, "Timer already started\n");
  timer->running = 1;
  os_peek_message(&timer->msg);
  // Yielding comes before the counter is read, so time given to other threads here is not
  // measured.
  os_yield();
  // timer_stop writes shifted values back into the working fields, so a start has to restore them
  // from the calibrated ones.
  timer->work_frequency = timer->frequency;
  timer->work_overhead = timer->overhead;
  timer->shift = 0;
  os_perf_counter(&timer->start);
}

// One measurement from the counter readings, on the caller's working copies:
// the shifts bring the readings and the frequency within 32 bits. The
// overhead can exceed a very short interval; the count then stays at 0
// instead of wrapping to about 2^32.
struct measure_t {
  uint64_t start, stop, frequency;
  int32_t overhead, shift;
};

static int64_t measure(measure_t *m, int32_t base_shift, double *seconds) {
  // Readings of 0xFFFFFFFF and 0x100000000 have upper halves 0 and 1, so the shift becomes 1; they
  // turn into 0x7FFFFFFF and 0x80000000, one count apart.
  if (high32(m->stop) != high32(m->start)) m->shift += bit_length(high32(m->stop) - high32(m->start));
  uint32_t divisor;
  if (base_shift == 0 && m->shift == 0) {
    divisor = low32(m->frequency);
  } else {
    // Both shifts are bit lengths of 32-bit values: s is at most 32.
    int32_t s = base_shift > m->shift ? base_shift : m->shift;
    m->shift = s;
    m->start >>= s;
    m->stop >>= s;
    m->frequency >>= s;
    m->overhead = shift_right(m->overhead, s);
    divisor = low32(m->frequency);
  }
  // Modulo 2^32 the low halves suffice, because the shift above has brought the distance below
  // 2^32.
  uint32_t counts = low32(m->stop) - low32(m->start);
  uint32_t overhead = m->overhead > 0 ? static_cast<uint32_t>(m->overhead) : 0;
  uint32_t e = counts > overhead ? counts - overhead : 0;
  // The zero check covers a timer without a counter.
  double x = divisor ? static_cast<double>(e) / static_cast<double>(divisor) : 0.0;
  *seconds = x;
  // x is at most 2^32 seconds: its microseconds fit 64 bits.
  int64_t w = static_cast<int64_t>(x);
  // Whole seconds and the fraction are converted apart: 15000000 counts at 10 MHz give x = 1.5, w
  // = 1 and 500000 + 1000000 microseconds.
  return static_cast<int64_t>((x - static_cast<double>(w)) * 1000000.0) + w * 1000000;
}

int64_t timer_stop(hr_timer_t *timer) {
  if (!timer->running) fprintf(stderr, "Timer NOT started\n");
  timer->running = 0;
  os_perf_counter(&timer->stop);
  measure_t m = {timer->start, timer->stop, timer->work_frequency, timer->work_overhead, timer->shift};
  int64_t us = measure(&m, timer->base_shift, &timer->elapsed_seconds);
  timer->start = m.start;
  timer->stop = m.stop;
  timer->work_frequency = m.frequency;
  timer->work_overhead = m.overhead;
  timer->shift = m.shift;
  timer->elapsed = us;
  // The test subtracts instead of adding, so it cannot overflow itself; a full total stays at
  // INT64_MAX.
  timer->total = us > INT64_MAX - timer->total ? INT64_MAX : timer->total + us;
  return us;
}

int64_t timer_total(const hr_timer_t *timer) { return timer->total; }

int64_t timer_elapsed(const hr_timer_t *timer) {
  if (!timer->running) return -1;
  uint64_t now = 0;
  os_perf_counter(&now);
  // Works on a local copy and writes nothing back, so the later timer_stop still measures from the
  // unshifted start.
  measure_t m = {timer->start, now, timer->work_frequency, timer->work_overhead, timer->shift};
  double seconds = 0.0;
  return measure(&m, timer->base_shift, &seconds);
}

// --- clock utilities --------------------------------------------------------

int32_t os_time_value(int32_t value) { return value; }

int32_t os_localtime(struct tm *out, const time_t *value) {
  if (!out || !value || !localtime_r(value, out)) return EINVAL;
  return 0;
}

char *os_ctime_text(time_t value, char *buf, int32_t length) {
  static const char days[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char months[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (!buf || length <= 0) return buf;
  struct tm t;
  // The range checks guard the two name tables below against a bad index.
  if (!localtime_r(&value, &t) || t.tm_wday < 0 || t.tm_wday > 6 || t.tm_mon < 0 || t.tm_mon > 11) {
    buf[0] = '\0';
    return buf;
  }
  char text[64];
  // The day is padded to three columns, which gives the two blanks in "Mar  5".
  snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n", days[t.tm_wday], months[t.tm_mon],
           t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_year + 1900);
  // The second copy does the cutting: a length of 11 leaves "Tue Mar  5".
  snprintf(buf, static_cast<size_t>(length), "%s", text);
  return buf;
}

int32_t os_today(int16_t *day, int16_t *month, int16_t *year) {
  time_t now = time(nullptr);
  struct tm t;
  if (now == static_cast<time_t>(-1) || !localtime_r(&now, &t)) return -1;
  // A null output is skipped, so a caller can ask for the year alone. Months count from 0 and
  // years from 1900 in struct tm: 2 and 124 become 3 and 2024.
  if (day) *day = static_cast<int16_t>(t.tm_mday);
  if (month) *month = static_cast<int16_t>(t.tm_mon + 1);
  if (year) *year = static_cast<int16_t>(t.tm_year + 1900);
  return 0;
}
