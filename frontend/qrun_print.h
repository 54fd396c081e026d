// The front end's one writer of what the user reads (paged output).
//
// Modes: 0 plain text to qrun_outfp; 1 the text of an executed tool command,
// for the spool only, after which the command text is emptied; 2 the text of
// an SQL statement, body or IF block, for the spool only; 3 report text.
// This first form writes modes 0 and 3 unchanged and spools nothing; the
// pause at a full terminal page, LINESIZE wrapping and the spool copy come
// with the pager itself. Returns 1 when the text was handled, 0 when the
// reader asked to quit at a page prompt.
#pragma once

#include <cstdint>

int qrun_print(const char *text, int16_t mode);
