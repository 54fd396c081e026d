// The grammar's actions: argument lists, the commands that read the rest of
// their line themselves, IF blocks, and the hand-over to the factory.
#include "frontend/lang/qrun_actions.h"
#include "public/generic/tpe_env.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "frontend/lang/qrun_parse.h"
#include "frontend/qrun_print.h"
#include "frontend/qrun_state.h"
#include "frontend/qrun_tools.h"
#include "public/os/os_mem.h"

namespace tk = qrun_tok;

qrun_parse_state_t *qrun_cur_parse = nullptr;

namespace {

// Offsets into the command text are measured against qrun_cmd_text_end, not by strlen, so code
// here that rewrites the buffer in place has to move the end pointer too, as qa_rest_of_line and
// qa_if_end do.
int32_t text_length() { return static_cast<int32_t>(qrun_cmd_text_end - qrun_cmd_text); }

// ---- the argument arena ----------------------------------------------------

int32_t store(qrun_parse_state_t *ps, const char *text, size_t length) {
  // A null text is not a failure: it gives -1, the mark for an absent argument, and leaves
  // arena_failed alone. Callers get offsets rather than pointers because a later store may move
  // the whole arena.
  if (text == nullptr) return -1;
  size_t need = ps->arena_used + length + 1;
  if (need > ps->arena_size) {
    // The arena starts at 4096 bytes and doubles, or grows straight to the need if that is more.
    // With 4000 bytes used, a 200-character text needs 4201, so 4096 becomes 8192; a need of 10000
    // would give exactly 10000.
    size_t size = ps->arena_size < 4096 ? 4096 : ps->arena_size * 2;
    if (size < need) size = need;
    // The result goes to its own variable because a failed realloc leaves the old block allocated,
    // and ps->arena must keep pointing to it.
    char *grown = static_cast<char *>(realloc(ps->arena, size));
    if (grown == nullptr) {
      ps->arena_failed = true;
      return -1;
    }
    ps->arena = grown;
    ps->arena_size = size;
  }
  int32_t off = static_cast<int32_t>(ps->arena_used);
  memcpy(ps->arena + off, text, length);
  ps->arena[off + length] = '\0';
  ps->arena_used += length + 1;
  return off;
}

int32_t store(qrun_parse_state_t *ps, const char *text) {
  return text == nullptr ? -1 : store(ps, text, strlen(text));
}

// Sixteen bytes hold any 32-bit value: the longest, -2147483648, takes 11 characters and the
// terminator.
int32_t store_number(qrun_parse_state_t *ps, int32_t n) {
  char digits[16];
  snprintf(digits, sizeof digits, "%d", n);
  return store(ps, digits);
}

// An offset of -1 is a legal argument and reaches the command as a null pointer. One argument too
// many is not written; it only raises arena_failed, which makes qa_dispatch refuse the whole
// command instead of running it with a shortened list.
void push(qrun_parse_state_t *ps, int32_t off) {
  if (ps->argc < QRUN_ARG_MAX) {
    ps->arg_off[ps->argc++] = off;
  } else {
    ps->arena_failed = true;
  }
}

// An absent optional text travels as an empty one.
void push_text(qrun_parse_state_t *ps, int32_t off) { push(ps, off < 0 ? store(ps, "") : off); }

void push_number(qrun_parse_state_t *ps, int32_t n) { push(ps, store_number(ps, n)); }

// ---- common endings --------------------------------------------------------

int fail(qrun_parse_state_t *ps) {
  ps->result = 1;
  return QRUN_FAIL;
}

// Besides reporting, this ends the parse with result 1. refuse_line reports too but lets the parse
// go on, so the two are not interchangeable.
int syntax_error(qrun_parse_state_t *ps) {
  qrun_syntax_error(" ");
  return fail(ps);
}

int limit_error(qrun_parse_state_t *ps, const char *what) {
  qrun_not_supported(what);
  return syntax_error(ps);
}

// After a statement or tool command at the top level: a pending RUN file is
// read by the main loop before anything else.
int item_end(qrun_parse_state_t *ps) {
  // Inside an IF block the pending file does not stop the parse here; qa_if_end tests for it again
  // once the outermost block has run.
  if (qrun_if_depth == 0 && qrun_pending_run != nullptr) {
    ps->result = 0;
    return QRUN_STOP;
  }
  return QRUN_GO;
}

int after_command(qrun_parse_state_t *ps, int rc) {
  // -2 is passed up unchanged as the parse result with a stop, apart from other nonzero codes,
  // which become an ordinary failure with result 1.
  if (rc == -2) {
    ps->result = -2;
    return QRUN_STOP;
  }
  if (rc != 0) return fail(ps);
  if (qrun_if_depth == 0) qrun_show_prompt();
  return item_end(ps);
}

// A tool command's line that runs nothing: its text goes to the spool as an
// empty line's does.
int drop_line(qrun_parse_state_t *ps) {
  if (qrun_spool_file != nullptr) {
    qrun_print(qrun_cmd_text, 1);
  } else {
    qrun_text_reset();
  }
  qrun_show_prompt();
  return item_end(ps);
}

int refuse_line(qrun_parse_state_t *ps) {
  // After an interrupt the typed text is discarded without an error message, since the user gave
  // the line up and it was not wrong.
  if (qrun_lex_interrupted()) {
    qrun_discard_typed();
    return item_end(ps);
  }
  fputs("ERROR: syntax error\n", qrun_errfp);
  qrun_text_reset();
  qrun_show_prompt();
  return item_end(ps);
}

// The test looks at the lexer rule that matched last, so it describes only the most recent
// QRUN_lex call: ask before reading another token. The numbers are rule positions in the lexer and
// must follow any renumbering there.
bool is_word_token() {
  int32_t rule = qrun_lex_last_rule();
  return rule == 34 || (rule >= 11 && rule <= 23);
}

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The text the last token appended, whole (QRUN_text cuts long words).
int32_t store_token_text(qrun_parse_state_t *ps) {
  int32_t off = qrun_lex_token_offset();
  // The clamp keeps the length from going negative should the token's offset lie past the present
  // end of the text.
  if (off > text_length()) off = text_length();
  return store(ps, qrun_cmd_text + off, text_length() - off);
}

// Reads to the end of the line (or input); false after an overflow, which
// has been reported as a syntax error.
bool read_to_line_end() {
  for (;;) {
    int32_t t = QRUN_lex();
    if (t == tk::LONGCMD) {
      qrun_syntax_error(" ");
      return false;
    }
    if (qrun_token_ends_line(t)) return true;
  }
}

}  // namespace

// ---- shared ------------------------------------------------------------------

void qa_args_reset(qrun_parse_state_t *ps) {
  // Only the fill level goes back to zero; the allocated block is kept for the next command.
  // Offsets go to -1, not 0, because 0 is the valid offset of the first stored text.
  ps->arena_used = 0;
  ps->arena_failed = false;
  ps->argc = 0;
  ps->ncols = ps->nvars = ps->ndefs = ps->nitems = ps->title_items = 0;
  ps->value_off = ps->pos_col_off = ps->format_off = ps->heading_off = -1;
  ps->title_text_off = ps->set_value_off = ps->disc_name_off = -1;
  for (int32_t &off : ps->conn_off) off = -1;
  ps->pos = 0;
  ps->set_code = QA_ITEM_SHOW_ALL;
  ps->disc_kind = QA_DISC_NAME;
  ps->title_side = QA_TITLE_TOP;
}

// The common way from collected arguments to the factory. Actions store texts in the arena and
// push their offsets; here the offsets become pointers, the hook builds or runs the command, and
// the argument state is cleared for the next one. An earlier allocation failure or argument
// overflow surfaces only here, as a syntax error.
int qa_dispatch(qrun_parse_state_t *ps, qrun_cmd_type_t type) {
  if (ps->arena_failed) {
    qa_args_reset(ps);
    return syntax_error(ps);
  }
  char *argv[QRUN_ARG_MAX];
  // Pointers are formed only now, when no further store can move the arena. They are good for this
  // call alone, as the next command's texts overwrite the same bytes.
  for (int32_t i = 0; i < ps->argc; i++) argv[i] = ps->arg_off[i] < 0 ? nullptr : ps->arena + ps->arg_off[i];
  int rc = qrun_parse_hooks.make_command(type, qrun_cmd_text, ps->argc, ps->argc > 0 ? argv : nullptr);
  qa_args_reset(ps);
  return after_command(ps, rc);
}

int qa_empty_line(qrun_parse_state_t *ps) { return drop_line(ps); }

int qa_comment(qrun_parse_state_t *) {
  qrun_text_reset();
  qrun_show_prompt();
  return QRUN_GO;
}

int qa_sql(qrun_parse_state_t *ps) {
  qrun_collect_sql();
  return item_end(ps);
}

int qa_create(qrun_parse_state_t *ps) {
  // One token ahead decides how the statement is collected: a function, procedure or trigger goes
  // to qrun_collect_body, anything else, such as CREATE TABLE, to the ordinary SQL collector.
  int32_t t = QRUN_lex();
  if (t == tk::FUNCTION || t == tk::PROCEDURE || t == tk::TRIGGER) {
    qrun_collect_body();
    return item_end(ps);
  }
  return qa_sql(ps);
}

// ---- IF blocks -----------------------------------------------------------------

int qa_if_begin(qrun_parse_state_t *ps, qa_if_kind_t kind) {
  // The condition is collected before the depth and blank tests, and the command object is created
  // last, so that none of the refusals has an object to free.
  if (qrun_collect_if_condition() != 0) return syntax_error(ps);
  if (qrun_if_depth >= QRUN_IF_MAX_DEPTH) return syntax_error(ps);
  const char *p = qrun_cmd_text;
  while (*p != '\0' && strchr(" \t\r\n", *p) != nullptr) p++;
  if (*p == '\0') return syntax_error(ps);
  qrun_cmd_t *cmd = qrun_parse_hooks.if_create(kind, qrun_cmd_text);
  if (cmd == nullptr) return syntax_error(ps);
  // The stack holds the open blocks, outermost first; qrun_if_depth is both their count and the
  // next free index. An entry belongs to the stack until qa_if_end takes it off.
  qrun_if_stack[qrun_if_depth++] = cmd;
  return QRUN_GO;
}

int qa_if_line(qrun_parse_state_t *) {
  qrun_show_prompt();
  qrun_text_reset();
  // The next line in the block starts afresh, so the SQL mode left by the line before must not
  // carry over.
  qrun_sql_mode = 0;
  return QRUN_GO;
}

int qa_else(qrun_parse_state_t *ps) {
  // ELSE belongs to the innermost open block. The depth test must come first, since at depth 0 the
  // index would be -1.
  if (qrun_if_depth == 0 || qrun_parse_hooks.if_start_else(qrun_if_stack[qrun_if_depth - 1]) != 0) {
    return syntax_error(ps);
  }
  qrun_text_reset();
  return QRUN_GO;
}

// Closes the innermost block. At depth 2 the inner block is appended to the outer one and nothing
// runs; at depth 1 the block is complete and runs here, with everything nested in it.
int qa_if_end(qrun_parse_state_t *ps) {
  if (qrun_if_depth == 0) return QRUN_GO;
  qrun_cmd_t *cmd = qrun_if_stack[--qrun_if_depth];
  if (qrun_if_depth > 0) {
    // After a successful push the parent block holds the command, so it must not be deleted here;
    // only a refused push leaves it to this function.
    if (qrun_parse_hooks.if_push(qrun_if_stack[qrun_if_depth - 1], cmd) != 0) {
      qrun_parse_hooks.delete_command(cmd);
      return syntax_error(ps);
    }
    return QRUN_GO;
  }
  // An interrupt while the rest of the block could still be typed (an ELSE
  // after a finished THEN part): none of it runs, and since the block looked
  // finished, the user is told. The input loop ends the line.
  if (qrun_lex_interrupted()) {
    qrun_parse_hooks.delete_command(cmd);
    fputs("\nIF block discarded; it had not run yet.", qrun_outfp);
    return QRUN_GO;
  }
  // The block closes only when the token after it is known not to be ELSE:
  // that token's text is already in the command text and stays there for
  // its own command, whatever running the block does to the buffer.
  char *ahead = os_strdup(qrun_cmd_text);
  int rc = qrun_parse_hooks.run_command(cmd);
  // Only a block that ran without error is copied to the spool, and its text has to be fetched
  // before the command is deleted.
  if (rc == 0 && qrun_spool_file != nullptr) {
    char *text = static_cast<char *>(os_calloc(QRUN_CMD_TEXT_MAX + 1));
    if (text != nullptr && qrun_parse_hooks.get_text(cmd, text) == 0) qrun_print(text, 1);
    os_free(text);
  }
  qrun_parse_hooks.delete_command(cmd);
  if (ahead != nullptr) {
    // Copying n + 1 bytes brings the terminator along, and the end pointer must follow, or
    // text_length would still measure what the run left behind. This happens before the -2 and RUN
    // exits, the second of which hands this very text back to the input.
    size_t n = strlen(ahead);
    memcpy(qrun_cmd_text, ahead, n + 1);
    qrun_cmd_text_end = qrun_cmd_text + n;
    os_free(ahead);
  }
  if (rc == -2) {
    ps->result = -2;
    return QRUN_STOP;
  }
  if (qrun_pending_run != nullptr) {
    // The parse stops for the RUN file with the line after the block begun:
    // it goes back to the input, where the next parse of this input finds it.
    qrun_lex_unread_line(qrun_cmd_text);
    qrun_text_reset();
    ps->result = 0;
    return QRUN_STOP;
  }
  return QRUN_GO;
}

// ---- commands that read their own line ----------------------------------------

int qa_rest_of_line(qrun_parse_state_t *ps, qrun_cmd_type_t type) {
  // The mark separates the command word already in the buffer from what the following tokens
  // append, so the argument is the text from the mark to the end of the line.
  int32_t mark = text_length();
  if (!read_to_line_end()) return fail(ps);
  if (type == QRUN_CMD_HELP) {
    // HELP collapses doubled backslashes in its command text itself.
    os_normalize_path(qrun_cmd_text);
    qrun_cmd_text_end = qrun_cmd_text + strlen(qrun_cmd_text);
    // Collapsing backslashes can shorten the text to less than the old mark; without the clamp the
    // length below would be negative.
    if (mark > text_length()) mark = text_length();
  }
  int32_t off = store(ps, qrun_cmd_text + mark, text_length() - mark);
  if (off >= 0) {
    char *arg = ps->arena + off;
    // Trimming may return a pointer further into the stored text. The difference is added to the
    // offset because push takes offsets: if two leading blanks are skipped, offset 0 becomes 2.
    off += static_cast<int32_t>(qrun_trim_text(arg) - arg);
  }
  push(ps, off);
  return qa_dispatch(ps, type);
}

int qa_retired(qrun_parse_state_t *ps, qa_retired_t which) {
  // Indexed directly by qa_retired_t, so the order of the notes must match the enum's values.
  static const char *const notes[] = {
      "No longer supported !!. Instead use Connect to \n",
      "No longer supported !!. Instead use Disconnect <connection_name>\n",
      "No longer supported !!. Instead use Set connection <connection_name>\n",
  };
  fputs(notes[which], qrun_outfp);
  qa_skip_line();
  return drop_line(ps);
}

// START's words: the command word, the file name (whole: the file object
// judges its length) and the arguments. An argument that does not fit its
// buffer, or one more than the statement can refer to, refuses the command:
// a cut argument would run another statement than the one asked for.
int qa_start(qrun_parse_state_t *ps) {
  for (;;) {
    int32_t t = QRUN_lex();
    // START followed by DATABASE is an SQL statement, not a script call: it is collected as one
    // and the parse stops with result 0.
    if (t == tk::DATABASE) {
      qrun_collect_sql();
      ps->result = 0;
      return QRUN_STOP;
    }
    if (t == tk::LONGCMD) return syntax_error(ps);
    if (qrun_token_ends_line(t)) break;
  }
  // The words are cut from a copy, so that trimming does not touch the command text, which is
  // still passed whole to the factory.
  char *line = os_strdup(qrun_cmd_text);
  if (line == nullptr) return qa_dispatch(ps, QRUN_CMD_START);
  const char *p = qrun_trim_text(line);
  bool refused = false;
  // -1 the command word, 0 the file name, then the arguments 1, 2, ...
  for (int32_t argument = -1; !refused; argument++) {
    while (*p == ' ' || *p == '\t') p++;
    if (*p == '\0') break;
    const char *word = p;
    while (*p != '\0' && *p != ' ' && *p != '\t') p++;
    // The count starts at -1 for the command word, so in "START f.sql a b" the file is 0, a is 1
    // and b is 2. Argument number QRUN_START_ARGS is still accepted; the one after it is refused.
    if (argument > QRUN_START_ARGS) {
      fprintf(qrun_errfp, "START takes at most %d arguments\n", QRUN_START_ARGS);
      refused = true;
    } else if (argument >= 1 && p - word > QRUN_START_WORD_MAX) {
      // A word of exactly QRUN_START_WORD_MAX characters passes. The file name, number 0, is
      // exempt from this test.
      fprintf(qrun_errfp, "START argument %d is longer than %d characters\n", argument, QRUN_START_WORD_MAX);
      refused = true;
    } else if (argument >= 0) {
      push(ps, store(ps, word, p - word));
    }
  }
  os_free(line);
  if (refused) {
    // Words before the refused one are already pushed; without the reset they would lead the next
    // command's arguments.
    qa_args_reset(ps);
    qrun_text_reset();
    qrun_show_prompt();
    return item_end(ps);
  }
  return qa_dispatch(ps, QRUN_CMD_START);
}

// Reads an optional name or owner.name up to the line end or a semicolon. The command receives two
// texts, owner and name, with an empty one for what was not typed: scott.emp gives both, emp only
// the name, a bare command neither.
int qa_table(qrun_parse_state_t *ps, qrun_cmd_type_t type) {
  int32_t part[2] = {-1, -1};
  bool quoted[2] = {false, false};
  int32_t nparts = 0;
  int32_t t = QRUN_lex();
  // Must be called right after the token is read, because the word test and QRUN_text refer to the
  // last token. Two calls at most are made, which is what keeps nparts inside the arrays.
  auto take_part = [&](int32_t token) {
    if (token == tk::STRING) {
      quoted[nparts] = true;
      part[nparts++] = store(ps, QRUN_lval.str);
      return true;
    }
    if (is_word_token() && is_letter(QRUN_text[0])) {
      part[nparts++] = store(ps, QRUN_text);
      return true;
    }
    return false;
  };
  if (!qrun_token_ends_line(t) && t != tk::SEMI) {
    if (!take_part(t)) return syntax_error(ps);
    t = QRUN_lex();
    if (t == tk::DOT) {
      // An owner in quotes is accepted for indexes only.
      if (type == QRUN_CMD_TABLE && quoted[0]) return syntax_error(ps);
      if (!take_part(QRUN_lex())) return syntax_error(ps);
      t = QRUN_lex();
    }
    if (!qrun_token_ends_line(t) && t != tk::SEMI) return syntax_error(ps);
  }
  if (t == tk::SEMI) qa_skip_line();
  for (int32_t i = 0; i < nparts; i++) {
    // Folding works in place on the arena copy and is told whether the part was quoted, so the
    // flags have to stay aligned with the parts.
    if (part[i] >= 0) qrun_parse_hooks.fold_identifier(ps->arena + part[i], quoted[i]);
  }
  int32_t owner = nparts == 2 ? part[0] : -1;
  int32_t name = nparts == 2 ? part[1] : nparts == 1 ? part[0] : -1;
  push_text(ps, owner);
  push_text(ps, name);
  return qa_dispatch(ps, type);
}

// Settles the file name or keyword first, then either prints a note or makes the command. It calls
// the factory itself instead of using qa_dispatch, since the rest of the line still has to be
// skipped and the text reset before the prompt.
int qa_spool(qrun_parse_state_t *ps) {
  int32_t t = QRUN_lex();
  int32_t name = -1;
  const char *note = nullptr;
  if (qrun_token_ends_line(t) || t == tk::SEMI) {
    note = "File Name Not Specified.\n";
  } else {
    if (t == tk::STRING) {
      name = store(ps, QRUN_lval.str);
    } else if (is_word_token()) {
      name = store_token_text(ps);
    } else {
      return syntax_error(ps);
    }
    // Applies to quoted names as well: the first character must be a letter.
    if (name >= 0 && !is_letter(ps->arena[name])) return syntax_error(ps);
    // A dotted name is joined again: report.txt typed as words stays report.txt.
    for (t = QRUN_lex(); t == tk::DOT && name >= 0;) {
      int32_t tail = -1;
      t = QRUN_lex();
      if (t == tk::STRING) {
        tail = store(ps, QRUN_lval.str);
      } else if (is_word_token() || t == tk::NUMBER) {
        tail = store_token_text(ps);
      }
      size_t head_len = strlen(ps->arena + name);
      size_t tail_len = tail >= 0 ? strlen(ps->arena + tail) : 0;
      // The two extra bytes are for the dot and the terminator. The joined name is built outside
      // the arena because storing it may move the arena while the parts are being read from it.
      char *joined = static_cast<char *>(os_calloc(head_len + tail_len + 2));
      if (joined == nullptr) {
        name = -1;
        break;
      }
      memcpy(joined, ps->arena + name, head_len);
      joined[head_len] = '.';
      if (tail >= 0) memcpy(joined + head_len + 1, ps->arena + tail, tail_len);
      name = store(ps, joined);
      os_free(joined);
      // Without a tail the token read after the dot is still unused, so it is tested again by the
      // loop. In a..b the second dot ends the first round with "a." and starts the next, giving
      // "a..b".
      if (tail >= 0) t = QRUN_lex();
    }
    if (is_word_token() && t != tk::NL) {
      // A word ON after the file name is accepted and skipped; any other word there counts as a
      // second file name.
      if (strcmp(QRUN_text, "on") == 0 || strcmp(QRUN_text, "ON") == 0) {
        t = QRUN_lex();
      } else {
        note = "Too Many File Names.\n";
      }
    }
    if (note == nullptr && !qrun_token_ends_line(t) && t != tk::SEMI) note = "Too Many File Names.\n";
  }
  qa_spool_kind_t kind = QA_SPOOL_FILE;
  if (note == nullptr && name >= 0) {
    const char *n = ps->arena + name;
    // The comparisons are exact: off and OFF end spooling, while Off is taken as a file name, and
    // OUT is known in capitals only.
    if (strcmp(n, "OUT") == 0) kind = QA_SPOOL_OUT;
    if (strcmp(n, "off") == 0 || strcmp(n, "OFF") == 0) kind = QA_SPOOL_OFF;
    if (strcmp(n, "on") == 0 || strcmp(n, "ON") == 0) note = "Keyword ON used for filename.\n";
  }
  int rc = 0;
  bool prompted = false;  // inside an IF block the factory shows the prompt
  if (note != nullptr) {
    fputs(note, qrun_errfp);
  } else {
    push_number(ps, kind);
    push(ps, kind == QA_SPOOL_FILE ? name : store(ps, ""));
    if (ps->arena_failed) return syntax_error(ps);
    char *argv[2] = {ps->arena + ps->arg_off[0], ps->arena + ps->arg_off[1]};
    prompted = qrun_if_depth > 0;
    rc = qrun_parse_hooks.make_command(QRUN_CMD_SPOOL, qrun_cmd_text, 2, argv);
  }
  // The cleanup follows the factory call because the command is given the command text and
  // pointers into the arena.
  qa_args_reset(ps);
  qa_skip_line();
  qrun_text_reset();
  if (rc == -2) {
    ps->result = -2;
    return QRUN_STOP;
  }
  if (rc != 0) return fail(ps);
  if (!prompted) qrun_show_prompt();
  return item_end(ps);
}

// ---- arguments of the line commands --------------------------------------------

int qa_simple(qrun_parse_state_t *ps, qrun_cmd_type_t type) { return qa_dispatch(ps, type); }

int qa_number_arg(qrun_parse_state_t *ps, qrun_cmd_type_t type, int32_t n) {
  push_number(ps, n);
  return qa_dispatch(ps, type);
}

int qa_show(qrun_parse_state_t *ps, qa_item_t item) { return qa_number_arg(ps, QRUN_CMD_SHOW, item); }

// Each part has its own slot, so the grammar may deliver them in any order. Only the database and
// the connection name are measured here, and a text of exactly the limit passes. A null text
// leaves its slot absent.
int qa_conn_part(qrun_parse_state_t *ps, qa_conn_part_t which, const char *text) {
  if (which == QA_CONN_DATABASE && text != nullptr &&
      strlen(text) > static_cast<size_t>(QRUN_CONNECT_DB_MAX)) {
    fprintf(qrun_errfp, "Connection string %s length exceeded the limit %d\n", text, QRUN_CONNECT_DB_MAX);
    return syntax_error(ps);
  }
  if (which == QA_CONN_NAME && text != nullptr && strlen(text) > static_cast<size_t>(QRUN_CONNECT_NAME_MAX)) {
    fprintf(qrun_errfp, "Connection name %s length exceeded the limit %d\n", text, QRUN_CONNECT_NAME_MAX);
    return syntax_error(ps);
  }
  ps->conn_off[which] = store(ps, text);
  return QRUN_GO;
}

int qa_connect(qrun_parse_state_t *ps) {
  // All slots are pushed in slot order, absent ones as null, so a part's position in the argument
  // list is the same whatever was typed.
  for (int32_t off : ps->conn_off) push(ps, off);
  return qa_dispatch(ps, QRUN_CMD_CONNECT);
}

int qa_disc_target(qrun_parse_state_t *ps, qa_disc_kind_t kind, const char *name) {
  ps->disc_kind = kind;
  ps->disc_name_off = store(ps, name);
  return QRUN_GO;
}

int qa_disconnect(qrun_parse_state_t *ps) {
  push_number(ps, ps->disc_kind);
  // Pushed with push, not push_text: a target without a name arrives as null, not as an empty
  // text.
  push(ps, ps->disc_name_off);
  return qa_dispatch(ps, QRUN_CMD_DISCONNECT);
}

// BREAK, COMPUTE and DISPLAY draw on this one column list; it is emptied by qa_args_reset when a
// command is dispatched.
int qa_add_column(qrun_parse_state_t *ps, const char *name) {
  if (ps->ncols >= QRUN_LIST_MAX) return limit_error(ps, "Too Many Columns -");
  ps->col_off[ps->ncols++] = store(ps, name);
  return QRUN_GO;
}

int qa_add_variable(qrun_parse_state_t *ps, const char *name) {
  if (ps->nvars >= QRUN_LIST_MAX) return limit_error(ps, "Too Many Variables -");
  ps->var_off[ps->nvars++] = store(ps, name);
  return QRUN_GO;
}

int qa_break(qrun_parse_state_t *ps, qa_on_kind_t kind, int32_t skip) {
  push_number(ps, kind);
  push_number(ps, skip);
  // The count precedes the names so that the command can tell how many follow: two columns make
  // five arguments in all.
  push_number(ps, ps->ncols);
  for (int32_t i = 0; i < ps->ncols; i++) push(ps, ps->col_off[i]);
  return qa_dispatch(ps, QRUN_CMD_BREAK);
}

// The ON part shares the column list with OF: with ON columns, the last one
// is the ON column and the ones before it count as further OF columns.
int qa_compute(qrun_parse_state_t *ps, qa_compute_fn_t function, qa_on_kind_t kind) {
  // For two OF columns a and b and ON column c, ncols is 3 and of_count is 2; the arguments are
  // function, kind, 2, the variable count, a, b, the variables, then c. QA_ON_COLUMNS therefore
  // needs at least one column in the list.
  int32_t of_count = kind == QA_ON_COLUMNS ? ps->ncols - 1 : ps->ncols;
  push_number(ps, function);
  push_number(ps, kind);
  push_number(ps, of_count);
  push_number(ps, ps->nvars);
  for (int32_t i = 0; i < of_count; i++) push(ps, ps->col_off[i]);
  for (int32_t i = 0; i < ps->nvars; i++) push(ps, ps->var_off[i]);
  if (kind == QA_ON_COLUMNS) push(ps, ps->col_off[ps->ncols - 1]);
  return qa_dispatch(ps, QRUN_CMD_COMPUTE);
}

int qa_value_string(qrun_parse_state_t *ps, const char *text) {
  if (strlen(text) > static_cast<size_t>(QRUN_VALUE_MAX)) return limit_error(ps, "Value Too Long -");
  ps->value_off = store(ps, text);
  return QRUN_GO;
}

int qa_value_number(qrun_parse_state_t *ps, int32_t n) {
  ps->value_off = store_number(ps, n);
  return QRUN_GO;
}

// A decimal keeps its text as typed, from its first digit to its last.
int qa_value_decimal(qrun_parse_state_t *ps, int32_t from, int32_t to) {
  // The range is half open and counted from the start of the command text: 10 to 15 stores five
  // characters, such as 12.50 with its final zero, which a conversion to a number would lose.
  if (from < 0 || to > text_length() || from > to) return syntax_error(ps);
  if (to - from > QRUN_VALUE_MAX) return limit_error(ps, "Value Too Long -");
  ps->value_off = store(ps, qrun_cmd_text + from, to - from);
  return QRUN_GO;
}

int qa_add_define(qrun_parse_state_t *ps, const char *name) {
  if (ps->ndefs >= QRUN_LIST_MAX) return limit_error(ps, "Too Many Variables -");
  // The value is whatever the last qa_value action left in value_off, so that action must run
  // before this one. Name and value share an index, and only the second line advances it.
  ps->def_name_off[ps->ndefs] = store(ps, name);
  ps->def_value_off[ps->ndefs++] = ps->value_off;
  return QRUN_GO;
}

int qa_define(qrun_parse_state_t *ps) {
  // Names and values travel as alternating arguments; the command finds the number of definitions
  // as half its argument count.
  for (int32_t i = 0; i < ps->ndefs; i++) {
    push(ps, ps->def_name_off[i]);
    push(ps, ps->def_value_off[i]);
  }
  return qa_dispatch(ps, QRUN_CMD_DEFINE);
}

int qa_clear(qrun_parse_state_t *ps, qa_clear_kind_t kind, qa_clear_title_t option) {
  push_number(ps, kind);
  push_number(ps, option);
  return qa_dispatch(ps, QRUN_CMD_CLEAR);
}

// Matches without regard to case and returns QA_CLEAR_NONE for any other word, which leaves the
// refusal to the caller.
qa_clear_kind_t qa_clear_plural(const char *word) {
  static const struct {
    const char *word;
    qa_clear_kind_t kind;
  } plurals[] = {{"BREAKS", QA_CLEAR_BREAK},
                 {"COMPUTES", QA_CLEAR_COMPUTE},
                 {"COLUMNS", QA_CLEAR_COLUMN},
                 {"DISPLAYS", QA_CLEAR_DISPLAY}};
  for (const auto &p : plurals)
    if (strcasecmp(word, p.word) == 0) return p.kind;
  return QA_CLEAR_NONE;
}

int qa_column_part(qrun_parse_state_t *ps, qa_column_part_t which, const char *text) {
  (which == QA_COLUMN_FORMAT ? ps->format_off : ps->heading_off) = store(ps, text);
  return QRUN_GO;
}

int qa_column(qrun_parse_state_t *ps, const char *name) {
  push(ps, store(ps, name));
  // The command gets three arguments whatever was typed; a missing format or heading comes as an
  // empty text.
  push_text(ps, ps->format_off);
  push_text(ps, ps->heading_off);
  return qa_dispatch(ps, QRUN_CMD_COLUMN);
}

int qa_title_side(qrun_parse_state_t *ps, qa_title_side_t side) {
  ps->title_side = side;
  // The old titles of this side go as soon as the side is parsed, before any item is read. If the
  // rest of the line then fails, nothing here brings them back.
  qrun_parse_hooks.clear_titles(side);
  return QRUN_GO;
}

int qa_title_text(qrun_parse_state_t *ps, const char *text) {
  ps->title_text_off = store(ps, text != nullptr ? text : " ");
  return QRUN_GO;
}

int qa_title_item(qrun_parse_state_t *ps, qa_title_kind_t kind, int32_t n) {
  // Four texts per item: one item more would not fit a command's arguments.
  if (ps->title_items >= QRUN_TITLE_ITEM_MAX) return syntax_error(ps);
  ps->title_items++;
  // Unlike DISPLAY items, title items go straight into the argument list, with no count in front.
  // Each repeats its side and uses the text last set by qa_title_text.
  push_number(ps, ps->title_side);
  push_number(ps, kind);
  push_number(ps, n);
  push(ps, ps->title_text_off);
  return QRUN_GO;
}

// Position and column stay in force until the next call, so several items after one position all
// carry it.
int qa_display_pos(qrun_parse_state_t *ps, int32_t pos, const char *column) {
  ps->pos = pos;
  ps->pos_col_off = store(ps, column);
  return QRUN_GO;
}

int qa_display_item(qrun_parse_state_t *ps, const char *text, const char *variable) {
  if (ps->nitems >= QRUN_DISPLAY_ITEM_MAX) return limit_error(ps, "Too Many Display items -");
  if (text != nullptr && strlen(text) > static_cast<size_t>(QRUN_VALUE_MAX)) {
    return limit_error(ps, "Value Too Long -");
  }
  // The four item arrays run in parallel under this index, taken only after both limits have
  // passed, so a refused item leaves no half-filled entry.
  int32_t i = ps->nitems++;
  ps->item_pos[i] = ps->pos;
  ps->item_text_off[i] = store(ps, text);
  ps->item_var_off[i] = store(ps, variable);
  ps->item_col_off[i] = ps->pos_col_off;
  return QRUN_GO;
}

// With several ON columns the first is the ON column.
int qa_display(qrun_parse_state_t *ps, qa_on_kind_t kind) {
  // Three leading arguments, then four per item: two items make eleven. Absent texts are sent as
  // empty ones to keep every group the same size.
  push_number(ps, kind);
  push_number(ps, ps->nitems);
  push_text(ps, kind == QA_ON_COLUMNS && ps->ncols > 0 ? ps->col_off[0] : -1);
  for (int32_t i = 0; i < ps->nitems; i++) {
    push_number(ps, ps->item_pos[i]);
    push_text(ps, ps->item_text_off[i]);
    push_text(ps, ps->item_var_off[i]);
    push_text(ps, ps->item_col_off[i]);
  }
  return qa_dispatch(ps, QRUN_CMD_DISPLAY);
}

int qa_set_item(qrun_parse_state_t *ps, qa_item_t code, int32_t value) {
  ps->set_code = code;
  ps->set_value_off = store_number(ps, value);
  return QRUN_GO;
}

int qa_set_name(qrun_parse_state_t *ps, const char *name) {
  ps->set_code = QA_ITEM_CONNECTION;
  ps->set_value_off = store(ps, name);
  return QRUN_GO;
}

int qa_set(qrun_parse_state_t *ps) {
  push_number(ps, ps->set_code);
  push(ps, ps->set_value_off);
  return qa_dispatch(ps, QRUN_CMD_SET);
}

int qa_set_isolation(qrun_parse_state_t *ps, int32_t level) {
  // The semicolon is required before anything is pushed, so a refused line leaves no arguments
  // behind for the next command.
  if (!qrun_require_semicolon(1)) return refuse_line(ps);
  push_number(ps, QA_ITEM_ISOLATION);
  push_number(ps, level);
  return qa_dispatch(ps, QRUN_CMD_SET);
}

int qa_bare_set(qrun_parse_state_t *ps) { return refuse_line(ps); }

int qa_need_semicolon(qrun_parse_state_t *ps, qrun_cmd_type_t type) {
  if (!qrun_require_semicolon(1)) return refuse_line(ps);
  return qa_dispatch(ps, type);
}

int qa_begin_transaction(qrun_parse_state_t *ps) {
  if (!qrun_require_semicolon(1)) return refuse_line(ps);
  // Starting a transaction has no command of its own: it is sent as SET with autocommit off, in
  // the same code and value form that qa_set uses.
  push_number(ps, QA_ITEM_AUTOCOMMIT);
  push_number(ps, QA_OFF);
  return qa_dispatch(ps, QRUN_CMD_SET);
}

int qa_txn_semicolon(qrun_parse_state_t *ps, qrun_cmd_type_t type) {
  qa_skip_line();
  return qa_dispatch(ps, type);
}

// COMMIT or ROLLBACK alone on its line: the next lines may bring the ';'.
int qa_txn_newline(qrun_parse_state_t *ps, qrun_cmd_type_t type) {
  int32_t line = 1;
  // The counter shows 1 for the line about to be typed; each blank line then brings the next
  // number, 2, 3 and so on.
  qa_number_line("%4d ", line);
  for (line++;; line++) {
    int32_t t = QRUN_lex();
    // A dash token that contains the newline has used up its line, so it counts like an empty one.
    // Any other token before the semicolon is a syntax error, and the transaction command is not
    // made.
    if (t == tk::NL || (t == tk::DASH && qrun_token_has_newline(t))) {
      qa_number_line("%4d ", line);
      continue;
    }
    if (t != tk::SEMI) return syntax_error(ps);
    qa_skip_line();
    return qa_dispatch(ps, type);
  }
}

int qa_exit(qrun_parse_state_t *ps) { return qa_dispatch(ps, QRUN_CMD_EXIT); }
