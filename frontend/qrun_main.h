// The process around a session (the session itself is qrun_session.h): the
// usage text and the -m checks of the command line, and the network
// library's start. Its exit and output are qrun_exit.h, its interrupt
// thread qrun_interrupt.h.
#pragma once

#include <cstdint>

// The usage text on qrun_errfp, then program_exit(1).
void qrun_usage(int argc, char **argv);
// The -m checks; the value, or program_exit(1) after the message.
int32_t qrun_check_fetch_rows(const char *text);
// WinSock is a no-op here; ignores SIGPIPE, starts TLS, registers its clean-up.
void netlib_startup();
