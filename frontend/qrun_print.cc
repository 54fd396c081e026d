#include "frontend/qrun_print.h"

#include <unistd.h>

#include <cstring>

#include "frontend/lang/qrun_lex.h"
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
// ask for more, and waiting for it would hang.
bool ask_to_quit() {
  qrun_spool_flush();
  fputs(PAUSE_TEXT, qrun_outfp);
  fflush(qrun_outfp);
  qrun_purge_after_interrupt();
  FILE *in = qrun_pager_answer_fp != nullptr ? qrun_pager_answer_fp : stdin;
  char answer[ANSWER_MAX + 1];
  if (qrun_read_answer_line(answer, sizeof answer, in) == nullptr) return true;
  return answer[0] == 'q';
}

// The count a text adds: one line per LINESIZE + 1 characters, and one line
// for any text when LINESIZE is below 1 (nothing is wrapped then).
int32_t lines_of(size_t length, int32_t line_size) {
  if (line_size < 1) return 1;
  size_t lines = length / (static_cast<size_t>(line_size) + 1) + 1;
  return lines > PAGE_LINES ? PAGE_LINES + 1 : static_cast<int32_t>(lines);
}

// 0 when the reader chose to quit at the pause.
int count_and_pause(const qrun_settings_t &s, size_t length) {
  int32_t sum = qrun_page_lines.load() + lines_of(length, s.line_size);
  if (sum <= PAGE_LINES) {
    qrun_page_lines = static_cast<int16_t>(sum);
    return 1;
  }
  qrun_page_lines = 0;
  if (!s.pause || screen_muted(s)) return 1;
  bool quit = ask_to_quit();
  qrun_page_lines = 0;
  if (quit) {
    qrun_quit_flag = 1;
    return 0;
  }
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
  }
  size_t length = strlen(text);

  if ((mode == 0 || mode == 3) && qrun_main_input != nullptr && qrun_is_terminal(qrun_main_input)) {
    if (count_and_pause(s, length) == 0) return 0;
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
