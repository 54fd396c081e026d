"""The ways to the server: the same-host channel and its fallback to TCP
(server switch --same-host on, off, refuse), TCP for targets the channel does
not serve (IPv6 loopback, TLS), and TLS chosen by the "ssl:" prefix, whose CA
file is bqsrvr.pem in the current directory."""

import os
import re
import shutil
import socket
import subprocess
import unittest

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
