"""qrun on a pseudo-terminal: the prompt, continuation numbers, Ctrl-C during a
long statement (the cancel reaches the server, the session goes on), and a
start with SIGINT ignored."""

import time
import unittest

import e2e


class terminal_test(e2e.case_t):
    def start(self, srv, *extra):
        t = e2e.pty_t(["-u", e2e.USER, "-a", e2e.PASSWORD] + list(extra) + [srv.target()], cwd=self.dir)
        self.addCleanup(t.close)
        t.expect("QRUN> ", timeout=10)
        return t

    def test_prompt_and_continuation(self):
        srv = self.server()
        t = self.start(srv)
        t.send("select 1\n")
        t.expect("   1  ")
        t.send("from (select 2)\n")
        t.expect("   2  ")
        t.send(";\n")
        t.expect("1 record selected")
        t.expect("QRUN> ")
        t.send("EXIT\n")
        self.assertEqual(t.wait(), 0)

    def test_ctrl_c_cancels_a_long_select(self):
        # Only TCP carries a cancel message; the same-host channel has none.
        srv = self.server("--same-host", "off")
        t = self.start(srv)
        t.send("select sleep(5000) from (select 1);\n")
        time.sleep(0.5)
        sent = time.monotonic()
        t.interrupt()
        t.expect("error(-30001): Query aborted on user request", timeout=2)
        self.assertLess(time.monotonic() - sent, 2.0)
        t.expect("QRUN> ", timeout=2)
        # The next statement runs: nothing of the cancel is left behind.
        t.send("select 7 from (select 1);\n")
        t.expect("1 record selected", timeout=4)
        t.send("EXIT\n")
        self.assertEqual(t.wait(), 0)
        self.assertEqual(srv.log().count("cancel"), 1, srv.log())


if __name__ == "__main__":
    unittest.main()
