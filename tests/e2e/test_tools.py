"""The script commands @, RUN and START, and the limits of what a command may
hold: an @ file read as a script is (a RUN in it, a line that fails to
parse, files that include themselves), START arguments that would have to be
cut, file names and tokens over their limits. A refused command writes one
line and the session goes on."""

import os
import re
import unittest

import e2e


def inserts(log):
    """The texts of the INSERT statements the server ran, in order."""
    return re.findall(r"op=10 type=1 .* sqlcode=0 text=\s*(insert.*)", log)


class atta_test(e2e.case_t):
    def write(self, name, text):
        with open(os.path.join(self.dir, name), "w") as f:
            f.write(text)

    def test_run_and_a_syntax_error_inside_an_at_file(self):
        # The file's RUN repeats its own last statement in its place, a line
        # that fails to parse drops only itself, and the lines after both
        # still run; RUN of the @ line reads the whole file again.
        srv = self.server(init_sql="create table t (a integer);\n")
        self.write("a.sql", "insert into t values (1);\nRUN\nbogus words\ninsert into t values (2);\n")
        self.write("b.sql", "insert into t values (3);\ninsert into t values (4);\n")
        r = self.session(srv, "@a.sql\n@b.sql\nRUN\nselect a from t;\n")
        done = "1 record inserted.\n"
        want = (done + "insert into t values (1);\n" + done + "bogus  words\n^ ERROR \n" + done +
                done * 2 + "@b.sql\n" + done * 2 +
                "%12s\n%12s \n" % ("A", "-") + "".join("%12d\n" % a for a in (1, 1, 2, 3, 4, 3, 4)) +
                "7 records selected\n")
        self.assertEqual((r.status, r.out), (0, want), r)

    def test_files_that_nest_too_deeply(self):
        self.write("self.sql", "@self.sql\n")
        srv = self.server()
        r = self.session(srv, "@self.sql\nECHO after\n")
        self.assertEqual((r.status, r.out), (0, "Scripts nest too deeply: more than 16 levels.\nafter\n"), r)


    def test_a_failed_tool_command_leaves_no_text_behind(self):
        # A tool command that fails (RUN of a number not in the history)
        # ends its parse; its text must go with it, or it is sent to the
        # server in front of the next statement and shown in the next report.
        srv = self.server(init_sql="create table t (a integer);\n")
        self.write("f.sql", "RUN 99\ninsert into t values (1);\n")
        r = self.session(srv, "@f.sql\nRUN 98\ninsert into t values (2);\nRUN 97\nbogus words\n")
        self.assertEqual(inserts(srv.log()), ["insert into t values (1)", "insert into t values (2)"], r)
        self.assertEqual(r.out.count("1 record inserted."), 2, r)
        self.assertIn("\nbogus  words\n^ ERROR \n", "\n" + r.out, r)
        self.assertNotIn("RUN 9", r.out, r)


class start_test(e2e.case_t):
    def test_arguments_are_refused_rather_than_cut(self):
        srv = self.server(init_sql="create table s (v varchar(80));\n")
        with open(os.path.join(self.dir, "st.sql"), "w") as f:
            f.write("insert into s values ('&1');\n")
        long_name = "n" * 60 + ".sql"  # a file name is no argument: it may be longer
        with open(os.path.join(self.dir, long_name), "w") as f:
            f.write("insert into s values ('&1 from a long name');\n")
        cases = [("START st.sql %s\n" % ("a" * 50), "", ["insert into s values ('%s')" % ("a" * 50)]),
                 ("START st.sql %s\n" % ("b" * 51), "START argument 1 is longer than 50 characters\n", []),
                 ("START st.sql %s\n" % " ".join(str(i) for i in range(1, 16)),
                  "START takes at most 14 arguments\n", []),
                 ("START %s x\n" % long_name, "", ["insert into s values ('x from a long name')"])]
        for line, err, ran in cases:
            with self.subTest(line=line[:30]):
                before = len(inserts(srv.log()))
                r = self.session(srv, line + "ECHO after\n")
                self.assertEqual((r.status, r.err.endswith(err), r.err.count("START")), (0, True, 1 if err else 0), r)
                self.assertEqual(r.out, ("1 record inserted.\n" if ran else "") + "after\n", r)
                self.assertEqual(inserts(srv.log())[before:], ran)


class limits_test(e2e.case_t):
    def test_file_names_over_254_characters(self):
        srv = self.server()
        longest, too_long = "f" * 254, "g" * 255
        for command in ("SAVE", "GET", "@", "START"):
            with self.subTest(command=command):
                r = self.session(srv, "ECHO before\n%s %s\nECHO after\n" % (command, too_long))
                self.assertEqual((r.status, r.out), (0, "before\npath length too long\nafter\n"), r)
        # The longest name is taken, written and read back.
        r = self.session(srv, "ECHO saved\nSAVE %s\nGET %s\n" % (longest, longest))
        self.assertEqual((r.status, r.out), (0, "saved\nECHO saved\n"), r)
        with open(os.path.join(self.dir, longest)) as f:
            self.assertEqual(f.read(), "ECHO saved\n")

    def test_tokens_over_65503_characters(self):
        # Each too long word or string is reported once; the statement it
        # stood in is dropped up to its own ';' (which a quoted ';' is not),
        # and what follows on its line or the next runs as usual.
        srv = self.server(init_sql="create table w (a varchar(10));\n")
        script = ("insert into w values ('%s'); insert into w values ('same');\n" % ("z" * 65504) +
                  "insert into w values\n('%s',\n 'x;y'); insert into w values ('next');\n" % ("q;" * 33000) +
                  "DEFINE v = '%s'\n" % ("d" * 70000) +
                  "ECHO %s\n" % ("e" * 70000) +
                  "select %s from w;\n" % ("c" * 65504) +
                  "select count(*) from w;\n")
        r = self.session(srv, script)
        too_long = "Input string too long, limit 65503\n"
        want = (too_long + "1 record inserted.\n" + too_long + "1 record inserted.\n" + too_long * 3 +
                "%12s\n%12s \n%12d\n1 record selected\n" % ("COUNT(*)", "--------", 2))
        self.assertEqual((r.status, r.out), (0, want), r)
        self.assertEqual(inserts(srv.log()), ["insert into w values ('same')", "insert into w values ('next')"])


if __name__ == "__main__":
    unittest.main()
