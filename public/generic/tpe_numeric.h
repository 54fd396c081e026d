// NUMERIC and MONEY values (tpe_numeric_t, sql_types.h): base-100 decimal
// floating point with at most 16 digits and exponents -64..63, negative values
// in complement form. Conversion into it from every source type, its text and
// native forms, and the four operations with rounding and truncation.
//
// Results are in normal form: one zero (02 00 C1 00), no leading or trailing
// zero digit, unused digit bytes 0. Arithmetic keeps 16 digits and drops the
// rest: sums truncate toward minus infinity, products and quotients toward
// zero. Statuses are 0 or a negative code of the client error table:
//   -20001 no memory, -20008 unsupported type, -20012/-20013 bad precision or
//   scale, -20052 overflow/underflow, -20231 invalid number (bad length,
//   quotient digit above 99), -20232 invalid number text, -20236 division by 0.
// A failing operation leaves its output as far as it got. Outputs may be the
// same records as inputs. Nothing here allocates except the copy of a number
// text longer than 256 characters.
#pragma once

#include <cstdint>

#include "public/generic/sql_types.h"

// --- conversions -------------------------------------------------------------------

// Converter into NUMERIC/MONEY: writes 20 bytes at dst whatever dst_len says.
// Text sources (1, 21, 17) are checked number texts; NUMERIC and MONEY are
// copied unchanged; the integer, REAL, DOUBLE and BIGINT sources go through
// their decimal text. Other sources give -20008.
int tpe_to_numeric(int32_t src_code, int32_t src_len, const void *src, const char *fmt, int32_t dst_len,
                   void *dst);

// Kept for callers outside the tool; no road of qrun calls this.
// As tpe_to_numeric, but a REAL or DOUBLE is first printed as fixed-point text
// "%<precision>.<scale>f"; sources other than 1..4, 5, 6, 8, 11, 13, 16 and 17
// give -20008.
int tpe_to_numeric_scaled(int32_t src_code, int32_t src_len, int32_t precision, int32_t scale,
                          const void *src, const char *fmt, int32_t dst_len, void *dst);

// NUMERIC to CHAR (dst_len bytes: plain text, else a cut "1.234E+11" form when
// dst_len > 8, else dst_len - 1 '*'), NUMERIC/MONEY (copy), SMALLINT, INTEGER,
// TINYINT, BIT (truncated toward zero, range-checked), REAL, DOUBLE and BIGINT.
// `fmt` is not used.
int tpe_numeric_to_native(const tpe_numeric_t *value, const char *fmt, int32_t dst_code, int32_t dst_len,
                          void *dst);

// --- form ----------------------------------------------------------------------------

int tpe_numeric_normalize(tpe_numeric_t *value);
// 1 for the canonical zero, else 0.
int tpe_numeric_is_zero(const tpe_numeric_t *value);

// Kept for callers outside the tool; no road of qrun calls this.
// Decimal digits before and after the point of the value's magnitude;
// -20231 for a length outside 1..17.
int tpe_numeric_digits(const tpe_numeric_t *value, int32_t *before, int32_t *after);

// --- arithmetic ----------------------------------------------------------------------

// Sign change without normalising (zero becomes a non-canonical form).
int tpe_numeric_negate(const tpe_numeric_t *a, tpe_numeric_t *out);
int tpe_numeric_add(const tpe_numeric_t *a, const tpe_numeric_t *b, tpe_numeric_t *out);
int tpe_numeric_sub(const tpe_numeric_t *a, const tpe_numeric_t *b, tpe_numeric_t *out);

// Kept for callers outside the tool; no road of qrun calls these.
int tpe_numeric_sub_entry(const tpe_numeric_t *a, const tpe_numeric_t *b, tpe_numeric_t *out);
int tpe_numeric_mul(const tpe_numeric_t *a, const tpe_numeric_t *b, tpe_numeric_t *out);

// Long division by repeated subtraction through tpe_numeric_add: the last
// digit can end one lower than exact division gives.
int tpe_numeric_div(const tpe_numeric_t *a, const tpe_numeric_t *b, tpe_numeric_t *out);

// Kept for callers outside the tool; no road of qrun calls these.
// The entries the report writer's COMPUTE calls; forwarded unchanged.
int tpe_numeric_add_fwd(const tpe_numeric_t *a, const tpe_numeric_t *b, tpe_numeric_t *out);
int tpe_numeric_mul_fwd(const tpe_numeric_t *a, const tpe_numeric_t *b, tpe_numeric_t *out);
int tpe_numeric_div_fwd(const tpe_numeric_t *a, const tpe_numeric_t *b, tpe_numeric_t *out);

// In place, to `precision` digits of which `scale` after the point: rounding
// half away from zero, or truncation toward zero. -20012 for precision < 1,
// -20013 for scale < 0, -20052 when the integer digits exceed precision - scale.
int tpe_numeric_round(tpe_numeric_t *value, int32_t precision, int32_t scale);

// Kept for callers outside the tool; no road of qrun calls these.
int tpe_numeric_truncate(tpe_numeric_t *value, int32_t precision, int32_t scale);

// Kept for callers outside the tool; no road of qrun calls this.
// accumulator += addend for NUMERIC, MONEY (the accumulator takes the sum's
// bytes even on failure), INTEGER (wrapping), DOUBLE (-20052 past the largest
// double) and BIGINT (stored bytes); -1 for any other code. The last two
// arguments are not used.
int tpe_value_accumulate(int32_t code, void *accumulator, const void *addend, int32_t unused1,
                         int32_t unused2);
