"""What a session keeps to itself: the debug files (the DEBUG_COMM dump and the
TLS debug log, which holds the TLS master key) are private files that no
planted link or foreign file can redirect; -a's password leaves the process
list once start-up has read it; and a session started with -S makes every
connection under TLS with the same certificate check, whatever ':' its CA
file's path holds."""

import glob
import os
import re
import shutil
import stat
import subprocess
import unittest

import e2e
from test_channel import make_certificate, opens

SELECT = "select count(*) from (select 1);\n"
SELECTED = "%12s\n%12s \n%12s\n1 record selected\n" % ("COUNT(*)", "--------", "1")
TLS_FAILED = "error(-18104): BQ - SSL connection attempt failed\n"


def need_openssl():
    if shutil.which("openssl") is None:
        raise unittest.SkipTest("openssl is not installed")


def connect_line(target, name):
    return "CONNECT TO '%s' AS '%s' USER '%s' USING '%s';\n" % (target, name, e2e.USER, e2e.PASSWORD)


def attach_options(log):
    return re.findall(r"^conn=\d+ attach db=\S* user=\S* options=(.*)$", log, re.M)


class debug_files_test(e2e.case_t):
    """qrun runs as a user who is not root (uid 65534 when the tests run as root)."""

    def setUp(self):
        super().setUp()
        need_openssl()
        cert, key = make_certificate(self.dir, "server")
        self.srv = self.server("--tls-cert", cert, "--tls-key", key)
        os.chmod(self.dir, 0o755)  # the installation root, readable by that user
        self.work = os.path.join(self.dir, "work")
        os.mkdir(self.work)
        if os.geteuid() == 0:
            os.chown(self.work, e2e.NOBODY, e2e.NOBODY)

    def failed_tls_session(self):
        """A TLS connect that fails (no bqsrvr.pem): it writes both files."""
        env = {"DEBUG_COMM": "1", "BQSSL_DEBUG_LOG": os.path.join(self.work, "tls.log")}
        r = self.session(self.srv, "", target="ssl:" + self.srv.target(), cwd=self.work, home=self.dir, env=env,
                         preexec=e2e.as_nobody())
        self.assertEqual((r.status, r.out), (1, TLS_FAILED), r)
        return r

    def test_created_private(self):
        os.umask(0o022)
        self.failed_tls_session()
        dumps = glob.glob(os.path.join(self.work, "dbgcomm*.log"))
        self.assertEqual(len(dumps), 1, os.listdir(self.work))
        owner = e2e.NOBODY if os.geteuid() == 0 else os.geteuid()
        for path in dumps + [os.path.join(self.work, "tls.log")]:
            st = os.lstat(path)
            self.assertEqual((stat.S_IMODE(st.st_mode), st.st_uid), (0o600, owner), path)
        with open(dumps[0], "rb") as f:
            self.assertTrue(f.read().startswith(b"\nfind_svr1_cs sslconn -18104"))

    def test_never_through_a_planted_link_nor_over_a_foreign_file(self):
        victim = os.path.join(self.work, "victim")
        with open(victim, "w") as f:
            f.write("keep")
        if os.geteuid() == 0:
            os.chown(victim, e2e.NOBODY, e2e.NOBODY)  # the user's own file
        # Every name the dump could take, and the TLS log, planted in advance:
        # links to the user's own file, and links to names they would create.
        for n in range(64):
            os.symlink(victim, os.path.join(self.work, "dbgcomm%d.log" % n))
        os.symlink(os.path.join(self.work, "made-by-link"), os.path.join(self.work, "tls.log"))
        self.failed_tls_session()
        with open(victim) as f:
            self.assertEqual(f.read(), "keep")
        self.assertEqual(sorted(os.listdir(self.work)),
                         sorted(["victim", "tls.log"] + ["dbgcomm%d.log" % n for n in range(64)]))
        if os.geteuid() != 0:
            return
        # A plain file of another user under the TLS log's name: qrun, here
        # as root, leaves it alone.
        os.unlink(os.path.join(self.work, "tls.log"))
        theirs = os.path.join(self.work, "tls.log")
        with open(theirs, "w") as f:
            f.write("theirs")
        os.chmod(theirs, 0o666)
        os.chown(theirs, e2e.NOBODY, e2e.NOBODY)
        r = self.session(self.srv, "", target="ssl:" + self.srv.target(), cwd=self.work, home=self.dir,
                         env={"BQSSL_DEBUG_LOG": theirs})
        self.assertEqual((r.status, r.out), (1, TLS_FAILED), r)
        with open(theirs) as f:
            self.assertEqual(f.read(), "theirs")


class tls_session_test(e2e.case_t):
    def setUp(self):
        super().setUp()
        need_openssl()
        self.cert, key = make_certificate(self.dir, "server")
        self.srv = self.server("--tls-cert", self.cert, "--tls-key", key, "--same-host", "on")

    def test_every_connection_of_an_s_session_is_tls(self):
        other_cert, other_key = make_certificate(self.dir, "other")
        other = self.server("--tls-cert", other_cert, "--tls-key", other_key, "--same-host", "on")
        text = (connect_line(self.srv.target(db="second"), "c2") + SELECT +
                connect_line(other.target(), "c3") + SELECT)
        # BASIC checks no certificate; a CA file checks every server's, so the
        # other server's certificate is refused on the CONNECT as it would be
        # at start-up, and the TLS connection made before goes on working.
        cases = [("BASIC", SELECTED + SELECTED), (self.cert, SELECTED + TLS_FAILED + SELECTED)]
        for value, want in cases:
            with self.subTest(value):
                before = len(opens(self.srv.log()))
                r = self.session(self.srv, text, "-S", value)
                self.assertEqual((r.status, r.out), (0, want), r)
                log = self.srv.log()
                # Both connections to this server over TCP with TLS, none on
                # the same-host channel, and the CONNECT's options carry the
                # same -S value.
                self.assertEqual(opens(log)[before:], ["open", "open"], log)
                conns = re.findall(r"^conn=(\d+) open$", log, re.M)[before:]
                for conn in conns:
                    self.assertIn("conn=%s TLS on\n" % conn, log)
                self.assertEqual([o.split(":SSL=")[1].split(":")[0] for o in attach_options(log)[-2:]],
                                 [value, value], log)
                ran_on = set(re.findall(r"^conn=(\d+) op=\d+ .*select count", log, re.M)) & set(conns)
                self.assertEqual(ran_on, {conns[1]}, log)
        self.assertEqual(opens(other.log()), ["open", "open"], other.log())
        self.assertEqual(other.log().count("TLS on"), 1, other.log())

    def test_lookup_through_tls_keeps_the_first_byte_order(self):
        # The server answers in its native order; the lookup sent again
        # through TLS must keep the order the first, clear one was sent in.
        plain = self.session(self.srv, SELECT)
        tls = self.session(self.srv, SELECT, "-S", "BASIC")
        self.assertEqual((plain.status, plain.out, tls.status, tls.out), (0, SELECTED, 0, SELECTED))
        self.assertEqual(re.findall(r"netinit db=test user=\S+ flag=(\d)", self.srv.log()), ["1", "1"],
                         self.srv.log())

    def test_ca_file_paths_with_colons(self):
        # Every ':' of the path travels as '*' in the options text and comes
        # back as ':'; so a '*' of a path reads as ':'.
        cases = [
            ("a ':' in the second character", "c:ca.pem", "c:ca.pem"),
            ("':' further on", "certs:1/ca:2.pem", "certs:1/ca:2.pem"),
            ("an absolute path", os.path.join(self.dir, "abs:dir", "ca.pem"), None),
            ("'*' is read as ':'", "star*ca.pem", "star:ca.pem"),
        ]
        for name, value, file in cases:
            with self.subTest(name):
                path = os.path.join(self.dir, file or value)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                shutil.copy(self.cert, path)
                r = self.session(self.srv, SELECT, "-S", value)
                self.assertEqual((r.status, r.out), (0, SELECTED), r)
                options = attach_options(self.srv.log())[-1]
                self.assertRegex(options, "^" + re.escape("YV_CHARSET_NAME=:CONN_OPT=:SSL=" + value.replace(":", "*") +
                                                           ":YV_PRDCT=SQL_PX:LS=2:LS=1") + r"PID=\d+:$")


class password_test(e2e.case_t):
    def test_a_password_leaves_the_process_list(self):
        srv = self.server()
        for args in (["-a", e2e.PASSWORD], ["-a" + e2e.PASSWORD]):
            with self.subTest(args):
                t = e2e.pty_t(["-u", e2e.USER] + args + [srv.target()], cwd=self.dir,
                              env={"YV_PASSWD": e2e.PASSWORD})
                self.addCleanup(t.close)
                t.expect("QRUN> ", timeout=10)
                with open("/proc/%d/cmdline" % t.pid, "rb") as f:
                    words = f.read().split(b"\0")
                listed = subprocess.run(["ps", "-o", "args=", "-p", str(t.pid)], capture_output=True, text=True,
                                        timeout=10).stdout
                self.assertNotIn(e2e.PASSWORD.encode(), b" ".join(words))
                self.assertNotIn(e2e.PASSWORD, listed)
                self.assertIn(srv.target(), listed)
                # A CONNECT without USING still takes YV_PASSWD.
                t.send("CONNECT TO '%s' AS 'c2' USER '%s';\n" % (srv.target(db="second"), e2e.USER))
                t.send(SELECT)
                shown = t.expect("1 record selected", timeout=10)
                self.assertNotIn("error", shown)
                t.send("exit\n")
                self.assertEqual(t.wait(), 0)


if __name__ == "__main__":
    unittest.main()
