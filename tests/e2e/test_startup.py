"""Start-up of the real program: options, the usage text, the -m checks, the
">" file, the script, the user name, and connects that fail over the wire."""

import os
import socket
import unittest

import e2e


class startup_test(e2e.case_t):
    def usage_checks(self, r, invalid):
        self.assertEqual(r.status, 1, r)
        self.assertEqual(r.out, "", r)
        first = "Usage:   %s [-s<script>] [-u username] [-a passwd] [-S BASIC|<cert filename>] " \
                "[<port@ipaddress:databasename>]\n" % e2e.QRUN
        self.assertTrue(r.err.startswith(("\nInvalid  option!\n" if invalid else "") + first), r)
        self.assertTrue(r.err.endswith("      -n \t\tfor disabling the prompt\n      -S \t\tforce use of SSL protocol\n"), r)
        self.assertIn("\nSyntax: %s [options] port@ipaddress:databasename\n" % e2e.QRUN, r.err)

    def test_usage(self):
        cases = [([], False), (["-h"], False), (["-x"], True), (["-"], True), (["-u"], False), (["-u", ""], False),
                 (["-a"], False), (["-p"], False), (["-S", "x" * 256], False), (["1@127.0.0.1:db", "x"], True),
                 (["1@127.0.0.1:db", ">"], False)]
        for args, invalid in cases:
            with self.subTest(args=args):
                self.usage_checks(self.qrun(args), invalid)

    def test_fetch_rows_option(self):
        cases = [("0", "Value of -m option can not be zero\n"),
                 ("-5", "Value of -m option can not be negative\n"),
                 ("12a", "Value of -m option can not be non-numeric\n"),
                 ("12345678901", "Value of -m option can not exceed 10 digits\n"),
                 ("2147483648", "Value of -m option can not exceed 2147483647\n")]
        for value, message in cases:
            with self.subTest(value=value):
                r = self.qrun(["-m", value, "-u", "u", "1@127.0.0.1:db"])
                self.assertEqual((r.status, r.out, r.err), (1, "", message), r)

    def test_files(self):
        missing = os.path.join(self.dir, "nosuch.sql")
        r = self.qrun(["-s", missing, "-u", "u", "1@127.0.0.1:db"])
        self.assertEqual((r.status, r.out, r.err), (1, "", "%s: Cannot open %s\n" % (e2e.QRUN, missing)), r)
        bad = os.path.join(self.dir, "no", "such", "dir", "out.txt")
        r = self.qrun(["-u", "u", "1@127.0.0.1:db", ">", bad])
        self.assertEqual((r.status, r.out, r.err), (1, "", "Can't create file %s\n" % bad), r)

    def test_user_and_database(self):
        # No -u and no YV_USER: the user-name error, before any connect.
        r = self.qrun(["1@127.0.0.1:db"])
        self.assertEqual(r.status, 1, r)
        self.assertTrue(r.out.endswith("error(-20088): Invalid user name\n") or
                        r.err.endswith("error(-20088): Invalid user name\n"), r)
        # No target, no TPEDBSEG or DB_NAME.
        r = self.qrun(["-u", "u"])
        self.assertEqual(r.status, 1, r)
        self.assertTrue(r.err.endswith("Please specify database name\n"), r)

    def test_refused_connect(self):
        # A port that nothing listens on: an error line and status 1, quickly.
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
        s.close()
        r = self.qrun(["-u", "u", "-a", "p", "%d@127.0.0.1:db" % port], "select 1;\n")
        self.assertClean(r)
        self.assertEqual(r.status, 1, r)
        self.assertEqual(r.out, "error in tcp bind 10061 \nerror(-20212): Error in Network Daemon\n", r)


class logon_test(e2e.case_t):
    def test_refusals(self):
        srv = self.server()
        cases = [(["-u", e2e.USER, "-a", "wrong"], "error(-20228)"),
                 (["-u", "nobody", "-a", e2e.PASSWORD], "error(-20228)")]
        for args, line in cases:
            with self.subTest(args=args):
                r = self.qrun(args + [srv.target()], "select 1;\n")
                self.assertEqual(r.status, 1, r)
                self.assertTrue(r.out.startswith(line), r)

    def test_both_methods(self):
        for method in ("sha512", "dh"):
            with self.subTest(method=method):
                srv = self.server("--logon", method)
                r = self.session(srv, "select 1 from (select 1);\n")
                self.assertEqual(r.status, 0, r)
                self.assertIn("logon user=%s accepted" % e2e.USER, srv.log())


if __name__ == "__main__":
    unittest.main()
