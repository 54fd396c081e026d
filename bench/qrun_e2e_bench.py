#!/usr/bin/env python3
"""Whole-tool benchmark of qrun beside psql and the sqlite3 shell.

    bench/qrun_e2e_bench.py [--build DIR] [--runs N] [--no-reference]

Every command runs as a child of a small launcher that reads its CPU time and
peak resident memory with wait4 (the command's own peak, not a forked
Python's). The rows are (INTEGER, VARCHAR(20), NUMERIC(12,2), DATE), 100,000
and 1,000,000 of them, read with a -s script to /dev/null: qrun from the test
server over TCP, TLS and the same-host channel; psql 15 (the real binary, not
the PATH wrapper, which adds its own start-up) from a throw-away PostgreSQL
cluster over a Unix socket; the sqlite3 shell from the file itself. The
commands run interleaved, one run of each per round (qrun, psql, sqlite3, the
floor, qrun, psql, ...), so that a change of load touches all alike; each
figure is the median of its rounds, and only ratios within one run are
compared. Load averages are printed at the start and the end: judge at low
load.

The machine's floor: a bare client and a bare echo make the same 10,000
exchanges of qrun's fetch sizes over loopback TCP, one request in flight,
nothing else; across CPUs and with both on one CPU. With one request in flight
and both sides sleeping between exchanges no reader of 100,000 rows in batches
of 10 can take less wall time; the 1,000,000-row figures are set against ten
times it. The test server steps each next batch ahead and waits a moment awake
for the FETCH that asks for it (not when it has one CPU only); "server asleep"
is the same road with a server that sleeps on its socket at once, as the
floor's echo does.

Goals (verdicts, never a test): qrun's wall <= 1.1 x the floor of the same run,
across CPUs and on one CPU, at both sizes; its client CPU <= 0.85 x psql's;
its peak <= 10 MiB and no more than 1 MiB higher at 1,000,000 rows than at
100,000.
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


def medians(results):
    """(wall, cpu, peak KiB) medians of a command's runs; a failed run stops the benchmark."""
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


def bare_floor(work, cpu=None):
    """(wall, cpu, peak, status, "") of the bare client's EXCHANGES round trips
    against a fresh bare echo, both on the given CPU when one is given."""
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
        return r
    finally:
        try:
            echo.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(echo.pid, signal.SIGKILL)
            echo.wait()


def pg_bindir():
    """The program directory of PostgreSQL 15 (else the newest installed), or
    None. Its psql is the real client; the one on PATH is a wrapper script."""
    found = sorted(glob.glob("/usr/lib/postgresql/*/bin/initdb"),
                   key=lambda p: [int(x) if x.isdigit() else 0 for x in p.split("/")[4].split(".")])
    found = [os.path.dirname(f) for f in found if os.access(os.path.join(os.path.dirname(f), "psql"), os.X_OK)]
    if not found:
        return None
    return "/usr/lib/postgresql/15/bin" if "/usr/lib/postgresql/15/bin" in found else found[-1]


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
        self.psql = [os.path.join(bindir, "psql"), "-X", "-q", "-h", self.dir, "-U", "postgres", "postgres"]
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


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def make_certificate(work):
    cert, key = os.path.join(work, "cert.pem"), os.path.join(work, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-sha256", "-nodes", "-days", "1",
                    "-subj", "/CN=127.0.0.1", "-keyout", key, "-out", cert], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    return cert, key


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
        load_start = load()
        build_launcher(work)
        make_sqlite(os.path.join(work, "bench.db"))
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TPEROOT": work, "LANG": "C", "HOME": work}
        scripts = {}
        for name, table in (("100k", "t100k"), ("1M", "t1m"), ("one", None)):
            scripts[name] = os.path.join(work, name + ".sql")
            with open(scripts[name], "w") as f:
                f.write("select * from %s;\n" % table if table else "select 1;\n")

        def qrun_run(srv, script, *extra, cpu=None):
            return lambda: measure([qrun, "-s", scripts[script], "-u", USER, "-a", PASSWORD] + list(extra) +
                                   ["%d@127.0.0.1:bench" % srv.port], env=env, cwd=work, cpu=cpu)

        # One CPU for the pinned runs: the last one this process may use.
        cpu = max(os.sched_getaffinity(0))
        tcp = server_t(server_bin, work, "--same-host", "off")
        pinned = server_t(server_bin, work, "--same-host", "off", cpu=cpu)
        same_host = server_t(server_bin, work, "--same-host", "on")
        # A server that sleeps on its socket as soon as it has answered, as
        # the floor's echo does (the test server otherwise waits a moment
        # awake for the FETCH that its stepped batch expects).
        asleep = server_t(server_bin, work, "--same-host", "off", "--awake-us", "0")
        servers += [tcp, pinned, same_host, asleep]
        # (name, rows, the command's run); None rows: a floor.
        cmds = [("floor", None, lambda: bare_floor(work)),
                ("floor on one CPU", None, lambda: bare_floor(work, cpu))]
        for size in ("100k", "1M"):
            cmds.append(("qrun TCP", size, qrun_run(tcp, size)))
            cmds.append(("qrun TCP on one CPU", size, qrun_run(pinned, size, cpu=cpu)))
            cmds.append(("qrun TCP, server asleep", size, qrun_run(asleep, size)))
            cmds.append(("qrun same-host", size, qrun_run(same_host, size)))
        try:
            cert, key = make_certificate(work)
            tls = server_t(server_bin, work, "--same-host", "off", "--tls-cert", cert, "--tls-key", key)
            servers.append(tls)
            for size in ("100k", "1M"):
                cmds.append(("qrun TLS", size, qrun_run(tls, size, "-S", "BASIC")))
        except (RuntimeError, subprocess.SubprocessError, OSError) as e:
            print("TLS not measured: %s" % e)
        cmds.append(("qrun connect, select 1, exit", "one", qrun_run(tcp, "one")))
        if not a.no_reference:
            if ensure_installed("the sqlite3 shell", lambda: shutil.which("sqlite3") is not None, "sqlite3"):
                for size, table in (("100k", "t100k"), ("1M", "t1m")):
                    cmds.append(("sqlite3 shell", size, (lambda t: lambda: measure(
                        ["sqlite3", os.path.join(work, "bench.db"), "select * from %s;" % t], env=env))(table)))
            if ensure_installed("PostgreSQL", lambda: pg_bindir() is not None, "postgresql"):
                try:
                    csv = os.path.join(work, "rows.csv")
                    db = sqlite3.connect(os.path.join(work, "bench.db"))
                    with open(csv, "w") as f:
                        for row in db.execute("select * from t1m"):
                            f.write("%d,%s,%.2f,%s\n" % row)
                    db.close()
                    pg = postgres_t(work, csv)
                    for size, table in (("100k", "t100k"), ("1M", "t1m")):
                        cmds.append(("psql", size, (lambda t: lambda: measure(
                            pg.psql + ["-c", "select * from %s" % t], env=env))(table)))
                except (RuntimeError, subprocess.SubprocessError, KeyError) as e:
                    print("psql not measured: %s" % e)

        # Interleaved: round by round, each command once.
        runs = {(name, size): [] for name, size, _ in cmds}
        for _ in range(a.runs):
            for name, size, fn in cmds:
                runs[(name, size)].append(fn())
        fig = {k: medians(v) for k, v in runs.items()}
        load_end = load()

        floor = fig[("floor", None)]
        floor1 = fig[("floor on one CPU", None)]
        mib = lambda kib: kib / 1024.0
        print("qrun whole-tool benchmark: median of %d interleaved rounds; load %s at the start, %s at the end"
              % (a.runs, load_start, load_end))
        print("floor: {:,} bare exchanges of {} and {} bytes; the 1,000,000-row figures against 10 x the floor"
              .format(EXCHANGES, FETCH_REQUEST, FETCH_ANSWER))
        print()
        head = "%-30s %6s %9s %9s %9s %11s %9s %9s %9s" % ("", "rows", "CPU s", "wall s", "peak MiB", "wall/floor",
                                                          "CPU/psql", "wall/psql", "peak/psql")
        print(head)
        print("-" * len(head))
        for key, f in (("floor", floor), ("floor on one CPU", floor1)):
            print("%-30s %6s %9.3f %9.3f %9s %11s" % (key, "", f[1], f[0], "", ""))
        verdicts = []
        for name, size, _ in cmds:
            if size is None:
                continue
            w, c, p = fig[(name, size)]
            base = floor1 if "one CPU" in name else floor
            scale = 10 if size == "1M" else 1
            ratio = "" if name.startswith(("psql", "sqlite3")) or size == "one" else "%.2f" % (w / (base[0] * scale))
            ps = fig.get(("psql", size))
            rel = ("", "", "") if ps is None or name == "psql" else (
                "%.2f" % (c / ps[1]), "%.2f" % (w / ps[0]), "%.2f" % (p / ps[2]))
            print("%-30s %6s %9.3f %9.3f %9.1f %11s %9s %9s %9s" % ((name, size, c, w, mib(p), ratio) + rel))
            if name.startswith("qrun") and size != "one":
                if name in ("qrun TCP", "qrun TCP on one CPU", "qrun TCP, server asleep"):
                    verdicts.append(("%s %s: wall <= 1.1 x floor" % (name, size), w / (base[0] * scale) <= 1.1))
                if name == "qrun TCP" and ps is not None:
                    verdicts.append(("%s %s: CPU <= 0.85 x psql" % (name, size), c / ps[1] <= 0.85))
                verdicts.append(("%s %s: peak <= 10 MiB" % (name, size), mib(p) <= 10))
        for name in ("qrun TCP", "qrun TLS", "qrun same-host"):
            if (name, "100k") in fig and (name, "1M") in fig:
                grow = mib(fig[(name, "1M")][2] - fig[(name, "100k")][2])
                verdicts.append(("%s: peak at 1M within 1 MiB of 100k (%+.2f MiB)" % (name, grow), grow <= 1))
        print()
        for what, ok in verdicts:
            print("%-62s %s" % (what, "ok" if ok else "OVER"))
    finally:
        for s in servers:
            s.stop()
        if pg is not None:
            pg.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
