"""COMPUTE and DISPLAY at breaks, whole reports against the test server:
every function per group under BREAK ON a column over INTEGER, NUMERIC, DATE
and MONEY, a group of only NULLs, a COUNT under its column's money mask,
DISPLAY items placed left of earlier text, where groups begin and end, and
SUM and AVG of types they cannot add."""

import unittest

import e2e

# Three groups: in the first two no extreme stands in the last row, the
# third has only NULLs.
GROUPS_SQL = """
create table g3 (grp integer, iv integer, nv numeric(12,2), dv date, mv money);
insert into g3 values (1, 5, 0.75, '2020-01-01', 2.50), (1, 9, 2.50, '2022-07-09', 2.50),
  (1, 7, 1.25, '2021-03-05', 1.00);
insert into g3 values (2, -4, 0.05, '2019-05-05', 3), (2, 8, 10.10, '2023-02-02', 0.10),
  (2, 6, 3.30, '2020-06-06', 1.25);
insert into g3 values (3, null, null, null, null), (3, null, null, null, null);
"""


def r(text, width):
    return text.rjust(width)


def row(grp, iv, nv, dv, mv):
    return r(grp, 12) + " " + r(iv, 12) + " " + r(nv, 15) + " " + dv.ljust(12) + " " + r(mv, 18) + "\n"


class compute_test(e2e.case_t):
    def report(self, commands):
        srv = self.server(init_sql=GROUPS_SQL)
        res = self.session(srv, commands)
        self.assertEqual(res.status, 0, res)
        self.assertNotIn("error", res.out, res)
        return res.out

    # Every function of INTEGER, NUMERIC and MONEY, and MIN and MAX of DATE,
    # per group of GRP.
    GROUP_COMMANDS = ("set linesize 200\nbreak on grp\n"
                      "compute sum of iv, nv, mv in isum, nsum, msum on grp\n"
                      "compute avg of iv, nv, mv in iavg, navg, mavg on grp\n"
                      "compute min of iv, nv, dv, mv in imin, nmin, dmin, mmin on grp\n"
                      "compute max of iv, nv, dv, mv in imax, nmax, dmax, mmax on grp\n"
                      "compute count of iv in cnt on grp\n"
                      "display 'i', isum, iavg, imin, imax, cnt on grp\n"
                      "display 'n', nsum, navg, nmin, nmax on grp\n"
                      "display 'd', dmin, dmax on grp\n"
                      "display 'm', msum, mavg, mmin, mmax on grp\n")
    HEAD = (r("GRP", 12) + " " + r("IV", 12) + " " + r("NV", 15) + " " + "DV".ljust(12) + " " + r("MV", 18) + "\n" +
            r("---", 12) + " " + r("--", 12) + " " + r("--", 15) + " " + "--".ljust(12) + " " + r("--", 18) + " \n")

    # INTEGER: SUM and the extremes in 12 places, the mean as a DOUBLE, the
    # COUNT in 8; MONEY in 16.
    @staticmethod
    def ints(s, avg, lo, hi, n):
        return "i " + r(s, 12) + " " + r(avg, 36) + " " + r(lo, 12) + " " + r(hi, 12) + " " + r(n, 8) + "\n"

    @staticmethod
    def money(s, avg, lo, hi):
        return "m " + r(s, 16) + " " + r(avg, 16) + " " + r(lo, 16) + " " + r(hi, 16) + "\n"

    GROUP_2 = (row("2", "-4", "0.05", "05/05/2019", "3.00") + row("2", "8", "10.10", "02/02/2023", "0.10") +
               row("2", "6", "3.30", "06/06/2020", "1.25"))

    def test_every_function_per_group(self):
        # MIN and MAX span their whole group; NUMERIC and MONEY keep their two
        # places, their means show four more, rounded.
        out = self.report(self.GROUP_COMMANDS + "select grp, iv, nv, dv, mv from g3 where grp < 3;\n")
        want = (self.HEAD +
                row("1", "5", "0.75", "01/01/2020", "2.50") + row("1", "9", "2.50", "07/09/2022", "2.50") +
                row("1", "7", "1.25", "03/05/2021", "1.00") +
                self.ints("21", "7.0000000000000000000", "5", "9", "3") + "n 4.50 1.500000 0.75 2.50\n" +
                "d 01/01/2020 07/09/2022\n" + self.money("6.00", "2.000000", "1.00", "2.50") +
                self.GROUP_2 +
                self.ints("10", "3.3333333333333300000", "-4", "8", "3") + "n 13.45 4.483333 0.05 10.10\n" +
                "d 05/05/2019 02/02/2023\n" + self.money("4.35", "1.450000", "0.10", "3.00") +
                "6 records selected\n")
        self.assertEqual(out, want)

    def test_a_group_of_only_nulls_shows_blanks_and_a_count_of_0(self):
        # Blanks where the values of the group before stand (the DOUBLE mean
        # as wide as ever, NUMERIC and DATE as wide as their zero), and 0.
        out = self.report(self.GROUP_COMMANDS + "select grp, iv, nv, dv, mv from g3 where grp > 1;\n")
        want = (self.HEAD + self.GROUP_2 +
                self.ints("10", "3.3333333333333300000", "-4", "8", "3") + "n 13.45 4.483333 0.05 10.10\n" +
                "d 05/05/2019 02/02/2023\n" + self.money("4.35", "1.450000", "0.10", "3.00") +
                row("3", " ", " ", " ", " ") * 2 + self.ints(" ", " ", " ", " ", "0") +
                "n" + " " * (1 + 4 + 1 + 8 + 1 + 4 + 1 + 4) + "\n" + "d" + " " * (1 + 10 + 1 + 10) + "\n" +
                "m" + " " * (4 * 17) + "\n" + "5 records selected\n")
        self.assertEqual(out, want)

    def test_count_never_takes_its_columns_money_mask(self):
        out = self.report("column nv format '$9,999.99'\nbreak on report\n"
                          "compute count of nv in c on report\ncompute sum of nv in tot on report\n"
                          "display 'n', c, 'sum', tot on report\nselect nv from g3 where grp = 2;\n")
        self.assertEqual(out, r("NV", 10) + "\n" + r("--", 10) + " \n" + r("$0.05", 10) + "\n" + r("$10.10", 10) + "\n" +
                         r("$3.30", 10) + "\n" + "n " + r("3", 8) + " sum " + r("$13.45", 10) + "\n" +
                         "3 records selected\n")

    def test_display_item_left_of_earlier_text_opens_a_line_below(self):
        # COL 20, then @iv (13): the second item goes on a line of its own
        # at its place; COL 2 after "abcdef" too, and "z" follows it there.
        out = self.report("break on row\ndisplay col 20 'Totals', @iv 'x' on row\n"
                          "display 'abcdef', col 2 'Z', 'z' on row\n"
                          "select grp, iv from g3 where grp = 1 and iv = 5;\n")
        self.assertEqual(out, r("GRP", 12) + " " + r("IV", 12) + "\n" + r("---", 12) + " " + r("--", 12) + " \n" +
                         r("1", 12) + " " + r("5", 12) + "\n" + " " * 20 + "Totals\n" + " " * 13 + "x\n" +
                         "abcdef\n  Z z\n1 record selected\n")



class break_group_test(e2e.case_t):
    """Where BREAK ON columns ends its groups: a NULL is a value of its own,
    a change of an outer column ends every inner group, and BINARY values
    compare by their bytes."""

    def groups(self, srv, commands, select):
        """The report as its sequence of row values (the first cell, stripped)
        and DISPLAY lines (whole), without headings and the count."""
        r = self.session(srv, commands + select)
        self.assertEqual(r.status, 0, r)
        self.assertNotIn("error", r.out.lower(), r)
        lines = r.out.splitlines()[2:-1]
        return [l if l.startswith("sum") else l[:12].strip() for l in lines]

    # Keys in row order, the last one NULL again: each run of equal keys is a
    # group; a NULL neither joins the zero (or '') next to it nor the value
    # before it, and two NULLs in a row are one group.
    NULL_KEYS = {
        "integer": ("integer", ["1", None, None, "0", "0", None]),
        "varchar": ("varchar(4)", ["'a'", None, None, "''", "''", None]),
        "char": ("char(2)", ["'a'", None, None, "''", "''", None]),
        "date": ("date", ["'2020-01-01'", None, None, "'2020-01-02'", "'2020-01-02'", None]),
        "time": ("time", ["'10:00:00'", None, None, "'00:00:00'", "'00:00:00'", None]),
        "timestamp": ("timestamp", ["'2020-01-01 10:00:00'", None, None, "'2020-01-01 10:00:00'",
                                    "'2020-01-01 10:00:00'", None]),
        "numeric": ("numeric(6,2)", ["1.5", None, None, "0", "0", None]),
        "money": ("money", ["1.5", None, None, "0", "0", None]),
        "double": ("double", ["1.5", None, None, "0", "0", None]),
        "smallint": ("smallint", ["1", None, None, "0", "0", None]),
        "tinyint": ("tinyint", ["1", None, None, "0", "0", None]),
        "bigint": ("bigint", ["1", None, None, "0", "0", None]),
        "bit": ("bit", ["1", None, None, "0", "0", None]),
        "varbinary": ("varbinary(4)", ["x'01'", None, None, "x''", "x''", None]),
    }

    def test_null_is_a_break_value_of_its_own(self):
        names = sorted(self.NULL_KEYS)
        init = "create table nb (id integer, v integer, %s);\n" % ", ".join(
            "k_%s %s" % (n, self.NULL_KEYS[n][0]) for n in names)
        for row in range(6):
            init += "insert into nb values (%d, %d, %s);\n" % (row, 10 * (row + 1), ", ".join(
                self.NULL_KEYS[n][1][row] or "null" for n in names))
        srv = self.server(init_sql=init)
        sums = lambda *totals: ["sum " + r(str(t), 12) for t in totals]
        want = ["10"] + sums(10) + ["20", "30"] + sums(50) + ["40", "50"] + sums(90) + ["60"] + sums(60)
        for n in names:
            with self.subTest(type=n):
                got = self.groups(srv, "break on k_%s\ncompute sum of v in ks on k_%s\ndisplay 'sum', ks on k_%s\n"
                                  % (n, n, n), "select v, k_%s from nb order by id;\n" % n)
                self.assertEqual(got, want)

    HEAD = r("A", 12) + " B   " + r("V", 12) + "\n" + r("-", 12) + " -   " + r("-", 12) + " \n"

    def test_an_outer_change_ends_every_inner_group(self):
        # b stays y from row 3 to 6 while a changes twice: b's group ends with
        # a's, its total printed first.
        srv = self.server(init_sql="create table br (a integer, b varchar(1), v integer);\n"
                          "insert into br values (1, 'x', 10), (1, 'x', 20), (1, 'y', 30), (2, 'y', 40), "
                          "(2, 'y', 50), (3, 'y', 60);\n")
        res = self.session(srv, "break on a, b skip 1\ncompute sum of v in sa on a\ncompute sum of v in sb on b\n"
                              "display 'a-total', sa on a\ndisplay 'b-total', sb on b\nselect a, b, v from br;\n")
        row = lambda a, b, v: r(a, 12) + " " + b.ljust(3) + " " + r(v, 12) + "\n"
        total = lambda which, t: which + "-total " + r(t, 12) + "\n"
        want = (self.HEAD +
                row("1", "x", "10") + row("1", "x", "20") + "\n" + total("b", "30") +
                row("1", "y", "30") + "\n" + total("b", "30") + total("a", "60") +
                row("2", "y", "40") + row("2", "y", "50") + "\n" + total("b", "90") + total("a", "90") +
                row("3", "y", "60") + "\n" + total("b", "60") + total("a", "60") + "6 records selected\n")
        self.assertEqual((res.status, res.out), (0, want), res)
        # Three levels: a change of the middle one ends the innermost too,
        # and leaves the outer one going.
        res = self.session(srv, "break on a, b, v\ncompute count of v in ca on a\ncompute count of v in cb on b\n"
                              "compute count of v in cv on v\ndisplay 'a', ca on a\ndisplay 'b', cb on b\n"
                              "display 'v', cv on v\nselect a, b, v from br where a = 1 or v = 40;\n")
        count = lambda which, n: which + " " + r(n, 8) + "\n"
        want = (self.HEAD +
                row("1", "x", "10") + count("v", "1") + row("1", "x", "20") + count("v", "1") + count("b", "2") +
                row("1", "y", "30") + count("v", "1") + count("b", "1") + count("a", "3") +
                row("2", "y", "40") + count("v", "1") + count("b", "1") + count("a", "1") + "4 records selected\n")
        self.assertEqual((res.status, res.out), (0, want), res)

    def test_binary_values_compare_by_their_bytes(self):
        # A shorter value with the same first bytes, the empty value and
        # NULL are each a value of their own.
        srv = self.server(init_sql="create table bn (id integer, b binary(2), vb varbinary(4), v integer);\n"
                          "insert into bn values (1, x'0102', x'01', 10), (2, x'0102', x'01', 20), "
                          "(3, x'0103', x'0100', 30), (4, x'0103', x'', 40), (5, x'0103', x'', 50), "
                          "(6, null, null, 60), (7, null, x'0100', 70);\n")
        sums = lambda *totals: ["sum " + r(str(t), 12) for t in totals]
        cases = [("b", ["10", "20"] + sums(30) + ["30", "40", "50"] + sums(120) + ["60", "70"] + sums(130)),
                 ("vb", ["10", "20"] + sums(30) + ["30"] + sums(30) + ["40", "50"] + sums(90) + ["60"] + sums(60) +
                  ["70"] + sums(70))]
        for column, want in cases:
            with self.subTest(column=column):
                got = self.groups(srv, "break on %s\ncompute sum of v in bs on %s\ndisplay 'sum', bs on %s\n"
                                  % (column, column, column), "select v, %s from bn order by id;\n" % column)
                self.assertEqual(got, want)



class compute_type_test(e2e.case_t):
    """What SUM and AVG make of the types they cannot add, and means near
    the end of the DOUBLE range."""

    def test_sum_and_mean_of_dates_times_and_bits_show_as_nulls_do(self):
        # The first group has values, the second only NULLs: SUM and AVG show
        # the same blanks in both; COUNT, MIN and MAX show the values.
        srv = self.server(init_sql="create table dt (grp integer, d date, tm time, ts timestamp, bt bit);\n"
                          "insert into dt values (1, '2020-01-01', '10:00:00', '2021-01-01 00:00:01', 1), "
                          "(1, '2020-02-01', '20:30:59', '2021-01-02 00:00:01', 1), (2, null, null, null, null);\n")
        functions = ("sum", "avg", "count", "min", "max")
        commands = "set linesize 200\nbreak on grp\n"
        for f in functions:
            commands += "compute %s of d, tm, ts, bt in %s_d, %s_tm, %s_ts, %s_bt on grp\n" % ((f,) * 5)
        for f in functions:
            commands += "display '%s', %s_d, %s_tm, %s_ts, %s_bt, '|' on grp\n" % ((f[:3],) + (f,) * 4)
        res = self.session(srv, commands + "select grp, d, tm, ts, bt from dt;\n")
        # A date shows 10 wide, a time 12, a timestamp 23, a bit 1, a mean 36.
        blank = " " * (1 + 10 + 1 + 12 + 1 + 23 + 1 + 1) + " |\n"
        means = " " * (4 * 37) + " |\n"
        counts = lambda n: " " + " ".join([r(n, 8)] * 4) + " |\n"
        want = ("         GRP D            TM             TS                        B\n"
                "         --- -            --             --                        - \n"
                "           1 01/01/2020   10:00:00:000   01/01/2021 00:00:01:000   1\n"
                "           1 02/01/2020   20:30:59:000   01/02/2021 00:00:01:000   1\n" +
                "sum" + blank + "avg" + means + "cou" + counts("2") +
                "min 01/01/2020 10:00:00:000 01/01/2021 00:00:01:000 1 |\n"
                "max 02/01/2020 20:30:59:000 01/02/2021 00:00:01:000 1 |\n" +
                "           2" + " " * 56 + "\n" +
                "sum" + blank + "avg" + means + "cou" + counts("0") + "min" + blank + "max" + blank +
                "3 records selected\n")
        self.assertEqual((res.status, res.out), (0, want), res)

    def test_sum_and_mean_of_texts_and_binaries_show_blanks_in_every_group(self):
        # Neither a zero mean nor, after the first group's reset, the reset
        # value of the variable.
        srv = self.server(init_sql="create table tb (grp integer, c varchar(3), b varbinary(4));\n"
                          "insert into tb values (1, 'x', x'01'), (1, 'y', x'02'), (2, 'z', x'0304');\n")
        res = self.session(srv, "break on grp\ncompute sum of c, b in sc, sb on grp\ncompute avg of c, b in ac, ab on grp\n"
                                "display '[', sc, sb, ac, ab, ']' on grp\nselect grp, c, b from tb;\n")
        self.assertEqual(res.status, 0, res)
        lines = [l for l in res.out.splitlines() if l.startswith("[")]
        self.assertEqual(len(lines), 2, res)
        self.assertEqual(lines[0], lines[1], res)
        self.assertEqual(lines[0].strip("[] "), "", res)

    def test_mean_of_doubles_near_the_end_of_their_range(self):
        # Each group's mean fits although the sum of its values does not,
        # on one side of 0 and on both; small values keep their mean as ever.
        top = "1.7976931348623157e308"
        srv = self.server(init_sql="create table big (grp integer, x double);\n"
                          "insert into big values (1, 1e308), (1, 1e308), (2, 1.5e308), (2, 1.7e308), "
                          "(2, -1e308), (3, -1.7e308), (3, -1.7e308), (4, %s), (4, %s), (4, %s), "
                          "(5, 2.5), (5, 1), (5, 1);\n" % (top, top, top))
        res = self.session(srv, "break on grp\ncompute avg of x in ax on grp\ndisplay 'avg', ax on grp\n"
                                "select grp, x from big;\n")
        self.assertEqual(res.status, 0, res)
        means = [l for l in res.out.splitlines() if l.startswith("avg")]
        self.assertEqual(means, ["avg " + r(m, 36) for m in (
            "1.00000000000000e+308", "7.33333333333333e+307", "-1.70000000000000e+308", "1.79769313486232e+308",
            "1.5000000000000000000")], res)


if __name__ == "__main__":
    unittest.main()
