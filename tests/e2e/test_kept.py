"""Behaviours kept as they are though they may surprise a user: the logon a
CONNECT without USER takes, SHOW ALL, and a transaction command without its
';'. Each is a choice users may rely on; a change to one should be deliberate.
"""

import unittest

import e2e

SECOND = ("other", "otherpw")


class kept_test(e2e.case_t):
    def test_connect_without_user_takes_the_environment_not_dash_u(self):
        # The server knows both users; the session starts as -u, the CONNECT
        # without USER logs on as YV_USER with YV_PASSWD.
        srv = self.server("--user", "%s:%s" % SECOND)
        text = ("select user from (select 1);\n"
                "CONNECT TO '%s' AS 'c2'\n"
                "select user from (select 1);\n"
                "CONNECT TO '%s' AS 'c3' USER '%s'\n"
                "select 4242 from (select 1);\n") % (srv.target(), srv.target(), e2e.USER)
        r = self.session(srv, text, env={"YV_USER": SECOND[0], "YV_PASSWD": SECOND[1]})
        self.assertClean(r)
        self.assertEqual(r.status, 0, r)
        cells = [line.strip() for line in r.out.splitlines()]
        self.assertIn(e2e.USER, cells, r)
        self.assertIn(SECOND[0], cells, r)
        # USER without USING takes YV_PASSWD too, which is not the -u user's.
        self.assertIn("error(-20228)", r.out, r)
        self.assertTrue(r.out.endswith(" 4242\n1 record selected\n"), r)
        self.assertLess(cells.index(e2e.USER), cells.index(SECOND[0]), r)

    def test_show_all_is_refused_and_show_lists(self):
        srv = self.server()
        r = self.session(srv, "SHOW ALL\nSHOW\nselect 4242 from (select 1);\n")
        self.assertClean(r)
        self.assertEqual(r.status, 0, r)
        self.assertIn("SHOW ALL \n     ^ ERROR \n", r.out, r)
        self.assertIn("AUTOCOMMIT", r.out, r)
        self.assertIn("LINESIZE", r.out, r)
        self.assertTrue(r.out.endswith(" 4242\n1 record selected\n"), r)

    def test_a_transaction_command_without_semicolon_takes_the_next_line(self):
        srv = self.server()
        for command in ("SET TRANSACTION ISOLATION LEVEL READ COMMITTED", "BEGIN TRANSACTION",
                        "END TRANSACTION", "ROLLBACK TRANSACTION"):
            with self.subTest(command=command):
                text = command + "\nselect 1111 from (select 1);\nselect 2222 from (select 1);\n"
                r = self.session(srv, text)
                self.assertClean(r)
                self.assertEqual(r.status, 0, r)
                self.assertNotIn("1111", r.out, r)
                self.assertTrue(r.out.endswith(" 2222\n1 record selected\n"), r)


if __name__ == "__main__":
    unittest.main()
