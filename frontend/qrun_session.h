// The session as a whole: start-up in its fixed order, the input loop over
// the parser and the end of the session, as a library function that the qrun
// program calls (tests run it whole in a forked child).
#pragma once

#include <cstdint>

// Never returns: ends through program_exit.
int qrun_main(int argc, char **argv);
// Makes the session's database interface; tests put a fake in its place.
class db_if_t;
extern int32_t (*qrun_make_db_if)(db_if_t **out);
