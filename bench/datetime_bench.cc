// DATE, TIME and TIMESTAMP conversions run once per cell of a report.
#include <benchmark/benchmark.h>

#include <cstring>

#include "public/generic/tpe_datetime.h"
#include "public/generic/tpe_env.h"

namespace {

// Shared body of the date parsing benchmarks. The text is measured before the loop, so strlen is
// not part of the figure.
void parse_date(benchmark::State &state, const char *text) {
  // Set on entry, so the result does not depend on which benchmark ran before. The two-digit year
  // 49 in BM_DateParseTwoDigitYear lies just below this cutoff.
  tpe_y2k_cutoff(50);
  int32_t len = static_cast<int32_t>(strlen(text));
  tpe_date_t d;
  for (auto _ : state) {
    // The return code and the parsed value are both consumed; otherwise the compiler could drop
    // work whose result nobody reads.
    benchmark::DoNotOptimize(tpe_to_date(SQL_CHAR, len, text, nullptr, 4, &d));
    benchmark::DoNotOptimize(d);
  }
}

void parse_time(benchmark::State &state, const char *text) {
  int32_t len = static_cast<int32_t>(strlen(text));
  tpe_time_t t;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tpe_to_time(SQL_CHAR, len, text, nullptr, 6, &t));
    benchmark::DoNotOptimize(t);
  }
}

// This text, the ISO one and the month name one spell the same day, 20 November 2020, so a
// difference between their figures comes from the form of the text alone.
void BM_DateParseNumeric(benchmark::State &state) { parse_date(state, "11/20/2020"); }
void BM_DateParseIso(benchmark::State &state) { parse_date(state, "2020-11-20"); }
void BM_DateParseMonthName(benchmark::State &state) { parse_date(state, "20-Nov-2020"); }
void BM_DateParseTwoDigitYear(benchmark::State &state) { parse_date(state, "11/20/49"); }
void BM_TimeParse(benchmark::State &state) { parse_time(state, "10:30:15"); }
// Adds a fraction and a PM mark to the text of BM_TimeParse, while BM_TimeParseShort leaves out
// the seconds.
void BM_TimeParseFraction(benchmark::State &state) { parse_time(state, "10:30:15.5 PM"); }
void BM_TimeParseShort(benchmark::State &state) { parse_time(state, "10:30"); }

// Parses a date and a time with a fraction in one call, 23 characters in all.
void BM_TimestampParse(benchmark::State &state) {
  const char *text = "2020-11-20 10:30:15.500";
  int32_t len = static_cast<int32_t>(strlen(text));
  tpe_timestamp_t ts;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tpe_to_timestamp(SQL_CHAR, len, text, nullptr, 10, &ts));
    benchmark::DoNotOptimize(ts);
  }
}

void BM_DateFormatDefault(benchmark::State &state) {
  tpe_date_t d;
  d.year = 2020, d.month = 11, d.day = 20;
  // The formatter takes the date as a packed word. Packing happens once here, so the loop measures
  // formatting only.
  uint32_t w = tpe_date_word(d);
  char buf[32];
  for (auto _ : state) {
    // A null format stands where BM_DateFormatModel passes a model text; comparing the two figures
    // shows what the model costs.
    benchmark::DoNotOptimize(tpe_date_to_text_fmt(w, nullptr, sizeof buf, buf));
    benchmark::DoNotOptimize(buf);
  }
}

void BM_TimeFormatDefault(benchmark::State &state) {
  tpe_time_t t;
  t.hour = 10, t.minute = 30, t.second = 15, t.ms = 500;
  char buf[32];
  for (auto _ : state) {
    benchmark::DoNotOptimize(tpe_time_to_text_fmt(&t, nullptr, sizeof buf, buf));
    benchmark::DoNotOptimize(buf);
  }
}

void BM_TimestampFormatDefault(benchmark::State &state) {
  tpe_timestamp_t ts;
  ts.date.year = 2020, ts.date.month = 11, ts.date.day = 20;
  ts.time.hour = 10, ts.time.minute = 30;
  char buf[32];
  for (auto _ : state) {
    benchmark::DoNotOptimize(tpe_timestamp_to_text_fmt(&ts, nullptr, sizeof buf, buf));
    benchmark::DoNotOptimize(buf);
  }
}

void BM_DateFormatModel(benchmark::State &state) {
  tpe_date_t d;
  d.year = 2020, d.month = 11, d.day = 20;
  uint32_t w = tpe_date_word(d);
  // Twice the room of the default formats, because the day and month are spelled out.
  char buf[64];
  for (auto _ : state) {
    benchmark::DoNotOptimize(tpe_date_to_text_fmt(w, "Day, DDTH Month YYYY", sizeof buf, buf));
    benchmark::DoNotOptimize(buf);
  }
}

}  // namespace

// Benchmarks run in the order they are registered here.
BENCHMARK(BM_DateParseNumeric);
BENCHMARK(BM_DateParseIso);
BENCHMARK(BM_DateParseMonthName);
BENCHMARK(BM_DateParseTwoDigitYear);
BENCHMARK(BM_TimeParse);
BENCHMARK(BM_TimeParseFraction);
BENCHMARK(BM_TimeParseShort);
BENCHMARK(BM_TimestampParse);
BENCHMARK(BM_DateFormatDefault);
BENCHMARK(BM_TimeFormatDefault);
BENCHMARK(BM_TimestampFormatDefault);
BENCHMARK(BM_DateFormatModel);

BENCHMARK_MAIN();
