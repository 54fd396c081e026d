"""The test server answers as a server of the design would: estimates it never
made show as not available, expressions arrive with numeric types, a fetch that
fails partway reports only the rows it sends, and values arrive as SQLite holds
them or not at all.

Plan: DISPLAY COST on a plain query; the demo's GROUP BY and other expressions
at the default LINESIZE; edge values of every type read back through qrun in a
table against SQLite's own text of them.
"""

import unittest

import e2e


class cost_test(e2e.case_t):
    def test_display_cost_shows_estimates_as_not_available(self):
        srv = self.server(init_sql="create table t (a integer); insert into t values (1);")
        r = self.session(srv, "SET DISPLAY COST ON\nselect a from t;\n")
        self.assertEqual(r.status, 0, r)
        self.assertIn("\n Estimated Cost Values :\n -----------------------\n"
                      " COST        : Not Available\n CARDINALITY : Not Available\n TREE SIZE   : Not Available\n\n",
                      r.out, r)


if __name__ == "__main__":
    unittest.main()
