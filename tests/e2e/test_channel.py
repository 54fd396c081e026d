"""The ways to the server: the same-host channel and its fallback to TCP
(server switch --same-host on, off, refuse), TCP for targets the channel does
not serve (IPv6 loopback, TLS), and TLS chosen by the "ssl:" prefix, whose CA
file is bqsrvr.pem in the current directory. A listener of another user on
the handshake's name, or a silent one, costs the handshake's short bound at
most, and the connect goes on over TCP; a /dev/shm without room falls back to
TCP at the handshake and fails a larger message with "No Memory", never with
a signal (a small tmpfs in a mount namespace of its own, as root)."""

import os
import re
import select
import shutil
import socket
import subprocess
import unittest
from unittest import mock

import e2e

TEXT = "create table t (a integer);\ninsert into t values (5);\nselect a from t;\n"
WANT = "1 record inserted.\n" + "A".rjust(12) + "\n" + "-".rjust(12) + " \n" + "5".rjust(12) + "\n1 record selected\n"


def opens(log):
    """How each connection of the server log came: "open", "open same-host", ...,
    in the order the server numbered them. The same-host listener and the TCP
    acceptor are separate threads, so their lines may reach the log in either
    order."""
    found = re.findall(r"^conn=(\d+) (open.*)$", log, re.M)
    return [what for _, what in sorted(found, key=lambda f: int(f[0]))]


def statement_conns(log):
    return set(re.findall(r"^conn=(\d+) op=", log, re.M))


HANDSHAKE_BOUND = 2  # seconds; the same-host handshake's own bound
SLACK = 8  # the machine is shared and virtual: generous margins


class squatter_t:
    """A process of user `uid` that listens on the handshake's abstract name
    for `port`, accepts and never answers; it counts the bytes it is sent."""

    def __init__(self, port, uid):
        ready_r, ready_w = os.pipe()
        stop_r, stop_w = os.pipe()
        heard_r, heard_w = os.pipe()
        pid = os.fork()
        if pid == 0:
            try:
                os.close(stop_w)
                if os.getuid() != uid:
                    os.setgroups([])
                    os.setgid(uid)
                    os.setuid(uid)
                sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                sock.bind("\0VAZAV_%d" % port)
                sock.listen(8)
                os.write(ready_w, b"y")
                conns, heard = [], 0
                while True:
                    r, _, _ = select.select([sock, stop_r] + conns, [], [], 30)
                    if not r or stop_r in r:
                        break
                    for c in r:
                        if c is sock:
                            conns.append(sock.accept()[0])
                        else:
                            data = c.recv(4096)
                            heard += len(data)
                            if not data:
                                conns.remove(c)
                os.write(heard_w, b"%d" % heard)
            finally:
                os._exit(0)
        for fd in (ready_w, stop_r, heard_w):
            os.close(fd)
        self.pid, self.stop_w, self.heard_r = pid, stop_w, heard_r
        ok = os.read(ready_r, 1) == b"y"
        os.close(ready_r)
        if not ok:
            self.stop()
            raise RuntimeError("the squatter could not listen")

    def stop(self):
        """Ends the squatter -> the bytes it was sent."""
        if self.stop_w is None:
            return self.heard
        os.close(self.stop_w)
        self.stop_w = None
        self.heard = int(os.read(self.heard_r, 32) or b"0")
        os.close(self.heard_r)
        os.waitpid(self.pid, 0)
        return self.heard


def make_certificate(directory, name):
    cert, key = os.path.join(directory, name + ".pem"), os.path.join(directory, name + ".key")
    made = subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                           "-sha256", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1", "-keyout", key, "-out", cert],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    if made.returncode != 0:
        raise unittest.SkipTest("openssl cannot make a certificate")
    return cert, key


class same_host_test(e2e.case_t):
    def test_channel_and_fallback_to_tcp(self):
        # refuse: the handshake says no, qrun connects again over TCP.
        cases = [("on", ["open same-host"]), ("off", ["open"]), ("refuse", ["open same-host refused", "open"])]
        for mode, want_opens in cases:
            with self.subTest(mode=mode):
                srv = e2e.server_t(self.dir, "--same-host", mode)
                self.addCleanup(srv.stop)
                r = self.session(srv, TEXT)
                srv.stop()
                self.assertEqual((r.status, r.out), (0, WANT), r)
                log = srv.log()
                self.assertEqual(opens(log), want_opens, log)
                # Every statement went over the connection that logged on.
                self.assertEqual(statement_conns(log), {str(len(want_opens))}, log)

    def test_second_connection_and_other_targets(self):
        srv = self.server("--same-host", "on")
        connect = "CONNECT TO '%s' AS 'c2' USER '%s' USING '%s';\n" % (srv.target(db="second"), e2e.USER, e2e.PASSWORD)
        r = self.session(srv, connect + TEXT)
        self.assertEqual((r.status, r.out), (0, WANT), r)
        self.assertEqual(opens(srv.log()), ["open same-host", "open same-host"], srv.log())
        try:
            probe = socket.socket(socket.AF_INET6)
            probe.bind(("::1", 0))
            probe.close()
        except OSError:
            return
        # The IPv6 loopback is not a same-host target: TCP.
        r = self.session(srv, "select count(*) from t;\n", target=srv.target(host="[::1]"))
        self.assertTrue(r.out.endswith("\n" + "1".rjust(12) + "\n1 record selected\n"), r)
        self.assertEqual(opens(srv.log())[-1], "open", srv.log())


    def test_a_squatter_on_the_handshake_name_costs_the_bound_at_most(self):
        # The server does not listen same-host, so that another process can
        # take the name. Another user's listener is refused without a word;
        # a silent one of this user costs the handshake's bound. Either way
        # the session runs over TCP.
        if os.getuid() != 0:
            raise unittest.SkipTest("a listener of another user needs root")
        cases = [("another user", e2e.NOBODY), ("this user, silent", os.getuid())]
        for name, uid in cases:
            with self.subTest(name):
                srv = e2e.server_t(self.dir, "--same-host", "off")
                self.addCleanup(srv.stop)
                squatter = squatter_t(srv.port, uid)
                self.addCleanup(squatter.stop)
                r = self.session(srv, TEXT, timeout=60)
                heard = squatter.stop()
                srv.stop()
                self.assertEqual((r.status, r.out), (0, WANT), r)
                self.assertEqual(opens(srv.log()), ["open"], srv.log())
                self.assertLess(r.elapsed, HANDSHAKE_BOUND + SLACK, r)
                if uid == e2e.NOBODY:
                    self.assertEqual(heard, 0, "the stranger heard the hello")
                else:
                    self.assertEqual(heard, 40, "one hello, then the client gave up")
                    self.assertGreater(r.elapsed, HANDSHAKE_BOUND - 0.2, r)


def in_small_dev_shm(test, size):
    """Wrappers of qrun and the test server that run them in a mount
    namespace whose /dev/shm is a tmpfs of `size`; the namespace lasts as
    long as the test. Skips where that cannot be made."""
    if os.getuid() != 0 or shutil.which("unshare") is None or shutil.which("nsenter") is None:
        raise unittest.SkipTest("a mount namespace needs root, unshare and nsenter")
    holder = subprocess.Popen(
        ["unshare", "--mount", "--propagation", "private", "sh", "-c",
         "mount -t tmpfs -o size=%s,mode=1777 tmpfs /dev/shm && echo ready && exec cat" % size],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True)

    def end():
        e2e.kill_group(holder)
        holder.stdin.close()
        holder.stdout.close()

    test.addCleanup(end)
    r, _, _ = select.select([holder.stdout], [], [], 10)
    if not r or holder.stdout.readline() != b"ready\n":
        raise unittest.SkipTest("no mount namespace with a tmpfs on /dev/shm can be made here")
    wrappers = []
    for real in (e2e.QRUN, e2e.SERVER):
        path = os.path.join(test.dir, "in-ns-" + os.path.basename(real))
        with open(path, "w") as f:
            f.write('#!/bin/sh\nexec nsenter --target %d --mount -- %s "$@"\n' % (holder.pid, real))
        os.chmod(path, 0o755)
        wrappers.append(path)
    return wrappers


class small_dev_shm_test(e2e.case_t):
    def test_no_room_in_dev_shm_falls_back_or_fails_cleanly(self):
        long_literal = "select length('%s') from (select 1);\n" % ("x" * 6000)
        wide_row = "select %s 1 from (select printf('%%.250c', 'y') x);\n" % "".join(
            "x c%d, " % i for i in range(40))
        text = TEXT + long_literal + "select 2 from (select 1);\n" + wide_row + "select 3 from (select 1);\n"
        no_memory = "error(-30011): No Memory\n"
        # 4k: no room for the first window; 12k: none for the server's
        # semaphore beside it; 20k: the handshake has its room, but a message
        # over 4 KiB (the statement, then an answer) has none for its window.
        cases = [("4k", ["open"], 0), ("12k", ["open same-host refused", "open"], 0), ("20k", ["open same-host"], 2)]
        for size, want_opens, failures in cases:
            with self.subTest(size=size):
                qrun, server = in_small_dev_shm(self, size)
                with mock.patch.object(e2e, "QRUN", qrun), mock.patch.object(e2e, "SERVER", server):
                    srv = e2e.server_t(self.dir, "--same-host", "on")
                    self.addCleanup(srv.stop)
                    r = self.session(srv, text, timeout=60)
                srv.stop()
                self.assertClean(r)
                self.assertEqual(r.status, 0, r)
                self.assertTrue(r.out.startswith(WANT), r)
                self.assertEqual(r.out.count(no_memory), failures, r)
                self.assertEqual(r.out.count("1 record selected"), 5 - failures, r)
                self.assertTrue(r.out.endswith("3\n1 record selected\n"), r)
                log = srv.log()
                self.assertEqual(opens(log), want_opens, log)
                self.assertEqual(log.count("no room in /dev/shm"), 1 if failures else 0, log)


class tls_prefix_test(e2e.case_t):
    def test_ssl_prefix_takes_bqsrvr_pem_from_the_current_directory(self):
        if shutil.which("openssl") is None:
            raise unittest.SkipTest("openssl is not installed")
        cert, key = make_certificate(self.dir, "server")
        other, _ = make_certificate(self.dir, "other")
        srv = self.server("--tls-cert", cert, "--tls-key", key, "--same-host", "on")
        failed = (1, "error(-18104): BQ - SSL connection attempt failed\n")
        cases = [("no bqsrvr.pem", None, failed), ("the server's certificate", cert, (0, WANT)),
                 ("another certificate", other, failed), ("not a certificate", key, failed)]
        for name, pem, want in cases:
            with self.subTest(name):
                cwd = os.path.join(self.dir, name.replace(" ", "_").replace("'", ""))
                os.mkdir(cwd)
                if pem:
                    shutil.copy(pem, os.path.join(cwd, "bqsrvr.pem"))
                before = len(opens(srv.log()))
                r = self.session(srv, TEXT, target="ssl:" + srv.target(), cwd=cwd, home=self.dir)
                self.assertEqual((r.status, r.out), want, r)
                # TLS never takes the same-host channel.
                self.assertEqual(opens(srv.log())[before:], ["open"], srv.log())
        self.assertEqual(srv.log().count("TLS on"), 1, srv.log())


if __name__ == "__main__":
    unittest.main()
