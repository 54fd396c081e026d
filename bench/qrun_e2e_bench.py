#!/usr/bin/env python3
"""Whole-tool benchmark of qrun: runs the real program as a child against the
test server over TCP loopback and reads its CPU time and peak resident memory
with wait4; five runs each, medians. Beside the figures, the same rows read by
psql from a throw-away PostgreSQL cluster on a Unix socket and by the sqlite3
shell, as ratios. Prints every figure with its budget and verdict; this is a
measurement, never a test.

    bench/qrun_e2e_bench.py [--build DIR] [--runs N] [--no-reference]

Budgets: 100,000 rows of (INTEGER, VARCHAR(20), NUMERIC(12,2), DATE) by a -s
script to /dev/null: client CPU <= 0.19 s, wall <= 0.30 s, peak resident <=
25 MiB; connect, select 1, exit <= 25 ms wall; 1,000,000 rows: peak resident
within 1 MiB of the 100,000-row run. The same-host channel and TLS are shown
without a budget.

Beside the 100,000-row figures stand the machine's floor (a bare client and a
bare echo making the same 10,000 exchanges of the same sizes, and nothing
else) and the same figures with qrun and the server on one CPU, where a
virtual machine's cost of waking an idle CPU drops out.
"""

import argparse
import glob
import os
import pwd
import shutil
import signal
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

ROWS_SMALL, ROWS_LARGE = 100_000, 1_000_000
USER, PASSWORD = "bench", "bench"


# Linux keeps a process's peak resident size across execve, so a child forked
# from this (large) interpreter would report the interpreter's peak. A small
# launcher forks the measured program from its own small image and reads the
# figures with wait4: "wall cpu maxrss_kib status" into the file argv[1].
LAUNCHER_C = r"""
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
int main(int argc, char **argv) {
  struct timespec a, b;
  clock_gettime(CLOCK_MONOTONIC, &a);
  pid_t pid = fork();
  if (pid == 0) { execv(argv[2], argv + 2); _exit(127); }
  int status = 0;
  struct rusage ru;
  if (pid < 0 || wait4(pid, &status, 0, &ru) < 0) return 1;
  clock_gettime(CLOCK_MONOTONIC, &b);
  FILE *out = fopen(argv[1], "w");
  if (out == NULL) return 1;
  fprintf(out, "%.6f %.6f %ld %d\n", (b.tv_sec - a.tv_sec) + (b.tv_nsec - a.tv_nsec) / 1e9,
          ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6,
          ru.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  return fclose(out) != 0;
}
"""
launcher = None

# The machine's floor for the same road: a bare client that sends a request of
# qrun's fetch size and reads an answer of its size, 10,000 times, against a
# bare echo that does nothing else. Both set TCP_NODELAY as qrun and the test
# server do. What qrun spends above this is its own (and the server's) work;
# what the floor spends is the kernel's loopback and its wake-ups.
#   bare echo PORTFILE REQUEST_BYTES ANSWER_BYTES   (serves one connection)
#   bare client PORT EXCHANGES REQUEST_BYTES ANSWER_BYTES
BARE_C = r"""
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>
static char buf[1 << 16];
static int fill(int fd, long n) {
  for (long got = 0; got < n;) {
    ssize_t r = recv(fd, buf, sizeof buf, 0);
    if (r <= 0) return -1;
    got += r;
  }
  return 0;
}
int main(int argc, char **argv) {
  if (argc != 5 && argc != 6) return 2;
  long req = atol(argv[argc - 2]), ans = atol(argv[argc - 1]);
  if (req <= 0 || ans <= 0 || req > (long)sizeof buf || ans > (long)sizeof buf) return 2;
  int one = 1, fd;
  struct sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  if (argc == 5 && strcmp(argv[1], "echo") == 0) {
    socklen_t len = sizeof a;
    int l = socket(AF_INET, SOCK_STREAM, 0);
    if (l < 0 || bind(l, (struct sockaddr *)&a, sizeof a) != 0 || listen(l, 1) != 0 ||
        getsockname(l, (struct sockaddr *)&a, &len) != 0)
      return 1;
    FILE *f = fopen(argv[2], "w");
    if (f == NULL) return 1;
    fprintf(f, "%d\n", ntohs(a.sin_port));
    if (fclose(f) != 0 || (fd = accept(l, NULL, NULL)) < 0) return 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    while (fill(fd, req) == 0)
      if (send(fd, buf, (size_t)ans, MSG_NOSIGNAL) != ans) break;
    return 0;
  }
  if (argc != 6 || strcmp(argv[1], "client") != 0) return 2;
  long n = atol(argv[3]);
  a.sin_port = htons((unsigned short)atoi(argv[2]));
  if ((fd = socket(AF_INET, SOCK_STREAM, 0)) < 0 || connect(fd, (struct sockaddr *)&a, sizeof a) != 0) return 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  memset(buf, 1, sizeof buf);
  for (long i = 0; i < n; i++)
    if (send(fd, buf, (size_t)req, MSG_NOSIGNAL) != req || fill(fd, ans) != 0) return 1;
  return 0;
}
"""
bare = None


def build_launcher(work):
    global launcher, bare
    for name, text in (("launch", LAUNCHER_C), ("bare", BARE_C)):
        src = os.path.join(work, name + ".c")
        with open(src, "w") as f:
            f.write(text)
        subprocess.run(["cc", "-O2", "-o", os.path.join(work, name), src], check=True, timeout=60)
    launcher = os.path.join(work, "launch")
    bare = os.path.join(work, "bare")


def pin_to(cpu):
    """A preexec function that keeps the child (and what it starts) on one CPU, or None."""
    return None if cpu is None else (lambda: os.sched_setaffinity(0, {cpu}))


def measure(args, env=None, stdin=None, cwd=None, timeout=300, cpu=None):
    """One child run: (wall s, cpu s, peak resident KiB, exit status, stderr)."""
    args = [shutil.which(args[0]) or args[0]] + list(args[1:])
    result = launcher + ".out"
    with open(os.devnull, "wb") as null:
        proc = subprocess.Popen([launcher, result] + args, stdin=stdin or subprocess.DEVNULL, stdout=null,
                                stderr=subprocess.PIPE, env=env, cwd=cwd, start_new_session=True,
                                preexec_fn=pin_to(cpu))
        try:
            _, err = proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            _, err = proc.communicate()
    try:
        with open(result) as f:
            figures = f.read().split()
        os.remove(result)
    except OSError:
        figures = []
    if len(figures) != 4:
        return 0.0, 0.0, 0, 1, err.decode(errors="replace")
    return float(figures[0]), float(figures[1]), int(figures[2]), int(figures[3]), err.decode(errors="replace")


def median_of(runs, fn):
    results = [fn() for _ in range(runs)]
    bad = [r for r in results if r[3] != 0]
    if bad:
        raise RuntimeError("a run failed with status %d: %s" % (bad[0][3], bad[0][4][-500:]))
    return (statistics.median(r[0] for r in results), statistics.median(r[1] for r in results),
            statistics.median(r[2] for r in results))


def make_sqlite(path):
    db = sqlite3.connect(path)
    for name, n in (("t100k", ROWS_SMALL), ("t1m", ROWS_LARGE)):
        db.execute("create table %s (i integer, v varchar(20), n numeric(12,2), d date)" % name)
        db.executemany("insert into %s values (?, ?, ?, ?)" % name,
                       ((i, "value %d" % i, round(i * 1.25, 2), "20%02d-%02d-%02d" % (i % 100, i % 12 + 1, i % 28 + 1))
                        for i in range(n)))
    db.commit()
    db.close()


class server_t:
    def __init__(self, binary, work, *extra, cpu=None):
        self.proc = subprocess.Popen([binary, "--port", "0", "--db", os.path.join(work, "bench.db"), "--user",
                                      "%s:%s" % (USER, PASSWORD)] + list(extra),
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True,
                                     preexec_fn=pin_to(cpu))
        line = self.proc.stdout.readline().decode()
        if not line.startswith("port "):
            self.stop()
            raise RuntimeError("test server did not start")
        self.port = int(line.split()[1])

    def stop(self):
        try:
            os.killpg(self.proc.pid, signal.SIGTERM)
            self.proc.wait(5)
        except (ProcessLookupError, subprocess.TimeoutExpired):
            os.killpg(self.proc.pid, signal.SIGKILL)
        self.proc.stdout.close()


# qrun's fetch of 10 rows of the benchmark's 4 columns: the request and the
# answer as they travel (seen with strace).
FETCH_REQUEST, FETCH_ANSWER, EXCHANGES = 196, 766, ROWS_SMALL // 10


def bare_floor(work, runs, cpu=None):
    """Median (wall, cpu) of the bare client's EXCHANGES round trips against
    a fresh bare echo each run, both on the given CPU when one is given."""
    results = []
    for _ in range(runs):
        portfile = os.path.join(work, "bare.port")
        if os.path.exists(portfile):
            os.remove(portfile)
        echo = subprocess.Popen([bare, "echo", portfile, str(FETCH_REQUEST), str(FETCH_ANSWER)],
                                stdout=subprocess.DEVNULL, start_new_session=True, preexec_fn=pin_to(cpu))
        try:
            deadline = time.monotonic() + 10
            port = None
            while port is None and time.monotonic() < deadline:
                try:
                    with open(portfile) as f:
                        text = f.read()
                    port = int(text) if text.endswith("\n") else None
                except OSError:
                    pass
                if port is None:
                    time.sleep(0.01)
            if port is None:
                raise RuntimeError("the bare echo did not start")
            r = measure([bare, "client", str(port), str(EXCHANGES), str(FETCH_REQUEST), str(FETCH_ANSWER)],
                        timeout=120, cpu=cpu)
            if r[3] != 0:
                raise RuntimeError("the bare client failed with status %d" % r[3])
            results.append(r)
        finally:
            try:
                echo.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(echo.pid, signal.SIGKILL)
                echo.wait()
    return statistics.median(r[0] for r in results), statistics.median(r[1] for r in results)


def pg_bindir():
    """The newest installed PostgreSQL server's program directory, or None."""
    found = sorted(glob.glob("/usr/lib/postgresql/*/bin/initdb"),
                   key=lambda p: [int(x) if x.isdigit() else 0 for x in p.split("/")[4].split(".")])
    return os.path.dirname(found[-1]) if found and shutil.which("psql") else None


def ensure_installed(what, present, package):
    """True when present() holds; on a fresh machine Debian's package is
    installed first when this runs as root, else the reference is skipped."""
    if present():
        return True
    if os.geteuid() != 0 or shutil.which("apt-get") is None:
        print("%s is not installed and this is not root: its reference is skipped" % what, flush=True)
        return False
    print("%s is not installed: apt-get install %s" % (what, package), flush=True)
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    try:
        subprocess.run(["apt-get", "update", "-q"], env=env, stdout=subprocess.DEVNULL, timeout=600)
        subprocess.run(["apt-get", "install", "-y", "-q", "--no-install-recommends", package], env=env,
                       stdout=subprocess.DEVNULL, timeout=1200, check=True)
    except (subprocess.SubprocessError, OSError) as e:
        print("installing %s failed (%s): its reference is skipped" % (package, e), flush=True)
        return False
    return present()


class postgres_t:
    """A throw-away cluster on a Unix socket; run as root, it belongs to the
    postgres user (the server refuses to run as root)."""

    def __init__(self, work, csv):
        bindir = pg_bindir()
        if bindir is None:
            raise RuntimeError("PostgreSQL is not installed")
        self.dir = os.path.join(work, "pg")
        os.mkdir(self.dir)
        os.chmod(csv, 0o644)
        if os.geteuid() == 0:
            pw = pwd.getpwnam("postgres")
            os.chown(self.dir, pw.pw_uid, pw.pw_gid)
            self.demote = lambda: (os.setgid(pw.pw_gid), os.setuid(pw.pw_uid))
        else:
            self.demote = None
        run = lambda args: subprocess.run(args, preexec_fn=self.demote, stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL, check=True, timeout=120)
        run([bindir + "/initdb", "-D", self.dir + "/data", "-A", "trust", "-U", "postgres"])
        self.bindir = bindir
        run([bindir + "/pg_ctl", "-D", self.dir + "/data", "-w", "-l", self.dir + "/log", "-o",
             "-c listen_addresses='' -k %s" % self.dir, "start"])
        self.psql = ["psql", "-X", "-q", "-h", self.dir, "-U", "postgres", "postgres"]
        try:
            for name, n in (("t100k", ROWS_SMALL), ("t1m", ROWS_LARGE)):
                subprocess.run(self.psql + ["-c", "create table %s (i integer, v varchar(20), n numeric(12,2), d date)"
                                            % name], check=True, stdout=subprocess.DEVNULL, timeout=60)
                subprocess.run(self.psql + ["-c", "\\copy %s from '%s' with (format csv) where i < %d"
                                            % (name, csv, n)], check=True, stdout=subprocess.DEVNULL, timeout=300)
        except subprocess.SubprocessError:
            self.stop()  # the caller never gets the object to stop
            raise

    def stop(self):
        subprocess.run([self.bindir + "/pg_ctl", "-D", self.dir + "/data", "-m", "immediate", "stop"],
                       preexec_fn=self.demote, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)


def verdict(value, budget):
    return "ok" if value <= budget else "OVER"


def floor_text(floor):
    """A floor's CPU and wall, marked where the floor alone is over the budget."""
    above = [what for what, v, b in (("CPU", floor[1], 0.19), ("wall", floor[0], 0.30)) if v > b]
    return "%.3f s / %.3f s%s" % (floor[1], floor[0], " (%s over budget)" % " and ".join(above) if above else "")


def main():
    ap = argparse.ArgumentParser()
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap.add_argument("--build", default=os.path.join(here, "build"))
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--no-reference", action="store_true")
    a = ap.parse_args()
    # The children run in the work directory: a relative build path would
    # name nothing there.
    a.build = os.path.abspath(a.build)
    qrun = os.path.join(a.build, "frontend", "qrun")
    server_bin = os.path.join(a.build, "testserver", "qrun-testserver")
    for p in (qrun, server_bin):
        if not os.access(p, os.X_OK):
            sys.exit("not built: %s" % p)

    work = tempfile.mkdtemp(prefix="qrun-bench-")
    os.chmod(work, 0o755)
    servers = []
    pg = None
    try:
        build_launcher(work)
        make_sqlite(os.path.join(work, "bench.db"))
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TPEROOT": work, "LANG": "C", "HOME": work}
        scripts = {}
        for name, text in (("small", "select * from t100k;\n"), ("large", "select * from t1m;\n"),
                           ("one", "select 1;\n")):
            scripts[name] = os.path.join(work, name + ".sql")
            with open(scripts[name], "w") as f:
                f.write(text)

        def qrun_run(srv, script, *extra, cpu=None):
            return lambda: measure([qrun, "-s", scripts[script], "-u", USER, "-a", PASSWORD] + list(extra) +
                                   ["%d@127.0.0.1:bench" % srv.port], env=env, cwd=work, cpu=cpu)

        tcp = server_t(server_bin, work, "--same-host", "off")
        servers.append(tcp)
        lines = []
        small = median_of(a.runs, qrun_run(tcp, "small"))
        large = median_of(a.runs, qrun_run(tcp, "large"))
        one = median_of(a.runs, qrun_run(tcp, "one"))
        lines.append(("100,000 rows, client CPU", "%.3f s" % small[1], "0.19 s", verdict(small[1], 0.19)))
        lines.append(("100,000 rows, wall", "%.3f s" % small[0], "0.30 s", verdict(small[0], 0.30)))
        floor = bare_floor(work, a.runs)
        lines.append(("  floor: {:,} bare exchanges, client CPU / wall".format(EXCHANGES), floor_text(floor), "-", "-"))
        # On a virtual machine a wake-up of an idle CPU costs the woken side
        # several microseconds of its own CPU time; with qrun and the server
        # on one CPU a hand-over is a plain context switch, so these figures
        # show the tool's cost without that of the machine's idle exits.
        cpu = max(os.sched_getaffinity(0))
        one_cpu = server_t(server_bin, work, "--same-host", "off", cpu=cpu)
        servers.append(one_cpu)
        pinned = median_of(a.runs, qrun_run(one_cpu, "small", cpu=cpu))
        lines.append(("100,000 rows, qrun and server on one CPU, client CPU", "%.3f s" % pinned[1], "0.19 s",
                      verdict(pinned[1], 0.19)))
        lines.append(("100,000 rows, qrun and server on one CPU, wall", "%.3f s" % pinned[0], "0.30 s",
                      verdict(pinned[0], 0.30)))
        floor = bare_floor(work, a.runs, cpu)
        lines.append(("  floor on one CPU: client CPU / wall", floor_text(floor), "-", "-"))
        lines.append(("100,000 rows, peak resident", "%.1f MiB" % (small[2] / 1024), "25 MiB",
                      verdict(small[2], 25 * 1024)))
        lines.append(("connect, select 1, exit, wall", "%.1f ms" % (one[0] * 1000), "25 ms", verdict(one[0], 0.025)))
        lines.append(("1,000,000 rows, peak resident", "%.1f MiB (%+.2f MiB)" % (large[2] / 1024,
                                                                            (large[2] - small[2]) / 1024),
                      "+1 MiB", verdict(large[2] - small[2], 1024)))
        lines.append(("1,000,000 rows, client CPU / wall", "%.3f s / %.3f s" % (large[1], large[0]), "-", "-"))

        # TLS and the same-host channel, without a budget.
        cert, key = os.path.join(work, "cert.pem"), os.path.join(work, "key.pem")
        try:
            subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-sha256", "-nodes", "-days", "1",
                            "-subj", "/CN=127.0.0.1", "-keyout", key, "-out", cert], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
            tls = server_t(server_bin, work, "--same-host", "off", "--tls-cert", cert, "--tls-key", key)
            servers.append(tls)
            t = median_of(a.runs, qrun_run(tls, "small", "-S", "BASIC"))
            lines.append(("100,000 rows over TLS, CPU / wall / resident",
                          "%.3f s / %.3f s / %.1f MiB" % (t[1], t[0], t[2] / 1024), "-", "-"))
        except (RuntimeError, subprocess.SubprocessError) as e:
            lines.append(("100,000 rows over TLS", "not measured: %s" % e, "-", "-"))
        try:
            sh = server_t(server_bin, work, "--same-host", "on")
            servers.append(sh)
            t = median_of(a.runs, qrun_run(sh, "small"))
            lines.append(("100,000 rows same-host, CPU / wall / resident",
                          "%.3f s / %.3f s / %.1f MiB" % (t[1], t[0], t[2] / 1024), "-", "-"))
        except RuntimeError as e:
            lines.append(("100,000 rows same-host", "not measured: %s" % e, "-", "-"))

        if not a.no_reference:
            ref = []
            if ensure_installed("the sqlite3 shell", lambda: shutil.which("sqlite3") is not None, "sqlite3"):
                sq = median_of(a.runs, lambda: measure(["sqlite3", os.path.join(work, "bench.db"),
                                                        "select * from t100k;"], env=env))
                ref.append(("sqlite3 shell", sq))
            else:
                lines.append(("sqlite3 reference", "skipped: not installed", "-", "-"))
            if not ensure_installed("PostgreSQL", lambda: pg_bindir() is not None, "postgresql"):
                lines.append(("psql reference", "skipped: not installed", "-", "-"))
            else:
                try:
                    csv = os.path.join(work, "rows.csv")
                    db = sqlite3.connect(os.path.join(work, "bench.db"))
                    with open(csv, "w") as f:
                        for row in db.execute("select * from t1m"):
                            f.write("%d,%s,%.2f,%s\n" % row)
                    db.close()
                    pg = postgres_t(work, csv)
                    ps = median_of(a.runs, lambda: measure(pg.psql + ["-c", "select * from t100k"], env=env))
                    ref.append(("psql (Unix socket)", ps))
                except (RuntimeError, subprocess.SubprocessError, KeyError) as e:
                    lines.append(("psql reference", "not measured: %s" % e, "-", "-"))
            for name, r in ref:
                lines.append(("%s, 100,000 rows CPU / wall / resident" % name,
                              "%.3f s / %.3f s / %.1f MiB" % (r[1], r[0], r[2] / 1024), "-", "-"))
                lines.append(("  qrun / %s: CPU, wall, resident" % name,
                              "%.2f x, %.2f x, %.2f x" % (small[1] / max(r[1], 1e-6), small[0] / max(r[0], 1e-6),
                                                          small[2] / max(r[2], 1)), "-", "-"))
        width = max(len(l[0]) for l in lines)
        print("qrun whole-tool benchmark, median of %d runs" % a.runs)
        for what, value, budget, v in lines:
            print("%-*s  %-32s budget %-8s %s" % (width, what, value, budget, v))
    finally:
        for s in servers:
            s.stop()
        if pg is not None:
            pg.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
