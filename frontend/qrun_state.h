// Process-wide state of the interactive front end that the scanner, the parser
// and the pager share: the streams, the scanner's input and output, the
// session's main input, the pending RUN file and the pager's counters.
//
// One instance of each lives for the whole process and is only touched from
// the main thread, except qrun_quit_flag and qrun_page_lines, which the
// interrupt handler also writes. Two seams let tests stand in for the
// terminal and for the process exit.
#pragma once

#include <cstdint>
#include <cstdio>

struct qrun_file_t;  // the front end's file object (script, RUN and spool files)

extern FILE *QRUN_in;          // the scanner's input; a RUN file or @file while one is read
extern FILE *QRUN_out;         // the scanner's own rare messages
extern FILE *qrun_outfp;       // prompt, reports, messages
extern FILE *qrun_errfp;       // usage, option and file errors
extern FILE *qrun_main_input;  // the session's main input; null until start-up sets it

extern uint8_t qrun_interactive;  // 1 when QRUN_in was a terminal as the input loop began
extern uint8_t qrun_prompt_on;    // 0 after -n

extern qrun_file_t *qrun_pending_run;  // the RUN file that the main loop reads next
extern qrun_file_t *qrun_spool_file;   // the open spool file, or null

extern int16_t qrun_quit_flag;   // stops the printing of the current result
extern int16_t qrun_page_lines;  // lines written since the last page prompt

// Writes "QRUN> " to qrun_outfp when the prompt is on and the main input is a
// terminal, and flushes qrun_outfp in every case. Returns 0.
int qrun_show_prompt();

// Whether a stream is a terminal, and the purge of what is typed ahead on
// one. Tests replace them to drive the terminal paths with memory streams.
extern int (*qrun_is_terminal)(FILE *fp);
extern void (*qrun_purge_input)(FILE *fp);
