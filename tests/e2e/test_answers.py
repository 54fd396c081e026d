"""The test server answers as a server of the design would: estimates it never
made show as not available, expressions arrive with numeric types, a fetch that
fails partway reports only the rows it sends, and values arrive as SQLite holds
them or not at all.

Plan: DISPLAY COST on a plain query; results wider than the fetch buffers; the demo's GROUP BY and other expressions
at the default LINESIZE; edge values of every type read back through qrun in a
table against SQLite's own text of them.
"""

import decimal
import os
import re
import sqlite3
import unittest

import e2e
from test_session import headings, left, right, wrapped


class cost_test(e2e.case_t):
    def test_display_cost_shows_estimates_as_not_available(self):
        srv = self.server(init_sql="create table t (a integer); insert into t values (1);")
        r = self.session(srv, "SET DISPLAY COST ON\nselect a from t;\n")
        self.assertEqual(r.status, 0, r)
        self.assertIn("\n Estimated Cost Values :\n -----------------------\n"
                      " COST        : Not Available\n CARDINALITY : Not Available\n TREE SIZE   : Not Available\n\n",
                      r.out, r)


class partway_failure_test(e2e.case_t):
    def test_rows_before_a_failure_print_then_the_error(self):
        # The fourth row overflows, the third value is longer than its column:
        # whatever the rows per fetch, qrun prints the rows that came before
        # the failure, each once, and then the error; no row it was not sent.
        init = ("create table z (n integer);\ninsert into z values (1), (2), (3), (4);\n"
                "create table v (t varchar(2));\ninsert into v values ('a'), ('b'), ('abc'), ('c');\n")
        overflow = "select n from z where abs(case when n > 3 then -9223372036854775807-1 else 1 end) > 0;\n"
        rows = "           N\n           - \n           1\n           2\n           3\n3 records selected\n"
        texts = "T   \n-    \na   \nb   \n2 records selected\n"
        srv = self.server(init_sql=init)
        for extra in ([], ["-m", "3"], ["-m", "2"], ["-m", "1"]):
            with self.subTest(args=extra):
                r = self.session(srv, overflow + "select t from v;\n", *extra)
                self.assertEqual((r.status, r.out), (0, rows + "error(-19001): integer overflow\n" + texts +
                                                     "error(-19906): value of column 1 is longer than its 2 bytes\n"),
                                 r)


class wide_row_test(e2e.case_t):
    """Results wider than the fetch buffers: fewer rows per fetch when a row
    fits, an error line naming both sizes when one row alone is too wide, and
    the session goes on either way."""

    def test_a_row_too_wide_fails_its_statement_only(self):
        init = "create table x (%s);\ninsert into x (c0) values ('a');\n" % ", ".join(
            "c%d varchar(65000)" % i for i in range(31))
        srv = self.server(init_sql=init)
        r = self.session(srv, "select * from x;\nselect c0 from x where c30 is null;\nselect count(*) from x;\n")
        # 31 columns of 65,000 bytes and the count word, each block rounded
        # up to 8 bytes, and an indicator block of 8 bytes per column.
        need = 8 + 31 * (65008 + 8)
        want = ("error(-20070): SQLDA buffer length too high: a row of this result needs %d bytes, "
                "the fetch buffers hold 1965000\n" % need +
                headings([("C0", 65002, left)]) + wrapped(left("a", 65002) + "\n") + "1 record selected\n" +
                headings([("COUNT(*)", 12, right)]) + right("1", 12) + "\n1 record selected\n")
        self.assertEqual(r.status, 0, r)
        self.assertTrue(r.out == want, r.out[:500])

    def test_rows_that_fit_one_by_one_arrive_in_smaller_batches(self):
        # Ten rows of ten 30,000-byte columns would need 3,000,000 bytes.
        cols = ["c%d" % i for i in range(10)]
        init = "create table y (%s);\n" % ", ".join("%s varchar(30000)" % c for c in cols)
        init += "".join("insert into y values (%s);\n" % ", ".join("'r%d%s'" % (k, c) for c in cols)
                        for k in range(13))
        srv = self.server(init_sql=init)
        narrow = "".join("COLUMN %s FORMAT 'A5'\n" % c for c in cols)
        want = (headings([(c.upper(), 5, left) for c in cols]) +
                "".join(" ".join(left("r%d%s" % (k, c), 5) for c in cols) + "\n" for k in range(13)) +
                "13 records selected\n")
        for extra in ([], ["-m", "10"]):
            with self.subTest(args=extra):
                r = self.session(srv, narrow + "select * from y;\n", *extra)
                self.assertEqual((r.status, r.out), (0, want), r)


def demo_sql():
    """The demo's own database script, from scripts/demo.sh."""
    with open(os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "demo.sh")) as f:
        text = f.read()
    return re.search(r"<<'SQL'\n(.*?)\nSQL\n", text, re.S).group(1)


class expression_test(e2e.case_t):
    def test_demo_group_by_prints_one_line_per_row(self):
        srv = self.server(init_sql=demo_sql())
        r = self.session(srv, "select deptno, sum(sal), count(*) from emp group by deptno;\n")
        self.assertEqual(r.out,
                         "      DEPTNO                            SUM(SAL)     COUNT(*)\n"
                         "      ------                            --------     -------- \n"
                         "          10                             8750.00            3\n"
                         "          20                             3775.00            2\n"
                         "          30                             8150.00            5\n"
                         "3 records selected\n", r)

    def test_average_sum_of_columns_and_a_division_by_zero(self):
        srv = self.server(init_sql=demo_sql())
        r = self.session(srv, "select avg(sal) from emp group by deptno;\n"
                              "select empno + deptno, 1/0 from emp where deptno = 10;\n")
        self.assertEqual(r.out,
                         "      AVG(SAL)\n"
                         "      -------- \n"
                         "   2916.666667\n"
                         "   1887.500000\n"
                         "   1630.000000\n"
                         "3 records selected\n"
                         "        EMPNO + DEPTNO                    1/0\n"
                         "        --------------                    --- \n"
                         "                  7792                       \n"
                         "                  7849                       \n"
                         "                  7944                       \n"
                         "3 records selected\n", r)


def err(code):
    return ("error", code)


NULL = ""

# (declared type, SQL literal, what SQLite then holds, the cell qrun prints or
# the error that fails the statement). Integers at their limits and past them,
# NUMERIC rounded half away from zero at its scale and at the widest precision
# the wire form holds at that scale, dates at the calendar's edges and days
# that do not exist, time fractions as decimal places, texts and byte strings
# at their length in bytes.
EDGES = [
    ("smallint", "-32768", -32768, "-32768"),
    ("smallint", "32767", 32767, "32767"),
    ("smallint", "32768", 32768, err(-19905)),
    ("integer", "-2147483648", -2147483648, "-2147483648"),
    ("integer", "2147483648", 2147483648, err(-19905)),
    ("integer", "3.85", 3.85, err(-19907)),
    ("tinyint", "-128", -128, "-128"),
    ("tinyint", "128", 128, err(-19905)),
    ("bigint", "-9223372036854775808", -9223372036854775808, "-9223372036854775808"),
    ("bigint", "9223372036854775807", 9223372036854775807, "9223372036854775807"),
    ("numeric(10,2)", "1.005", 1.005, "1.01"),
    ("numeric(10,2)", "-1.005", -1.005, "-1.01"),
    ("numeric(10,2)", "2.675", 2.675, "2.68"),
    ("numeric(10,2)", "0.125", 0.125, "0.13"),
    ("numeric(10,2)", "-0.001", -0.001, "0.00"),
    ("numeric(10,2)", "12345678.99", 12345678.99, "12345678.99"),
    ("numeric(10,2)", "123456789.5", 123456789.5, err(-19905)),
    ("numeric(15,2)", "9999999999999.99", 9999999999999.99, "9999999999999.99"),
    ("numeric(19,0)", "9223372036854775807", 9223372036854775807, "9223372036854775807"),
    ("numeric(32,11)", "12345678901234567890.12", 12345678901234567890.12, "12345678901234600000.00000000000"),
    ("numeric(32,11)", "123456789012345678901.12", 123456789012345678901.12, err(-19905)),
    ("numeric(38,10)", "123456789012.5", 123456789012.5, "123456789012.5000000000"),
    ("numeric(38,10)", "1e22", 1e22, err(-19905)),
    ("money", "12.345", 12.345, "12.35"),
    ("date", "'2020-02-29'", "2020-02-29", "02/29/2020"),
    ("date", "'2021-02-30'", "2021-02-30", NULL),
    ("date", "'2023-02-29'", "2023-02-29", NULL),
    ("date", "'1900-02-29'", "1900-02-29", NULL),
    ("date", "'2020-04-31'", "2020-04-31", NULL),
    ("date", "'1752-09-05'", "1752-09-05", NULL),
    ("date", "'1752-09-02'", "1752-09-02", "09/02/1752"),
    ("date", "'1752-09-14'", "1752-09-14", "09/14/1752"),
    ("date", "'1700-02-29'", "1700-02-29", "02/29/1700"),
    ("date", "'0001-01-01'", "0001-01-01", "01/01/0001"),
    ("date", "'9999-12-31'", "9999-12-31", "12/31/9999"),
    ("time", "'10:30:15.5'", "10:30:15.5", "10:30:15:500"),
    ("time", "'10:30:15.05'", "10:30:15.05", "10:30:15:050"),
    ("time", "'23:59:59.999'", "23:59:59.999", "23:59:59:999"),
    ("time", "'00:00'", "00:00", "00:00:00:000"),
    ("time", "'24:00:00'", "24:00:00", NULL),
    ("timestamp", "'2020-11-20 10:30:15.5'", "2020-11-20 10:30:15.5", "11/20/2020 10:30:15:500"),
    ("timestamp", "'2021-02-30 10:00'", "2021-02-30 10:00", NULL),
    ("varchar(4)", "'abcd'", "abcd", "abcd"),
    ("varchar(4)", "'abcde'", "abcde", err(-19906)),
    ("varchar(4)", "'\u00e9\u00e9'", "\u00e9\u00e9", "\u00e9\u00e9"),
    ("varchar(4)", "'a\u00e9\u00e9'", "a\u00e9\u00e9", err(-19906)),
    ("char(3)", "'\u20ac'", "\u20ac", "\u20ac"),
    ("varbinary(2)", "x'0aff'", b"\x0a\xff", "0aff"),
    ("varbinary(2)", "x'0aff00'", b"\x0a\xff\x00", err(-19906)),
]


class edge_values_test(e2e.case_t):
    def test_edge_values_read_back_as_sqlite_holds_them(self):
        init = "".join("create table t%d (x %s); insert into t%d values (%s);\n" % (i, decl, i, lit)
                       for i, (decl, lit, _, _) in enumerate(EDGES))
        text = "".join("select x from t%d;\n" % i for i in range(len(EDGES)))
        for mode in ([], ["--byte-order", "big"]):
            srv = self.server(*mode, init_sql=init)
            with sqlite3.connect("file:%s?mode=ro" % os.path.join(srv.workdir, "test.db"), uri=True) as db:
                held = [db.execute("select x from t%d" % i).fetchone()[0] for i in range(len(EDGES))]
            r = self.session(srv, text)
            self.assertEqual(r.status, 0, r)
            # One answer per statement: heading, dashes, the cell and the count, or an error line.
            answers = re.findall(r"(?:[^\n]*\n[^\n]*\n([^\n]*)\n1 record selected\n)|(?:error\((-\d+)\): [^\n]*\n)",
                                 r.out)
            self.assertEqual(len(answers), len(EDGES), r)
            for (decl, lit, want_held, want), got_held, (cell, code) in zip(EDGES, held, answers):
                with self.subTest(mode=mode, decl=decl, literal=lit):
                    self.assertEqual(got_held, want_held)
                    got = err(int(code)) if code else cell.strip()
                    self.assertEqual(got, want)


class time_text_test(e2e.case_t):
    def test_a_time_text_stored_or_answered_to_a_parameter_is_one_time(self):
        # Digits past the millisecond are dropped on both roads: what the
        # server reads from a stored text and what qrun makes of an answer.
        cases = [("10:30:15.1235", "10:30:15:123"), ("10:30:15.9999", "10:30:15:999"),
                 ("23:59:59.9996", "23:59:59:999"), ("10:30:59.9995", "10:30:59:999"),
                 ("07:05:09.0449", "07:05:09:044"), ("10:30:15.5", "10:30:15:500")]
        init = "create table g (k integer, tt time, ts timestamp);\n" + "".join(
            "insert into g values (%d, '%s', '2020-11-20 %s');\n" % (k, given, given)
            for k, (given, _) in enumerate(cases))
        srv = self.server(init_sql=init)
        r = self.session(srv, "select tt, ts from g order by k;\n")
        self.assertEqual(r.status, 0, r)
        stored = re.findall(r"^(\d\d:\d\d:\d\d:\d\d\d) +11/20/2020 (\S+) *$", r.out, re.M)
        decl = ", ".join("inout time" for _ in cases) + ", inout timestamp"
        answers = "".join("N\n%s\n" % given for given, _ in cases) + "N\n2020-11-20 %s\n" % cases[0][0]
        r = self.session(srv, "call echo_params(%s);\n%s" % (decl, answers))
        self.assertEqual(r.status, 0, r)
        answered = re.findall(r"^Value of INOUT param \d+ = (?:2020-11-20 )?(\S+)$", r.out, re.M)
        want = [shown for _, shown in cases]
        self.assertEqual((stored, answered), ([(w, w) for w in want], want + [want[0]]), r)


def row_lines(out):
    """The rows of each result in `out`: the lines between the dashes under
    the headings and the count, without their trailing blanks."""
    return [[line.rstrip() for line in rows.split("\n") if line]
            for rows in re.findall(r"^ *-[- ]*\n(.*?)^\d+ records? selected\n", out, re.M | re.S)]


class text_width_test(e2e.case_t):
    def test_text_expressions_are_as_wide_as_their_operands(self):
        # Cells as wide as the texts can be: no wrapped block of blanks at
        # the default LINESIZE around a short value.
        srv = self.server(init_sql=demo_sql())
        r = self.session(srv, "select 'a' || 'b' from dept;\n"
                              "select dname || '/' || loc, upper(loc), substr(dname, 1, 3) from dept where deptno = 40;\n"
                              "select lower(ename) || ' ' || job, trim(' ' || ename || ' ') from emp where empno = 7839;\n"
                              # A compound: every SELECT's values fit, not the first one's alone.
                              "select 'a' from dept where deptno = 10 union all select 'bbbb' from dept;\n"
                              "select ename from emp where empno = 7839 union all "
                              "select dname || ' DEPARTMENT' from dept where deptno = 40;\n")
        self.assertEqual((r.status, [[line.split() for line in rows] for rows in row_lines(r.out)]),
                         (0, [[["ab"]] * 4, [["OPERATIONS/BOSTON", "BOSTON", "OPE"]],
                              [["king", "PRESIDENT", "KING"]], [["a"]] + [["bbbb"]] * 4,
                              [["KING"], ["OPERATIONS", "DEPARTMENT"]]]), r)
        self.assertLess(max(len(line) for line in r.out.split("\n")), 78, r)  # nothing wraps

    def test_long_texts_arrive_whole(self):
        # Longer than any width the server once guessed (255): each arrives
        # whole, whether its width is known or not.
        v, w = "a" * 199 + "Z", "b" * 299 + "Y"
        init = ("create table wide (k integer, v varchar(200), w varchar(300));\n"
                "insert into wide values (1, '%s', '%s'), (2, 'c', 'd');\n" % (v, w))
        cases = [("v || v", v + v), ("v || '|' || upper(w)", v + "|" + w.upper()),
                 ("replace(v, 'a', 'xy')", v.replace("a", "xy")), ("w || substr(v, 1, 300)", w + v),
                 ("(select v || w from wide where k = 1)", v + w), ("printf('%s-%s', v, w)", v + "-" + w),
                 ("coalesce(null, v || w)", v + w)]
        srv = self.server(init_sql=init)
        for expr, want in cases:
            with self.subTest(expr=expr):
                r = self.session(srv, "set linesize 2000\nselect %s from wide where k = 1;\n" % expr)
                self.assertEqual(r.status, 0, r)
                self.assertNotIn("error", r.out, r)
                self.assertIn(want, "".join(r.out.split()), r)
        r = self.session(srv, "set linesize 2000\nselect group_concat(v || w, '+') from wide;\n")
        self.assertNotIn("error", r.out, r)
        self.assertIn(v + w + "+cd", "".join(r.out.split()), r)


class decimal_arithmetic_test(e2e.case_t):
    """Arithmetic over NUMERIC and MONEY columns computes as decimals,
    whether SQLite stored a value as an integer (a whole one) or not;
    INTEGER operands alone divide as integers."""

    def values(self, srv, text):
        """The numbers of each row of each result in `text`, at a LINESIZE that wraps nothing."""
        r = self.session(srv, "set linesize 2000\n" + text)
        self.assertEqual(r.status, 0, r)
        self.assertNotIn("error", r.out, r)
        return [[[decimal.Decimal(v) for v in line.split()] for line in rows] for rows in row_lines(r.out)], r

    def assertNear(self, got, want, msg):
        for a, b in zip(got, want):
            self.assertLessEqual(abs(a - b), abs(b) * decimal.Decimal("1e-12") + decimal.Decimal("1e-9"), msg)
        self.assertEqual(len(got), len(want), msg)

    def test_every_operator_on_the_demo_salaries(self):
        D = decimal.Decimal
        srv = self.server(init_sql=demo_sql())
        with sqlite3.connect("file:%s?mode=ro" % os.path.join(srv.workdir, "test.db"), uri=True) as db:
            emp = db.execute("select empno, sal from emp order by empno").fetchall()
            deptno = dict(db.execute("select empno, deptno from emp"))
        def div(a, b):
            return D(a) / D(b)
        cases = [("sal / 2", lambda s: div(s, 2)), ("sal / 3", lambda s: div(s, 3)), ("sal % 7", lambda s: D(s) % 7),
                 ("sal % 300", lambda s: D(s) % 300), ("-sal", lambda s: -D(s)), ("sal + 0.5", lambda s: D(s) + D("0.5")),
                 ("sal - 1", lambda s: D(s) - 1), ("sal * 1.5", lambda s: D(s) * D("1.5")),
                 ("-sal / 8", lambda s: -div(s, 8)), ("(sal + 1) / 2", lambda s: div(D(s) + 1, 2)),
                 ("round(sal / 3, 2)", lambda s: div(s, 3).quantize(D("0.01"))), ("abs(sal) / 16", lambda s: div(s, 16)),
                 ("2 / sal * 1000", lambda s: div(2, s) * 1000), ("sal / 2 % 7", lambda s: div(s, 2) % 7),
                 ("cast(sal as numeric(7,2)) / 2", lambda s: div(s, 2)), ("empno / 100", lambda s: None),
                 ("empno % 100 / 8", lambda s: None)]
        text = "".join("select empno, %s from emp order by empno;\n" % expr for expr, _ in cases)
        got, r = self.values(srv, text)
        self.assertEqual(len(got), len(cases), r)
        for (expr, f), rows in zip(cases, got):
            with self.subTest(expr=expr):
                self.assertEqual([row[0] for row in rows], [D(e) for e, _ in emp])
                if expr.startswith("empno"):
                    # Integers alone divide as integers.
                    g = {"empno / 100": lambda e: e // 100, "empno % 100 / 8": lambda e: e % 100 // 8}[expr]
                    self.assertEqual([row[1] for row in rows], [D(g(e)) for e, _ in emp], r)
                else:
                    self.assertNear([row[1] for row in rows], [f(s) for _, s in emp], r)
        # Aggregates, conditions and an update read the same decimals.
        got, r = self.values(srv, "select deptno, sum(sal) / 2, max(sal) % 7, avg(sal / 3) from emp group by deptno;\n"
                                  "select d, t / 3 from (select deptno d, sum(sal) t from emp group by deptno) order by d;\n"
                                  "select count(*) from emp where sal / 2 > 1487;\n"
                                  "update emp set sal = sal / 8 where empno = 7566;\n"
                                  "select sal from emp where empno = 7566;\n")
        want = []
        for d in sorted(set(deptno.values())):
            vals = [D(s) for e, s in emp if deptno[e] == d]
            want.append([D(d), sum(vals) / 2, max(vals) % 7, sum(v / 3 for v in vals) / len(vals)])
        self.assertEqual(len(got), 4, r)
        for row, w in zip(got[0], want):
            self.assertNear(row, w, r)
        for row, w in zip(got[1], want):
            self.assertNear(row, [w[0], w[1] * 2 / 3], r)
        self.assertEqual(got[2], [[D(sum(1 for _, s in emp if D(s) / 2 > 1487))]], r)
        self.assertEqual(got[3], [[D("371.88")]], r)  # 2975 / 8 = 371.875, rounded at the column's scale

    def test_stored_fractions_and_whole_values_alike(self):
        D = decimal.Decimal
        rows = [(1, "2975", "100", "2.5", 7), (2, "2975.5", "0.3", "1.5", -7), (3, "-2975.25", "12.34", "4", 3),
                (4, "0.3", "0.1", "-0.25", 2)]
        init = "create table pay (k integer, amt numeric(9,2), fee money, rate double, n integer);\n" + "".join(
            "insert into pay values (%d, %s, %s, %s, %d);\n" % row for row in rows)
        cases = [("amt / 2", lambda a, f, r, n: a / 2), ("amt % 7", lambda a, f, r, n: a % 7),
                 ("amt % fee", lambda a, f, r, n: a % f), ("fee % 0.1", lambda a, f, r, n: f % D("0.1")),
                 ("amt / n", lambda a, f, r, n: a / n), ("n / amt", lambda a, f, r, n: n / a),
                 ("amt / fee", lambda a, f, r, n: a / f), ("rate % 0.2", lambda a, f, r, n: r % D("0.2")),
                 ("n % rate", lambda a, f, r, n: n % r), ("amt * rate / 2", lambda a, f, r, n: a * r / 2),
                 ("-amt % 3", lambda a, f, r, n: -a % 3), ("n / 2", lambda a, f, r, n: D(int(D(n) / 2))),
                 ("n % 4", lambda a, f, r, n: D(n) % 4)]
        srv = self.server(init_sql=init)
        got, r = self.values(srv, "".join("select k, %s from pay order by k;\n" % expr for expr, _ in cases))
        self.assertEqual(len(got), len(cases), r)
        for (expr, f), result in zip(cases, got):
            with self.subTest(expr=expr):
                self.assertEqual([row[0] for row in result], [D(k) for k, *_ in rows], r)
                self.assertNear([row[1] for row in result],
                                [f(D(a), D(fee), D(rate), D(n)) for _, a, fee, rate, n in rows], r)


if __name__ == "__main__":
    unittest.main()
