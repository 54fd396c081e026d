// The collectors that read the rest of a statement themselves, the
// semicolon check of the transaction commands and the syntax-error report.
#include <cstdlib>
#include <cstring>

#include "frontend/lang/qrun_actions.h"
#include "frontend/lang/qrun_parse.h"
#include "frontend/qrun_edit.h"
#include "frontend/qrun_interrupt.h"
#include "frontend/qrun_print.h"
#include "frontend/qrun_state.h"

namespace tk = qrun_tok;

namespace {

int no_command(qrun_cmd_type_t, const char *, int32_t, char **) {
  qrun_text_reset();
  return 0;
}
qrun_cmd_t *no_if(uint8_t, const char *) { return nullptr; }
int no_push(qrun_cmd_t *, qrun_cmd_t *) { return -1; }
int no_else(qrun_cmd_t *) { return -1; }
int no_run(qrun_cmd_t *) { return 0; }
int no_text(qrun_cmd_t *, char *) { return -1; }
void no_delete(qrun_cmd_t *) {}
int no_run_text(const char *, int32_t) { return 0; }
void no_fold(char *, bool) {}
void no_clear(int32_t) {}
bool never_ended() { return false; }

int32_t text_length() { return static_cast<int32_t>(qrun_cmd_text_end - qrun_cmd_text); }

void cut_text(int32_t length) {
  if (length < 0 || length > text_length()) return;
  qrun_cmd_text_end = qrun_cmd_text + length;
  *qrun_cmd_text_end = '\0';
}

// A refused command goes into the history whole, as typed (the part read
// up to the offending token and the rest of its line, without the line's
// end), so that LIST, EDIT and RUN can mend it and run it again.
void record_refused(const char *head, const char *rest) {
  size_t h = strlen(head), r = strlen(rest);
  char *whole = static_cast<char *>(malloc(h + r + 1));
  if (whole == nullptr) {
    qrun_parse_hooks.run_text(head, 1);
    return;
  }
  memcpy(whole, head, h);
  memcpy(whole + h, rest, r + 1);
  size_t n = h + r;
  while (n > 0 && (whole[n - 1] == '\n' || whole[n - 1] == '\r')) whole[--n] = '\0';
  qrun_parse_hooks.run_text(whole, 1);
  free(whole);
}

void cut_final_semicolon() {
  if (qrun_cmd_text_end > qrun_cmd_text && qrun_cmd_text_end[-1] == ';') cut_text(text_length() - 1);
}

}  // namespace

const qrun_parse_hooks_t qrun_parse_default_hooks = {
    no_command, no_if, no_push, no_else, no_run, no_text, no_delete, no_run_text, no_fold, no_clear,
};
qrun_parse_hooks_t qrun_parse_hooks = qrun_parse_default_hooks;
bool (*qrun_parse_input_ended)() = never_ended;

qrun_cmd_t *qrun_if_stack[QRUN_IF_MAX_DEPTH];
int32_t qrun_if_depth = 0;

bool qa_numbering() {
  return qrun_pending_run == nullptr && qrun_main_input != nullptr && qrun_is_terminal(qrun_main_input);
}

void qa_number_line(const char *format, int32_t line) {
  if (!qa_numbering()) return;
  char number[32];
  snprintf(number, sizeof number, format, line);
  qrun_edit_prompt(number);
}

void qa_skip_line() {
  int32_t overflowed = qrun_lex_overflowed_token();
  if (qrun_token_ends_line(qrun_lex_last_token()) || (overflowed != 0 && qrun_token_ends_line(overflowed)))
    return;
  int32_t keep = text_length();
  bool overflow = false;
  for (;;) {
    int32_t t = QRUN_lex();
    if (t == tk::LONGCMD) overflow = true;
    if (qrun_token_ends_line(t)) break;
  }
  if (overflow) {
    qrun_text_reset();
  } else {
    cut_text(keep);
  }
}

void qa_if_stack_clear() {
  while (qrun_if_depth > 0) qrun_parse_hooks.delete_command(qrun_if_stack[--qrun_if_depth]);
}

char *qrun_trim_text(char *text) {
  if (text == nullptr) return nullptr;
  while (*text == ' ' || *text == '\t') text++;
  size_t n = strlen(text);
  while (n > 0 && strchr("\n\r ;", text[n - 1]) != nullptr) n--;
  text[n] = '\0';
  return text;
}

void qrun_not_supported(const char *text) { fprintf(qrun_errfp, "%s statement not supported\n", text); }

void qrun_parse_error(const char *message) { qrun_syntax_error(message); }

// The open IF blocks and the arguments go with every report: a parse that
// ends here leaves nothing behind for the next one to append to.
void qrun_syntax_error(const char *) {
  // An input that an interrupt ended is no mistake: what was typed goes
  // without a word (qrun_discard_typed).
  if (qrun_lex_interrupted()) {
    qrun_discard_typed();
    return;
  }
  QRUN_begin_initial();
  int32_t last = qrun_lex_last_token();
  const char *start = qrun_cmd_text;
  while (*start == ' ' || *start == '\t') start++;
  if (*start == '\0' || *start == ';') {
    if (*start == ';') fputs("ERROR: Null Statement.\n", qrun_outfp);
    if (last == tk::LONGCMD) qa_skip_line();
  } else {
    int32_t column = qrun_lex_token_offset();
    if (column > text_length()) column = text_length();
    if (qrun_output_is_terminal()) column = static_cast<int32_t>(qrun_visible_column(qrun_cmd_text, column));
    char *head = strdup(qrun_cmd_text);
    qrun_text_reset();
    // The rest of the line belongs to the report; a line that already ended
    // with the offending token has no rest, and the next line is left alone.
    if (!qrun_token_ends_line(last)) {
      while (!qrun_token_ends_line(QRUN_lex())) {
      }
    }
    record_refused(head != nullptr ? head : "", qrun_cmd_text);
    qrun_write_shown(head != nullptr ? head : "");
    free(head);
    putc(' ', qrun_outfp);
    qrun_write_shown(qrun_cmd_text);
    for (int32_t i = 0; i < column; i++) putc(' ', qrun_outfp);
    fputs("^ ERROR \n", qrun_outfp);
    qrun_text_reset();
    qrun_show_prompt();
  }
  qrun_text_reset();
  qrun_sql_mode = 0;
  qrun_body_mode = 0;
  if (qrun_cur_parse != nullptr) qa_args_reset(qrun_cur_parse);
  qa_if_stack_clear();
}

void qrun_discard_typed() {
  qrun_text_reset();
  qrun_sql_mode = 0;
  qrun_body_mode = 0;
  if (qrun_cur_parse != nullptr) qa_args_reset(qrun_cur_parse);
  qa_if_stack_clear();
}

int qrun_require_semicolon(int32_t line) {
  for (;;) {
    int32_t t = QRUN_lex();
    if (t == tk::NL || (t == tk::DASH && qrun_token_has_newline(t))) {
      qa_number_line("%4d ", line++);
      continue;
    }
    if (t == tk::SEMI) {
      qa_skip_line();
      return 1;
    }
    qa_skip_line();
    return 0;
  }
}

int qrun_collect_sql() {
  qrun_sql_mode = 1;
  int32_t t = qrun_lex_last_token();
  if (t == tk::SEMI) {
    // Nothing follows the first word ("SET;"): there is no statement to send.
    // Its text goes too, or it would lead the next statement to the server;
    // keywords count again at once, or the next command would not be one.
    qrun_text_reset();
    qrun_sql_mode = 0;
    return 0;
  }
  int32_t line = 1;
  bool overflow = t == tk::LONGCMD;
  if (qrun_token_has_newline(t)) qa_number_line("%4d  ", line++);
  while (t != tk::SEMI && t != 0) {
    t = QRUN_lex();
    if (qrun_token_has_newline(t)) qa_number_line("%4d  ", line++);
    if (t == tk::LONGCMD) {
      overflow = true;
      if (qrun_lex_overflowed_token() == tk::SEMI) t = tk::SEMI;
    }
  }
  // Ctrl-C while the statement was being typed: none of it runs.
  if (t == 0 && qrun_lex_interrupted()) {
    qrun_text_reset();
    qrun_sql_mode = 0;
    return 0;
  }
  // What follows the ';' on a terminal line is read next, as in a script; a
  // rest of blanks ends the line with the statement, so that the prompt
  // comes once the line is done.
  bool line_done = true;
  if (t == tk::SEMI) {
    if (qrun_if_depth > 0) {
      qa_skip_line();
    } else if (qrun_is_terminal(QRUN_in)) {
      line_done = qrun_lex_finish_line();
    }
  }
  qrun_print(qrun_cmd_text, 2);
  cut_final_semicolon();
  // After an overflow the buffer holds only the statement's tail: not sent.
  // Inside an IF block the factory queues the statement and shows the
  // prompt itself (or the report of a refusal does).
  bool prompted = false;
  if (!overflow) {
    prompted = qrun_if_depth > 0;
    qrun_parse_hooks.make_command(QRUN_CMD_SQL, qrun_cmd_text, 0, nullptr);
  }
  qrun_text_reset();
  qrun_sql_mode = 0;
  // An interrupt during the statement drops what was typed after it too.
  if (!line_done) qrun_interrupt_settle();
  if (!line_done && qrun_purge_pending.load() != 0) {
    qrun_purge_after_interrupt();
    qrun_lex_forget_stream(QRUN_in);
    line_done = true;
  }
  if (line_done && !prompted) qrun_show_prompt();
  return 0;
}

int qrun_collect_body() {
  qrun_sql_mode = 1;
  if (qrun_if_depth > 0) {
    // The report empties the IF stack; the blocks the parse is still inside
    // close on an empty stack and their commands run at the top level.
    qrun_syntax_error(" ");
    qrun_text_reset();
    return 0;
  }
  int32_t t = qrun_lex_last_token();
  int32_t line = 1;
  bool overflow = false;
  if (t != tk::SEMI && t != 0) {
    qrun_body_mode = 1;
    for (;;) {
      t = QRUN_lex();
      if (t == tk::LONGCMD) {
        overflow = true;
        if (qrun_lex_overflowed_token() == tk::SEMI || qrun_lex_overflowed_token() == tk::END)
          t = qrun_lex_overflowed_token();
      }
      if (t == tk::END || t == tk::SEMI || t == 0) break;
      if (qrun_token_has_newline(t) && !overflow) qa_number_line("%4d  ", line++);
    }
    qrun_body_mode = 0;
  }
  if (t == 0 && qrun_lex_interrupted()) {
    qrun_text_reset();
    qrun_sql_mode = 0;
    return 0;
  }
  if (t == 0) QRUN_begin_initial();  // the input ended inside the body
  if (t == 0 && !overflow) {
    qrun_parse_hooks.run_text(qrun_cmd_text, 2);
    qrun_text_reset();
    qrun_sql_mode = 0;
    return 1;
  }
  cut_final_semicolon();
  qa_skip_line();
  qrun_print(qrun_cmd_text, 2);
  if (!overflow) qrun_parse_hooks.run_text(qrun_cmd_text, 2);
  qrun_text_reset();
  qrun_sql_mode = 0;
  qrun_show_prompt();
  return 0;
}

int qrun_collect_if_condition() {
  qrun_sql_mode = 1;
  qrun_text_reset();
  int32_t depth = 1, line = 1;
  for (;;) {
    int32_t t = QRUN_lex();
    if (t == 0 || t == tk::LONGCMD) return -1;
    if (t == tk::LPAR) depth++;
    if (t == tk::RPAR && --depth == 0) break;
    if (qrun_token_has_newline(t)) qa_number_line("%4d  ", line++);
  }
  cut_text(qrun_lex_token_offset());
  qrun_print(qrun_cmd_text, 2);
  return 0;
}
