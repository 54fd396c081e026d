"""Start-up of the real program: options, the usage text, the -m checks, the
">" file, the script and its access, closed standard streams, the user name,
and connects that fail over the wire."""

import os
import re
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


class script_access_test(e2e.case_t):
    def test_unreadable_script_is_named_with_the_reason(self):
        # Root reads any file: the script is read by `nobody`, from a folder
        # that user may enter.
        os.chmod(self.dir, 0o755)
        path = os.path.join(self.dir, "secret.sql")
        with open(path, "w") as f:
            f.write("select 1 from (select 1);\n")
        os.chmod(path, 0o000)
        nobody = e2e.as_nobody()
        r = self.qrun(["-s", path, "-u", "u", "1@127.0.0.1:db"], preexec=nobody)
        self.assertEqual((r.status, r.out, r.err),
                         (1, "", "%s: Cannot open %s: Permission denied\n" % (e2e.qrun_for(nobody), path)), r)


class closed_stream_test(e2e.case_t):
    """A standard stream closed by the caller is as if it were /dev/null: no
    descriptor of a file or of the server's connection takes its number."""

    def test_closed_or_failing_command_input_ends_the_session(self):
        # Closed input would have been a read error at every try, or the
        # connection's socket; input that cannot be read ends like its end.
        cases = [("default channel, closed", "on", lambda: os.close(0), None),
                 ("TCP, closed", "off", lambda: os.close(0), None),
                 ("TCP, a folder", "off", None, self.dir)]
        for what, same_host, preexec, folder in cases:
            with self.subTest(what):
                srv = e2e.server_t(self.dir, "--same-host", same_host)
                self.addCleanup(srv.stop)
                if folder is not None:
                    fd = os.open(folder, os.O_RDONLY)
                    preexec = lambda fd=fd: os.dup2(fd, 0)
                    self.addCleanup(os.close, fd)
                r = self.qrun(["-u", e2e.USER, "-a", e2e.PASSWORD, srv.target()], timeout=10, preexec=preexec)
                log = srv.log()
                srv.stop()
                self.assertEqual((r.timed_out, r.status, r.out), (False, 0, ""), r)
                self.assertIn("logon user=%s accepted" % e2e.USER, log)
                self.assertEqual("open same-host" in log, same_host == "on", log)
                self.assertNotIn("bad header", log)

    def test_script_with_closed_output_over_tcp(self):
        # Report text must not go into the connection: every statement of the
        # script reaches the server intact, the last one too.
        srv = self.server("--same-host", "off", init_sql="create table t (a integer);\n")
        path = os.path.join(self.dir, "closed.sql")
        with open(path, "w") as f:
            f.write("insert into t values (1);\nselect a from t;\ninsert into t values (2);\n"
                    "select count(*) from t;\n")
        r = self.qrun(["-s", path, "-u", e2e.USER, "-a", e2e.PASSWORD, srv.target()], timeout=10,
                      preexec=lambda: os.close(1))
        self.assertEqual((r.timed_out, r.status, r.out, r.err), (False, 0, "", ""), r)
        log = srv.log()
        self.assertNotIn("bad header", log)
        self.assertEqual(re.findall(r"op=10 type=1 .* sqlcode=0 text=(insert.*)", log),
                         ["insert into t values (1)", "insert into t values (2)"], log)
        self.assertEqual(len(re.findall(r"op=15 type=30 .* sqlcode=100 ", log)), 3, log)  # with the start-up's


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

    def test_refusals_over_the_wire(self):
        # Each fault of the server's logon, lookup, node-name call and
        # identifier-case query ends the start-up with one error line and
        # status 1; logon errors take the texts of the main table.
        bq = "error(%d): BQ - %s\n"
        cases = [
            ("logon-refuse1", bq % (-17959, "This b-quill client uses a different secure logon version than your "
                                            "b-quill Server. Update your b-quill client library.")),
            ("logon-refuse2", bq % (-17128, "Could not receive answer")),
            ("logon-version3", bq % (-17959, "This b-quill client uses a different secure logon version than your "
                                             "b-quill Server. Update your b-quill client library.")),
            ("logon-md5", bq % (-18160, "The server logon protocol requires MD5 hash support but this library does "
                                        "not support MD5 hash.")),
            ("logon-kind1", bq % (-18161, "The client logon protocol requires SHA512 hash support but the server "
                                          "does not support it.")),
            ("logon-kind3", bq % (-17941, "This b-quill Server requires a secure logon that your b-quill client "
                                          "library does not support. Update your b-quill client library.")),
            ("logon-length", bq % (-17942, "This b-quill client uses a secure logon that your b-quill Server does "
                                           "not support. Update your b-quill Server.")),
            ("netinit-status", "error(-20216): Unable to connect to datasource\n"),
            ("nodename-error", "error(-19904): node name refused\n"),  # the server's own text
            ("idcase-empty", "error(100): the server's answer was not understood\n"),  # no row
        ]
        for fault, line in cases:
            with self.subTest(fault=fault):
                srv = e2e.server_t(self.dir, "--fault", fault)
                self.addCleanup(srv.stop)
                r = self.qrun(["-s", self.script(), "-u", e2e.USER, "-a", e2e.PASSWORD, srv.target()])
                srv.stop()
                self.assertEqual((r.status, r.out, r.err), (1, line, ""), r)

    def test_server_exit_code_ends_qrun(self):
        # -20217 from the server: the failing statement is echoed, then qrun
        # says so on its error stream and ends with status 1.
        srv = self.server("--fault", "exit-20217")
        r = self.qrun(["-s", self.script(), "-u", e2e.USER, "-a", e2e.PASSWORD, srv.target()])
        self.assertEqual((r.status, r.out, r.err),
                         (1, "select 1 from (select 1);\n*\n", "unexpected exit of sql server, self exiting \n"), r)

    def script(self):
        path = os.path.join(self.dir, "one.sql")
        with open(path, "w") as f:
            f.write("select 1 from (select 1);\nselect 2 from (select 1);\n")
        return path


if __name__ == "__main__":
    unittest.main()
