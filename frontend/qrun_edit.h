// The session's terminal: command lines typed at it are read through a line
// editor (libedit), so that the editing keys act on the line before anything
// else sees it, and Up and Down recall the lines typed earlier in the session.
// Only the finished line reaches the scanner, byte for byte as it stands;
// an editing key's escape sequence never does. Piped input, scripts and the
// files of RUN, @ and START never come here.
//
// The module also keeps the terminal's modes: those the session found come
// back after HOST and EDIT, and on every way out.
//
// Everything runs on the main thread, except qrun_edit_signal_exit, which
// runs where a signal is about to end the process.
#pragma once

#include <termios.h>

#include <cstdio>

// Waits until the descriptor has input; false when an interrupt came first.
using qrun_edit_wait_t = bool (*)(int fd);

// Starts the editor on `in` (the terminal) with `out` (where its prompt and
// echo go) when both are terminals -> whether it did. `wait` is asked before
// every read of the terminal.
bool qrun_edit_start(FILE *in, FILE *out, qrun_edit_wait_t wait);
// Whether the editor reads `fp`'s lines.
bool qrun_edit_reads(const FILE *fp);

// The answers of qrun_edit_getc besides a character.
constexpr int QRUN_EDIT_INTERRUPTED = -2;  // an interrupt ended the line being typed
// The next character of the line in hand, reading the next line when it is
// used up; EOF once the terminal is gone. Ctrl-D on an empty line is
// ignored.
int qrun_edit_getc();
// Drops what is left of the line in hand.
void qrun_edit_purge();
// Whether the terminal is gone (hung up, or a read failed).
bool qrun_edit_gone();

// Text that the terminal shows before the next line (the prompt, a
// continuation number). While the editor reads the next line it keeps the
// text and draws it itself; otherwise it is written to qrun_outfp at once.
void qrun_edit_prompt(const char *text);
// Writes a kept prompt now: what comes next is output that does not wait for
// a typed line (the commands of a RUN file, say), and goes after it.
void qrun_edit_prompt_out();

// A question whose answer is read from `in` (a parameter's value, a yes or
// no): the prompt of that answer when the editor reads `in`, else written and
// flushed at once.
void qrun_edit_question(FILE *in, const char *text);
// Reads the answer to the question through the editor, as fgets would read
// it (its newline kept, cut to size - 1 bytes) -> buffer; null when an
// interrupt or the terminal's end came first. Answers are not recalled with
// Up and Down, and do not touch the command line in hand.
char *qrun_edit_answer(char *buffer, int size);

// The terminal's modes around a child (HOST, EDIT): what the child leaves is
// undone. Holds nothing when standard input is no terminal.
struct qrun_term_hold_t {
  qrun_term_hold_t();
  ~qrun_term_hold_t();
  qrun_term_hold_t(const qrun_term_hold_t &) = delete;
  qrun_term_hold_t &operator=(const qrun_term_hold_t &) = delete;
  bool held = false;
  struct termios modes = {};
};

// The process went on after a stop (Ctrl-Z, then fg) while waiting for a
// key: the shell has had the terminal meanwhile, so the editor's mode is set
// again and the line drawn anew.
void qrun_edit_resumed();
// The window changed its size while waiting for a key: the line is drawn
// anew, on a line of its own, for the new width.
void qrun_edit_resized();

// Keeps the terminal's modes as the session found them, before anything
// changes them (called once at start-up).
void qrun_edit_keep_start_modes();
// A signal is about to end the process: whatever mode the terminal is in
// (the editor's while a line is edited, or one a HOST command set), it goes
// back to the modes kept at start-up. Safe to call in a signal handler.
void qrun_edit_signal_exit();
