// The test server end to end over loopback: a raw client writes the
// requests, and qrun's own record decoders read the answers, so a record
// that the server writes wrong fails here even if the raw client is wrong
// the same way.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "esql/sql_ca.h"
#include "esql/sqlda.h"
#include "esql/tm_hdl.h"
#include "net/dnw_hdl.h"
#include "net/dnw_msghdr.h"
#include "net/dsn_desc.h"
#include "net/dsn_fetch.h"
#include "net/dsn_sqlca.h"
#include "net/sockets/dxp_shm.h"
#include "public/generic/sql_types.h"
#include "tests/support/test_fs.h"
#include "tests/testserver/ts_rawcli.h"
#include "testserver/ts_server.h"
#include "testserver/ts_sql.h"

namespace {

// Runs one test server on a database in its own temporary directory, and cleans both up. A test
// declares it ahead of its clients, so the clients are destroyed first and the server is stopped
// after them.
struct server_fixture_t {
  ts_server_t *srv = nullptr;
  int32_t port = 0;
  std::string dir;

  // The options come by value, so the database path, the init file and the default user set here
  // never reach the caller's copy. A failed start is recorded with the server's error text and
  // answered with false, which tests turn into a stop with ASSERT_TRUE.
  bool start(ts_options_t opts, const char *init_sql = nullptr) {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/ts_test_XXXXXX";
    dir = mkdtemp(tmpl);
    opts.db = dir + "/t.db";
    if (init_sql != nullptr) {
      opts.init_sql = dir + "/init.sql";
      FILE *f = fopen(opts.init_sql.c_str(), "w");
      fputs(init_sql, f);
      fclose(f);
    }
    // The logon helpers below rely on this user; a test that fills in users itself does not get
    // it.
    if (opts.users.empty()) ts_user_add(&opts.users, "smoke:smoke");
    std::string err;
    srv = ts_server_start(opts, &port, &err);
    EXPECT_NE(srv, nullptr) << err;
    return srv != nullptr;
  }
  // The server is stopped before its directory is removed, since the database lies in it. A test
  // that stops the server itself must set srv to null, or it would be stopped a second time here.
  ~server_fixture_t() {
    ts_server_stop(srv);
    if (!dir.empty()) {
      EXPECT_EQ(test_remove_tree(dir), 0);
    }
  }
};

// The tests count on these values: three rows, a primary key that a second id 1 violates, and a
// NULL name in the second row.
const char *demo_sql =
    "CREATE TABLE emp (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(20), salary DOUBLE);"
    "INSERT INTO emp VALUES (1, 'ann', 10.5), (2, NULL, 20), (3, 'cy', 30);";

// Decodes a describe answer with the client's decoder.
struct described_t {
  int32_t status = 0;
  sqlda_t *area = nullptr;
  sql_ca_t ca;
  // Frees the area that decode_describe allocated. One object takes one decode: a second would
  // overwrite the pointer and lose the first area.
  ~described_t() { sqlda_free(area); }
};

// Reads the answer in wire order: transaction handle, column description, sqlca, one closing
// integer. The caller's room is the number of columns the area can hold. A failed ASSERT leaves
// only this helper, not the test that called it.
void decode_describe(const ts_answer_t &a, int16_t room, bool v2, described_t *d) {
  dnw_hdl_t ctx;
  dsn_in_t in(a.body(), a.body_size());
  tm_hdl_t tm;
  ASSERT_GT(dsn_umsh_tm_hdl(&ctx, &in, &tm, a.flag), 0);
  d->area = sqlda_alloc(room, 65);
  sn_desc rec;
  rec.area = d->area;
  // The two record layouts have a decoder each; v2 must match what the server was asked for, or
  // everything behind the record is read from the wrong place.
  ASSERT_GT(v2 ? dsn_umsh_sn_desc2(&ctx, &in, &rec, a.flag) : dsn_umsh_sn_desc(&ctx, &in, &rec, a.flag), 0);
  d->status = rec.status;
  ASSERT_GT(dsn_umsh_sqlca(&ctx, &in, &d->ca, a.flag), 0);
  ASSERT_GT(umsh_int(&ctx, &in, &d->status, a.flag), 0);
  // Bytes left over would mean that the server wrote more than the decoders know of, even if each
  // field before them looked right.
  EXPECT_EQ(in.left(), 0u);
}

// Checks the shape of an execute answer and hands back only its sqlca, from which the tests read
// the outcome.
void decode_exec(const ts_answer_t &a, sql_ca_t *ca) {
  dnw_hdl_t ctx;
  dsn_in_t in(a.body(), a.body_size());
  tm_hdl_t tm;
  ASSERT_GT(dsn_umsh_tm_hdl(&ctx, &in, &tm, a.flag), 0);
  int32_t st = 0, side = 0;
  umsh_int(&ctx, &in, &st, a.flag);
  umsh_int(&ctx, &in, &side, a.flag);
  // Only the statuses 0 and 100 are followed by two more integers. With an error status the sqlca
  // comes at once, and reading the pair anyway would shift all that follows.
  if (st == 0 || st == 100) {
    int32_t m = 0, n = 0;
    umsh_int(&ctx, &in, &m, a.flag);
    umsh_int(&ctx, &in, &n, a.flag);
  }
  ASSERT_GT(dsn_umsh_sqlca(&ctx, &in, ca, a.flag), 0);
  // Starts at a value other than the expected 0, so the check below cannot pass on a variable that
  // was never written.
  int32_t tail = -1;
  ASSERT_GT(umsh_int(&ctx, &in, &tail, a.flag), 0);
  EXPECT_EQ(tail, 0);
  EXPECT_EQ(in.left(), 0u);
}

// A fetch area with buffers for `rows` rows of the given columns.
struct fetch_area_t {
  sqlda_t *area = nullptr;
  // One buffer per column with its rows back to back: in a column of length 21, row 1 begins at
  // byte 21.
  std::vector<std::vector<uint8_t>> data;
  // One indicator per row for each column; the decoder leaves -1 there for a NULL.
  std::vector<std::vector<int16_t>> ind;
  // The outer vectors get their final size before the loop, because the area keeps raw pointers
  // into the inner ones. Resizing a buffer afterwards, or copying the struct, would leave the area
  // with wrong pointers or free it twice.
  fetch_area_t(const std::vector<ts_fetch_col_t> &cols, int16_t rows) {
    int16_t n = static_cast<int16_t>(cols.size());
    area = sqlda_alloc(n, 0);
    area->rows = rows;
    data.resize(cols.size());
    ind.resize(cols.size());
    for (size_t j = 0; j < cols.size(); j++) {
      area->type[j] = static_cast<uint16_t>(cols[j].type);
      area->length[j] = cols[j].length;
      // Two rows of length 21 take 42 bytes. The 0xEE filling, like the 7 in the indicators, is a
      // value no test expects, so a cell the decoder did not write shows up.
      data[j].assign(static_cast<size_t>(rows * cols[j].length), 0xEE);
      ind[j].assign(static_cast<size_t>(rows), 7);
      area->data[j] = data[j].data();
      area->indicator[j] = ind[j].data();
    }
  }
  ~fetch_area_t() { sqlda_free(area); }
  // Steps 4 bytes per row, so rows after the first are right only in columns of length 4. In a
  // wider column it reads the first word of row 0. memcpy is used because the byte buffer promises
  // no alignment for an int32_t.
  int32_t int_at(size_t col, size_t row) const {
    int32_t v;
    memcpy(&v, data[col].data() + row * 4, 4);
    return v;
  }
  // Here len is the column's length and serves as the distance between rows, not as a limit on the
  // text; the text ends at its zero byte, which must be in the buffer.
  std::string text_at(size_t col, size_t row, size_t len) const {
    return reinterpret_cast<const char *>(data[col].data() + row * len);
  }
};

// Column values go straight into the buffers of fa, while status and row count come back in rec.
// The op must be the one the request was sent with, since it decides the layout of the answer.
void decode_fetch(const ts_answer_t &a, int16_t op, fetch_area_t *fa, sn_fst2_t *rec, sql_ca_t *ca) {
  dnw_hdl_t ctx;
  dsn_in_t in(a.body(), a.body_size());
  tm_hdl_t tm;
  ASSERT_GT(dsn_umsh_tm_hdl(&ctx, &in, &tm, a.flag), 0);
  // These two operations put one more integer ahead of the record; for 12 and 5 nothing stands
  // there, and reading it would misplace the record.
  if (op == 14 || op == 15) {
    int32_t inout = 0;
    umsh_int(&ctx, &in, &inout, a.flag);
  }
  rec->area = fa->area;
  if (op == 5) {
    // Operation 5 answers with an older record type. Its status and row count are copied into rec
    // so that callers check the same fields for every operation.
    sn_fst_t r1;
    r1.area = fa->area;
    ASSERT_GT(fst_umsh(&ctx, &in, &r1, a.flag), 0);
    rec->status = r1.status;
    rec->rows = r1.rows;
  } else {
    ASSERT_GT(dsn_umsh_sn_fst2_t(&ctx, &in, rec, a.flag), 0);
  }
  ASSERT_GT(dsn_umsh_sqlca(&ctx, &in, ca, a.flag), 0);
  int32_t tail = -1;
  ASSERT_GT(umsh_int(&ctx, &in, &tail, a.flag), 0);
  EXPECT_EQ(in.left(), 0u);
}

// The flag is set before anything is sent. The chain stops at the first step that fails, and code
// begins at -1, so a logon that never filled it in does not count as a success.
bool connect_and_logon(ts_rawcli_t *cli, int32_t port, int32_t flag = 0) {
  int32_t code = -1;
  cli->set_flag(flag);
  return cli->connect(port) && cli->netinit("db", "smoke") && cli->logon("db", "smoke", "smoke", &code) &&
         code == 0;
}

}  // namespace

TEST(TestServerLogon, BothMethodsAcceptTheRightPasswordOnly) {
  // Each method gets a server of its own, because the method is a start option; each password gets
  // a new connection to that server.
  for (uint8_t method : {TS_LOGON_SHA512, TS_LOGON_DH}) {
    server_fixture_t f;
    ts_options_t opts;
    opts.logon = method;
    ASSERT_TRUE(f.start(opts));
    for (const char *pw : {"smoke", "wrong", ""}) {
      ts_rawcli_t cli;
      ASSERT_TRUE(cli.connect(f.port));
      ASSERT_TRUE(cli.netinit("db", "smoke"));
      // Neither a success nor the expected refusal, so both results must really have been written.
      int32_t code = 1, final = 1;
      ts_answer_t first;
      // True means that the exchange ran to its end, also for a wrong password; the refusal itself
      // is in code.
      ASSERT_TRUE(cli.logon("db", "smoke", pw, &code, &final, &first)) << int(method) << pw;
      EXPECT_EQ(first.body()[0], 2);
      // The second byte of the first answer tells the client which method to use, so it must
      // follow the server's option.
      EXPECT_EQ(first.body()[1], method);
      bool right = strcmp(pw, "smoke") == 0;
      EXPECT_EQ(code, right ? 0 : -20228) << int(method) << " " << pw;
      EXPECT_EQ(final, right ? 0 : -20228);
    }
  }
}

TEST(TestServerLogon, UnknownUserIsRefusedLikeAWrongPassword) {
  server_fixture_t f;
  ASSERT_TRUE(f.start(ts_options_t()));
  ts_rawcli_t cli;
  ASSERT_TRUE(cli.connect(f.port));
  // Starts as a success, so the test passes only if the refusal is written here. The code is the
  // same as for a wrong password, which keeps a client from learning whether the user exists.
  int32_t code = 0;
  ASSERT_TRUE(cli.logon("db", "nobody", "smoke", &code));
  EXPECT_EQ(code, -20228);
}

// Follows one cursor through its whole life under statement id 7: describe, open, two fetches,
// close, commit. It runs once for each flag value the client can send.
TEST(TestServerSql, SelectDescribesOpensAndFetchesInBatches) {
  server_fixture_t f;
  ASSERT_TRUE(f.start(ts_options_t(), demo_sql));
  for (int32_t flag : {0, 1}) {
    ts_rawcli_t cli;
    ASSERT_TRUE(connect_and_logon(&cli, f.port, flag));
    const char *q = "select id, name from emp order by id";
    ts_answer_t a;
    ASSERT_TRUE(cli.describe(7, q, 50, &a));
    described_t d;
    decode_describe(a, 50, true, &d);
    EXPECT_EQ(d.ca.sqlcode, 0);
    ASSERT_EQ(d.area->used, 2);
    EXPECT_EQ(d.area->type[0], SQL_INTEGER);
    EXPECT_EQ(d.area->length[0], 4);
    EXPECT_EQ(d.area->attr9[0], 0);  // NOT NULL
    EXPECT_EQ(d.area->type[1], SQL_VARCHAR);
    // One more than the 20 declared: the length counts the terminator.
    EXPECT_EQ(d.area->length[1], 21);
    EXPECT_STREQ(d.area->names[0], "id");
    EXPECT_STREQ(d.area->names[1], "name");

    // Type 26 opens the cursor that the fetches below read, under the same id 7.
    ASSERT_TRUE(cli.exec(26, 7, q, &a));
    sql_ca_t ca;
    decode_exec(a, &ca);
    EXPECT_EQ(ca.sqlcode, 0);

    std::vector<ts_fetch_col_t> cols = {{SQL_INTEGER, 4}, {SQL_VARCHAR, 21}};
    // Two rows per transfer: the first batch has two rows, the second
    // reaches the end and carries 100 with its one row.
    fetch_area_t fa(cols, 2);
    sn_fst2_t rec;
    ASSERT_TRUE(cli.fetch(7, cols, 2, &a));
    decode_fetch(a, 15, &fa, &rec, &ca);
    EXPECT_EQ(ca.sqlcode, 0);
    // sqlerrd[3] counts the rows of this answer and sqlerrd[2] those since the open: 2 and 2 here,
    // then 1 and 3 after the second fetch.
    EXPECT_EQ(ca.sqlerrd[3], 2);
    EXPECT_EQ(ca.sqlerrd[2], 2);
    EXPECT_EQ(fa.int_at(0, 0), 1);
    EXPECT_EQ(fa.int_at(0, 1), 2);
    EXPECT_EQ(fa.text_at(1, 0, 21), "ann");
    // The name of row 2 is NULL, and only the indicator says so.
    EXPECT_EQ(fa.ind[1][1], -1);
    ASSERT_TRUE(cli.fetch(7, cols, 2, &a));
    decode_fetch(a, 15, &fa, &rec, &ca);
    EXPECT_EQ(ca.sqlcode, 100);
    EXPECT_EQ(ca.sqlerrd[3], 1);
    EXPECT_EQ(ca.sqlerrd[2], 3);
    EXPECT_EQ(fa.int_at(0, 0), 3);
    EXPECT_EQ(fa.text_at(1, 0, 21), "cy");

    ASSERT_TRUE(cli.exec(6, 7, "", &a));  // CLOSE of a finished cursor
    decode_exec(a, &ca);
    EXPECT_EQ(ca.sqlcode, 0);
    ASSERT_TRUE(cli.tm(11, 0, &a));  // COMMIT
    EXPECT_EQ(a.status, 0);
  }
}

TEST(TestServerSql, EmptyResultAnswers100AtOpenAndErrorsCarrySqliteText) {
  server_fixture_t f;
  ASSERT_TRUE(f.start(ts_options_t(), demo_sql));
  ts_rawcli_t cli;
  ASSERT_TRUE(connect_and_logon(&cli, f.port));
  ts_answer_t a;
  sql_ca_t ca;
  // No row matches, so the open itself reports the end of data and a client need not fetch to find
  // out.
  ASSERT_TRUE(cli.exec(26, 9, "select * from emp where id > 99", &a));
  decode_exec(a, &ca);
  EXPECT_EQ(ca.sqlcode, 100);

  ASSERT_TRUE(cli.exec(0, 10, "select nosuch from emp", &a));
  decode_exec(a, &ca);
  // The codes are -19000 less SQLite's own result code: SQLITE_ERROR is 1 and gives -19001,
  // SQLITE_CONSTRAINT is 19 and gives -19019 below.
  EXPECT_EQ(ca.sqlcode, -19001);
  EXPECT_STREQ(ca.msg, "no such column: nosuch");
  // The offset of the error in the statement, counted from 0: "select " is 7 characters long and
  // "nosuch" comes right after it.
  EXPECT_EQ(ca.sqlerrd[4], 7);
  // An SQL error travels in the sqlca; the status of the message header stays 0, since the request
  // itself was handled.
  EXPECT_EQ(a.status, 0);

  // Row 1 is already in the demo table, so the primary key refuses this one.
  ASSERT_TRUE(cli.exec(1, 11, "insert into emp values (1, 'dup', 0)", &a));
  decode_exec(a, &ca);
  EXPECT_EQ(ca.sqlcode, -19019);
}

TEST(TestServerSql, MoreColumnsThanTheAreaHoldsAnswerMinusN) {
  server_fixture_t f;
  ASSERT_TRUE(f.start(ts_options_t(), demo_sql));
  ts_rawcli_t cli;
  ASSERT_TRUE(connect_and_logon(&cli, f.port));
  ts_answer_t a;
  // Room for one column where the query has three. The negative count tells the client how many it
  // needs, and the one that fits is still described.
  ASSERT_TRUE(cli.describe(3, "select id, name, salary from emp", 1, &a));
  described_t d;
  decode_describe(a, 1, true, &d);
  EXPECT_EQ(d.area->used, -3);
  EXPECT_EQ(d.area->columns, 1);
  EXPECT_EQ(d.area->type[0], SQL_INTEGER);
}

TEST(TestServerSql, IdentifierCaseCallAndNodeName) {
  server_fixture_t f;
  ASSERT_TRUE(f.start(ts_options_t()));
  ts_rawcli_t cli;
  ASSERT_TRUE(connect_and_logon(&cli, f.port));
  ts_answer_t a;
  sql_ca_t ca;
  ASSERT_TRUE(cli.exec(0, 1, "call vd_set_nodename('qrun')", &a));
  decode_exec(a, &ca);
  EXPECT_EQ(ca.sqlcode, 0);
  // The text is empty because the type 0 request before it already left the statement under id 1.
  ASSERT_TRUE(cli.exec(1, 1, "", &a));
  decode_exec(a, &ca);
  EXPECT_EQ(ca.sqlcode, 0);

  const char *call = "call \"admin\".\"sql_get_idcase\"()";
  ASSERT_TRUE(cli.exec(0, 2, call, &a));
  ASSERT_TRUE(cli.exec(1, 2, call, &a));
  decode_exec(a, &ca);
  EXPECT_EQ(ca.sqlcode, 0);
  // The call can be described and opened like a query, under the id it was prepared with.
  ASSERT_TRUE(cli.describe(2, call, 2, &a));
  described_t d;
  decode_describe(a, 2, true, &d);
  EXPECT_EQ(d.area->used, 2);
  ASSERT_TRUE(cli.exec(26, 2, call, &a));
  decode_exec(a, &ca);
  EXPECT_EQ(ca.sqlcode, 0);
  std::vector<ts_fetch_col_t> cols = {{SQL_VARCHAR, 33}, {SQL_VARCHAR, 33}};
  fetch_area_t fa(cols, 10);
  sn_fst2_t rec;
  ASSERT_TRUE(cli.fetch(2, cols, 10, &a));
  decode_fetch(a, 15, &fa, &rec, &ca);
  // Ten rows were asked for and one exists, so the first fetch already carries both the row and
  // the end of data.
  EXPECT_EQ(ca.sqlcode, 100);
  EXPECT_EQ(ca.sqlerrd[3], 1);
  EXPECT_EQ(fa.text_at(0, 0, 33), "IC_LOWER");
  EXPECT_EQ(fa.text_at(1, 0, 33), "IC_SENSITIVE");
}

namespace {

// A file that cannot be opened reads as empty text, so a caller that polls a log simply finds no
// match yet.
std::string read_file(const std::string &path) {
  FILE *f = fopen(path.c_str(), "r");
  if (f == nullptr) return std::string();
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  fclose(f);
  return s;
}

// The search goes on one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t count_of(const std::string &text, const std::string &word) {
  size_t n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) n++;
  return n;
}

}  // namespace

TEST(TestServerCancel, ACancelInterruptsSleepAndGetsNoAnswerOfItsOwn) {
  server_fixture_t f;
  ts_options_t opts;
  // The log lies outside the fixture's directory, which does not exist until start runs. Only the
  // name is needed here, so the descriptor is closed at once and the test unlinks the file at its
  // end.
  char tmpl[] = "/tmp/ts_log_XXXXXX";
  int lfd = mkstemp(tmpl);
  ASSERT_GE(lfd, 0);
  close(lfd);
  opts.log_path = tmpl;
  ASSERT_TRUE(f.start(opts, demo_sql));
  ts_rawcli_t cli;
  ASSERT_TRUE(connect_and_logon(&cli, f.port));
  const char *q = "select sleep(5000), id from emp";
  ts_answer_t a;
  ASSERT_TRUE(cli.describe(5, q, 50, &a));
  auto t0 = std::chrono::steady_clock::now();
  // The open is built by hand and sent without waiting, because exec would block until the answer
  // and leave no moment for the cancel. The three words after the head are status 0, receiver 1
  // and no area.
  ts_out_t open = cli.sql_head(26, 5, "c1", q);
  open.i32(0);
  open.u32(1);
  open.u32(0);
  ASSERT_TRUE(cli.send("netfns", 10, open));
  // Gives the server time to begin the statement, so that the cancel meets it running.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_TRUE(cli.send_cancel());
  // This single answer belongs to the open, which now fails with -30001.
  ASSERT_TRUE(cli.recv(&a));
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // Half a second passes before the cancel is sent, which leaves about one and a half for the
  // statement to stop. A sleep that ran to its end would miss the limit.
  EXPECT_LT(secs, 2.0);
  sql_ca_t ca;
  decode_exec(a, &ca);
  EXPECT_EQ(ca.sqlcode, -30001);

  // A cancel that comes after its answer is dropped: the next request gets
  // the next answer.
  ASSERT_TRUE(cli.send_cancel());
  // Had the server answered the late cancel, this call would take that answer for its own and the
  // checks below would fail.
  ASSERT_TRUE(cli.tm(13, 1, &a));
  EXPECT_EQ(a.status, 0);
  dnw_hdl_t ctx;
  dsn_in_t in(a.body(), a.body_size());
  tm_hdl_t tm;
  ASSERT_GT(dsn_umsh_tm_hdl(&ctx, &in, &tm, a.flag), 0);
  EXPECT_EQ(tm.flags, 1);   // the abort mark comes back as it went
  EXPECT_EQ(tm.txn.a, 0u);  // and the transaction has ended
  ASSERT_GT(dsn_umsh_sqlca(&ctx, &in, &ca, a.flag), 0);
  EXPECT_EQ(ca.sqlcode, 0);
  // The log shows what the client cannot see: one cancel took effect, one was dropped, and the
  // open reached the server once.
  std::string log = read_file(tmpl);
  EXPECT_EQ(count_of(log, " cancel\n"), 1u) << log;
  EXPECT_EQ(count_of(log, "late cancel dropped"), 1u) << log;
  EXPECT_EQ(count_of(log, "op=10 type=26"), 1u) << log;
  unlink(tmpl);
}

TEST(TestServerLimits, TenClientsAtOnceAndTheEleventhIsRefused) {
  server_fixture_t f;
  ASSERT_TRUE(f.start(ts_options_t(), demo_sql));
  // Holds the connections open; a client destroyed inside the loop would give its place back and
  // the limit would never be reached.
  std::vector<std::unique_ptr<ts_rawcli_t>> clients;
  for (int i = 0; i < 10; i++) {
    clients.push_back(std::make_unique<ts_rawcli_t>());
    ASSERT_TRUE(connect_and_logon(clients.back().get(), f.port)) << i;
  }
  ts_rawcli_t eleventh;
  // The connection itself succeeds; the refusal comes as the answer to the first request.
  ASSERT_TRUE(eleventh.connect(f.port));
  ts_out_t b;
  b.str("db", 2);
  b.str("smoke", 5);
  ts_answer_t a;
  ASSERT_TRUE(eleventh.call("netinit", 2, b, &a));
  EXPECT_EQ(a.status, -20216);
  // 68 bytes is the header alone: the refusal has no body.
  EXPECT_EQ(a.msg.size(), 68u);
  // When one leaves, a new client gets in.
  clients[0]->close();
  // The server notices the closed connection a little later, so the logon is tried up to 50 times,
  // 20 ms apart, for about one second. Each try takes a new client.
  bool in = false;
  for (int i = 0; i < 50 && !in; i++) {
    ts_rawcli_t again;
    in = connect_and_logon(&again, f.port);
    if (!in) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(in);
}

TEST(TestServerFaults, LogonRefusalsAndLegacyExecute) {
  struct case_t {
    const char *fault;
    int body_size;
    int byte0;
    // Here -1 in the table means that the second byte is not checked for this fault.
    int byte1;
  } cases[] = {
      {"logon-refuse1", 20, 1, -1}, {"logon-refuse2", 20, 2, -1}, {"logon-version3", 68, 3, -1},
      {"logon-md5", 68, 2, 0x10},   {"logon-kind1", 68, 2, 0x20}, {"logon-kind3", 68, 2, 0x20},
  };
  for (const case_t &c : cases) {
    server_fixture_t f;
    ts_options_t opts;
    opts.faults.push_back(c.fault);
    ASSERT_TRUE(f.start(opts));
    ts_rawcli_t cli;
    ASSERT_TRUE(cli.connect(f.port));
    int32_t code = 0;
    ts_answer_t first;
    // The result is ignored, because these faults spoil the logon at different points; what counts
    // is the first answer, which is kept in any case.
    cli.logon("db", "smoke", "smoke", &code, nullptr, &first);
    // Must stop the test on a mismatch: the checks below index into the body.
    ASSERT_EQ(static_cast<int>(first.body_size()), c.body_size) << c.fault;
    EXPECT_EQ(first.body()[0], c.byte0) << c.fault;
    if (c.byte1 >= 0) {
      EXPECT_EQ(first.body()[1], c.byte1) << c.fault;
    }
  }

  server_fixture_t f;
  ts_options_t opts;
  opts.faults.push_back("legacy-exec");
  ASSERT_TRUE(f.start(opts, demo_sql));
  ts_rawcli_t cli;
  ASSERT_TRUE(connect_and_logon(&cli, f.port));
  ts_answer_t a;
  ASSERT_TRUE(cli.exec(1, 4, "insert into emp values (9, 'new', 1)", &a));
  // With this fault the server refuses the newer operation 10 with a bare header, and the same
  // insert must then go through as operation 2.
  EXPECT_EQ(a.status, -30004);
  EXPECT_EQ(a.msg.size(), 68u);
  ts_out_t b = cli.sql_head(1, 4, "c1", "insert into emp values (9, 'new', 1)");
  b.i32(0);  // an input area without columns
  ASSERT_TRUE(cli.call("netfns", 2, b, &a));
  EXPECT_EQ(a.status, 0);
  dnw_hdl_t ctx;
  dsn_in_t in(a.body(), a.body_size());
  tm_hdl_t tm;
  sql_ca_t ca;
  ASSERT_GT(dsn_umsh_tm_hdl(&ctx, &in, &tm, a.flag), 0);
  // An answer to operation 2 has its sqlca right behind the transaction handle, without the status
  // words, so decode_exec does not fit and the records are read here.
  ASSERT_GT(dsn_umsh_sqlca(&ctx, &in, &ca, a.flag), 0);
  EXPECT_EQ(ca.sqlcode, 0);
  EXPECT_EQ(ca.sqlerrd[2], 1);
  EXPECT_NE(tm.txn.a, 0u);  // a transaction is open
}

TEST(TestServerFaults, FetchErrorRowcountCountsRowsTheAnswerDoesNotCarry) {
  server_fixture_t f;
  ts_options_t opts;
  opts.faults.push_back("fetch-error-rowcount");
  ASSERT_TRUE(f.start(opts, "CREATE TABLE z (n INTEGER); INSERT INTO z VALUES (1), (2), (3), (4);"));
  // The fourth row overflows; with 10 rows per fetch the error comes after
  // three rows, with 2 after one row of the second fetch.
  const char *q = "select n from z where abs(case when n > 3 then -9223372036854775807-1 else 1 end) > 0";
  struct case_t {
    int16_t rows;
    int32_t good_fetches;
    // The rows read in the failing fetch before the error. With 10 per fetch these are rows 1 to
    // 3; with 2 per fetch the first takes rows 1 and 2, and the second reads only row 3 before it
    // fails.
    int32_t counted;
  } cases[] = {{10, 0, 3}, {2, 1, 1}};
  // Incremented before use, so the cases open under 21 and 22.
  uint32_t id = 20;
  for (const case_t &c : cases) {
    SCOPED_TRACE(c.rows);
    ts_rawcli_t cli;
    ASSERT_TRUE(connect_and_logon(&cli, f.port));
    ts_answer_t a;
    sql_ca_t ca;
    ASSERT_TRUE(cli.exec(26, ++id, q, &a));
    decode_exec(a, &ca);
    ASSERT_EQ(ca.sqlcode, 0);
    std::vector<ts_fetch_col_t> cols = {{SQL_INTEGER, 4}};
    fetch_area_t fa(cols, c.rows);
    sn_fst2_t rec;
    for (int32_t i = 0; i < c.good_fetches; i++) {
      ASSERT_TRUE(cli.fetch(id, cols, c.rows, &a));
      decode_fetch(a, 15, &fa, &rec, &ca);
      EXPECT_EQ(ca.sqlcode, 0);
      EXPECT_EQ(rec.rows, c.rows);
    }
    // Reset because the decoder reads no row count behind an error status; the 2 from the good
    // fetch would otherwise still stand here.
    rec = sn_fst2_t();
    ASSERT_TRUE(cli.fetch(id, cols, c.rows, &a));
    decode_fetch(a, 15, &fa, &rec, &ca);
    EXPECT_EQ(rec.status, -19001);
    EXPECT_EQ(rec.rows, 0);  // the record ends after its status
    EXPECT_EQ(ca.sqlcode, -19001);
    EXPECT_STREQ(ca.msg, "integer overflow");
    // The count in the sqlca disagrees with the zero rows of the record, and that is the very
    // point of this fault.
    EXPECT_EQ(ca.sqlerrd[3], c.counted);
  }
}

// Without the fault, a fetch that fails partway sends the rows before the
// failure with a count that agrees, and the next fetch answers the error
// alone: a step that fails (integer overflow at the fourth row) and a value
// that does not fit its column (a text longer than VARCHAR(2) at the third).
TEST(TestServerSql, AFetchThatFailsPartwaySendsTheRowsBeforeItThenTheError) {
  server_fixture_t f;
  ASSERT_TRUE(f.start(ts_options_t(),
                      "CREATE TABLE z (n INTEGER); INSERT INTO z VALUES (1), (2), (3), (4);"
                      "CREATE TABLE v (t VARCHAR(2)); INSERT INTO v VALUES ('a'), ('b'), ('abc'), ('c');"));
  struct case_t {
    const char *query;
    ts_fetch_col_t col;
    int16_t rows;                 // per fetch
    // For the overflow at row 4, fetches of 2 give {2, 1}: the second is cut short by the failure.
    // Fetches of 3 give {3}, as the failure falls on the first row of the next one.
    std::vector<int32_t> counts;  // sqlerrd [3] of the good fetches
    int32_t error;
    const char *msg;
  } cases[] = {
      {"select n from z where abs(case when n > 3 then -9223372036854775807-1 else 1 end) > 0",
       {SQL_INTEGER, 4},
       10,
       {3},
       -19001,
       "integer overflow"},
      {"select n from z where abs(case when n > 3 then -9223372036854775807-1 else 1 end) > 0",
       {SQL_INTEGER, 4},
       2,
       {2, 1},
       -19001,
       "integer overflow"},
      {"select n from z where abs(case when n > 3 then -9223372036854775807-1 else 1 end) > 0",
       {SQL_INTEGER, 4},
       3,
       {3},
       -19001,
       "integer overflow"},
      {"select t from v",
       {SQL_VARCHAR, 3},
       10,
       {2},
       TS_SQL_TOO_LONG,
       "value of column 1 is longer than its 2 bytes"},
      {"select t from v",
       {SQL_VARCHAR, 3},
       2,
       {2},
       TS_SQL_TOO_LONG,
       "value of column 1 is longer than its 2 bytes"},
  };
  uint32_t id = 40;
  for (const case_t &c : cases) {
    SCOPED_TRACE(std::string(c.query) + " rows " + std::to_string(c.rows));
    ts_rawcli_t cli;
    ASSERT_TRUE(connect_and_logon(&cli, f.port));
    ts_answer_t a;
    sql_ca_t ca;
    ASSERT_TRUE(cli.exec(26, ++id, c.query, &a));
    decode_exec(a, &ca);
    ASSERT_EQ(ca.sqlcode, 0);
    std::vector<ts_fetch_col_t> cols = {c.col};
    fetch_area_t fa(cols, c.rows);
    // Adds up the rows delivered so far, to compare with sqlerrd[2]; with counts {2, 1} that is 2,
    // then 3, and still 3 in the error answer.
    int32_t sent = 0;
    for (int32_t count : c.counts) {
      sn_fst2_t rec;
      ASSERT_TRUE(cli.fetch(id, cols, c.rows, &a));
      decode_fetch(a, 15, &fa, &rec, &ca);
      // A batch that was cut short still reports success; the error waits for the next fetch, so
      // the client does not lose the rows that came before it.
      EXPECT_EQ(rec.status, 0);
      EXPECT_EQ(ca.sqlcode, 0);
      EXPECT_EQ(rec.rows, count);
      EXPECT_EQ(ca.sqlerrd[3], count);
      sent += count;
      EXPECT_EQ(ca.sqlerrd[2], sent);
    }
    sn_fst2_t rec;
    ASSERT_TRUE(cli.fetch(id, cols, c.rows, &a));
    decode_fetch(a, 15, &fa, &rec, &ca);
    EXPECT_EQ(rec.status, c.error);
    EXPECT_EQ(rec.rows, 0);
    EXPECT_EQ(ca.sqlcode, c.error);
    EXPECT_STREQ(ca.msg, c.msg);
    EXPECT_EQ(ca.sqlerrd[3], 0);
    EXPECT_EQ(ca.sqlerrd[2], sent);
    // The cursor ended with the error.
    ASSERT_TRUE(cli.fetch(id, cols, c.rows, &a));
    // The same id is still known to the client but no cursor is open behind it, so the server
    // answers this and not the old error again.
    decode_fetch(a, 15, &fa, &rec, &ca);
    EXPECT_EQ(ca.sqlcode, TS_SQL_NOT_OPEN);
  }
}

TEST(TestServerFaults, BadInputClosesOnlyThatConnection) {
  server_fixture_t f;
  ASSERT_TRUE(f.start(ts_options_t(), demo_sql));
  // Logged on before the bad connections and used after them, so it shows that they disturb
  // neither the server nor another session.
  ts_rawcli_t good;
  ASSERT_TRUE(connect_and_logon(&good, f.port));
  // A header whose interface name claims 200 bytes, then a body shorter
  // than its header says, then an SQL request before the logon.
  for (int kind = 0; kind < 3; kind++) {
    ts_rawcli_t bad;
    ASSERT_TRUE(bad.connect(f.port));
    if (kind == 0) {
      uint8_t h[68] = {};
      h[8] = 68;
      h[20] = 200;
      // MSG_NOSIGNAL turns a write to a closed connection into an error that the check can report;
      // SIGPIPE would end the whole test program.
      ASSERT_EQ(send(bad.fd(), h, sizeof h, MSG_NOSIGNAL), 68);
    } else if (kind == 1) {
      ts_out_t body;
      body.str("db", 2);
      ASSERT_TRUE(bad.send("netinit", 2, body));  // a body of one string where two are due
    } else {
      ts_answer_t a;
      // The result is ignored on purpose: a refused request gets no answer, and the recv below
      // decides.
      bad.tm(11, 0, &a);
    }
    uint8_t c;
    // 0 is an orderly close by the server. An answer would give 1 here, and a reset -1.
    EXPECT_EQ(recv(bad.fd(), &c, 1, 0), 0) << kind;  // closed, no answer
  }
  ts_answer_t a;
  ASSERT_TRUE(good.tm(11, 0, &a));
  EXPECT_EQ(a.status, 0);
}

TEST(TestServerModes, OlderFetchRequestsAndAnOlderPeerVersion) {
  server_fixture_t f;
  ts_options_t opts;
  // The server announces an older version and always answers with flag 1, whichever flag the
  // client sends.
  opts.peer_version = 1399;
  opts.flag = 1;
  ASSERT_TRUE(f.start(opts,
                      "CREATE TABLE b (id INTEGER, v VARBINARY(4));"
                      "INSERT INTO b VALUES (1, x'0102'), (2, NULL);"));
  // Operations 12 and 5 are tried besides the usual 15, each with both client flags.
  for (int16_t op : {12, 5}) {
    for (int32_t flag : {0, 1}) {
      ts_rawcli_t cli;
      ASSERT_TRUE(connect_and_logon(&cli, f.port, flag));
      ts_answer_t a;
      ASSERT_TRUE(cli.describe(1, "select id, v from b order by id", 50, &a));
      // The version is in the low 24 bits of the protocol word, so the mask drops the rest.
      EXPECT_EQ(a.protocol & 0xFFFFFF, 1399);
      EXPECT_EQ(a.flag, 1);
      described_t d;
      decode_describe(a, 50, true, &d);
      EXPECT_EQ(d.area->type[1], SQL_BINARY);  // VARBINARY announced as BINARY
      ASSERT_TRUE(cli.exec(26, 1, "select id, v from b order by id", &a));
      // A BINARY buffer starts with a 4-byte count word, so the 4 bytes of VARBINARY(4) need a
      // length of 8. The value x'0102' arrives as count 2, then the bytes 1 and 2 at offsets 4 and
      // 5.
      std::vector<ts_fetch_col_t> cols = {{SQL_INTEGER, 4}, {SQL_BINARY, 8}};
      fetch_area_t fa(cols, 10);
      sn_fst2_t rec;
      sql_ca_t ca;
      ASSERT_TRUE(cli.fetch(1, cols, 10, &a, op));
      decode_fetch(a, op, &fa, &rec, &ca);
      EXPECT_EQ(ca.sqlcode, 100) << op;
      EXPECT_EQ(ca.sqlerrd[3], 2);
      EXPECT_EQ(fa.int_at(0, 1), 2);
      EXPECT_EQ(fa.int_at(1, 0), 2);  // count word of the first BINARY value
      EXPECT_EQ(fa.data[1][4], 1);
      EXPECT_EQ(fa.data[1][5], 2);
      EXPECT_EQ(fa.ind[1][1], -1);
    }
  }
}

TEST(TestServerSql, LongValuesTravelAsLocatorsAndPieces) {
  server_fixture_t f;
  ASSERT_TRUE(f.start(ts_options_t(),
                      "CREATE TABLE doc (id INTEGER, body CLOB);"
                      "INSERT INTO doc VALUES (1, 'abcdefghij'), (2, NULL);"));
  ts_rawcli_t cli;
  ASSERT_TRUE(connect_and_logon(&cli, f.port));
  ts_answer_t a;
  const char *q = "select body from doc order by id";
  ASSERT_TRUE(cli.describe(1, q, 50, &a));
  described_t d;
  decode_describe(a, 50, true, &d);
  ASSERT_EQ(d.area->type[0], SQL_CLOB);
  // The length described for a CLOB is that of its locator, not of the text, so the fetch buffers
  // are sized by it.
  int32_t len = d.area->length[0];
  ASSERT_TRUE(cli.exec(26, 1, q, &a));
  std::vector<ts_fetch_col_t> cols = {{SQL_CLOB, len}};
  fetch_area_t fa(cols, 10);
  sn_fst2_t rec;
  sql_ca_t ca;
  // Operation 14 brings a locator for each value; the text itself is asked for below, piece by
  // piece.
  ASSERT_TRUE(cli.fetch(1, cols, 10, &a, 14));
  decode_fetch(a, 14, &fa, &rec, &ca);
  ASSERT_EQ(ca.sqlerrd[3], 2);
  std::string loc1 = fa.text_at(0, 0, static_cast<size_t>(len));
  // The NULL row has a locator too; asking it for a piece answers -1 as the length left.
  std::string loc2 = fa.text_at(0, 1, static_cast<size_t>(len));
  // Pieces of 4 characters and a terminator: the position answered is the
  // length left from the offset asked.
  struct piece_t {
    std::string loc;
    int32_t offset;
    std::string text;
    // The length left includes the piece being sent: at offset 0 all 10 characters are left
    // although "abcd" comes with the answer, at offset 8 the 2 of "ij".
    int32_t left;
  } pieces[] = {{loc1, 0, "abcd", 10}, {loc1, 8, "ij", 2}, {loc1, 10, "", 0}, {loc2, 0, "", -1}};
  for (const piece_t &p : pieces) {
    // Behind the head and its two leading words go the wanted type, the buffer size, the offset
    // and the locator, in this order.
    ts_out_t b = cli.sql_head(8, 1, "c1", "", true, false);
    b.i32(0);
    b.u32(1);
    b.i32(SQL_CHAR);
    b.i32(5);
    b.i32(p.offset);
    b.str(p.loc);
    ASSERT_TRUE(cli.call("netfns", 4, b, &a));
    dnw_hdl_t ctx;
    dsn_in_t in(a.body(), a.body_size());
    tm_hdl_t tm;
    ASSERT_GT(dsn_umsh_tm_hdl(&ctx, &in, &tm, a.flag), 0);
    int32_t st = -1, side = -1, type = 0, pos = 0;
    umsh_int(&ctx, &in, &st, a.flag);
    umsh_int(&ctx, &in, &side, a.flag);
    // Stops here on a failure, as the type, position and text read next belong to a successful
    // answer.
    ASSERT_EQ(st, 0);
    umsh_int(&ctx, &in, &type, a.flag);
    umsh_int(&ctx, &in, &pos, a.flag);
    char text[16] = {};
    // At most 15 characters go into the 16 zeroed bytes, so the text stays terminated.
    ASSERT_EQ(umsh_string(&ctx, &in, text, nullptr, 15, a.flag), 0);
    EXPECT_EQ(pos, p.left) << p.offset;
    EXPECT_EQ(std::string(text), p.text) << p.offset;
    ASSERT_GT(dsn_umsh_sqlca(&ctx, &in, &ca, a.flag), 0);
    EXPECT_EQ(ca.sqlcode, 0);
  }
}

TEST(TestServerSql, CatalogQueriesOfTableAndIndexes) {
  server_fixture_t f;
  ASSERT_TRUE(f.start(ts_options_t(),
                      "CREATE TABLE emp (id INTEGER NOT NULL, name VARCHAR(20), memo CLOB(2));"
                      "CREATE UNIQUE INDEX emp_id ON emp (id);"));
  ts_rawcli_t cli;
  ASSERT_TRUE(connect_and_logon(&cli, f.port));
  struct query_t {
    const char *text;
    // The table has three columns, and there is one table and one index, hence 3, 1 and 1 rows.
    size_t rows;
    const char *first;  // the first column of the first row
  } queries[] = {
      {"select \"col\", \"coltype\", \"width\", \"scale\", \"nullflag\", \"charset\", \"collation\", \"id\" "
       "from "
       "\"admin\".\"syscolumns\" where \"tbl\" = 'emp' and \"owner\" = user union select "
       "\"syscolumns\".\"col\", \"syscolumns\".\"coltype\", \"syscolumns\".\"width\", "
       "\"syscolumns\".\"scale\", "
       "\"syscolumns\".\"nullflag\", \"syscolumns\".\"charset\", \"syscolumns\".\"collation\", "
       "\"syscolumns\".\"id\" from \"admin\".\"syscolumns\", \"admin\".\"syssynonyms\" where "
       "\"syscolumns\".\"tbl\" = \"syssynonyms\".\"stbl\" and \"syscolumns\".\"owner\" = "
       "\"syssynonyms\".\"stblowner\" and \"syssynonyms\".\"sname\" = 'emp' and "
       "\"syssynonyms\".\"stblowner\" "
       "= user order by 8",
       3, "id"},
      {"select distinct CAST(\"tbl\" AS varchar(64)) from \"admin\".\"systables\" where \"tbltype\" = 'T' "
       "and "
       "\"owner\" like user",
       1, "emp"},
      {"SELECT DISTINCT \"idxname\" AS INDEX_NAME , \"tbl\" AS TABLE_NAME, \"id\" AS ID, \"idxowner\" AS "
       "OWNER, "
       "\"idxtype\" AS IDX_TYPE, \"idxorder\" AS IDX_ORDER, \"idxcompress\" AS COMPRESSED, \"idxmethod\" AS "
       "METHOD "
       "FROM \"admin\".\"sysindexes\" WHERE \"tblowner\"  LIKE USER ORDER BY 2, 1",
       1, "emp_id"},
  };
  uint32_t id = 100;
  for (const query_t &q : queries) {
    id++;
    ts_answer_t a;
    ASSERT_TRUE(cli.describe(id, q.text, 50, &a));
    described_t d;
    decode_describe(a, 50, true, &d);
    ASSERT_EQ(d.ca.sqlcode, 0) << d.ca.msg;
    std::vector<ts_fetch_col_t> cols;
    // The fetch asks for the types and lengths the server described, so a description that does
    // not match the data fails in the decoding.
    for (int j = 0; j < d.area->used; j++) cols.push_back({d.area->type[j], d.area->length[j]});
    ASSERT_TRUE(cli.exec(26, id, q.text, &a));
    fetch_area_t fa(cols, 10);
    sn_fst2_t rec;
    sql_ca_t ca;
    ASSERT_TRUE(cli.fetch(id, cols, 10, &a));
    decode_fetch(a, 15, &fa, &rec, &ca);
    EXPECT_EQ(static_cast<size_t>(ca.sqlerrd[3]), q.rows) << q.text;
    EXPECT_EQ(fa.text_at(0, 0, static_cast<size_t>(cols[0].length)), q.first);
    // The id is raised before use, so 101 is the first query, the one on syscolumns. It is ordered
    // by column id: row 0 is id, row 1 name with width 20, row 2 memo. Adding a query before it
    // would break this check.
    if (id == 101) {
      EXPECT_EQ(cols[2].type, SQL_INTEGER);   // width
      EXPECT_EQ(cols[3].type, SQL_SMALLINT);  // scale
      EXPECT_EQ(fa.text_at(1, 1, static_cast<size_t>(cols[1].length)), "varchar");
      EXPECT_EQ(fa.int_at(2, 1), 20);
      EXPECT_EQ(fa.text_at(4, 0, static_cast<size_t>(cols[4].length)), "N");
      EXPECT_EQ(fa.text_at(1, 2, static_cast<size_t>(cols[1].length)), "clob");
    }
    ASSERT_TRUE(cli.tm(11, 0, &a));
  }
}

TEST(TestServerSql, ARequestLongerThanFiftyThousandBytes) {
  server_fixture_t f;
  ASSERT_TRUE(f.start(ts_options_t(), "CREATE TABLE big (v VARCHAR(70000));"));
  ts_rawcli_t cli;
  ASSERT_TRUE(connect_and_logon(&cli, f.port));
  // The statement comes to a little over 60,000 bytes. Reading the stored length back afterwards
  // shows that none were lost on the way.
  std::string text = "insert into big values ('" + std::string(60000, 'x') + "')";
  ts_answer_t a;
  ASSERT_TRUE(cli.exec(1, 1, text, &a));
  sql_ca_t ca;
  decode_exec(a, &ca);
  EXPECT_EQ(ca.sqlcode, 0);
  EXPECT_EQ(ca.sqlerrd[2], 1);
  ASSERT_TRUE(cli.exec(26, 2, "select length(v) from big", &a));
  // The integer result is fetched into a VARCHAR column, so it comes as the text "60000".
  std::vector<ts_fetch_col_t> cols = {{SQL_VARCHAR, 256}};
  fetch_area_t fa(cols, 1);
  sn_fst2_t rec;
  ASSERT_TRUE(cli.fetch(2, cols, 1, &a));
  decode_fetch(a, 15, &fa, &rec, &ca);
  EXPECT_EQ(fa.text_at(0, 0, 256), "60000");
}

// --- the same-host channel --------------------------------------------------------------

namespace {

// The counterpart of connect_and_logon for the same-host channel, with the same early stop and the
// same -1 as a start value.
bool same_host_logon(ts_rawcli_t *cli, int32_t port) {
  int32_t code = -1;
  return cli->connect_same_host(port) && cli->netinit("db", "smoke") &&
         cli->logon("db", "smoke", "smoke", &code) && code == 0;
}

// Names in /dev/shm whose handle begins with this process id.
std::vector<std::string> shm_names_of(pid_t pid) {
  std::vector<std::string> out;
  char mine[32];
  // The process id as eight hex digits: 4660 gives "_00001234".
  snprintf(mine, sizeof mine, "_%08x", static_cast<unsigned>(pid));
  if (DIR *d = opendir("/dev/shm")) {
    while (dirent *e = readdir(d)) {
      std::string n = e->d_name;
      // Both parts must match, so segments of other processes that run at the same time are left
      // out of the list.
      if (n.find("vazav_") != std::string::npos && n.find(mine) != std::string::npos) out.push_back(n);
    }
    closedir(d);
  }
  return out;
}

}  // namespace

TEST(TestServerSameHost, TheWindowFollowsALongRequestAndAnAnswerOverOneMegabyte) {
  server_fixture_t f;
  // The recursive query yields i from 0 to 9, and each row of w repeats one letter, 'a' for 0 up
  // to 'j' for 9, so a row that lands in the wrong place is noticed.
  const char *init =
      "CREATE TABLE w (id INTEGER, v VARCHAR(110000));"
      "CREATE TABLE t (v VARCHAR(5000));"
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 9) "
      "INSERT INTO w SELECT i, printf('%.*c', 110000, char(97 + i)) FROM n;";
  ASSERT_TRUE(f.start(ts_options_t(), init));
  ts_rawcli_t cli;
  ASSERT_TRUE(same_host_logon(&cli, f.port));
  // Points at the client's live channel state, so each later look at view_size shows the window as
  // the last exchange left it.
  dxp_shm_state_t *st = cli.channel()->state;
  EXPECT_EQ(st->view_size, 4096u + 24);

  // Requests of exactly the first window, of the next length a request can
  // have, and a short one after it: the server reads each and answers in
  // the window the request came in.
  struct {
    uint32_t total;
    // The window is the message plus 24 bytes and does not shrink: 4100 makes it 4124, and the
    // request of 300 after it still finds 4124.
    uint32_t window;
  } requests[] = {{4096, 4096 + 24}, {4100, 4100 + 24}, {300, 4100 + 24}};
  for (const auto &r : requests) {
    // The text's length that makes the whole message r.total bytes long.
    auto request = [&](size_t pad) {
      ts_out_t b = cli.sql_head(1, 3, "c1", "insert into t values ('" + std::string(pad, 'x') + "')");
      b.i32(0);  // in/out record: status, receiver 1, no area
      b.u32(1);
      b.u32(0);
      return b;
    };
    // The padding is found by trying, because body sizes grow in steps and several text lengths
    // give the same total. The 68 is the message header. The assertion after it catches a total
    // that was stepped over.
    size_t pad = 0;
    while (68 + request(pad).size() < r.total) pad++;
    ts_out_t b = request(pad);
    ASSERT_EQ(68 + b.size(), r.total);
    ts_answer_t a;
    ASSERT_TRUE(cli.call("netfns", 10, b, &a)) << r.total;
    sql_ca_t ca;
    decode_exec(a, &ca);
    EXPECT_EQ(ca.sqlcode, 0) << r.total << " " << ca.msg;
    EXPECT_EQ(ca.sqlerrd[2], 1);
    EXPECT_EQ(st->view_size, r.window) << r.total;
  }

  // Ten rows of 110,001 bytes each in one answer.
  const char *q = "select v from w order by id";
  ts_answer_t a;
  sql_ca_t ca;
  ASSERT_TRUE(cli.exec(26, 4, q, &a));
  decode_exec(a, &ca);
  ASSERT_EQ(ca.sqlcode, 0);
  std::vector<ts_fetch_col_t> cols = {{SQL_VARCHAR, 110001}};
  fetch_area_t fa(cols, 10);
  sn_fst2_t rec;
  ASSERT_TRUE(cli.fetch(4, cols, 10, &a));
  // Ten cells of 110,001 bytes make 1,100,010, and the header and the other records come on top.
  EXPECT_GT(a.msg.size(), 1100000u);
  EXPECT_EQ(st->view_size, a.msg.size() + 24);  // the client reads it from the server's new mapping
  decode_fetch(a, 15, &fa, &rec, &ca);
  EXPECT_EQ(ca.sqlcode, 100);
  EXPECT_EQ(ca.sqlerrd[3], 10);
  for (size_t row = 0; row < 10; row++) {
    std::string v = fa.text_at(0, row, 110001);
    EXPECT_EQ(v, std::string(110000, static_cast<char>('a' + row))) << row;
  }
  // Later requests and answers stay in the large window.
  uint32_t large = st->view_size;
  ASSERT_TRUE(cli.exec(6, 4, "", &a));
  decode_exec(a, &ca);
  EXPECT_EQ(ca.sqlcode, 0);
  ASSERT_TRUE(cli.tm(11, 0, &a));
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(st->view_size, large);
}

TEST(TestServerSameHost, AClientThatDiesOrSendsAShortMessageLosesOnlyItsConnection) {
  server_fixture_t f;
  ts_options_t opts;
  opts.max_clients = 1;  // the slot must come free again
  char tmpl[] = "/tmp/ts_shm_log_XXXXXX";
  int lfd = mkstemp(tmpl);
  ASSERT_GE(lfd, 0);
  close(lfd);
  opts.log_path = tmpl;
  ASSERT_TRUE(f.start(opts, demo_sql));

  // Tries a condition up to 100 times, 50 ms apart, so about five seconds at most. The server ends
  // a connection in its own time, and a fixed wait would be either too short or too slow.
  auto in_time = [](const std::function<bool()> &try_once) {
    for (int i = 0; i < 100; i++) {
      if (try_once()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  };
  // Waits until the log holds at least n ended connections. The count runs over the whole test, so
  // each step asks for one more than the step before.
  auto ended = [&](size_t n) { return in_time([&] { return count_of(read_file(tmpl), " end\n") >= n; }); };

  // A client killed while its statement runs, and one killed while the
  // server writes an answer that needs a mapping of its own (1.1 MB).
  std::vector<pid_t> dead;
  for (int kind = 0; kind < 2; kind++) {
    // The child reports through this pipe when its request is on its way; killing it earlier would
    // not meet the server at work.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    // Empties the stdio buffers before the fork, so the child cannot write the parent's pending
    // output a second time.
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
      // Ends the child by itself if the test stops before it gets to the kill below.
      alarm(20);
      ts_rawcli_t cli;
      char ok = same_host_logon(&cli, f.port) ? 1 : 0;
      ts_answer_t a;
      if (kind == 0) {
        // Sent without reading an answer, so the server is inside the sleep when the client dies.
        ts_out_t open = cli.sql_head(26, 5, "c1", "select sleep(400) as s");
        open.i32(0);
        open.u32(1);
        open.u32(0);
        if (ok != 0 && !cli.send("netfns", 10, open)) ok = 0;
      } else {
        const char *q = "select printf('%.*c', 110000, 'w') from emp";
        if (ok != 0 && !cli.exec(26, 6, q, &a)) ok = 0;
        std::vector<ts_fetch_col_t> cols = {{SQL_VARCHAR, 110001}};
        // Only sends the fetch; the client never reads, and the kill falls while the answer is
        // being made or written.
        if (ok != 0 && !cli.send("netfns", 15, cli.fetch_request(6, cols, 10))) ok = 0;
      }
      (void)!write(ready[1], &ok, 1);
      // Keeps the process and its channel open until the kill, as an exit would close them in the
      // ordinary way. The child must never return into the test framework.
      pause();
      _exit(0);
    }
    // With the parent's write end closed, the read below returns 0 if the child dies before
    // reporting; otherwise it would wait forever.
    close(ready[1]);
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    close(ready[0]);
    ASSERT_EQ(ok, 1) << kind;
    // SIGKILL cannot be caught, so the client gets no chance to clean up and all of that is left
    // to the server.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    dead.push_back(child);
    // With a single slot, the next logon works only after this connection has ended, so the loop
    // must wait here: for 1 ended connection in the first pass, 2 in the second.
    ASSERT_TRUE(ended(static_cast<size_t>(kind) + 1)) << read_file(tmpl);
  }

  // The slot has come free, for a client that sends a message shorter
  // than its header says; that one is closed in turn.
  ts_rawcli_t bad;
  ASSERT_TRUE(same_host_logon(&bad, f.port));
  std::vector<uint8_t> msg(68, 0);
  dnw_msghdr_t h;
  // The header announces 1000 while only 68 bytes are sent, and the message is otherwise an
  // ordinary request.
  msghdr_request(&h, "netfns", 10, 8, 1000);
  msghdr_put(msg.data() + 8, &h, 0);
  msg[1] = 1;
  ASSERT_EQ(dxp_shm_send(bad.channel(), msg.data(), 68, 0), 68);
  ts_answer_t a;
  EXPECT_FALSE(bad.recv(&a));  // closed, no answer
  bad.close();
  ASSERT_TRUE(ended(3)) << read_file(tmpl);

  ts_rawcli_t good;
  ASSERT_TRUE(same_host_logon(&good, f.port));
  ASSERT_TRUE(good.tm(11, 0, &a));
  EXPECT_EQ(a.status, 0);
  good.close();
  // The log is copied into memory before the file is removed, so the checks below can still quote
  // it.
  std::string log = read_file(tmpl);
  unlink(tmpl);
  // The two killed clients, the one with the short message and the good one.
  EXPECT_EQ(count_of(log, " open same-host\n"), 4u) << log;
  for (pid_t child : dead) EXPECT_TRUE(shm_names_of(child).empty()) << child;
  // The server runs inside this process, so its own segments carry this process id and can be
  // checked only once it has stopped. The pointer is cleared to keep the fixture from stopping it
  // again.
  ts_server_stop(f.srv);
  f.srv = nullptr;
  EXPECT_TRUE(shm_names_of(getpid()).empty());
}

// A fault the server does not know is refused like any other bad option: a
// misspelt fault would start a server without it, and a test would pass for
// the wrong reason.
TEST(TsOptions, OnlyKnownFaultsAreTaken) {
  struct {
    const char *fault;
    // The delay needs a number behind the colon: an empty one, letters, a minus sign and eight
    // digits are all refused. Names are matched with their case.
    bool taken;
  } cases[] = {{"exit-20217", true},   {"logon-md5", true},       {"delay:250", true},
               {"bogus-fault", false}, {"delay:", false},         {"delay:abc", false},
               {"delay:-5", false},    {"delay:12345678", false}, {"EXIT-20217", false}};
  for (const auto &c : cases) {
    // The parser takes char pointers, so it gets a writable copy and not the literal of the table.
    std::string fault = c.fault;
    char prog[] = "qrun-testserver", opt[] = "--fault";
    char *argv[] = {prog, opt, &fault[0], nullptr};
    ts_options_t opts;
    // A return of 0 means that the options were taken; the argument count of 3 leaves out the
    // closing null.
    EXPECT_EQ(ts_parse_args(3, argv, &opts) == 0, c.taken) << c.fault;
  }
}
