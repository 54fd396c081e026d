// SQL scalar functions on doubles and dates.
//
// One calling convention: arguments and result by pointer, the return value a
// status. The math functions clear errno, compute, and return -20052
// ("Overflow/Underflow error") when the library set errno; the result is
// written in every case. DATE values are passed as 32-bit words
// (tpe_datetime.h); the date functions return 0 or -20229 and write their
// result only on success.
#pragma once

#include <cstdint>

#include "public/generic/sql_types.h"
#include "public/os/tpe_errcode.h"

// --- math ---------------------------------------------------------------------
int sql_fn_exp(const double *x, double *out);
int sql_fn_abs(const double *x, double *out);  // sign bit cleared

// Kept for callers outside the tool; no road of qrun calls these.
int sql_fn_acos(const double *x, double *out);
int sql_fn_asin(const double *x, double *out);
int sql_fn_atan(const double *x, double *out);
int sql_fn_atan2(const double *y, const double *x, double *out);
// ceil and floor as 32-bit integers; a result outside the int32 range (or a
// NaN) writes INT32_MIN and returns -20052.
int sql_fn_ceiling(const double *x, int32_t *out);
int sql_fn_floor_int(const double *x, int32_t *out);
int sql_fn_floor(const double *x, double *out);
int sql_fn_cos(const double *x, double *out);
int sql_fn_sin(const double *x, double *out);
int sql_fn_tan(const double *x, double *out);
int sql_fn_degrees(const double *x, double *out);
int sql_fn_radians(const double *x, double *out);
int sql_fn_log(const double *x, double *out);
int sql_fn_log10(const double *x, double *out);
int sql_fn_mod(const double *a, const double *b, double *out);
int sql_fn_pi(double *out);
int sql_fn_power(const double *x, const int32_t *n, double *out);
// Reseeds the library's generator with *seed when *reseed is exactly 1; the
// result is rand() x 1.123456789.
int sql_fn_rand(const uint8_t *reseed, const int32_t *seed, double *out);
int sql_fn_sign(const double *x, int32_t *out);  // -1, 0 (also for -0.0 and NaN) or 1
int sql_fn_sqrt(const double *x, double *out);

// Kept for callers outside the tool; no road of qrun calls this.
// Always 0 (false).
int sql_fn_false();

// --- conversion with precision and scale ----------------------------------------
// Kept for callers outside the tool; no road of qrun calls this.
// NUMERIC and MONEY destinations go through tpe_to_numeric_scaled (a REAL or
// DOUBLE is first printed as "%<precision>.<scale>f"); the destinations 14,
// 15 and 18..25, and codes outside 1..26, give -20008; every other
// destination goes to tpe_dt_convert unchanged.
int tpe_dt_convert_scaled(int32_t src_code, int32_t src_len, int32_t precision, int32_t scale,
                          const void *src, const char *fmt, int32_t dst_code, int32_t dst_len, void *dst);

// --- dates --------------------------------------------------------------------
// Kept for callers outside the tool; no road of qrun calls these.
// The next date strictly after `date` that falls on the named weekday. The
// name is upper-cased in place and must be a full day name (SUNDAY..SATURDAY).
int sql_fn_next_day(uint32_t date, char *day_name, tpe_date_t *out);
// Moves the date by n months; a last day of a month stays a last day. A
// result outside the calendar gives -20229.
int sql_fn_add_months(uint32_t date, int32_t n, tpe_date_t *out);
int sql_fn_last_day(uint32_t date, tpe_date_t *out);
// 12 x (year a - year b) + (month a - month b); the days are ignored.
// -20052 (out unwritten) when the count does not fit 16 bits.
int sql_fn_months_between(uint32_t a, uint32_t b, int16_t *out);
