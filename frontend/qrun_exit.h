// How the process ends and how its printed output reaches the file: the exit
// that turns a failed write into a failed run, the buffering of a standard
// output that is no terminal, and the streams a signal's end writes out.
#pragma once

#include <cstdio>

// Ends the process with the status (os_program_exit: at-exit handlers run;
// a test's exit hook may return, and callers then return too).
void program_exit(int status);
// Standard output that is no terminal gets a 64 KiB buffer, and the error
// stream then flushes it before each write of its own: with both on one file
// (2>&1) lines keep their order. The prompt, the pager's pause, HOST and every
// way out flush it too.
void qrun_buffer_output();
// The first error (an errno value) met by a write of that buffered output,
// or 0.
int qrun_output_failure();
// A stream of printed output besides standard output (the spool, the ">"
// file), written out when a signal ends the process; forgotten before it is
// closed. Up to four at once.
void qrun_output_keep(FILE *fp);
void qrun_output_forget(FILE *fp);
// Writes out standard output and every kept stream; a signal's end calls it
// from the interrupt thread, with a bound of its own should a write stall.
void qrun_output_write_out();
