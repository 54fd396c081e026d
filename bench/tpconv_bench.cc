// The per-cell conversions and comparisons that run for every row of a
// report or every fetched value.
#include <benchmark/benchmark.h>

#include <cstring>

#include "public/generic/tpconv.h"
#include "public/generic/tpe_compare.h"

static void BM_IntegerToChar(benchmark::State &state) {
  int32_t v = -1234567;
  char out[32];
  for (auto _ : state) {
    // DoNotOptimize keeps the returned code alive and ClobberMemory makes the compiler assume out
    // is read, so the conversion can't be dropped as dead work. The other benchmarks here rely on
    // the same pair.
    benchmark::DoNotOptimize(tpe_dt_convert(SQL_INTEGER, 4, &v, nullptr, SQL_CHAR, sizeof out, out));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_IntegerToChar);

static void BM_CharToInteger(benchmark::State &state) {
  // Blanks on both sides make the conversion skip them. sizeof counts the terminator too, so the
  // length passed is 14 for 13 characters.
  const char text[] = "  -1234567   ";
  int32_t v = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tpe_dt_convert(SQL_CHAR, sizeof text, text, nullptr, SQL_INTEGER, 4, &v));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CharToInteger);

static void BM_CharToSmallint(benchmark::State &state) {
  // The value has to stay within -32768 to 32767 to fit the two-byte target.
  const char text[] = "-12345";
  int16_t v = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tpe_dt_convert(SQL_CHAR, sizeof text, text, nullptr, SQL_SMALLINT, 2, &v));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CharToSmallint);

static void BM_CharToDouble(benchmark::State &state) {
  const char text[] = "3.14159265358979";
  double v = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tpe_dt_convert(SQL_CHAR, sizeof text, text, nullptr, SQL_DOUBLE, 8, &v));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CharToDouble);

static void BM_DoubleToChar(benchmark::State &state) {
  // Argument 1 picks a value that would need 301 digits written out in full, far more than the 35
  // bytes of out; argument 0 picks a short one.
  double v = state.range(0) ? 1.0e300 : 3.14159;
  char out[35];
  for (auto _ : state) {
    benchmark::DoNotOptimize(tpe_dt_convert(SQL_DOUBLE, 8, &v, nullptr, SQL_CHAR, sizeof out, out));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DoubleToChar)->Arg(0)->Arg(1);

static void BM_CharToChar(benchmark::State &state) {
  const char text[] = "a column value of some length";
  char out[64];
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        tpe_dt_convert(SQL_CHAR, sizeof text, text, nullptr, SQL_VARCHAR, sizeof out, out));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CharToChar);

static void BM_BinaryToText(benchmark::State &state) {
  uint8_t v[4 + 32];
  int32_t n = 32;
  // The value is a four-byte length followed by its 32 data bytes. It is copied in with memcpy
  // because a byte array has no int32_t alignment.
  memcpy(v, &n, 4);
  for (int i = 0; i < 32; i++) v[4 + i] = static_cast<uint8_t>(i * 7);
  char out[65];
  for (auto _ : state) {
    benchmark::DoNotOptimize(tpe_binary_to_text(v, sizeof out, out));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BinaryToText);

static void BM_CompareChar(benchmark::State &state) {
  // The texts differ only in three trailing blanks, 20 against 23 characters; sizeof less 1 leaves
  // the terminators out of the comparison.
  const char a[] = "a break column value", b[] = "a break column value   ";
  int out = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tpe_compare_values(SQL_CHAR, sizeof a - 1, a, sizeof b - 1, b, &out));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CompareChar);

static void BM_CompareNumeric(benchmark::State &state) {
  tpe_numeric_t a, b;
  a.len = b.len = 9;
  a.exp = b.exp = 0xC3;
  for (int i = 0; i < 8; i++) a.digits[i] = b.digits[i] = static_cast<uint8_t>(10 + i);
  // Everything before the last digit byte is equal (17 against 99 there), so a comparison from the
  // front has to go through all eight.
  b.digits[7] = 99;
  int out = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tpe_compare_values(SQL_NUMERIC, 20, &a, 20, &b, &out));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CompareNumeric);

BENCHMARK_MAIN();
