"""Every wait for the server has a bound, and Ctrl-C escapes it.

A connect (same-host handshake, TCP connect, server lookup, TLS handshake,
logon) gives up after 20 seconds with "error(-30012): Query has timed out";
Ctrl-C ends it at once with "error(-30001)", and the session or script goes
on as after any failed CONNECT. A statement's answer has no bound: a long
statement runs to its end. Once Ctrl-C has sent the cancel, the answer has
10 seconds left; then, or at a second Ctrl-C, the connection is dropped with
a line that says so, and the session goes on with its other connections.

The peers that misbehave: listeners that accept and never answer (TCP, and
the same-host handshake with TCP behind it: the handshake gives up after a
bound of its own and the connect goes on over TCP), and the recording relay
in front of a real server holding back a TLS handshake or the rest of an
answer (TCP and TLS)."""

import concurrent.futures
import os
import re
import shutil
import signal
import socket
import threading
import time
import unittest

import e2e
import relay
from test_channel import make_certificate

CONNECT_BOUND, CANCEL_BOUND = 20, 10
SLACK = 8  # the machine is shared and virtual: generous margins
TIMED_OUT = "error(-30012): Query has timed out"
ABORTED = "error(-30001): Query aborted on user request"
CONNECT_GAVE_UP = "no answer from the server within 20 seconds: the connect gives up"
DROPPED_LATE = "no answer 10 seconds after the cancel: the connection is dropped"
DROPPED_AGAIN = "a second interrupt: the connection is dropped"
OP_FETCH = 15


class silent_t:
    """A listener that accepts connections and never says a word: on
    127.0.0.1 over TCP, and with `same_host` also on the same-host
    handshake's abstract name for that port (its TCP listener then only
    queues connections)."""

    def __init__(self, same_host=False):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.port = self.sock.getsockname()[1]
        self.tcp = None
        if same_host:
            self.tcp = self.sock
            self.tcp.listen(8)
            self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self.sock.bind("\0VAZAV_%d" % self.port)
        self.sock.listen(8)
        self.sock.settimeout(0.2)
        self.held = []
        self.accepted = 0
        self.done = False
        self.thread = threading.Thread(target=self.loop, daemon=True)
        self.thread.start()

    def loop(self):
        while not self.done:
            try:
                c, _ = self.sock.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            self.held.append(c)
            self.accepted += 1

    def target(self):
        return "%d@127.0.0.1:test" % self.port

    def stop(self):
        self.done = True
        self.thread.join(5)
        for c in self.held + [self.sock] + ([self.tcp] if self.tcp else []):
            c.close()


def run_parallel(fn, items):
    with concurrent.futures.ThreadPoolExecutor(len(items)) as pool:
        return list(pool.map(fn, items))


def connect_line(target, name):
    return "CONNECT TO '%s' AS '%s' USER '%s' USING '%s';\n" % (target, name, e2e.USER, e2e.PASSWORD)


class waits_test(e2e.case_t):
    def tls_server(self):
        if shutil.which("openssl") is None:
            raise unittest.SkipTest("openssl is not installed")
        cert, key = make_certificate(self.dir, "server")
        return self.server("--tls-cert", cert, "--tls-key", key)

    def silent(self, kind):
        """A target that never answers, and the options qrun needs for it."""
        if kind == "tls handshake":
            srv = self.tls_server()
            r = relay.relay_t(srv.port)
            self.addCleanup(r.stop)
            r.stall_next_answer(0)  # the lookup goes through; the server's handshake does not
            return r.target(), ["-S", "BASIC"]
        s = silent_t(same_host=kind == "same-host")
        self.addCleanup(s.stop)
        return s.target(), []

    def pty(self, args, **kw):
        t = e2e.pty_t(args, cwd=self.dir, **kw)
        self.addCleanup(t.close)
        return t

    def test_bounds(self):
        # The slow cases run side by side: connects that time out at start-up
        # and within a script, and statements that outlast the connect bound.
        servers = {"tcp": self.server("--same-host", "off"), "same-host": self.server("--same-host", "on")}
        srv = servers["tcp"]
        kinds = ["tcp", "same-host", "tls handshake"]
        targets = {k: self.silent(k) for k in kinds}
        scripts = {}
        for kind in ("tcp", "same-host"):
            scripts[kind] = os.path.join(self.dir, "connect-%s.sql" % kind)
            with open(scripts[kind], "w") as f:
                f.write(connect_line(targets[kind][0], "c2") + "select 7 from (select 1);\n")
        long_sleep = "select sleep(%d) from (select 1);\n" % ((CONNECT_BOUND + 1) * 1000)
        jobs = ([("start-up", k) for k in kinds] + [("script", "tcp"), ("script", "same-host")] +
                [("long", "tcp"), ("long", "same-host")])

        def one(job):
            what, arg = job
            if what == "start-up":
                target, extra = targets[arg]
                return self.qrun(["-u", e2e.USER, "-a", e2e.PASSWORD] + extra + [target], "select 1;\n", timeout=60)
            if what == "script":
                return self.session(srv, None, "-s", scripts[arg], timeout=60)
            return self.session(servers[arg], long_sleep, timeout=60)

        results = dict(zip(jobs, run_parallel(one, jobs)))
        for kind in kinds:
            with self.subTest(start_up=kind):
                r = results[("start-up", kind)]
                self.assertClean(r)
                self.assertEqual(r.status, 1, r)
                self.assertEqual(r.out, CONNECT_GAVE_UP + "\n" + TIMED_OUT + "\n", r)
                self.assertGreater(r.elapsed, CONNECT_BOUND - 1, r)
                self.assertLess(r.elapsed, CONNECT_BOUND + SLACK, r)
        for kind in ("tcp", "same-host"):
            with self.subTest(script_goes_on=kind):
                r = results[("script", kind)]
                self.assertClean(r)
                self.assertEqual(r.status, 0, r)
                self.assertIn(CONNECT_GAVE_UP + "\n" + TIMED_OUT + "\n", r.out)
                self.assertTrue(r.out.endswith("1 record selected\n"), r)
                self.assertLess(r.elapsed, CONNECT_BOUND + SLACK, r)
        for channel in ("tcp", "same-host"):
            with self.subTest(long_statement=channel):
                r = results[("long", channel)]
                self.assertEqual(r.status, 0, r)
                self.assertNotIn("error(", r.out, r)
                self.assertTrue(r.out.endswith("1 record selected\n"), r)
                self.assertEqual("open same-host" in servers[channel].log(), channel == "same-host")


    def test_ctrl_c_ends_a_connect_at_once(self):
        srv = self.server()
        for kind in ("tcp", "same-host", "tls handshake"):
            target, extra = self.silent(kind)
            with self.subTest(start_up=kind):
                t = self.pty(["-u", e2e.USER, "-a", e2e.PASSWORD] + extra + [target])
                time.sleep(1)
                sent = time.monotonic()
                t.interrupt()
                self.assertEqual(t.wait(5), 1, t.seen)
                self.assertLess(time.monotonic() - sent, 1.0 + 0.5)
                self.assertIn(ABORTED, t.seen.decode(errors="replace"))
            if kind == "tls handshake":
                continue  # a CONNECT of an -S session waits in the same TLS handshake
            with self.subTest(connect=kind):
                t = self.pty_session(srv)
                t.send(connect_line(target, "c2"))
                time.sleep(1)
                sent = time.monotonic()
                t.interrupt()
                t.expect(ABORTED, timeout=5)
                self.assertLess(time.monotonic() - sent, 1.0)
                t.expect("QRUN> ", timeout=2)
                # The session goes on as after any failed CONNECT: on its
                # connection, and with a new one.
                t.send("select 7 from (select 1);\n")
                self.assertIn("1 record selected", t.expect("QRUN> ", timeout=5))
                t.send(connect_line(srv.target(), "c3"))
                t.expect("QRUN> ", timeout=10)
                t.send("select 8 from (select 1);\n")
                seen = t.expect("QRUN> ", timeout=5)
                self.assertIn("1 record selected", seen)
                self.assertNotIn("error(", seen)
                t.send("EXIT\n")
                self.assertEqual(t.wait(), 0)


    def stalled_answer(self, transport, presses, certificate=None):
        """A session whose first connection goes through a relay that stops
        in the middle of an answer; `presses` Ctrl-C while it waits. Returns
        what the terminal showed from the first Ctrl-C on, the seconds that
        took, the session's exit status, the relay and the server."""
        init = "create table t (a integer);\n" + "".join("insert into t values (%d);\n" % i for i in range(25))
        if transport == "tls":
            cert, key = certificate
            srv = e2e.server_t(self.dir, "--tls-cert", cert, "--tls-key", key, init_sql=init)
            r = relay.relay_t(srv.port)
            extra = ["-S", "BASIC"]
        else:
            srv = e2e.server_t(self.dir, init_sql=init)
            r = relay.relay_t(srv.port, [relay.fault_t("stall", OP_FETCH, after=b"select * from t", arg=12)])
            extra = []
        try:
            t = e2e.pty_t(["-u", e2e.USER, "-a", e2e.PASSWORD] + extra + [r.target()], cwd=self.dir, timeout=60)
            try:
                t.expect("QRUN> ", timeout=10)
                t.send(connect_line(srv.target(), "other"))
                t.expect("QRUN> ", timeout=10)
                t.send("SET CONNECTION '%s'\n" % r.target())
                t.expect("QRUN> ", timeout=5)
                if transport == "tls":
                    r.stall_next_answer(20)
                t.send("select * from t;\n")
                time.sleep(1)
                sent = time.monotonic()
                for _ in range(presses):
                    t.interrupt()
                    time.sleep(0.3)
                seen = t.expect("QRUN> ", timeout=CANCEL_BOUND + SLACK)
                took = time.monotonic() - sent
                # Other connections and new ones still work.
                t.send("SET CONNECTION 'other'\n")
                t.expect("QRUN> ", timeout=5)
                t.send("select count(*) from t;\n")
                seen += t.expect("QRUN> ", timeout=5)
                t.send(connect_line(srv.target(), "third"))
                t.expect("QRUN> ", timeout=10)
                t.send("select count(*) from t;\n")
                seen += t.expect("QRUN> ", timeout=5)
                t.send("EXIT\n")
                status = t.wait()
            finally:
                t.close()
            return seen.replace("\r\n", "\n"), took, status, r, srv.log()
        finally:
            r.stop()
            srv.stop()

    def test_a_server_that_stops_mid_answer_is_dropped(self):
        if shutil.which("openssl") is None:
            raise unittest.SkipTest("openssl is not installed")
        certificate = make_certificate(self.dir, "server")  # made once: the cases run side by side
        cases = [(transport, presses) for transport in ("tcp", "tls") for presses in (1, 2)]
        for (transport, presses), (seen, took, status, r, log) in zip(
                cases, run_parallel(lambda c: self.stalled_answer(*c, certificate), cases)):
            with self.subTest(transport=transport, presses=presses):
                # The line that says why, then the statement's error line
                # (a statement that fails in its prepare is shown first).
                why, line = (DROPPED_LATE, TIMED_OUT) if presses == 1 else (DROPPED_AGAIN, ABORTED)
                self.assertRegex(seen, "%s\n(select \\* from t;\n\\*\n)?%s\n" % (why, re.escape(line)))
                if presses == 1:
                    self.assertGreater(took, CANCEL_BOUND - 1)
                    self.assertLess(took, CANCEL_BOUND + SLACK)
                else:
                    self.assertLess(took, 0.3 + 1.0)
                self.assertEqual(seen.count("%12d\n1 record selected" % 25), 2, seen)
                self.assertEqual(status, 0, seen)
                # The first Ctrl-C sent the cancel, once.
                if transport == "tcp":
                    self.assertEqual(len([m for m in r.requests() if m.hdr.status == relay.CANCEL_STATUS]), 1)
                else:
                    self.assertIn("cancel", log)

    def test_a_handshake_that_dies_leaves_no_names_behind(self):
        # Killed during a silent handshake, qrun leaves its semaphore and
        # window in /dev/shm; Ctrl-C and SIGTERM take them along, and after
        # a kill -9 the next same-host handshake or server start removes them.
        cases = [(signal.SIGINT, None), (signal.SIGTERM, None), (signal.SIGKILL, "client"),
                 (signal.SIGKILL, "server")]
        for sig, next_start in cases:
            with self.subTest(signal=sig.name, next_start=next_start):
                s = silent_t(same_host=True)
                self.addCleanup(s.stop)
                proc = e2e.subprocess.Popen([e2e.QRUN, "-u", e2e.USER, "-a", e2e.PASSWORD, s.target()],
                                            stdin=e2e.subprocess.DEVNULL, stdout=e2e.subprocess.DEVNULL,
                                            stderr=e2e.subprocess.DEVNULL, env=e2e.base_env(self.dir),
                                            cwd=self.dir, start_new_session=True)
                self.addCleanup(e2e.kill_group, proc)
                names = lambda: names_of(proc.pid)
                deadline = time.monotonic() + 10
                while (s.accepted == 0 or len(names()) < 2) and time.monotonic() < deadline:
                    time.sleep(0.05)
                self.assertEqual(len(names()), 2, "a semaphore and a window, made for the handshake")
                os.kill(proc.pid, sig)
                proc.wait(timeout=10)
                if next_start is None:
                    self.assertEqual(names(), [])
                    continue
                # A killed process cannot take its names along; any same-host
                # handshake or server start from here on removes them (one of
                # another test may come first).
                if next_start == "client":
                    srv = self.server("--same-host", "on")
                    r = self.session(srv, "select 1 from (select 1);\n")
                    self.assertEqual(r.status, 0, r)
                else:
                    self.server("--same-host", "on")
                self.assertEqual(names(), [])


def names_of(pid):
    """The same-host names in /dev/shm that process `pid` made."""
    tag = "%08x" % pid
    return sorted(n for n in os.listdir("/dev/shm")
                  if (n.startswith("vazav_") or n.startswith("sem.vazav_sem_")) and n[-16:-8] == tag)


if __name__ == "__main__":
    unittest.main()
