// Bodies of the tool commands that are not about settings, connections,
// history or reports: RUN of a history entry, START of a script's first
// statement with &-substitution, @ of a whole script, HELP, HOST and !, the
// echo of command texts, procedure bodies, the shell call, the checked
// allocation and the start-up reset of the report and variable tables.
//
// Contract: everything runs on the main thread. Results are 0 or a status of
// qrun_file.h unless a function says otherwise; messages go through the pager
// (qrun_print mode 0) except where noted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr int32_t QRUN_START_ARGS = 14;      // arguments a START passes
constexpr int32_t QRUN_START_ARG_SIZE = 51;  // bytes per argument buffer
constexpr int32_t QRUN_ATTA_DEPTH_MAX = 16;  // @ files open at once
constexpr int32_t QRUN_HELP_WORDS = 5;
constexpr int32_t QRUN_HELP_WORD_MAX = 12;
constexpr int32_t QRUN_HELP_PAGE = 23;    // lines between HELP's page prompts
constexpr int32_t QRUN_HELP_PIECE = 255;  // bytes HELP reads at a time

// A zero-filled block; on exhaustion "No Mem.\n" and the process ends (1).
void *checked_calloc(size_t size);
void qrun_free(void *block);
// 1 when path (design form, '\' allowed) names an existing regular file.
int qrun_is_file(const char *path);

// Runs command with /bin/sh -c as a child (empty signal mask, SIGINT at its
// default) and waits for it; the child's wait status, or -1.
int qrun_shell(const char *command);
// The editor command of EDIT.
const char *qrun_editor_command();

// Echoes a command text: at most COMMAND LINES lines, the last one allowed
// ending with " ..." when text remains; lines after the first are preceded
// by `indent` blanks. 1 when the reader quit at a page prompt, else 0.
int echo_command(const char *text, int32_t indent);

// RUN n: echoes entry n, adds it again and leaves it in a temporary file as
// qrun_pending_run for the main loop. 0, or a status whose text it has
// written ("Specified run number %d not found.\n" first for n > 0): the
// history's, or 22/25 when the temporary file fails (nothing is left pending).
int32_t qrun_run_history(int32_t n);
// Reads the pending RUN file as the input of one parse, then closes and
// deletes it; qrun_pending_run is null and QRUN_in qrun_main_input again.
void qrun_run_pending_file();
// Mode 2 runs a collected procedure body, mode 1 records a text that failed
// to parse (history, echo). Returns 0. The parser's run_text hook.
int qrun_run_text(const char *text, int32_t mode);
// START: runs the first statement of the file with &1..&14 and &name
// replaced. 0 when it ran or the file could not be used, 1 when the file was
// empty or unreadable or the statement was not run.
int qrun_start_script(const char *path, const char args[QRUN_START_ARGS][QRUN_START_ARG_SIZE]);
// START from a command's arguments: argv[0] the file, argv[1..] arguments
// (at most 14 of at most 50 characters: the parser refuses more).
int qrun_start_command(int32_t argc, char *const *argv);
// @file: parses the whole file with a private history, as the main loop
// reads a script (a RUN in it runs in its place, the lines after a syntax
// error still run, EXIT ends the file); the session's parse, input, history
// and IF blocks are as before afterwards. 0 or a status (26 no name, 9 name
// too long, 8 no such file, 5 empty, 10 nested more than 16 deep).
int32_t qrun_atta_script(const char *path);
// HELP [words]: 0, or -1 ("No help available.\n") when no file fits.
int qrun_help(const char *words);
// Writes an open help file to qrun_outfp, read in pieces of 255 bytes and
// written line by line. At a terminal, pause runs before each line whose
// number is a nonzero multiple of 23, and an answer of nonzero ends the
// help. A line split between two pieces counts twice, so the help files are
// laid out for no pause to fall inside a line (a test walks them all).
void qrun_help_print(FILE *in, bool terminal, int (*pause)());
// HOST and !: runs the command, or SHELL (default /bin/sh) for none.
int qrun_host(const char *command);
// Empties the DEFINE variables and the report tables (COLUMN, COMPUTE,
// DISPLAY, BREAK, TITLE); called once after connecting.
void qrun_report_reset();

// Kept for callers outside the tool; no road of qrun calls this.
// Copies text with newlines turned into blanks, at most 35,000 characters,
// into out (35,001 bytes); the length.
int32_t qrun_text_flatten(const char *text, char *out);
