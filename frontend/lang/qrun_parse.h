// The command parser: an LALR(1) parser over the scanner's tokens that
// recognises the tool's commands and the beginnings of SQL statements, lets
// its actions read the rest of a command themselves (SQL to ';', bodies to
// END, file names and shell commands to the end of the line, IF conditions to
// the closing parenthesis), and hands every complete command to the factory.
//
// Each QRUN_parse call is a parse of its own with its own stacks, so an
// action may run a nested parse (an @file) and the outer parse goes on intact
// afterwards. The IF stack and the scanner's state are shared by design.
//
// Everything outside the parser that it calls goes through qrun_parse_hooks,
// one table of function pointers: the command factory and the command
// objects that IF blocks hold, the runner of procedure bodies, the
// identifier folding of TABLE and INDEXES and the clearing of title lists.
// The defaults do the least that keeps a parse going; the command module
// installs its own, and tests install recording ones.
#pragma once

#include <cstdint>

class qrun_cmd_t;                // a command object, owned by the command module
enum qrun_cmd_type_t : int32_t;  // its type code, named in qrun_cmd.h

struct qrun_parse_hooks_t {
  // Builds the command of `type` (any but QRUN_CMD_IF) from the text and
  // arguments and runs it, or queues it in the innermost open IF block.
  // Returns 0, the command's nonzero result (-2 ends the session), or -1.
  int (*make_command)(qrun_cmd_type_t type, const char *text, int32_t argc, char **argv);
  // Builds an IF command over its condition query; null when it cannot.
  qrun_cmd_t *(*if_create)(uint8_t negate, const char *condition);
  // Queues a closed inner IF in the current list of `outer`; nonzero when full.
  int (*if_push)(qrun_cmd_t *outer, qrun_cmd_t *inner);
  // Starts the ELSE list; nonzero when the THEN list is empty or an ELSE was given.
  int (*if_start_else)(qrun_cmd_t *if_cmd);
  // Runs a closed outermost IF block as a top-level command; its result.
  int (*run_command)(qrun_cmd_t *cmd);
  // Rebuilds a command's text into a buffer of QRUN_CMD_TEXT_MAX + 1 bytes; 0 or -1.
  int (*get_text)(qrun_cmd_t *cmd, char *buffer);
  void (*delete_command)(qrun_cmd_t *cmd);
  // Mode 1 records a text that failed to parse; mode 2 runs a procedure body.
  int (*run_text)(const char *text, int32_t mode);
  // Folds a TABLE or INDEXES name part in place by the server's identifier case.
  void (*fold_identifier)(char *name, bool quoted);
  // Empties the TOP (1) or BOTTOM (2) title list before TITLE lists new items.
  void (*clear_titles)(int32_t which);
};

extern qrun_parse_hooks_t qrun_parse_hooks;
extern const qrun_parse_hooks_t qrun_parse_default_hooks;

// Whether the input read now belongs to a command that an interrupt has
// ended (an @file's): the parse then reads no further item and ends as at
// the end of its input. Never, until the command module installs its own.
extern bool (*qrun_parse_input_ended)();

constexpr int32_t QRUN_IF_MAX_DEPTH = 25;
extern qrun_cmd_t *qrun_if_stack[QRUN_IF_MAX_DEPTH];  // open IF blocks, innermost last
extern int32_t qrun_if_depth;

// Parses until end of input (0), EXIT or QUIT (-2), a RUN command that leaves
// a file pending (0), or a syntax error or failing command (1).
int QRUN_parse();

// Reads the rest of an SQL statement up to ';' (or end of input) and runs it
// as a command of type QRUN_CMD_SQL; when the token in hand is already ';' there is no
// statement and nothing runs. Returns 0.
int qrun_collect_sql();
// Reads a CREATE FUNCTION, PROCEDURE or TRIGGER statement with its body and
// runs it; 0, or 1 when the input ended inside it. Inside an IF block it is
// refused with the syntax-error report and the parse goes on.
int qrun_collect_body();
// Reads an IF condition up to its closing parenthesis into the command text
// (without the parenthesis); 0, or -1 when the input ended or overflowed first.
int qrun_collect_if_condition();
// Reads tokens to the next ';'; 1 when ';' came before any token but newlines
// (numbered "%4d " from `line` at a terminal), else 0. Skips the rest of the
// line after the token it stopped at.
int qrun_require_semicolon(int32_t line);
// Drops a command typed in part (its text, modes, arguments and open IF
// blocks): what an interrupt does to input that no command has taken yet.
void qrun_discard_typed();
// The syntax-error report; the message is not shown.
void qrun_syntax_error(const char *message);
// Skips leading blanks and tabs and cuts trailing newlines, carriage returns,
// blanks and semicolons in place; returns the first kept character.
char *qrun_trim_text(char *text);
// "%s statement not supported\n" on qrun_errfp.
void qrun_not_supported(const char *text);

// Kept for callers outside the tool; no road of qrun calls this.
// Only the syntax-error report.
void qrun_parse_error(const char *message);
