"""Tool commands at a terminal: HELP's pause comes between whole lines, EDIT
keeps the history as it was when the editor fails, and TIME counts a
statement of hours in full."""

import os
import re
import unittest

import e2e

PAUSE = "\npress <return> to continue or <q> to quit. \n"


class terminal_tools_case_t(e2e.case_t):
    def command(self, t, text):
        """Types a line and returns what the terminal showed up to the next
        prompt, without the echo of the line."""
        t.send(text + "\n")
        seen = t.expect("QRUN> ").replace("\r\n", "\n")
        self.assertTrue(seen.startswith(text + "\n"), seen)
        return seen[len(text) + 1:]


class help_test(terminal_tools_case_t):
    def test_the_pause_comes_between_whole_lines(self):
        with open(os.path.join(os.path.dirname(e2e.QRUN), "help_qrun", "help")) as f:
            text = f.read()
        srv = self.server()
        t = self.pty_session(srv)
        t.send("HELP\n")
        before = t.expect(PAUSE.strip("\n")).replace("\r\n", "\n")
        t.send("\n")
        after = t.expect("QRUN> ").replace("\r\n", "\n")
        self.assertTrue(before.startswith("HELP\n") and before.endswith("\n\n"), before)
        shown = before[len("HELP\n"):-1]
        self.assertIn(shown, text)
        self.assertTrue(shown.endswith("\n"), shown)  # the last line before the pause is whole
        self.assertEqual(shown + after[len("\n\n"):], text)
        t.send("EXIT\n")
        self.assertEqual(t.wait(), 0)


class edit_test(terminal_tools_case_t):
    def editor(self, name, body):
        path = os.path.join(self.dir, name)
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + body)
        os.chmod(path, 0o755)
        return path

    def test_a_failed_editor_leaves_the_history_as_it_was(self):
        srv = self.server()
        first = "select 1 from (select 1);"
        cases = [
            # The text is changed and kept, as an editor that succeeds does.
            (self.editor("good.sh", "echo 'select 2 from (select 1);' > \"$1\"\n"), "",
             [first, "select 2 from (select 1);"]),
            # An editor that changed the file and then failed: its text is not taken.
            (self.editor("fails.sh", "echo 'select 3 from (select 1);' > \"$1\"\nexit 3\n"),
             "The editor ended with exit status 3.\nCommand not added to history.\n", [first]),
            (self.editor("gone.sh", "exec /nonexistent/editor \"$1\"\n"),
             "The editor ended with exit status 127.\nCommand not added to history.\n", [first]),
        ]
        for path, said, entries in cases:
            with self.subTest(editor=os.path.basename(path)):
                t = self.pty_session(srv, env={"EDITOR": path})
                self.command(t, first)
                self.assertTrue(self.command(t, "EDIT").endswith(said))
                listed = "".join("%7d  %s\n" % (i + 1, e) for i, e in enumerate(entries))
                self.assertEqual(self.command(t, "HISTORY"), listed)
                t.send("EXIT\n")
                self.assertEqual(t.wait(), 0)


class timing_test(terminal_tools_case_t):
    def test_time_taken_of_a_statement_of_hours(self):
        # The clock of qrun jumps three hours ahead while it waits at a
        # parameter prompt, inside the timed statement.
        shift = os.environ.get("QRUN_CLOCK_SHIFT", "")
        if not os.path.exists(shift):
            raise unittest.SkipTest("the clock-shifting test tool is not built")
        clock = os.path.join(self.dir, "clock")
        asan = (os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0").lstrip(":")
        srv = self.server(init_sql="create table p (a varchar(10));\n")
        t = self.pty_session(srv, env={"LD_PRELOAD": shift, "QRUN_TEST_CLOCK_FILE": clock, "ASAN_OPTIONS": asan})
        self.command(t, "SET TIME ON")
        t.send("insert into p values (?);\n")
        t.expect("Is null (Y/N): ")
        with open(clock, "w") as f:
            f.write("10800\n")
        t.send("N\n")
        t.expect("Value: ")
        t.send("x\n")
        seen = t.expect("QRUN> ").replace("\r\n", "\n")
        m = re.search(r"1 record inserted\.\nTime taken: (\d+):(\d+):(\d+\.\d+)\n", seen)
        self.assertIsNotNone(m, seen)
        self.assertEqual((m.group(1), m.group(2)), ("3", "0"), seen)
        self.assertLess(float(m.group(3)), 10.0, seen)
        # The next statement sees the clock where it is now: a short time again.
        seen = self.command(t, "select count(*) from p;")
        self.assertRegex(seen, r"\nTime taken: 0:0:\d\.\d+\n$")
        t.send("EXIT\n")
        self.assertEqual(t.wait(), 0)


if __name__ == "__main__":
    unittest.main()
