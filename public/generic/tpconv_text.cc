// Number-text checks and trims shared by every conversion from text.
#include <cstring>

#include "public/generic/tpconv.h"

namespace {

constexpr int k_bad_number_text = -20232;

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Skips the leading white space; null when nothing else follows, which makes
// empty and all-white texts fail both checks.
const char *skip_leading_white(const char *p) {
  while (is_white(*p)) p++;
  return *p ? p : nullptr;
}

}  // namespace

int tpe_check_number_text(const char *text) {
  if (!text) return k_bad_number_text;
  const char *p = skip_leading_white(text);
  if (!p) return k_bad_number_text;
  if (*p == '+' || *p == '-') p++;
  while (is_digit(*p)) p++;
  if (*p == '.') {
    p++;
    while (is_digit(*p)) p++;
  }
  if (*p == 'e' || *p == 'E') {
    p++;
    if (*p == '+' || *p == '-') p++;
    if (!is_digit(*p)) return k_bad_number_text;
    while (is_digit(*p)) p++;
  }
  return *p ? k_bad_number_text : 0;
}

int tpe_check_integer_text(const char *text) {
  if (!text) return k_bad_number_text;
  const char *p = skip_leading_white(text);
  if (!p) return k_bad_number_text;
  if (*p == '+' || *p == '-') p++;
  while (is_digit(*p)) p++;
  if (*p == '.') {
    p++;
    while (*p == '0') p++;
  }
  return *p ? k_bad_number_text : 0;
}

char *tpe_trim_number_text(char *text) {
  if (!text) return text;
  for (size_t n = strlen(text); n > 0 && text[n - 1] == ' '; n--) text[n - 1] = '\0';
  return text;
}

char *tpe_trim_blanks(char *text) { return tpe_trim_number_text(text); }
