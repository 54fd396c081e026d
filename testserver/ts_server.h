// The test server: listens on 127.0.0.1 and ::1, serves each client on a
// thread of its own (at most ten at once) over its own SQLite session, and
// answers the wire protocol's requests with its own writers.
//
// Framing is exact: each request is read by its 68-byte header, its body
// into a buffer sized from the header. Bad input closes that connection and
// is logged; the server goes on. A cancel that arrives while a statement
// runs interrupts it and is never answered; one that arrives later is
// dropped. `ts_server_start` returns once the listeners stand, so tests can
// run a server inside their own process.
#pragma once

#include <cstdint>
#include <string>

#include "testserver/ts_options.h"

struct ts_server_t;
// Opens the database, runs the init script, binds the listeners and starts
// accepting -> the server, or null with a message in *err. *port gets the
// port bound.
ts_server_t *ts_server_start(const ts_options_t &opts, int32_t *port, std::string *err);
// Stops accepting, ends every connection and waits for their threads.
void ts_server_stop(ts_server_t *server);
