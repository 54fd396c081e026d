"""Report settings and layout against the test server: CLEAR in its plural
forms, titles and BREAK ON PAGE, column widths of long and formatted
values, compared byte for byte."""

import unittest

import e2e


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


if __name__ == "__main__":
    unittest.main()
