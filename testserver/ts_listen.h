// The server's listeners on 127.0.0.1, ::1 and the same-host handshake
// socket, the thread that accepts on them, and the refusal of a client
// beyond the limit, on a thread of its own that ends within two seconds.
#pragma once

#include <cstdint>

struct ts_server_t;

// A loopback socket of `family` listening on `port` (0: a free one) -> the
// socket, or -1 with errno; *bound gets the port bound.
int ts_listen_on(int family, int32_t port, int32_t *bound);
// Accepts on the server's listeners until its wake pipe is written: each
// client gets a connection thread, or a refusal when the server is full.
void ts_listen_accept(ts_server_t *srv);
