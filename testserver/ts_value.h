// The test server's own conversions between SQLite's values and the value
// slots of the wire: NUMERIC and MONEY (base-100 digits), DATE, TIME and
// TIMESTAMP, in both directions.
//
// They are written again from the slot layouts, not borrowed from the
// client's converters, so that a misreading made on one side shows up on the
// other. Writers fill a slot from SQLite's text of a value and never send a
// different value in silence: a NUMERIC is rounded to its scale half away
// from zero from the decimal text, and one with more digits than its column
// or the wire form holds is refused; a date that does not exist, or a text
// that is not a date or time, is refused too (the caller sends NULL for it).
// Readers turn a parameter's slot into the text SQLite stores, and refuse a
// slot that holds no valid value. Nothing here allocates.
#pragma once

#include <cstddef>
#include <cstdint>

// Outcomes of the NUMERIC writer.
constexpr int32_t TS_VAL_OK = 0;
constexpr int32_t TS_VAL_RANGE = -1;       // more integer digits than the precision or the wire form holds
constexpr int32_t TS_VAL_NOT_NUMBER = -2;  // the text is not a decimal number

// Slot sizes, as the value codec reads them.
constexpr size_t TS_NUMERIC_SLOT = 20;  // int16 length, exponent byte, 16 digit bytes, one spare
constexpr size_t TS_DATE_SLOT = 4;      // int16 year, month, day
constexpr size_t TS_TIME_SLOT = 6;      // hour, minute, second, pad, uint16 milliseconds
constexpr size_t TS_TIMESTAMP_SLOT = 10;

// Base-100 digits a NUMERIC value keeps, and so the most decimal digits.
constexpr int32_t TS_NUMERIC_PAIRS = 16;

// The widest precision whose every value at `scale` fits the wire form: the
// integer digits and the decimals are each packed in pairs, so an odd count
// on either side costs a whole pair. 0 when not even the decimals fit.
int32_t ts_numeric_max_prec(int32_t scale);

// Fills a NUMERIC (or MONEY) slot with the decimal text `t` (n bytes: an
// optional sign, digits with an optional point, an optional exponent;
// surrounding blanks allowed) rounded to `scale` decimals, half away from
// zero; a scale below 0 keeps every digit instead. More than prec - scale
// integer digits, or more digits than the wire form holds, is TS_VAL_RANGE;
// the slot is written only on TS_VAL_OK.
int32_t ts_numeric_from_text(const char *t, size_t n, int32_t prec, int32_t scale, uint8_t *slot);

// The decimal text of a NUMERIC or MONEY slot ("-12.5", "0.05", "0"),
// terminated, without an exponent; false for a slot that holds no valid
// value. `room` of 300 bytes holds every value.
bool ts_numeric_to_text(const uint8_t *slot, char *out, size_t room);

// True when year-month-day exists in the calendar: years 1 to 9999, the
// Julian leap rule up to 1752 (1700-02-29 exists) and the Gregorian one after
// it, and 1752-09-03 to 1752-09-13 missing in the switch between them.
bool ts_date_exists(int32_t year, int32_t month, int32_t day);

// DATE from "Y-M-D" (1 to 4 year digits, 1 or 2 for month and day, leading
// blanks and a sign '+' allowed), optionally followed by a blank or 'T' and
// anything (a timestamp's time part). False for any other text and for a
// date that does not exist.
bool ts_date_from_text(const char *t, size_t n, uint8_t *slot);
// TIME from "H:M", "H:M:S" or "H:M:S.fraction" (1 or 2 digits each, trailing
// blanks allowed). The fraction's digits are decimal places; those past the
// millisecond are dropped (10:30:15.1239 is 10:30:15.123).
bool ts_time_from_text(const char *t, size_t n, uint8_t *slot);
// TIMESTAMP from a DATE text alone (midnight) or one followed by a blank or
// 'T' and a TIME text, which must then read.
bool ts_timestamp_from_text(const char *t, size_t n, uint8_t *slot);

// The ISO texts SQLite's date functions read: "YYYY-MM-DD", "HH:MM:SS" with
// ".mmm" when the milliseconds are not 0, and the two joined by a blank.
// False for a slot whose value does not exist. `room` of 32 bytes holds all.
bool ts_date_to_text(const uint8_t *slot, char *out, size_t room);
bool ts_time_to_text(const uint8_t *slot, char *out, size_t room);
bool ts_timestamp_to_text(const uint8_t *slot, char *out, size_t room);
