"""SPOOL as a user who is not root: a file that cannot be opened is named
with the system's reason and the spool stays OFF; a write that fails later (a
file-size limit, a full disk) is reported once and turns the spool OFF, while
the session and its uncommitted work go on. Standard output that cannot be
written ends the run with a failure, unless its reader went away."""

import os
import unittest

import e2e
from test_session import table_rows

SPOOL_OFF = "\nSPOOLing ..................... : OFF\n\n"
# 2,000 rows of 13 bytes: 26,000 bytes of report for the spool.
NUMBERS_SQL = ("create table t (a integer);\ncreate table nums (n integer);\ninsert into nums with recursive "
               "c(n) as (select 1 union all select n + 1 from c where n < 2000) select n from c;\n")


class spool_test(e2e.case_t):
    def setUp(self):
        super().setUp()
        # qrun runs as nobody: it reads the installation root and writes only
        # into `work`.
        os.chmod(self.dir, 0o755)
        self.work = os.path.join(self.dir, "work")
        os.mkdir(self.work)
        os.chmod(self.work, 0o777)

    def spool_session(self, srv, text, file_size=None):
        return self.session(srv, text, cwd=self.work, home=self.dir, preexec=e2e.as_nobody(file_size))

    def test_a_file_that_cannot_be_opened_leaves_the_spool_off(self):
        srv = self.server()
        os.mkdir(os.path.join(self.work, "ro"), 0o555)
        os.mkdir(os.path.join(self.work, "adir"))
        cases = [
            ("SPOOL 'nodir/x.lst'", "nodir/x.lst", "No such file or directory"),
            ("SPOOL 'ro/x.lst'", "ro/x.lst", "Permission denied"),
            ("SPOOL adir", "adir", "Is a directory"),
        ]
        for command, name, reason in cases:
            with self.subTest(command=command):
                r = self.spool_session(srv, command + "\nSHOW SPOOL\nSHOW\nselect 5 from (select 1);\n")
                self.assertEqual(r.status, 0, r)
                self.assertEqual(r.err.count("Cannot open spool file %s: %s\n" % (name, reason)), 1, r)
                self.assertTrue(r.out.startswith(SPOOL_OFF), r)
                self.assertIn("SPOOLing ..................... : OFF      LINESIZE", r.out)
                self.assertTrue(r.out.endswith("1 record selected\n"), r)
        self.assertEqual(sorted(os.listdir(self.work)), ["adir", "ro"])
        self.assertEqual(os.listdir(os.path.join(self.work, "adir")), [])

    def test_a_name_over_the_limit_is_refused_with_the_limit(self):
        srv = self.server()
        fits, over = "f" * 101, "o" * 102
        r = self.spool_session(srv, "SPOOL %s\nSPOOL %s\nselect 5 from (select 1);\nSPOOL OFF\n" % (over, fits))
        self.assertEqual(r.status, 0, r)
        self.assertEqual(r.out.count("Invalid filename: a spool file name holds at most 101 characters.\n"), 1, r)
        self.assertTrue(r.out.endswith("1 record selected\n"), r)
        self.assertEqual(os.listdir(self.work), [fits])

    def test_a_failed_write_is_reported_once_and_turns_the_spool_off(self):
        srv = self.server(init_sql=NUMBERS_SQL)
        os.symlink("/dev/full", os.path.join(self.work, "full.lst"))
        cases = [
            ("big.lst", 10000, "File too large"),
            ("full.lst", None, "No space left on device"),
        ]
        for name, limit, reason in cases:
            with self.subTest(name=name):
                text = ("SET AUTOCOMMIT OFF\ndelete from t;\ninsert into t values (1);\nSPOOL %s\nselect n from nums;\n"
                        "SHOW SPOOL\nselect count(*) from t;\nCOMMIT;\n" % name)
                r = self.spool_session(srv, text, file_size=limit)
                self.assertEqual(r.status, 0, r)
                self.assertEqual(r.err.count("Cannot write spool file %s: %s; SPOOL is OFF\n" % (name, reason)), 1,
                                 r)
                self.assertEqual(r.err.count("spool file"), 1, r)
                self.assertIn("2000 records selected\n" + SPOOL_OFF, r.out)
                self.assertTrue(r.out.endswith("%12s\n1 record selected\n" % "1"), r)
                # The work before the failure was not lost.
                self.assertEqual(table_rows(srv, "t"), [(1,)])
        self.assertEqual(os.path.getsize(os.path.join(self.work, "big.lst")), 10000)


class output_test(e2e.case_t):
    def run_to(self, srv, text, stdout, file_size=None):
        """qrun as nobody, its report written to `stdout`; (status, stderr)."""
        r = self.session(srv, text, preexec=e2e.as_nobody(file_size), stdout=stdout, timeout=30)
        return r.status, r.err

    def test_a_report_that_cannot_be_written_is_no_success(self):
        srv = self.server(init_sql=NUMBERS_SQL)
        os.chmod(self.dir, 0o777)
        text = "SET AUTOCOMMIT OFF\ninsert into t values (7);\nselect n from nums;\nCOMMIT;\n"
        cases = [("out.lst", 10000, "File too large"), ("/dev/full", None, "No space left on device")]
        for name, limit, reason in cases:
            with self.subTest(name=name):
                path = os.path.join(self.dir, name)
                with open(path, "wb") as out:
                    status, err = self.run_to(srv, text, out, limit)
                self.assertEqual(status, 1, err)
                self.assertEqual(err.count("qrun: Cannot write standard output: %s\n" % reason), 1, err)
        self.assertEqual(os.path.getsize(os.path.join(self.dir, "out.lst")), 10000)
        # The session went on to its COMMIT though its report was lost.
        self.assertEqual(table_rows(srv, "t"), [(7,), (7,)])

    def test_a_reader_that_goes_away_ends_no_worse_than_before(self):
        # As under `qrun ... | head -1`: the rest of the report is not wanted.
        srv = self.server(init_sql=NUMBERS_SQL)
        r, w = os.pipe()
        os.close(r)
        with os.fdopen(w, "wb") as out:
            status, err = self.run_to(srv, "select n from nums;\nselect n from nums;\n", out)
        self.assertEqual(status, 0, err)
        self.assertNotIn("Cannot write", err)


if __name__ == "__main__":
    unittest.main()
