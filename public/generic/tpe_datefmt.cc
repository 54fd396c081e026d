// Cutting, writing and reading the elements of date and time format models.
#include "public/generic/tpe_datefmt.h"

#include <cstdio>
#include <cstring>

#include "public/generic/tpe_datetime.h"
#include "public/os/os_mem.h"

namespace {

// Cuts a format model into elements and converts one element at a time between text and a binary
// date, time or timestamp. date_format_token finds the kind, model length and slot width in the
// spelling tables; its caller passes kind and width on to date_format_put_element or
// date_format_parse_element, then steps ahead by the model length and by the width that comes
// back. Writing formats into a small buffer and cuts the result to the slot. Reading changes only
// the fields the element stands for in the caller's record, so range checks of the finished value
// are the caller's work.
struct spelling_t {
  const char *text;
  int32_t kind;
  int32_t width;
};

// Within one first letter, a spelling comes before every spelling that is a
// prefix of it, so the first match is the longest.
const spelling_t kSpellA[] = {{"A.D.", 2, 4}, {"A.D", 2, 3},   {"AD", 1, 2},   {"A.M.", 53, 4},
                              {"A.M", 53, 3}, {"AM", 51, 2},   {"a.d.", 2, 4}, {"a.d", 2, 3},
                              {"ad", 1, 2},   {"a.m.", 53, 4}, {"a.m", 53, 3}, {"am", 51, 2},
                              {nullptr, 0, 0}};
const spelling_t kSpellB[] = {{"B.C.", 4, 4}, {"BC", 3, 2}, {"b.c.", 4, 4}, {"bc", 3, 2}, {nullptr, 0, 0}};
const spelling_t kSpellC[] = {{"CC", 5, 2}, {"cc", 5, 2}, {nullptr, 0, 0}};
const spelling_t kSpellD[] = {{"DAY", 7, 9}, {"Day", 7, 9}, {"day", 7, 9},  {"DY", 10, 3}, {"Dy", 10, 3},
                              {"dy", 10, 3}, {"DDD", 9, 3}, {"ddd", 9, 3},  {"DD", 8, 2},  {"dd", 8, 2},
                              {"D", 6, 1},   {"d", 6, 1},   {nullptr, 0, 0}};
// The width is that of the written slot, not of the spelling: HH24 takes four model characters but
// fills two.
const spelling_t kSpellH[] = {{"HH24", 57, 2}, {"hh24", 57, 2}, {"HH12", 56, 2}, {"hh12", 56, 2},
                              {"HH", 55, 2},   {"hh", 55, 2},   {nullptr, 0, 0}};
const spelling_t kSpellJ[] = {{"J", 11, 8}, {"j", 11, 8}, {nullptr, 0, 0}};
const spelling_t kSpellM[] = {{"MONTH", 14, 9}, {"Month", 14, 9}, {"month", 14, 9}, {"MON", 13, 3},
                              {"Mon", 13, 3},   {"mon", 13, 3},   {"MM", 12, 2},    {"mm", 12, 2},
                              {"MI", 58, 2},    {"mi", 58, 2},    {"MLS", 61, 3},   {"mls", 61, 3},
                              {"M", 27, 1},     {"m", 27, 1},     {nullptr, 0, 0}};
const spelling_t kSpellP[] = {
    {"P.M.", 54, 4}, {"PM", 52, 2}, {"p.m.", 54, 4}, {"pm", 52, 2}, {nullptr, 0, 0}};
const spelling_t kSpellQ[] = {{"Q", 16, 1}, {"q", 16, 1}, {nullptr, 0, 0}};
const spelling_t kSpellS[] = {{"SCC", 17, 3},   {"scc", 17, 3},   {"SYYYY", 18, 5},
                              {"syyyy", 18, 5}, {"SSSSS", 60, 5}, {"sssss", 60, 5},
                              {"SS", 59, 2},    {"ss", 59, 2},    {nullptr, 0, 0}};
const spelling_t kSpellT[] = {{"TH", 19, 2}, {"Th", 19, 2}, {"th", 19, 2}, {nullptr, 0, 0}};
const spelling_t kSpellW[] = {{"WW", 21, 2}, {"ww", 21, 2}, {"W", 20, 1}, {"w", 20, 1}, {nullptr, 0, 0}};
// Both cases are listed in full because matching is exact. "Yyyy" is therefore no YYYY: it is cut
// into Y and then yyy.
const spelling_t kSpellY[] = {{"Y,YYY", 23, 5}, {"y,yyy", 23, 5}, {"YYYY", 26, 4}, {"yyyy", 26, 4},
                              {"YYY", 25, 3},   {"yyy", 25, 3},   {"YY", 24, 2},   {"yy", 24, 2},
                              {"Y", 22, 1},     {"y", 22, 1},     {nullptr, 0, 0}};

// Setting bit 0x20 folds a capital onto its small letter, so both cases share one table.
// match_element passes ASCII letters only; a letter that starts no element gives null.
const spelling_t *spellings_for(char c) {
  switch (c | 0x20) {
    case 'a':
      return kSpellA;
    case 'b':
      return kSpellB;
    case 'c':
      return kSpellC;
    case 'd':
      return kSpellD;
    case 'h':
      return kSpellH;
    case 'j':
      return kSpellJ;
    case 'm':
      return kSpellM;
    case 'p':
      return kSpellP;
    case 'q':
      return kSpellQ;
    case 's':
      return kSpellS;
    case 't':
      return kSpellT;
    case 'w':
      return kSpellW;
    case 'y':
      return kSpellY;
    default:
      return nullptr;
  }
}

// The element spelled at `model`, or null when it starts none.
const spelling_t *match_element(const char *model) {
  char c = *model;
  if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return nullptr;
  const spelling_t *s = spellings_for(c);
  for (; s && s->text; s++)
    if (!strncmp(model, s->text, strlen(s->text))) return s;
  return nullptr;
}

const char *const kMonthNames[12] = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",   "MAY",      "JUNE",
                                     "JULY",    "AUGUST",   "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};
const char *const kDayNames[7] = {"SUNDAY",   "MONDAY", "TUESDAY", "WEDNESDAY",
                                  "THURSDAY", "FRIDAY", "SATURDAY"};
// Days before each month of a common year; day_of_year adds the leap day from March on.
const int kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_digit(c) || is_lower(c) || is_upper(c); }

// Names are written in capitals and lowered from the first character for an
// all-lower spelling ("day"), from the second for a capitalised one ("Day").
void apply_name_case(const char *model, char *text) {
  // Only the first two model characters decide: "day" gives 0, "Day" gives 1, and "DAY" gives -1,
  // which leaves the capitals alone.
  int from = is_lower(model[0]) ? 0 : (is_upper(model[0]) && is_lower(model[1])) ? 1 : -1;
  if (from < 0) return;
  for (char *p = text + from; *p; p++)
    if (is_upper(*p)) *p = static_cast<char>(*p - 'A' + 'a');
}

// The suffix for the last digit written so far; a '0' before that digit
// becomes a blank (the 1st is " 1ST").
const char *ordinal_suffix(char *out, int32_t pos) {
  // Steps back over literal text to the last digit, so the suffix still finds its number when
  // something stands between them. With no digit at all the answer is TH.
  int32_t i = pos - 1;
  while (i >= 0 && !is_digit(out[i])) i--;
  if (i < 0) return "TH";
  char prev = i > 0 ? out[i - 1] : '\0';
  if (prev == '0') out[i - 1] = ' ';
  // The tens digit must be tested before the last digit: 11, 12 and 13 take TH, while 21 goes on
  // to the switch and takes ST.
  if (prev == '1') return "TH";
  switch (out[i]) {
    case '1':
      return "ST";
    case '2':
      return "ND";
    case '3':
      return "RD";
    default:
      return "TH";
  }
}

// Needs a month of 1 to 12, since it indexes the table with it. March 1, 2024 gives 59 + 1 + 1 =
// 61.
int day_of_year(const tpe_date_t &d) {
  return kDaysBefore[d.month - 1] + (d.month > 2 && tpe_is_leap_year(d.year) ? 1 : 0) + d.day;
}

// The value's parts, by value kind.
struct parts_t {
  tpe_date_t date;
  tpe_time_t time;
};

// Copies only the part the value kind has, because a DATE or TIME value is shorter than a
// timestamp and must not be read past its end.
parts_t load_parts(const void *value, int32_t value_kind) {
  parts_t v;
  if (value_kind == DFMT_VALUE_DATE)
    memcpy(&v.date, value, sizeof v.date);
  else if (value_kind == DFMT_VALUE_TIME)
    memcpy(&v.time, value, sizeof v.time);
  else {
    const tpe_timestamp_t *ts = static_cast<const tpe_timestamp_t *>(value);
    v.date = ts->date;
    v.time = ts->time;
  }
  return v;
}

// The literal text as written: double quotes left out, two single quotes
// written as one.
int32_t literal_text(const char *model, int32_t chars, char *text) {
  // The output never outgrows the model run, so a slot of `chars` plus one byte for the terminator
  // is enough.
  int32_t n = 0;
  for (int32_t i = 0; i < chars; i++) {
    if (model[i] == '"') continue;
    if (model[i] == '\'' && i + 1 < chars && model[i + 1] == '\'') i++;
    text[n++] = model[i];
  }
  text[n] = '\0';
  return n;
}

// Writes the text of one element (not a literal) into `text`; its length or
// a negative code.
int element_text(const char *model, int32_t kind, const parts_t &v, char *out, int32_t pos, char *text,
                 size_t cap) {
  const tpe_date_t &d = v.date;
  const tpe_time_t &t = v.time;
  // Guards the table lookups by month below; a value from the caller may hold a month of 0 or
  // above 12.
  bool month_ok = d.month >= 1 && d.month <= 12;
  uint32_t word = tpe_date_word(d);
  int32_t dn = 0;
  int wd = 0;
  switch (kind) {
    case DFMT_AD:
    case DFMT_BC:
      return snprintf(text, cap, "%s", d.year >= 0 ? "AD" : "BC");
    case DFMT_AD_DOTS:
    case DFMT_BC_DOTS:
      return snprintf(text, cap, "%s", d.year >= 0 ? "A.D." : "B.C.");
    case DFMT_CC:
      return snprintf(text, cap, "%02d", d.year / 100 + 1);
    case DFMT_D:
      // The weekday goes through the day number, so the whole date is checked and an invalid one
      // returns its negative code instead of a text length.
      if ((wd = tpe_date_weekday(word)) < 0) return wd;
      return snprintf(text, cap, "%1d", wd + 1);
    case DFMT_DAY:
    case DFMT_DY:
      if ((wd = tpe_date_weekday(word)) < 0) return wd;
      snprintf(text, cap, kind == DFMT_DAY ? "%-9.9s" : "%3.3s", kDayNames[wd]);
      apply_name_case(model, text);
      return static_cast<int>(strlen(text));
    case DFMT_DD:
      return snprintf(text, cap, "%02d", d.day);
    case DFMT_DDD:
    case DFMT_WW:
      if (!month_ok) return TPE_DT_BAD_DATE;
      // Weeks are counted from January 1, whatever weekday that is: February 1 is day 32, and (32
      // - 1) / 7 + 1 gives week 5.
      return kind == DFMT_DDD ? snprintf(text, cap, "%03d", day_of_year(d))
                              : snprintf(text, cap, "%02d", (day_of_year(d) - 1) / 7 + 1);
    case DFMT_J: {
      int rc = tpe_date_to_daynum(word, &dn);
      if (rc) return rc;
      return snprintf(text, cap, "%08d", dn);
    }
    case DFMT_MM:
    case DFMT_M:  // "%02d" in a one-wide slot: the first digit stays
      return snprintf(text, cap, "%02d", d.month);
    case DFMT_MON:
    case DFMT_MONTH:
      if (!month_ok) return TPE_DT_BAD_DATE;
      // The precision cuts and the width pads: MON keeps three letters, while MONTH fills nine, so
      // "MAY" is followed by six blanks.
      snprintf(text, cap, kind == DFMT_MON ? "%-3.3s" : "%-9.9s", kMonthNames[d.month - 1]);
      apply_name_case(model, text);
      return static_cast<int>(strlen(text));
    case DFMT_Q:
      return snprintf(text, cap, "%1d", (d.month - 1) / 3 + 1);
    case DFMT_SCC:
      return snprintf(text, cap, "%c%02d", d.year < 0 ? '-' : ' ', (d.year < 0 ? -d.year : d.year) / 100 + 1);
    case DFMT_SYYYY:
      return snprintf(text, cap, "%c%04d", d.year < 0 ? '-' : ' ', d.year < 0 ? -d.year : d.year);
    case DFMT_TH:
      // The suffix depends on the text already in `out`, not on the value, which is why the
      // position is handed down to here.
      snprintf(text, cap, "%s", ordinal_suffix(out, pos));
      apply_name_case(model, text);
      return 2;
    case DFMT_W:
      // Days 1 to 7 are week 1 and day 8 starts week 2, without regard to weekdays.
      return snprintf(text, cap, "%1d", (d.day - 1) / 7 + 1);
    case DFMT_Y:
      return snprintf(text, cap, "%1d", d.year % 10);
    case DFMT_Y_YYY:
      // 2024 is written "2,024". A year below 1000 has no thousands digit to set apart, so 987
      // becomes "00987", still five wide.
      if (d.year >= 1000) return snprintf(text, cap, "%1d,%03d", d.year / 1000, d.year % 1000);
      return snprintf(text, cap, "%05d", d.year);
    case DFMT_YY:
      return snprintf(text, cap, "%02d", d.year % 100);
    case DFMT_YYYY:
      return snprintf(text, cap, "%04d", d.year);
    case DFMT_AM:
    case DFMT_PM:
    case DFMT_AM_DOTS:
    case DFMT_PM_DOTS: {
      bool dots = kind == DFMT_AM_DOTS || kind == DFMT_PM_DOTS;
      bool pm = t.hour >= 12;
      const char *marker = dots ? (pm ? "P.M." : "A.M.") : (pm ? "PM" : "AM");
      if (is_lower(model[0])) marker = dots ? (pm ? "p.m." : "a.m.") : (pm ? "pm" : "am");
      return snprintf(text, cap, "%s", marker);
    }
    case DFMT_HH:
    case DFMT_HH24:
      return snprintf(text, cap, "%02d", t.hour);
    case DFMT_HH12:
      // Counts 0 to 11 in each half of the day: noon is written 00 and 13 is written 01. Reading
      // HH12 folds the hour in the same way.
      return snprintf(text, cap, "%02d", t.hour > 11 ? t.hour - 12 : t.hour);
    case DFMT_MI:
      return snprintf(text, cap, "%02d", t.minute);
    case DFMT_SS:
      return snprintf(text, cap, "%02d", t.second);
    case DFMT_SSSSS:
      return snprintf(text, cap, "%05d", t.hour * 3600 + t.minute * 60 + t.second);
    case DFMT_MLS:
      return snprintf(text, cap, "%03d", t.ms);
    default:  // YYY and anything unknown
      return TPE_DT_BAD_FORMAT;
  }
}

// --- reading ----------------------------------------------------------------

// os_atoi of at most `most` leading digits; *used is the digit count.
int32_t read_number(const char *text, int32_t most, int32_t *used) {
  // Stopping at 15 digits keeps the last byte zero, so the copy is terminated whatever `most` is.
  char digits[16] = {};
  int32_t n = 0;
  while (n < most && n < 15 && is_digit(text[n])) {
    digits[n] = text[n];
    n++;
  }
  *used = n;
  return os_atoi(digits);
}

// Years read from a model; a number outside the calendar's years is stored
// as 0 so that the date check refuses it instead of a 16-bit wrap.
int16_t year_value(int32_t n) { return static_cast<int16_t>(n >= 1 && n <= 9999 ? n : 0); }

// A DATE model accepts fewer elements for reading than for writing: a weekday or a quarter can be
// written but is refused here, as it sets no field.
bool reads_in_date_model(int32_t kind) {
  switch (kind) {
    case DFMT_DD:
    case DFMT_MM:
    case DFMT_M:
    case DFMT_MON:
    case DFMT_MONTH:
    case DFMT_SYYYY:
    case DFMT_YYYY:
    case DFMT_YY:
    case DFMT_Y:
    case DFMT_Y_YYY:
    case DFMT_TH:
      return true;
    default:
      return false;
  }
}

// Counts no further than the terminator, so elements that take a fixed number of characters cannot
// step past the end of a short text.
size_t bounded_len(const char *text, size_t most) { return strnlen(text, most); }

}  // namespace

// Kind 15, the literal, lies inside the date range but belongs to neither group, so literals pass
// for each value kind.
int date_format_is_date_kind(int32_t kind) { return (kind >= 1 && kind <= 14) || (kind >= 16 && kind <= 27); }
int date_format_is_time_kind(int32_t kind) { return kind >= 51 && kind <= 61; }

int32_t date_format_token(const char *model, int32_t *chars, int32_t *width) {
  *chars = 0;
  *width = 0;
  if (!model || !*model) return -1;
  if (const spelling_t *s = match_element(model)) {
    *chars = static_cast<int32_t>(strlen(s->text));
    *width = s->width;
    return s->kind;
  }
  // A literal run: up to the next element; quoted text is literal throughout.
  const char *p = model;
  // The run takes at least one character, so a loop that adds *chars to its model pointer always
  // moves on. Element spellings inside quotes are jumped over and do not end the run.
  while (*p && (p == model || *p == '"' || !match_element(p))) {
    if (*p == '"') {
      // A quote without a partner makes the rest of the model literal.
      const char *close = strchr(p + 1, '"');
      p = close ? close + 1 : p + strlen(p);
    } else {
      p++;
    }
  }
  *chars = static_cast<int32_t>(p - model);
  *width = *chars;
  return DFMT_LITERAL;
}

int date_format_put_element(const char *model, int32_t kind, int32_t *width, const void *value,
                            int32_t value_kind, char *out, int32_t pos) {
  // The slot is saved before *width is cleared, so every error return reports nothing written.
  int32_t slot = *width;
  *width = 0;
  out[pos] = '\0';
  if (kind == DFMT_LITERAL) {
    // A literal writes no more than its model characters: straight into the slot.
    *width = literal_text(model, slot, out + pos);
    return 0;
  }
  // TH has a date kind number but reads only the text before it, so it is let through for TIME
  // values too.
  if (kind != DFMT_TH) {
    if (value_kind == DFMT_VALUE_DATE && date_format_is_time_kind(kind)) return TPE_DT_BAD_FORMAT;
    if (value_kind == DFMT_VALUE_TIME && date_format_is_date_kind(kind)) return TPE_DT_BAD_FORMAT;
  }
  char text[64];
  int32_t len = element_text(model, kind, load_parts(value, value_kind), out, pos, text, sizeof text);
  if (len < 0) return len;
  // A number can be longer than its slot. The cut keeps to the room the caller has set aside,
  // which was reckoned from the slot width.
  if (len > slot) len = slot;
  memcpy(out + pos, text, static_cast<size_t>(len));
  out[pos + len] = '\0';
  *width = len;
  return 0;
}

int date_format_parse_element(const char *model, int32_t kind, const char *text, int32_t *width,
                              tpe_timestamp_t *rec, int32_t value_kind) {
  int32_t w = *width;
  *width = 0;
  if (kind == DFMT_LITERAL) {
    // The comparison ends at the text's terminator, so a text shorter than the literal is a
    // mismatch and not an overrun.
    if (strncmp(text, model, static_cast<size_t>(w))) return TPE_DT_BAD_FORMAT;
    *width = w;
    return 0;
  }
  if (kind == DFMT_YYY) return TPE_DT_BAD_DATE_TEXT;
  if (value_kind == DFMT_VALUE_DATE && !reads_in_date_model(kind)) return TPE_DT_BAD_FORMAT;
  // This test also protects the record: for TIME the date fields share their bytes with the hour,
  // minute and second, so no date element may reach the switch.
  if (value_kind == DFMT_VALUE_TIME && !date_format_is_time_kind(kind) && kind != DFMT_TH)
    return TPE_DT_BAD_FORMAT;
  // Refuses a sign, a blank or the end of the text before any element is read.
  if (!is_alnum(*text)) return TPE_DT_BAD_FORMAT;

  // The time part sits at the record's start for TIME, after the date for
  // TIMESTAMP.
  unsigned char *bytes = reinterpret_cast<unsigned char *>(rec);
  unsigned char *time_at = value_kind == DFMT_VALUE_TIME ? bytes : bytes + sizeof(tpe_date_t);
  tpe_time_t t;
  // Works on a copy that is put back after the switch, so an element that fails leaves the time
  // bytes as they were.
  memcpy(&t, time_at, sizeof t);
  tpe_date_t &d = rec->date;
  int32_t used = 0, n = 0;
  switch (kind) {
    case DFMT_DD:
      d.day = static_cast<uint8_t>(read_number(text, w, &used));
      break;
    case DFMT_MM:
    case DFMT_M:
      d.month = static_cast<uint8_t>(read_number(text, w, &used));
      break;
    case DFMT_MON:
    case DFMT_MONTH: {
      while (is_lower(text[used]) || is_upper(text[used])) used++;
      // All letters are consumed but only three are compared, so MON and MONTH both read "Sep" as
      // well as "September".
      if (used < 3) return TPE_DT_BAD_DATE_TEXT;
      char low[4] = {};
      for (int i = 0; i < 3; i++) low[i] = static_cast<char>(text[i] | 0x20);
      int m = tpe_month_from_name(low);
      if (m < 0) return m;
      d.month = static_cast<uint8_t>(m);
      break;
    }
    case DFMT_SYYYY:
    case DFMT_YYYY:
      d.year = year_value(read_number(text, w, &used));
      break;
    case DFMT_YY:
    case DFMT_Y: {
      // One or two digits need a century. If no cutoff is set, the element fails rather than guess
      // one.
      n = read_number(text, w, &used);
      int rc = tpe_two_digit_year(&n);
      if (rc) return rc;
      d.year = year_value(n);
      break;
    }
    case DFMT_Y_YYY: {
      used = static_cast<int32_t>(bounded_len(text, 5));
      char five[6] = {};
      // "2,024" is read in two pieces: the number before the comma gives 2 and the text from the
      // third character gives 24, together 2024.
      memcpy(five, text, static_cast<size_t>(used));
      int32_t thousands = os_atoi(five);
      int32_t rest = used > 2 ? os_atoi(five + 2) : 0;
      d.year = year_value(rest + 1000 * thousands);
      break;
    }
    case DFMT_TH:
      used = static_cast<int32_t>(bounded_len(text, 2));
      break;
    case DFMT_AM:
    case DFMT_PM:
    case DFMT_AM_DOTS:
    case DFMT_PM_DOTS:
      // The model's marker decides, not the text's.
      used = static_cast<int32_t>(bounded_len(text, static_cast<size_t>(w)));
      // Acts on the hour read so far, so the hour element has to come earlier in the model. An
      // hour of 12 or more is left alone: 3 becomes 15, 12 stays 12.
      if ((kind == DFMT_PM || kind == DFMT_PM_DOTS) && t.hour < 12)
        t.hour = static_cast<uint8_t>(t.hour + 12);
      break;
    case DFMT_HH:
    case DFMT_HH24:
      t.hour = static_cast<uint8_t>(read_number(text, w, &used));
      break;
    case DFMT_HH12:
      n = read_number(text, w, &used);
      // 12 becomes 0, so that a later PM element can add 12 and arrive at noon.
      t.hour = static_cast<uint8_t>(n > 11 ? n - 12 : n);
      break;
    case DFMT_MI:
      t.minute = static_cast<uint8_t>(read_number(text, w, &used));
      break;
    case DFMT_SS:
      t.second = static_cast<uint8_t>(read_number(text, w, &used));
      break;
    case DFMT_SSSSS:
      n = read_number(text, w, &used);
      // 45296 splits into 12:34:56. Five digits can exceed a day: 99999 gives hour 27, which the
      // caller's time check refuses.
      t.hour = static_cast<uint8_t>(n / 3600);
      t.minute = static_cast<uint8_t>(n / 60 % 60);
      t.second = static_cast<uint8_t>(n % 60);
      break;
    case DFMT_MLS:
      // Read as a count, not as decimal places: "5" means 5 ms.
      t.ms = static_cast<uint16_t>(read_number(text, w, &used));
      break;
    default:
      // Elements that read nothing (a TIMESTAMP model's weekday, era, ...)
      // pass over their letters and digits.
      while (used < w && (is_alnum(text[used]) || text[used] == '.')) used++;
      break;
  }
  memcpy(time_at, &t, sizeof t);
  *width = used;
  return 0;
}
