#include "frontend/lang/qrun_lex.h"
#include "public/os/os_sys.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "frontend/qrun_print.h"
#include "frontend/qrun_state.h"

namespace tk = qrun_tok;

// One byte more than the longest token, so that the character ending a token
// of full length can still be looked at, and the terminator.
char QRUN_text[QRUN_TOKEN_MAX + 2];
int32_t QRUN_leng = 0;
qrun_lval_t QRUN_lval;
int32_t QRUN_lineno = 1;

char qrun_cmd_text[QRUN_CMD_TEXT_MAX + 1];
char *qrun_cmd_text_end = qrun_cmd_text;
int16_t qrun_sql_mode = 0;
int32_t qrun_body_mode = 0;
char qrun_string_ring[QRUN_STRING_RING_SIZE];
int32_t qrun_string_ring_pos = 0;
int32_t qrun_lex_end_seen = 0;

const qrun_keyword_t qrun_keywords[QRUN_KEYWORD_COUNT + 1] = {
    {"ADD", tk::ADD},
    {"AVG", tk::AVG},
    {"AVERAGE", tk::AVG},
    {"ALTER", tk::ALTER},
    {"ALL", tk::ALL},
    {"AS", tk::AS},
    {"ATTA", tk::ATTA},
    {"ATTACH", tk::ATTACH},
    {"AUTOCOMMIT", tk::AUTOCOMMIT},
    {"BEGIN", tk::BEGIN_KW},
    {"BOTTOM", tk::BOTTOM},
    {"BREAK", tk::BREAK},
    {"BUFFER", tk::BUFFER},
    {"CALL", tk::CALL},
    {"CENTER", tk::CENTER},
    {"CLEAR", tk::CLEAR},
    {"CLOSE", tk::CLOSE},
    {"CLUSTER", tk::CLUSTER},
    {"COMPUTE", tk::COMPUTE},
    {"COLUMN", tk::COLUMN},
    {"COL", tk::COL},
    {"COMMAND", tk::COMMAND},
    {"COMMIT", tk::COMMIT},
    {"COMMITTED", tk::COMMITTED},
    {"CONNECT", tk::CONNECT},
    {"CONNECTION", tk::CONNECTION},
    {"COST", tk::COST},
    {"COUNT", tk::COUNT},
    {"CREATE", tk::CREATE_KW},
    {"CURRENT", tk::CURRENT},
    {"DATABASE", tk::DATABASE},
    {"DECLARE", tk::DECLARE},
    {"DEFINE", tk::DEFINE_KW},
    {"DEFAULT", tk::DEFAULT_KW},
    {"DELETE", tk::DELETE_KW},
    {"DETACH", tk::DETACH},
    {"DESCRIBE", tk::DESCRIBE},
    {"DISPLAY", tk::DISPLAY},
    {"DISCONNECT", tk::DISCONNECT},
    {"DROP", tk::DROP},
    {"ECHO", tk::QRUN_ECHO},
    {"ECHO", tk::YV_ECHO_CMD},  // shadowed by the row above
    {"EDIT", tk::EDIT},
    {"ELSE", tk::ELSE_KW},
    {"END", tk::END},
    {"EXECUTE", tk::EXECUTE},
    {"EXIT", tk::EXIT},
    {"EXPLAIN", tk::EXPLAIN},
    {"FETCH", tk::FETCH},
    {"FILTER", tk::FILTER},
    {"FLUSH", tk::FLUSH},
    {"FORMAT", tk::FORMAT},
    {"FUNCTION", tk::FUNCTION},
    {"GET", tk::GET},
    {"GRANT", tk::GRANT},
    {"HEADING", tk::HEADING},
    {"HELP", tk::HELP},
    {"HISTORY", tk::HISTORY},
    {"HOST", tk::HOST},
    {"IF_EXISTS", tk::IF_EXISTS},
    {"IF_NOT_EXISTS", tk::IF_NOT_EXISTS},
    {"IN", tk::IN_KW},
    {"INDEXES", tk::INDEXES},
    {"INSERT", tk::INSERT},
    {"ISOLATION", tk::ISOLATION},
    {"LEFT", tk::LEFT},
    {"LEVEL", tk::LEVEL},
    {"LIST", tk::LIST_KW},
    {"LOCK", tk::LOCK},
    {"LINES", tk::LINES},
    {"LINESIZE", tk::LINESIZE},
    {"MAX", tk::MAX_KW},
    {"MAXIMUM", tk::MAX_KW},
    {"MINIMUM", tk::MIN_KW},
    {"MIN", tk::MIN_KW},
    {"NUM", tk::NUM},
    {"OF", tk::OF},
    {"OFF", tk::OFF},
    {"ON", tk::ON},
    {"OPEN", tk::OPEN},
    {"PAGE", tk::PAGE},
    {"PAGESIZE", tk::PGSZ},
    {"PROCEDURE", tk::PROCEDURE},
    {"PREPARE", tk::PREPARE},
    {"PUT", tk::PUT},
    {"QUIT", tk::QUIT},
    {"READ", tk::READ},
    {"RECOVER", tk::RECOVER},
    {"RENAME", tk::RENAME},
    {"REPEATABLE", tk::REPEATABLE},
    {"REPORT", tk::REPORT},
    {"REVOKE", tk::REVOKE},
    {"ROW", tk::ROW},
    {"RIGHT", tk::RIGHT},
    {"ROLLBACK", tk::ROLLBACK},
    {"RUN", tk::RUN},
    {"SAVE", tk::SAVE},
    {"PAUSE", tk::PAUSE},
    {"SEGMENT", tk::SEGMENT},
    {"SELECT", tk::SELECT},
    {"WITH", tk::WITH},
    {"SCHEMA", tk::SCHEMA},
    {"SERIALIZABLE", tk::SERIALIZABLE_KW},
    {"SET", tk::SET},
    {"SKIP", tk::SKIP},
    {"SHOW", tk::SHOW},
    {"SPOOL", tk::SPOOL},
    {"START", tk::START},
    {"SUM", tk::SUM},
    {"TABLE", tk::TABLE},
    {"TITLE", tk::TITLE},
    {"TIME", tk::TIME},
    {"TIMING", tk::TIMING},
    {"TO", tk::TO_KW},
    {"TOP", tk::YVTOP},
    {"TRANSACTION", tk::TRANSACTION},
    {"TRIGGER", tk::TRIGGER},
    {"TRUNCATE", tk::TRUNCATE},
    {"UNCOMMITTED", tk::UNCOMMITTED},
    {"USER", tk::USER},
    {"USING", tk::USING},
    {"UPDATE", tk::UPDATE},
    {"WORK", tk::WORK},
    {nullptr, 0},
};

namespace {

// Rule numbers (see QRUN_look): the ones the code names.
enum : int {
  RULE_END = 0,
  RULE_BLANKS = 1,
  RULE_CR = 2,
  RULE_NEWLINE = 3,
  RULE_ECHO_LINE = 11,
  RULE_NUMBER = 27,
  RULE_IMPORT_LINE = 28,
  RULE_BEGIN_LINE = 29,
  RULE_END_LINE = 30,
  RULE_BODY_TEXT = 31,
  RULE_IF_EXISTS = 32,
  RULE_IF_NOT_EXISTS = 33,
  RULE_WORD = 34,
  RULE_SQUOTE = 35,
  RULE_DQUOTE = 36,
  RULE_COMMENT = 37,
  RULE_OTHER = 38,
  RULE_TOO_LONG = 39,  // a match over the token limit, dropped whole
};

struct short_form_t {
  const char *text;
  int rule;
  int32_t token;
};
const short_form_t short_forms[] = {
    {"R", 12, tk::RUN},     {"E", 13, tk::EDIT},    {"Q", 14, tk::EXIT},  {"HI", 15, tk::HISTORY},
    {"I", 16, tk::INDEXES}, {"L", 17, tk::LIST_KW}, {"SH", 18, tk::HOST}, {"T", 19, tk::TABLE},
    {"S", 20, tk::SAVE},    {"HE", 21, tk::HELP},   {"G", 22, tk::GET},   {"ST", 23, tk::START},
};

struct single_char_t {
  char c;
  int rule;
  int32_t token;
};
const single_char_t single_chars[] = {
    {'!', 4, tk::BANG}, {';', 5, tk::SEMI},   {',', 6, tk::COMMA}, {'.', 7, tk::DOT},   {'=', 8, tk::EQUALS},
    {'@', 9, tk::ATTA}, {'?', 10, tk::PMARK}, {'(', 24, tk::LPAR}, {')', 25, tk::RPAR}, {'{', 26, tk::ODBCES},
};

enum : int { COND_INITIAL, COND_BODY };
int cond = COND_INITIAL;
int prev_char = '\n';  // rules anchored at a line start apply after a newline

// Characters given back to the input: a stack whose top is read next. It
// never holds more than one failed match and a rewritten IF EXISTS.
constexpr int32_t PUSHBACK_SIZE = 2 * (QRUN_TOKEN_MAX + 2);
char pushback[PUSHBACK_SIZE];
int32_t pushback_len = 0;

// The match in hand: QRUN_text[0..la_len) read so far.
int32_t la_len = 0;
bool la_eof = false;       // the stream ended after them
bool la_too_long = false;  // a match wanted more than the token limit

int32_t last_token = 0;
int32_t last_rule = 0;
int32_t token_offset = 0;

// The stream in hand ended (getc gave EOF): what was typed before the end
// does not make the next reader of that stream start within a line.
bool stream_ended = false;

// The push-back and the line-start state belong to one stream. When QRUN_in
// is switched to another stream (a RUN file, an @file parsed from inside an
// action), what was looked at on the stream left behind is parked and comes
// back when that stream is read again, so neither reads the other's input.
struct parked_t {
  FILE *fp = nullptr;
  int prev = '\n';
  char *chars = nullptr;
  int32_t len = 0;
};
constexpr int PARKED_MAX = 32;
parked_t parked[PARKED_MAX];
FILE *pushback_fp = nullptr;

void drop_parked(parked_t *p) {
  free(p->chars);
  *p = parked_t();
}

void sync_stream() {
  if (QRUN_in == pushback_fp) return;
  if (pushback_fp != nullptr && (pushback_len > 0 || (prev_char != '\n' && !stream_ended))) {
    parked_t *slot = nullptr;
    for (parked_t &p : parked) {
      if (p.fp == pushback_fp) drop_parked(&p);
      if (p.fp == nullptr && slot == nullptr) slot = &p;
    }
    if (slot != nullptr) {
      slot->chars = static_cast<char *>(malloc(pushback_len > 0 ? pushback_len : 1));
      if (slot->chars != nullptr) {
        memcpy(slot->chars, pushback, pushback_len);
        slot->len = pushback_len;
        slot->prev = prev_char;
        slot->fp = pushback_fp;
      }
    }
  }
  pushback_len = 0;
  prev_char = '\n';
  stream_ended = false;
  for (parked_t &p : parked) {
    if (p.fp != QRUN_in || QRUN_in == nullptr) continue;
    memcpy(pushback, p.chars, p.len);
    pushback_len = p.len;
    prev_char = p.prev;
    drop_parked(&p);
  }
  pushback_fp = QRUN_in;
}

// Strings too long for the ring: two buffers used in turn.
char spill[2][QRUN_TOKEN_MAX + 1];
int spill_next = 0;

// An interrupt came while the scanner waited for a terminal line: the input
// reads as ended until the input loop has dropped what was typed.
bool input_interrupted = false;

// Whether the stream's own buffer holds nothing: the next getc would wait.
bool stream_buffer_empty(FILE *fp) { return fp->_IO_read_ptr >= fp->_IO_read_end; }

int raw_getc() {
  if (pushback_len > 0) return static_cast<unsigned char>(pushback[--pushback_len]);
  if (input_interrupted) return EOF;
  int c = QRUN_LEX_FROM_STREAM;
  if (qrun_lex_terminal_getc != nullptr && stream_buffer_empty(QRUN_in)) c = qrun_lex_terminal_getc(QRUN_in);
  if (c == QRUN_LEX_INTERRUPTED) {
    input_interrupted = true;
    return EOF;
  }
  // Only the main thread reads the command input (the interrupt's purge takes
  // no lock either), so no lock is taken per byte.
  if (c == QRUN_LEX_FROM_STREAM) c = getc_unlocked(QRUN_in);
  if (c == '\n') QRUN_lineno++;
  stream_ended = c == EOF;
  return c;
}

void push(int c) {
  if (pushback_len < PUSHBACK_SIZE) pushback[pushback_len++] = static_cast<char>(c);
}

// The i-th character of the match in hand, read on demand; -1 past the end of
// the stream or past the token limit. A NUL is returned as 0, which no
// pattern accepts.
int peek(int32_t i) {
  while (la_len <= i) {
    if (la_eof || la_too_long) return -1;
    if (la_len > QRUN_TOKEN_MAX) {
      la_too_long = true;
      return -1;
    }
    int c = raw_getc();
    if (c == EOF) {
      la_eof = true;
      return -1;
    }
    QRUN_text[la_len++] = static_cast<char>(c);
  }
  return static_cast<unsigned char>(QRUN_text[i]);
}

// Gives back what the match in hand read beyond its first n characters.
void give_back(int32_t n) {
  for (int32_t i = la_len - 1; i >= n; i--) push(static_cast<unsigned char>(QRUN_text[i]));
  la_len = n;
}

bool is_blank(int c) { return c == ' ' || c == '\t'; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_word_start(int c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '\\' || c == ']' || c >= 127;
}
bool is_word_char(int c) { return is_word_start(c) || is_digit(c); }
bool same_letter(int c, char upper) {
  return c == upper || (upper >= 'A' && upper <= 'Z' && c == upper + 32);
}

int32_t blank_run(int32_t i) {
  while (is_blank(peek(i))) i++;
  return i;
}

int32_t digit_run(int32_t i) {
  while (is_digit(peek(i))) i++;
  return i;
}

// Optional blanks, then `word` in any case: the length matched, or 0.
int32_t match_blanks_word(const char *word) {
  int32_t i = blank_run(0);
  for (const char *w = word; *w; w++, i++) {
    if (!same_letter(peek(i), *w)) return 0;
  }
  return i;
}

// A line of blanks, `word` and blanks, with the newline that ends it.
int32_t match_word_line(const char *word) {
  int32_t i = match_blanks_word(word);
  if (i == 0) return 0;
  i = blank_run(i);
  return peek(i) == '\n' ? i + 1 : 0;
}

// IF, then for each word: one or more blanks and the word.
int32_t match_if(const char *const *words) {
  if (!same_letter(peek(0), 'I') || !same_letter(peek(1), 'F')) return 0;
  int32_t i = 2;
  for (; *words; words++) {
    int32_t j = blank_run(i);
    if (j == i) return 0;
    i = j;
    for (const char *w = *words; *w; w++, i++) {
      if (!same_letter(peek(i), *w)) return 0;
    }
  }
  return i;
}

// A quoted string on one line in which a doubled quote stands for itself: the
// longest prefix that closes, or 0.
int32_t match_quoted(int quote) {
  int32_t i = 1, closes = 0;
  bool inside = true;
  for (;; i++) {
    int c = peek(i);
    if (inside) {
      if (c == quote) {
        inside = false;
        closes = i + 1;
      } else if (c <= 0 || c == '\n') {
        break;
      }
    } else if (c == quote) {
      inside = true;
    } else {
      break;
    }
  }
  return closes;
}

// "--" and the rest of the line with its newline; a comment on the last line
// of the input ends with the input.
int32_t match_comment() {
  int32_t i = 2;
  int c;
  while ((c = peek(i)) > 0 && c != '\n') i++;
  return c == '\n' ? i + 1 : i;
}

struct best_t {
  int rule = 0;
  int32_t len = 0;
  void offer(int r, int32_t n) {
    if (n > len || (n == len && n > 0 && r < rule)) {
      rule = r;
      len = n;
    }
  }
};

void match_initial(best_t *b, int c, bool bol) {
  static const char *const if_exists[] = {"EXISTS", nullptr};
  static const char *const if_not_exists[] = {"NOT", "EXISTS", nullptr};
  b->offer(RULE_OTHER, 1);
  if (is_blank(c)) b->offer(RULE_BLANKS, blank_run(0));
  if (c == '\r') b->offer(RULE_CR, 1);
  if (c == '\n') b->offer(RULE_NEWLINE, 1);
  for (const single_char_t &s : single_chars) {
    if (c == s.c) b->offer(s.rule, 1);
  }
  if (is_digit(c)) b->offer(RULE_NUMBER, digit_run(0));
  if (c == '-') {
    int d = peek(1);
    if (is_digit(d)) b->offer(RULE_NUMBER, digit_run(1));
    if (d == '-') b->offer(RULE_COMMENT, match_comment());
  }
  if (c == '\'') b->offer(RULE_SQUOTE, match_quoted(c));
  if (c == '"') b->offer(RULE_DQUOTE, match_quoted(c));
  if (is_word_start(c)) {
    int32_t n = 1;
    while (is_word_char(peek(n))) n++;
    b->offer(RULE_WORD, n);
    if (n <= 2) {
      for (const short_form_t &s : short_forms) {
        if (static_cast<int32_t>(strlen(s.text)) != n) continue;
        if (same_letter(c, s.text[0]) && (n == 1 || same_letter(peek(1), s.text[1]))) b->offer(s.rule, n);
      }
    }
    if (same_letter(c, 'I')) {
      b->offer(RULE_IF_EXISTS, match_if(if_exists));
      b->offer(RULE_IF_NOT_EXISTS, match_if(if_not_exists));
    }
  }
  if (bol) {
    if (is_blank(c) || same_letter(c, 'E')) b->offer(RULE_ECHO_LINE, match_blanks_word("ECHO"));
    if (is_blank(c) || same_letter(c, 'I')) b->offer(RULE_IMPORT_LINE, match_word_line("IMPORT"));
    if (is_blank(c) || same_letter(c, 'B')) b->offer(RULE_BEGIN_LINE, match_word_line("BEGIN"));
  }
}

void match_body(best_t *b, int c, bool bol) {
  if (c == '\n') {
    b->offer(RULE_NEWLINE, 1);
    return;
  }
  int32_t n = 0;
  for (int d = c; d > 0 && d != '\n'; d = peek(++n)) {
  }
  b->offer(RULE_BODY_TEXT, n);
  if (is_blank(c)) b->offer(RULE_BLANKS, blank_run(0));
  if (c == '\r') b->offer(RULE_CR, 1);
  if (bol) {
    b->offer(RULE_IMPORT_LINE, match_word_line("IMPORT"));
    b->offer(RULE_BEGIN_LINE, match_word_line("BEGIN"));
    int32_t e = match_blanks_word("END");
    if (e > 0) b->offer(RULE_END_LINE, blank_run(e));
  }
}

int32_t read_number() {
  const char *p = QRUN_text;
  bool negative = *p == '-';
  if (negative) p++;
  int64_t v = 0;
  for (; is_digit(*p); p++) {
    if (v <= INT32_MAX) v = v * 10 + (*p - '0');
  }
  if (negative) v = -v;
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// The token that overflowed the command text and so came back as LONGCMD
// (0 when the last token was no such one): a ';' or a line end that
// overflowed still ends the statement or the line it closed, and the
// readers after the refusal must not take the next one with it.
int32_t long_token = 0;

int finish(int32_t token) {
  last_token = token;
  if (token != tk::LONGCMD) long_token = 0;
  if (token == 0) {
    // The end stands after everything read: that is where a report points.
    token_offset = static_cast<int32_t>(qrun_cmd_text_end - qrun_cmd_text);
    qrun_lex_end_seen = 1;
  }
  return token;
}

// The rows of the keyword table grouped by the first letter of their text,
// each group in table order: a word is compared only with the rows that can
// equal it, and the first such row still wins. Every row's text begins with
// a letter.
struct keyword_index_t {
  int16_t rows[QRUN_KEYWORD_COUNT] = {};
  int16_t start[27] = {};  // the rows of letter L: rows[start[L]] .. rows[start[L + 1] - 1]
  int16_t length[QRUN_KEYWORD_COUNT] = {};
};

const keyword_index_t &keyword_index() {
  static const keyword_index_t index = [] {
    keyword_index_t x;
    int16_t count[26] = {};
    for (int32_t row = 0; row < QRUN_KEYWORD_COUNT; row++) {
      x.length[row] = static_cast<int16_t>(strlen(qrun_keywords[row].text));
      count[qrun_keywords[row].text[0] - 'A']++;
    }
    for (int32_t letter = 0; letter < 26; letter++) x.start[letter + 1] = x.start[letter] + count[letter];
    int16_t next[26];
    memcpy(next, x.start, sizeof next);
    for (int32_t row = 0; row < QRUN_KEYWORD_COUNT; row++)
      x.rows[next[qrun_keywords[row].text[0] - 'A']++] = row;
    return x;
  }();
  return index;
}

int32_t word_token() {
  if (!qrun_sql_mode) {
    int32_t t = qrun_keyword_lookup(QRUN_text, QRUN_leng);
    if (t != 0) return t;
  }
  int32_t n = QRUN_leng < QRUN_IDENT_MAX ? QRUN_leng : QRUN_IDENT_MAX;
  memcpy(QRUN_lval.ident, QRUN_text, n);
  QRUN_lval.ident[n] = '\0';
  if (QRUN_leng > QRUN_IDENT_MAX) {
    QRUN_text[QRUN_IDENT_MAX] = '\0';
    QRUN_leng = QRUN_IDENT_MAX;
  }
  return tk::IDENTIFIER;
}

void unput_text(const char *text) {
  for (int32_t i = static_cast<int32_t>(strlen(text)) - 1; i >= 0; i--)
    push(static_cast<unsigned char>(text[i]));
}

// Reads on to where a token too long to keep would end, the first
// `held` of its characters being in QRUN_text already, so that scanning goes
// on at a token boundary: a ';' or a quote inside the dropped text is not
// taken for one of its own. A quoted string ends at its closing quote, a
// comment or body line at its newline, any other run at its first character
// of another kind; a newline is always left for the line's end.
void skip_long_token(int32_t held) {
  int first = static_cast<unsigned char>(QRUN_text[0]);
  int last = static_cast<unsigned char>(QRUN_text[held - 1]);
  if (last == '\n') {
    push('\n');
    return;
  }
  bool comment = held > 1 && first == '-' && QRUN_text[1] == '-';
  bool quoted = cond == COND_INITIAL && (first == '\'' || first == '"');
  bool inside = true;  // within the quotes, as match_quoted walks them
  for (int32_t i = 1; quoted && i < held; i++) {
    if (QRUN_text[i] == first) inside = !inside;
  }
  for (;;) {
    int c = raw_getc();
    if (c == EOF) return;
    bool more;
    if (c == '\n') {
      more = false;
    } else if (cond == COND_BODY || comment) {
      more = true;
    } else if (quoted) {
      more = inside || c == first;
      if (c == first) inside = !inside;
    } else if (is_blank(first)) {
      more = is_blank(c);
    } else if (is_word_start(first)) {
      more = is_word_char(c);
    } else {
      more = is_digit(c);
    }
    if (!more) {
      push(c);
      return;
    }
  }
}

}  // namespace

int QRUN_look() {
  sync_stream();
  la_len = 0;
  la_eof = false;
  la_too_long = false;
  int c = peek(0);
  best_t best;
  if (c > 0) {
    bool bol = prev_char == '\n';
    if (cond == COND_BODY) {
      match_body(&best, c, bol);
    } else {
      match_initial(&best, c, bol);
    }
  }
  if (la_too_long || best.len > QRUN_TOKEN_MAX) {
    fprintf(QRUN_out, "Input string too long, limit %d\n", QRUN_TOKEN_MAX);
    fflush(QRUN_out);
    skip_long_token(la_len);
    prev_char = 0;  // within the line still: the dropped token was no line start
    la_len = 0;
    QRUN_text[0] = '\0';
    QRUN_leng = 0;
    return RULE_TOO_LONG;
  }
  if (best.rule == RULE_END) {
    // End of file, or a NUL, which is used up so that a later call reads on.
    la_len = 0;
    QRUN_text[0] = '\0';
    QRUN_leng = 0;
    return RULE_END;
  }
  give_back(best.len);
  QRUN_text[best.len] = '\0';
  QRUN_leng = best.len;
  prev_char = static_cast<unsigned char>(QRUN_text[best.len - 1]);
  return best.rule;
}

int QRUN_lex() {
  for (;;) {
    int rule = QRUN_look();
    last_rule = rule;
    int32_t token = 0;
    switch (rule) {
      case RULE_END:
        QRUN_wrap();
        return finish(0);
      case RULE_BLANKS:
      case RULE_CR:
        if (QRUN_accumulate() != 0) return finish(tk::LONGCMD);
        continue;
      case RULE_NEWLINE:
        token = tk::NL;
        break;
      case RULE_ECHO_LINE:
        token = tk::YV_ECHO_CMD;
        break;
      case RULE_NUMBER:
        QRUN_lval.num = read_number();
        token = tk::NUMBER;
        break;
      case RULE_IMPORT_LINE:
      case RULE_BEGIN_LINE:
        // The newline stays in the input to end the line as usual.
        QRUN_text[--QRUN_leng] = '\0';
        push('\n');
        prev_char = QRUN_leng > 0 ? static_cast<unsigned char>(QRUN_text[QRUN_leng - 1]) : '\n';
        if (rule == RULE_BEGIN_LINE && cond == COND_INITIAL && !qrun_body_mode) {
          token = tk::BEGIN_KW;
        } else {
          cond = COND_BODY;
          QRUN_lval.str = QRUN_text;
          token = tk::STRING;
        }
        break;
      case RULE_END_LINE:
        cond = COND_INITIAL;
        token = tk::END;
        break;
      case RULE_BODY_TEXT:
        QRUN_lval.str = QRUN_text;
        token = tk::STRING;
        break;
      case RULE_IF_EXISTS:
        unput_text("IF_EXISTS");
        continue;
      case RULE_IF_NOT_EXISTS:
        unput_text("IF_NOT_EXISTS");
        continue;
      case RULE_WORD:
        if (QRUN_accumulate() != 0) return finish(tk::LONGCMD);
        return finish(word_token());
      case RULE_SQUOTE:
      case RULE_DQUOTE:
        if (QRUN_accumulate() != 0) return finish(tk::LONGCMD);
        QRUN_lval.str = qrun_string_ring_store(QRUN_text + 1, QRUN_leng - 2);
        return finish(tk::STRING);
      case RULE_COMMENT:
        if (!qrun_sql_mode) {
          token_offset = static_cast<int32_t>(qrun_cmd_text_end - qrun_cmd_text);
          return finish(tk::DASH);
        }
        token = tk::DASH;
        break;
      case RULE_OTHER:
        token = tk::UNKNOWN;
        break;
      case RULE_TOO_LONG:
        // The command the token stood in cannot be run: its text so far goes
        // with it, as after a command-text overflow.
        qrun_text_reset();
        token_offset = 0;
        return finish(tk::LONGCMD);
      default:
        if (rule >= 4 && rule <= 26) {
          for (const single_char_t &s : single_chars) {
            if (s.rule == rule) token = s.token;
          }
          for (const short_form_t &s : short_forms) {
            if (s.rule == rule) token = s.token;
          }
        }
        if (token == 0) {
          fprintf(QRUN_out, "bad switch QRUN_look %d", rule);
          continue;
        }
        break;
    }
    if (QRUN_accumulate() != 0) {
      long_token = token;
      return finish(tk::LONGCMD);
    }
    return finish(token);
  }
}

int QRUN_accumulate() {
  int32_t held = static_cast<int32_t>(qrun_cmd_text_end - qrun_cmd_text);
  if (held + QRUN_leng > QRUN_CMD_TEXT_MAX) {
    qrun_print("BUFFER OVERFLOW, Command too long\n", 0);
    qrun_text_reset();
    token_offset = 0;
    return tk::LONGCMD;
  }
  token_offset = held;
  memcpy(qrun_cmd_text_end, QRUN_text, QRUN_leng);
  qrun_cmd_text_end += QRUN_leng;
  *qrun_cmd_text_end = '\0';
  return 0;
}

void QRUN_begin_initial() { cond = COND_INITIAL; }

int QRUN_wrap() { return 1; }

int QRUN_input() {
  sync_stream();
  int c = raw_getc();
  if (c == EOF) return 0;
  prev_char = c;
  return c;
}

void QRUN_unput(int c) {
  sync_stream();
  push(c);
}

void QRUN_output(int c) { putc(c, QRUN_out); }

int QRUN_back(const int32_t *list, int32_t value) {
  for (; list != nullptr && *list != 0; list++) {
    if (*list == value) return 1;
  }
  return 0;
}

void qrun_text_reset() {
  qrun_cmd_text_end = qrun_cmd_text;
  qrun_cmd_text[0] = '\0';
}

const char *qrun_string_ring_store(const char *text, int32_t length) {
  if (length < 0) length = 0;
  if (length > QRUN_TOKEN_MAX) length = QRUN_TOKEN_MAX;
  char *copy;
  if (length + 1 > QRUN_STRING_RING_SIZE) {
    copy = spill[spill_next];
    spill_next ^= 1;
  } else {
    if (qrun_string_ring_pos + length + 1 > QRUN_STRING_RING_SIZE) qrun_string_ring_pos = 0;
    copy = qrun_string_ring + qrun_string_ring_pos;
    qrun_string_ring_pos += length + 1;
  }
  memmove(copy, text, length);
  copy[length] = '\0';
  return copy;
}

int32_t qrun_keyword_lookup(const char *text, int32_t length) {
  if (length > 255) length = 255;
  if (length <= 0) return 0;
  char upper[256];
  for (int32_t i = 0; i < length; i++) {
    int c = static_cast<unsigned char>(text[i]);
    upper[i] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  }
  int letter = static_cast<unsigned char>(upper[0]) - 'A';
  if (letter < 0 || letter >= 26) return 0;
  const keyword_index_t &index = keyword_index();
  for (int32_t i = index.start[letter]; i < index.start[letter + 1]; i++) {
    int32_t row = index.rows[i];
    if (index.length[row] == length && memcmp(qrun_keywords[row].text, upper, length) == 0) {
      return qrun_keywords[row].token;
    }
  }
  return 0;
}

int qrun_is_digit(int c) { return is_digit(c) ? 1 : 0; }
int qrun_is_upper(int c) { return c >= 'A' && c <= 'Z' ? 1 : 0; }
int qrun_to_lower(int c) { return qrun_is_upper(c) ? c + 32 : c; }
int qrun_is_print(int c) { return isprint(c) ? 1 : 0; }

int32_t qrun_lex_last_token() { return last_token; }
int32_t qrun_lex_last_rule() { return last_rule; }
int32_t qrun_lex_token_offset() { return token_offset; }

qrun_lex_mark_t qrun_lex_mark() {
  qrun_lex_mark_t m;
  m.token = last_token;
  m.rule = last_rule;
  m.offset = token_offset;
  return m;
}

void qrun_lex_restore(const qrun_lex_mark_t &mark) {
  last_token = mark.token;
  last_rule = mark.rule;
  token_offset = mark.offset;
}

bool qrun_token_ends_line(int32_t token) { return token == tk::NL || token == tk::DASH || token == 0; }

int32_t qrun_lex_overflowed_token() { return last_token == tk::LONGCMD ? long_token : 0; }

bool qrun_token_has_newline(int32_t token) {
  return token == tk::NL || (token == tk::DASH && QRUN_leng > 0 && QRUN_text[QRUN_leng - 1] == '\n');
}

void qrun_lex_unread_line(const char *text) {
  sync_stream();
  unput_text(text);
  cond = COND_INITIAL;
  prev_char = '\n';
  last_token = tk::NL;
  last_rule = RULE_NEWLINE;
  token_offset = 0;
}

bool qrun_lex_finish_line() {
  sync_stream();
  la_len = 0;
  la_eof = false;
  la_too_long = false;
  int32_t i = 0;
  int c;
  while ((c = peek(i)) == ' ' || c == '\t' || c == '\r') i++;
  if (c == '\n' || la_eof) {
    la_len = 0;
    if (c == '\n') prev_char = '\n';
    return true;
  }
  give_back(0);  // the next token begins with the blanks, as in a script
  return false;
}

int (*qrun_lex_terminal_getc)(FILE *in) = nullptr;

bool qrun_lex_interrupted() { return input_interrupted; }

bool qrun_lex_end_interrupt() {
  if (!input_interrupted) return false;
  input_interrupted = false;
  qrun_lex_forget_stream(QRUN_in);
  cond = COND_INITIAL;
  prev_char = '\n';
  la_len = 0;
  la_eof = false;
  la_too_long = false;
  qrun_lex_end_seen = 0;
  last_token = 0;
  last_rule = 0;
  token_offset = 0;
  return true;
}

void qrun_lex_forget_stream(FILE *fp) {
  if (fp == nullptr) return;
  for (parked_t &p : parked) {
    if (p.fp == fp) drop_parked(&p);
  }
  if (pushback_fp == fp) {
    pushback_len = 0;
    prev_char = '\n';
    stream_ended = false;
    pushback_fp = nullptr;
  }
}

void qrun_lex_reset() {
  pushback_len = 0;
  for (parked_t &p : parked) drop_parked(&p);
  pushback_fp = nullptr;
  stream_ended = false;
  cond = COND_INITIAL;
  prev_char = '\n';
  la_len = 0;
  qrun_text_reset();
  qrun_sql_mode = 0;
  qrun_body_mode = 0;
  qrun_string_ring_pos = 0;
  last_token = 0;
  last_rule = 0;
  token_offset = 0;
  qrun_lex_end_seen = 0;
  QRUN_text[0] = '\0';
  QRUN_leng = 0;
}
