"""Report text to a file or a pipe is written in large pieces, yet reaches
its reader in order: the error stream's lines stand where they happened when
both streams go to one file (2>&1), a HOST command's output stands between
the reports around it, and the pager's pause shows the rows before it.

Plan: a spool that fails in the middle of a 2,000-row report, read through
one pipe for both streams; HOST between two large reports; the pause with the
terminal as input and a file as output; signals that end qrun while a report
streams into a file, a pipe, the spool and the ">" file.
"""

import fcntl
import os
import pty
import signal
import struct
import subprocess
import termios
import time
import unittest

import e2e
import relay

F_GETPIPE_SZ = 1032  # fcntl: the pipe's capacity

NUMBERS_SQL = ("create table nums (n integer);\nwith recursive c(i) as (select 1 union all select i + 1 from c "
               "where i < 6000) insert into nums select i from c;\n")


class merged_streams_test(e2e.case_t):
    def merged(self, srv, text, preexec=None, cwd=None):
        """qrun on a script, standard output and error into one pipe."""
        cwd = cwd or self.dir
        script = os.path.join(cwd, "order.sql")
        with open(script, "w") as f:
            f.write(text)
        proc = subprocess.Popen([e2e.qrun_for(preexec), "-s", script, "-u", e2e.USER, "-a", e2e.PASSWORD, srv.target()],
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                env=e2e.base_env(self.dir), cwd=cwd, start_new_session=True, preexec_fn=preexec)
        self.addCleanup(e2e.kill_group, proc)
        out, _ = proc.communicate(timeout=30)
        self.assertEqual(proc.returncode, 0, out)
        return out.decode()

    def test_a_spool_failure_stands_after_the_row_it_met(self):
        # The spool file may hold 10,000 bytes; the report is larger. The
        # message comes when a row's copy does not fit: that row is on the
        # screen already, the rows after it are not.
        os.chmod(self.dir, 0o755)
        work = os.path.join(self.dir, "work")
        os.mkdir(work)
        os.chmod(work, 0o777)
        srv = self.server(init_sql=NUMBERS_SQL)
        text = "SPOOL big.lst\nselect n from nums where n <= 2000;\nselect count(*) from nums;\n"
        out = self.merged(srv, text, preexec=e2e.as_nobody(10000), cwd=work)
        message = "Cannot write spool file big.lst: File too large; SPOOL is OFF\n"
        self.assertEqual(out.count(message), 1, out)
        before, after = out.split(message)
        self.assertTrue(before.endswith("\n"), before[-200:])
        # Nothing was lost or moved: without the message it is the plain report.
        rows = ["%12d\n" % n for n in range(1, 2001)]
        self.assertEqual(before + after, "%12s\n%12s \n" % ("N", "-") + "".join(rows) +
                         "2000 records selected\n%12s\n%12s \n%12d\n1 record selected\n" % ("COUNT(*)", "--------", 6000))
        with open(os.path.join(work, "big.lst")) as f:
            spooled = f.read()
        self.assertEqual(len(spooled), 10000)
        # The spool took the statement's text, then the report: the screen had
        # every byte of the report the spool took, and no more than the spool
        # kept in its own buffer when its write failed.
        echo = "select n from nums where n <= 2000;\n"
        self.assertTrue(spooled.startswith(echo), spooled[:100])
        self.assertTrue(before.startswith(spooled[len(echo):]), before[:200])
        self.assertLess(len(before) - (len(spooled) - len(echo)), 8192, len(before))

    def test_host_output_stands_between_the_reports(self):
        srv = self.server(init_sql=NUMBERS_SQL)
        out = self.merged(srv, "select n from nums;\nHOST echo between; echo to-stderr >&2\n"
                               "select count(*) from nums;\n")
        report = "%12s\n%12s \n" % ("N", "-") + "".join("%12d\n" % n for n in range(1, 6001))
        self.assertEqual(out, report + "6000 records selected\nbetween\nto-stderr\n" +
                         "%12s\n%12s \n%12d\n1 record selected\n" % ("COUNT(*)", "--------", 6000))


class pause_to_a_file_test(e2e.case_t):
    def test_the_pause_shows_the_rows_before_it(self):
        # Typed at a terminal, the report goes to a file: the pause counts
        # lines and waits, and the file shows all that came before it.
        srv = self.server(init_sql=NUMBERS_SQL)
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        out_path = os.path.join(self.dir, "report.txt")
        with open(out_path, "wb") as out:
            proc = subprocess.Popen([e2e.QRUN, "-u", e2e.USER, "-a", e2e.PASSWORD, srv.target()], stdin=slave,
                                    stdout=out, stderr=out, env=dict(e2e.base_env(self.dir), TERM="dumb"),
                                    cwd=self.dir, start_new_session=True)
        os.close(slave)
        self.addCleanup(e2e.kill_group, proc)

        def file_text():
            with open(out_path) as f:
                return f.read()

        def wait_for(piece, count=1, timeout=10):
            until = time.monotonic() + timeout
            while file_text().count(piece) < count:
                self.assertLess(time.monotonic(), until, file_text()[-300:])
                time.sleep(0.05)

        wait_for("QRUN> ")
        os.write(master, b"select n from nums;\n")
        pause = "\npress <return> to continue or <q> to quit. \n"
        wait_for(pause)
        text = file_text()
        self.assertTrue(text.endswith("%12s\n%12s \n" % ("N", "-") + "".join("%12d\n" % n for n in range(1, 19)) +
                                      pause), text[-300:])
        os.write(master, b"q\n")
        wait_for("QRUN> ", 2)
        os.write(master, b"EXIT\n")
        self.assertEqual(proc.wait(timeout=10), 0)
        self.assertNotIn("records selected", file_text())


class signal_end_test(e2e.case_t):
    """A signal that ends qrun while rows still come: the rows printed before
    it are in the report's file, pipe or spool, and qrun ends by that signal.
    A relay holds the answer to the third FETCH; the signal goes once qrun
    has printed the two batches before it and sleeps waiting for the third."""

    OP_FETCH = 15
    STATEMENT = "select a from t;\n"
    HEAD = "%12s\n%12s \n" % ("A", "-")
    PRINTED = HEAD + "".join("%12d\n" % n for n in range(20))

    def run_case(self, sig, output):
        srv = self.server(init_sql="create table t (a integer);\n" +
                          "".join("insert into t values (%d);\n" % i for i in range(45)))
        stall = relay.fault_t("stall", self.OP_FETCH, nth=3, after=b"select a from t", arg=12)
        r = relay.relay_t(srv.port, [stall])
        self.addCleanup(r.stop)
        script = os.path.join(self.dir, "report.sql")
        with open(script, "w") as f:
            f.write(("SPOOL spooled.lst\n" if output == "spool" else "") + self.STATEMENT)
        args = [e2e.QRUN, "-s", script, "-u", e2e.USER, "-a", e2e.PASSWORD, r.target()]
        if output == "> file":
            args += [">", "named.txt"]
        out_path = os.path.join(self.dir, "out.txt")
        with open(out_path, "wb") as out:
            proc = subprocess.Popen(args, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE if output == "pipe" else out, stderr=subprocess.PIPE,
                                    env=e2e.base_env(self.dir), cwd=self.dir, start_new_session=True)
        self.addCleanup(e2e.kill_group, proc)
        until = time.monotonic() + 20
        while not (stall.fired and self.sleeping(proc.pid)):
            self.assertLess(time.monotonic(), until, "the third batch's answer was never waited for")
            self.assertIsNone(proc.poll())
            time.sleep(0.02)
        os.kill(proc.pid, sig)
        piped, err = proc.communicate(timeout=20)
        self.assertEqual(proc.returncode, -sig, err)
        if output == "pipe":
            return piped.decode()
        path = {"spool": "spooled.lst", "> file": "named.txt"}.get(output, out_path)
        with open(os.path.join(self.dir, path)) as f:
            return f.read()

    @staticmethod
    def sleeping(pid):
        """Whether the main thread sleeps (in a wait for the server: qrun
        writes a report into its buffer without sleeping)."""
        try:
            with open("/proc/%d/task/%d/stat" % (pid, pid)) as f:
                return f.read().rpartition(")")[2].split()[0] == "S"
        except OSError:
            return False

    def test_rows_printed_before_the_signal_are_kept(self):
        cases = [(signal.SIGTERM, "file"), (signal.SIGQUIT, "file"), (signal.SIGUSR1, "file"),
                 (signal.SIGALRM, "file"), (signal.SIGTERM, "pipe"), (signal.SIGXCPU, "pipe"),
                 (signal.SIGUSR2, "> file")]
        for sig, output in cases:
            with self.subTest(signal=sig.name, output=output):
                self.assertEqual(self.run_case(sig, output), self.PRINTED)

    def test_the_spool_keeps_them_too(self):
        self.assertEqual(self.run_case(signal.SIGTERM, "spool"), self.STATEMENT + self.PRINTED)

    def test_a_reader_that_stopped_does_not_hold_the_end(self):
        # The pipe is full and qrun waits in a write of its report: what it
        # still holds cannot be written, and the signal ends it all the same,
        # after a short bound.
        srv = self.server(init_sql=NUMBERS_SQL)
        read_end, write_end = os.pipe()
        self.addCleanup(os.close, read_end)
        proc = subprocess.Popen([e2e.QRUN, "-u", e2e.USER, "-a", e2e.PASSWORD, srv.target()],
                                stdin=subprocess.PIPE, stdout=write_end, stderr=subprocess.DEVNULL,
                                env=e2e.base_env(self.dir), cwd=self.dir, start_new_session=True)
        os.close(write_end)
        self.addCleanup(e2e.kill_group, proc)
        proc.stdin.write(b"select n, n, n, n, n from nums;\n")
        proc.stdin.flush()
        until = time.monotonic() + 20
        while not (self.pipe_full(read_end) and signal_end_test.sleeping(proc.pid)):
            self.assertLess(time.monotonic(), until, "the pipe never filled")
            time.sleep(0.02)
        sent = time.monotonic()
        os.kill(proc.pid, signal.SIGTERM)
        self.assertEqual(proc.wait(timeout=20), -signal.SIGTERM)
        self.assertLess(time.monotonic() - sent, 10)

    @staticmethod
    def pipe_full(fd):
        size = fcntl.fcntl(fd, F_GETPIPE_SZ)
        waiting = struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"))[0]
        return waiting >= size


if __name__ == "__main__":
    unittest.main()
