// Date and time format models such as "mm/dd/yyyy HH24:MI:SS:MLS".
//
// A model is cut into elements by date_format_token; each element writes a
// slot of its width (date_format_put_element) or reads from a text
// (date_format_parse_element). Spellings are case sensitive: only the forms
// listed below are elements (YYYY, yyyy; Day; ...), anything else is literal
// text, and text in double quotes is always literal. The driving loops live
// with the DATE, TIME and TIMESTAMP converters (tpe_datetime.h).
#pragma once

#include <cstdint>

#include "public/generic/sql_types.h"

// Element kinds returned by date_format_token.
enum date_fmt_kind_t : int32_t {
  DFMT_AD = 1,        // AD ad
  DFMT_AD_DOTS = 2,   // A.D. a.d. A.D a.d
  DFMT_BC = 3,        // BC bc
  DFMT_BC_DOTS = 4,   // B.C. b.c.
  DFMT_CC = 5,        // CC cc
  DFMT_D = 6,         // D d: weekday 1..7, Sunday 1
  DFMT_DAY = 7,       // DAY Day day
  DFMT_DD = 8,        // DD dd
  DFMT_DDD = 9,       // DDD ddd: day of the year
  DFMT_DY = 10,       // DY Dy dy
  DFMT_J = 11,        // J j: day number
  DFMT_MM = 12,       // MM mm
  DFMT_MON = 13,      // MON Mon mon
  DFMT_MONTH = 14,    // MONTH Month month
  DFMT_LITERAL = 15,  // literal text
  DFMT_Q = 16,        // Q q
  DFMT_SCC = 17,      // SCC scc
  DFMT_SYYYY = 18,    // SYYYY syyyy
  DFMT_TH = 19,       // TH Th th: ordinal suffix
  DFMT_W = 20,        // W w: week of the month
  DFMT_WW = 21,       // WW ww: week of the year
  DFMT_Y = 22,        // Y y
  DFMT_Y_YYY = 23,    // Y,YYY y,yyy
  DFMT_YY = 24,       // YY yy
  DFMT_YYY = 25,      // YYY yyy: refused
  DFMT_YYYY = 26,     // YYYY yyyy
  DFMT_M = 27,        // M m: month in one position
  DFMT_AM = 51,       // AM am
  DFMT_PM = 52,       // PM pm
  DFMT_AM_DOTS = 53,  // A.M. a.m. A.M a.m
  DFMT_PM_DOTS = 54,  // P.M. p.m.
  DFMT_HH = 55,       // HH hh
  DFMT_HH12 = 56,     // HH12 hh12
  DFMT_HH24 = 57,     // HH24 hh24
  DFMT_MI = 58,       // MI mi
  DFMT_SS = 59,       // SS ss
  DFMT_SSSSS = 60,    // SSSSS sssss: seconds since midnight
  DFMT_MLS = 61,      // MLS mls: milliseconds
};

// Value kinds a model is applied to (the SQL type codes).
enum : int32_t { DFMT_VALUE_DATE = 7, DFMT_VALUE_TIME = 9, DFMT_VALUE_TIMESTAMP = 10 };

// 1 for the kinds 1..14 and 16..27 (date elements), 0 otherwise.
int date_format_is_date_kind(int32_t kind);
// 1 for the kinds 51..61 (time elements), 0 otherwise.
int date_format_is_time_kind(int32_t kind);

// The element at the start of `model`: its kind, the model characters it
// takes and its output width; -1 for a null or empty model.
int32_t date_format_token(const char *model, int32_t *chars, int32_t *width);

// Writes the element at `model` (of `kind`, from date_format_token) for the
// value at `value` (tpe_date_t, tpe_time_t or tpe_timestamp_t by value_kind)
// at out + pos, followed by a terminator. *width is the slot width on entry
// (the element's width); at most that many characters are written and *width
// becomes the number written. REQUIRES: out has room for pos + *width + 1
// bytes. 0, -20238 for an element the value kind does not have, or -20229
// for a name or number the invalid date in the value does not have.
int date_format_put_element(const char *model, int32_t kind, int32_t *width, const void *value,
                            int32_t value_kind, char *out, int32_t pos);

// Reads the element at `model` from `text` (zero-terminated) into the working
// record: the date part for DATE and TIMESTAMP, the time part at the start
// of the record for TIME and at byte 4 for TIMESTAMP. *width is the element's
// width on entry and the number of text characters consumed on return.
// 0, -20238, or -20230 (YYY, a short year without a cutoff, an unknown month).
int date_format_parse_element(const char *model, int32_t kind, const char *text, int32_t *width,
                              tpe_timestamp_t *rec, int32_t value_kind);
