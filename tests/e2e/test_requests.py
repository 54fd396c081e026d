"""The requests a session makes, read from the test server's log: one SELECT
with AUTOCOMMIT on, COMMIT, ROLLBACK, EXIT and the end of piped input with
AUTOCOMMIT on and off, rows per fetch, and the sequences of every peer mode of
the server (byte order, peer version, capability bit 0, a server without the
newer execute)."""

import re
import unittest

import e2e
from test_session import TYPES_SQL, requests


class transaction_test(e2e.case_t):
    def test_select_requests_with_autocommit(self):
        srv = self.server(init_sql="create table t (a integer);\n" +
                          "".join("insert into t values (%d);\n" % i for i in range(25)))
        r = self.session(srv, "select * from t;\n")
        self.assertEqual(r.status, 0, r)
        # describe, describe input, describe, open, three fetches (25 rows), no close, commit.
        want = [(13, 3), (7, 4), (13, 3), (10, 26), (15, 30), (15, 30), (15, 30), (8, 11)]
        self.assertEqual(requests(srv.log(), "select * from t")[:len(want)], want, srv.log())

    def test_autocommit_off_rollback_and_commit(self):
        srv = self.server(init_sql="create table t (a integer);\n")
        r = self.session(srv, "SET AUTOCOMMIT OFF\ninsert into t values (1);\nROLLBACK;\n"
                              "insert into t values (2);\nCOMMIT;\nselect * from t;\n")
        self.assertEqual(r.status, 0, r)
        self.assertTrue(r.out.endswith("1 record selected\n"), r)
        self.assertRegex(r.out, r"\b2\b")

class ending_test(e2e.case_t):
    def test_end_of_piped_input_ends_no_transaction(self):
        srv = self.server(init_sql="create table t (a integer);\n")
        r = self.session(srv, "SET AUTOCOMMIT OFF\ninsert into t values (1);\n")
        self.assertEqual(r.status, 0, r)
        after = requests(srv.log(), "insert into t values (1)")
        self.assertNotIn((8, 11), after, srv.log())  # no commit; the disconnect rolls back
        r = self.session(srv, "select count(*) from t;\n")
        self.assertRegex(r.out, r"\n +0\n1 record selected\n$")

class peer_mode_test(e2e.case_t):
    def test_every_peer_mode_gives_the_same_report(self):
        text = "select * from every_type;\nselect count(*) from every_type;\n"
        base = None
        for mode in ([], ["--byte-order", "big"], ["--peer-version", "1400"], ["--peer-version", "1399"],
                     ["--cap-bit0"], ["--byte-order", "big", "--peer-version", "1399"]):
            with self.subTest(mode=mode):
                srv = e2e.server_t(self.dir, *mode, init_sql=TYPES_SQL)
                self.addCleanup(srv.stop)
                r = self.session(srv, text)
                srv.stop()
                self.assertEqual(r.status, 0, r)
                self.assertNotIn("error", r.out, r)
                if base is None:
                    base = r.out
                else:
                    self.assertEqual(r.out, base, mode)

    def test_request_sequence_of_each_peer_mode(self):
        # A plain result of 25 rows, a result with a long column (3 rows),
        # and a result that the open already ends.
        text = "select a from t;\nselect * from t where a < 3;\nselect a from t where a > 100;\n"
        commit, get_data = [(8, 11)], [(4, 8)] * 3

        def session(fetch, long_fetch, close_always, execute=10):
            head = [(13, 3), (7, 4), (13, 3), (execute, 26)]
            close = [(execute, 6)]
            return (head + [fetch] * 3 + (close if close_always else []) + commit +
                    head + [long_fetch] + get_data + close + commit +
                    head + (close if close_always else []) + commit)

        # Servers before protocol 1400 get the older fetches (12, and 5 with
        # long columns); capability bit 0 makes end of data not sticky, so
        # every result is closed.
        cases = [([], session((15, 30), (14, 29), False)),
                 (["--cap-bit0"], session((15, 30), (14, 29), True)),
                 (["--peer-version", "1399"], session((12, 24), (5, 5), False)),
                 (["--byte-order", "big", "--peer-version", "1400"], session((15, 30), (14, 29), False)),
                 # A server without operation 10 answers -30004: every execute is sent again as 2.
                 (["--fault", "legacy-exec"], session((15, 30), (14, 29), False, execute=2))]
        init = "create table t (a integer, c clob);\n" + "".join("insert into t values (%d, 'x');\n" % i
                                                                for i in range(25))
        for mode, want in cases:
            with self.subTest(mode=mode):
                srv = e2e.server_t(self.dir, *mode, init_sql=init)
                self.addCleanup(srv.stop)
                r = self.session(srv, text)
                srv.stop()
                self.assertEqual(r.status, 0, r)
                self.assertIn("25 records selected\n", r.out)
                self.assertTrue(r.out.endswith("x\n3 records selected\n0 records selected\n"), r)
                self.assertEqual(requests(srv.log(), "select a from t"), want + [(8, 13), (8, 12)], srv.log())

class request_sequence_test(e2e.case_t):
    def test_transaction_requests(self):
        # (operation, request type): 10/0 prepare, 7/4 describe input, 10/1
        # execute, 8/11 commit, 8/13 then 8/12 rollback.
        dml = [(10, 0), (7, 4), (10, 1)]
        commit, rollback = [(8, 11)], [(8, 13), (8, 12)]
        cases = [
            ("AUTOCOMMIT on: each statement commits", "insert into t values (1);\nEXIT\n", dml + commit, 1),
            ("AUTOCOMMIT off: ROLLBACK; undoes", "SET AUTOCOMMIT OFF\ninsert into t values (1);\nROLLBACK;\nEXIT\n",
             dml + rollback + rollback + commit, 0),
            ("AUTOCOMMIT off: COMMIT; keeps", "SET AUTOCOMMIT OFF\ninsert into t values (1);\nCOMMIT;\nEXIT\n",
             dml + commit + rollback + commit, 1),
            # EXIT without COMMIT rolls the open transaction back, then commits nothing left.
            ("AUTOCOMMIT off: EXIT rolls back", "SET AUTOCOMMIT OFF\ninsert into t values (1);\nEXIT\n",
             dml + rollback + commit, 0),
            ("BEGIN TRANSACTION turns AUTOCOMMIT off", "BEGIN TRANSACTION;\ninsert into t values (1);\n"
             "END TRANSACTION;\nEXIT\n", dml + commit + rollback + commit, 1),
        ]
        for name, text, want, rows in cases:
            with self.subTest(name):
                srv = e2e.server_t(self.dir, init_sql="create table t (a integer);\n")
                self.addCleanup(srv.stop)
                r = self.session(srv, text)
                self.assertEqual((r.status, r.out), (0, "1 record inserted.\n"), r)
                # The disconnect at the end rolls back whatever is open.
                self.assertEqual(requests(srv.log(), "insert into t values (1)"), want + rollback, srv.log())
                r = self.session(srv, "select count(*) from t;\n")
                self.assertTrue(r.out.endswith("\n%12d\n1 record selected\n" % rows), r)
                srv.stop()

    def test_rows_per_fetch(self):
        srv = self.server(init_sql="create table t (a integer);\n" +
                          "".join("insert into t values (%d);\n" % i for i in range(7)))
        for args, rows in (([], 10), (["-m", "3"], 3), (["-m", "25"], 10)):
            with self.subTest(args=args):
                r = self.session(srv, "select * from t where a >= 0;\n", *args)
                self.assertTrue(r.out.endswith("7 records selected\n"), r)
                fetches = re.findall(r"op=15 type=30 .* rows=(\d+) sqlcode=(\d+)", srv.log())
                # 7 rows: ceil(7 / rows) fetches, each asking for `rows`, the last one at end of data.
                n = -(-7 // rows)
                self.assertEqual(fetches[-n:], [(str(rows), "0")] * (n - 1) + [(str(rows), "100")], srv.log())


if __name__ == "__main__":
    unittest.main()
