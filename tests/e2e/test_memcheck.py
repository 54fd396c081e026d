"""qrun under valgrind's memcheck for a whole scripted session (DDL, every
type, long values, TABLE, INDEXES, an error, a second connection), the server
outside it: no error, nothing definitely or indirectly lost. Suppressions live
in valgrind.supp, each for a named third-party item. Skipped in the sanitizer
build (valgrind cannot run its programs) and where valgrind is missing."""

import os
import shutil
import unittest

import e2e

HERE = os.path.dirname(os.path.abspath(__file__))

SCRIPT = """create table every_type (i integer, s smallint, b bigint, r real, d double, n numeric(12,2),
  dt date, tm time, ts timestamp, c char(5), v varchar(2000));
insert into every_type values (1, -2, -9000000000, 1.5, 2.25, 12345.67, '2020-11-05', '12:34:56',
  '2020-11-05 12:34:56', 'ab', '%s');
insert into every_type values (null, null, null, null, null, null, null, null, null, null, null);
create index every_i on every_type (i);
select * from every_type;
TABLE every_type
INDEXES every_type
select * from nosuch;
CONNECT TO '%s' AS 'second' USER '%s' USING '%s';
select count(*) from every_type;
DISCONNECT 'second';
EXIT
"""


class memcheck_test(e2e.case_t):
    def test_scripted_session_is_clean(self):
        if os.environ.get("QRUN_SANITIZED") == "1":
            raise unittest.SkipTest("the sanitizer build's programs do not run under valgrind")
        valgrind = shutil.which("valgrind")
        if valgrind is None:
            raise unittest.SkipTest("valgrind is not installed")
        srv = self.server()
        script = os.path.join(self.dir, "session.sql")
        with open(script, "w") as f:
            f.write(SCRIPT % ("v" * 1500, srv.target(db="second"), e2e.USER, e2e.PASSWORD))
        log = os.path.join(self.dir, "memcheck.log")
        # qrun's own operator new is calloc (objects start zero-filled);
        # valgrind must not put its uncleared new in its place, only watch calloc.
        args = ["--tool=memcheck", "--soname-synonyms=somalloc=nouserintercepts", "--leak-check=full", "--show-leak-kinds=definite,indirect",
                "--errors-for-leak-kinds=definite,indirect", "--error-exitcode=99", "--track-origins=yes",
                "--suppressions=" + os.path.join(HERE, "valgrind.supp"), "--log-file=" + log, e2e.QRUN,
                "-s", script, "-u", e2e.USER, "-a", e2e.PASSWORD, srv.target()]
        real = e2e.QRUN
        try:
            e2e.QRUN = valgrind
            r = self.qrun(args, timeout=240)
        finally:
            e2e.QRUN = real
        with open(log) as f:
            report = f.read()
        self.assertFalse(r.timed_out, r)
        self.assertEqual(r.status, 0, report[-4000:] + repr(r))
        self.assertIn("ERROR SUMMARY: 0 errors", report, report[-4000:])
        self.assertIn("1 record selected", r.out, r)


if __name__ == "__main__":
    unittest.main()
