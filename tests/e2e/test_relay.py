"""The wire between qrun and the server, seen by the recording relay.

Whole sessions in every peer mode of the server pass through the relay, whose
dissector walks every message of both directions field by field: a finding
fails the test. Faults injected by the relay at five points of a session
(server lookup, logon, describe, fetch, commit) must each end in a clear error
line (or in the session going on unharmed where the fault is harmless), an exit
status of 0 or 1, never a signal or a hang; where the connection survives, the
next statement works."""

import collections
import concurrent.futures
import copy
import os
import re
import subprocess
import time
import unittest

import dissect
import e2e
import relay

OP_LOGON, OP_DESCRIBE, OP_FETCH, OP_TXN = 1, 13, 15, 8

# ---------------------------------------------------------------- dissected sessions

BIG_ROWS, BIG_LEN = 12, 6000  # ten rows of a fetch answer are over 50,000 bytes
CLOB_LEN = 200000

INIT = ("create table every_type (i integer, s smallint, t tinyint, b bigint, r real, d double,"
        " n numeric(12,2), m money, dt date, tm time, ts timestamp, c char(5), v varchar(20),"
        " bn binary(4), vb varbinary(8), bt bit, cl clob);\n"
        "insert into every_type values (1, -2, 255, -9000000000, 1.5, 2.25, 12345.67, -9.99,"
        " '2020-11-05', '12:34:56.250', '2020-11-05 12:34:56', 'ab', 'hello', x'01020304', x'0aff', 1, 'a clob');\n"
        "insert into every_type values (null, null, null, null, null, null, null, null, null, null, null,"
        " null, null, null, null, null, null);\n"
        "create index every_i on every_type (i);\n"
        "create table wide (%s);\ninsert into wide values (%s);\n"
        "create table big (k integer, v varchar(%d));\n%s"
        "create table lc (k integer, c clob);\n"
        "insert into lc values (1, replace(hex(zeroblob(%d)), '0', 'x'));\n"
        % (", ".join("c%d integer" % i for i in range(60)), ", ".join(str(i) for i in range(60)), BIG_LEN,
           "".join("insert into big values (%d, '%s');\n" % (i, "y" * BIG_LEN) for i in range(BIG_ROWS)),
           CLOB_LEN // 2))

SESSION = """select * from every_type;
select * from wide;
select k, v from big;
select k, length(c) from lc;
select c from lc;
select i, v from every_type where i = ?;
N
1
select v from every_type where v = ? or i = ?;
N
hello
Y
insert into every_type (i, v) values (5, 'five');
update every_type set i = 6 where i = 5;
select * from nosuch;
TABLE every_type
INDEXES every_type
SET AUTOCOMMIT OFF
insert into every_type (i) values (7);
rollback;
delete from every_type where i = 6;
commit;
CONNECT TO '%s' AS 'second' USER '%s' USING '%s';
select count(*) from every_type;
DISCONNECT 'second';
select count(*) from every_type;
"""

# Byte order x protocol version x capability bit 0, then the key-exchange logon
# in both byte orders and a server that wants the older execute request.
PEER_MODES = [order + version + cap
              for order in ([], ["--byte-order", "big"])
              for version in ([], ["--peer-version", "1400"], ["--peer-version", "1399"])
              for cap in ([], ["--cap-bit0"])] + [
    ["--logon", "dh"], ["--byte-order", "big", "--logon", "dh"], ["--fault", "legacy-exec"]]


def run_parallel(fn, items, workers=6):
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        return list(pool.map(fn, items))


def feed(conv, m, hdr=None, body=None):
    hdr = hdr or m.hdr
    return (conv.request if m.direction == "rq" else conv.answer)(hdr, m.body if body is None else body)


def caught(messages, snapshots, k, body):
    """Whether a conversation over `messages` in which message k carries `body`
    instead (its total adjusted) finds something at k or later."""
    conv = copy.deepcopy(snapshots[k])
    if feed(conv, messages[k], relay.header_t(messages[k].hdr.with_fields(total=relay.HDR + len(body))), body):
        return True
    return any(feed(conv, m) for m in messages[k + 1:])


class dissected_session_test(e2e.case_t):
    def session_in(self, mode):
        srv = e2e.server_t(self.dir, *mode, init_sql=INIT)
        r = relay.relay_t(srv.port)
        try:
            text = SESSION % (r.target(db="second"), e2e.USER, e2e.PASSWORD)
            res = self.session(srv, text, target=r.target(), timeout=30)
        finally:
            r.stop()
            srv.stop()
        return r, res

    def test_every_message_of_every_peer_mode_dissects(self):
        results = run_parallel(self.session_in, PEER_MODES)
        base = None
        for mode, (r, res) in zip(PEER_MODES, results):
            with self.subTest(mode=" ".join(mode) or "default"):
                self.assertEqual(res.status, 0, res)
                self.assertEqual(r.problems, [], "\n".join(r.problems))
                self.assertEqual(r.dissected + len(r.notes), len(r.messages), r.notes)
                seen = collections.Counter((m.direction, m.hdr.op) for m in r.messages if m.hdr.name == "netfns")
                # Servers below protocol 1400 get the older fetch requests.
                fetches = (12, 5) if "1399" in mode else (15, 14)
                for op in (1, 4, 7, 8, 10, 13) + fetches:
                    self.assertTrue(seen[("rq", op)] and seen[("rp", op)], (op, seen))
                self.assertEqual(len({m.conn for m in r.messages}), 2)
                self.assertIn("error(-19001)", res.out)
                self.assertIn(str(CLOB_LEN), res.out)
                if base is None:
                    base = res.out
                    self.assertTrue(res.out.endswith("1 record selected\n"), res)
                else:
                    self.assertEqual(res.out, base)
                if mode == ["--fault", "legacy-exec"]:
                    self.assertTrue(seen[("rq", 2)], seen)

    def test_refusals_and_server_faults_dissect(self):
        # The logon's other roads and the server's error answers: qrun's side of
        # each must still follow the tables, and so must the server's.
        faults = ["logon-refuse1", "logon-refuse2", "logon-version3", "logon-md5", "logon-kind1", "logon-kind3",
                  "logon-length", "netinit-status", "nodename-error", "idcase-empty", "exit-20217", None]

        def one(fault):
            srv = e2e.server_t(self.dir, *(["--fault", fault] if fault else []), init_sql=INIT)
            r = relay.relay_t(srv.port)
            try:
                # No fault: a wrong password.
                pw = [] if fault else ["-a", "wrong"]
                res = self.qrun(["-u", e2e.USER, "-a", e2e.PASSWORD] + pw + [r.target()], "select 1 from (select 1);\n")
            finally:
                r.stop()
                srv.stop()
            return r, res

        for fault, (r, res) in zip(faults, run_parallel(one, faults)):
            with self.subTest(fault=fault or "wrong password"):
                self.assertClean(res)
                # An error line, or the lost-server exit of -20217.
                self.assertRegex(res.out + res.err, r"error\(-?\d+\)|self exiting")
                self.assertEqual(r.problems, [], "\n".join(r.problems))
                self.assertEqual(r.dissected + len(r.notes), len(r.messages), r.notes)

    def test_the_dissector_misses_no_length_fault(self):
        # Four bytes more or fewer in any one message of a real session, in
        # either byte order, must be found there or later in the conversation.
        for mode in ([], ["--byte-order", "big", "--logon", "dh"]):
            r, res = self.session_in(mode)
            self.assertEqual(r.problems, [])
            messages = [m for m in r.messages if m.conn == 1]
            conv, snapshots = dissect.conversation_t(), []
            for m in messages:
                snapshots.append(copy.deepcopy(conv))
                self.assertEqual(feed(conv, m), [])
            missed = []
            for k, m in enumerate(messages):
                if len(m.body) < 4:
                    continue
                for name, body in (("4 bytes more", m.body + b"\0\0\0\0"), ("4 bytes fewer", m.body[:-4])):
                    if not caught(messages, snapshots, k, body):
                        missed.append("%r: %s" % (m, name))
            self.assertEqual(missed, [], mode)

    def test_tls_is_dissected_up_to_the_handshake(self):
        cert, key = os.path.join(self.dir, "cert.pem"), os.path.join(self.dir, "key.pem")
        made = subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-sha256", "-nodes", "-days", "1",
                               "-subj", "/CN=127.0.0.1", "-keyout", key, "-out", cert],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        if made.returncode != 0:
            raise unittest.SkipTest("openssl cannot make a certificate")
        srv = self.server("--tls-cert", cert, "--tls-key", key)
        r = relay.relay_t(srv.port)
        self.addCleanup(r.stop)
        res = self.session(srv, "select 5 from (select 1);\n", "-S", "BASIC", target=r.target())
        self.assertEqual(res.status, 0, res)
        self.assertTrue(res.out.endswith("1 record selected\n"), res)
        self.assertEqual(r.problems, [])
        # The clear server lookup is read; everything after it is TLS records.
        self.assertEqual(r.dissected, 2)
        self.assertEqual(r.notes, ["connection 1: TLS starts here; the rest of the connection is not dissected"])

    def test_a_cancel_message_dissects(self):
        # The relay's port has no same-host channel beside it: qrun falls back to TCP.
        srv = self.server()
        r = relay.relay_t(srv.port)
        self.addCleanup(r.stop)
        t = self.pty_session(srv, target=r.target())
        t.send("select sleep(5000) from (select 1);\n")
        time.sleep(0.5)
        t.interrupt()
        t.expect("error(-30001): Query aborted on user request", timeout=2)
        t.expect("QRUN> ", timeout=2)
        t.send("select 7 from (select 1);\n")
        t.expect("1 record selected", timeout=4)
        t.send("EXIT\n")
        self.assertEqual(t.wait(), 0)
        cancels = [m for m in r.requests() if m.hdr.status == relay.CANCEL_STATUS]
        self.assertEqual(len(cancels), 1, r.messages)
        self.assertEqual(r.problems, [], "\n".join(r.problems))
        self.assertEqual(r.dissected + len(r.notes), len(r.messages), r.notes)


# ---------------------------------------------------------------- faults

FAULT_INIT = "create table t (a integer);\n" + "".join("insert into t values (%d);\n" % i for i in range(25))
STATEMENT = b"select * from t"
ROWS, NEXT = "25 records selected\n", "1 record selected\n"
NO_DATA = "error(-30033): No Data\n"
RESET = "error(-30034): Network error on server\n"
MISMATCH = "error(-30008): Packet Size Mismatch\n"
SHORT_TOTAL = "error(-30067): INTERFACE not supported\n"  # the main table's text: the client's has none
NOT_UNDERSTOOD = "error(65280): the server's answer was not understood\n"  # a code no table knows
WRONG_ID = "error(-30010): Invalid Reply from server\n"
WIDE = "error(-30102): Client/Server not WideChar Compatible\n"
FOREIGN = "recv'd intr packet with wrong id \n "
LOGON_FAILED = "error(-20054): Database not specified or improperly specified\n"

# What a cell of the table expects: the line (None: no line of its own) and
#   "works": the session goes on as if nothing happened;
#   "next": an error line, then the next statement works (the answer was read
#           whole, so the stream is still in step);
#   "broken": an error line; the connection is gone or marked broken, so the
#           next statement fails at once, unsent;
#   "exit": the start-up fails: that line alone and status 1.
WORKS = (None, "works")


def ends(line):
    return (line, "exit")


def goes_on(line):
    return (line, "next")


def breaks(line):
    return (line, "broken")


POINTS = ("lookup", "logon", "describe", "fetch", "commit")
TABLE = {
    # fault:        server lookup       logon               describe              fetch                 commit
    "split":          (WORKS,             WORKS,              WORKS,                WORKS,                WORKS),
    "delay":          (WORKS,             WORKS,              WORKS,                WORKS,                WORKS),
    "foreign_cancel": ((FOREIGN, "works"),) * 5,
    "close":          (ends(NO_DATA),     ends(LOGON_FAILED), breaks(NO_DATA),      breaks(NO_DATA),      breaks(NO_DATA)),
    "reset":          (ends(RESET),       ends(LOGON_FAILED), breaks(RESET),        breaks(RESET),        breaks(RESET)),
    # The lookup's answer is a bare header: there is nothing to cut.
    "truncate":       (WORKS,             ends(LOGON_FAILED), goes_on(MISMATCH),    goes_on(MISMATCH),    goes_on(MISMATCH)),
    "overlong":       (ends(MISMATCH),    ends(LOGON_FAILED), goes_on(MISMATCH),    goes_on(MISMATCH),    goes_on(MISMATCH)),
    "short_total":    (ends(SHORT_TOTAL), ends(LOGON_FAILED), breaks(SHORT_TOTAL),  breaks(SHORT_TOTAL),  breaks(SHORT_TOTAL)),
    "wrong_id":       (ends(WRONG_ID),    ends(LOGON_FAILED), breaks(WRONG_ID),     breaks(WRONG_ID),     breaks(WRONG_ID)),
    "wide":           (ends(WIDE),        ends(LOGON_FAILED), breaks(WIDE),         breaks(WIDE),         breaks(WIDE)),
    "flip_status":    (ends(NOT_UNDERSTOOD), ends(LOGON_FAILED), goes_on(NOT_UNDERSTOOD), goes_on(NOT_UNDERSTOOD),
                       goes_on(NOT_UNDERSTOOD)),
}


def fault_at(kind, point):
    """The relay fault for a point: the lookup is the connection's first
    request; the logon's first answer is the challenge; the rest count from
    the request that carries the user's statement."""
    if point == "lookup":
        return relay.fault_t(kind, None)
    if point == "logon":
        return relay.fault_t(kind, OP_LOGON)
    op = {"describe": OP_DESCRIBE, "fetch": OP_FETCH, "commit": OP_TXN}[point]
    return relay.fault_t(kind, op, after=STATEMENT)


class relay_fault_test(e2e.case_t):
    def test_fault_table(self):
        srv = self.server(init_sql=FAULT_INIT)
        cases = [(kind, point, cell) for kind, row in TABLE.items() for point, cell in zip(POINTS, row)]

        def one(case):
            f = fault_at(case[0], case[1])
            r = relay.relay_t(srv.port, [f])
            try:
                res = self.session(srv, "select * from t;\nselect count(*) from t;\n", target=r.target())
            finally:
                r.stop()
            return f, r, res

        for (kind, point, (line, outcome)), (f, r, res) in zip(cases, run_parallel(one, cases)):
            with self.subTest(fault=kind, point=point):
                self.assertTrue(f.fired, "the fault never fired")
                self.assertClean(res)
                # The relay's own changes are not the session's: what qrun and
                # the server wrote must still dissect.
                self.assertEqual(r.problems, [], "\n".join(r.problems))
                if outcome == "exit":
                    self.assertEqual((res.status, res.out), (1, line), res)
                    continue
                self.assertEqual(res.status, 0, res)
                if line is not None:
                    self.assertIn(line, res.out, res)
                if outcome == "works":
                    self.assertIn(ROWS, res.out, res)
                    self.assertNotIn("error(", res.out, res)
                elif point == "commit":
                    # Every row came before the commit failed.
                    self.assertRegex(res.out, r"\n +24\n(.|\n)*" + re.escape(line))
                rest = res.out.split(line, 1)[1] if line else res.out
                if outcome in ("works", "next"):
                    self.assertTrue(rest.endswith(NEXT), res)
                    self.assertEqual(res.out.count("error("), 0 if outcome == "works" else 1, res)
                else:
                    self.assertIn("select count(*) from t;\n*\n" + RESET, rest, res)
                    self.assertNotIn("record selected", rest, res)

    def test_an_internal_report_goes_to_the_error_stream(self):
        # A fetch answer that names neither side as its receiver: the decoder
        # reports it (a PANIC line) and the statement fails; the report
        # itself holds only the error line, and the session goes on.
        srv = self.server(init_sql=FAULT_INIT)
        f = relay.fault_t("receiver", OP_FETCH, after=STATEMENT)
        r = relay.relay_t(srv.port, [f])
        try:
            res = self.session(srv, "select * from t;\nselect count(*) from t;\n", target=r.target())
        finally:
            r.stop()
        self.assertTrue(f.fired, "the fault never fired")
        self.assertClean(res)
        self.assertIn("error(-20000): SQL internal error\n", res.out, res)
        self.assertTrue(res.out.endswith(NEXT), res)
        self.assertNotIn("PANIC", res.out, res)
        self.assertRegex(res.err, r":\tPANIC - +COMM +dsn_umsh_sn_fst2?_t +client or server PID \d+\n", res)


if __name__ == "__main__":
    unittest.main()
