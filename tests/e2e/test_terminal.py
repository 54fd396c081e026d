"""qrun on a pseudo-terminal: the prompt and -n, continuation numbers, input
typed ahead or several statements on a line, the pager's pause, and Ctrl-C:
during a long statement over TCP, TLS and the same-host channel (the cancel
reaches the server, the session goes on), and outside any statement (it
leaves nothing behind for the next one)."""

import os
import re
import shutil
import time
import unittest

import e2e
from test_channel import make_certificate
from test_session import requests

PAUSE = "press <return> to continue or <q> to quit. "


def descendants_named(pid, name):
    """The processes below `pid` whose command name is `name`."""
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return
    for task in tasks:
        try:
            with open("/proc/%d/task/%s/children" % (pid, task)) as f:
                kids = [int(k) for k in f.read().split()]
        except OSError:
            continue
        for kid in kids:
            try:
                with open("/proc/%d/comm" % kid) as f:
                    if f.read().strip() == name:
                        yield kid
            except OSError:
                pass
            yield from descendants_named(kid, name)


class terminal_test(e2e.case_t):
    def test_prompt_and_continuation(self):
        srv = self.server()
        t = self.pty_session(srv)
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
        # On every channel the cancel reaches the server while the statement
        # runs, and the statement ends with its error at once, on a line of
        # its own after the terminal's echo of the Ctrl-C.
        cases = [("tcp", ("--same-host", "off"), (), None), ("tls", None, ("-S", "BASIC"), "TLS on"),
                 ("same-host", ("--same-host", "on"), (), "open same-host")]
        for transport, server_args, client_args, in_log in cases:
            with self.subTest(transport=transport):
                if server_args is None:
                    if shutil.which("openssl") is None:
                        self.skipTest("openssl is not installed")
                    cert, key = make_certificate(self.dir, "server")
                    server_args = ("--tls-cert", cert, "--tls-key", key)
                srv = self.server(*server_args)
                t = self.pty_session(srv, *client_args)
                t.send("select sleep(30000) from (select 1);\n")
                e2e.wait_in_kernel(srv.proc.pid, "nanosleep", any_thread=True)
                sent = time.monotonic()
                t.interrupt()
                before = t.expect("error(-30001): Query aborted on user request", timeout=2)
                self.assertLess(time.monotonic() - sent, 2.0)
                self.assertTrue(before.endswith("^C\r\n"), before)
                t.expect("QRUN> ", timeout=2)
                # The next statement runs: nothing of the cancel is left behind.
                t.send("select 7 from (select 1);\n")
                t.expect("1 record selected", timeout=4)
                t.send("EXIT\n")
                self.assertEqual(t.wait(), 0)
                log = srv.log()
                if in_log is not None:
                    self.assertIn(in_log, log)
                self.assertEqual(log.count("cancel"), 1, log)

    def test_everything_typed_runs_in_order(self):
        # Two statements on one line, two lines typed at once, a line typed
        # while a statement runs: all run, in order, and the prompt comes when
        # the line is done. Ctrl-C during a statement still drops what was
        # typed after it, on its line and ahead.
        srv = self.server("--same-host", "off")
        t = self.pty_session(srv)
        one = "select %d from (select 1);"
        t.send(one % 11 + " " + one % 22 + "\n")
        between = t.expect("1 record selected")
        between = t.expect("1 record selected")
        self.assertNotIn("QRUN>", between)
        t.expect("QRUN> ")
        t.send(one % 33 + "\n" + one % 44 + "\n")
        t.expect("1 record selected")
        t.expect("1 record selected")
        t.expect("QRUN> ")
        t.send("select sleep(1000) from (select 1);\n")
        time.sleep(0.3)
        t.send(one % 55 + "\n")
        t.expect("1 record selected")
        t.expect("1 record selected")
        t.expect("QRUN> ")
        t.send("select sleep(5000) from (select 2); " + one % 66 + "\n")
        time.sleep(0.5)
        t.send(one % 77 + "\n")
        time.sleep(0.2)
        t.interrupt()
        t.expect("error(-30001): Query aborted on user request", timeout=3)
        t.expect("QRUN> ", timeout=2)
        t.send(one % 88 + "\n")
        t.expect("1 record selected", timeout=4)
        t.send("EXIT\n")
        self.assertEqual(t.wait(), 0)
        ran = re.findall(r"op=10 type=26 .* text=\s*select (\S+)", srv.log())
        self.assertEqual(ran, ["11", "22", "33", "44", "sleep(1000)", "55", "sleep(5000)", "88"], srv.log())

    def test_ctrl_c_outside_a_statement_stops_nothing_later(self):
        # At the prompt with a half-typed line, in a statement typed over
        # several lines, and during HOST: what was typed goes, a fresh prompt
        # comes, and the next statement runs as if nothing had happened.
        for channel in ("on", "off"):
            with self.subTest(same_host=channel):
                srv = self.server("--same-host", channel)
                t = self.pty_session(srv)
                t.send("select 99")
                time.sleep(0.3)
                t.interrupt()
                t.expect("^C\r\nQRUN> ", timeout=3)
                t.send("select 98\n")
                t.expect("   1  ")
                t.send("from (select 1)\n")
                t.expect("   2  ")
                time.sleep(0.3)
                t.interrupt()
                t.expect("^C\r\nQRUN> ", timeout=3)
                t.send("select 7 from (select 1);\n")
                seen = t.expect("QRUN> ", timeout=4).split("select 1);", 1)[-1]
                self.assertIn("1 record selected", seen)
                self.assertNotIn("error(", seen)
                self.assertNotIn("99", seen)
                self.assertNotIn("98", seen)
                t.send("HOST sleep 30\n")
                time.sleep(0.5)
                sent = time.monotonic()
                t.interrupt()
                t.expect("QRUN> ", timeout=5)
                self.assertLess(time.monotonic() - sent, 5)
                t.send("select 8 from (select 1);\n")
                seen = t.expect("QRUN> ", timeout=4)
                self.assertIn("1 record selected", seen)
                self.assertNotIn("error(", seen)
                t.send("EXIT\n")
                self.assertEqual(t.wait(), 0)
                self.assertNotIn("cancel", srv.log())

    def test_ctrl_c_during_host_gives_a_prompt_on_a_line_of_its_own(self):
        # The terminal echoes the Ctrl-C that ends the command; the prompt
        # comes on the next line, as at the prompt itself.
        srv = self.server()
        t = self.pty_session(srv)
        t.send("HOST sleep 30\n")
        until = time.monotonic() + 20
        while not any(descendants_named(t.pid, "sleep")):
            self.assertLess(time.monotonic(), until, "HOST never started sleep")
            time.sleep(0.01)
        t.interrupt()
        t.expect("^C\r\nQRUN> ", timeout=10)
        t.send("select 8 from (select 1);\n")
        self.assertIn("1 record selected", t.expect("QRUN> ", timeout=10))
        t.send("EXIT\n")
        self.assertEqual(t.wait(), 0)

    def test_a_command_inside_an_if_block_prompts_once(self):
        # Every line of the block gets one prompt: the statement and SPOOL
        # inside it as much as the others.
        srv = self.server()
        t = self.pty_session(srv)
        shown = ""
        for line in ("IF EXISTS (select 1 from (select 1))", "BEGIN", "select 7 from (select 1);", "SPOOL block.lst",
                     "HISTORY", "END", "SPOOL OFF"):
            t.send(line + "\n")
            shown += t.expect("QRUN> ") + "QRUN> "
        t.send("EXIT\n")
        self.assertEqual(t.wait(), 0)
        shown += t.seen.decode(errors="replace")
        self.assertNotIn("QRUN> QRUN> ", shown)
        self.assertIn("1 record selected", shown)

    def test_an_if_block_with_else_prints_its_result_before_the_next_prompt(self):
        # The block is whole once the ELSE part's statement is typed: it runs
        # at once, its rows and its questions each start a line of their own,
        # and the prompt for the next line comes after them.
        srv = self.server()
        t = self.pty_session(srv)
        for branch, answers in (("select 2201 from (select 1);", ()),
                                ("select 2201 from (select 1) where 'a' = ?;",
                                                                        (("Is null (Y/N): ", "N"), ("Value: ", "a")))):
            with self.subTest(branch=branch):
                for line in ("IF EXISTS (select 1 from (select 1))", branch, "ELSE"):
                    t.send(line + "\n")
                    t.expect("QRUN> ")
                t.send("select 2202 from (select 1);\n")
                for question, answer in answers:
                    asked = t.expect(question)
                    self.assertNotIn("QRUN> ", asked)
                    t.send(answer + "\n")
                seen = t.expect("1 record selected\r\n").replace("\r\n", "\n")
                self.assertNotIn("QRUN> ", seen)
                self.assertIn("%22d\n" % 2201, seen)
                self.assertNotIn("2202\n", seen)
                t.expect("QRUN> ")
                t.send("select 2203 from (select 1);\n")
                self.assertIn("%22d\r\n" % 2203, t.expect("QRUN> "))
        t.send("EXIT\n")
        self.assertEqual(t.wait(), 0)

    def test_run_of_an_if_block_leaves_one_prompt(self):
        # The block's lines come from the history, not the terminal: none of
        # them leaves a prompt of its own behind.
        srv = self.server()
        t = self.pty_session(srv)
        for line in ("IF EXISTS (select 1 from (select 1) where 1 = 0)", "select 2301 from (select 1);", "ELSE",
                     "select 2302 from (select 1);"):
            t.send(line + "\n")
        t.expect("1 record selected")
        t.expect("QRUN> ")
        t.send("RUN\n")
        shown = ""
        for mark, then in (("%22d\r\n1 record selected\r\n" % 2302, "select 2303 from (select 1);\n"),
                           ("%22d\r\n1 record selected\r\n" % 2303, None), ("QRUN> ", "EXIT\n")):
            shown += t.expect(mark) + mark
            if then:
                t.send(then)
        self.assertEqual(t.wait(), 0)
        shown += t.seen.decode(errors="replace")
        self.assertNotIn("QRUN> QRUN> ", shown)
        self.assertEqual(shown.count("QRUN> select 2303"), 1, shown)

    def test_no_prompt_with_n(self):
        srv = self.server()
        t = e2e.pty_t(["-n", "-u", e2e.USER, "-a", e2e.PASSWORD, srv.target()], cwd=self.dir)
        self.addCleanup(t.close)
        t.send("select 1\n")
        t.expect("   1  ", timeout=10)  # continuation lines are still numbered
        t.send("from (select 2);\n")
        seen = t.expect("1 record selected")
        t.send("EXIT\n")
        self.assertEqual(t.wait(), 0)
        self.assertNotIn("QRUN>", seen + t.seen.decode(errors="replace"))


class error_text_test(e2e.case_t):
    def test_control_characters_in_error_texts_show_visibly_at_a_terminal(self):
        # The echo of a failing statement, the server's message quoting it
        # and a syntax-error report carry whatever bytes were sent; at a
        # terminal an escape byte would act on the screen. Result cells, and
        # output that is no terminal, keep every byte.
        srv = self.server()
        script = os.path.join(self.dir, "control.sql")
        with open(script, "wb") as f:
            f.write(b"select x\x1b[31m from (select 1);\nselect 'a\x01b' c from (select 1);\nHISTORY \x1b[2J now\n")
        args = ["-s", script, "-u", e2e.USER, "-a", e2e.PASSWORD, srv.target()]
        t = e2e.pty_t(args, cwd=self.dir)
        self.addCleanup(t.close)
        self.assertEqual(t.wait(), 0)
        shown = t.seen.replace(b"\r\n", b"\n")
        self.assertIn(b"select x^[[31m from (select 1);\n        *\n", shown)
        self.assertIn(b'error(-19001): unrecognized token: "^["\n', shown)
        self.assertIn(b"HISTORY ^[ [2J now\n        ^ ERROR \n", shown)
        self.assertIn(b"\na\x01b ", shown)
        self.assertNotIn(b"\x1b", shown)
        piped = self.qrun(args)
        self.assertIn("select x\x1b[31m from (select 1);\n        *\n", piped.out)
        self.assertIn('error(-19001): unrecognized token: "\x1b"\n', piped.out)
        self.assertIn("HISTORY \x1b [2J now\n        ^ ERROR \n", piped.out)


class pager_test(e2e.case_t):
    """The terminal page is 20 lines whatever PAGESIZE says: the 21st line of
    a result waits for an answer; "q" ends the result, anything else goes on."""

    def rows(self, first, last):
        return "".join("%12d\n" % i for i in range(first, last))

    def test_pause_after_twenty_lines(self):
        srv = self.server(init_sql="create table t (a integer);\n" +
                          "".join("insert into t values (%d);\n" % i for i in range(25)))
        t = self.pty_session(srv)
        head = "%12s\n%12s \n" % ("A", "-")
        for setting in ("", "SET PAGESIZE 5\n"):
            with self.subTest(setting=setting):
                if setting:
                    t.send(setting)
                    t.expect("QRUN> ")
                t.send("select a from t;\n")
                # heading, dashes and 18 rows fill the page; the pause comes before the 19th row.
                before = t.expect(PAUSE).replace("\r\n", "\n")
                self.assertTrue(before.endswith(head + self.rows(0, 18) + "\n"), before)
                t.send("\n")
                after = t.expect("QRUN> ").replace("\r\n", "\n")
                self.assertTrue(after.endswith(self.rows(18, 25) + "25 records selected\n"), after)
        t.send("select a from t;\n")
        t.expect(PAUSE)
        t.send("q\n")
        after = t.expect("QRUN> ").replace("\r\n", "\n")
        self.assertEqual(after, "\nq\n", after)  # the prompt's own newline, the echo of "q": no row, no count
        t.send("SET PAUSE OFF\n")
        t.expect("QRUN> ")
        t.send("select a from t;\n")
        after = t.expect("QRUN> ").replace("\r\n", "\n")
        self.assertTrue(after.endswith(head + self.rows(0, 25) + "25 records selected\n"), after)
        self.assertNotIn(PAUSE, after)
        t.send("EXIT\n")
        self.assertEqual(t.wait(), 0)

    def test_the_pause_answer_is_not_taken_from_the_line_typed(self):
        # The statement after a paused one on the same line is a command, not
        # the answer to the pause: it runs once the answer has been typed.
        srv = self.server(init_sql="create table t (a integer);\n" +
                          "".join("insert into t values (%d);\n" % i for i in range(25)))
        t = self.pty_session(srv)
        t.send("select a from t; select count(*) from t;\n")
        t.expect(PAUSE)
        t.send("\n")
        t.expect("25 records selected")
        after = t.expect("QRUN> ").replace("\r\n", "\n")
        self.assertTrue(after.endswith("%12d\n1 record selected\n" % 25), after)
        t.send("EXIT\n")
        self.assertEqual(t.wait(), 0)

    def ran(self, srv):
        return re.findall(r"op=10 type=26 .* text=\s*(select [^\n]*)", srv.log())

    def test_lines_typed_ahead_wait_for_the_prompt_and_the_pause_takes_what_comes_after_it(self):
        srv = self.server(init_sql="create table t (a integer);\n" +
                          "".join("insert into t values (%d);\n" % i for i in range(30)))
        with self.subTest("pasted before the pause"):
            # The paste's first line starts the report; the two lines after it
            # wait in the terminal while the rows come. "q" at the pause stops
            # the report, and the waiting lines run after it, in order.
            t = self.pty_session(srv)
            t.send("select a from t;\nselect 1701 from (select 1);\nselect 1702 from (select 1);\n")
            t.expect(PAUSE)
            t.send("q\n")
            after = t.expect("1702 from (select 1);").replace("\r\n", "\n")
            self.assertEqual(after, "\nq\nQRUN> select 1701 from (select 1);\n%22d\n%22s \n%22d\n"
                             "1 record selected\nQRUN> select " % (1701, "----", 1701), after)
            t.expect("1 record selected")
            t.expect("QRUN> ")
            t.send("EXIT\n")
            self.assertEqual(t.wait(), 0)
        with self.subTest("typed while the rows come"):
            # One row at a time, the sixth held by the server: a line and the
            # start of another are typed while the report waits for it, and
            # the terminal has echoed both before any pause can come. The
            # pause waits for its own answer; the line runs after the report,
            # and the line begun is there to be finished at the prompt.
            t = self.pty_session(srv, "-m", "1")
            t.send("select a, sleep(case when a = 5 then 6000 else 0 end) from t;\n")
            t.expect("\n%12d " % 3)  # the fourth row waits for the fifth, fetched ahead
            t.send("select 1801 from (select 1);\nselect 18")
            t.expect("select 1801 from (select 1);\r\nselect 18")
            before = t.expect(PAUSE, timeout=30).replace("\r\n", "\n")
            self.assertTrue(before.endswith("%12d %22d\n\n" % (17, 0)), before)
            t.send("\n")
            after = t.expect("30 records selected").replace("\r\n", "\n")
            self.assertTrue(after.endswith("%12d %22d\n" % (29, 0)), after)
            t.expect("QRUN> select 1801 from (select 1);")
            t.expect("1 record selected")
            t.expect("QRUN> select 18")
            t.send("02 from (select 1);\n")
            t.expect("1 record selected")
            t.expect("QRUN> ")
            t.send("EXIT\n")
            self.assertEqual(t.wait(), 0)
        with self.subTest("pasted before the pause, without the line editor"):
            # A terminal whose echo is off is read line by line as it comes.
            t = self.pty_session(srv, echo=False)
            t.send("select a from t;\nselect 1901 from (select 1);\n")
            t.expect(PAUSE)
            t.send("q\n")
            after = t.expect("1 record selected").replace("\r\n", "\n")
            self.assertEqual(after, "\nQRUN> %22d\n%22s \n%22d\n" % (1901, "----", 1901), after)
            t.expect("QRUN> ")
            t.send("EXIT\n")
            self.assertEqual(t.wait(), 0)
        self.assertEqual(self.ran(srv), ["select a from t", "select 1701 from (select 1)",
                                              "select 1702 from (select 1)",
                                              "select a, sleep(case when a = 5 then 6000 else 0 end) from t",
                                              "select 1801 from (select 1)", "select 1802 from (select 1)",
                                              "select a from t", "select 1901 from (select 1)"],
                         srv.log())

    def listing(self, t, command):
        """The output of `command` up to the next prompt, each pause answered
        with Return -> (the text without the pauses and their answers, the
        texts that stood before each pause)."""
        t.send(command + "\n")
        until = time.monotonic() + 20
        shown, before = "", []
        while True:
            seen = t.seen.decode(errors="replace").replace("\r\n", "\n")
            if PAUSE + "\n" in seen:
                head, _, _ = seen.partition("\n" + PAUSE + "\n")
                before.append(head)
                shown += head
                t.seen = b""
                t.send("\n")
                t.expect("\n")  # the answer's echo
                continue
            if seen.endswith("QRUN> "):
                t.seen = b""
                return shown + seen[:-len("QRUN> ")], before
            self.assertGreater(until - time.monotonic(), 0, seen)
            self.assertIsNotNone(t.read_some(0.5), seen)

    def test_listings_pause_between_whole_lines_after_a_screenful(self):
        srv = self.server(init_sql="create table t (a integer);\n")
        t = self.pty_session(srv)
        setup = []
        for i in range(25):
            setup += ["COLUMN c%02d FORMAT 'A%d' HEADING 'Heading %d'" % (i, i + 1, i),
                      "COLUMN n%02d FORMAT '999.99'" % i,
                      "COMPUTE SUM OF a IN s%02d ON REPORT" % i,
                      "DISPLAY 'total %d', s%02d ON REPORT" % (i, i),
                      "DEFINE v%02d = 'value %d'" % (i, i)]
        setup += ["BREAK ON a SKIP 1", "TITLE TOP 'top'"]
        for line in setup:
            t.send(line + "\n")
            t.expect("QRUN> ")
        for command in ("COLUMN", "COMPUTE", "DISPLAY", "DEFINE", "BREAK", "HISTORY"):
            with self.subTest(command=command):
                t.send("SET PAUSE OFF\n")
                t.expect("QRUN> ")
                whole, none = self.listing(t, command)
                self.assertEqual(none, [])
                t.send("SET PAUSE ON\n")
                t.expect("QRUN> ")
                paged, before = self.listing(t, command)
                # The same text, cut only at the end of a line, after a page:
                # the command's line and 20 lines, then 21 lines a page (the
                # line that crossed the page starts the next one).
                if command != "HISTORY":
                    self.assertEqual(paged.replace("SET PAUSE ON", "SET PAUSE OFF"), whole)
                self.assertEqual(len(before), 0 if command == "BREAK" else 1 + (whole.count("\n") - 22) // 21, whole)
                for text in before:
                    self.assertEqual(text.count("\n"), 21, text)
                    self.assertRegex(text, {"COLUMN": r'\ncolumn [cn]\d\d format "[^"]*" +heading  "[^"]*" \n$',
                                            "COMPUTE": r"\nsum of a in s\d\d on report\n$",
                                            "DISPLAY": r"\ndisplay  \"total \d+\" , s\d\d on report\n$",
                                            "DEFINE": r"\ndefine v\d\d = \"value \d+\"\n$",
                                            "HISTORY": r"\n +\d+  [A-Z][^\n]*\n$"}[command])
        t.send("EXIT\n")
        self.assertEqual(t.wait(), 0)

    def test_ctrl_c_at_the_pause_ends_the_result_without_a_cancel_message(self):
        # At the pause only the fetch sent ahead of the rows on the screen is
        # out, and its answer is in: Ctrl-C only marks the interrupt. The next
        # call (the close) reads that answer, finds the mark and is not sent;
        # no cancel goes to the server, the commit and the next statement run.
        # Ctrl-C answers the pause at once, as "q" does: no row more, and the
        # line typed after it is the next command, not the pause's answer.
        for channel in ("on", "off"):
            with self.subTest(same_host=channel):
                srv = e2e.server_t(self.dir, "--same-host", channel, init_sql="create table t (a integer);\n" +
                                   "".join("insert into t values (%d);\n" % i for i in range(25)))
                self.addCleanup(srv.stop)
                t = self.pty_session(srv)
                t.send("select a from t;\n")
                t.expect(PAUSE)
                # The fetch sent ahead has its answer (the server logs it as
                # it sends it), and qrun waits for the key.
                srv.log_when(r"op=15 type=30 .*sqlcode=100", 1, timeout=20)
                e2e.wait_in_kernel(t.pid, "poll")
                t.interrupt()
                after = t.expect("QRUN> ", timeout=10).replace("\r\n", "\n")
                self.assertNotIn("%12d" % 18, after)
                self.assertNotIn("error", after)
                t.send("select count(*) from t;\n")
                t.expect("%12d" % 25)
                t.expect("QRUN> ")
                t.send("EXIT\n")
                self.assertEqual(t.wait(), 0)
                log = srv.log()
                srv.stop()
                self.assertNotIn("cancel", log)
                want = [(13, 3), (7, 4), (13, 3), (10, 26), (15, 30), (15, 30), (15, 30), (8, 11), (13, 3)]
                self.assertEqual(requests(log, "select a from t")[:len(want)], want, log)

if __name__ == "__main__":
    unittest.main()
