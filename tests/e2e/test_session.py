"""Whole sessions against the test server: SELECT of every type with NULLs
cell by cell, wide and long results, long values read in pieces, a fetch that
fails partway, DML counts, errors, scripts and the ">" file, TLS, a server
gone, IPv6, the connection table (CONNECT, SET CONNECTION, DISCONNECT) and
parameter prompts."""

import os
import re
import sqlite3
import unittest

import e2e

TYPES_SQL = """
create table every_type (i integer, s smallint, t tinyint, b bigint, r real, d double,
  n numeric(12,2), m money, dt date, tm time, ts timestamp, c char(5), v varchar(20));
insert into every_type values (1, -2, 3, -9000000000, 1.5, 2.25, 12345.67, 9.99,
  '2020-11-05', '12:34:56', '2020-11-05 12:34:56', 'ab', 'hello');
insert into every_type values (null, null, null, null, null, null, null, null, null, null, null, null, null);
"""


def requests(log, after):
    """(operation, request type) of the requests from the first one whose text is `after` on."""
    out = []
    for line in log.splitlines():
        m = re.match(r"conn=\d+ op=(\d+) type=(\d+) .* text=(.*)$", line)
        if m and (out or m.group(3) == after):
            out.append((int(m.group(1)), int(m.group(2))))
    return out


class select_test(e2e.case_t):
    def test_every_type_with_nulls(self):
        srv = self.server(init_sql=TYPES_SQL)
        r = self.session(srv, "select * from every_type;\n")
        self.assertEqual(r.status, 0, r)
        self.assertNotIn("error", r.err, r)
        for value in ("-9000000000", "12345.67", "hello", "12:34:56", "2.25"):
            self.assertIn(value, r.out)
        self.assertTrue(r.out.endswith("2 records selected\n"), r)

    def test_many_columns_and_long_answers(self):
        cols = ", ".join("c%d integer" % i for i in range(60))
        vals = ", ".join(str(i) for i in range(60))
        rows = "".join("insert into wide values (%s);\n" % vals for _ in range(3))
        long_rows = "".join("insert into big values (%d, '%s');\n" % (i, "x" * 1000) for i in range(60))
        srv = self.server(init_sql="create table wide (%s);\n%s create table big (k integer, v varchar(1000));\n%s"
                          % (cols, rows, long_rows))
        r = self.session(srv, "select * from wide;\nselect * from big;\n")
        self.assertEqual(r.status, 0, r)
        self.assertIn("3 records selected\n", r.out)
        self.assertTrue(r.out.endswith("60 records selected\n"), r)
        self.assertGreaterEqual(r.out.count("x" * 70), 60)
        # Exactly: 60 INTEGER columns of 12, and rows of 1,015 characters,
        # all wrapped at 78.
        wide = (headings([("C%d" % i, 12, right) for i in range(60)]) +
                wrapped(" ".join(right(str(i), 12) for i in range(60)) + "\n") * 3 + "3 records selected\n")
        big = (headings([("K", 12, right), ("V", 1002, left)]) +
               "".join(wrapped(right(str(i), 12) + " " + left("x" * 1000, 1002) + "\n") for i in range(60)) +
               "60 records selected\n")
        self.assertEqual(r.out, wide + big)
        # The describe into 50 columns reports 60: the area grows and the
        # statement is described again before the open.
        want = [(13, 3), (7, 4), (13, 3), (13, 3), (10, 26), (15, 30), (8, 11)]
        self.assertEqual(requests(srv.log(), "select * from wide")[:len(want)], want, srv.log())

    def test_dml_ddl_and_errors(self):
        srv = self.server()
        r = self.session(srv, "create table t (a integer);\ninsert into t values (1);\ninsert into t select a + 1 from t;\n"
                              "update t set a = a * 10;\ndelete from t where a = 10;\nselect * from nosuch;\n"
                              "select count(*) from t;\n")
        self.assertEqual(r.status, 0, r)
        self.assertIn("1 record inserted.\n1 record inserted.\n2 records updated.\n1 record deleted.\n", r.out)
        self.assertRegex(r.out, r"\nerror\(-19001\): [^\n]*no such table: nosuch\n")
        self.assertTrue(r.out.endswith("1 record selected\n"), r)


def left(text, width):
    return text.ljust(width)


def right(text, width):
    return text.rjust(width)


def wrapped(text, size=78):
    """Report text as the pager writes it: pieces of `size` characters, each
    cut early at a newline of its own and followed by a newline, then the rest
    as it is."""
    out = ""
    while len(text) >= size:
        nl = text.find("\n", 0, size)
        cut, rest = (nl, nl + 1) if nl >= 0 else (size, size)
        out, text = out + text[:cut] + "\n", text[rest:]
    return out + text


def headings(cols, size=78):
    """The heading and dash lines of (heading, width, align) columns, printed
    alternately in pieces of `size` while the dash line, its newline left
    out, is longer than that."""
    head = " ".join(align(h, w) for h, w, align in cols) + "\n"
    dash = "".join(align("-" * len(h), w) + " " for h, w, align in cols) + "\n"
    out = ""
    while len(dash) > size + 1:
        out += wrapped(head[:size], size) + wrapped(dash[:size], size)
        head, dash = head[size:], dash[size:]
    return out + head + dash


EXACT_TYPES_SQL = """
create table typed (i integer, s smallint, t tinyint, b bigint, r real, d double, n numeric(12,2), m money,
  dt date, tm time, ts timestamp, c char(5), v varchar(20), bi bit, vb varbinary(4), m1 money(1,0), m9 money(9,2),
  m12 money(12,2), m13 money(13,2), n1 numeric(1,0), n3 numeric(3,2), n20 numeric(20,4));
insert into typed values (1, -2, 3, -9000000000, 1.5, 2.25, 12345.67, 9.99, '2020-11-05', '12:34:56',
  '2020-11-05 12:34:56', 'ab', 'hello', 1, x'0aff', 7, -1234567.89, 1.5, -2.25, 4, -3.33, 12.5);
insert into typed (i) values (null);
"""

# (heading, column width, alignment, text of the first row's value); REAL and
# DOUBLE bring their own width (7 + 11 and 15 + 19 digits with the point and a
# sign place); VARBINARY's text is right-aligned in one more than its hex
# buffer (2 x 4 + 1), and its heading is as wide. Character, date and time
# values are left-aligned.
TYPED = [("I", 12, right, "1"), ("S", 8, right, "-2"), ("T", 4, right, "3"), ("B", 22, right, "-9000000000"),
         ("R", 20, right, "       1.50000000000"), ("D", 36, right, "               2.2500000000000000000"),
         ("N", 15, right, "12345.67"), ("M", 18, right, "9.99"), ("DT", 12, left, "11/05/2020"),
         ("TM", 14, left, "12:34:56:000"), ("TS", 25, left, "11/05/2020 12:34:56:000"), ("C", 7, left, "ab"),
         ("V", 22, left, "hello"), ("B", 1, right, "1"), ("VB", 10, right, "      0aff"),
         # MONEY cells are never narrower than 16, nor are their headings.
         ("M1", 16, right, "7."), ("M9", 16, right, "-1234567.89"), ("M12", 16, right, "1.50"),
         ("M13", 16, right, "-2.25"), ("N1", 4, right, "4"), ("N3", 6, right, "-3.33"),
         ("N20", 23, right, "12.5000")]


class exact_report_test(e2e.case_t):
    """Reports compared byte for byte, over the same-host channel and over TCP."""

    def servers(self, init_sql):
        return [(channel, self.server("--same-host", channel, init_sql=init_sql)) for channel in ("on", "off")]

    def test_every_type_and_nulls_cell_by_cell(self):
        cols = [(h, w, a) for h, w, a, _ in TYPED]
        row = " ".join(a(v, w) for _, w, a, v in TYPED) + "\n"
        # A NULL is a blank in its column's width (REAL and DOUBLE included,
        # so the columns after them stay in place).
        nulls = " ".join(a(" ", w) for h, w, a, _ in TYPED) + "\n"
        for channel, srv in self.servers(EXACT_TYPES_SQL):
            for linesize in (1000, 78):
                with self.subTest(same_host=channel, linesize=linesize):
                    r = self.session(srv, "SET LINESIZE %d\nselect * from typed;\n" % linesize)
                    want = headings(cols, linesize) + wrapped(row, linesize) + wrapped(nulls, linesize)
                    self.assertEqual((r.status, r.out), (0, want + "2 records selected\n"), r)

    def test_clob_of_200000_characters_in_pieces(self):
        # Every piece differs from the others, so a lost, repeated or misplaced
        # piece shows in the text.
        doc = "".join("%06d," % i for i in range(28572))[:200000]
        init = ("create table lc (k integer, doc clob);\ninsert into lc values (1, '%s');\n"
                "insert into lc values (2, null);\ninsert into lc values (3, 'short');\n" % doc)
        # The long column takes no place in the row line; its value follows
        # the row, ended by one newline; a NULL value prints nothing.
        want = (right("K", 12) + " \n" + right("-", 12) + "  \nDOC\n--- \n" + right("1", 12) + " \n" + doc + "\n" +
                right("2", 12) + " \n" + right("3", 12) + " \nshort\n3 records selected\n")
        for channel, srv in self.servers(init):
            with self.subTest(same_host=channel):
                r = self.session(srv, "select * from lc;\n")
                self.assertEqual(r.status, 0, r)
                self.assertEqual(len(r.out), len(want))
                self.assertTrue(r.out == want, "the CLOB report differs at %d" %
                                next((i for i, (a, b) in enumerate(zip(r.out, want)) if a != b), -1))
                pieces = re.findall(r"op=4 type=8 .* sqlcode=0 ", srv.log())
                # 200,000 characters need more than three pieces.
                self.assertGreaterEqual(len(pieces), 4, srv.log())

    def test_blob_of_100000_bytes_in_pieces(self):
        # Binary long values print as lower-case hexadecimal pairs; an empty
        # one and a NULL one print nothing, not even the newline.
        init = ("create table lb (k integer, data blob);\n"
                "insert into lb values (1, zeroblob(0));\ninsert into lb values (2, null);\n"
                "insert into lb values (3, x'00ff10');\n"
                "with recursive c(i) as (select 0 union all select i + 1 from c where i < 99999)"
                " insert into lb select 4, cast(group_concat(char(65 + i % 26), '') as blob) from c;\n")
        data = bytes(65 + i % 26 for i in range(100000)).hex()
        want = (right("K", 12) + " \n" + right("-", 12) + "  \nDATA\n---- \n" + right("1", 12) + " \n" +
                right("2", 12) + " \n" + right("3", 12) + " \n00ff10\n" + right("4", 12) + " \n" + data + "\n" +
                "4 records selected\n")
        for channel, srv in self.servers(init):
            with self.subTest(same_host=channel):
                r = self.session(srv, "select * from lb;\n")
                self.assertEqual(r.status, 0, r)
                self.assertTrue(r.out == want, "the BLOB report differs at %d" %
                                next((i for i, (a, b) in enumerate(zip(r.out, want)) if a != b),
                                     min(len(r.out), len(want))))


    def test_fetch_that_fails_partway_prints_only_rows_it_received(self):
        # The fourth row overflows. The fault answers the failing fetch with
        # the error and no rows, yet counts the rows stepped before it: qrun
        # prints the rows earlier fetches delivered, never the unfilled
        # buffers that the count would reach.
        init = "create table z (n integer);\ninsert into z values (1), (2), (3), (4);\n"
        query = "select n from z where abs(case when n > 3 then -9223372036854775807-1 else 1 end) > 0;\n"
        error = "error(-19001): integer overflow\n"
        rows = headings([("N", 12, right)]) + right("1", 12) + "\n" + right("2", 12) + "\n"
        cases = [([], error), (["-m", "3"], error), (["-m", "2"], rows + "2 records selected\n" + error)]
        for channel, srv in [(c, self.server("--same-host", c, "--fault", "fetch-error-rowcount", init_sql=init))
                             for c in ("on", "off")]:
            for extra, want in cases:
                with self.subTest(same_host=channel, args=extra):
                    r = self.session(srv, query, *extra)
                    self.assertEqual((r.status, r.out), (0, want), r)


class script_test(e2e.case_t):
    def script(self, text):
        path = os.path.join(self.dir, "script.sql")
        with open(path, "w") as f:
            f.write(text)
        return path

    def test_error_count_at_end_of_script(self):
        srv = self.server()
        path = self.script("create table t (a integer);\nselect * from nosuch;\ninsert into t values (1);\n")
        r = self.qrun(["-s", path, "-u", e2e.USER, "-a", e2e.PASSWORD, srv.target()])
        self.assertEqual((r.status, r.err), (0, "Nr of errors detected = 1\n"), r)
        self.assertIn("1 record inserted.\n", r.out)
        self.assertNotIn("QRUN> ", r.out)

    def test_endings(self):
        srv = self.server()
        cases = [("EXIT\nselect 1;\n", 0), ("QUIT\n", 0), ("select 1;\n", 0), ("", 0)]
        for text, status in cases:
            with self.subTest(text=text):
                r = self.session(srv, text)
                self.assertEqual(r.status, status, r)
                self.assertEqual(r.err.count("Nr of errors"), 0, r)

    def test_output_file_takes_both_streams(self):
        srv = self.server()
        out = os.path.join(self.dir, "out.txt")
        r = self.qrun(["-u", e2e.USER, "-a", e2e.PASSWORD, srv.target(), ">", out], "select * from nosuch;\n")
        self.assertEqual((r.status, r.out), (0, ""), r)
        with open(out) as f:
            self.assertIn("error(-19001)", f.read())

    def test_output_file_forms(self):
        # ">" and the name as two words, or one word: ">", one separating
        # character, then the name. The file takes both streams: rows, the
        # echo of a failing statement with its marker, the error line and
        # the error count.
        srv = self.server(init_sql="create table t (a integer);\n")
        path = self.script("insert into t values (1);\nselect *\tfrom  nosuch;\n")
        want = ("1 record inserted.\nselect * from  nosuch;\n*\nerror(-19001): no such table: nosuch\n"
                "Nr of errors detected = 1\n")
        for words, name in (([">", "a.txt"], "a.txt"), (["> b.txt"], "b.txt"), ([">xc.txt"], "c.txt")):
            with self.subTest(words=words):
                r = self.qrun(["-s", path, "-u", e2e.USER, "-a", e2e.PASSWORD, srv.target()] + words)
                self.assertEqual((r.status, r.out, r.err), (0, "", ""), r)
                with open(os.path.join(self.dir, name)) as f:
                    self.assertEqual(f.read(), want)

    def test_no_print_and_fetch_rows(self):
        srv = self.server(init_sql="create table t (a integer);\n" +
                          "".join("insert into t values (%d);\n" % i for i in range(25)))
        r = self.session(srv, "select * from t;\n", "-d", "-m", "25")
        self.assertEqual(r.status, 0, r)
        self.assertEqual(r.out, "25 records selected\n", r)


class tls_test(e2e.case_t):
    def test_tls_with_basic_a_ca_file_and_a_wrong_ca(self):
        cert, key = os.path.join(self.dir, "cert.pem"), os.path.join(self.dir, "key.pem")
        made = e2e.subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-sha256", "-nodes", "-days", "1",
                                   "-subj", "/CN=127.0.0.1", "-keyout", key, "-out", cert],
                                  stdout=e2e.subprocess.DEVNULL, stderr=e2e.subprocess.DEVNULL, timeout=60)
        if made.returncode != 0:
            raise unittest.SkipTest("openssl cannot make a certificate")
        srv = self.server("--tls-cert", cert, "--tls-key", key)
        for value in ("BASIC", cert):
            with self.subTest(ca=value):
                r = self.session(srv, "select 5 from (select 1);\n", "-S", value)
                self.assertEqual(r.status, 0, r)
                self.assertTrue(r.out.endswith("1 record selected\n"), r)
        # A CA file that does not hold the server's certificate: the handshake fails.
        r = self.session(srv, "select 5 from (select 1);\n", "-S", key)
        self.assertEqual((r.status, r.out), (1, "error(-18104): BQ - SSL connection attempt failed\n"), r)


class server_gone_test(e2e.case_t):
    def test_server_gone_between_statements(self):
        # On Linux the next send would end qrun with SIGPIPE; it must print an
        # error line and go on instead.
        srv = self.server()
        env = e2e.base_env(self.dir)
        proc = e2e.subprocess.Popen([e2e.QRUN, "-u", e2e.USER, "-a", e2e.PASSWORD, srv.target()],
                                    stdin=e2e.subprocess.PIPE, stdout=e2e.subprocess.PIPE,
                                    stderr=e2e.subprocess.DEVNULL, env=env, cwd=self.dir, start_new_session=True)
        self.addCleanup(e2e.kill_group, proc)
        proc.stdin.write(b"select 1 from (select 1);\n")
        proc.stdin.flush()
        seen = b""
        deadline = e2e.time.monotonic() + 10
        while b"1 record selected\n" not in seen and e2e.time.monotonic() < deadline:
            r, _, _ = e2e.select.select([proc.stdout], [], [], 0.2)
            if r:
                seen += e2e.os.read(proc.stdout.fileno(), 4096)
        self.assertIn(b"1 record selected\n", seen)
        srv.stop()
        out, _ = proc.communicate(b"select 2 from (select 1);\nselect 3 from (select 1);\n", timeout=10)
        self.assertEqual(proc.returncode, 0, out)
        self.assertRegex(out.decode(), r"error\(-3003[34]\): [^\n]+\n(.|\n)*error\(-3003[34]\): [^\n]+\n$")


class ipv6_test(e2e.case_t):
    def test_select_over_ipv6_loopback(self):
        try:
            probe = e2e.socket.socket(e2e.socket.AF_INET6)
            probe.bind(("::1", 0))
            probe.close()
        except OSError:
            raise unittest.SkipTest("no IPv6 loopback")
        srv = self.server()
        r = self.session(srv, "select 5 from (select 1);\n", target=srv.target(host="[::1]"))
        self.assertEqual(r.status, 0, r)
        self.assertTrue(r.out.endswith("1 record selected\n"), r)


class connection_test(e2e.case_t):
    def test_connect_and_disconnect_a_second_connection(self):
        srv = self.server()
        text = ("CONNECT TO '%s' AS 'c2' USER '%s' USING '%s';\nselect 6 from (select 1);\nDISCONNECT 'c2';\n"
                "DISCONNECT 'c2';\n" % (srv.target(db="second"), e2e.USER, e2e.PASSWORD))
        r = self.session(srv, text)
        self.assertEqual(r.status, 0, r)
        self.assertIn("1 record selected\n", r.out)
        self.assertTrue(r.out.endswith("error(-20219): Invalid connection name\n"), r)
        self.assertEqual(srv.log().count("logon user=%s accepted" % e2e.USER), 2, srv.log())


def show_connections(rows):
    """The SHOW CONNECTION listing of (database, name, is default, is current) rows."""
    if not rows:
        return "No databases connected \n"
    fmt = "    %-16.16s%-27.27s%-20.20s%-12.12s\n"
    out = fmt % ("DATABASE", "CONNECTION NAME", "IS DEFAULT ?", "IS CURRENT ?")
    out += fmt % ("--------", "---------------", "------------", "------------")
    for db, name, default, current in rows:
        out += fmt % (db, name, "Yes" if default else "No", "Yes" if current else "No")
    return out + "\n"


def table_rows(srv, table):
    """The rows of a table of the server's database, read beside the server."""
    db = sqlite3.connect(os.path.join(srv.workdir, "test.db"))
    try:
        return db.execute("select * from %s order by rowid" % table).fetchall()
    finally:
        db.close()


class connection_table_test(e2e.case_t):
    def test_set_connection_connect_and_disconnect_with_two_names(self):
        srv = self.server()
        first = srv.target()  # the start-up connection is named by its whole target
        second = srv.target(db="second")
        login = "USER '%s' USING '%s'" % (e2e.USER, e2e.PASSWORD)
        invalid = "error(-20219): Invalid connection name\n"
        steps = [
            ("SET CONNECTION 'test'\n", invalid),  # the database alone is not the name
            ("SET CONNECTION DEFAULT\n", invalid),  # no connection came from DB_NAME
            ("CONNECT TO '%s' AS 'c2' %s;\n" % (second, login), ""),
            ("CONNECT TO '%s' AS 'c2' %s;\n" % (srv.target(db="third"), login),
             "error(-20220): Duplicate connection name\n"),
            ("SHOW CONNECTION\n", show_connections([(first, first, 0, 0), (second, "c2", 0, 1)])),
            ("SET CONNECTION '%s'\n" % first, ""),
            ("SHOW CONNECTION\n", show_connections([(first, first, 0, 1), (second, "c2", 0, 0)])),
            ("DISCONNECT 'c2'\n", ""),
            ("SHOW CONNECTION\n", show_connections([(first, first, 0, 1)])),
            ("DISCONNECT 'c2'\n", invalid),
            ("DISCONNECT DEFAULT\n", "error(-20221): No active connection\n"),
            ("DISCONNECT CURRENT\n", ""),
            ("SHOW CONNECTION\n", show_connections([])),
            ("select 1 from (select 1);\n", "error(-20221): No active connection\n"),
            ("COMMIT;\n", "error(-20221): No active connection\n"),
            ("SET AUTOCOMMIT OFF\nROLLBACK;\n", "error(-20221): No active connection\n"),
        ]
        r = self.session(srv, "".join(text for text, _ in steps))
        self.assertEqual((r.status, r.out), (0, "".join(out for _, out in steps)), r)
        log = srv.log_when(r"conn=\d+ end", 2)
        self.assertEqual(log.count("logon user=%s accepted" % e2e.USER), 2, log)
        # Both connections opened in turn and both ended. DISCONNECT sends no
        # message, so each server thread notes its end when it reads the close:
        # the two end lines may come in either order.
        self.assertEqual(re.findall(r"conn=(\d+) netinit", log), ["1", "2"], log)
        self.assertEqual(sorted(re.findall(r"conn=(\d+) end", log)), ["1", "2"], log)

    def test_disconnect_current_after_set_connection(self):
        # SET CONNECTION names another current connection than the last one
        # connected; DISCONNECT CURRENT must close the one the listing shows
        # as current, and the other stays usable.
        srv = self.server()
        first, second = srv.target(), srv.target(db="second")
        steps = [
            ("CONNECT TO '%s' AS 'c2' USER '%s' USING '%s';\n" % (second, e2e.USER, e2e.PASSWORD), ""),
            ("SET CONNECTION '%s'\n" % first, ""),
            ("DISCONNECT CURRENT\n", ""),
            ("SHOW CONNECTION\n", show_connections([(second, "c2", 0, 1)])),
            ("select count(*) from (select 1);\n",
             "%12s\n%12s \n%12s\n1 record selected\n" % ("COUNT(*)", "--------", "1")),
            ("DISCONNECT 'c2'\n", ""),
        ]
        r = self.session(srv, "".join(text for text, _ in steps))
        self.assertEqual((r.status, r.out, r.err.count("error")), (0, "".join(out for _, out in steps), 0), r)
        log = srv.log_when(r"conn=\d+ end", 2)
        # The SELECT ran on the second connection, so DISCONNECT CURRENT closed
        # the first (both end lines are written when their closes are read, in
        # either order).
        self.assertEqual(re.findall(r"conn=(\d+) netinit", log), ["1", "2"], log)
        self.assertEqual(sorted(re.findall(r"conn=(\d+) end", log)), ["1", "2"], log)
        self.assertEqual(set(re.findall(r"conn=(\d+) op=\d+ type=\d+ .*count", log)), {"2"}, log)

    def test_statements_run_on_the_connection_shown_as_current(self):
        # Two servers with a table of the same name: a write on the wrong one
        # goes through without a word, so each server's rows are checked.
        init = "create table t (who varchar(10));\ncreate table only_%s (x integer);\n"
        a, b = self.server(init_sql=init % "a"), self.server(init_sql=init % "b")
        first, second = a.target(), b.target(db="second")
        login = "USER '%s' USING '%s'" % (e2e.USER, e2e.PASSWORD)
        inserted = "1 record inserted.\n"
        steps = [
            ("CONNECT TO '%s' AS 'b' %s;\n" % (second, login), ""),
            ("insert into t values ('b1');\n", inserted),
            ("SET CONNECTION '%s'\n" % first, ""),
            ("insert into t values ('a1');\n", inserted),
            ("select count(*) from only_a;\n", "%12s\n%12s \n%12s\n1 record selected\n" % ("COUNT(*)", "--------", "0")),
            ("SET CONNECTION 'b'\n", ""),
            ("insert into t values ('b2');\n", inserted),
            ("SET CONNECTION '%s'\n" % first, ""),
            # A refused CONNECT leaves the current connection as it was.
            ("CONNECT TO '%s' AS 'c' USER '%s' USING 'wrong';\n" % (second, e2e.USER),
             "error(-20228): Access denied(Authorisation failed)\n"),
            ("SHOW CONNECTION\n", show_connections([(first, first, 0, 1), (second, "b", 0, 0)])),
            ("insert into t values ('a2');\n", inserted),
            # Closing a connection that is not current makes the first one left
            # current, on both sides.
            ("SET CONNECTION 'b'\n", ""),
            ("DISCONNECT '%s'\n" % first, ""),
            ("SHOW CONNECTION\n", show_connections([(second, "b", 0, 1)])),
            ("insert into t values ('b3');\n", inserted),
        ]
        r = self.session(a, "".join(text for text, _ in steps), target=first)
        self.assertEqual((r.status, r.out), (0, "".join(out for _, out in steps)), r)
        self.assertEqual(table_rows(a, "t"), [("a1",), ("a2",)])
        self.assertEqual(table_rows(b, "t"), [("b1",), ("b2",), ("b3",)])

    def test_connection_table_refusals_print_their_texts(self):
        srv = self.server()
        login = "USER '%s' USING '%s'" % (e2e.USER, e2e.PASSWORD)
        connects = "".join("CONNECT TO '%s' AS 'c%d' %s;\n" % (srv.target(db="d%d" % i), i, login)
                           for i in range(9))
        cases = [
            (connects + "CONNECT TO '%s' AS 'c10' %s;\n" % (srv.target(db="d10"), login),
             "error(-20225): Exceeding permissible number of connections\n"),
            ("CONNECT TO DEFAULT %s;\n" % login,
             "error(-20222): Data source not found and no default driver specified\n"),
            ("CONNECT TO '%s' %s;\n" % (srv.target(db="d" * 60), login),
             "error(-20257): Length of the database name exceeds the maximum limit\n"),
            ("CONNECT TO '%s' USER '%s' USING 'p';\n" % (srv.target(db="d"), "u" * 65),
             "error(-20088): Invalid user name\n"),
        ]
        for text, want in cases:
            with self.subTest(want=want):
                r = self.session(srv, text)
                self.assertEqual((r.status, r.out), (0, want), r)

    def test_connect_to_default_takes_db_name(self):
        srv = self.server()
        first, default = srv.target(), srv.target(db="dflt")
        login = "USER '%s' USING '%s'" % (e2e.USER, e2e.PASSWORD)
        steps = [
            ("CONNECT TO DEFAULT %s;\n" % login, ""),
            ("SHOW CONNECTION\n", show_connections([(first, first, 0, 0), (default, default, 1, 1)])),
            ("SET CONNECTION '%s'\n" % first, ""),
            ("SET CONNECTION DEFAULT\n", ""),
            ("SHOW CONNECTION\n", show_connections([(first, first, 0, 0), (default, default, 1, 1)])),
            ("DISCONNECT DEFAULT\n", ""),
            ("SHOW CONNECTION\n", show_connections([(first, first, 0, 1)])),
            ("CONNECT TO DEFAULT AS 'd2' %s;\n" % login, ""),
            ("DISCONNECT DEFAULT\n", ""),
            ("DISCONNECT DEFAULT\n", "error(-20221): No active connection\n"),
        ]
        r = self.session(srv, "".join(text for text, _ in steps), env={"DB_NAME": default})
        self.assertEqual((r.status, r.out), (0, "".join(out for _, out in steps)), r)
        # Three connections opened in turn and all ended (end lines are written
        # when a server thread reads its close, so their order is not fixed).
        log = srv.log_when(r"conn=\d+ end", 3)
        self.assertEqual(re.findall(r"conn=(\d+) netinit", log), ["1", "2", "3"], log)
        self.assertEqual(sorted(re.findall(r"conn=(\d+) end", log)), ["1", "2", "3"], log)


PARAM_PROMPT = "\nEnter value for: \nParameter: %d\nType: CHAR \nMaxmum size: 255\nIs null (Y/N): "


class parameter_test(e2e.case_t):
    # Every '?' of the test server is a nullable VARCHAR(255): the prompt shows
    # CHAR and the precision; an answer starting with y or Y sends NULL.
    STATEMENTS = ("insert into p values (?, ?);\n", "insert into p values (?, 7);\n",
                  "select a, b from p where b = ?;\n", "select count(*) from p where a is null;\n", "EXIT\n")
    ANSWERS = ("N\nabc\nn\n42\n", "Y\n", "N\n42\n", "", "")
    WANT = (PARAM_PROMPT % 1 + "Value: \n" + PARAM_PROMPT % 2 + "Value: \n\n1 record inserted.\n" +
            PARAM_PROMPT % 1 + "\n1 record inserted.\n" +
            PARAM_PROMPT % 1 + "Value: \n" + "A".ljust(12) + " " + "B".rjust(12) + "\n" + "-".ljust(12) + " " +
            "-".rjust(12) + " \n" + "abc".ljust(12) + " " + "42".rjust(12) + "\n1 record selected\n" +
            "COUNT(*)".rjust(12) + "\n" + "--------".rjust(12) + " \n" + "1".rjust(12) + "\n1 record selected\n")

    def text(self):
        return "".join(s + a for s, a in zip(self.STATEMENTS, self.ANSWERS))

    def test_answers_from_piped_input(self):
        srv = self.server(init_sql="create table p (a varchar(10), b integer);\n")
        r = self.session(srv, self.text())
        self.assertEqual((r.status, r.out), (0, self.WANT), r)

    def test_answers_from_the_script_lines_after_the_statement(self):
        srv = self.server(init_sql="create table p (a varchar(10), b integer);\n")
        path = os.path.join(self.dir, "params.sql")
        with open(path, "w") as f:
            f.write(self.text())
        # Standard input holds other answers: under -s they must not be read.
        r = self.qrun(["-s", path, "-u", e2e.USER, "-a", e2e.PASSWORD, srv.target()], "Y\nwrong\n")
        self.assertEqual((r.status, r.out, r.err), (0, self.WANT, ""), r)


def typed_prompt(number, type_line, size_line, value=None):
    """The questions for one parameter, with "Value: " and its newline when a value is asked."""
    text = "\nEnter value for: \nParameter: %d\n%s\n%s\nIs null (Y/N): " % (number, type_line, size_line)
    return text + ("Value: \n" if value is not None else "")


class call_param_test(e2e.case_t):
    """OUT and INOUT values of a CALL, through the test server's echo_params,
    which sends INOUT values back as they came and OUT values as NULL: what
    qrun prints is its own conversion of the answer to a typed parameter
    there and back, never the server's."""

    def test_null_out_and_inout_values_print_null(self):
        srv = self.server()
        text = "call echo_params(inout integer, out integer, inout time, out time, inout integer);\nY\nY\nN\n42\n"
        want = (typed_prompt(1, "Type: INTEGER", "Maximum size: 4") +
                typed_prompt(3, "Type: TIME", "Maximum size: 6") +
                typed_prompt(5, "Type: INTEGER", "Maximum size: 4", "42") +
                "\nValue of INOUT param 1 = NULL\nValue of OUT param 2 = NULL\nValue of INOUT param 3 = NULL"
                "\nValue of OUT param 4 = NULL\nValue of INOUT param 5 = 42\n0 records returned\n")
        r = self.session(srv, text)
        self.assertEqual((r.status, r.out), (0, want), r)

    def test_time_fraction_digits_are_decimal_places(self):
        # qrun turns the answer text into a TIME or TIMESTAMP before it is
        # sent; the echo shows what it made of the fraction.
        cases = [("10:30:15.5", "10:30:15:500"), ("7:05:09.25", "07:05:09:250"), ("23:59:59.999", "23:59:59:999"),
                 ("10:30:15.05", "10:30:15:050"), ("10:30:15.5000", "10:30:15:500"), ("10:30:15", "10:30:15:000"),
                 ("10:30:15:5", "10:30:15:005"), ("10:30:15.5 PM", "22:30:15:500")]
        decl = ", ".join("inout time" for _ in cases) + ", inout timestamp"
        answers = "".join("N\n%s\n" % given for given, _ in cases) + "N\n2020-11-20 10:30:15.25\n"
        want = "".join(typed_prompt(k + 1, "Type: TIME", "Maximum size: 6", given)
                       for k, (given, _) in enumerate(cases))
        want += typed_prompt(len(cases) + 1, "Type: TIMESTAMP", "Maximum size: (10,0)", "")
        want += "".join("\nValue of INOUT param %d = %s" % (k + 1, shown) for k, (_, shown) in enumerate(cases))
        want += "\nValue of INOUT param %d = 2020-11-20 10:30:15:250\n0 records returned\n" % (len(cases) + 1)
        srv = self.server()
        r = self.session(srv, "call echo_params(%s);\n%s" % (decl, answers))
        self.assertEqual((r.status, r.out), (0, want), r)

    def test_number_answers_are_read_whole_or_refused(self):
        # An exponent is part of the number for every integer type: the value
        # sent is the one typed, or the statement fails with the conversion's
        # code; never another number.
        types = {"smallint": ("Type: SMALLINT ", "Maximum size: 2"), "tinyint": ("Type: TINYINT", "Maximum size: 1"),
                 "integer": ("Type: INTEGER", "Maximum size: 4"), "bigint": ("Type: BIGINT", "Maximum size: 8"),
                 "bit": ("Type: BIT", "Maximum size: 1")}
        cases = [("smallint", "1e3", "1000"), ("smallint", "-1.5E1", "-15"), ("smallint", "3.2767e4", "32767"),
                 ("smallint", "1e5", -20052), ("tinyint", "1e2", "100"), ("tinyint", "-1.28e2", "-128"),
                 ("tinyint", "1e3", -20052), ("integer", "1e3", "1000"), ("integer", "2.5e9", -20052),
                 ("bigint", "1e18", "1000000000000000000"), ("bigint", "1e19", -20052), ("bit", "1e0", -20232)]
        srv = self.server()
        text = "".join("call echo_params(inout %s);\nN\n%s\n" % (t, given) for t, given, _ in cases)
        want = ""
        for t, given, shown in cases:
            want += typed_prompt(1, *types[t], given)
            if isinstance(shown, int):
                want += "error(%d): Inconsistent types\n" % shown
            else:
                want += "\nValue of INOUT param 1 = %s\n0 records returned\n" % shown
        r = self.session(srv, text)
        self.assertEqual((r.status, r.out), (0, want), r)

    def test_a_refused_answer_takes_the_later_answers_with_it(self):
        # The first value is refused; the answers written for the parameters
        # after it are still its statement's, in a script as in piped input,
        # and none of them runs as a command. Binary parameters ask one more
        # question.
        later = "select 'ran as a statement' from (select 1);"
        cases = [("in integer, in varchar(40)", "N\nabc\nN\n%s\n" % later),
                 ("in integer, in integer, in varbinary(4)", "N\nx\nN\n%s\nN\nN\n%s\n" % (later, later)),
                 ("in varbinary(4), in integer", "N\nY\nzz\nN\n%s\n" % later)]
        srv = self.server()
        for decl, answers in cases:
            text = "call echo_params(%s);\n%sselect 'after' from (select 1);\n" % (decl, answers)
            for how in ("piped", "script"):
                with self.subTest(decl=decl, how=how):
                    if how == "piped":
                        r = self.session(srv, text)
                    else:
                        path = os.path.join(self.dir, "answers.sql")
                        with open(path, "w") as f:
                            f.write(text)
                        r = self.session(srv, None, "-s", path)
                    self.assertEqual(r.status, 0, r)
                    self.assertEqual(r.out.count("error("), 1, r)
                    self.assertRegex(r.out, r"error\(-20\d+\): ", r)
                    self.assertNotIn("ran as a statement", r.out, r)
                    self.assertNotIn("ERROR", r.out, r)
                    self.assertRegex(r.out, r"\nafter *\n1 record selected\n$", r)


if __name__ == "__main__":
    unittest.main()
