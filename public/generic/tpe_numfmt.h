// Decimal text of binary numbers in the value layer's own forms: the integer
// writers, the REAL/DOUBLE text conversion that the CHAR converter and the
// NUMERIC packing use, the fixed-width column layout of REAL/DOUBLE report
// cells, and BINARY values from hexadecimal or bit-string literals.
//
// Text results end in a zero byte. The converters that take a buffer length n
// never write more than n bytes; the column layout writes into a buffer the
// caller sizes from its positions (see tpe_format_float_text). Every status
// is 0 or a negative code of the client error table:
//   -20008 bad literal character, -20052 overflow/underflow or no room,
//   -20128 point position out of range (and infinity/NaN), -20129 truncated.
#pragma once

#include <cstdint>

// --- integer writers ----------------------------------------------------------

// "00" to "99": decimal text is written two digits per division.
inline constexpr char tpe_digit_pairs[] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546474849"
    "5051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596979899";

// Write the decimal text of `value` (read as int8, int16 or int32) into buf and
// its character count into *count. -20052 when n < count + 1; nothing is
// written then, but *count is set.
int tpe_tinyint_to_chars(int32_t value, int32_t n, char *buf, int32_t *count);
int tpe_smallint_to_chars(int32_t value, int32_t n, char *buf, int32_t *count);
int tpe_integer_to_chars(int32_t value, int32_t n, char *buf, int32_t *count);

// Kept for callers outside the tool; no road of qrun calls this.
// Characters of the decimal text of value (1 for 0; a minus sign counts).
int32_t tpe_int_digit_count(int32_t value);

// --- REAL and DOUBLE text -------------------------------------------------------

// Digits ('0'..'9') of |x| < 2e9 as double arithmetic produces them: at most
// a - 1 of them, the rest of the a-byte buffer zero. *point is the number of
// integer digits, or minus the zeros between the point and the first digit.
// Larger values give their integer digits right (past 9.2e18 nothing
// else); infinity and NaN give no digits.
void tpe_double_digits(double x, int32_t a, int32_t *point, int32_t *negative, char *buf);

// Text of x in at most n - 1 characters: fixed notation when it fits, else
// mantissa and exponent ("1E-5", "1.00E+20"). Outputs: the sign, the point
// position (0 when the value is below 1) and the characters written. Returns
// 0, -20052 (no room for the exponent form), -20128 (point position out of
// range, infinity, NaN) or -20129 (digits cut).
int tpe_double_to_chars(double x, int32_t n, char *buf, int32_t *negative, int32_t *point, int32_t *written);
int tpe_real_to_chars(float x, int32_t n, char *buf, int32_t *negative, int32_t *point, int32_t *written);

// Kept for callers outside the tool; no road of qrun calls these.
// The same texts, always from the value's full exact decimal expansion: the
// slow road the two above take only when fewer digits cannot settle the
// text, kept whole so tests can hold them to it.
int tpe_double_to_chars_exact(double x, int32_t n, char *buf, int32_t *negative, int32_t *point,
                              int32_t *written);
int tpe_real_to_chars_exact(float x, int32_t n, char *buf, int32_t *negative, int32_t *point,
                            int32_t *written);

// --- report column layout -------------------------------------------------------

// Lays a value out in i integer and d decimal positions: i + d + 2 characters
// (one for the sign, one for the point) unless no_pad is set, which drops the
// leading blanks and the zero fill. Too wide for fixed notation: '#' marks, or
// the exponent text itself when d reaches the exponent-form threshold.
// REQUIRES: buf holds i + d + 3 bytes; with no_pad, which cuts nothing, the
// larger of that and i + 20.
// Infinity and NaN are laid out as '#' marks.
void tpe_format_real(float value, char *buf, int32_t i, int32_t d, int no_pad);
void tpe_format_double(double value, char *buf, int32_t i, int32_t d, int no_pad);
// The common layout of an exponent text "[-]D.DDDe+XXX" with c significant
// digits and total length len (without its sign); t is the decimal-position
// count from which the exponent text is shown instead of '#' marks.
void tpe_format_float_text(const char *text, char *buf, int32_t i, int32_t d, int32_t t, int32_t c,
                           int32_t len, int no_pad);
// i + 1 '#', then, when d >= 1, a point and d '#'.
void tpe_fill_hashes(char *buf, int32_t i, int32_t d);

// --- binary literals -----------------------------------------------------------

// BINARY value (32-bit byte count, then the bytes) of an n-character literal:
// "x" and hexadecimal digits, "b" and binary digits, or hexadecimal digits
// alone; packed right-aligned (x followed by ABC gives 0A BC). dst's count
// holds its capacity on entry: at most that many bytes are written, and the
// count becomes the literal's byte count when it fits. -20052 above 65,500
// bytes, -20008 for a character that is not a digit of the literal's kind.
int tpe_binary_literal(int32_t n, const char *text, void *dst);

// Kept for callers outside the tool; no road of qrun calls this.
int tpe_binary_literal_entry(int32_t n, const char *text, void *dst);
