"""Faults on the wire between qrun and the server, injected by the recording
relay at chosen points of a session; every message that passes is checked by
the relay's own header table. Each fault must end in a clear error line, an
exit status of 0 or 1 and never a signal or a hang; where the connection
survives, the next statement works."""

import unittest

import e2e
import relay

INIT = "create table t (a integer);\n" + "".join("insert into t values (%d);\n" % i for i in range(25))
OP_LOGON, OP_DESCRIBE, OP_FETCH, OP_TXN = 1, 13, 15, 8

# (fault, point, expected line in stdout, whether the next statement works)
CASES = [
    ("split", OP_DESCRIBE, "25 records selected\n", True),
    ("delay", OP_FETCH, "25 records selected\n", True),
    ("foreign_cancel", OP_DESCRIBE, "recv'd intr packet with wrong id \n ", True),
    ("close", OP_DESCRIBE, "error(-30033): No Data\n", False),
    ("overlong", OP_DESCRIBE, "error(-30008): Packet Size Mismatch\n", True),  # read whole: in step
    ("truncate", OP_FETCH, "error(-30008): Packet Size Mismatch\n", True),
    ("short_total", OP_DESCRIBE, "error(-30067): \n", False),  # the client table has no text for it
    ("wrong_id", OP_FETCH, "error(-30010): Invalid Reply from server\n", False),
    ("wide", OP_DESCRIBE, "error(-30102): Client/Server not WideChar Compatible\n", False),
    ("reset", OP_FETCH, "error(-30034): Network error on server\n", False),
    ("close", OP_TXN, "error(-30033): No Data\n", False),
]


class relay_test(e2e.case_t):
    def run_with(self, srv, faults, text, raw=False):
        r = relay.relay_t(srv.port, faults, raw=raw)
        self.addCleanup(r.stop)
        res = self.session(srv, text, target=r.target())
        return r, res

    def test_clean_session_passes_the_dissector(self):
        srv = self.server(init_sql=INIT)
        r, res = self.run_with(srv, [], "select * from t;\ninsert into t values (99);\n")
        self.assertEqual(res.status, 0, res)
        self.assertEqual(r.problems, [])
        self.assertTrue(any(m.hdr.op == OP_DESCRIBE for m in r.requests()))

    def test_faults(self):
        for kind, op, line, survives in CASES:
            with self.subTest(fault=kind, op=op):
                srv = e2e.server_t(self.dir, init_sql=INIT)
                self.addCleanup(srv.stop)
                r, res = self.run_with(srv, [relay.fault_t(kind, op, after=b"select * from t")],
                                      "select * from t;\nselect count(*) from t;\n")
                self.assertClean(res)
                self.assertIn(line, res.out)
                if survives:
                    self.assertTrue(res.out.endswith("1 record selected\n"), res)
                else:
                    # The connection is broken or gone: the next statement fails at once.
                    self.assertRegex(res.out.split(line, 1)[1], r"error\(-300(33|34)\)")
                srv.stop()

    def test_logon_faults(self):
        for kind in ("close", "overlong", "short_total", "reset"):
            with self.subTest(fault=kind):
                srv = e2e.server_t(self.dir)
                self.addCleanup(srv.stop)
                r, res = self.run_with(srv, [relay.fault_t(kind, OP_LOGON)], "select 1;\n")
                self.assertClean(res)
                self.assertEqual(res.status, 1, res)
                self.assertRegex(res.out, r"error\(-\d+\): ")
                srv.stop()


if __name__ == "__main__":
    unittest.main()
