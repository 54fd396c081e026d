// SQL value conversions: the dispatcher that turns a value of one type code
// into another, the converters it owns, the number-text checks, and the small
// per-type helpers (value to text, text to value, copies and comparisons).
//
// A value is always a triple (type code, length, pointer). Text results end
// in a zero byte and never pass the destination length the caller gives.
// Every converter returns 0 or a negative code of the client error table:
//   -20001 no memory, -20008 inconsistent types, -20052 overflow/underflow,
//   -20232 invalid number text; codes of the NUMERIC, BIGINT and date/time
//   conversions pass through unchanged.
// A failed conversion leaves fixed-size destinations untouched, except DOUBLE
// from text, where the value is stored before its range test.
// A BINARY value is a 32-bit byte count followed by the bytes; as a
// destination its length is the number of bytes it holds after the count.
// Nothing here allocates: number texts are checked and read in place.
#pragma once

#include <cstdint>

#include "public/generic/sql_types.h"

// --- dispatcher -------------------------------------------------------------

// Converts (src_code, src_len, src) into (dst_code, dst_len, dst). `fmt` is a
// date/time format model for date and time values, a decimals selector (".2"
// or ".4") for MONEY text, and is passed on to the NUMERIC text conversion;
// null means the default form. dst_len is the capacity of text and BINARY
// destinations and is ignored by the fixed-size ones.
int tpe_dt_convert(int32_t src_code, int32_t src_len, const void *src, const char *fmt, int32_t dst_code,
                   int32_t dst_len, void *dst);

// Kept for callers outside the tool; no road of qrun calls this.
// The entry every caller outside the value layer uses; forwards unchanged.
int tpe_dt_convert_entry(int32_t src_code, int32_t src_len, const void *src, const char *fmt,
                         int32_t dst_code, int32_t dst_len, void *dst);

// Per-destination converters. Each refuses a source code it does not know
// with -20008.
int tpe_to_char(int32_t src_code, int32_t src_len, const void *src, const char *fmt, int32_t dst_len,
                void *dst);
int tpe_to_smallint(int32_t src_code, int32_t src_len, const void *src, const char *fmt, int32_t dst_len,
                    void *dst);
int tpe_to_integer(int32_t src_code, int32_t src_len, const void *src, const char *fmt, int32_t dst_len,
                   void *dst);
int tpe_to_tinyint(int32_t src_code, int32_t src_len, const void *src, const char *fmt, int32_t dst_len,
                   void *dst);
int tpe_to_bit(int32_t src_code, int32_t src_len, const void *src, const char *fmt, int32_t dst_len,
               void *dst);
int tpe_to_real(int32_t src_code, int32_t src_len, const void *src, const char *fmt, int32_t dst_len,
                void *dst);
// The dispatcher's DOUBLE rules as a converter of their own.
int tpe_to_double(int32_t src_code, int32_t src_len, const void *src, const char *fmt, int32_t dst_len,
                  void *dst);
// BIGINT from texts (source 17 read as the other texts are), NUMERIC, MONEY,
// the integer types, REAL, DOUBLE and BIGINT.
int tpe_to_bigint(int32_t src_code, int32_t src_len, const void *src, const char *fmt, int32_t dst_len,
                  void *dst);
int tpe_to_binary(int32_t src_code, int32_t src_len, const void *src, const char *fmt, int32_t dst_len,
                  void *dst);

// --- number texts -----------------------------------------------------------

// 0 when `text` reads: white space (blank, tab, newline), an optional sign,
// digits, optionally '.' and digits, optionally 'e'/'E' with an optional sign
// and at least one digit. Empty and all-white texts give -20232. A lone sign,
// a lone point and a text that starts with the exponent pass.
int tpe_check_number_text(const char *text);

// Kept for callers outside the tool; no road of qrun calls this.
// 0 when `text` reads: white space, an optional sign, digits, and, when
// anything follows the digits, a point followed only by zeros; else -20232.
int tpe_check_integer_text(const char *text);

// Overwrite trailing blanks (byte 32 only) with zero bytes; return `text`.
char *tpe_trim_number_text(char *text);
char *tpe_trim_blanks(char *text);

// --- value to text (the row printer's helpers) -------------------------------
// Each writes a terminated text and returns 1 when done, 0 when the
// conversion failed, -20000 when the type has no text form.

// Kept for callers outside the tool; no road of qrun calls this.
int tpe_val_to_text_unsupported(const void *value, int32_t length, char *buf);

// strncpy of n bytes, then a zero byte at buf[n]: buf needs n + 1 bytes.
int tpe_char_to_text(const char *value, int32_t n, char *buf);
int tpe_numeric_to_text(const tpe_numeric_t *value, int32_t buf_len, char *buf);
// The next four ignore `unused` and write at most 12 bytes.
int tpe_bit_to_text(const uint8_t *value, int32_t unused, char *buf);
int tpe_tinyint_to_text(const int8_t *value, int32_t unused, char *buf);  // "%4d"
int tpe_smallint_to_text(const int16_t *value, int32_t unused, char *buf);
int tpe_integer_to_text(const int32_t *value, int32_t unused, char *buf);
// The report layout of REAL and DOUBLE values (integer and decimal positions).
int tpe_real_to_text(const float *value, int32_t int_pos, int32_t dec_pos, int no_pad, char *buf);
int tpe_double_to_text(const double *value, int32_t int_pos, int32_t dec_pos, int no_pad, char *buf);
int tpe_date_to_text(const tpe_date_t *value, int32_t buf_len, char *buf);
int tpe_time_to_text(const tpe_time_t *value, int32_t buf_len, char *buf);
int tpe_timestamp_to_text(const tpe_timestamp_t *value, int32_t buf_len, char *buf);
int tpe_bigint_to_text(const int64_t *value, int32_t buf_len, char *buf);
// Two lower-case hex digits per byte, cut to buf_len - 1 characters.
int tpe_binary_to_text(const void *value, int32_t buf_len, char *buf);

// --- small value operations ---------------------------------------------------

// Kept for callers outside the tool; no road of qrun calls these.
// 1 for the codes with a fixed or bounded in-row value (1..13, 16, 17, 18, 21, 26).
int sql_type_is_short(int32_t code);
// Copies a value of `code` by its storage size (17 and 18: up to and including
// the first zero byte, at most `length` bytes). Always 0.
int tpe_copy_value(int32_t code, int32_t length, const void *src, void *dst);
void *tpe_mem_fill(void *buf, int byte, int32_t n);
int tpe_mem_copy(const void *src, void *dst, int32_t n);

struct tpe_pair32_t {
  int32_t first = 0;
  int32_t second = 0;
};
// Kept for callers outside the tool; no road of qrun calls this.
int32_t tpe_pair_second(const tpe_pair32_t *pair);

// --- text to value ---------------------------------------------------------------
// Each returns 1 on success, 0 on failure (out is then unchanged for the
// sscanf-based parsers). `length` is used by tpe_text_to_char only.

// Kept for callers outside the tool; no road of qrun calls these.
int tpe_text_to_char(const char *text, int32_t length, char *out);
int tpe_text_to_numeric(const char *text, int32_t length, tpe_numeric_t *out);
int tpe_text_to_numeric_entry(const char *text, int32_t length, tpe_numeric_t *out);
// The integer parsers refuse a number outside the type's range.
int tpe_text_to_bit(const char *text, int32_t length, uint8_t *out);
int tpe_text_to_tinyint(const char *text, int32_t length, int8_t *out);
int tpe_text_to_smallint(const char *text, int32_t length, int16_t *out);
int tpe_text_to_integer(const char *text, int32_t length, int32_t *out);
int tpe_text_to_real(const char *text, int32_t length, float *out);
int tpe_text_to_double(const char *text, int32_t length, double *out);
int tpe_text_to_date(const char *text, int32_t length, tpe_date_t *out);
int tpe_text_to_time(const char *text, int32_t length, tpe_time_t *out);
int tpe_text_to_timestamp(const char *text, int32_t length, tpe_timestamp_t *out);
int tpe_text_to_bigint(const char *text, int32_t length, int64_t *out);
// REQUIRES: out's 32-bit count holds the byte capacity after it on entry.
int tpe_text_to_binary(const char *text, int32_t length, void *out);

// --- per-type three-way comparisons: -1, 0 or 1 ---------------------------------

// Kept for callers outside the tool; no road of qrun calls these.
// Trailing blanks and tabs of `a` are overwritten with zero bytes in place;
// both texts are taken without them, cut to n bytes and compared as unsigned
// bytes up to the first zero byte.
int tpe_cmp_text(char *a, const char *b, int32_t n);
// Through DOUBLE: a failure on a gives -1, on b 1.
int tpe_cmp_numeric_approx(const tpe_numeric_t *a, const tpe_numeric_t *b);
int tpe_cmp_numeric_approx_entry(const tpe_numeric_t *a, const tpe_numeric_t *b);
int tpe_cmp_tinyint(const int8_t *a, const int8_t *b);
int tpe_cmp_smallint(const int16_t *a, const int16_t *b);
int tpe_cmp_integer(const int32_t *a, const int32_t *b);
int tpe_cmp_real(const float *a, const float *b);      // NaN compares equal
int tpe_cmp_double(const double *a, const double *b);  // NaN compares equal
// By day number; an invalid date counts as day 0.
int tpe_cmp_date(const tpe_date_t *a, const tpe_date_t *b);
// By milliseconds of the day; an invalid time counts as 0.
int tpe_cmp_time(const tpe_time_t *a, const tpe_time_t *b);
// BINARY values by the value-comparison rule; a negative count on a gives -1,
// on b 1.
int tpe_cmp_binary(const void *a, const void *b);
