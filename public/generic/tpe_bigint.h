// BIGINT values: signed 64-bit integers, stored as 8 bytes low half first,
// worked on through tpe_bigint_t. Conversions from doubles, number texts and
// NUMERIC values, decimal text, narrowing reads, and arithmetic whose overflow
// tests are exact (the result must lie in -2^63 .. 2^63 - 1).
//
// Every status is 0 or a negative code of the client error table: -20052
// outside the BIGINT (or a narrower destination's) range, -20236 division by
// zero, -20129 text longer than its limit. A failing call leaves its output
// record as it was.
#pragma once

#include <cstdint>

#include "public/generic/sql_types.h"

// Two 32-bit halves and a half-order flag. With order 0 the halves lie in
// stored order (low half first) and the record reads as a native 64-bit value;
// with order 1 the high half comes first. Everything here that builds a record
// sets order 0; the single-half accessors and the store honour the flag.
struct tpe_bigint_t {
  uint32_t half[2] = {0, 0};
  uint8_t order = 0;
};

// --- building and reading records ------------------------------------------------

tpe_bigint_t *tpe_bigint_load(tpe_bigint_t *out, const void *stored);
// Writes the 8 stored bytes, low half first whatever the flag. Returns 0.
int tpe_bigint_store(const tpe_bigint_t *v, void *stored);

// Kept for callers outside the tool; no road of qrun calls these.
tpe_bigint_t *tpe_bigint_from_int(tpe_bigint_t *out, int32_t value);
tpe_bigint_t *tpe_bigint_clear(tpe_bigint_t *out);

// The 64 bits taken unchanged (three entries, one behaviour).
tpe_bigint_t *tpe_bigint_from_uint64(tpe_bigint_t *out, uint64_t bits);

// Kept for callers outside the tool; no road of qrun calls these.
tpe_bigint_t *tpe_bigint_from_uint64_entry(tpe_bigint_t *out, uint64_t bits);
tpe_bigint_t *tpe_bigint_from_uint64_entry2(tpe_bigint_t *out, uint64_t bits);
tpe_bigint_t *tpe_bigint_copy(tpe_bigint_t *out, const tpe_bigint_t *v);
int64_t tpe_bigint_value(const tpe_bigint_t *v);
double tpe_bigint_to_double(const tpe_bigint_t *v);

// Kept for callers outside the tool; no road of qrun calls these.
// The pair (first, second) as the record's two halves, in the flag's order.
tpe_bigint_t *tpe_bigint_set_halves(tpe_bigint_t *out, uint32_t first, uint32_t second);
void tpe_bigint_set_high(tpe_bigint_t *v, uint32_t high);
void tpe_bigint_set_low(tpe_bigint_t *v, uint32_t low);
uint32_t tpe_bigint_get_high(const tpe_bigint_t *v);
uint32_t tpe_bigint_get_low(const tpe_bigint_t *v);

// Kept for callers outside the tool; no road of qrun calls these.
// The lowest 8, 16 or 32 bits. REQUIRES: the caller tested the range.
int8_t tpe_bigint_low_byte(const tpe_bigint_t *v);
int16_t tpe_bigint_low_int16(const tpe_bigint_t *v);
int32_t tpe_bigint_low_int32(const tpe_bigint_t *v);
int8_t tpe_bigint_low_byte_entry(const tpe_bigint_t *v);
int16_t tpe_bigint_low_int16_entry(const tpe_bigint_t *v);
int32_t tpe_bigint_low_int32_entry(const tpe_bigint_t *v);
// The value as INTEGER; -20052 outside its range.
int tpe_bigint_to_integer(const tpe_bigint_t *v, int32_t *out);

// Kept for callers outside the tool; no road of qrun calls this.
// -1, 0 or 1 by signed 64-bit order.
int tpe_bigint_compare(const tpe_bigint_t *a, const tpe_bigint_t *b);

// --- conversions -----------------------------------------------------------------

// Each returns the status it also stores in *code.
// -20052 for x >= 2^63, x < -2^63 or NaN; else truncated toward zero.
int tpe_bigint_from_double(tpe_bigint_t *out, double x, int *code);

// Kept for callers outside the tool; no road of qrun calls this.
// Truncation toward zero without a range test; out-of-range and NaN values
// give the nearest limit (0 for NaN) instead of undefined behaviour.
tpe_bigint_t *tpe_bigint_from_double_raw(tpe_bigint_t *out, double x);

// A number text, read as NUMERIC first: any fraction is dropped.
int tpe_bigint_from_text(tpe_bigint_t *out, const char *text, int *code);
// Exact over the whole range; the fraction is dropped (toward zero).
int tpe_bigint_from_numeric(tpe_bigint_t *out, const tpe_numeric_t *v, int *code);

// Signed decimal text with its terminator (limit + 1 bytes at most); -20129
// when the text has more than `limit` characters. `fmt` is not used.
int tpe_bigint_to_chars(const tpe_bigint_t *v, char *out, int32_t limit, const char *fmt);

// --- arithmetic --------------------------------------------------------------------

// Kept for callers outside the tool; no road of qrun calls these.
int tpe_bigint_add(tpe_bigint_t *out, const tpe_bigint_t *a, const tpe_bigint_t *b);
int tpe_bigint_add_int(tpe_bigint_t *out, const tpe_bigint_t *a, int32_t b);
int tpe_bigint_sub(tpe_bigint_t *out, const tpe_bigint_t *a, const tpe_bigint_t *b);
int tpe_bigint_mul(tpe_bigint_t *out, const tpe_bigint_t *a, const tpe_bigint_t *b);
// Quotient truncated toward zero; -20236 for b = 0; -20052 for -2^63 / -1.
int tpe_bigint_div(tpe_bigint_t *out, const tpe_bigint_t *a, const tpe_bigint_t *b);
// Remainder with the dividend's sign; -20236 for b = 0; -20052 for -2^63 mod -1.
int tpe_bigint_mod(tpe_bigint_t *out, const tpe_bigint_t *a, const tpe_bigint_t *b);

// --- text helpers ------------------------------------------------------------------

// Kept for callers outside the tool; no road of qrun calls this.
// Skips blanks and bytes 9..13, one optional sign, then decimal digits: for
// each digit the value is multiplied by 10 only when the product stays in
// range, and the digit is added only when the sum does; a '-' negates at the
// end. A null text gives 0.
int64_t tpe_bigint_parse(const char *text);

// First position that is not a blank, tab or newline.
const char *tpe_skip_blanks(const char *text);

// Kept for callers outside the tool; no road of qrun calls these.
// Inverts the low seven bits of every byte up to the terminator, in place.
char *tpe_key_invert(char *text);
char *tpe_key_invert_entry(char *text);
