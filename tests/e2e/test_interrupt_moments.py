"""Ctrl-C at the moments between the waits: while a request is still being
sent, while a host name is looked up, and after qrun has its interrupt
handler but before a connect has begun to wait. Each one ends what it meant
to end at once, and no line speaks of a cancel that never went.

Every moment is held open instead of hoped for: a request held before its
first byte by a tool loaded into qrun (QRUN_SEND_HOLD), a name server on
127.0.0.1 that reads every query and never answers (named in a resolv.conf
that only qrun sees, through a mount namespace of its own: root only), and
a banner that waits on a full pipe. Whether qrun has its handler, and
whether its interrupt thread has taken the signal, is read from /proc."""

import fcntl
import os
import shutil
import signal
import socket
import subprocess
import threading
import time
import unittest

import e2e
from test_channel import make_certificate
from test_waits import ABORTED, CONNECT_BOUND, CONNECT_GAVE_UP, SLACK, TIMED_OUT, connect_line, silent_t

SIGINT_BIT = 1 << (signal.SIGINT - 1)
SYS_RT_SIGTIMEDWAIT = "128"  # x86-64
OP_EXECUTE = 10
DROPPED = "the connection is dropped"
UNANSWERED_NAME = "qrun-lookup.test"


def status_mask(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1], 16)
    return 0


def has_handler(pid):
    """qrun (not a program that starts it) blocks SIGINT in every thread once
    its interrupt thread waits for it."""
    try:
        if os.readlink("/proc/%d/exe" % pid) != os.path.realpath(e2e.QRUN):
            return False
    except OSError:
        return False
    return status_mask(pid, "SigBlk") & SIGINT_BIT != 0


def asleep_in_sigwait(pid):
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                state = f.read().rpartition(")")[2].split()[0]
            with open("/proc/%d/task/%s/syscall" % (pid, tid)) as f:
                call = f.read().split()[0]
        except (OSError, IndexError):
            continue
        if state == "S" and call == SYS_RT_SIGTIMEDWAIT:
            return True
    return False


def until(what, timeout=10):
    deadline = time.monotonic() + timeout
    while not what():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.01)
    return True


def ended(pid):
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rpartition(")")[2].split()[0] == "Z"


def interrupt(pid):
    """SIGINT to qrun, once it has its handler; returns when the interrupt
    thread has handled it: the signal is no longer pending and the thread
    sleeps in sigwait again (woken, it runs until it waits for the next), or
    qrun has ended."""
    if not until(lambda: has_handler(pid)):
        raise AssertionError("qrun never blocked SIGINT")
    os.kill(pid, signal.SIGINT)
    if not until(lambda: ended(pid) or status_mask(pid, "ShdPnd") & SIGINT_BIT == 0 and asleep_in_sigwait(pid)):
        raise AssertionError("the interrupt thread never took SIGINT")


def require_proc():
    if not os.path.exists("/proc/self/task/%d/syscall" % os.getpid()):
        raise unittest.SkipTest("/proc shows no thread's system call here")


class silent_name_server_t:
    """A name server on 127.0.0.1 that reads every query and never answers,
    and the command line that runs a program with it as its only name server."""

    def __init__(self, workdir, options=""):
        if os.geteuid() != 0 or shutil.which("unshare") is None:
            raise unittest.SkipTest("a private resolv.conf needs root and unshare")
        self.resolv = os.path.join(workdir, "resolv.conf")
        with open(self.resolv, "w") as f:
            f.write("nameserver 127.0.0.1\n" + options)
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            self.sock.bind(("127.0.0.1", 53))
        except OSError as e:
            self.sock.close()
            raise unittest.SkipTest("no silent name server on 127.0.0.1:53: %s" % e)
        probe = subprocess.run(self.wrap(["true"]), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=10)
        if probe.returncode != 0:
            self.stop()
            raise unittest.SkipTest("no mount namespace for a private resolv.conf")

    def wrap(self, args):
        return ["unshare", "-m", "sh", "-c", 'mount --bind "$0" /etc/resolv.conf && exec "$@"', self.resolv] + args

    def forget(self):
        """Drops the queries of lookups before."""
        self.sock.setblocking(False)
        try:
            while True:
                self.sock.recvfrom(4096)
        except BlockingIOError:
            pass

    def queried(self, timeout=10):
        """Waits for a query (that of a lookup in progress) -> whether one came."""
        self.sock.settimeout(timeout)
        try:
            self.sock.recvfrom(4096)
            return True
        except socket.timeout:
            return False

    def stop(self):
        self.sock.close()


class interrupt_moments_test(e2e.case_t):
    def setUp(self):
        super().setUp()
        require_proc()

    def start(self, args, stderr=subprocess.PIPE, wrap=None, input_text=None):
        args = [e2e.QRUN] + args
        proc = subprocess.Popen(wrap(args) if wrap else args, stdin=subprocess.PIPE if input_text else subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=stderr, env=e2e.base_env(self.dir), cwd=self.dir,
                                start_new_session=True)
        self.addCleanup(e2e.kill_group, proc)
        if input_text:
            proc.stdin.write(input_text.encode())
            proc.stdin.close()
            proc.stdin = None
        return proc

    def finish(self, proc, timeout):
        """Exit status and standard output, or None when qrun outstays `timeout`."""
        try:
            out, _ = proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            e2e.kill_group(proc)
            out, _ = proc.communicate()
            return None, out.decode(errors="replace")
        return proc.returncode, out.decode(errors="replace")

    # --- a request held while it is being sent ------------------------------------

    def held_send(self, transport, certificate):
        hold = os.environ.get("QRUN_SEND_HOLD", "")
        if not hold:
            raise unittest.SkipTest("QRUN_SEND_HOLD names no request-holding tool")
        extra = []
        if transport == "tls":
            srv = self.server("--tls-cert", certificate[0], "--tls-key", certificate[1])
            extra = ["-S", "BASIC"]
        else:
            srv = self.server("--same-host", "off")
        hold_dir = os.path.join(self.dir, "hold-" + transport)
        os.mkdir(hold_dir)
        asan = (os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0").lstrip(":")
        t = self.pty_session(srv, *extra, timeout=60,
                             env={"LD_PRELOAD": hold, "QRUN_TEST_HOLD_DIR": hold_dir, "ASAN_OPTIONS": asan})
        with open(os.path.join(hold_dir, "hold"), "w") as f:
            f.write("%d\n" % OP_EXECUTE)
        t.send("select sleep(30000) from (select 1);\n")
        held = os.path.join(hold_dir, "held")
        self.assertTrue(until(lambda: os.path.exists(held)), "the statement's execute request was never sent")
        interrupt(t.pid)
        os.remove(held)
        released = time.monotonic()
        seen = t.expect("QRUN> ", timeout=30).replace("\r\n", "\n")
        took = time.monotonic() - released
        # The connection is still whole: the next statement runs on it.
        t.send("select 7 from (select 1);\n")
        after = t.expect("QRUN> ", timeout=10)
        t.send("EXIT\n")
        return seen, took, after, t.wait(), srv.log_when("conn=\\d+ cancel", 1)

    def test_ctrl_c_while_the_request_is_sent_cancels_it_once_it_is_out(self):
        certificate = None
        if shutil.which("openssl") is not None:
            certificate = make_certificate(self.dir, "server")
        for transport in ("tcp", "tls"):
            if transport == "tls" and certificate is None:
                continue
            with self.subTest(transport=transport):
                seen, took, after, status, log = self.held_send(transport, certificate)
                self.assertIn(ABORTED, seen)
                self.assertNotIn(DROPPED, seen)
                self.assertLess(took, 5, seen)
                self.assertEqual(log.count(" cancel\n"), 1, log)
                self.assertIn("1 record selected", after)
                self.assertNotIn("error(", after)
                self.assertEqual(status, 0)

    # --- a host-name lookup that never ends ----------------------------------------

    def name_server(self, options=""):
        ns = silent_name_server_t(self.dir, options)
        self.addCleanup(ns.stop)
        return ns

    def test_ctrl_c_ends_a_host_name_lookup_at_once(self):
        srv = self.server()
        unanswered = "%d@%s:test" % (srv.port, UNANSWERED_NAME)
        ns = self.name_server()
        with self.subTest(at="start-up"):
            proc = self.start(["-u", e2e.USER, "-a", e2e.PASSWORD, unanswered], wrap=ns.wrap)
            self.assertTrue(ns.queried(), "qrun never asked the name server")
            interrupt(proc.pid)
            status, out = self.finish(proc, 5)
            self.assertEqual(status, 1, out)
            self.assertIn(ABORTED, out)
        with self.subTest(at="CONNECT"):
            script = connect_line(unanswered, "c2") + "select 7 from (select 1);\n"
            ns.forget()
            proc = self.start(["-u", e2e.USER, "-a", e2e.PASSWORD, srv.target()], wrap=ns.wrap, input_text=script)
            self.assertTrue(ns.queried(), "qrun never asked the name server")
            interrupt(proc.pid)
            status, out = self.finish(proc, 5)
            self.assertEqual(status, 0, out)
            self.assertIn(ABORTED, out)
            self.assertTrue(out.endswith("1 record selected\n"), out)

    def test_a_host_name_lookup_counts_within_the_connect_bound(self):
        # Each try waits 30 seconds for the name server: the connect's own
        # bound ends the lookup first.
        ns = self.name_server("options timeout:30 attempts:2\n")
        start = time.monotonic()
        proc = self.start(["-u", e2e.USER, "-a", e2e.PASSWORD, "6597@%s:test" % UNANSWERED_NAME], wrap=ns.wrap)
        status, out = self.finish(proc, CONNECT_BOUND + SLACK)
        took = time.monotonic() - start
        self.assertEqual(status, 1, out)
        self.assertEqual(out, CONNECT_GAVE_UP + "\n" + TIMED_OUT + "\n")
        self.assertGreater(took, CONNECT_BOUND - 1)

    # --- before the connect waits --------------------------------------------------

    def test_ctrl_c_before_the_connect_waits_ends_it_as_it_begins(self):
        # qrun has its handler and writes its banner into a full pipe: it
        # stands still before the connect. The interrupt it takes there ends
        # the connect to a server that never answers as soon as it begins.
        s = silent_t()
        self.addCleanup(s.stop)
        r, w = os.pipe()
        self.addCleanup(os.close, r)
        fcntl.fcntl(w, fcntl.F_SETFL, os.O_NONBLOCK)
        try:
            while True:
                os.write(w, b"x" * 4096)
        except BlockingIOError:
            pass
        fcntl.fcntl(w, fcntl.F_SETFL, 0)
        proc = self.start(["-u", e2e.USER, "-a", e2e.PASSWORD, s.target()], stderr=w)
        os.close(w)
        self.assertTrue(until(lambda: has_handler(proc.pid) and writing_to_stderr(proc.pid)),
                        "qrun never waited to write its banner")
        interrupt(proc.pid)
        self.assertEqual(s.accepted, 0)
        drained = []
        drain = threading.Thread(target=lambda: drained.append(read_all(r)), daemon=True)
        drain.start()
        released = time.monotonic()
        status, out = self.finish(proc, 10)
        took = time.monotonic() - released
        self.assertEqual(status, 1, out)
        self.assertEqual(out, ABORTED + "\n")
        self.assertLess(took, 5)
        drain.join(5)
        self.assertIn(b"Version", drained[0] if drained else b"")


def writing_to_stderr(pid):
    """The main thread waits in write(2, ...)."""
    try:
        with open("/proc/%d/syscall" % pid) as f:
            fields = f.read().split()
    except OSError:
        return False
    return len(fields) > 1 and fields[0] == "1" and int(fields[1], 16) == 2


def read_all(fd):
    data = b""
    while True:
        chunk = os.read(fd, 65536)
        if not chunk:
            return data
        data += chunk


if __name__ == "__main__":
    unittest.main()
