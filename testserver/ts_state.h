// The record a running test server's parts share: its options, listeners,
// log and TLS context, and under `mu` the sockets and counts of the
// connections and refusals that the stop waits for.
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "net/sockets/dxp_shm.h"
#include "testserver/ts_options.h"

struct ts_server_t {
  ts_options_t opts;
  std::vector<int> listeners;
  int shm_listener = -1;  // the same-host handshake socket, among the listeners
  int wake[2] = {-1, -1};
  std::thread acceptor;
  std::mutex mu;
  std::condition_variable idle;
  std::set<int> clients;         // sockets of the running connections and refusals
  std::set<dxp_shm_t *> shm_up;  // same-host channels being served
  int32_t active = 0;
  int32_t refusing = 0;  // refusals still talking to their client
  std::atomic<bool> stopping{false};
  int64_t awake_ns = 0;  // opts.awake_us, 0 when the server may use one CPU only
  FILE *log = nullptr;
  std::mutex log_mu;
  SSL_CTX *tls = nullptr;

  bool fault(const char *name) const {
    for (const std::string &f : opts.faults)
      if (f == name) return true;
    return false;
  }

  void logf(const char *fmt, ...) __attribute__((format(printf, 2, 3))) {
    if (log == nullptr) return;
    std::lock_guard<std::mutex> g(log_mu);
    va_list ap;
    va_start(ap, fmt);
    vfprintf(log, fmt, ap);
    va_end(ap);
    fputc('\n', log);
    fflush(log);
  }
};
