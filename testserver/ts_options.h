// What a test server is told at its start: the options record and the
// command line of qrun-testserver that fills it.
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
