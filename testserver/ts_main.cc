// qrun-testserver: the wire-protocol peer over SQLite that tests and the
// demo connect to. Prints "port N" as its first line once it listens; ends
// on SIGTERM or SIGINT, or when its parent process ends.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>

#include "testserver/ts_options.h"
#include "testserver/ts_server.h"

int main(int argc, char **argv) {
  pid_t parent = getppid();
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) return 1;  // the parent ended before we could watch it
  signal(SIGPIPE, SIG_IGN);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGHUP);
  // Every thread started from here keeps these blocked; main waits for them.
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  ts_options_t opts;
  if (ts_parse_args(argc, argv, &opts) != 0) return 2;
  if (opts.users.empty()) fprintf(stderr, "qrun-testserver: no --user given: every logon is refused\n");
  int32_t port = 0;
  std::string err;
  ts_server_t *srv = ts_server_start(opts, &port, &err);
  if (srv == nullptr) {
    fprintf(stderr, "qrun-testserver: %s\n", err.c_str());
    return 1;
  }
  printf("port %d\n", port);
  fflush(stdout);
  int sig = 0;
  sigwait(&stop, &sig);
  ts_server_stop(srv);
  return 0;
}
