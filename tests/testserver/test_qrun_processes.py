"""qrun processes against a real test server process: ten sessions at once and
an eleventh that is turned away, and a server killed while a session waits
for its answer. Both over TCP and over the same-host channel.

Every process runs in a process group of its own under a time limit and is
killed with its group at the end; hangs fail the test instead of holding it.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import e2e  # noqa: E402

# Sanitized builds start every process several times slower.
SLOW = 3 if os.environ.get("QRUN_SANITIZED") == "1" else 1
REFUSED = "error(-20216): Unable to connect to datasource"


def shm_names(*pids):
    """Same-host names left in /dev/shm by these processes (a name's handle
    begins with the process id of its maker)."""
    marks = ["_%08x" % p for p in pids]
    try:
        names = os.listdir("/dev/shm")
    except OSError:
        return []
    return [n for n in names if "vazav_" in n and any(m in n for m in marks)]


def wait_for(predicate, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return predicate()


class qrun_proc_t:
    """A qrun process. Without a script it reads its commands from a pipe that
    this test writes: the session stays open until the test closes the pipe."""

    def __init__(self, workdir, name, target, script=None):
        self.out_path = os.path.join(workdir, name + ".out")
        self.out = open(self.out_path, "wb")
        args = [e2e.QRUN] + (["-s", script] if script else []) + ["-u", e2e.USER, "-a", e2e.PASSWORD, target]
        self.proc = subprocess.Popen(args, stdin=subprocess.DEVNULL if script else subprocess.PIPE, stdout=self.out,
                                     stderr=subprocess.STDOUT, env=e2e.base_env(workdir), cwd=workdir,
                                     start_new_session=True)

    def write(self, text):
        self.proc.stdin.write(text.encode())
        self.proc.stdin.flush()

    def end_input(self):
        if self.proc.stdin is not None and not self.proc.stdin.closed:
            try:
                self.proc.stdin.close()
            except BrokenPipeError:
                pass

    def finish(self, seconds):
        """Waits for the exit under a time limit -> (status, output, timed out)."""
        timed_out = False
        try:
            self.proc.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            timed_out = True
        self.close()
        with open(self.out_path, "rb") as f:
            return self.proc.returncode, f.read().decode(errors="replace"), timed_out

    def close(self):
        self.end_input()
        e2e.kill_group(self.proc)
        self.out.close()


class QrunProcesses(unittest.TestCase):
    def setUp(self):
        e2e.require_binaries()
        self.workdir = tempfile.mkdtemp(prefix="qrun-procs-")
        self.procs = []
        self.servers = []

    def tearDown(self):
        for p in self.procs:
            p.close()
        for s in self.servers:
            s.stop()
        shutil.rmtree(self.workdir, ignore_errors=True)

    def server(self, same_host):
        s = e2e.server_t(self.workdir, "--same-host", same_host)
        self.servers.append(s)
        return s

    def test_ten_sessions_at_once_and_an_eleventh_gets_a_clear_line(self):
        for same_host in ("off", "on"):
            with self.subTest(same_host=same_host):
                srv = self.server(same_host)
                ten = [qrun_proc_t(self.workdir, "%s-%d" % (same_host, i), srv.target()) for i in range(10)]
                self.procs += ten
                for i, p in enumerate(ten):
                    p.write("select %d as n;\n" % (100 + i))
                # All ten logged on and have run their first statement; each
                # waits for more of its input.
                opened = re.compile(r"op=10 type=26 .*text=select 1\d\d as n$", re.M)
                self.assertTrue(wait_for(lambda: srv.log().count("logon user=%s accepted" % e2e.USER) == 10 and
                                         len(opened.findall(srv.log())) == 10, 15 * SLOW), srv.log())

                started = time.monotonic()
                script = os.path.join(self.workdir, "eleventh.sql")
                with open(script, "w") as f:
                    f.write("select 1 as n;\n")
                r = e2e.run(["-s", script, "-u", e2e.USER, "-a", e2e.PASSWORD, srv.target()], cwd=self.workdir,
                            timeout=15 * SLOW)
                self.assertFalse(r.timed_out, r)
                self.assertEqual(r.status, 1, r)
                self.assertIn(REFUSED, r.out + r.err, r)
                self.assertLess(time.monotonic() - started, 10 * SLOW, r)
                # Over the same-host channel the handshake itself is refused
                # (no wait for a reply that never comes); qrun then goes on
                # over TCP, where it hears "unavailable".
                log = srv.log()
                self.assertRegex(log, re.compile(r"^client refused: 10 already connected$", re.M))
                self.assertEqual("same-host client refused" in log, same_host == "on", log)

                # The ten were not disturbed: each runs on to the end of its input.
                for i, p in enumerate(ten):
                    p.write("select %d as m;\n" % (200 + i))
                    p.end_input()
                for i, p in enumerate(ten):
                    status, out, timed_out = p.finish(15 * SLOW)
                    self.assertFalse(timed_out, out)
                    self.assertEqual(status, 0, out)
                    self.assertEqual(out.count("1 record selected"), 2, out)
                    self.assertIn("%d" % (100 + i), out)
                    self.assertIn("%d" % (200 + i), out)
                    self.assertNotIn("error", out)
                served = re.findall(r" open same-host$", srv.log(), re.M)
                self.assertEqual(len(served), 10 if same_host == "on" else 0, srv.log())
                srv.stop()

    def test_a_server_killed_mid_request_gives_an_error_line_and_no_hang(self):
        for same_host in ("off", "on"):
            with self.subTest(same_host=same_host):
                srv = self.server(same_host)
                script = os.path.join(self.workdir, "killed.sql")
                with open(script, "w") as f:
                    f.write("select sleep(5000) as s;\nselect 1 as n;\n")
                p = qrun_proc_t(self.workdir, "killed-" + same_host, srv.target(), script)
                self.procs.append(p)
                # The statement is described, so its OPEN, which sleeps, is on
                # the server now.
                described = re.compile(r"op=13 .*text=select sleep\(5000\) as s$", re.M)
                self.assertTrue(wait_for(lambda: len(described.findall(srv.log())) == 2, 10 * SLOW), srv.log())
                time.sleep(0.3)
                server_pid = srv.proc.pid
                killed = time.monotonic()
                os.killpg(server_pid, signal.SIGKILL)
                srv.proc.wait(timeout=5)
                status, out, timed_out = p.finish(10 * SLOW)
                elapsed = time.monotonic() - killed
                self.assertFalse(timed_out, out)
                self.assertIn(status, (0, 1), out)  # an exit, never a signal
                self.assertLess(elapsed, 4 * SLOW, out)
                # The waiting statement's answer is an error line; the next
                # statement fails too, and the script still comes to its end.
                self.assertRegex(out, re.compile(r"^error\(-3003\d\): \S", re.M))
                self.assertNotIn("1 record selected", out)
                self.assertIn("Nr of errors detected", out)
                self.assertEqual(shm_names(p.proc.pid, server_pid), [])
                served = re.findall(r" open same-host$", srv.log(), re.M)
                self.assertEqual(len(served), 1 if same_host == "on" else 0, srv.log())
                srv.stop()


if __name__ == "__main__":
    unittest.main()
