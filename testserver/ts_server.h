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
#include <map>
#include <string>
#include <vector>

#include "testserver/ts_logon.h"

struct ts_options_t {
  int32_t port = 0;  // 0: a free port
  std::string db = "file:qrun_ts_memory?mode=memory&cache=shared";
  std::string init_sql;  // a script run once on the database at start
  std::map<std::string, ts_user_t> users;
  uint8_t logon = 0x08;  // 0x08 SHA-512, 0x20 key exchange
  std::string tls_cert, tls_key;
  std::string same_host = "on";  // on, off, refuse
  int32_t flag = 0;              // byte order of the answers: 0 native, 1 big-endian
  int32_t peer_version = 1401;
  bool cap_bit0 = false;
  std::vector<std::string> faults;
  int32_t delay_ms = 0;  // the delay fault
  // Microseconds a connection waits awake for the FETCH its stepped batch
  // expects before it sleeps on the socket; 0 never. Not when the server may
  // use one CPU only: the client would wait for it.
  int32_t awake_us = 50;
  std::string log_path;
  int32_t max_clients = 10;
};

// Reads the command line into `opts` -> 0, or 2 with a message on stderr.
int32_t ts_parse_args(int argc, char **argv, ts_options_t *opts);

struct ts_server_t;
// Opens the database, runs the init script, binds the listeners and starts
// accepting -> the server, or null with a message in *err. *port gets the
// port bound.
ts_server_t *ts_server_start(const ts_options_t &opts, int32_t *port, std::string *err);
// Stops accepting, ends every connection and waits for their threads.
void ts_server_stop(ts_server_t *server);
