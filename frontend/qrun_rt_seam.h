// The runtime entries the front end calls directly rather than through
// db_if_t: the cancel that an interrupt asks for, the start of each command
// (which an interrupt belongs to), and the isolation level that AUTOCOMMIT
// re-applies after each statement. Tests replace them to count calls without
// a runtime.
#pragma once

#include <cstdint>

#include "esql/sql_ca.h"

// Cancels the current connection's request, or ends a connect in progress;
// may run on the interrupt thread.
extern void (*qrun_rt_cancel)();
// A command begins: an interrupt that came before it stops nothing of it
// (the runtime forwards it to the communication layer's command count).
extern void (*qrun_rt_next_command)();
// The process ends on a signal: the names that its same-host handshake made
// in /dev/shm go (the communication layer's, reached directly).
extern void (*qrun_rt_forget_names)();
// Whether the fetches that follow may send their successors before the
// caller has printed their rows: the caller reads the result to its end, or
// stops on a quit, an interrupt or an error (the runtime forwards it to the
// communication layer).
extern void (*qrun_rt_fetch_ahead)(bool on);
// The isolation level of the current transaction (SHOW).
extern int32_t (*qrun_rt_get_isolation)();
// Sets the isolation level of the current transaction; the sqlcode.
extern int32_t (*qrun_rt_set_isolation)(int32_t level, sql_ca_t *sqlca);
