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
