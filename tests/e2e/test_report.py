"""Report settings and layout against the test server: CLEAR in its plural
forms, titles and BREAK ON PAGE, column widths of long and formatted
values, compared byte for byte."""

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


if __name__ == "__main__":
    unittest.main()
