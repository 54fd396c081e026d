#include "frontend/qrun_state.h"

#include <stdio_ext.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "frontend/qrun_edit.h"
#include "frontend/qrun_interrupt.h"
#include "frontend/qrun_spool_io.h"

FILE *QRUN_in = stdin;
FILE *QRUN_out = stdout;
FILE *qrun_outfp = stdout;
FILE *qrun_errfp = stderr;
FILE *qrun_main_input = nullptr;

uint8_t qrun_interactive = 0;
uint8_t qrun_prompt_on = 1;

qrun_file_t *qrun_pending_run = nullptr;
qrun_file_t *qrun_spool_file = nullptr;

std::atomic<int16_t> qrun_quit_flag{0};
std::atomic<int16_t> qrun_page_lines{0};
std::atomic<uint32_t> qrun_interrupt_count{0};

FILE *qrun_redirect_fp = nullptr;
char qrun_ssl_value[256] = {};
uint8_t qrun_wide_option = 0;

qrun_settings_t *qrun_settings = nullptr;
qrun_conn_table_t *qrun_conn_table = nullptr;
qrun_conn_rec_t *qrun_cur_conn = nullptr;
db_if_t *qrun_db_if = nullptr;
sql_ca_t qrun_sqlca;
int32_t qrun_error_count = 0;

void qrun_ssl_item(char *out) {
  out[0] = '\0';
  if (qrun_ssl_value[0] == '\0') return;
  char *p = out + snprintf(out, QRUN_SSL_ITEM_SIZE, ":SSL=%.255s", qrun_ssl_value);
  for (char *c = out + sizeof ":SSL=" - 1; c < p; c++)
    if (*c == ':') *c = '*';
}

namespace {

struct terminal_memo_state_t {
  int32_t holders = 0;
  FILE *fp = nullptr;  // the stream last asked about while held, or null
  int fd = -1;
  int answer = 0;
};
terminal_memo_state_t terminal_memo;

}  // namespace

qrun_terminal_memo_t::qrun_terminal_memo_t() {
  if (terminal_memo.holders++ == 0) terminal_memo.fp = nullptr;
}

qrun_terminal_memo_t::~qrun_terminal_memo_t() {
  if (--terminal_memo.holders == 0) terminal_memo.fp = nullptr;
}

static int stream_is_terminal(FILE *fp) {
  if (fp == nullptr) return 0;
  int fd = fileno(fp);
  if (terminal_memo.holders > 0 && terminal_memo.fp == fp && terminal_memo.fd == fd)
    return terminal_memo.answer;
  int answer = fd >= 0 && isatty(fd) ? 1 : 0;
  if (terminal_memo.holders > 0) {
    terminal_memo.fp = fp;
    terminal_memo.fd = fd;
    terminal_memo.answer = answer;
  }
  return answer;
}

// Typed-ahead input lives in two places: the terminal driver's queue and the
// stream's own buffer; both go.
static void purge_terminal_input(FILE *fp) {
  if (fp == nullptr) return;
  int fd = fileno(fp);
  if (fd >= 0 && isatty(fd)) tcflush(fd, TCIFLUSH);
  __fpurge(fp);
}

int (*qrun_is_terminal)(FILE *fp) = stream_is_terminal;
void (*qrun_purge_input)(FILE *fp) = purge_terminal_input;

std::atomic<int32_t> qrun_purge_pending{0};

namespace {

std::string typed_ahead;
size_t typed_ahead_pos = 0;

}  // namespace

void qrun_keep_typed_ahead(FILE *in) {
  int fd = in != nullptr ? fileno(in) : -1;
  if (fd < 0 || qrun_main_input == nullptr || fd != fileno(qrun_main_input) || !isatty(fd)) return;
  // A canonical terminal hands over whole lines only: for a moment it hands
  // over every byte it holds, a line begun included, and waits for none.
  struct termios modes = {};
  if (tcgetattr(fd, &modes) != 0) return;
  struct termios now = modes;
  now.c_lflag &= ~static_cast<tcflag_t>(ICANON);
  now.c_cc[VMIN] = 0;
  now.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &now) != 0) return;
  if (typed_ahead_pos == typed_ahead.size()) {
    typed_ahead.clear();
    typed_ahead_pos = 0;
  }
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    typed_ahead.append(buffer, static_cast<size_t>(n));
  }
  tcsetattr(fd, TCSANOW, &modes);
}

int qrun_typed_ahead_getc() {
  if (typed_ahead_pos >= typed_ahead.size()) return EOF;
  return static_cast<unsigned char>(typed_ahead[typed_ahead_pos++]);
}

// Only the stdio buffer: the interrupt thread has emptied the terminal's own
// queue already, and what arrived there since was typed after the interrupt.
void qrun_purge_after_interrupt() {
  if (qrun_purge_pending.exchange(0) == 0) return;
  typed_ahead.clear();
  typed_ahead_pos = 0;
  if (QRUN_in != nullptr && qrun_is_terminal(QRUN_in)) __fpurge(QRUN_in);
  if (qrun_edit_reads(QRUN_in)) qrun_edit_purge();
}

// A terminal in canonical mode hands over at most one line per read.
char *qrun_read_answer_line(char *buffer, int size, FILE *in) {
  if (buffer == nullptr || size < 2 || in == nullptr) return nullptr;
  int fd = fileno(in);
  if (fd < 0 || !qrun_is_terminal(in)) return fgets(buffer, size, in);
  size_t used = 0, room = static_cast<size_t>(size) - 1;
  while (used < room) {
    ssize_t n = read(fd, buffer + used, room - used);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    used += static_cast<size_t>(n);
    if (buffer[used - 1] == '\n') break;
  }
  if (used == 0) return nullptr;
  buffer[used] = '\0';
  return buffer;
}

int qrun_show_prompt() {
  // An interrupt that came during the command (one that stopped a HOST
  // child, say) is handled before the prompt invites new text, or its purge
  // could take that text.
  qrun_interrupt_settle();
  qrun_purge_after_interrupt();
  // Report lines reach the spool's buffer unflushed; whenever the session
  // waits for its user, the file shows everything written so far.
  qrun_spool_flush();
  if (qrun_prompt_on && qrun_main_input != nullptr && qrun_is_terminal(qrun_main_input)) {
    qrun_edit_prompt("QRUN> ");
  }
  fflush(qrun_outfp);
  return 0;
}
