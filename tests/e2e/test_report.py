"""Report settings and layout against the test server: CLEAR in its plural
forms, titles and BREAK ON PAGE, column widths of long and formatted
values, formats a type does not take, and the DEFINE listing of TIME and
TIMESTAMP values, compared byte for byte."""

import unittest

import e2e
from test_session import headings, left, right, wrapped


class clear_test(e2e.case_t):
    SETTINGS = ("COLUMN a FORMAT 'A5'\nBREAK ON a\nCOMPUTE SUM OF n IN tot ON a\nDISPLAY tot ON a\n")
    LISTINGS = "COLUMN\nBREAK\nCOMPUTE\nDISPLAY\n"
    EMPTY = "No column specified.\nno break specified\nno compute specified\nNo display specified.\n"

    def test_plural_and_singular_forms(self):
        srv = self.server()
        for words in (("COLUMNS", "BREAKS", "COMPUTES", "DISPLAYS"), ("columns", "Breaks", "computes;", "DISPLAYS ;"),
                      ("COLUMN", "BREAK", "COMPUTE", "DISPLAY")):
            with self.subTest(words=words):
                clears = "".join("CLEAR %s\n" % w for w in words)
                r = self.session(srv, self.SETTINGS + clears + self.LISTINGS)
                self.assertEqual((r.status, r.out), (0, self.EMPTY), r)

    def test_each_plural_clears_only_its_own_setting(self):
        srv = self.server()
        listed = ['column a format "A5"  heading  "a" \n', "break on a skip 0\n", "compute sum of n  in tot on a\n",
                  "display tot  on a\n"]
        empty = self.EMPTY.splitlines(keepends=True)
        for k, word in enumerate(("COLUMNS", "BREAKS", "COMPUTES", "DISPLAYS")):
            with self.subTest(word=word):
                r = self.session(srv, self.SETTINGS + "CLEAR %s\n" % word + self.LISTINGS)
                want = "".join(empty[j] if j == k else listed[j] for j in range(4))
                self.assertEqual((r.status, r.out), (0, want), r)

    def test_clear_computes_removes_only_the_variables_compute_made(self):
        # x and mine are the user's; tot and cnt COMPUTE made at the select,
        # and a DEFINE of cnt after it makes cnt the user's again.
        srv = self.server(init_sql="create table t (n integer);\ninsert into t values (2), (3);\n")
        r = self.session(srv, "DEFINE x = 5\nDEFINE mine = 'a'\nBREAK ON REPORT\n"
                              "COMPUTE SUM OF n IN tot ON REPORT\nCOMPUTE COUNT OF n IN cnt ON REPORT\n"
                              "select n from t;\nDEFINE\nCLEAR COMPUTES\nDEFINE\n"
                              "COMPUTE SUM OF n IN tot ON REPORT\nCOMPUTE COUNT OF n IN cnt ON REPORT\n"
                              "select n from t;\nDEFINE cnt = 'mine'\nCLEAR COMPUTES\nDEFINE\n")
        rows = right("N", 12) + "\n" + right("-", 12) + " \n" + right("2", 12) + "\n" + right("3", 12) + "\n"
        rows += "2 records selected\n"
        users = 'define x = "5"\ndefine mine = "a"\n'
        want = (rows + users + "define tot = 5\ndefine cnt = 2\n" + users +
                rows + users + 'define cnt = "mine"\n')
        self.assertEqual((r.status, r.out), (0, want), r)
        # Without a user's variable the table ends empty.
        r = self.session(srv, "BREAK ON REPORT\nCOMPUTE SUM OF n IN tot ON REPORT\nselect n from t;\n"
                              "CLEAR COMPUTES\nDEFINE\n")
        self.assertEqual((r.status, r.out), (0, rows + "No variable defined.\n"), r)

    def test_other_words_stay_syntax_errors(self):
        srv = self.server()
        r = self.session(srv, "CLEAR COLUMNZ\nCLEAR COLUMNS COLUMNS\n")
        self.assertEqual((r.status, r.out), (0, "CLEAR COLUMNZ \n      ^ ERROR \n"
                                                 "CLEAR COLUMNS COLUMNS \n              ^ ERROR \n"), r)


class page_title_test(e2e.case_t):
    """TOP and BOTTOM titles at every page of BREAK ON PAGE: each full page
    takes exactly PAGESIZE lines, so the page arithmetic counts the title
    lines that are printed."""

    LINESIZE, PAGESIZE, ROWS = 30, 10, 12

    def line(self, text="", at=0):
        return (" " * at + text).ljust(self.LINESIZE)

    def test_titles_and_pages(self):
        c = (self.LINESIZE - 3) // 2
        # (TITLE TOP items, TITLE BOTTOM items, the top lines, the bottom lines)
        cases = [
            ("CENTER 'Rep' SKIP 1", None, [self.line("Rep", c), self.line()], []),
            ("CENTER 'Rep' SKIP 2", "LEFT 'end' SKIP 2", [self.line("Rep", c), "", self.line()],
             ["", "", self.line("end")]),
            ("RIGHT 'r' SKIP 1 SKIP 1", "LEFT 'x'", [self.line("r", self.LINESIZE - 1), self.line(), self.line()],
             [self.line("x")]),
            ("LEFT 'a' SKIP 1 LEFT 'b'", "LEFT 'a' SKIP 1 LEFT 'b'", [self.line("a"), self.line("b")],
             ["", self.line("a"), self.line("b")]),
            ("LEFT 't'", "LEFT 'a' SKIP 1 LEFT 'b' SKIP 1 COL 3 'c'", [self.line("t")],
             ["", self.line("a"), self.line("b"), self.line("c", 3)]),
        ]
        srv = self.server(init_sql="create table t (n integer);\n" +
                          "".join("insert into t values (%d);\n" % i for i in range(1, self.ROWS + 1)))
        head = ["%12s" % "N", "%12s " % "-"]
        for top, bottom, top_lines, bottom_lines in cases:
            with self.subTest(top=top, bottom=bottom):
                text = "SET LINESIZE %d\nSET PAGESIZE %d\nTITLE TOP %s\n" % (self.LINESIZE, self.PAGESIZE, top)
                text += ("TITLE BOTTOM %s\n" % bottom) if bottom else ""
                text += "BREAK ON PAGE\nselect n from t;\n"
                r = self.session(srv, text)
                # The first page holds one row less: its break comes before
                # the row that fills the count.
                per_page = self.PAGESIZE - len(top_lines) - len(bottom_lines) - 2
                rows = ["%12d" % n for n in range(1, self.ROWS + 1)]
                pages, first = [], per_page - 1
                pages.append(rows[:first])
                for k in range(first, len(rows), per_page):
                    pages.append(rows[k:k + per_page])
                want = "".join("\n".join(top_lines + head + p + bottom_lines) + "\n" for p in pages)
                self.assertEqual((r.status, r.out), (0, want + "%d records selected\n" % self.ROWS), r)
                for p in pages[1:-1]:
                    self.assertEqual(len(top_lines + head + p + bottom_lines), self.PAGESIZE)


class date_format_width_test(e2e.case_t):
    """A date or time FORMAT model sets the width of DATE, TIME and
    TIMESTAMP columns alike, whichever element it begins with, so the
    heading, the cells and every later column stay in step."""

    def test_models_wider_than_the_type(self):
        srv = self.server(init_sql="create table d (ts timestamp, k integer, tm time, dt date, z integer);\n"
                          "insert into d values ('2020-11-20 10:30:15', 1, '10:30:15', '2020-11-20', 2);\n"
                          "insert into d values (null, null, null, null, null);\n")
        settings = ("COLUMN ts FORMAT 'dd/mm/yyyy HH24:MI'\nCOLUMN ts2 FORMAT 'HH24:MI dd/mm/yyyy HH24:MI:SS'\n"
                    "COLUMN tm FORMAT 'HH:MI:SS:MLS AM'\nCOLUMN dt FORMAT 'dd/mm/yyyy'\n")
        # (heading, width, alignment, text of the first row): a date model is
        # 10 wider than its text, a time model as wide; the text is
        # right-aligned in that width, the cell left-aligned.
        cols = [("TS", 28, left, right("20/11/2020 10:30", 28)), ("K", 12, right, "1"),
                ("TS2", 29, left, right("10:30 20/11/2020 10:30:15", 29)), ("TM", 15, left, "10:30:15:000 AM"),
                ("DT", 20, left, right("20/11/2020", 20)), ("Z", 12, right, "2")]
        row = " ".join(a(v, w) for _, w, a, v in cols) + "\n"
        nulls = " ".join(a(" ", w) for _, w, a, _ in cols) + "\n"
        r = self.session(srv, settings + "select ts, k, ts as ts2, tm, dt, z from d;\n")
        want = headings([(h, w, a) for h, w, a, _ in cols]) + wrapped(row) + wrapped(nulls) + "2 records selected\n"
        self.assertEqual((r.status, r.out), (0, want), r)


class unfit_format_test(e2e.case_t):
    """A FORMAT whose kind a column's type does not take leaves its cells and
    heading as they are without it: no value text is cut to the format's
    width, and binary cells keep their whole hex text under any format."""

    INIT = ("create table u (vb varbinary(20), b binary(3), n numeric(5,2), amt money, m5 money(5,2), iv integer, "
            "rv real, dt date, tm time, ts timestamp, c char(4), z integer);\n"
            "insert into u values (x'00112233445566778899aabbccddeeff01234567', x'0a0b0c', -3.33, -1234.5, 9.99, "
            "-42, 1.5, '2021-01-31', '10:30:15', '2021-01-01 00:00:01', 'abcd', 1);\n"
            "insert into u (z) values (2);\n")
    # (format, the columns that do not take it)
    CASES = [("dd/mm/yyyy", "vb b n amt m5 iv rv c"), ("HH24:MI", "vb b n amt m5 iv rv c"),
             ("A3", "vb b n amt m5 iv rv dt tm ts"), ("A5", "vb b n amt m5 iv rv dt tm ts"),
             ("A40", "vb b n amt m5 iv rv dt tm ts"), ("9,999.99", "vb b dt tm ts c")]

    def test_formats_a_type_does_not_take_change_nothing(self):
        srv = self.server(init_sql=self.INIT)
        select = "SET LINESIZE 1000\nselect * from u;\n"
        plain = self.session(srv, select)
        self.assertEqual(plain.status, 0, plain)
        for whole in ("00112233445566778899aabbccddeeff01234567", " -3.33 ", " -1234.50 ", " 9.99 ", "01/31/2021"):
            self.assertIn(whole, plain.out)
        for fmt, names in self.CASES:
            with self.subTest(format=fmt):
                columns = "".join("COLUMN %s FORMAT '%s'\n" % (n, fmt) for n in names.split())
                r = self.session(srv, columns + select)
                self.assertEqual((r.status, r.out), (0, plain.out), r)


class column_width_test(e2e.case_t):
    """Every type at several lengths, under no format and formats of every
    kind: a one-column result followed by an INTEGER ends its heading, its
    dash line, a value's row and a NULL's row at the same place, so the
    heading is exactly as wide as the cells."""

    TYPES = [("integer", "7"), ("smallint", "-2"), ("tinyint", "3"), ("bigint", "-9000"), ("real", "1.5"),
             ("double", "2.25"), ("bit", "1"), ("date", "'2020-11-05'"), ("time", "'12:34:56'"),
             ("timestamp", "'2020-11-05 12:34:56'"), ("money", "-3.33"), ("numeric", "-3.33")]
    TYPES += [(t % (p, s), v) for p, s, v in ((1, 0, "1"), (3, 2, "-3.33"), (12, 2, "-3.33"), (13, 2, "-3.33"),
                                                (32, 2, "-3.33")) for t in ("numeric(%d,%d)", "money(%d,%d)")]
    TYPES += [(t % n, v % ("ab" * n if "binary" in t else "a")) for n in (1, 3, 100)
              for t, v in (("char(%d)", "'%s'"), ("varchar(%d)", "'%s'"), ("binary(%d)", "x'%s'"),
                           ("varbinary(%d)", "x'%s'"))]
    FORMATS = [None, "A0", "A3", "A40", "999", "$9,999.99PR", "099MI", "B9999", "dd/mm/yyyy", "HH24:MI"]

    def test_heading_dashes_values_and_nulls_end_together(self):
        init = "create table t (%s, z integer);\n" % ", ".join("c%d %s" % (k, d) for k, (d, _) in
                                                              enumerate(self.TYPES))
        init += "insert into t values (%s, 1);\ninsert into t (z) values (2);\n" % ", ".join(v for _, v in self.TYPES)
        srv = self.server(init_sql=init)
        script = "SET LINESIZE 10000\n"
        for fmt in self.FORMATS:
            for k in range(len(self.TYPES)):
                script += ("COLUMN c%d FORMAT '%s'\n" % (k, fmt) if fmt else "") + "select c%d, z from t;\n" % k
            script += "CLEAR COLUMNS\n"
        r = self.session(srv, script)
        self.assertEqual(r.status, 0, r)
        lines = r.out.split("\n")
        self.assertEqual(len(lines), 5 * len(self.FORMATS) * len(self.TYPES) + 1, r)
        at = 0
        for fmt in self.FORMATS:
            for decl, _ in self.TYPES:
                head, dash, value, null, count = lines[at:at + 5]
                at += 5
                with self.subTest(format=fmt, type=decl):
                    self.assertEqual(count, "2 records selected")
                    self.assertEqual([len(head), len(dash) - 1, len(value), len(null)], [len(head)] * 4,
                                     "\n".join(lines[at - 5:at]))


class masked_float_width_test(e2e.case_t):
    """A numeric mask on REAL and DOUBLE: the heading, the values and the
    NULL cells all take the mask's text width, so later columns stay put."""

    def test_masks_set_heading_value_and_null_widths(self):
        srv = self.server(init_sql="create table f (rv real, dv double, z integer);\n"
                          "insert into f values (1.5, -2.25, 1);\ninsert into f values (null, null, 2);\n"
                          "insert into f values (-12345.5, 123.456, 3);\n")
        # (masks, the width of each one's text, the three rows' texts)
        cases = [("999", "$99.99PR", 5, 8, [("   1 ", " <$2.25>"), (" ### ", " $##.## ")]),
                 ("B9,999.9MI", "0999", 9, 6, [("     1.5 ", " -002 "), (" #,###.#-", " 123 ")])]
        for rmask, dmask, rw, dw, (first, third) in cases:
            with self.subTest(masks=(rmask, dmask)):
                r = self.session(srv, "COLUMN rv FORMAT '%s'\nCOLUMN dv FORMAT '%s'\nselect rv, dv, z from f;\n"
                                 % (rmask, dmask))
                rows = [(first[0], first[1], "1"), (" ", " ", "2"), (third[0], third[1], "3")]
                want = headings([("RV", rw, right), ("DV", dw, right), ("Z", 12, right)])
                want += "".join("%s %s %s\n" % (right(a, rw), right(b, dw), right(c, 12)) for a, b, c in rows)
                self.assertEqual((r.status, r.out), (0, want + "3 records selected\n"), r)


class define_listing_test(e2e.case_t):
    """TIME and TIMESTAMP values that COMPUTE stored in variables are listed
    by DEFINE as the report's cells show them."""

    def test_time_and_timestamp_variables(self):
        srv = self.server(init_sql="create table tt (tm time, ts timestamp);\n"
                          "insert into tt values ('10:30:15.5', '2021-01-01 00:00:01');\n"
                          "insert into tt values ('23:59:59', '2021-12-31 23:59:58.25');\n"
                          "insert into tt values ('00:00:00.007', null);\n")
        r = self.session(srv, "BREAK ON REPORT\nCOMPUTE MIN OF tm, ts IN tmin, tsmin ON REPORT\n"
                              "COMPUTE MAX OF tm, ts IN tmax, tsmax ON REPORT\nselect tm, ts from tt;\nDEFINE\n")
        self.assertEqual(r.status, 0, r)
        self.assertNotIn("conversion", r.err, r)
        cells = r.out.split("records selected\n")[0]
        for value in ("00:00:00:007", "23:59:59:000", "01/01/2021 00:00:01:000", "12/31/2021 23:59:58:250"):
            self.assertIn(value, cells)
        self.assertTrue(r.out.endswith("define tmin = 00:00:00:007\ndefine tsmin = 01/01/2021 00:00:01:000\n"
                                       "define tmax = 23:59:59:000\ndefine tsmax = 12/31/2021 23:59:58:250\n"), r)


def filled(name, width, count):
    """SQL for a text of `count` numbered pieces, each `width` characters."""
    return ("(with recursive c(i) as (select 0 union all select i + 1 from c where i < %d) "
            "select group_concat(printf('%%0%dd,', i), '') from c) as %s" % (count - 1, width - 1, name))


def piece_text(width, count):
    return "".join("%0*d," % (width - 1, i) for i in range(count))


class long_text_test(e2e.case_t):
    """CHAR and VARCHAR of large declared lengths show their whole value: up
    to 65,500 characters in a cell as wide as the column, longer ones on
    lines of their own after the row, all wrapped at LINESIZE."""

    def test_declared_lengths_past_16_bits(self):
        # (declared length, pieces of the value: width and count; the cell
        # width, or None for a value printed after the row)
        cases = [(40000, 8, 5000, 40002), (65000, 13, 5000, 65002), (65500, 10, 6550, 65500),
                 (70000, 7, 10000, None), (100000, 10, 10000, None)]
        init = "create table v (k integer, %s);\n" % ", ".join("c%d varchar(%d)" % (n, n) for n, _, _, _ in cases)
        init += "insert into v select 1, %s;\n" % ", ".join(filled("c%d" % n, w, c) for n, w, c, _ in cases)
        init += "insert into v (k) values (2);\n"
        srv = self.server(init_sql=init)
        for n, w, c, cell in cases:
            with self.subTest(declared=n):
                value = piece_text(w, c)
                self.assertEqual(len(value), n)
                r = self.session(srv, "select c%d, k from v;\n" % n)
                name = "C%d" % n
                if cell:
                    want = (headings([(name, cell, left), ("K", 12, right)]) +
                            wrapped(left(value, cell) + " " + right("1", 12) + "\n") +
                            wrapped(left(" ", cell) + " " + right("2", 12) + "\n"))
                else:
                    # The long column takes no place in the heading and row
                    # lines but the blank between columns.
                    want = (" " + right("K", 12) + "\n" + " " + right("-", 12) + " \n" + name + "\n" +
                            "-" * len(name) + " \n" + " " + right("1", 12) + "\n" + wrapped(value + "\n") +
                            " " + right("2", 12) + "\n" + "NULL\n")
                want += "2 records selected\n"
                self.assertEqual(r.status, 0, r)
                self.assertTrue(r.out == want, "declared %d: the report differs at %d of %d/%d" % (
                    n, next((i for i, (a, b) in enumerate(zip(r.out, want)) if a != b), min(len(r.out), len(want))),
                    len(r.out), len(want)))


class binary_width_test(e2e.case_t):
    """BINARY and VARBINARY: the heading, the value cells and the NULL cells
    of a column take one width, so later columns stay in place; values over
    32,750 bytes print whole on lines of their own."""

    def test_heading_and_cells_of_several_lengths(self):
        # (declaration, value as hex)
        cols = [("binary(1)", "ab"), ("varbinary(2)", "0102"), ("binary(3)", "010203"), ("varbinary(4)", "0aff"),
                ("varbinary(16)", "00112233445566778899aabbccddeeff"), ("binary(40)", "ff" * 40)]
        names = ["b%d" % k for k in range(len(cols))]
        init = "create table b (%s, z integer);\n" % ", ".join("%s %s" % (n, d) for n, (d, _) in zip(names, cols))
        init += "insert into b values (%s, 7);\n" % ", ".join("x'%s'" % v for _, v in cols)
        init += "insert into b values (%s, 8);\n" % ", ".join("null" for _ in cols)
        srv = self.server(init_sql=init)
        # The hex text is right-aligned in one more than its buffer (2n + 1),
        # and never narrower than the type's width (n + 5).
        width = [max(2 * n + 2, n + 5) for n in (1, 2, 3, 4, 16, 40)]
        heads = [(n.upper(), w, right) for n, w in zip(names, width)] + [("Z", 12, right)]
        row = " ".join(right(v, w) for (_, v), w in zip(cols, width)) + " " + right("7", 12) + "\n"
        nulls = " ".join(" " * w for w in width) + " " + right("8", 12) + "\n"
        # A DISPLAY at @z stands where the rows put z.
        total = " " * sum(w + 1 for w in width) + right("15", 12) + "\n"
        display = "BREAK ON REPORT\nCOMPUTE SUM OF z IN tot ON REPORT\nDISPLAY @z tot ON REPORT\n"
        for linesize in (1000, 78):
            with self.subTest(linesize=linesize):
                r = self.session(srv, "SET LINESIZE %d\n%sselect * from b;\n" % (linesize, display))
                want = (headings(heads, linesize) + wrapped(row, linesize) + wrapped(nulls, linesize) +
                        wrapped(total, linesize) + "2 records selected\n")
                self.assertEqual((r.status, r.out), (0, want), r)

    def test_values_past_32749_bytes_print_whole(self):
        init = ("create table big (k integer, v varbinary(32750), w varbinary(40000), x varbinary(65500));\n"
                "with recursive c(i) as (select 0 union all select i + 1 from c where i < 65499) "
                "insert into big select 1, cast(substr(t, 1, 32750) as blob), cast(substr(t, 1, 40000) as blob), "
                "cast(t as blob) from (select group_concat(char(65 + i % 26), '') as t from c);\n"
                "insert into big (k) values (2);\n")
        data = bytes(65 + i % 26 for i in range(65500)).hex()
        srv = self.server(init_sql=init)
        # 32,750 bytes still fit a cell: 65,500 hex digits.
        cell = 65500
        want_v = (headings([("K", 12, right), ("V", cell, right)]) +
                  wrapped(right("1", 12) + " " + data[:65500] + "\n") +
                  wrapped(right("2", 12) + " " + " " * cell + "\n") + "2 records selected\n")
        # Longer ones follow their row, whole; a NULL prints as NULL.
        def long(name, digits):
            return (right("K", 12) + " \n" + right("-", 12) + "  \n" + name + "\n- \n" + right("1", 12) + " \n" +
                    wrapped(data[:digits] + "\n") + right("2", 12) + " \nNULL\n2 records selected\n")
        for column, want in (("v", want_v), ("w", long("W", 80000)), ("x", long("X", 131000))):
            with self.subTest(column=column):
                r = self.session(srv, "select k, %s from big;\n" % column)
                self.assertEqual(r.status, 0, r)
                self.assertTrue(r.out == want, "%s: the report differs at %d of %d/%d" % (
                    column, next((i for i, (a, b) in enumerate(zip(r.out, want)) if a != b),
                                 min(len(r.out), len(want))), len(r.out), len(want)))


class linesize_wrap_test(e2e.case_t):
    def test_a_line_of_exactly_linesize_is_followed_by_no_empty_line(self):
        # At LINESIZE 13 the INTEGER heading, its dash line and its cells are
        # 12 or 13 characters before their newline: each is one line, on the
        # screen as in the spool, and only the count line wraps.
        srv = self.server(init_sql="create table t (a integer);\ninsert into t values (1);\ninsert into t values (2);\n")
        r = self.session(srv, "SET LINESIZE 13\nSPOOL out.lst\nselect a from t;\nSPOOL OFF\n")
        want = right("A", 12) + "\n" + right("-", 12) + " \n" + right("1", 12) + "\n" + right("2", 12) + "\n"
        want += "2 records sel\nected\n"
        self.assertEqual((r.status, r.out), (0, want), r)
        with open(self.dir + "/out.lst") as f:
            self.assertIn("\n" + want, f.read())


if __name__ == "__main__":
    unittest.main()
