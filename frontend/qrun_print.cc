#include "frontend/qrun_print.h"

#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "frontend/lang/qrun_lex.h"
#include "frontend/qrun_cmd.h"
#include "frontend/qrun_interrupt.h"
#include "frontend/qrun_settings.h"
#include "frontend/qrun_spool_io.h"
#include "frontend/qrun_state.h"

FILE *qrun_pager_answer_fp = nullptr;

namespace {

constexpr int32_t PAGE_LINES = 20;
constexpr int ANSWER_MAX = 256;
const char PAUSE_TEXT[] = "\npress <return> to continue or <q> to quit. \n";

// Before start-up has made the session's settings, the defaults apply.
const qrun_settings_t &settings() {
  static const qrun_settings_t defaults;
  return qrun_settings != nullptr ? *qrun_settings : defaults;
}

bool screen_muted(const qrun_settings_t &s) { return qrun_spool_file != nullptr && !s.display_output; }

// One answer line. End of input answers as "q": a reader that is gone cannot
// ask for more, and waiting for it would hang. Ctrl-C answers as "q" too, at
// once: the line typed after it is the next command, not this answer.
bool ask_to_quit() {
  qrun_spool_flush();
  qrun_purge_after_interrupt();
  if (qrun_command_interrupted()) return true;
  FILE *in = qrun_pager_answer_fp != nullptr ? qrun_pager_answer_fp : stdin;
  // The answer is what is typed in reply to the question: what waits on the
  // terminal before it shows is kept for the prompt, however quick the reply.
  qrun_keep_typed_ahead(in);
  fputs(PAUSE_TEXT, qrun_outfp);
  fflush(qrun_outfp);
  char answer[ANSWER_MAX + 1];
  if (qrun_is_terminal(in) && !qrun_wait_terminal_fd(fileno(in))) {
    qrun_end_interrupt_echo();
    return true;
  }
  if (qrun_read_answer_line(answer, sizeof answer, in) == nullptr) return true;
  return answer[0] == 'q';
}

// Where the last text on the terminal left its line: open (a listing writes
// a line in pieces) while the count still stands where that text left it. A
// new command resets the count, and with it this; a pause never comes
// within a line.
bool line_open = false;
int16_t open_at = 0;
size_t open_column = 0;

// The screen lines a text starts, from `*column` on (0 at a line's start),
// each line wrapped at LINESIZE (nothing is wrapped when it is below 1); an
// empty line counts too. `*column` becomes where the text leaves its last
// line.
int32_t lines_started(const char *text, size_t length, int32_t line_size, size_t *column) {
  size_t width = line_size < 1 ? SIZE_MAX : static_cast<size_t>(line_size);
  size_t col = *column, lines = 0;
  const char *p = text, *end = text + length;
  bool counted = true;
  while (p < end) {
    if (lines > PAGE_LINES) {
      counted = false;
      break;
    }
    const char *nl = static_cast<const char *>(memchr(p, '\n', static_cast<size_t>(end - p)));
    size_t run = static_cast<size_t>((nl != nullptr ? nl : end) - p);
    if (col == 0) lines++;
    if (run > width - col) {
      size_t beyond = run - (width - col);
      size_t more = (beyond + width - 1) / width;
      lines += more;
      col = beyond - (more - 1) * width;
    } else {
      col += run;
    }
    if (nl == nullptr) break;
    col = 0;
    p = nl + 1;
  }
  // Past a page the lines are not counted one by one; where the last one
  // ends still is.
  if (!counted) {
    const char *last = static_cast<const char *>(memrchr(p, '\n', static_cast<size_t>(end - p)));
    size_t tail = static_cast<size_t>(end - (last != nullptr ? last + 1 : p));
    col = tail == 0 ? 0 : (tail - 1) % width + 1;
  }
  *column = col;
  return lines > PAGE_LINES ? PAGE_LINES + 1 : static_cast<int32_t>(lines);
}

// 0 when the reader chose to quit at the pause. The pause comes before a
// text that starts a line beyond the page, never within a line.
int count_and_pause(const qrun_settings_t &s, const char *text, size_t length) {
  bool within_line = line_open && qrun_page_lines.load() == open_at;
  size_t column = within_line ? open_column : 0;
  int32_t sum = qrun_page_lines.load() + lines_started(text, length, s.line_size, &column);
  bool pause = sum > PAGE_LINES && !within_line;
  if (pause) {
    qrun_page_lines = 0;
  } else {
    qrun_page_lines = static_cast<int16_t>(sum > PAGE_LINES ? PAGE_LINES + 1 : sum);
  }
  if (pause && s.pause && !screen_muted(s)) {
    bool quit = ask_to_quit();
    qrun_page_lines = 0;
    if (quit) {
      qrun_quit_flag = 1;
      line_open = false;
      return 0;
    }
  }
  line_open = column > 0;
  open_at = qrun_page_lines.load();
  open_column = column;
  return 1;
}

// Cuts text into pieces of at most LINESIZE characters, each cut early at an
// embedded newline, which goes with it, and hands each piece to `put` with the
// line end it needs; the rest, shorter than LINESIZE, is left in text/length.
// A line whose own newline falls just past LINESIZE characters thus ends there
// instead of being followed by an empty line, on the screen as in the spool.
template <typename put_t>
void cut_pieces(const char *&text, size_t &length, int32_t line_size, put_t put) {
  if (line_size < 1) return;
  size_t width = static_cast<size_t>(line_size);
  while (length >= width) {
    // A newline just past the piece ends the line too.
    const char *nl = static_cast<const char *>(memchr(text, '\n', length > width ? width + 1 : width));
    size_t piece = nl != nullptr ? static_cast<size_t>(nl - text) : width;
    put(text, piece);
    size_t used = nl != nullptr ? piece + 1 : piece;
    text += used;
    length -= used;
  }
}

void write_wrapped(const char *text, size_t length, int32_t line_size) {
  cut_pieces(text, length, line_size, [](const char *piece, size_t n) {
    fwrite(piece, 1, n, qrun_outfp);
    putc('\n', qrun_outfp);
  });
  fwrite(text, 1, length, qrun_outfp);
}

// Report lines are not flushed one by one (a write per line would cap the
// report speed); the prompt and the pause flush them.
void spool_copy(const char *text, size_t length, int16_t mode, int32_t line_size) {
  cut_pieces(text, length, line_size, [](const char *piece, size_t n) {
    qrun_spool_write(piece, n);
    qrun_spool_write("\n", 1);
  });
  qrun_spool_write(text, length);
  if (mode != 0 && mode != 3) qrun_spool_write("\n", 1);
  if (mode != 3) qrun_spool_flush();
}

}  // namespace

int qrun_print(const char *text, int16_t mode) {
  if (text == nullptr) text = "";
  const qrun_settings_t &s = settings();
  // The texts of commands (modes 1 and 2) are for the spool alone: not even
  // their leading newlines reach the screen, or every empty line would show
  // as one while a spool is open and not otherwise.
  bool screen = !screen_muted(s) && (mode == 0 || mode == 3);

  while (*text == '\n') {
    if (screen) putc('\n', qrun_outfp);
    text++;
    if (mode == 0 || mode == 3) line_open = false;
  }
  size_t length = strlen(text);

  if ((mode == 0 || mode == 3) && qrun_main_input != nullptr && qrun_is_terminal(qrun_main_input)) {
    if (count_and_pause(s, text, length) == 0) return 0;
  }
  if (screen) {
    if (mode == 0) fwrite(text, 1, length, qrun_outfp);
    if (mode == 3) write_wrapped(text, length, s.line_size);
  }
  if (qrun_spool_file != nullptr && (mode == 3 || s.report_off)) spool_copy(text, length, mode, s.line_size);
  if (mode == 1) qrun_text_reset();
  return 1;
}

int qrun_page_prompt() {
  const qrun_settings_t &s = settings();
  if (!s.pause || screen_muted(s)) return 0;
  return ask_to_quit() ? 1 : 0;
}

namespace {

bool shown_as_control(unsigned char c) { return (c < 0x20 && c != '\t' && c != '\n') || c == 0x7f; }

}  // namespace

bool qrun_output_is_terminal() {
  int fd = qrun_outfp != nullptr ? fileno(qrun_outfp) : -1;
  return fd >= 0 && isatty(fd);
}

namespace {

// The interrupt whose echo was last ended: the interrupt thread and the main
// thread may both come to end it, and only one line end is wanted.
std::atomic<uint32_t> echo_ended_for{0};

bool take_echo_line_end(int fd) {
  uint32_t now = qrun_interrupt_count.load();
  uint32_t was = echo_ended_for.load();
  if (now == was || fd < 0 || !isatty(fd)) return false;
  if (!echo_ended_for.compare_exchange_strong(was, now)) return false;
  return qrun_echo_shows(fd);
}

}  // namespace

bool qrun_echo_shows(int fd) {
  struct termios modes = {};
  if (fd < 0 || tcgetattr(fd, &modes) != 0) return false;
  return (modes.c_lflag & ECHO) != 0 && (modes.c_lflag & ECHOCTL) != 0 && (modes.c_lflag & ISIG) != 0;
}

void qrun_end_interrupt_echo() {
  if (qrun_outfp != nullptr && take_echo_line_end(fileno(qrun_outfp))) fputs("\n", qrun_outfp);
}

void qrun_end_interrupt_echo_fd(int fd) {
  if (!take_echo_line_end(fd)) return;
  // Straight to the descriptor: the main thread may hold the stream's lock.
  ssize_t written = write(fd, "\n", 1);
  (void)written;
}

size_t qrun_visible_copy(char *out, const char *text, size_t length) {
  size_t n = 0;
  for (size_t i = 0; i < length; i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (shown_as_control(c)) {
      out[n++] = '^';
      out[n++] = static_cast<char>(c == 0x7f ? '?' : c + 0x40);
    } else {
      out[n++] = static_cast<char>(c);
    }
  }
  out[n] = '\0';
  return n;
}

size_t qrun_visible_column(const char *text, size_t offset) {
  size_t column = offset;
  for (size_t i = 0; i < offset && text[i] != '\0'; i++) {
    if (shown_as_control(static_cast<unsigned char>(text[i]))) column++;
  }
  return column;
}

void qrun_write_shown(const char *text) {
  if (!qrun_output_is_terminal()) {
    fputs(text, qrun_outfp);
    return;
  }
  const char *run = text;
  for (const char *p = text; *p != '\0'; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (!shown_as_control(c)) continue;
    fwrite(run, 1, static_cast<size_t>(p - run), qrun_outfp);
    putc('^', qrun_outfp);
    putc(c == 0x7f ? '?' : c + 0x40, qrun_outfp);
    run = p + 1;
  }
  fputs(run, qrun_outfp);
}
