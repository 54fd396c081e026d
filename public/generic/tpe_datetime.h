// DATE, TIME and TIMESTAMP values: the calendar, day numbers and text forms.
//
// Day numbers count from 1900-01-01 = day 1. The calendar is Julian up to
// 1752-09-02 and Gregorian from the next day, 1752-09-14; the eleven days
// between do not exist. A DATE travels as a 32-bit word (year in the low 16
// bits, month in bits 16..23, day in bits 24..31).
//
// The converters take (source code, source length, source, format or null,
// destination length, destination). A text source ends at its first zero byte
// or after `src_len` bytes, whichever comes first; a `src_len` of 0 or less
// means the text is zero-terminated. The destination is written only on
// success. The text writers write at most n - 1 characters and a terminator;
// n <= 1 writes nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "public/generic/sql_types.h"

enum : int32_t {
  TPE_DT_BAD_DATE = -20229,       // "Invalid date value"
  TPE_DT_BAD_DATE_TEXT = -20230,  // "Invalid date string"
  TPE_DT_BAD_TIME = -20233,       // "Invalid time value"
  TPE_DT_BAD_TIME_TEXT = -20234,  // "Invalid time string"
  TPE_DT_BAD_FORMAT = -20238,     // "Error in format type"
};

constexpr int32_t TPE_DAYNUM_MIN = -693596;  // 0001-01-01
constexpr int32_t TPE_DAYNUM_MAX = 2958464;  // 9999-12-31

// Order of the numeric fields of DATE texts: 0 month/day/year (initial),
// 1 day/month/year, 2 year/month/day. Set by the session from the
// configuration; the conversions only read it.
extern uint8_t tpe_date_order;

// --- the DATE word ----------------------------------------------------------
uint32_t tpe_date_word(const tpe_date_t &d);
tpe_date_t tpe_date_from_word(uint32_t word);

// --- calendar ---------------------------------------------------------------
// 1 for a leap year: every fourth year, except the years divisible by 100 and
// not by 400 from 1800 on (1700 is a Julian leap year).
int tpe_is_leap_year(int32_t year);
// Days of `month` (1..12) in `year`; 0 for a month outside 1..12.
int tpe_days_in_month(int32_t year, int32_t month);
// 0 when the date exists in the calendar (year 1..9999), else -20229.
int tpe_date_check(int32_t year, int32_t month, int32_t day);

// Out is 0 on failure.
int tpe_date_to_daynum(uint32_t date, int32_t *out);

// Kept for callers outside the tool; no road of qrun calls this.
int tpe_daynum_to_date(int32_t daynum, tpe_date_t *out);

// 0 Sunday .. 6 Saturday, or -20229 for an invalid date.
int tpe_date_weekday(uint32_t date);

// Kept for callers outside the tool; no road of qrun calls these.
int tpe_date_weekday2(uint32_t date);  // same as tpe_date_weekday

// Kept for callers outside the tool; no road of qrun calls these.
int tpe_time_to_ms(const tpe_time_t *t, int32_t *out);
int tpe_ms_to_time(int32_t ms, tpe_time_t *out);

// --- names and markers ------------------------------------------------------
// Three lower-case letters ("jan".."dec") -> 1..12, else -20230.
int tpe_month_from_name(const char *name);

// Kept for callers outside the tool; no road of qrun calls this.
int tpe_month_from_name2(const char *name);  // same as tpe_month_from_name

// After leading blanks the rest must be exactly AM, PM, A.M. or P.M. in any
// case: returns its length (2 or 4) and sets *pm; else 0.
int tpe_ampm_marker(const char *text, int *pm);
// Checks a time text and completes it in place to hours:minutes:seconds:ms
// (":00:000" or ":000" appended). `cap` is the size of the buffer holding the
// text; the completion never writes past it (-20234 when it would have to).
int tpe_time_text_complete(char *text, size_t cap);

// Kept for callers outside the tool; no road of qrun calls these.
// A DATE text of the plain form d{1,2}[-/]d{1,2}[-/]d{1,4} followed only by
// blanks: 0, else -20230.
int tpe_check_date_text(const char *text);
int tpe_check_date_text2(const char *text);  // same as tpe_check_date_text

// --- converters (destinations 7, 9 and 10) ----------------------------------
int tpe_to_date(int32_t src_code, int32_t src_len, const void *src, const char *fmt, int32_t dst_len,
                void *dst);
int tpe_to_time(int32_t src_code, int32_t src_len, const void *src, const char *fmt, int32_t dst_len,
                void *dst);
int tpe_to_timestamp(int32_t src_code, int32_t src_len, const void *src, const char *fmt, int32_t dst_len,
                     void *dst);

// --- text writers -----------------------------------------------------------
// Without a format (or a blank one) the default layouts; DATE also knows the
// named layouts YYYY-MM-DD, MM/DD/YYYY, DD/MM/YYYY and YYYY/MM/DD (any case);
// any other format is a date/time format model.
int tpe_date_to_text_fmt(uint32_t date, const char *fmt, int32_t n, char *buf);
int tpe_time_to_text_fmt(const tpe_time_t *t, const char *fmt, int32_t n, char *buf);
int tpe_timestamp_to_text_fmt(const tpe_timestamp_t *ts, const char *fmt, int32_t n, char *buf);

// Kept for callers outside the tool; no road of qrun calls these.
// Widths of the text forms: 10, 8 and 24 for a null or blank model (out is
// not touched); otherwise the model's element widths are added to *width and
// the sum is returned.
int32_t tpe_date_text_width(const char *fmt, int32_t *width);
int32_t tpe_time_text_width(const char *fmt, int32_t *width);
int32_t tpe_timestamp_text_width(const char *fmt, int32_t *width);

// A year 0..99 written with two digits or fewer, through the cutoff of the
// environment (tpe_y2k_cutoff): below it 20yy, else 19yy. -20230 when no
// cutoff is set.
int tpe_two_digit_year(int32_t *year);

// 1 when the text holds nothing but blanks, tabs and newlines (or is null).
int tpe_format_is_blank(const char *fmt);
