// The calendar, the DATE/TIME/TIMESTAMP converters and their text writers.
#include "public/generic/tpe_datetime.h"

#include <cstdio>
#include <cstring>

#include "public/generic/tpe_datefmt.h"
#include "public/generic/tpe_env.h"
#include "public/generic/tpe_numfmt.h"
#include "public/os/os_mem.h"
#include "public/os/tpe_errcode.h"

// Converts dates, times and timestamps to and from text, day numbers and milliseconds, and holds
// the calendar rules behind this. The tpe_to_ functions copy binary sources as they are; a text
// goes into a writable scratch buffer, is parsed by the caller's model or, if that is blank, by
// built-in patterns, and reaches the destination only after its range checks. The text writers use
// either the model elements or fixed layouts. Reading and writing without a model share
// tpe_date_order: 0 puts the month first, 1 the day, 2 the year.
uint8_t tpe_date_order = 0;

namespace {

const int kDaysInMonth[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// Common-year totals; daynum_unchecked accounts for the leap day in its own terms.
const int kDaysBefore[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

const char *skip_space(const char *p) {
  while (is_space(*p)) p++;
  return p;
}

// The day number of a date already checked (or of January 1 of any year in
// range): the two closed formulas of the calendar.
int32_t daynum_unchecked(int32_t year, int32_t month, int32_t day) {
  // Day 1 is January 1, 1900, and earlier dates count down through 0 into negative numbers. Up to
  // 1752 every fourth year is a leap year; after that the centuries are corrected.
  int32_t b;
  if (year <= 1752) {
    int32_t q = year / 4, r = year % 4;
    // Whole four-year cycles of 1461 days start with their leap year. The leap day is thus added
    // for the three years after it, and within the leap year only from March on.
    b = 1461 * q - 693963;
    if (r > 0)
      b += 1 + 365 * r;
    else if (month > 2)
      b += 1;
    // September 2, 1752 was followed by September 14, so later dates of that year move back 11
    // days and the two get the numbers -53799 and -53798.
    if (year == 1752 && (month > 9 || (month == 9 && day >= 14))) b -= 11;
  } else {
    int32_t a = year - 1600;
    b = -109573;
    if (a >= 400) {
      b = 146097 * (a / 400) - 109573;
      a %= 400;
    }
    if (a >= 100) {
      a -= 100;
      // The first century of each 400 years starts with a leap year and has 36525 days; the other
      // three have 36524.
      b += 36525;
      if (a >= 100) {
        b += 36524 * (a / 100);
        a %= 100;
      }
      // Takes back the leap day that the four-year steps below would count for a century year such
      // as 1900, which has none.
      if (a > 0 || month > 2) b -= 1;
    }
    b += 1461 * (a / 4);
    if (a % 4 > 0)
      b += 1 + 365 * (a % 4);
    else if (month > 2)
      b += 1;
  }
  return b + kDaysBefore[month - 1] + day;
}

// --- scratch copy of a source text ------------------------------------------

// A bounded, zero-terminated, writable copy of a text source with room for
// the time completion. Short texts stay on the stack.
struct text_copy_t {
  // `text` may point into `local` of the same object, so a text_copy_t must not be copied or moved
  // once it is filled.
  char local[128] = {};
  char *text = nullptr;
  size_t cap = 0;
  scratch_buf_t heap;
};

// Covers the terminator and the longest tail that tpe_time_text_complete appends, ":00:000".
constexpr size_t kCompletionRoom = 16;

int text_copy(text_copy_t *c, int32_t src_len, const void *src) {
  const char *s = static_cast<const char *>(src);
  size_t len = 0;
  // A positive length is an upper bound and an earlier terminator still ends the text; a length of
  // 0 or less means a terminated source. A null source becomes the empty text, which the parsers
  // refuse.
  if (s) len = src_len > 0 ? strnlen(s, static_cast<size_t>(src_len)) : strlen(s);
  c->cap = len + kCompletionRoom;
  if (c->cap <= sizeof c->local) {
    c->text = c->local;
    c->cap = sizeof c->local;
  } else {
    scratch_buf_init(&c->heap, &c->text, c->cap);
    if (!c->text) return TPE_ERR_NO_MEMORY;
  }
  if (len) memcpy(c->text, s, len);
  c->text[len] = '\0';
  return 0;
}

// --- two-digit years and month names ----------------------------------------

int month_from_three(const char *name3) {
  char low[4] = {};
  for (int i = 0; i < 3; i++) {
    char ch = name3[i];
    // Lowers letters only, because the three characters come from %3c and may be anything; others
    // stay as they are and match no month.
    low[i] = ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
  }
  return tpe_month_from_name(low);
}

// --- DATE from text ----------------------------------------------------------

int date_store_checked(int32_t y, int32_t m, int32_t d, tpe_date_t *out) {
  // Checking comes before narrowing, so a number too large for its field is refused rather than
  // wrapped, and `out` keeps its old value on failure.
  int rc = tpe_date_check(y, m, d);
  if (rc) return rc;
  out->year = static_cast<int16_t>(y);
  out->month = static_cast<uint8_t>(m);
  out->day = static_cast<uint8_t>(d);
  return 0;
}

// `k` is a sscanf count: 3 means the text ended after the third field, 4 that the character `c`
// follows it. A blank or '-' may introduce a time part; anything else spoils the date.
bool date_tail_ok(int k, char c) { return k == 3 || (k == 4 && (c == ' ' || c == '-')); }

int date_from_model(const char *text, const char *fmt, tpe_date_t *out) {
  tpe_timestamp_t rec;
  const char *m = fmt, *t = text;
  // Ends as soon as either the model or the text is used up; what is left of the other is not
  // looked at.
  while (*m && *t) {
    int32_t chars = 0, width = 0;
    int32_t kind = date_format_token(m, &chars, &width);
    int rc = date_format_parse_element(m, kind, t, &width, &rec, DFMT_VALUE_DATE);
    if (rc) return rc;
    m += chars;
    t += width;
  }
  return date_store_checked(rec.date.year, rec.date.month, rec.date.day, out);
}

// `text` has no leading white space.
int date_from_plain_text(const char *text, tpe_date_t *out) {
  int n1 = 0, n2 = 0, n3 = 0, p1 = 0, p2 = 0, p3 = 0;
  char c = 0, mon[4] = {};
  int32_t y, m, d, year_width;
  // p1 is the length of the first field and p3 - p2 that of the third, so the width of the year as
  // typed is known and not just its value.
  int k = sscanf(text, " %4d%n%*1[-/]%2d%*1[-/]%n%4d%n%c", &n1, &p1, &n2, &p2, &n3, &p3, &c);
  if (date_tail_ok(k, c)) {
    m = n2;
    // Four characters in front mean a year whatever the order setting: "2024-03-05" is year,
    // month, day. "03/05/2024" is March 5 under order 0 and May 3 under order 1.
    if (tpe_date_order == 2 || p1 == 4) {
      y = n1, d = n3, year_width = p1;
    } else {
      y = n3, year_width = p3 - p2;
      d = tpe_date_order == 1 ? n1 : n2;
      m = tpe_date_order == 1 ? n2 : n1;
    }
  } else if (k == 1) {
    // Only the first number was read, so the middle field may be a month name, as in "05-Mar-2024"
    // or "2024-Mar-05".
    k = sscanf(text, " %4d%n%*1[-/]%3c%*1[-/]%n%4d%n%c", &n1, &p1, mon, &p2, &n3, &p3, &c);
    if (!date_tail_ok(k, c)) return TPE_DT_BAD_DATE_TEXT;
    if (tpe_date_order == 2 || p1 == 4)
      y = n1, d = n3, year_width = p1;
    else
      d = n1, y = n3, year_width = p3 - p2;
    m = month_from_three(mon);
  } else if (k == 0) {
    // No number in front: the form is "Mar-05-2024", where the name settles which field is which
    // and the order setting plays no part.
    k = sscanf(text, " %3c%*1[-/]%2d%*1[-/]%n%4d%n%c", mon, &n2, &p2, &n3, &p3, &c);
    if (!date_tail_ok(k, c)) return TPE_DT_BAD_DATE_TEXT;
    m = month_from_three(mon);
    d = n2, y = n3, year_width = p3 - p2;
  } else {
    return TPE_DT_BAD_DATE_TEXT;
  }
  if (m < 0) return m;
  if (year_width == 3) return TPE_DT_BAD_DATE_TEXT;
  // Only a year typed with one or two characters goes through the cutoff: "24" gets a century,
  // while "0024" stays the year 24.
  if (year_width <= 2 && y >= 0 && y <= 99) {
    int rc = tpe_two_digit_year(&y);
    if (rc) return rc;
  }
  return date_store_checked(y, m, d, out);
}

int date_from_text(const char *text, const char *fmt, tpe_date_t *out) {
  const char *s = skip_space(text);
  if (!*s) return TPE_DT_BAD_DATE_TEXT;
  if (!tpe_format_is_blank(fmt)) return date_from_model(s, fmt, out);
  return date_from_plain_text(s, out);
}

// Every pattern of a plain DATE text holds '-' or '/': a cheap test that
// spares TIME texts the attempt.
bool may_be_date_text(const char *s) { return strpbrk(s, "-/") != nullptr; }

// --- TIME from text ----------------------------------------------------------

int time_check(int32_t h, int32_t mi, int32_t s, int32_t ms) {
  if (h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59 || ms < 0 || ms > 999) return TPE_DT_BAD_TIME;
  return 0;
}

void time_store(int32_t h, int32_t mi, int32_t s, int32_t ms, tpe_time_t *out) {
  out->hour = static_cast<uint8_t>(h);
  out->minute = static_cast<uint8_t>(mi);
  out->second = static_cast<uint8_t>(s);
  // Clearing the spare byte gives equal times equal bytes.
  out->pad = 0;
  out->ms = static_cast<uint16_t>(ms);
}

int time_from_model(const char *text, const char *fmt, tpe_time_t *out) {
  tpe_timestamp_t rec;
  const char *m = fmt, *t = text;
  while (*m && *t) {
    int32_t chars = 0, width = 0;
    int32_t kind = date_format_token(m, &chars, &width);
    // Every element failure is reported as a format error here, whereas date_from_model passes the
    // element's own code on.
    if (date_format_parse_element(m, kind, t, &width, &rec, DFMT_VALUE_TIME)) return TPE_DT_BAD_FORMAT;
    m += chars;
    t += width;
  }
  tpe_time_t v;
  memcpy(static_cast<void *>(&v), &rec, sizeof v);  // a TIME model reads into the record's start
  int rc = time_check(v.hour, v.minute, v.second, v.ms);
  if (rc) return rc;
  time_store(v.hour, v.minute, v.second, v.ms, out);
  return 0;
}

// The digits after a point are decimal places of the second: ".5" is 500
// ms, ".25" 250 ms. A TIME holds milliseconds, so digits past the third are
// dropped, never carried into the second. `*p` ends after the digits.
int32_t fraction_ms(const char **p) {
  int32_t v = 0, places = 0;
  const char *q = *p;
  for (; is_digit(*q); q++)
    if (places < 3) v = v * 10 + (*q - '0'), places++;
  for (; places < 3; places++) v *= 10;
  *p = q;
  return v;
}

// `t` is a completed time text.
int time_fields(const char *t, tpe_time_t *out) {
  const char *dot = nullptr;
  int colons = 0;
  for (const char *p = t; *p; p++) {
    if (*p == ':') colons++;
    // A point counts as the decimal point only right after a digit, so the points of "A.M." are
    // not mistaken for one.
    if (*p == '.' && !dot && p > t && is_digit(p[-1])) dot = p;
  }
  int h = 0, mi = 0, s = 0, ms = 0;
  char word[8] = {};  // a marker has at most 4 characters
  if (dot) {
    sscanf(t, "%d:%d:%d", &h, &mi, &s);
    const char *after = dot + 1;
    ms = fraction_ms(&after);
    sscanf(after, "%7s", word);
  } else if (colons == 3) {
    // A fourth field after a colon counts milliseconds as written.
    sscanf(t, "%d:%d:%d:%3d%7s", &h, &mi, &s, &ms, word);
  } else if (colons == 2) {
    sscanf(t, "%d:%d:%d%7s", &h, &mi, &s, word);
  } else if (colons == 1) {
    sscanf(t, "%d:%d%7s", &h, &mi, word);
  } else {
    sscanf(t, "%d%7s", &h, word);
  }
  int pm = 0;
  if (tpe_ampm_marker(word, &pm)) {
    // 1 PM becomes 13, while 12 PM and hours already past noon stay as typed. An hour above 12
    // marked AM contradicts itself and is refused.
    if (pm && h < 12) h += 12;
    if (!pm && h > 12) return TPE_DT_BAD_TIME;
  }
  int rc = time_check(h, mi, s, ms);
  if (rc) return rc;
  time_store(h, mi, s, ms, out);
  return 0;
}

// `buf` is the scratch copy (capacity cap) and `s` points into it.
int time_from_text(char *buf, size_t cap, char *s, const char *fmt, tpe_time_t *out) {
  s = const_cast<char *>(skip_space(s));
  if (!*s) return TPE_DT_BAD_TIME_TEXT;
  if (!tpe_format_is_blank(fmt)) return time_from_model(s, fmt, out);

  // Looks for the first blank with more text after it. If no AM or PM marker follows, the part
  // before it has to be a date and the time starts behind it.
  char *blank = s;
  while (*blank && !(*blank == ' ' && blank[1] && blank[1] != ' ')) blank++;
  int pm = 0;
  char *t = s;
  if (*blank && !tpe_ampm_marker(blank + 1, &pm)) {
    tpe_date_t d;
    *blank = '\0';
    // The text is cut at the blank for this one call and joined again afterwards. The date has to
    // be valid but is then dropped, as a TIME has no place for it.
    int rc = date_from_text(s, nullptr, &d);
    *blank = ' ';
    if (rc) return rc;
    t = blank + 1;
  } else if (may_be_date_text(s)) {
    tpe_date_t d;
    // A date standing alone gives midnight. If it does not parse as a date, the text is still
    // tried as a time below.
    if (date_from_text(s, nullptr, &d) == 0) {
      time_store(0, 0, 0, 0, out);
      return 0;
    }
  }
  // The time may start in the middle of the buffer, so the room passed on shrinks by its offset.
  int rc = tpe_time_text_complete(t, cap - static_cast<size_t>(t - buf));
  if (rc) return rc;
  return time_fields(t, out);
}

// --- TIMESTAMP from text -----------------------------------------------------

bool literal_is_space(const char *m, int32_t chars) {
  for (int32_t i = 0; i < chars; i++)
    if (!is_space(m[i])) return false;
  // An empty run is not white space, so the caller's special case needs at least one character.
  return chars > 0;
}

int timestamp_from_model(const char *text, const char *fmt, tpe_timestamp_t *out) {
  tpe_timestamp_t rec;
  const char *m = fmt, *t = text;
  while (*m && *t) {
    int32_t chars = 0, width = 0;
    int32_t kind = date_format_token(m, &chars, &width);
    if (kind == DFMT_LITERAL && literal_is_space(m, chars)) {
      // White space matches any run of white space.
      if (!is_space(*t)) return TPE_DT_BAD_FORMAT;
      t = skip_space(t);
      m += chars;
      continue;
    }
    if (date_format_parse_element(m, kind, t, &width, &rec, DFMT_VALUE_TIMESTAMP)) return TPE_DT_BAD_FORMAT;
    m += chars;
    t += width;
  }
  // Elements store what they read without a range check, so both parts are checked before the
  // record is handed out.
  int rc = time_check(rec.time.hour, rec.time.minute, rec.time.second, rec.time.ms);
  if (rc) return rc;
  rc = tpe_date_check(rec.date.year, rec.date.month, rec.date.day);
  if (rc) return rc;
  rec.time.pad = 0;
  *out = rec;
  return 0;
}

int timestamp_from_text(char *buf, size_t cap, const char *fmt, tpe_timestamp_t *out) {
  char *s = const_cast<char *>(skip_space(buf));
  if (!*s) return TPE_DT_BAD_DATE_TEXT;
  if (!tpe_format_is_blank(fmt)) return timestamp_from_model(s, fmt, out);
  tpe_timestamp_t v;
  int rc = date_from_plain_text(s, &v.date);
  if (rc) return rc;
  char *blank = strchr(s, ' ');
  char *t = blank ? const_cast<char *>(skip_space(blank)) : nullptr;
  if (t && *t) {
    // Passes the same buffer with `t` inside it, so that missing seconds and milliseconds can be
    // appended in place.
    rc = time_from_text(buf, cap, t, nullptr, &v.time);
    if (rc) return rc;
  }
  *out = v;
  return 0;
}

// --- text out ----------------------------------------------------------------

// printf's "%0<width>d": the sign counts toward the width.
char *put_padded(char *p, int32_t v, int width) {
  // The common fields, a month, a day or a year that fills its width: their
  // digit pairs straight into place.
  if (width == 2 && v >= 0 && v < 100) {
    memcpy(p, tpe_digit_pairs + 2 * v, 2);
    return p + 2;
  }
  if (width == 4 && v >= 0 && v < 10000) {
    memcpy(p, tpe_digit_pairs + 2 * (v / 100), 2);
    memcpy(p + 2, tpe_digit_pairs + 2 * (v % 100), 2);
    return p + 4;
  }
  // Negating as unsigned keeps the lowest int32_t value from overflowing.
  uint32_t u = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
  if (v < 0) {
    *p++ = '-';
    width--;
  }
  int n = 1;
  // The limit is 64 bits wide because a ten-digit value takes it to 10000000000, beyond 32 bits.
  for (uint64_t limit = 10; u >= limit; limit *= 10) n++;
  // Written from the right, two digits at a time; once the value is used up
  // its pairs are "00", which is the padding.
  char *const end = p + (n > width ? n : width);
  // For 45 in width 3 the pair "45" goes in first, and the one place left gets '0', giving "045".
  char *d = end;
  while (d - p >= 2) {
    d -= 2;
    memcpy(d, tpe_digit_pairs + 2 * (u % 100), 2);
    u /= 100;
  }
  if (d > p) *--d = static_cast<char>('0' + u % 10);
  return end;
}

// Copies a finished text into the caller's buffer, cut to n - 1 characters.
int put_cut(const char *text, size_t len, int32_t n, char *buf) {
  // With no room for a character besides the terminator nothing is written, not even the
  // terminator.
  if (n <= 1) return 0;
  if (len > static_cast<size_t>(n - 1)) len = static_cast<size_t>(n - 1);
  memcpy(buf, text, len);
  buf[len] = '\0';
  return 0;
}

int put_model(const char *fmt, const void *value, int32_t value_kind, int32_t n, char *buf) {
  // The same rule as in put_cut: a size of 1 or less leaves the buffer untouched.
  if (n <= 1) return 0;
  int32_t pos = 0;
  buf[0] = '\0';
  for (const char *m = fmt; *m;) {
    int32_t chars = 0, width = 0;
    int32_t kind = date_format_token(m, &chars, &width);
    // Elements are never cut: one whose width no longer fits is left out,
    // and the elements after it are still written when they fit.
    if (pos + width <= n - 1) {
      // The fit test before this call reserves the terminator's byte too. With n = 7, "yyyy-mm-dd"
      // yields "2024--": mm and dd do not fit, but the second dash does.
      int rc = date_format_put_element(m, kind, &width, value, value_kind, buf, pos);
      if (rc) return rc;
      pos += width;
    }
    m += chars;
  }
  buf[pos] = '\0';
  return 0;
}

// The named DATE layouts, in the order of their fields.
enum date_layout_t { LAYOUT_NONE, LAYOUT_YMD_DASH, LAYOUT_MDY, LAYOUT_DMY, LAYOUT_YMD_SLASH };

// These comparisons ignore case, unlike the element spellings. A named layout is cut in mid-field
// when the buffer is short, whereas a model drops whole elements.
date_layout_t named_layout(const char *fmt) {
  if (!strcasecmp(fmt, "YYYY-MM-DD")) return LAYOUT_YMD_DASH;
  if (!strcasecmp(fmt, "MM/DD/YYYY")) return LAYOUT_MDY;
  if (!strcasecmp(fmt, "DD/MM/YYYY")) return LAYOUT_DMY;
  if (!strcasecmp(fmt, "YYYY/MM/DD")) return LAYOUT_YMD_SLASH;
  return LAYOUT_NONE;
}

// Adds up slot widths, so the result is an upper limit: quotes in a literal are counted although
// they are not written.
int32_t model_width(const char *fmt) {
  int32_t sum = 0;
  for (const char *m = fmt; *m;) {
    int32_t chars = 0, width = 0;
    date_format_token(m, &chars, &width);
    sum += width;
    m += chars;
  }
  return sum;
}

int32_t text_width(const char *fmt, int32_t blank_width, int32_t *width) {
  // A blank model returns the fixed width and leaves *width alone. Otherwise the sum is added to
  // *width, so the caller must have set it before the call.
  if (tpe_format_is_blank(fmt)) return blank_width;
  *width += model_width(fmt);
  return *width;
}

}  // namespace

// --- DATE word and calendar ----------------------------------------------------

uint32_t tpe_date_word(const tpe_date_t &d) {
  // The year takes the low 16 bits, the month the next 8 and the day the top 8: March 5, 2024 is
  // 0x050307E8. Words therefore do not sort by date. The cast to uint16_t keeps a negative year
  // from spilling into month and day.
  return static_cast<uint16_t>(d.year) | static_cast<uint32_t>(d.month) << 16 |
         static_cast<uint32_t>(d.day) << 24;
}

tpe_date_t tpe_date_from_word(uint32_t word) {
  tpe_date_t d;
  d.year = static_cast<int16_t>(word & 0xffff);
  d.month = static_cast<uint8_t>(word >> 16);
  d.day = static_cast<uint8_t>(word >> 24);
  return d;
}

int tpe_is_leap_year(int32_t year) {
  if (year % 4) return 0;
  // Before 1800 every fourth year counts, so 1700 is a leap year. The bound need not be 1752,
  // because no century year lies between the two.
  return year < 1800 || year % 100 != 0 || year % 400 == 0;
}

int tpe_days_in_month(int32_t year, int32_t month) {
  // A bad month has 0 days, so no day can be valid in it.
  if (month < 1 || month > 12) return 0;
  if (month == 2) return tpe_is_leap_year(year) ? 29 : 28;
  return kDaysInMonth[month - 1];
}

int tpe_date_check(int32_t year, int32_t month, int32_t day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12) return TPE_DT_BAD_DATE;
  if (day < 1 || day > tpe_days_in_month(year, month)) return TPE_DT_BAD_DATE;
  // The eleven days left out in September 1752 do not exist. daynum_unchecked would give them
  // numbers that belong to other dates.
  if (year == 1752 && month == 9 && day >= 3 && day <= 13) return TPE_DT_BAD_DATE;
  return 0;
}

int tpe_date_to_daynum(uint32_t date, int32_t *out) {
  tpe_date_t d = tpe_date_from_word(date);
  *out = 0;
  int rc = tpe_date_check(d.year, d.month, d.day);
  if (rc) return rc;
  *out = daynum_unchecked(d.year, d.month, d.day);
  return 0;
}

int tpe_daynum_to_date(int32_t daynum, tpe_date_t *out) {
  if (daynum < TPE_DAYNUM_MIN || daynum > TPE_DAYNUM_MAX) return TPE_DT_BAD_DATE;
  // The estimate is within a year; the loops settle it.
  int32_t y = 1900 + static_cast<int32_t>((daynum - 1) / 365.2425);
  // Keeps the estimate inside the calendar, so the search starts from a valid year.
  if (y < 1) y = 1;
  if (y > 9999) y = 9999;
  while (y > 1 && daynum_unchecked(y, 1, 1) > daynum) y--;
  while (y < 9999 && daynum_unchecked(y + 1, 1, 1) <= daynum) y++;
  int32_t off = daynum - daynum_unchecked(y, 1, 1);
  const int32_t kGapStart = 244 + 2;  // 1752-09-03 as a day of its year, from 0
  // Undoes the 11-day shift of daynum_unchecked. September 14, 1752 has offset 246, becomes 257,
  // and after the 244 days up to August leaves 13, which is day 14.
  if (y == 1752 && off >= kGapStart) off += 11;
  int32_t m = 1;
  for (; m < 12 && off >= tpe_days_in_month(y, m); m++) off -= tpe_days_in_month(y, m);
  out->year = static_cast<int16_t>(y);
  out->month = static_cast<uint8_t>(m);
  out->day = static_cast<uint8_t>(off + 1);
  return 0;
}

int tpe_date_weekday(uint32_t date) {
  int32_t dn = 0;
  int rc = tpe_date_to_daynum(date, &dn);
  if (rc) return rc;
  // January 1, 1900 is day 1 and a Monday, so Sunday is 0. The second remainder handles negative
  // numbers: -53798 % 7 is -3, which turns into 4, a Thursday.
  return ((dn % 7) + 7) % 7;
}

int tpe_date_weekday2(uint32_t date) { return tpe_date_weekday(date); }

int tpe_time_to_ms(const tpe_time_t *t, int32_t *out) {
  if (t->hour > 23 || t->minute > 59 || t->second > 59 || t->ms > 999) return TPE_DT_BAD_TIME;
  *out = t->hour * 3600000 + t->minute * 60000 + t->second * 1000 + t->ms;
  return 0;
}

int tpe_ms_to_time(int32_t ms, tpe_time_t *out) {
  if (ms < 0 || ms > 86399999) return TPE_DT_BAD_TIME;
  // The inverse of tpe_time_to_ms: 45296789 becomes 12:34:56 and 789 ms.
  time_store(ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000, out);
  return 0;
}

// --- names and markers -----------------------------------------------------------

int tpe_month_from_name(const char *name) {
  static const char kNames[] = "janfebmaraprmayjunjulaugsepoctnovdec";
  if (!name) return TPE_DT_BAD_DATE_TEXT;
  // Compares at multiples of three, so letters that straddle two names cannot match. The name has
  // to be in small letters; characters after the third are ignored.
  for (int i = 0; i < 12; i++)
    if (!strncmp(name, kNames + 3 * i, 3)) return i + 1;
  return TPE_DT_BAD_DATE_TEXT;
}

int tpe_month_from_name2(const char *name) { return tpe_month_from_name(name); }

int tpe_ampm_marker(const char *text, int *pm) {
  if (!text) return 0;
  while (*text == ' ') text++;
  char a = static_cast<char>(text[0] | 0x20);
  if (a != 'a' && a != 'p') return 0;
  int len = 0;
  // The marker has to end the text, so "PM" followed by anything, even a blank, is not recognised.
  // The length returned leaves out the blanks skipped in front, and *pm is set only when a marker
  // is found.
  if ((text[1] | 0x20) == 'm' && !text[2])
    len = 2;
  else if (text[1] == '.' && (text[2] | 0x20) == 'm' && text[3] == '.' && !text[4])
    len = 4;
  if (len && pm) *pm = a == 'p';
  return len;
}

int tpe_time_text_complete(char *text, size_t cap) {
  char *p = const_cast<char *>(skip_space(text));
  // Takes one or two digits and moves `p` past them; a third digit is left to fail the next
  // separator test.
  auto digits = [&p]() {
    if (!is_digit(*p)) return false;
    p++;
    if (is_digit(*p)) p++;
    return true;
  };
  auto append = [&](char *at, const char *tail) -> int {
    // Counts the terminator as well and refuses rather than cut the tail.
    size_t need = static_cast<size_t>(at - text) + strlen(tail) + 1;
    if (need > cap) return TPE_DT_BAD_TIME_TEXT;
    memcpy(at, tail, strlen(tail) + 1);
    return 0;
  };
  auto only_blanks = [](const char *q) {
    while (*q == ' ') q++;
    return *q == '\0';
  };
  if (!digits()) return TPE_DT_BAD_TIME_TEXT;  // hour
  // An hour may stand alone only with a marker, as in "10 PM". Text with a marker is left
  // unchanged, since nothing can be appended behind the marker; time_fields takes the missing
  // fields as 0.
  if (tpe_ampm_marker(p, nullptr)) return 0;
  if (*p++ != ':' || !digits()) return TPE_DT_BAD_TIME_TEXT;  // minutes
  // "10:20" becomes "10:20:00:000". The tail is written at `p`, so it replaces trailing blanks.
  if (only_blanks(p)) return append(p, ":00:000");
  if (tpe_ampm_marker(p, nullptr)) return 0;
  if (*p++ != ':' || !digits()) return TPE_DT_BAD_TIME_TEXT;  // seconds
  if (only_blanks(p)) return append(p, ":000");
  if (tpe_ampm_marker(p, nullptr)) return 0;
  if ((*p != '.' && *p != ':') || !is_digit(p[1])) return TPE_DT_BAD_TIME_TEXT;
  for (p++; is_digit(*p); p++) {
  }
  if (only_blanks(p) || tpe_ampm_marker(p, nullptr)) return 0;
  return TPE_DT_BAD_TIME_TEXT;
}

int tpe_check_date_text(const char *text) {
  if (!text) return TPE_DT_BAD_DATE_TEXT;
  const char *p = skip_space(text);
  auto digits = [&p](int most) {
    int n = 0;
    while (n < most && is_digit(*p)) p++, n++;
    return n > 0;
  };
  auto sep = [&p]() { return (*p == '-' || *p == '/') ? (p++, true) : false; };
  // Tests the shape only: "99/99/9999" passes, while "2024-03-05" fails because its first field
  // has more than two digits.
  if (!digits(2) || !sep() || !digits(2) || !sep() || !digits(4)) return TPE_DT_BAD_DATE_TEXT;
  while (*p == ' ') p++;
  return *p ? TPE_DT_BAD_DATE_TEXT : 0;
}

int tpe_check_date_text2(const char *text) { return tpe_check_date_text(text); }

int tpe_two_digit_year(int32_t *year) {
  int32_t c = tpe_y2k_cutoff(-1);
  // A result of -1 stands for no cutoff. With a cutoff of 50, 49 becomes 2049 and 50 becomes 1950.
  if (c == -1) return TPE_DT_BAD_DATE_TEXT;
  *year = *year < c ? 2000 + *year : 1900 + *year;
  return 0;
}

int tpe_format_is_blank(const char *fmt) {
  if (!fmt) return 1;
  return *skip_space(fmt) == '\0';
}

// --- converters --------------------------------------------------------------------

int tpe_to_date(int32_t src_code, int32_t src_len, const void *src, const char *fmt, int32_t, void *dst) {
  switch (src_code) {
    case SQL_DATE:
    case SQL_TIMESTAMP:
      // A timestamp begins with its date, so copying the leading bytes drops the time part.
      memcpy(dst, src, sizeof(tpe_date_t));
      return 0;
    case SQL_CHAR:
    case SQL_VARCHAR:
      break;
    default:
      return TPE_ERR_BAD_TYPES;
  }
  text_copy_t copy;
  int rc = text_copy(&copy, src_len, src);
  if (rc) return rc;
  tpe_date_t d;
  rc = date_from_text(copy.text, fmt, &d);
  if (rc) return rc;
  memcpy(dst, &d, sizeof d);
  return 0;
}

int tpe_to_time(int32_t src_code, int32_t src_len, const void *src, const char *fmt, int32_t, void *dst) {
  switch (src_code) {
    case SQL_TIME:
      memcpy(dst, src, sizeof(tpe_time_t));
      return 0;
    case SQL_TIMESTAMP:
      memcpy(dst, static_cast<const char *>(src) + sizeof(tpe_date_t), sizeof(tpe_time_t));
      return 0;
    case SQL_CHAR:
    case SQL_VARCHAR:
      break;
    default:
      return TPE_ERR_BAD_TYPES;
  }
  text_copy_t copy;
  int rc = text_copy(&copy, src_len, src);
  if (rc) return rc;
  tpe_time_t t;
  // The scratch copy is passed both as buffer and as start, because the time text may be completed
  // in place.
  rc = time_from_text(copy.text, copy.cap, copy.text, fmt, &t);
  if (rc) return rc;
  memcpy(dst, &t, sizeof t);
  return 0;
}

int tpe_to_timestamp(int32_t src_code, int32_t src_len, const void *src, const char *fmt, int32_t,
                     void *dst) {
  switch (src_code) {
    case SQL_DATE: {
      tpe_timestamp_t ts;
      memcpy(&ts.date, src, sizeof ts.date);
      memcpy(dst, &ts, sizeof ts);
      return 0;
    }
    case SQL_TIMESTAMP:
      memcpy(dst, src, sizeof(tpe_timestamp_t));
      return 0;
    case SQL_CHAR:
    case SQL_VARCHAR:
      break;
    default:
      return TPE_ERR_BAD_TYPES;
  }
  text_copy_t copy;
  int rc = text_copy(&copy, src_len, src);
  if (rc) return rc;
  tpe_timestamp_t ts;
  rc = timestamp_from_text(copy.text, copy.cap, fmt, &ts);
  if (rc) return rc;
  memcpy(dst, &ts, sizeof ts);
  return 0;
}

// --- text writers --------------------------------------------------------------------

int tpe_date_to_text_fmt(uint32_t date, const char *fmt, int32_t n, char *buf) {
  if (n <= 1) return 0;
  tpe_date_t d = tpe_date_from_word(date);
  date_layout_t layout = LAYOUT_NONE;
  if (tpe_format_is_blank(fmt)) {
    static const date_layout_t kByOrder[3] = {LAYOUT_MDY, LAYOUT_DMY, LAYOUT_YMD_SLASH};
    // An order setting outside 0 to 2 falls back to month first instead of reading past the table.
    layout = tpe_date_order < 3 ? kByOrder[tpe_date_order] : LAYOUT_MDY;
  } else {
    layout = named_layout(fmt);
    if (layout == LAYOUT_NONE) return put_model(fmt, &d, DFMT_VALUE_DATE, n, buf);
  }
  char text[32];
  char *p = text;
  switch (layout) {
    case LAYOUT_MDY:
    case LAYOUT_DMY:
      p = put_padded(p, layout == LAYOUT_MDY ? d.month : d.day, 2);
      *p++ = '/';
      p = put_padded(p, layout == LAYOUT_MDY ? d.day : d.month, 2);
      *p++ = '/';
      p = put_padded(p, d.year, 4);
      break;
    case LAYOUT_NONE:  // a model, written above
    case LAYOUT_YMD_DASH:
    case LAYOUT_YMD_SLASH: {
      char sep = layout == LAYOUT_YMD_DASH ? '-' : '/';
      p = put_padded(p, d.year, 4);
      *p++ = sep;
      p = put_padded(p, d.month, 2);
      *p++ = sep;
      p = put_padded(p, d.day, 2);
      break;
    }
  }
  return put_cut(text, static_cast<size_t>(p - text), n, buf);
}

int tpe_time_to_text_fmt(const tpe_time_t *t, const char *fmt, int32_t n, char *buf) {
  if (n <= 1) return 0;
  if (!tpe_format_is_blank(fmt)) return put_model(fmt, t, DFMT_VALUE_TIME, n, buf);
  char text[32];
  char *p = put_padded(text, t->hour, 2);
  *p++ = ':';
  p = put_padded(p, t->minute, 2);
  *p++ = ':';
  p = put_padded(p, t->second, 2);
  *p++ = ':';
  // Milliseconds follow a colon and are padded to three digits, so time_fields reads them back as
  // a count: 5 ms is written ":005".
  p = put_padded(p, t->ms, 3);
  return put_cut(text, static_cast<size_t>(p - text), n, buf);
}

int tpe_timestamp_to_text_fmt(const tpe_timestamp_t *ts, const char *fmt, int32_t n, char *buf) {
  if (n <= 1) return 0;
  if (!tpe_format_is_blank(fmt)) return put_model(fmt, ts, DFMT_VALUE_TIMESTAMP, n, buf);
  char text[48];
  // The year comes first whatever tpe_date_order says, and date_from_plain_text recognises it by
  // its four digits under each setting.
  char *p = put_padded(text, ts->date.year, 4);
  *p++ = '-';
  p = put_padded(p, ts->date.month, 2);
  *p++ = '-';
  p = put_padded(p, ts->date.day, 2);
  *p++ = ' ';
  p = put_padded(p, ts->time.hour, 2);
  *p++ = ':';
  p = put_padded(p, ts->time.minute, 2);
  *p++ = ':';
  p = put_padded(p, ts->time.second, 2);
  *p++ = ':';
  p = put_padded(p, ts->time.ms, 3);
  return put_cut(text, static_cast<size_t>(p - text), n, buf);
}

// Ten characters hold a default layout with a four-digit year, such as "03/05/2024".
int32_t tpe_date_text_width(const char *fmt, int32_t *width) { return text_width(fmt, 10, width); }
int32_t tpe_time_text_width(const char *fmt, int32_t *width) { return text_width(fmt, 8, width); }
int32_t tpe_timestamp_text_width(const char *fmt, int32_t *width) { return text_width(fmt, 24, width); }
