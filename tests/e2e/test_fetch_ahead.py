"""Bulk reads with the next batch on its way: a fetch whose answer says more
rows are to come sends the next FETCH before its rows print, and the test
server steps that batch meanwhile. A user sees no difference: the report is
the same bytes, a result read to its end makes the same requests in the same
order (each FETCH the same bytes), and a result cut short by the pager's "q",
Ctrl-C or an error makes at most one FETCH more, whose answer is read before
anything else goes out. The wait for that answer keeps the cancel's bound and
the second Ctrl-C's escape.

Plan: the requests of results that end on a full batch, a short one, an empty
fetch, an error partway, a long column and an IF condition, with several rows
per fetch, read through the recording relay; "q" at the pause; Ctrl-C while
rows print, on TCP and the same-host channel; an early answer that stalls,
with one Ctrl-C and with two.
"""

import os
import re
import signal
import struct
import subprocess
import time
import unittest

import dissect
import e2e
import relay
from test_waits import CANCEL_BOUND, DROPPED_AGAIN, DROPPED_LATE, SLACK

PAUSE = "press <return> to continue or <q> to quit."
HEAD = [(13, 3), (7, 4), (13, 3), (10, 26)]  # describe, describe input, describe, open
FETCH, LONG_FETCH, GET_DATA = (15, 30), (14, 29), (4, 8)
CLOSE, COMMIT, ROLLBACK = (10, 6), (8, 11), [(8, 13), (8, 12)]
OP_FETCH = 15

INIT = ("create table t (a integer);\n" + "".join("insert into t values (%d);\n" % i for i in range(25)) +
        "create table z (n integer);\ninsert into z values (1), (2), (3), (4);\n"
        "create table l (a integer, c clob);\n" +
        "".join("insert into l values (%d, 'x%d');\n" % (i, i) for i in range(3)))
OVERFLOW = "select n from z where abs(case when n > 3 then -9223372036854775807-1 else 1 end) > 0"


def request_list(r, text):
    """(operation, request type) of the requests on the relay from the first
    one that carries `text` on; a cancel message is ("cancel",)."""
    out = []
    for m in r.requests():
        if not out and text.encode() not in m.body:
            continue
        if m.hdr.status == relay.CANCEL_STATUS:
            out.append(("cancel",))
            continue
        kind = struct.unpack(">I" if m.hdr.flag == 1 else "<I", m.body[:4])[0] & 0xFFFF if len(m.body) >= 4 else -1
        out.append((m.hdr.op, kind))
    return out


class masking_reader_t(dissect.reader_t):
    """Notes the bytes a request leaves unwritten (padding, raw tails): they
    hold whatever the send buffer held before."""

    def __init__(self, body, flag):
        super().__init__(body, flag)
        self.unwritten = []

    def take(self, n, what):
        start = self.pos
        v = super().take(n, what)
        if what.endswith("raw bytes"):
            self.unwritten.append((start, self.pos))
        return v

    def counted(self, what, limit=None):
        start = self.pos
        v = super().counted(what, limit)
        self.unwritten.append((start + 4 + len(v), self.pos))
        return v


def fetch_bodies(r, text):
    """The bodies of the FETCH requests (operation 15) from the first request
    that carries `text` on, their unwritten bytes zeroed."""
    seen, out = False, []
    for m in r.requests():
        seen = seen or text.encode() in m.body
        if seen and m.hdr.op == 15 and m.hdr.status != relay.CANCEL_STATUS:
            rd = masking_reader_t(m.body, m.hdr.flag)
            dissect.common(rd, cursor=True, session=True, inout=True)
            body = bytearray(m.body)
            for a, b in rd.unwritten:
                body[a:b] = bytes(b - a)
            out.append(bytes(body))
    return out


class complete_read_test(e2e.case_t):
    def test_requests_of_a_result_read_to_its_end(self):
        # (statement, qrun's extra arguments, the report's last line, the requests from its describe on)
        f = [FETCH]
        cases = [
            ("select a from t", [], "25 records selected", HEAD + f * 3 + [COMMIT]),
            ("select a from t", ["-m", "5"], "25 records selected", HEAD + f * 5 + [COMMIT]),
            # The end comes with the last full batch (the server steps a row ahead).
            ("select a from t where a < 20", [], "20 records selected", HEAD + f * 2 + [COMMIT]),
            ("select a from t where a < 3", ["-m", "1"], "3 records selected", HEAD + f * 3 + [COMMIT]),
            # Three rows, then the overflow: the error comes with the next fetch.
            (OVERFLOW, [], "error(-19001): integer overflow", HEAD + f * 2 + [CLOSE] + ROLLBACK),
            (OVERFLOW, ["-m", "2"], "error(-19001): integer overflow", HEAD + f * 3 + [CLOSE] + ROLLBACK),
            # Long values are read between the fetches: nothing goes ahead.
            ("select * from l", [], "3 records selected", HEAD + [LONG_FETCH] + [GET_DATA] * 3 + [CLOSE, COMMIT]),
        ]
        srv = self.server(init_sql=INIT)
        for text, extra, last, want in cases:
            with self.subTest(text=text, args=extra):
                r = relay.relay_t(srv.port)
                try:
                    res = self.session(srv, text + ";\nselect count(*) from t;\n", *extra, target=r.target())
                    got = request_list(r, text)
                    bodies = fetch_bodies(r, text)
                finally:
                    r.stop()
                self.assertEqual(res.status, 0, res)
                self.assertIn(last + "\n", res.out, res)
                self.assertTrue(res.out.endswith("%12d\n1 record selected\n" % 25), res)
                self.assertEqual(got[:len(want)], want, res)
                # The next statement follows at once: no request was left out.
                self.assertEqual(got[len(want)], HEAD[0], got)
                # Every FETCH of the result asks for the same thing.
                self.assertEqual(len(set(bodies[:want.count(FETCH)])), 1 if FETCH in want else 0, got)
                self.assertEqual(r.problems, [])
        self.assertNotIn("stepped batch dropped", srv.log())

    def test_results_one_after_another_each_read_whole(self):
        # The batch stepped ahead for one result never leaks into the next.
        srv = self.server(init_sql=INIT)
        report = "%12s\n%12s \n" % ("A", "-") + "".join("%12d\n" % i for i in range(25)) + "25 records selected\n"
        for extra in ([], ["-m", "3"], ["-m", "1"]):
            with self.subTest(args=extra):
                r = self.session(srv, "select a from t;\n" * 3, *extra)
                self.assertEqual((r.status, r.out), (0, report * 3), r)

    def test_an_if_condition_fetches_once(self):
        srv = self.server(init_sql=INIT)
        r = relay.relay_t(srv.port)
        self.addCleanup(r.stop)
        res = self.session(srv, "IF EXISTS (select a from t)\nselect count(*) from z;\n", target=r.target())
        self.assertTrue(res.out.endswith("%12d\n1 record selected\n" % 4), res)
        got = request_list(r, "select a from t")
        self.assertEqual(got[:len(HEAD) + 4], HEAD + [FETCH, CLOSE, COMMIT, HEAD[0]], got)


class cut_short_test(e2e.case_t):
    def test_q_at_the_pause_sends_one_fetch_more_then_the_close(self):
        srv = self.server(init_sql=INIT)
        t = self.pty_session(srv)
        t.send("select a from t;\n")
        t.expect(PAUSE)
        t.send("q\n")
        t.expect("QRUN> ")
        t.send("EXIT\n")
        self.assertEqual(t.wait(), 0)
        # 18 rows on the screen came from two fetches; the third was on its way.
        want = HEAD + [FETCH] * 3 + [CLOSE, COMMIT]
        log = srv.log_when("end", 1)
        self.assertEqual(requests_from_log(log, "select a from t")[:len(want) + 1], want + ROLLBACK[:1], log)

    def test_ctrl_c_while_rows_print_stops_within_one_fetch(self):
        # A script's rows go to a file while Ctrl-C (SIGINT to the group, as
        # a terminal sends it) comes; the next statement still runs. Each row
        # takes a millisecond to step, so the early answer may still be on
        # its way and then the cancel goes for it. The fetches that went out
        # cover the rows printed and at most one batch more.
        rows = 5000
        init = "create table big (a integer);\nwith recursive c(i) as (select 0 union all select i + 1 from c " \
               "where i < %d) insert into big select i from c;\n" % (rows - 1)
        slow = "select a from big where sleep(1) >= 0"
        for channel in ("off", "on"):
            with self.subTest(same_host=channel):
                srv = e2e.server_t(self.dir, "--same-host", channel, init_sql=init)
                self.addCleanup(srv.stop)
                script = os.path.join(self.dir, "cut.sql")
                with open(script, "w") as f:
                    f.write(slow + ";\nselect count(*) from big;\n")
                out_path = os.path.join(self.dir, "cut.out")
                with open(out_path, "wb") as out:
                    proc = subprocess.Popen([e2e.QRUN, "-s", script, "-u", e2e.USER, "-a", e2e.PASSWORD, srv.target()],
                                            stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                            env=e2e.base_env(self.dir), cwd=self.dir, start_new_session=True)
                    self.addCleanup(e2e.kill_group, proc)
                    srv.log_when(r"op=15 type=30 .*\n", 30, timeout=20)
                    os.killpg(proc.pid, signal.SIGINT)
                    self.assertEqual(proc.wait(timeout=20), 0)
                with open(out_path) as f:
                    text = f.read()
                self.assertNotIn("records selected", text.split("%12d\n1 record selected" % rows)[0], text)
                self.assertTrue(text.endswith("%12d\n1 record selected\n" % rows), text)
                printed = len(re.findall(r"^ +\d+$", text, re.M)) - 1  # the count's own line
                self.assertLess(printed, rows, "Ctrl-C came after the end: nothing was cut")
                after = requests_from_log(srv.log_when("end", 1), slow)[len(HEAD):]
                fetches = next((i for i, rq in enumerate(after) if rq != FETCH), len(after))
                # The rows printed came from ceil(printed / 10) fetches; one more may have gone out.
                self.assertGreaterEqual(fetches, -(-printed // 10))
                self.assertLessEqual(fetches, -(-printed // 10) + 1)
                srv.stop()


class stalled_early_answer_test(e2e.case_t):
    """The answer to the FETCH sent ahead stops halfway: the wait for it is
    the wait for any answer. One Ctrl-C sends the cancel and leaves it the
    cancel's bound; a second one drops the connection at once."""

    def run_case(self, presses):
        srv = self.server(init_sql=INIT)
        r = relay.relay_t(srv.port, [relay.fault_t("stall", OP_FETCH, nth=2, after=b"select a from t", arg=12)])
        self.addCleanup(r.stop)
        t = self.pty_session(srv, target=r.target(), timeout=60)
        t.send("select a from t;\n")
        t.expect("%12d\r\n" % 9, timeout=10)  # the first batch printed; the second is stuck
        time.sleep(0.5)
        sent = time.monotonic()
        for _ in range(presses):
            t.interrupt()
            time.sleep(0.3)
        seen = t.expect("QRUN> ", timeout=CANCEL_BOUND + SLACK).replace("\r\n", "\n")
        took = time.monotonic() - sent
        t.send("EXIT\n")
        t.wait()
        cancels = [m for m in r.requests() if m.hdr.status == relay.CANCEL_STATUS]
        return seen, took, cancels

    # Rows of the result have printed: Ctrl-C ends it without a count or an
    # error line, after the line that says why the connection went.
    def test_one_ctrl_c_waits_the_cancels_bound(self):
        seen, took, cancels = self.run_case(1)
        self.assertTrue(seen.endswith(DROPPED_LATE + "\n"), seen)
        self.assertGreater(took, CANCEL_BOUND - 1)
        self.assertLess(took, CANCEL_BOUND + SLACK)
        self.assertEqual(len(cancels), 1)

    def test_a_second_ctrl_c_ends_the_wait_at_once(self):
        seen, took, cancels = self.run_case(2)
        self.assertTrue(seen.endswith(DROPPED_AGAIN + "\n"), seen)
        self.assertLess(took, 0.3 + 1.0)
        self.assertEqual(len(cancels), 1)


def requests_from_log(log, after):
    """(operation, request type) from the server's log, from the first request whose text is `after` on."""
    out = []
    for line in log.splitlines():
        m = re.match(r"conn=\d+ op=(\d+) type=(\d+) .* text=(.*)$", line)
        if m and (out or m.group(3) == after):
            out.append((int(m.group(1)), int(m.group(2))))
    return out


if __name__ == "__main__":
    unittest.main()
