/*
 * Builds the server in a fixed order and takes it down again. Starting prepares the database,
 * loads the TLS files, binds the listeners and opens the wake pipe, and only then starts the
 * acceptor thread, which reads all of these. Stopping wakes and joins the acceptor first, so that
 * no client can be added, then shuts the client sockets and waits for the counts of active and
 * refused clients to reach zero. A start that fails after the object exists goes through the same
 * stop.
 */
#include "testserver/ts_server.h"

#include <fcntl.h>
#include <openssl/ssl.h>
#include <sched.h>
#include <semaphore.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "net/sockets/dxp_shm_server.h"
#include "testserver/ts_listen.h"
#include "testserver/ts_state.h"

namespace {

bool run_init(const ts_options_t &opts, std::string *err) {
  sqlite3 *db = nullptr;
  int rc = sqlite3_open_v2(opts.db.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI,
                           nullptr);
  // The result is ignored: an in-memory database cannot switch to WAL and works without it.
  if (rc == SQLITE_OK) sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK && !opts.init_sql.empty()) {
    FILE *f = fopen(opts.init_sql.c_str(), "r");
    if (f == nullptr) {
      *err = "cannot read " + opts.init_sql;
      sqlite3_close(db);
      return false;
    }
    std::string script;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) script.append(buf, n);
    fclose(f);
    char *msg = nullptr;
    // Runs the whole script as one text and stops at the first error; what earlier statements
    // committed stays in the database.
    rc = sqlite3_exec(db, script.c_str(), nullptr, nullptr, &msg);
    if (rc != SQLITE_OK) {
      *err = std::string(opts.init_sql) + ": " + (msg != nullptr ? msg : "error");
      sqlite3_free(msg);
      sqlite3_close(db);
      return false;
    }
  }
  // SQLite hands out a handle even when opening fails, so its message can be read; the handle is
  // null only when memory for it ran out.
  if (rc != SQLITE_OK) *err = db != nullptr ? sqlite3_errmsg(db) : "cannot open the database";
  // A shared in-memory database lives only while a connection holds it.
  if (opts.db.find("mode=memory") == std::string::npos) sqlite3_close(db);
  return rc == SQLITE_OK;
}

}  // namespace

ts_server_t *ts_server_start(const ts_options_t &opts, int32_t *port, std::string *err) {
  std::string why;
  if (!run_init(opts, &why)) {
    *err = why;
    return nullptr;
  }
  auto *srv = new ts_server_t;
  srv->opts = opts;
  // Skips the 6 characters of "delay:", so "delay:250" gives 250; with several delays the last one
  // counts.
  for (const std::string &f : opts.faults)
    if (f.compare(0, 6, "delay:") == 0) srv->opts.delay_ms = atoi(f.c_str() + 6);
  cpu_set_t cpus;
  // If the affinity cannot be read, more than one CPU is assumed and the wait stays on.
  const bool one_cpu = sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) < 2;
  srv->awake_ns = one_cpu ? 0 : static_cast<int64_t>(opts.awake_us) * 1000;
  if (!opts.log_path.empty()) srv->log = fopen(opts.log_path.c_str(), "a");
  if (!opts.tls_cert.empty()) {
    srv->tls = SSL_CTX_new(TLS_server_method());
    SSL_CTX_set_min_proto_version(srv->tls, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(srv->tls, TLS1_2_VERSION);
    // Without a key file, the certificate file must hold the private key too.
    const std::string &key = opts.tls_key.empty() ? opts.tls_cert : opts.tls_key;
    if (SSL_CTX_use_certificate_chain_file(srv->tls, opts.tls_cert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(srv->tls, key.c_str(), SSL_FILETYPE_PEM) != 1) {
      *err = "cannot load the certificate or key";
      ts_server_stop(srv);
      return nullptr;
    }
  }
  int32_t bound = opts.port;
  int v4 = ts_listen_on(AF_INET, opts.port, &bound);
  if (v4 < 0) {
    *err = std::string("cannot listen on 127.0.0.1: ") + strerror(errno);
    ts_server_stop(srv);
    return nullptr;
  }
  srv->listeners.push_back(v4);
  int32_t bound6 = 0;
  // Uses the port IPv4 was given, so a request for port 0 still ends with one number for both
  // families and the same-host listener.
  int v6 = ts_listen_on(AF_INET6, bound, &bound6);
  if (v6 >= 0) srv->listeners.push_back(v6);  // a machine without IPv6 serves 127.0.0.1 alone
  // "refuse" opens the listener just as "on" does. If it cannot be opened, the server runs over
  // TCP alone.
  if (opts.same_host != "off") {
    // Names that clients killed during a handshake left behind.
    dxp_shm_sweep(0);
    srv->shm_listener = dxp_shm_listen(bound, 64);
    if (srv->shm_listener >= 0) srv->listeners.push_back(srv->shm_listener);
  }
  *port = bound;
  if (pipe2(srv->wake, O_CLOEXEC) != 0) {
    *err = "pipe";
    ts_server_stop(srv);
    return nullptr;
  }
  // Must come after the last listener and the pipe: the acceptor copies their descriptors into its
  // poll set once, when it starts.
  srv->acceptor = std::thread(ts_listen_accept, srv);
  srv->logf("listening on port %d", bound);
  return srv;
}

// Accepts null and a half-started server. The caller must not use the pointer afterwards.
void ts_server_stop(ts_server_t *srv) {
  if (srv == nullptr) return;
  srv->stopping = true;
  // The acceptor polls without a timeout, so the flag alone would not wake it; the byte does.
  if (srv->wake[1] >= 0) {
    char c = 0;
    (void)!write(srv->wake[1], &c, 1);
  }
  if (srv->acceptor.joinable()) srv->acceptor.join();
  for (int l : srv->listeners) close(l);
  bool idle;
  {
    // Client sockets are shut down, not closed. refusal_done() erases and closes its descriptor
    // under this same lock, so a refused client's entry cannot be a number that was closed and
    // reused.
    std::unique_lock<std::mutex> g(srv->mu);
    // Sockets read end of data; a same-host read waits on its semaphore,
    // which a post wakes to find the server stopping. A running statement
    // sees the stop at its next cancel probe.
    for (int fd : srv->clients) shutdown(fd, SHUT_RDWR);
    for (dxp_shm_t *ch : srv->shm_up)
      if (ch->state != nullptr && ch->state->own_sem != nullptr) sem_post(ch->state->own_sem);
    // The wait releases the lock, which finishing threads need in order to lower their count.
    idle = srv->idle.wait_for(g, std::chrono::seconds(5),
                              [srv] { return srv->active == 0 && srv->refusing == 0; });
  }
  // Threads still running after the wait keep the object: leave it to them.
  if (!idle) return;
  if (srv->wake[0] >= 0) close(srv->wake[0]);
  if (srv->wake[1] >= 0) close(srv->wake[1]);
  if (srv->tls != nullptr) SSL_CTX_free(srv->tls);
  if (srv->log != nullptr) fclose(srv->log);
  delete srv;
}
