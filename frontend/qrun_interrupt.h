// The interrupt thread and the terminal waits it can end.
//
// SIGINT is blocked before any thread starts; one interrupt thread waits for
// it in sigwait and does the handler's work: the quit flag, the page count,
// the terminal's typed-ahead input and the cancel of the current request. The
// stdio buffer of a terminal input is purged later by the main thread, before
// its next prompt or pager answer, because the scanner reads without locks.
//
// The same thread takes every other signal that would end the process from
// outside (SIGTERM, SIGQUIT, SIGUSR1, SIGALRM, ...): it gives the terminal the
// modes the session found, writes out what was printed (bounded, should a
// reader stall) and ends the process by that signal. Signals that a fault
// raises get a handler that only puts the terminal's modes back.
#pragma once

#include <cstdint>
#include <cstdio>

// Blocks SIGINT and the ending signals in the calling thread (so in every
// thread made later; one that is ignored stays ignored) and starts the
// interrupt thread. 0, or -1 when the thread cannot start.
int32_t qrun_interrupt_start();
// The handler's body, as the interrupt thread runs it.
void qrun_interrupt_body();
// Waits until the descriptor (the session's terminal) has input; false when
// an interrupt came first.
bool qrun_wait_terminal_fd(int fd);
// The wait for a line of the session's terminal when no line editor reads
// it: false when an interrupt came first. Any other stream is not waited for.
bool qrun_wait_terminal_input(FILE *in);
// The scanner's way of reading the session's terminal (qrun_lex.h): through
// the line editor when it reads `in`, else after qrun_wait_terminal_input.
int qrun_terminal_getc(FILE *in);
// Waits (a second at most) until an interrupt that the system has sent, but
// the interrupt thread has not handled yet, is handled: a command that begins
// then is not taken for the one that the interrupt stopped.
void qrun_interrupt_settle();
// The terminal whose typed-ahead input an interrupt drops: the main input
// when it is one, else none.
void qrun_interrupt_set_terminal(FILE *in);
// While a child runs on the terminal the line its Ctrl-C leaves open is the
// child's to end; qrun ends it, if at all, once the child has ended.
void qrun_interrupt_child_runs(bool runs);
