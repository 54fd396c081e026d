// Server CPU per fetch: a raw client fetches 10 rows of 4 columns again and
// again from a test server running in this process (native byte order), over
// loopback TCP (first argument 0) and over the same-host channel (1).
// Budget: 10 us of server CPU per fetch. Server CPU is the process's CPU
// time less the client thread's own, split into user and system time.
//
// Second argument 1: the client and the server threads share one CPU. On a
// virtual machine a wake-up on another CPU that was idle costs the woken
// side several microseconds of its own CPU time (the guest's idle exit),
// which is the machine's, not the server's; on one CPU the hand-over is a
// plain context switch. Both figures are printed.
//
// The floor beside it: a bare echo over the same loopback TCP answers each
// of the same requests with the same answer bytes, copied, and does nothing
// else. Its CPU per exchange is what the kernel's loopback costs a server
// that reads one request and sends one answer.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "public/generic/sql_types.h"
#include "tests/support/test_fs.h"
#include "tests/testserver/ts_rawcli.h"
#include "testserver/ts_server.h"

namespace {

double cpu_seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// User and system seconds of the process (RUSAGE_SELF) or the calling thread.
void usage_seconds(int who, double *user, double *sys) {
  rusage u{};
  getrusage(who, &u);
  *user = static_cast<double>(u.ru_utime.tv_sec) + static_cast<double>(u.ru_utime.tv_usec) * 1e-6;
  *sys = static_cast<double>(u.ru_stime.tv_sec) + static_cast<double>(u.ru_stime.tv_usec) * 1e-6;
}

// Keeps the calling thread, and the threads it starts, on the CPU it runs on
// while it lives; the old mask comes back at the end.
struct one_cpu_t {
  cpu_set_t old{};
  bool set = false;
  explicit one_cpu_t(bool on) {
    if (!on || sched_getaffinity(0, sizeof old, &old) != 0) return;
    int cpu = sched_getcpu();
    if (cpu < 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    set = sched_setaffinity(0, sizeof one, &one) == 0;
  }
  ~one_cpu_t() {
    if (set) sched_setaffinity(0, sizeof old, &old);
  }
};

const char *kQuery = "select a, b, c, d from t";
const std::vector<ts_fetch_col_t> kCols = {
    {SQL_INTEGER, 4}, {SQL_DOUBLE, 8}, {SQL_VARCHAR, 21}, {SQL_INTEGER, 4}};

// A temporary directory with a 1,000-row table and a server on it.
struct bench_server_t {
  char dir[32] = "/tmp/ts_bench_XXXXXX";
  ts_server_t *srv = nullptr;
  int32_t port = 0;

  bool start(bool same_host = false) {
    if (mkdtemp(dir) == nullptr) return false;
    std::string init = std::string(dir) + "/init.sql";
    FILE *f = fopen(init.c_str(), "w");
    if (f == nullptr) return false;
    fputs(
        "CREATE TABLE t (a INTEGER, b DOUBLE, c VARCHAR(20), d INTEGER);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000)"
        " INSERT INTO t SELECT i, i * 0.5, 'row ' || i, i % 7 FROM n;",
        f);
    fclose(f);
    ts_options_t opts;
    opts.db = std::string(dir) + "/b.db";
    opts.init_sql = init;
    opts.same_host = same_host ? "on" : "off";
    ts_user_add(&opts.users, "bench:bench");
    std::string err;
    srv = ts_server_start(opts, &port, &err);
    return srv != nullptr;
  }
  bool logon(ts_rawcli_t *cli, bool same_host = false) {
    int32_t code = -1;
    return (same_host ? cli->connect_same_host(port) : cli->connect(port)) && cli->netinit("b", "bench") &&
           cli->logon("b", "bench", "bench", &code) && code == 0;
  }
  ~bench_server_t() {
    ts_server_stop(srv);
    if (test_remove_tree(dir) != 0) fprintf(stderr, "cannot remove %s\n", dir);
  }
};

void BM_ServerFetch10x4(benchmark::State &state) {
  const bool same_host = state.range(0) == 1;
  one_cpu_t pin(state.range(1) == 1);
  bench_server_t bs;
  ts_rawcli_t cli;
  if (!bs.start(same_host) || !bs.logon(&cli, same_host)) {
    state.SkipWithError("server");
    return;
  }
  ts_answer_t a;
  cli.describe(1, kQuery, 50, &a);
  cli.exec(26, 1, kQuery, &a);
  int64_t fetches = 0, in_cursor = 0;
  double proc0 = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID), self0 = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
  double pu0, ps0, tu0, ts0;
  usage_seconds(RUSAGE_SELF, &pu0, &ps0);
  usage_seconds(RUSAGE_THREAD, &tu0, &ts0);
  for (auto _ : state) {
    if (in_cursor == 100) {  // 1,000 rows: open the cursor again
      cli.exec(26, 1, kQuery, &a);
      in_cursor = 0;
    }
    if (!cli.fetch(1, kCols, 10, &a) || a.status != 0) {
      state.SkipWithError("fetch");
      break;
    }
    in_cursor++;
    fetches++;
  }
  double server =
      (cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - proc0) - (cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - self0);
  double pu1, ps1, tu1, ts1;
  usage_seconds(RUSAGE_SELF, &pu1, &ps1);
  usage_seconds(RUSAGE_THREAD, &tu1, &ts1);
  double n = fetches > 0 ? static_cast<double>(fetches) : 1;
  state.counters["server_us_per_fetch"] = server * 1e6 / n;
  state.counters["server_user_us"] = ((pu1 - pu0) - (tu1 - tu0)) * 1e6 / n;
  state.counters["server_sys_us"] = ((ps1 - ps0) - (ts1 - ts0)) * 1e6 / n;
  state.counters["budget_us"] = 10;
  cli.close();
}
BENCHMARK(BM_ServerFetch10x4)
    ->ArgNames({"same_host", "one_cpu"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Iterations(10000)
    ->Unit(benchmark::kMicrosecond);

// The loopback floor: the same fetch requests, each answered by one read and
// one send of a fetch answer recorded from the server.
void BM_BareEchoFloor(benchmark::State &state) {
  one_cpu_t pin(state.range(0) == 1);
  ts_answer_t a;
  {
    bench_server_t bs;
    ts_rawcli_t cli;
    if (!bs.start() || !bs.logon(&cli)) {
      state.SkipWithError("server");
      return;
    }
    cli.describe(1, kQuery, 50, &a);
    cli.exec(26, 1, kQuery, &a);
    if (!cli.fetch(1, kCols, 10, &a) || a.status != 0) {
      state.SkipWithError("fetch");
      return;
    }
  }
  std::vector<uint8_t> answer = a.msg;
  int lfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  socklen_t len = sizeof addr;
  if (lfd < 0 || bind(lfd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(lfd, 1) != 0 ||
      getsockname(lfd, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
    state.SkipWithError("listen");
    if (lfd >= 0) close(lfd);
    return;
  }
  std::atomic<double> echo_cpu{0}, echo_user{0}, echo_sys{0};
  std::thread echo([&] {
    int fd = accept(lfd, nullptr, nullptr);
    if (fd < 0) return;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::vector<uint8_t> buf(65536);
    double c0 = cpu_seconds(CLOCK_THREAD_CPUTIME_ID), u0, s0;
    usage_seconds(RUSAGE_THREAD, &u0, &s0);
    while (recv(fd, buf.data(), buf.size(), 0) > 0) {
      if (send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(answer.size())) break;
    }
    double u1, s1;
    usage_seconds(RUSAGE_THREAD, &u1, &s1);
    echo_cpu = cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - c0;
    echo_user = u1 - u0;
    echo_sys = s1 - s0;
    close(fd);
  });
  ts_rawcli_t cli;
  int64_t exchanges = 0;
  if (cli.connect(ntohs(addr.sin_port))) {
    for (auto _ : state) {
      if (!cli.fetch(1, kCols, 10, &a)) {
        state.SkipWithError("echo");
        break;
      }
      exchanges++;
    }
  } else {
    state.SkipWithError("connect");
  }
  cli.close();
  echo.join();
  close(lfd);
  double n = exchanges > 0 ? static_cast<double>(exchanges) : 1;
  state.counters["echo_us_per_exchange"] = echo_cpu * 1e6 / n;
  state.counters["echo_user_us"] = echo_user * 1e6 / n;
  state.counters["echo_sys_us"] = echo_sys * 1e6 / n;
}
BENCHMARK(BM_BareEchoFloor)
    ->ArgName("one_cpu")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(10000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
