// One client's connection, on a thread of its own: its requests read whole
// by their header, served through its own registry (the logon, then the SQL
// operations over its own SQLite session) and answered; cancels looked for.
#pragma once

struct ts_server_t;

// Serves the client accepted on `fd` (the same-host handshake socket when
// `same_host`) until it ends, then closes `fd` and counts the connection
// ended.
void ts_conn_serve(ts_server_t *srv, int fd, int id, bool same_host);
