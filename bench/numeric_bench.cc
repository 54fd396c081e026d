// NUMERIC arithmetic and the number texts that run per report cell: COMPUTE
// sums and averages, NUMERIC and DOUBLE columns, BIGINT conversions.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>

#include "public/generic/tpe_bigint.h"
#include "public/generic/tpe_numeric.h"
#include "public/generic/tpe_numfmt.h"

namespace {

// Used for operands before the probe is created, so parsing them counts neither as time nor as
// heap calls.
tpe_numeric_t num(const char *text) {
  tpe_numeric_t v;
  tpe_to_numeric(SQL_CHAR, static_cast<int32_t>(strlen(text)), text, nullptr, 20, &v);
  return v;
}

// Atomic because malloc can be called from several threads. It is initialised at compile time, so
// calls made before main are counted correctly too.
std::atomic<long> heap_calls{0};

// Counts the heap calls made while it lives (operator new is calloc here).
struct heap_probe_t {
  // Taken at construction, so declare the probe after the operands and directly before the loop.
  long before = heap_calls.load();
  double per_iteration(const benchmark::State &state) const {
    // Call it after the loop, when the iteration count is final. For example, 2000 calls over 1000
    // iterations give 2.0.
    return static_cast<double>(heap_calls.load() - before) / static_cast<double>(state.iterations());
  }
};

// A result with static storage, so the additions write to memory visible outside the function.
tpe_numeric_t out_sink;

}  // namespace

// These glibc entries reach the allocator directly; calling malloc from its own replacement would
// recurse without end.
extern "C" void *__libc_malloc(size_t size);
extern "C" void *__libc_calloc(size_t count, size_t size);
// Replaces malloc for the whole process, so it must not allocate anything itself. Relaxed order is
// enough because only the total matters.
extern "C" void *malloc(size_t size) {
  heap_calls.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}
extern "C" void *calloc(size_t count, size_t size) {
  heap_calls.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, size);
}

static void BM_NumericAdd(benchmark::State &state) {
  // Opposite signs and fractions of different length: the sum is 11358.028, so the operands must
  // be aligned and then subtracted.
  tpe_numeric_t a = num("12345.678"), b = num("-987.65"), out;
  heap_probe_t probe;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tpe_numeric_add(&a, &b, &out));
    benchmark::ClobberMemory();
  }
  state.counters["heap_calls"] = probe.per_iteration(state);
}
BENCHMARK(BM_NumericAdd);

static void BM_NumericAddFullDigits(benchmark::State &state) {
  // Both operands carry 32 digits but lie far apart in size; the exact sum would need 48 digits,
  // 16 before the point and 32 after it.
  tpe_numeric_t a = num("1234567890123456.7890123456789012"), b = num("-0.98765432109876543210987654321098");
  heap_probe_t probe;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tpe_numeric_add(&a, &b, &out_sink));
    benchmark::ClobberMemory();
  }
  state.counters["heap_calls"] = probe.per_iteration(state);
}
BENCHMARK(BM_NumericAddFullDigits);

static void BM_NumericMul(benchmark::State &state) {
  // Two operands of 32 digits, whose exact product has 64 digits.
  tpe_numeric_t a = num("1234567890123456.7890123456789012"), b = num("-9876543210.9876543210987654321098"),
                out;
  heap_probe_t probe;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tpe_numeric_mul(&a, &b, &out));
    benchmark::ClobberMemory();
  }
  state.counters["heap_calls"] = probe.per_iteration(state);
}
BENCHMARK(BM_NumericMul);

// An average: the sum divided by a row count.
static void BM_NumericDivAverage(benchmark::State &state) {
  // 1234567.89 / 37 is 33366.6997 and so on without end, so the division cannot stop early on a
  // zero remainder.
  tpe_numeric_t a = num("1234567.89"), b = num("37"), out;
  heap_probe_t probe;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tpe_numeric_div(&a, &b, &out));
    benchmark::ClobberMemory();
  }
  state.counters["heap_calls"] = probe.per_iteration(state);
}
BENCHMARK(BM_NumericDivAverage);

// Every quotient digit 99: 99 subtractions for each of the 16 digits.
static void BM_NumericDivWorst(benchmark::State &state) {
  // The quotient lies just below 100, so its leading digits in base 100 are 99.
  tpe_numeric_t a = num("0.99999999999999999999999999999999"), b = num("0.01000000000000000000000000000001"),
                out;
  heap_probe_t probe;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tpe_numeric_div(&a, &b, &out));
    benchmark::ClobberMemory();
  }
  state.counters["heap_calls"] = probe.per_iteration(state);
}
BENCHMARK(BM_NumericDivWorst);

static void BM_TextToNumericToText(benchmark::State &state) {
  // An array and not a pointer, so that sizeof text - 1 gives the 11 characters without the
  // terminator.
  const char text[] = "-12345.6789";
  tpe_numeric_t v;
  char out[40];
  heap_probe_t probe;
  for (auto _ : state) {
    tpe_to_numeric(SQL_CHAR, sizeof text - 1, text, nullptr, 20, &v);
    benchmark::DoNotOptimize(tpe_numeric_to_native(&v, nullptr, SQL_CHAR, sizeof out, out));
    benchmark::ClobberMemory();
  }
  state.counters["heap_calls"] = probe.per_iteration(state);
}
BENCHMARK(BM_TextToNumericToText);

static void BM_LongTextToNumericToText(benchmark::State &state) {
  // Adds blanks on both sides, 32 digits and an exponent. The value is
  // -1234567890123.4567890123456789012, as e-3 moves the point three places to the left.
  const char text[] = "  -1234567890123456.7890123456789012e-3  ";
  tpe_numeric_t v;
  char out[64];
  heap_probe_t probe;
  for (auto _ : state) {
    tpe_to_numeric(SQL_CHAR, sizeof text - 1, text, nullptr, 20, &v);
    benchmark::DoNotOptimize(tpe_numeric_to_native(&v, nullptr, SQL_CHAR, sizeof out, out));
    benchmark::ClobberMemory();
  }
  state.counters["heap_calls"] = probe.per_iteration(state);
}
BENCHMARK(BM_LongTextToNumericToText);

// A DOUBLE report cell with the default 7 integer and 11 decimal positions.
static void BM_DoubleReportLayout(benchmark::State &state) {
  double x = 3.14159;
  char buf[64];
  heap_probe_t probe;
  for (auto _ : state) {
    tpe_format_double(x, buf, 7, 11, 0);
    benchmark::DoNotOptimize(buf);
    benchmark::ClobberMemory();
  }
  state.counters["heap_calls"] = probe.per_iteration(state);
}
BENCHMARK(BM_DoubleReportLayout);

static void BM_RealReportLayout(benchmark::State &state) {
  // 1234.5 is exact in binary, so the float holds precisely the digits written here.
  float x = 1234.5f;
  char buf[64];
  heap_probe_t probe;
  for (auto _ : state) {
    tpe_format_real(x, buf, 7, 11, 0);
    benchmark::DoNotOptimize(buf);
    benchmark::ClobberMemory();
  }
  state.counters["heap_calls"] = probe.per_iteration(state);
}
BENCHMARK(BM_RealReportLayout);

// Values of 2e9 and above take their digits from the exact binary value, the
// expensive part of a conversion; the width decides how many digits count.
static void BM_DoubleToChars(benchmark::State &state) {
  static const double values[] = {3.14159, 1e300, 12345678901.25, 1.7976931348623157e308, 1e20};
  // The first argument is an index into values and must stay within 0 to 4; the second is the
  // number of digits asked for.
  double x = values[state.range(0)];
  int32_t n = static_cast<int32_t>(state.range(1));
  // Has to stay larger than the widest digit count registered below, now 35.
  char buf[40];
  int32_t neg, point, written;
  heap_probe_t probe;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tpe_double_to_chars(x, n, buf, &neg, &point, &written));
    benchmark::ClobberMemory();
  }
  state.counters["heap_calls"] = probe.per_iteration(state);
}
// Index 0 is the only value below 2e9. The pairs 1,35 and 1,12 convert the same 1e300 and so show
// what the width alone costs.
BENCHMARK(BM_DoubleToChars)
    ->Args({0, 35})
    ->Args({1, 35})
    ->Args({2, 35})
    ->Args({3, 35})
    ->Args({1, 12})
    ->Args({4, 12});

static void BM_RealToChars(benchmark::State &state) {
  // Argument 0 takes 3e9 and argument 1 takes a value close to the largest float; both are above
  // 2e9.
  float x = state.range(0) ? 3.4e38f : 3e9f;
  char buf[40];
  int32_t neg, point, written;
  heap_probe_t probe;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tpe_real_to_chars(x, 35, buf, &neg, &point, &written));
    benchmark::ClobberMemory();
  }
  state.counters["heap_calls"] = probe.per_iteration(state);
}
BENCHMARK(BM_RealToChars)->Arg(0)->Arg(1);

// The BIGINT range limits are packed once; a conversion only subtracts.
static void BM_BigintFromNumeric(benchmark::State &state) {
  // Sits half a unit inside the lower limit of -9223372036854775808, so the value is in range yet
  // as close to the limit as the range check can meet with a fraction.
  tpe_numeric_t v = num("-9223372036854775807.5");
  tpe_bigint_t out;
  int code;
  heap_probe_t probe;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tpe_bigint_from_numeric(&out, &v, &code));
    benchmark::ClobberMemory();
  }
  state.counters["heap_calls"] = probe.per_iteration(state);
}
BENCHMARK(BM_BigintFromNumeric);

BENCHMARK_MAIN();
