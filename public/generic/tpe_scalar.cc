// SQL scalar functions: the math family through the C library with errno as
// the range report, and the date functions on day numbers.
#include "public/generic/tpe_scalar.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "public/generic/tpconv.h"
#include "public/generic/tpe_datetime.h"
#include "public/generic/tpe_numeric.h"
#include "public/os/tpe_errcode.h"

namespace {

// Runs one library computation with errno cleared first; the result is
// written whatever errno says.
template <typename F>
int with_errno(double *out, F compute) {
  // Library functions set errno on failure but never reset it to zero, so a value left by an
  // earlier call would otherwise be reported as this computation's error.
  errno = 0;
  *out = compute();
  // Domain errors share the code of range errors: where the library sets errno, sqrt(-1) and
  // exp(1000) both return TPE_ERR_OVERFLOW, with the NaN or infinity already in *out.
  return errno ? TPE_ERR_OVERFLOW : 0;
}

// ceil/floor as int32: the cast of a value outside the int32 range is
// undefined, so such a value (or a NaN) is reported instead.
int to_int32(double v, int32_t *out) {
  // The test is written as a negated "in range" because every comparison with a NaN is false,
  // which sends NaN into the error branch. Both bounds are exact as doubles.
  if (!(v >= -2147483648.0 && v <= 2147483647.0)) {
    *out = INT32_MIN;
    return TPE_ERR_OVERFLOW;
  }
  *out = static_cast<int32_t>(v);
  return 0;
}

bool is_thirty_day_month(int m) { return m == 4 || m == 6 || m == 9 || m == 11; }

}  // namespace

int sql_fn_exp(const double *x, double *out) {
  return with_errno(out, [x] { return exp(*x); });
}
int sql_fn_abs(const double *x, double *out) {
  return with_errno(out, [x] { return fabs(*x); });
}
int sql_fn_acos(const double *x, double *out) {
  return with_errno(out, [x] { return acos(*x); });
}
int sql_fn_asin(const double *x, double *out) {
  return with_errno(out, [x] { return asin(*x); });
}
int sql_fn_atan(const double *x, double *out) {
  return with_errno(out, [x] { return atan(*x); });
}
int sql_fn_atan2(const double *y, const double *x, double *out) {
  return with_errno(out, [y, x] { return atan2(*y, *x); });
}

int sql_fn_ceiling(const double *x, int32_t *out) {
  double v = 0;
  int rc = with_errno(&v, [x] { return ceil(*x); });
  int rc2 = to_int32(v, out);
  // Both steps always run, so *out is set even on failure; the library's status wins over the
  // conversion's.
  return rc ? rc : rc2;
}

int sql_fn_floor_int(const double *x, int32_t *out) {
  double v = 0;
  int rc = with_errno(&v, [x] { return floor(*x); });
  int rc2 = to_int32(v, out);
  return rc ? rc : rc2;
}

int sql_fn_floor(const double *x, double *out) {
  return with_errno(out, [x] { return floor(*x); });
}
int sql_fn_cos(const double *x, double *out) {
  return with_errno(out, [x] { return cos(*x); });
}
int sql_fn_sin(const double *x, double *out) {
  return with_errno(out, [x] { return sin(*x); });
}
int sql_fn_tan(const double *x, double *out) {
  return with_errno(out, [x] { return tan(*x); });
}
int sql_fn_degrees(const double *x, double *out) {
  // Plain multiplication does not set errno, so the status is 0 for every input.
  return with_errno(out, [x] { return *x * 57.29577951308232; });
}
int sql_fn_radians(const double *x, double *out) {
  return with_errno(out, [x] { return *x * 0.017453292519943295; });
}
int sql_fn_log(const double *x, double *out) {
  return with_errno(out, [x] { return log(*x); });
}
int sql_fn_log10(const double *x, double *out) {
  return with_errno(out, [x] { return log10(*x); });
}
int sql_fn_mod(const double *a, const double *b, double *out) {
  // fmod truncates toward zero, so the result takes the sign of the first operand: -7 and 3 give
  // -1, not 2.
  return with_errno(out, [a, b] { return fmod(*a, *b); });
}
int sql_fn_pi(double *out) {
  return with_errno(out, [] { return 3.141592653589793; });
}
int sql_fn_power(const double *x, const int32_t *n, double *out) {
  return with_errno(out, [x, n] { return pow(*x, static_cast<double>(*n)); });
}
int sql_fn_rand(const uint8_t *reseed, const int32_t *seed, double *out) {
  return with_errno(out, [reseed, seed] {
    // The generator state belongs to the whole process. The seed is read only when the flag is
    // exactly 1; otherwise the call continues the current sequence.
    if (*reseed == 1) srand(static_cast<unsigned>(*seed));
    return rand() * 1.123456789;
  });
}
int sql_fn_sqrt(const double *x, double *out) {
  return with_errno(out, [x] { return sqrt(*x); });
}

// A NaN fails both comparisons and gives 0, as does negative zero.
int sql_fn_sign(const double *x, int32_t *out) {
  *out = *x < 0 ? -1 : *x > 0 ? 1 : 0;
  return 0;
}

int sql_fn_false() { return 0; }

int tpe_dt_convert_scaled(int32_t src_code, int32_t src_len, int32_t precision, int32_t scale,
                          const void *src, const char *fmt, int32_t dst_code, int32_t dst_len, void *dst) {
  if (dst_code < SQL_TYPE_MIN || dst_code > SQL_TYPE_MAX) return TPE_ERR_BAD_TYPES;
  // Only these two targets use precision and scale; for the others both arguments are ignored.
  if (dst_code == SQL_NUMERIC || dst_code == SQL_MONEY)
    return tpe_to_numeric_scaled(src_code, src_len, precision, scale, src, fmt, dst_len, dst);
  // The second test relies on the numeric order of the type codes: a code added between
  // SQL_CATVARCHAR and SQL_NCLOB is refused here too.
  if (dst_code == SQL_LVARCHAR || dst_code == SQL_LVARBINARY ||
      (dst_code >= SQL_CATVARCHAR && dst_code <= SQL_NCLOB))
    return TPE_ERR_BAD_TYPES;
  return tpe_dt_convert(src_code, src_len, src, fmt, dst_code, dst_len, dst);
}

// --- dates -------------------------------------------------------------------

int sql_fn_next_day(uint32_t date, char *day_name, tpe_date_t *out) {
  static const char *const kDays[7] = {"SUNDAY",   "MONDAY", "TUESDAY", "WEDNESDAY",
                                       "THURSDAY", "FRIDAY", "SATURDAY"};
  int w = tpe_date_weekday(date);
  // A negative weekday is an error code and is passed on unchanged.
  if (w < 0) return w;
  if (!day_name) return TPE_DT_BAD_DATE;
  // Upper-cases the caller's own buffer, which must therefore be writable. The match below needs
  // the full name, so "Mon" or a trailing blank is refused.
  for (char *p = day_name; *p; p++)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  int k = 0;
  while (k < 7 && strcmp(day_name, kDays[k])) k++;
  if (k == 7) return TPE_DT_BAD_DATE;
  int32_t d = 0;
  tpe_date_to_daynum(date, &d);
  // The step is 1 to 7, never 0. From a Wednesday (w = 3), MONDAY gives 1 - 3 + 7 = 5 and
  // WEDNESDAY itself gives 7.
  int step = k > w ? k - w : k - w + 7;
  return tpe_daynum_to_date(d + step, out);
}

int sql_fn_add_months(uint32_t date, int32_t n, tpe_date_t *out) {
  int32_t dn = 0;
  // The day number is not used; the call is made for its status, to reject an invalid date before
  // its fields are read.
  int rc = tpe_date_to_daynum(date, &dn);
  if (rc) return rc;
  tpe_date_t d = tpe_date_from_word(date);
  // Division and remainder both truncate toward zero, so month lands between -10 and 23 and one
  // correction by 12 is enough. January 2020 with n = -14 gives year 2019, month -1, then November
  // 2018.
  int32_t year = d.year + n / 12, month = d.month + n % 12, day = d.day;
  if (month <= 0) month += 12, year--;
  if (month > 12) month -= 12, year++;
  // Marks the last day of a month shorter than 31 days, so that month ends map to month ends. Day
  // 31 needs no mark, since the clamps below handle it.
  bool last = (d.month == 2 && d.day == tpe_days_in_month(d.year, 2)) ||
              (is_thirty_day_month(d.month) && d.day == 30);
  if (month == 2) {
    int leap = tpe_is_leap_year(year);
    if (!leap && day > 28) day = 28;
    // Here the mark matters: 28 February 2023 plus 12 months becomes 29 February 2024.
    if (leap && (day > 28 || last)) day = 29;
  } else if (is_thirty_day_month(month)) {
    if (day > 30 || last) day = 30;
  } else if (last) {
    // 30 April plus one month becomes 31 May, while 29 April stays on the 29th.
    day = 31;
  }
  // A move past the calendar's ends (or into the 1752 gap) is no date.
  rc = tpe_date_check(year, month, day);
  // The check sees the full 32-bit year, before the narrowing below could wrap it, and *out stays
  // untouched on failure.
  if (rc) return rc;
  out->year = static_cast<int16_t>(year);
  out->month = static_cast<uint8_t>(month);
  out->day = static_cast<uint8_t>(day);
  return 0;
}

int sql_fn_last_day(uint32_t date, tpe_date_t *out) {
  int32_t dn = 0;
  int rc = tpe_date_to_daynum(date, &dn);
  if (rc) return rc;
  tpe_date_t d = tpe_date_from_word(date);
  d.day = static_cast<uint8_t>(tpe_days_in_month(d.year, d.month));
  *out = d;
  return 0;
}

// Counts calendar months from b to a and ignores the days: 1 February against 31 January of the
// same year gives 1, and swapping the arguments gives -1.
int sql_fn_months_between(uint32_t a, uint32_t b, int16_t *out) {
  int32_t dn = 0;
  int rc = tpe_date_to_daynum(a, &dn);
  if (!rc) rc = tpe_date_to_daynum(b, &dn);
  if (rc) return rc;
  tpe_date_t da = tpe_date_from_word(a), db = tpe_date_from_word(b);
  // Dates more than 2,730 years apart have a count that a 16-bit result
  // cannot hold; wrapping would report a wrong count as a success.
  int32_t months = 12 * (da.year - db.year) + (da.month - db.month);
  if (months < INT16_MIN || months > INT16_MAX) return TPE_ERR_OVERFLOW;
  *out = static_cast<int16_t>(months);
  return 0;
}
