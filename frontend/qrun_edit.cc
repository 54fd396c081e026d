#include "frontend/qrun_edit.h"

#include <histedit.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "frontend/qrun_state.h"

namespace {

constexpr int HISTORY_LINES = 500;
constexpr size_t PROMPT_MAX = 255;
constexpr size_t SEQUENCE_MAX = 32;  // a longer escape sequence is dropped as it comes
constexpr wchar_t ESC = 0x1b;
constexpr wchar_t CTRL_D = 0x04;
constexpr wchar_t CTRL_E = 0x05;
// A byte that begins no character of the locale reaches the editor as this
// plus the byte (a lone surrogate, which no decoded character is) and leaves
// it as the byte again: the line keeps every byte typed.
constexpr wchar_t ESCAPED_BYTE = 0xDC00;

// The escape sequences of editing keys that the editor acts on. Any other
// sequence (a function key, say) is dropped whole, so that no part of it
// lands in the line.
struct edit_key_t {
  const char *sequence;
  const char *function;  // a libedit editor function
};
const edit_key_t keys[] = {
    {"\033[A", "ed-prev-history"}, {"\033OA", "ed-prev-history"},      {"\033[B", "ed-next-history"},
    {"\033OB", "ed-next-history"}, {"\033[C", "ed-next-char"},         {"\033OC", "ed-next-char"},
    {"\033[D", "ed-prev-char"},    {"\033OD", "ed-prev-char"},         {"\033[H", "ed-move-to-beg"},
    {"\033OH", "ed-move-to-beg"},  {"\033[1~", "ed-move-to-beg"},      {"\033[7~", "ed-move-to-beg"},
    {"\033[F", "ed-move-to-end"},  {"\033OF", "ed-move-to-end"},       {"\033[4~", "ed-move-to-end"},
    {"\033[8~", "ed-move-to-end"}, {"\033[3~", "ed-delete-next-char"}, {"\033[1;5C", "em-next-word"},
    {"\033[1;3C", "em-next-word"}, {"\033[5C", "em-next-word"},        {"\033[1;5D", "ed-prev-word"},
    {"\033[1;3D", "ed-prev-word"}, {"\033[5D", "ed-prev-word"},
};

bool known_sequence(const char *sequence) {
  for (const edit_key_t &k : keys) {
    if (strcmp(k.sequence, sequence) == 0) return true;
  }
  return false;
}

bool same_modes(const struct termios &a, const struct termios &b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// The outcome of reading from the terminal.
enum read_result_t { READ_OK, READ_GONE, READ_INTERRUPTED };

struct editor_t {
  EditLine *el = nullptr;
  HistoryW *history = nullptr;
  HistoryW *no_history = nullptr;  // in place of the history while an answer is typed
  FILE *in = nullptr;
  FILE *out = nullptr;
  int fd = -1;
  qrun_edit_wait_t wait = nullptr;
  locale_t locale = static_cast<locale_t>(0);
  struct termios found = {};     // the modes the session found
  std::atomic<bool> raw{false};  // a line is being edited: the editor's modes are on
  struct termios editing = {};   // the editor's modes for the line in hand
  bool have_editing = false;
  wchar_t eof_char = CTRL_D;
  bool gone = false;
  bool interrupted = false;

  // What the terminal gave and the editor has not taken yet: characters
  // decoded, and bytes read ahead of their turn.
  wchar_t queue[SEQUENCE_MAX] = {};
  size_t queue_head = 0, queue_len = 0;
  unsigned char unread[SEQUENCE_MAX] = {};
  size_t unread_len = 0;

  std::string line;  // the line in hand, its newline included
  size_t line_pos = 0;
  std::string answer;
  std::wstring entry;  // a line on its way into the history

  char pending[PROMPT_MAX + 1] = {};  // the prompt of the next line, as written
  size_t pending_len = 0;
  char deferred[PROMPT_MAX + 1] = {};  // the next line's prompt while a question is answered
  size_t deferred_len = 0;
  wchar_t shown[PROMPT_MAX + 1] = {};  // the prompt of the line being edited
};
editor_t ed;
bool editor_on = false;

void queue_char(wchar_t c) {
  if (ed.queue_len < SEQUENCE_MAX) ed.queue[(ed.queue_head + ed.queue_len++) % SEQUENCE_MAX] = c;
}

void unread_bytes(const unsigned char *bytes, size_t n) {
  for (size_t i = n; i > 0 && ed.unread_len < SEQUENCE_MAX; i--) ed.unread[ed.unread_len++] = bytes[i - 1];
}

read_result_t read_byte(unsigned char *b) {
  if (ed.unread_len > 0) {
    *b = ed.unread[--ed.unread_len];
    return READ_OK;
  }
  int kept = qrun_typed_ahead_getc();
  if (kept != EOF) {
    *b = static_cast<unsigned char>(kept);
    return READ_OK;
  }
  for (;;) {
    if (ed.wait != nullptr && !ed.wait(ed.fd)) return READ_INTERRUPTED;
    ssize_t n = read(ed.fd, b, 1);
    if (n == 1) return READ_OK;
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return READ_GONE;  // a hang-up reads 0 bytes in the editor's mode
  }
}

// One character in the editor's locale. Bytes that begin none stand for
// themselves, one at a time.
read_result_t read_char(wchar_t *c) {
  unsigned char bytes[MB_LEN_MAX];
  size_t n = 0;
  for (;;) {
    read_result_t r = read_byte(&bytes[n]);
    if (r != READ_OK) return r;
    n++;
    if (n == 1 && bytes[0] < 0x80) {
      *c = bytes[0];
      return READ_OK;
    }
    mbstate_t state = {};
    size_t k = mbrtowc(c, reinterpret_cast<const char *>(bytes), n, &state);
    if (k == static_cast<size_t>(-2) && n < sizeof bytes) continue;
    if (k == static_cast<size_t>(-1) || k == static_cast<size_t>(-2)) {
      unread_bytes(bytes + 1, n - 1);
      *c = ESCAPED_BYTE + bytes[0];
    }
    return READ_OK;
  }
}

// After an ESC: a known key's sequence is queued whole for the editor, an
// unknown one dropped; ESC and any other key is a meta key (ESC b, ESC f),
// left to the editor's own tables.
read_result_t take_escape() {
  unsigned char b = 0;
  read_result_t r = read_byte(&b);
  if (r != READ_OK) return r;
  if (b != '[' && b != 'O') {
    unread_bytes(&b, 1);
    queue_char(ESC);
    return READ_OK;
  }
  char sequence[SEQUENCE_MAX + 1] = {static_cast<char>(ESC), static_cast<char>(b)};
  size_t n = 2;
  for (;;) {
    r = read_byte(&b);
    if (r != READ_OK) return r;
    if (b < 0x20 || b > 0x7e) {
      unread_bytes(&b, 1);  // no sequence after all: the byte counts on its own
      return READ_OK;
    }
    if (n < SEQUENCE_MAX) sequence[n++] = static_cast<char>(b);
    // SS3 sequences carry one byte; a CSI sequence ends at its final byte.
    if (sequence[1] == 'O' || b >= 0x40) break;
  }
  sequence[n] = '\0';
  if (n < SEQUENCE_MAX && known_sequence(sequence)) {
    for (size_t i = 0; i < n; i++) queue_char(static_cast<unsigned char>(sequence[i]));
  }
  return READ_OK;
}

bool line_empty(EditLine *el) {
  const LineInfoW *li = el_wline(el);
  return li->lastchar == li->buffer;
}

// The editor's way of reading a character: 1 and the character, 0 when the
// terminal is gone, -1 when an interrupt ends the line. An interrupt first
// hands over Ctrl-E, so that the cursor stands at the line's end when the
// editing stops.
int get_char(EditLine *el, wchar_t *c) {
  if (!ed.have_editing) ed.have_editing = tcgetattr(ed.fd, &ed.editing) == 0;
  for (;;) {
    if (ed.queue_len > 0) {
      *c = ed.queue[ed.queue_head];
      ed.queue_head = (ed.queue_head + 1) % SEQUENCE_MAX;
      ed.queue_len--;
      return 1;
    }
    if (ed.interrupted) return -1;
    unsigned char b = 0;
    read_result_t r = read_byte(&b);
    if (r == READ_OK) {
      if (b == ESC) {
        r = take_escape();
      } else if ((b == CTRL_D || b == ed.eof_char) && line_empty(el)) {
        continue;  // the session ends with EXIT or QUIT, not at end of input
      } else {
        unread_bytes(&b, 1);
        wchar_t w = 0;
        r = read_char(&w);
        if (r == READ_OK) queue_char(w);
      }
    }
    if (r == READ_INTERRUPTED) {
      ed.interrupted = true;
      queue_char(CTRL_E);
    } else if (r == READ_GONE) {
      ed.gone = true;
      *c = 0;
      return 0;
    }
  }
}

wchar_t *show_prompt(EditLine *) { return ed.shown; }

void take_pending_prompt() {
  for (size_t i = 0; i < ed.pending_len; i++) ed.shown[i] = static_cast<unsigned char>(ed.pending[i]);
  ed.shown[ed.pending_len] = L'\0';
  ed.pending_len = 0;
}

// The edited line back in bytes, each character as the locale writes it and
// each escaped byte as itself.
void keep_line(const wchar_t *text, int count, std::string *out) {
  out->clear();
  char bytes[MB_LEN_MAX];
  for (int i = 0; i < count; i++) {
    wchar_t c = text[i];
    if (c >= ESCAPED_BYTE + 0x80 && c <= ESCAPED_BYTE + 0xff) {
      *out += static_cast<char>(c - ESCAPED_BYTE);
      continue;
    }
    mbstate_t state = {};
    size_t k = c < 0x80 ? 0 : wcrtomb(bytes, c, &state);
    if (c < 0x80 || k == static_cast<size_t>(-1)) {
      *out += static_cast<char>(c < 0x80 ? c : '?');
    } else {
      out->append(bytes, k);
    }
  }
}

void remember(const wchar_t *text, int count) {
  ed.entry.assign(text, static_cast<size_t>(count));
  while (!ed.entry.empty() && (ed.entry.back() == L'\n' || ed.entry.back() == L'\r')) ed.entry.pop_back();
  if (ed.entry.find_first_not_of(L" \t") == std::wstring::npos) return;
  HistEventW event;
  history_w(ed.history, &event, H_ENTER, ed.entry.c_str());
}

void say_interrupted() {
  if ((ed.found.c_lflag & ECHO) != 0 && (ed.found.c_lflag & ECHOCTL) != 0) {
    fputs("^C", ed.out);
    fflush(ed.out);
  }
}

void restore_found_modes() {
  struct termios now = {};
  if (tcgetattr(ed.fd, &now) == 0 && !same_modes(now, ed.found)) tcsetattr(ed.fd, TCSADRAIN, &ed.found);
}

// Reads the next line into `out` -> READ_OK. A command line is kept for
// recall; an answer is not, and Up and Down bring back nothing while it is
// typed.
read_result_t read_line(std::string *out, bool command) {
  out->clear();
  take_pending_prompt();
  if (!command) el_wset(ed.el, EL_HIST, history_w, ed.no_history);
  for (;;) {
    ed.interrupted = false;
    ed.have_editing = false;
    ed.queue_len = 0;
    locale_t outer = ed.locale != static_cast<locale_t>(0) ? uselocale(ed.locale) : static_cast<locale_t>(0);
    ed.raw = true;
    // The editor's mode goes on before the prompt shows: a key typed as soon
    // as it does must not be echoed by the terminal as well.
    el_wset(ed.el, EL_PREP_TERM, 1);
    int count = 0;
    const wchar_t *text = el_wgets(ed.el, &count);
    restore_found_modes();
    ed.raw = false;
    if (text != nullptr && count > 0) {
      keep_line(text, count, out);
      if (command) remember(text, count);
    }
    if (outer != static_cast<locale_t>(0)) uselocale(outer);
    // A count of 0 is an end of input that the editor took from a key of
    // its own: the line starts again below. Any other failure is the
    // terminal's (one that hung up while a statement ran fails before a
    // key is read): it is gone.
    if ((text == nullptr || count <= 0) && !ed.interrupted && count == 0 && !ed.gone) {
      fputs("\n", qrun_outfp);
      continue;
    }
    read_result_t r = text != nullptr && count > 0 ? READ_OK : ed.interrupted ? READ_INTERRUPTED : READ_GONE;
    if (r == READ_GONE) ed.gone = true;
    if (r == READ_INTERRUPTED) say_interrupted();
    if (!command) el_wset(ed.el, EL_HIST, history_w, ed.history);
    return r;
  }
}

locale_t editor_locale() {
  locale_t l = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  // The C locale knows no character beyond ASCII, while terminals send
  // UTF-8: the editor then reads UTF-8 (a byte that is not stays itself).
  if (l != static_cast<locale_t>(0) && strcmp(nl_langinfo_l(CODESET, l), "ANSI_X3.4-1968") != 0) return l;
  if (l != static_cast<locale_t>(0)) freelocale(l);
  return newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
}

int terminal_fd() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; fd++) {
    if (isatty(fd)) return fd;
  }
  return -1;
}

}  // namespace

bool qrun_edit_start(FILE *in, FILE *out, qrun_edit_wait_t wait) {
  if (editor_on || in == nullptr || out == nullptr) return editor_on;
  int fd = fileno(in);
  if (fd < 0 || !isatty(fd) || fileno(out) < 0 || !isatty(fileno(out))) return false;
  // The editor echoes what is typed itself: a terminal that echoes nothing,
  // or hands over bytes as they come, is left as it is (a program that
  // drives qrun, say), its lines read as they arrive.
  if (tcgetattr(fd, &ed.found) != 0 || (ed.found.c_lflag & (ECHO | ICANON)) != (ECHO | ICANON)) return false;
  ed.fd = fd;
  ed.in = in;
  ed.out = out;
  ed.wait = wait;
  if (ed.found.c_cc[VEOF] != _POSIX_VDISABLE) ed.eof_char = ed.found.c_cc[VEOF];
  ed.locale = editor_locale();
  locale_t outer = ed.locale != static_cast<locale_t>(0) ? uselocale(ed.locale) : static_cast<locale_t>(0);
  ed.el = el_init("qrun", in, out, stderr);
  ed.history = history_winit();
  ed.no_history = history_winit();
  if (ed.el != nullptr && ed.history != nullptr && ed.no_history != nullptr) {
    HistEventW event;
    history_w(ed.history, &event, H_SETSIZE, HISTORY_LINES);
    history_w(ed.history, &event, H_SETUNIQUE, 1);
    // No signal handlers of its own (EL_SIGNAL stays off): the session's
    // interrupt thread takes SIGINT, and the wait before each read ends the
    // line when it comes.
    el_wset(ed.el, EL_EDITOR, L"emacs");
    el_wset(ed.el, EL_PROMPT, show_prompt);
    el_wset(ed.el, EL_GETCFN, get_char);
    el_wset(ed.el, EL_HIST, history_w, ed.history);
    for (const edit_key_t &k : keys) el_set(ed.el, EL_BIND, k.sequence, k.function, nullptr);
    // A tab is blank space in a statement (and in any text pasted), not a
    // key for completion.
    el_set(ed.el, EL_BIND, "^I", "ed-insert", nullptr);
    editor_on = true;
  }
  if (outer != static_cast<locale_t>(0)) uselocale(outer);
  if (!editor_on) {
    if (ed.el != nullptr) el_end(ed.el);
    if (ed.history != nullptr) history_wend(ed.history);
    if (ed.no_history != nullptr) history_wend(ed.no_history);
    ed.el = nullptr;
    ed.history = nullptr;
    ed.no_history = nullptr;
  }
  // The editor sets a cooked mode of its own liking between lines; the
  // terminal keeps the modes it was found in instead, and the session
  // leaves it in them.
  restore_found_modes();
  if (editor_on) atexit(restore_found_modes);
  return editor_on;
}

bool qrun_edit_reads(const FILE *fp) { return editor_on && fp != nullptr && fp == ed.in; }

int qrun_edit_getc() {
  for (;;) {
    if (ed.line_pos < ed.line.size()) return static_cast<unsigned char>(ed.line[ed.line_pos++]);
    if (!editor_on || ed.gone) return EOF;
    ed.line_pos = 0;
    read_result_t r = read_line(&ed.line, true);
    if (r == READ_INTERRUPTED) return QRUN_EDIT_INTERRUPTED;
    if (r == READ_GONE) return EOF;
  }
}

void qrun_edit_purge() {
  ed.line.clear();
  ed.line_pos = 0;
}

bool qrun_edit_gone() { return editor_on && ed.gone; }

void qrun_edit_prompt(const char *text) {
  // The prompt that follows the command of a RUN comes when the terminal is
  // read next: the editor draws it, so that it knows it is there.
  if (!editor_on || (QRUN_in != ed.in && qrun_pending_run == nullptr)) {
    fputs(text, qrun_outfp);
    return;
  }
  size_t n = strlen(text);
  if (n > PROMPT_MAX) {
    qrun_edit_prompt_out();
    fputs(text, qrun_outfp);
    return;
  }
  // A prompt still pending was for a line that came from elsewhere (the
  // lines of a RUN): only the last one asks for the line typed next.
  memcpy(ed.pending, text, n);
  ed.pending_len = n;
}

void qrun_edit_question(FILE *in, const char *text) {
  if (!qrun_edit_reads(in)) {
    fputs(text, qrun_outfp);
    fflush(qrun_outfp);
    return;
  }
  // The next line's prompt waits for the answers: it follows what the
  // statement prints, not the question.
  if (ed.deferred_len == 0 && ed.pending_len > 0) {
    memcpy(ed.deferred, ed.pending, ed.pending_len);
    ed.deferred_len = ed.pending_len;
    ed.pending_len = 0;
  }
  qrun_edit_prompt_out();
  snprintf(ed.pending, sizeof ed.pending, "%s", text);
  ed.pending_len = strlen(ed.pending);
}

char *qrun_edit_answer(char *buffer, int size) {
  if (!editor_on || ed.gone || buffer == nullptr || size < 2) return nullptr;
  read_result_t r = read_line(&ed.answer, false);
  if (ed.deferred_len > 0 && ed.pending_len == 0) {
    memcpy(ed.pending, ed.deferred, ed.deferred_len);
    ed.pending_len = ed.deferred_len;
  }
  ed.deferred_len = 0;
  if (r == READ_INTERRUPTED) fputs("\n", qrun_outfp);
  if (r != READ_OK) return nullptr;
  size_t n =
      ed.answer.size() < static_cast<size_t>(size - 1) ? ed.answer.size() : static_cast<size_t>(size - 1);
  memcpy(buffer, ed.answer.data(), n);
  buffer[n] = '\0';
  return buffer;
}

void qrun_edit_prompt_out() {
  if (ed.pending_len == 0) return;
  fwrite(ed.pending, 1, ed.pending_len, qrun_outfp);
  ed.pending_len = 0;
  fflush(qrun_outfp);
}

qrun_term_hold_t::qrun_term_hold_t() {
  int fd = terminal_fd();
  held = fd >= 0 && tcgetattr(fd, &modes) == 0;
}

qrun_term_hold_t::~qrun_term_hold_t() {
  int fd = terminal_fd();
  struct termios now = {};
  if (held && fd >= 0 && tcgetattr(fd, &now) == 0 && !same_modes(now, modes))
    tcsetattr(fd, TCSADRAIN, &modes);
}

void qrun_edit_resumed() {
  if (!editor_on || !ed.raw.load() || !ed.have_editing) return;
  tcsetattr(ed.fd, TCSADRAIN, &ed.editing);
  // The line is drawn anew from its start, where the shell left the cursor
  // or, when the process went on before the line began, where the prompt
  // stands already.
  fputs("\r", ed.out);
  el_set(ed.el, EL_REFRESH);
}

void qrun_edit_resized() {
  if (!editor_on || !ed.raw.load()) return;
  struct winsize size = {};
  int columns = 0;
  if (ioctl(ed.fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return;
  if (el_get(ed.el, EL_GETTC, "co", &columns, nullptr) == 0 && columns == size.ws_col) return;
  // Where the old width left the cursor cannot be told: a fresh line.
  fputs("\r\n", ed.out);
  el_resize(ed.el);
  el_set(ed.el, EL_REFRESH);
}

namespace {

// The terminal's modes when the session began; written once, before any
// other thread runs, and read by whatever ends the process.
struct start_modes_t {
  int fd = -1;  // the terminal among the standard descriptors, or -1
  struct termios modes = {};
};
start_modes_t start_modes;

}  // namespace

void qrun_edit_keep_start_modes() {
  int fd = terminal_fd();
  if (fd >= 0 && tcgetattr(fd, &start_modes.modes) == 0) start_modes.fd = fd;
}

void qrun_edit_signal_exit() {
  int fd = start_modes.fd;
  if (fd < 0) return;
  // In the background the terminal and its modes belong to another job, and
  // setting them would stop the process instead of letting it end.
  if (tcgetpgrp(fd) != getpgrp()) return;
  struct termios now = {};
  if (tcgetattr(fd, &now) == 0 && !same_modes(now, start_modes.modes))
    tcsetattr(fd, TCSANOW, &start_modes.modes);
}
