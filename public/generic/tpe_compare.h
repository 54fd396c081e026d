// Ordering two SQL values of the same type code on their stored layouts,
// without converting them: BREAK detection and COMPUTE in the report writer
// and the NUMERIC division use it.
//
// The `out` order is negative, 0 or positive as a is below, equal to or above
// b; for CHAR it is not reduced to -1/+1. Long types and the catalog text
// codes (14, 15, 17 to 20, 22 to 25) have no rule: the result is -1 and out
// is left unwritten.
#pragma once

#include <cstdint>

#include "public/generic/sql_types.h"

int tpe_compare_values(int32_t code, int32_t len_a, const void *a, int32_t len_b, const void *b, int *out);
// As tpe_compare_values; case_flag 1 compares CHAR letters without regard to case.
int tpe_compare_by_type(int32_t code, int32_t len_a, const void *a, int32_t len_b, const void *b,
                        int case_flag, int *out);

// Kept for callers outside the tool; no road of qrun calls this.
int tpe_compare_by_type_entry(int32_t code, int32_t len_a, const void *a, int32_t len_b, const void *b,
                              int case_flag, int *out);

// The first min(len_a, len_b) bytes as strncmp (strncasecmp for case_flag 1)
// compares them; when equal, the longer value is equal if the rest of it is
// blanks, else it is the greater by the count of bytes left from its first
// non-blank. Always 0.
int tpe_compare_char(int32_t len_a, const char *a, int32_t len_b, const char *b, int case_flag, int *out);

// Kept for callers outside the tool; no road of qrun calls this.
int tpe_compare_char_plain(int32_t len_a, const char *a, int32_t len_b, const char *b, int *out);

// NUMERIC and MONEY by their bytes from the exponent byte on (the layout
// makes byte order value order); the lengths are not used. Always 0.
int tpe_numeric_compare(int32_t len_a, const tpe_numeric_t *a, int32_t len_b, const tpe_numeric_t *b,
                        int *out);

// One type's rule each: -1, 0 or 1. Values need not be aligned.
int tpe_compare_bigint(const void *a, const void *b);
int tpe_compare_date(const tpe_date_t *a, const tpe_date_t *b);
int tpe_compare_time(const tpe_time_t *a, const tpe_time_t *b);
int tpe_compare_timestamp(const tpe_timestamp_t *a, const tpe_timestamp_t *b);
// Count and bytes; when one value is a prefix of the other, a rest of blanks
// makes them equal, anything else makes the longer greater. A negative count
// counts as 0.
int tpe_compare_binary(const void *a, const void *b);

// Kept for callers outside the tool; no road of qrun calls these.
// Two byte strings with their lengths: two empty strings are equal, a null
// string is below a non-null one, then as tpe_compare_binary except that a
// blank rest makes them equal only when `pad` is set. -1, 0 or 1.
int tpe_compare_bytes(const void *a, int32_t len_a, const void *b, int32_t len_b, int pad);

// Kept for callers outside the tool; no road of qrun calls these.
// Values passed by value: -1, 0 or 1; NaN is equal to everything.
int tpe_compare_real_value(float a, float b);
int tpe_compare_double_value(double a, double b);
int tpe_compare_smallint_value(int16_t a, int16_t b);
int tpe_compare_integer_value(int32_t a, int32_t b);
int tpe_compare_tinyint_value(int8_t a, int8_t b);
int tpe_compare_bit_value(uint8_t a, uint8_t b);
