// The interval timer behind TIMING, and a few clock utilities.
//
// hr_timer_t reads the performance counter (here CLOCK_MONOTONIC seen as a
// 10 MHz counter; tests may inject another source), subtracts the calibrated
// cost of reading it, and keeps its arithmetic within 32 bits by shifting
// large counter values right. Microseconds are counted in 64 bits, so a
// measurement of hours and its total come out whole. The caller
// allocates the timer zero-filled and calls timer_init once. A timer belongs
// to one command; nothing is shared.
#pragma once

#include <cstdint>
#include <ctime>

// --- the performance counter ------------------------------------------------
// Each function answers nonzero on success.
struct os_perf_source_t {
  int32_t (*frequency)(uint64_t *out) = nullptr;
  int32_t (*counter)(uint64_t *out) = nullptr;
};
constexpr uint64_t OS_PERF_FREQUENCY = 10000000;  // counts per second of the monotonic clock

// Kept for callers outside the tool; no road of qrun calls this.
// Replaces the counter source; null puts the monotonic clock back.
void os_perf_set_source(const os_perf_source_t *source);

int32_t os_perf_frequency(uint64_t *out);
int32_t os_perf_counter(uint64_t *out);

// The message record the design peeks at to keep a window responsive; a
// console program on this platform has no message queue.
struct os_msg_t {
  uint32_t message = 0;
  uint64_t wparam = 0;
  int64_t lparam = 0;
  uint32_t time = 0;
};
int32_t os_peek_message(os_msg_t *msg);  // nothing to peek: 0

// --- the timer --------------------------------------------------------------
enum : int32_t {
  TIMER_READY = 0,
  TIMER_CALIBRATING = 1,
  TIMER_READING_FREQUENCY = 2,  // stays so when there is no counter
  TIMER_OVERHEAD_START = 200,
  TIMER_CALIBRATION_ROUNDS = 20,
};

struct hr_timer_t {
  int64_t elapsed = 0;  // microseconds of the last measurement
  int64_t total = 0;    // microseconds since the last reset
  int32_t running = 0;
  int32_t state = 0;
  double elapsed_seconds = 0.0;
  uint64_t frequency = 0;  // 0 when there is no counter: every measurement is 0
  int32_t base_shift = 0;  // bit length of the frequency's upper 32 bits
  int32_t overhead = 0;    // counts around an empty call
  uint64_t start = 0;
  uint64_t stop = 0;
  uint64_t work_frequency = 0;
  int32_t work_overhead = 0;
  int32_t shift = 0;  // of the current measurement
  os_msg_t msg;
};

hr_timer_t *timer_init(hr_timer_t *timer);
void timer_reset(hr_timer_t *timer);
// A running timer first writes "Timer already started\n" on standard error.
void timer_start(hr_timer_t *timer);
// Microseconds since timer_start, added to the total. A timer that is not
// running first writes "Timer NOT started\n" on standard error.
int64_t timer_stop(hr_timer_t *timer);
int64_t timer_total(const hr_timer_t *timer);
void timer_empty_call();
// Measures the overhead again, keeping the counts.
void timer_calibrate(hr_timer_t *timer);

// Kept for callers outside the tool; no road of qrun calls this.
// The measurement so far of a running timer, which keeps running and adds
// nothing to the total; -1 when it is not running.
int64_t timer_elapsed(const hr_timer_t *timer);

// --- clock utilities --------------------------------------------------------
// Kept for callers outside the tool; no road of qrun calls these.
int32_t os_time_value(int32_t value);  // the value unchanged
// localtime of *value into *out: 0, or EINVAL.
int32_t os_localtime(struct tm *out, const time_t *value);
// The local time in the asctime layout ("Tue Mar  5 09:04:03 2024\n") in buf,
// cut to length - 1 characters and always terminated; an empty text when the
// time cannot be converted. Returns buf.
char *os_ctime_text(time_t value, char *buf, int32_t length);
// Today's local date with the full year: 0, or -1 with the outputs untouched.
int32_t os_today(int16_t *day, int16_t *month, int16_t *year);
