"""Ctrl-C where more than one statement is under way, and at the questions
that come before a statement runs. An interrupt ends the whole command it
came in: the statement it stops, and every later statement of an @ file or
an IF block, none of which then runs (a later one never runs unprinted),
while each top-level statement of a -s script or piped input is a command
of its own. At a parameter's question it ends the questions and the
statement; at the prompt after a finished IF block it drops the block and
says so. A statement that the client itself refuses stays whole in the
history, for LIST, EDIT and RUN."""

import os
import re
import signal
import subprocess
import unittest

import e2e

PAUSE = "press <return> to continue or <q> to quit. "
ABORTED = "error(-30001): Query aborted on user request"
# The @ file of the faults: a long statement, then an INSERT and two SELECTs
# that must not run once Ctrl-C has stopped the first.
SCRIPT = ("select sleep(%d) from (select 1);\ninsert into t values (1);\nselect 2102 from (select 1);\n"
          "select 2103 from (select 1);\n")
AFTER = "select 2104 from (select 1);\n"


def ran(log):
    """The texts of the statements the server was asked about, in order."""
    return re.findall(r"op=\d+ type=\d+ .* text=\s*(\S.*)", log)


def one_row(n):
    return re.compile(r"\n +%d\n1 record selected\n" % n)


class interrupt_case_t(e2e.case_t):
    def write(self, name, text):
        with open(os.path.join(self.dir, name), "w") as f:
            f.write(text)

    def finish(self, t):
        t.send("EXIT\n")
        self.assertEqual(t.wait(), 0)


class script_test(interrupt_case_t):
    def test_ctrl_c_ends_the_at_file_or_if_block_piped_or_in_a_script(self):
        # SIGINT (as a terminal sends it to the group) while the first
        # statement of an @ file or an IF block runs: nothing more of it
        # runs, and the next top-level statement runs and prints. A -s
        # script's own top-level statements are commands each: the next one
        # runs.
        block = ("IF EXISTS (select 1 from (select 1))\nBEGIN\n" + SCRIPT % 5000 + "END\n")
        cases = [("piped", "@intr.sql\n", ("off", "on")), ("-s", "@intr.sql\n", ("off", "on")),
                 ("piped", block, ("off", "on")), ("-s", block, ("on",)), ("-s", SCRIPT % 5000, ("off",))]
        for how, first, channels in cases:
            for channel in channels:
                with self.subTest(how=how, first=first.split("\n")[0], same_host=channel):
                    srv = e2e.server_t(self.dir, "--same-host", channel, init_sql="create table t (a integer);\n")
                    self.addCleanup(srv.stop)
                    self.write("intr.sql", SCRIPT % 5000)
                    main = first + AFTER
                    self.write("main.sql", main)
                    args = ["-u", e2e.USER, "-a", e2e.PASSWORD, srv.target()]
                    if how == "-s":
                        args = ["-s", "main.sql"] + args
                    proc = subprocess.Popen([e2e.QRUN] + args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                            stderr=subprocess.STDOUT, env=e2e.base_env(self.dir), cwd=self.dir,
                                            start_new_session=True)
                    self.addCleanup(e2e.kill_group, proc)
                    if how == "piped":
                        proc.stdin.write(main.encode())
                    proc.stdin.close()
                    srv.log_when(r"text=select sleep\(5000\)", 1, timeout=15)
                    os.killpg(proc.pid, signal.SIGINT)
                    out = proc.stdout.read().decode(errors="replace")
                    proc.stdout.close()
                    self.assertEqual(proc.wait(timeout=20), 0, out)
                    log = srv.log_when(r"conn=\d+ end", 1)
                    srv.stop()
                    self.assertRegex(out, one_row(2104))
                    self.assertNotIn("SLEEP", out)
                    statements = ran(log)
                    self.assertIn("select 2104 from (select 1)", statements)
                    if first.startswith("select"):
                        self.assertIn("1 record inserted.\n", out)
                        for n in (2102, 2103):
                            self.assertRegex(out, one_row(n))
                        continue
                    for text in ("inserted", "2102", "2103"):
                        self.assertNotIn(text, out)
                    for text in ("insert into t values (1)", "select 2102 from (select 1)",
                                 "select 2103 from (select 1)"):
                        self.assertNotIn(text, statements, log)

    def test_ctrl_c_at_a_terminal_ends_the_file_or_start(self):
        # An @ file, an @ file whose first command is START, and a START
        # alone: the long statement is stopped, nothing after it in the
        # command runs, and the next statement typed runs and prints.
        self.write("intr.sql", SCRIPT % 5000)
        self.write("slow.sql", "select sleep(&1) from (select 1);\n")
        self.write("outer.sql", "START slow.sql 5000\ninsert into t values (1);\nselect 2102 from (select 1);\n")
        for typed in ("@intr.sql\n", "@outer.sql\n", "START slow.sql 5000\n"):
            with self.subTest(typed=typed.split("\n")[0]):
                srv = e2e.server_t(self.dir, "--same-host", "off", init_sql="create table t (a integer);\n")
                self.addCleanup(srv.stop)
                t = self.pty_session(srv)
                t.send(typed)
                srv.log_when(r"text=select sleep\(5000\)", 1, timeout=15)
                e2e.wait_in_kernel(t.pid, "poll")
                t.interrupt()
                t.expect("^C")
                stopped = t.expect("QRUN> ", timeout=10).replace("\r\n", "\n")
                t.send(AFTER)
                self.assertRegex(t.expect("QRUN> ").replace("\r\n", "\n"), one_row(2104))
                self.finish(t)
                log = srv.log_when(r"conn=\d+ end", 1)
                srv.stop()
                for text in ("inserted", "2102", "2103", "SLEEP"):
                    self.assertNotIn(text, stopped)
                statements = ran(log)
                for text in ("insert into t values (1)", "select 2102 from (select 1)",
                             "select 2103 from (select 1)"):
                    self.assertNotIn(text, statements, log)

    def test_ctrl_c_at_the_prompt_stops_no_procedure_body_after_it(self):
        # A procedure body is a command of its own too: an interrupt that
        # came before it was typed does not fail it.
        srv = self.server("--same-host", "off")
        t = self.pty_session(srv)
        e2e.wait_in_kernel(t.pid, "poll")
        t.interrupt()
        t.expect("^C\r\nQRUN> ")
        t.send("CREATE PROCEDURE p;\n")
        seen = t.expect("QRUN> ")
        self.finish(t)
        self.assertNotIn("error(-30001)", seen)
        self.assertIn("text=CREATE PROCEDURE p", srv.log())

    def test_q_at_the_pause_ends_only_the_result_in_an_if_block(self):
        # The pager's "q" stops the output of one result; the block's next
        # statement runs and prints in full.
        srv = self.server(init_sql="create table t (a integer);\n" +
                          "".join("insert into t values (%d);\n" % i for i in range(25)))
        t = self.pty_session(srv)
        t.send("IF EXISTS (select 1 from (select 1))\nBEGIN\nselect a from t;\nselect 2102 from (select 1);\nEND\n"
               "ELSE\nselect 2103 from (select 1);\n")
        t.expect(PAUSE)
        t.send("q\n")
        seen = t.expect("1 record selected").replace("\r\n", "\n")
        self.finish(t)
        self.assertNotIn("25 records selected", seen)
        self.assertRegex(seen + "1 record selected\n", one_row(2102))


class question_test(interrupt_case_t):
    def test_ctrl_c_at_any_question_ends_the_questions_and_the_statement(self):
        # Ctrl-C at each of the three questions of a parameter, through the
        # line editor and at a terminal that no editor reads: -30001, no
        # further question, and the next line typed is a command, not an
        # answer. The statement is never executed.
        srv = self.server()
        call = "call echo_params(varchar(20), varbinary(10));\n"
        questions = [("Is null (Y/N): ", []),
                     ("Value: ", [("Is null (Y/N): ", "N")]),
                     ("Is value in hexadecimal (Y/N): ", [("Is null (Y/N): ", "N"), ("Value: ", "x"),
                                                           ("Is null (Y/N): ", "N")])]
        for echo in (True, False):
            for question, answers in questions:
                with self.subTest(echo=echo, question=question):
                    t = self.pty_session(srv, echo=echo)
                    t.send(call)
                    for asked, answer in answers:
                        t.expect(asked)
                        t.send(answer + "\n")
                    t.expect(question)
                    e2e.wait_in_kernel(t.pid, "poll")
                    t.interrupt()
                    after = t.expect(ABORTED, timeout=5)
                    t.expect("QRUN> ")
                    self.assertNotIn("Enter value for", after)
                    self.assertNotIn(": ", after)
                    t.send("select 2105 from (select 1);\n")
                    rows = t.expect("QRUN> ").replace("\r\n", "\n")
                    self.finish(t)
                    self.assertRegex(rows, one_row(2105))
                    self.assertNotIn("Is null", rows)
        self.assertNotRegex(srv.log(), r"op=10 type=(1|26) .* text=\s*call echo_params")


class if_block_test(interrupt_case_t):
    def test_ctrl_c_after_a_finished_if_block_says_it_was_dropped(self):
        # The block is finished, but qrun waits for the next line in case it
        # is ELSE: Ctrl-C there drops the block with a word. A block still
        # being typed goes without one, like any command typed in part.
        cases = [
            (["IF EXISTS (select 1 from (select 1))", "BEGIN", "select 611 from (select 1);", "END"], True),
            (["IF EXISTS (select 1 from (select 1))", "select 611 from (select 1);"], True),
            (["IF EXISTS (select 1 from (select 1))", "BEGIN", "select 611 from (select 1);"], False),
        ]
        for lines, finished in cases:
            with self.subTest(lines=lines):
                srv = self.server()
                t = self.pty_session(srv)
                for line in lines:
                    t.send(line + "\n")
                    t.expect("QRUN> ")
                e2e.wait_in_kernel(t.pid, "poll")
                t.interrupt()
                said = t.expect("QRUN> ").replace("\r\n", "\n")
                if finished:
                    self.assertEqual(said, "^C\nIF block discarded; it had not run yet.\n")
                else:
                    self.assertEqual(said, "^C\n")
                t.send("select 612 from (select 1);\n")
                self.assertRegex(t.expect("QRUN> ").replace("\r\n", "\n"), one_row(612))
                self.finish(t)
                self.assertNotIn("select 611", srv.log())


class refused_history_test(interrupt_case_t):
    def test_a_refused_command_is_kept_whole(self):
        # Commands the client's parser refuses, each in the history as
        # typed; RUN sends the whole text through the parser again.
        srv = self.server()
        refused = ["selec * from emp;", "SHOW ALL", "CONNECT TO mydb AS c1", "declare c cursor for select 1;"]
        r = self.session(srv, "\n".join(refused) + "\nHISTORY\nRUN 1\n")
        self.assertEqual(r.status, 0, r)
        listing = "".join("%7d  %s\n" % (i + 1, text) for i, text in enumerate(refused))
        self.assertIn("^ ERROR \n" + listing, r.out)
        self.assertTrue(r.out.endswith(listing + "selec * from emp;\nselec  * from emp;\n^ ERROR \n"), r.out)

    def test_a_refused_statement_is_mended_with_edit_and_run(self):
        srv = self.server(init_sql="create table emp (a integer);\ninsert into emp values (7);\n")
        editor = os.path.join(self.dir, "mend.sh")
        with open(editor, "w") as f:
            f.write("#!/bin/sh\nsed -i 's/^selec /select /' \"$1\"\n")
        os.chmod(editor, 0o755)
        t = self.pty_session(srv, env={"EDITOR": editor})
        t.send("selec a\tfrom emp where a > 0;\n")
        t.expect("^ ERROR")
        t.expect("QRUN> ")
        t.send("LIST\n")
        self.assertIn("selec a\tfrom emp where a > 0;", t.expect("QRUN> "))
        t.send("EDIT\n")
        t.expect("QRUN> ")
        t.send("RUN\n")
        seen = t.expect("1 record selected").replace("\r\n", "\n") + "1 record selected\n"
        t.expect("QRUN> ")
        self.finish(t)
        self.assertIn("select a\tfrom emp where a > 0;\n", seen)
        self.assertRegex(seen, one_row(7))


if __name__ == "__main__":
    unittest.main()
