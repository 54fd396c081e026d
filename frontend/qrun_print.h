// The front end's one writer of what the user reads: the pager.
//
// Modes: 0 plain text to qrun_outfp; 1 the text of an executed tool command,
// for the spool only, after which the command text is emptied; 2 the text of
// an SQL statement, body or IF block, for the spool only; 3 report text,
// wrapped at LINESIZE and always spooled. At a terminal a text that takes
// the count past 20 lines first asks "press <return> to continue or <q> to
// quit."; the answer comes from standard input. Main thread only; the
// interrupt thread writes only the two atomic counters.
#pragma once

#include <cstdint>
#include <cstdio>

// 1 when the text was handled; 0 when the reader answered "q" at the pause
// (the text was neither written nor spooled, and qrun_quit_flag is 1).
int qrun_print(const char *text, int16_t mode);

// The same pause for HELP: 1 when the reader answered "q", else 0. Counts
// nothing and leaves qrun_quit_flag alone.
int qrun_page_prompt();

// Where the pause answer is read from; null means standard input. Tests
// point it at a memory stream.
extern FILE *qrun_pager_answer_fp;

// Texts that quote what was typed or sent (an error message that repeats the
// statement, the echo of a failing statement, a syntax-error report) show
// their control characters visibly when they go to a terminal, so that a
// stray escape byte cannot act on the screen: each control character but tab
// and newline as ^X (DEL as ^?). Result cells are not touched; output that is
// no terminal gets every byte as it is.
bool qrun_output_is_terminal();
// A terminal in its own modes (while a result prints, at the pause, during
// HOST) echoes Ctrl-C where its cursor stands, with no line end: this ends
// that line, once per interrupt, when the output is a terminal that echoes it.
void qrun_end_interrupt_echo();
// The same on the descriptor of a terminal, from any thread: the interrupt
// thread ends the line at once when the main thread is busy with a command.
void qrun_end_interrupt_echo_fd(int fd);
// Whether the terminal on fd shows a Ctrl-C as "^C" (false for no terminal).
bool qrun_echo_shows(int fd);
// Room qrun_visible_copy needs for a text of `length` bytes.
constexpr size_t qrun_visible_size(size_t length) { return 2 * length + 1; }
// Copies the first `length` bytes of `text` to `out` as described above and
// terminates it -> the length of the copy.
size_t qrun_visible_copy(char *out, const char *text, size_t length);
// Where byte `offset` of `text` stands in its visible copy.
size_t qrun_visible_column(const char *text, size_t offset);
// Writes `text` to qrun_outfp, visibly when that is a terminal.
void qrun_write_shown(const char *text);
