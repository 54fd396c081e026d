"""Lines typed at a terminal are edited before qrun reads them: the editing
keys change the line and never reach the statement, Up and Down bring back
the lines typed earlier, Ctrl-C drops the line being typed, Ctrl-D on an
empty line is ignored, and the finished line arrives byte for byte as it
stands; a parameter's value is typed the same way. The terminal keeps the modes qrun found it in, after HOST, EDIT and
the pager, after Ctrl-Z and fg, and when a signal ends qrun."""

import fcntl
import os
import re
import signal
import struct
import termios
import time

import e2e

LEFT, RIGHT, UP, DOWN = "\x1b[D", "\x1b[C", "\x1b[A", "\x1b[B"
HOME, END, DELETE = "\x1b[H", "\x1b[F", "\x1b[3~"
WORD_LEFT, WORD_RIGHT = "\x1b[1;5D", "\x1b[1;5C"
BACKSPACE, KILL_LINE, KILL_TO_END = "\x7f", "\x15", "\x0b"
CTRL_C, CTRL_D = "\x03", "\x04"
ONE_ROW = "1 record selected"
# Signals a fault raises, which qrun leaves to the sanitizers when they handle them.
FAULTS = [] if os.environ.get("QRUN_SANITIZED") == "1" else [signal.SIGSEGV, signal.SIGBUS, signal.SIGFPE]


def opened(srv):
    """The texts of the statements the server opened, in order, as bytes."""
    with open(srv.log_path, "rb") as f:
        log = f.read()
    return re.findall(rb"op=10 type=26 [^\n]* text=(.*?)(?=\nconn=|\n?\Z)", log, re.S)


def kernel_default_modes():
    """The modes of a pseudo-terminal nobody has touched: those qrun finds."""
    master, slave = os.openpty()
    try:
        return termios.tcgetattr(slave)
    finally:
        os.close(master)
        os.close(slave)


class screen_t:
    """What a terminal of 80 columns shows, from what qrun writes to it: enough
    of a terminal (the cursor moves and erases that the editor uses for xterm,
    the carriage return and backspace of a dumb one) to read a line as a
    person sees it."""

    def __init__(self, columns=80):
        self.columns = columns
        self.lines = [[]]
        self.row = self.col = 0
        self.pending = ""

    def line(self, row=None):
        return "".join(self.lines[self.row if row is None else row]).rstrip()

    def put(self, c):
        if self.col >= self.columns:
            self.col = 0
            self.down()
        cells = self.lines[self.row]
        cells.extend(" " * (self.col + 1 - len(cells)))
        cells[self.col] = c
        self.col += 1

    def down(self):
        self.row += 1
        if self.row == len(self.lines):
            self.lines.append([])

    def csi(self, params, final):
        n = int(params.split(";")[0] or 1) if params[:1].isdigit() or not params else 1
        cells = self.lines[self.row]
        if final == "A":
            self.row = max(0, self.row - n)
        elif final == "B":
            for _ in range(n):
                self.down()
        elif final == "C":
            self.col = min(self.columns - 1, self.col + n)
        elif final == "D":
            self.col = max(0, self.col - n)
        elif final == "G":
            self.col = min(self.columns - 1, n - 1)
        elif final == "K":
            del cells[self.col:]
        elif final == "J":
            del cells[self.col:]
            del self.lines[self.row + 1:]
        elif final in "Hf":
            # Home (Ctrl-L): a clear screen follows; the rows above scroll away.
            parts = (params.split(";") + ["", ""])[:2]
            self.lines.append([])
            self.row, self.col = len(self.lines) - 1, 0
            self.row += max(0, int(parts[0] or 1) - 1)
            self.col = max(0, int(parts[1] or 1) - 1)
            while self.row >= len(self.lines):
                self.lines.append([])
        elif final == "P":
            del cells[self.col:self.col + n]
        elif final == "@":
            cells[self.col:self.col] = [" "] * n

    def feed(self, data):
        text = self.pending + data.decode(errors="replace")
        self.pending = ""
        i = 0
        while i < len(text):
            c = text[i]
            if c == "\x1b":
                m = re.match(r"\x1b\[([?0-9;]*)([@-~])", text[i:])
                if m is None and len(text) - i < 16:
                    self.pending = text[i:]
                    return
                if m is None:
                    i += 2
                    continue
                if not m.group(1).startswith("?"):
                    self.csi(m.group(1), m.group(2))
                i += m.end()
                continue
            if c == "\r":
                self.col = 0
            elif c == "\n":
                self.down()
            elif c == "\b":
                self.col = max(0, self.col - 1)
            elif c >= " ":
                self.put(c)
            i += 1


class line_editing_case_t(e2e.case_t):
    def run_line(self, t, keys, until=ONE_ROW):
        t.send(keys)
        t.expect(until)
        t.expect("QRUN> ")

    def statements(self, srv):
        """The texts opened, without the session's own identifier-case call."""
        return [s for s in opened(srv) if not s.startswith(b"call ")]


class editing_test(line_editing_case_t):
    def test_an_edited_line_runs_as_it_stands(self):
        srv = self.server()
        t = self.pty_session(srv)
        cases = [
            # Left, Backspace and typing in the middle.
            ("select 19 from (select 1)" + LEFT * 16 + BACKSPACE + "7" + END + ";\n", b"select 17 from (select 1)"),
            # Home, Right and Delete.
            ("select 44 from (select 1);" + HOME + RIGHT * 7 + DELETE + "\n", b"select 4 from (select 1)"),
            # Word moves both ways.
            ("select 8 from (select 1);" + HOME + WORD_RIGHT * 2 + " + 1\n", b"select 8 + 1 from (select 1)"),
            ("select 9 from (select 1);" + WORD_LEFT * 3 + "+0 \n", b"select 9 +0 from (select 1)"),
            # Kill the whole line, and from the cursor to its end.
            ("drop table nothing;" + KILL_LINE + "select 5 from (select 1);\n", b"select 5 from (select 1)"),
            ("select 6 from (select 1); junk" + LEFT * 5 + KILL_TO_END + "\n", b"select 6 from (select 1)"),
            # Keys the editor has no use for (F5, Page Up, Insert, F1) leave nothing behind.
            ("select 1\x1b[15~\x1b[5~\x1b[2~\x1bOP0 from (select 1);\n", b"select 10 from (select 1)"),
            # A tab stays in the line, as blank space.
            ("select\t3\tfrom (select 1);\n", b"select\t3\tfrom (select 1)"),
            # A character of several bytes is one character to edit.
            ("select 'Mller' from (select 1);" + LEFT * 22 + "\u00fc\n", "select 'M\u00fcller' from (select 1)".encode()),
        ]
        for keys, _ in cases:
            with self.subTest(keys=keys):
                self.run_line(t, keys)
        # Bytes that are no character of the locale arrive as they were typed.
        os.write(t.fd, b"select 'a\xffb\xc3' from (select 1);\n")
        t.expect(ONE_ROW)
        t.expect("QRUN> ")
        t.send("EXIT\n")
        self.assertEqual(t.wait(), 0)
        self.assertEqual(self.statements(srv), [want for _, want in cases] + [b"select 'a\xffb\xc3' from (select 1)"])

    def test_up_and_down_bring_back_earlier_lines(self):
        # The lines come back one by one, a statement's continuation lines
        # too; the tool's own HISTORY is a different thing and lists the
        # commands run, as always.
        srv = self.server()
        t = self.pty_session(srv)
        one, two = "select 1 from (select 1);", "select 2 from (select 1);"
        self.run_line(t, one + "\n")
        self.run_line(t, two + "\n")
        self.run_line(t, UP * 2 + "\n")  # one
        self.run_line(t, UP * 3 + DOWN + "\n")  # two
        self.run_line(t, UP + HOME + RIGHT * 7 + DELETE + "3\n")  # two, edited
        t.send("select 4\n")
        t.expect("   1  ")
        self.run_line(t, "from (select 1);\n")
        self.run_line(t, UP * 2 + "\n" + UP * 2 + "\n")  # "select 4", then "from (select 1);"
        t.send("HISTORY\n")
        listed = t.expect("QRUN> ").replace("\r\n", "\n")
        t.send("EXIT\n")
        self.assertEqual(t.wait(), 0)
        three = "select 3 from (select 1);"
        four = "select 4\nfrom (select 1);"
        commands = [one, two, one, two, three, four, four]
        self.assertEqual(self.statements(srv), [c[:-1].encode() for c in commands])
        entries = [c.replace("\n", "\n" + " " * 9) for c in commands]
        self.assertEqual(listed, "HISTORY\n" + "".join("%7d  %s\n" % (i + 1, e) for i, e in enumerate(entries)))

    def test_a_continuation_line_keeps_its_number(self):
        srv = self.server()
        t = self.pty_session(srv)
        t.send("select 5\n")
        t.expect("   1  ")
        t.send("from (select 2)" + BACKSPACE * 2 + "1)\n")
        t.expect("   2  ")
        # A line brought back is drawn again behind the line's own number.
        t.send(UP)
        t.expect("   2  from (select 1)")
        t.send(KILL_LINE + ";\n")
        t.expect(ONE_ROW)
        t.expect("QRUN> ")
        t.send("EXIT\n")
        self.assertEqual(t.wait(), 0)
        self.assertEqual(self.statements(srv), [b"select 5\nfrom (select 1)\n"])

    def test_ctrl_c_drops_the_line_being_typed(self):
        # Wherever the cursor stands, on the first line or a later one, on a
        # line brought back: the terminal shows ^C at the line's end and a
        # fresh prompt, and nothing of the line runs.
        srv = self.server()
        t = self.pty_session(srv)
        self.run_line(t, "select 7 from (select 1);\n")
        t.send("select 99" + LEFT * 3)
        time.sleep(0.2)
        t.send(CTRL_C)
        t.expect("^C\r\nQRUN> ")
        t.send("select 98\n")
        t.expect("   1  ")
        t.send(UP + LEFT)
        time.sleep(0.2)
        t.send(CTRL_C)
        t.expect("^C\r\nQRUN> ")
        t.send(CTRL_C)
        t.expect("^C\r\nQRUN> ")
        self.run_line(t, UP * 2 + "\n")  # past "select 98", which was entered
        t.send("EXIT\n")
        self.assertEqual(t.wait(), 0)
        self.assertEqual(self.statements(srv), [b"select 7 from (select 1)"] * 2)
        self.assertNotIn("cancel", srv.log())

    def test_ctrl_d_on_an_empty_line_is_ignored(self):
        # At the prompt and on a continuation line reading goes on; within a
        # line Ctrl-D deletes the character under the cursor.
        srv = self.server()
        t = self.pty_session(srv)
        t.send(CTRL_D)
        t.send("select 3\n")
        t.expect("   1  ")
        t.send(CTRL_D)
        time.sleep(0.3)
        self.run_line(t, "from (select 1);\n")
        self.run_line(t, "select 44" + LEFT + CTRL_D + " from (select 1);\n")
        t.send("EXIT\n")
        self.assertEqual(t.wait(), 0)
        self.assertEqual(self.statements(srv), [b"select 3\nfrom (select 1)", b"select 4 from (select 1)"])

    def test_a_line_typed_during_a_statement_is_read_and_edited(self):
        # The terminal holds what is typed while a statement runs; the editor
        # reads it afterwards, editing keys and all.
        srv = self.server()
        t = self.pty_session(srv)
        t.send("select sleep(800) from (select 1);\n")
        time.sleep(0.3)
        t.send("select 6 from (select 1)" + LEFT * 17 + "5" + END + ";\n")
        t.expect(ONE_ROW)
        t.expect(ONE_ROW)
        t.expect("QRUN> ")
        t.send("EXIT\n")
        self.assertEqual(t.wait(), 0)
        self.assertEqual(self.statements(srv), [b"select sleep(800) from (select 1)", b"select 56 from (select 1)"])


class prompt_test(line_editing_case_t):
    """The prompt stays where it is, once, whatever draws the line again."""

    def shows(self, t, screen, want, sent="", above=None):
        """Types `sent`, then waits for what qrun writes until the cursor's
        line reads `want` (and the line above it `above`)."""
        t.send(sent)
        until = time.monotonic() + 10
        fed = False
        while True:
            if t.seen:
                screen.feed(t.seen)
                t.seen = b""
                fed = True
            if (fed or not sent) and screen.line() == want and (
                    above is None or screen.row > 0 and screen.line(screen.row - 1) == above):
                return
            left = until - time.monotonic()
            if left <= 0 or t.read_some(min(left, 0.5)) is None:
                self.fail("waited for the line %r; the screen ends with %r" %
                          (want, [screen.line(r) for r in range(max(0, screen.row - 4), screen.row + 1)]))

    def test_recall_redraw_and_fg_keep_the_prompt(self):
        srv = self.server()
        for term in ("xterm", "dumb"):
            with self.subTest(term=term):
                screen = screen_t()
                t = e2e.pty_t(["-u", e2e.USER, "-a", e2e.PASSWORD, srv.target()], env={"TERM": term}, cwd=self.dir)
                self.addCleanup(t.close)
                self.shows(t, screen, "QRUN>")
                # A RUN that finds nothing to run prompts as any command does.
                self.shows(t, screen, "QRUN>", "RUN\n", above="History queue is empty.")
                self.shows(t, screen, "QRUN> RUN", UP)
                self.shows(t, screen, "QRUN>", KILL_LINE + "select 5 from (select 1);\n", above=ONE_ROW)
                # RUN runs the statement again from its own file; the prompt
                # after it is the editor's, as after any other command.
                self.shows(t, screen, "QRUN>", "RUN\n", above=ONE_ROW)
                self.shows(t, screen, "QRUN> RUN", UP)
                self.shows(t, screen, "QRUN> RUN", "\x0c")  # Ctrl-L
                self.shows(t, screen, "QRUN>", KILL_LINE)
                # Stopped and continued while a statement runs (or just after
                # it, while the next line waits): one prompt, and the line.
                self.shows(t, screen, "QRUN>", "select sleep(300) from (select 1);\n", above=ONE_ROW)
                os.kill(t.pid, signal.SIGSTOP)
                os.kill(t.pid, signal.SIGCONT)
                self.shows(t, screen, "QRUN> x", "x")
                # Stopped while a line waits: the shell has the terminal and
                # leaves the cursor on a line of its own, where qrun goes on.
                os.kill(t.pid, signal.SIGSTOP)
                screen.feed(b"\r\n[1]+  Stopped   qrun\r\n$ fg\r\nqrun\r\n")
                os.kill(t.pid, signal.SIGCONT)
                self.shows(t, screen, "QRUN> x", above="qrun")
                self.shows(t, screen, "QRUN> xy", "y", above="qrun")
                t.send(KILL_LINE + "EXIT\n")
                self.assertEqual(t.wait(), 0)
        statements = self.statements(srv)
        self.assertEqual(statements, ([b"select 5 from (select 1)"] * 2 + [b"select sleep(300) from (select 1)"]) * 2)


class answer_test(line_editing_case_t):
    def test_a_parameter_value_is_typed_with_the_same_keys(self):
        # The value goes to the server as it stands after editing; Up brings
        # back no command line into it; Ctrl-C at the question stops the
        # statement.
        srv = self.server(init_sql="create table t (a varchar(20));\n")
        t = self.pty_session(srv)
        t.send("insert into t values (?);\n")
        t.expect("Is null (Y/N): ")
        t.send("n" + LEFT + DELETE + "N\n")
        t.expect("Value: ")
        t.send("12" + LEFT + "3" + UP + END + "x" + BACKSPACE + "\n")
        t.expect("1 record inserted")
        t.expect("QRUN> ")
        t.send("insert into t values (?);\n")
        t.expect("Is null (Y/N): ")
        t.send("N\n")
        t.expect("Value: ")
        t.send("77")
        time.sleep(0.2)
        t.send(CTRL_C)
        t.expect("error(-30001): Query aborted on user request")
        t.expect("QRUN> ")
        t.send("select a from t;\n")
        rows = t.expect("QRUN> ").replace("\r\n", "\n")
        t.send("EXIT\n")
        self.assertEqual(t.wait(), 0)
        self.assertRegex(rows, r"\n-+ *\n132 *\n1 record selected\n$")


class terminal_modes_test(line_editing_case_t):
    """Modes are read from the terminal while a statement runs, which is when
    qrun leaves the terminal as the session found it."""

    def modes_between_lines(self, t):
        t.send("select sleep(600) from (select 1);\n")
        time.sleep(0.3)
        modes = termios.tcgetattr(t.fd)
        t.expect(ONE_ROW)
        t.expect("QRUN> ")
        return modes

    def editor(self, name, body):
        path = os.path.join(self.dir, name)
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + body)
        os.chmod(path, 0o755)
        return path

    def test_host_edit_and_the_pager_leave_the_modes_as_found(self):
        found = kernel_default_modes()
        srv = self.server(init_sql="create table t (a integer);\n" +
                          "".join("insert into t values (%d);\n" % i for i in range(25)))
        steps = [
            ("HOST stty raw -echo\n", None),
            # An editor that changes the modes and fails, and one that is killed.
            ("EDIT\n", self.editor("fails.sh", "stty raw -echo\nexit 1\n")),
            ("EDIT\n", self.editor("killed.sh", "stty -icanon -echo\nkill -9 $$\n")),
        ]
        for keys, editor in steps:
            with self.subTest(keys=keys, editor=editor and os.path.basename(editor)):
                t = self.pty_session(srv, env={"EDITOR": editor} if editor else None)
                self.assertEqual(self.modes_between_lines(t), found)
                t.send(keys)
                t.expect("QRUN> ")
                self.assertEqual(self.modes_between_lines(t), found)
                t.send("EXIT\n")
                self.assertEqual(t.wait(), 0)
                self.assertEqual(termios.tcgetattr(t.fd), found)
        with self.subTest("pager"):
            t = self.pty_session(srv)
            t.send("select a from t;\n")
            t.expect("press <return> to continue or <q> to quit. ")
            time.sleep(0.2)
            self.assertEqual(termios.tcgetattr(t.fd), found)
            t.send("\n")
            t.expect("25 records selected")
            t.expect("QRUN> ")
            self.assertEqual(self.modes_between_lines(t), found)
            t.send("EXIT\n")
            self.assertEqual(t.wait(), 0)

    def test_a_signal_while_a_line_is_edited_leaves_the_modes_as_found(self):
        found = kernel_default_modes()
        srv = self.server()
        for sig in (signal.SIGTERM, signal.SIGQUIT):
            with self.subTest(signal=sig.name):
                t = self.pty_session(srv)
                t.send("select 1" + LEFT)
                time.sleep(0.3)
                self.assertNotEqual(termios.tcgetattr(t.fd), found)  # the editor's own mode
                os.kill(t.pid, sig)
                self.assertEqual(t.wait(), -sig)
                self.assertEqual(termios.tcgetattr(t.fd), found)
        for when, keys in (("while a line is edited", "select 1" + LEFT),
                           ("while a statement runs", "select sleep(500) from (select 1);\n")):
            with self.subTest("the terminal hangs up " + when):
                # It ends the session as the end of piped input does, at once.
                t = self.pty_session(srv)
                t.send(keys)
                time.sleep(0.3)
                os.close(t.fd)
                t.fd = os.open("/dev/null", os.O_RDONLY)  # for wait() and close()
                self.assertEqual(t.wait(timeout=3), 0)

    def ended_by(self, t, sig, found):
        """Sends `sig` to qrun alone and checks how it ended."""
        os.kill(t.pid, sig)
        self.assertEqual(t.wait(), -sig)
        self.assertEqual(termios.tcgetattr(t.fd), found)

    def wait_for_modes(self, t, changed):
        until = time.monotonic() + 10
        while not changed(termios.tcgetattr(t.fd)):
            self.assertLess(time.monotonic(), until, "the terminal's modes never changed")
            time.sleep(0.02)

    def test_every_signal_that_ends_qrun_leaves_the_modes_as_found(self):
        # Sent by kill, a timer or a limit, or raised by a fault: whichever
        # ends qrun, the terminal gets back the modes qrun found, from the
        # line editor's mode and from the raw mode of a HOST command.
        found = kernel_default_modes()
        srv = self.server()
        signals = [signal.SIGTERM, signal.SIGQUIT, signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM,
                   signal.SIGVTALRM, signal.SIGPROF, signal.SIGXCPU, signal.SIGIO, signal.SIGPWR, signal.SIGRTMIN,
                   signal.SIGRTMAX, signal.SIGABRT, signal.SIGILL, signal.SIGTRAP, signal.SIGSYS] + FAULTS
        for sig in signals:
            with self.subTest("a line is edited", signal=sig.name):
                t = self.pty_session(srv)
                t.send("select 1" + LEFT)
                self.wait_for_modes(t, lambda modes: modes != found)  # the editor's own mode
                self.ended_by(t, sig, found)
        for sig in (signal.SIGTERM, signal.SIGQUIT, signal.SIGUSR1, signal.SIGALRM, signal.SIGABRT):
            with self.subTest("HOST set raw modes", signal=sig.name):
                t = self.pty_session(srv)
                t.send("HOST stty raw -echo; sleep 30\n")
                # Unlike the editor's mode, raw mode turns off signal keys and output processing.
                self.wait_for_modes(t, lambda modes: modes[1] & termios.OPOST == 0 and modes[3] & termios.ISIG == 0)
                self.ended_by(t, sig, found)
                try:
                    os.killpg(t.pid, signal.SIGKILL)  # the HOST command, unless the hang-up ended it
                except ProcessLookupError:
                    pass

    def test_a_qrun_in_the_background_leaves_the_modes_to_the_foreground(self):
        # A shell with job control runs a script in the background, and the
        # modes change after qrun began (the shell's own, say): the signal
        # ends qrun, which must not stop on SIGTTOU trying to set the modes,
        # and the foreground's modes stay.
        found = kernel_default_modes()
        srv = self.server()
        script = os.path.join(self.dir, "long.sql")
        with open(script, "w") as f:
            f.write("select sleep(60000) from (select 1);\n")
        job = "%s -s %s -u %s -a %s %s" % (e2e.QRUN, script, e2e.USER, e2e.PASSWORD, srv.target())
        t = e2e.pty_t(["-c", "set -m; %s & echo pid=$!; wait $!; echo status=$?" % job], cwd=self.dir,
                      program="/bin/sh")
        self.addCleanup(t.close)
        pid = int(t.expect("\n", timeout=10).split("pid=")[1])
        self.assertIn("text=select sleep", srv.log_when(r"text=select sleep", 1, timeout=20))
        shells = list(found)
        shells[3] &= ~(termios.ECHO | termios.ICANON)
        termios.tcsetattr(t.fd, termios.TCSANOW, shells)
        os.kill(pid, signal.SIGTERM)
        t.expect("status=%d" % (128 + signal.SIGTERM), timeout=10)
        # The flags: without ICANON the control characters read back as numbers.
        self.assertEqual(termios.tcgetattr(t.fd)[:4], shells[:4])

    def test_hup_sent_while_the_terminal_stays_open_is_ignored(self):
        # Only the terminal's hang-up ends the session; the signal alone does not.
        srv = self.server()
        t = self.pty_session(srv)
        os.kill(t.pid, signal.SIGHUP)
        self.run_line(t, "select 1 from (select 1);\n")
        t.send("select 2" + LEFT)
        t.expect("select 2")
        os.kill(t.pid, signal.SIGHUP)
        self.run_line(t, END + " from (select 1);\n")
        t.send("EXIT\n")
        self.assertEqual(t.wait(), 0)
        self.assertEqual(self.statements(srv), [b"select 1 from (select 1)", b"select 2 from (select 1)"])

    def test_a_window_resized_while_typing_draws_the_line_anew(self):
        srv = self.server()
        t = self.pty_session(srv)
        t.send("select 6 from (select 1)")
        t.expect("select 6 from (select 1)")
        fcntl.ioctl(t.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 40, 0, 0))
        t.expect("\r\nQRUN> select 6 from (select 1)")
        t.send(";\n")
        t.expect(ONE_ROW)
        t.send("EXIT\n")
        self.assertEqual(t.wait(), 0)

    def test_ctrl_z_and_fg_keep_the_line_editable(self):
        # While qrun is stopped its shell sets the modes of its own liking;
        # when qrun goes on, the editor takes its mode back and draws the line.
        srv = self.server()
        t = self.pty_session(srv)
        t.send("select 6 from (select 1)")
        time.sleep(0.2)
        os.kill(t.pid, signal.SIGSTOP)
        time.sleep(0.2)
        termios.tcsetattr(t.fd, termios.TCSANOW, kernel_default_modes())
        os.kill(t.pid, signal.SIGCONT)
        t.expect("QRUN> select 6 from (select 1)")
        t.send(LEFT * 17 + "5" + END + ";\n")
        t.expect(ONE_ROW)
        t.expect("QRUN> ")
        t.send("EXIT\n")
        self.assertEqual(t.wait(), 0)
        self.assertEqual(self.statements(srv), [b"select 56 from (select 1)"])
