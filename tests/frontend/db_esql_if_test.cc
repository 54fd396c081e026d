// The database interface over the runtime, driven in the executor's order
// against the recording fake request handle.
#include "frontend/db_esql_if.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "esql/db_hdl.h"
#include "esql/sql_env.h"
#include "esql/tpe_sql.h"
#include "frontend/qrun_conn.h"
#include "public/os/os_mem.h"
#include "tests/support/fake_rq_hdl.h"

namespace {

using types_t = std::vector<uint32_t>;

// Environment values reach the runtime through the process-wide cache.
void set_env(const char *name, const char *value) {
  if (value != nullptr)
    setenv(name, value, 1);
  else
    unsetenv(name);
  // Without this release the runtime would go on reading the cached value, and the change made
  // above would have no effect.
  os_getenv_release();
}

// Lets a unique_ptr own an area, so it is freed through sqlda_free even when a test leaves early.
struct sqlda_deleter {
  void operator()(sqlda_t *a) const { sqlda_free(a); }
};
using area_ptr = std::unique_ptr<sqlda_t, sqlda_deleter>;

// Runs the interface against a fake that records each request and replays prepared answers. The
// environment, the isolation reader and the request factory are shared by the whole process, so
// set-up clears leftovers from an earlier test and tear-down puts the shared hooks back.
class DbEsqlIf : public ::testing::Test {
 protected:
  void SetUp() override {
    sql_env_destroy();
    fake_rq_reset();
    // The comma expression stores level 1 and returns 0, so reading the level succeeds without any
    // outside source.
    sql_set_iso_reader([](int32_t *level) { return *level = 1, 0; });
    ASSERT_EQ(0, db_esql_if_create(&db));
  }
  void TearDown() override {
    // The interface is deleted while the environment still exists, and the environment is
    // destroyed afterwards.
    delete db;
    sql_env_destroy();
    sql_set_iso_reader(nullptr);
    cm_rq_set_factory(nullptr);
  }

  int connect(const char *target, const char *name = nullptr) {
    return db->connect(target, "user", "pw", name, "YV_CHARSET_NAME=utf8", nullptr, &ca);
  }
  void connect_quiet(const char *target, const char *name = nullptr) {
    ASSERT_EQ(0, connect(target, name)) << ca.sqlcode;
    // Connecting sends requests of its own; clearing them lets a test list just what its own steps
    // cause.
    fake_rq_state().calls.clear();
  }

  // One statement in the executor's order: isolation, prepare, column count,
  // describe input (twice with parameters), describe output, execute, fetch
  // until 100, close, commit.
  void run(const char *text, bool params = false, bool is_call = false, bool describe = true) {
    db->set_isolation(nullptr, 1, &ca);
    db->prepare(nullptr, text, &ca);
    int16_t count = 0;
    db->get_column_count(nullptr, &count, &ca);
    area_ptr in(sqlda_alloc(10, 65));
    db->describe_param(nullptr, in.get(), &ca);
    if (params) db->describe_param(nullptr, in.get(), &ca);
    area_ptr out(sqlda_alloc(50, 65));
    out->rows = 10;
    if (describe) db->describe(nullptr, out.get(), is_call, &ca);
    // The described column count decides whether rows are fetched. When the describe step is
    // skipped the count is still 0, so the statement is executed and committed with no fetch or
    // close.
    bool result = out->used > 0;
    db->execute(nullptr, in.get(), nullptr, &ca);
    if (result) {
      // The loop stops at the first nonzero code. If execute already reports 100, nothing is
      // fetched. The limit of 20 ends the test even when no answer reports the end.
      for (int i = 0; i < 20 && ca.sqlcode == 0; ++i) db->fetch(nullptr, out.get(), &ca);
      db->close(nullptr, &ca, true);
    }
    db->commit(&rec, &ca);
  }

  // Builds the answer to a describe request: how many columns it reports and the type code of the
  // first.
  fake_rq_answer_t described(int16_t used, uint16_t col0_type = 0) {
    fake_rq_answer_t a;
    a.used = used;
    a.type_of_col0 = col0_type;
    return a;
  }
  // Builds an answer that carries a result code and, where given, a row count; 100 with 3 rows is
  // a last fetch that still delivers rows.
  fake_rq_answer_t code(int32_t sqlcode, int32_t rows = -1) {
    fake_rq_answer_t a;
    a.sqlcode = sqlcode;
    a.rows = rows;
    return a;
  }

  db_if_t *db = nullptr;
  sql_ca_t ca;
  qrun_conn_rec_t rec;  // the current record COMMIT and ROLLBACK check for
};

TEST_F(DbEsqlIf, OneSelectMakesTheRequestsOfTheRoad) {
  connect_quiet("6597@127.0.0.1:db");
  fake_rq_state_t &s = fake_rq_state();
  // Two answers are queued for request 3 because a query sends it twice: once from prepare and
  // once from describe.
  s.answer(3, described(2));
  s.answer(3, described(2));
  s.answer(30, code(100, 3));
  run("select a, b from t");
  // In order: describe from prepare, describe input, describe output, execute, fetch, commit. The
  // fetch answers 100, so the close that follows sends nothing.
  EXPECT_EQ((types_t{3, 4, 3, 26, 30, 11}), s.types());
  // The 100 from the last fetch has been replaced by the result of the commit.
  EXPECT_EQ(0, ca.sqlcode);

  const auto &c = s.calls;
  // The query is described, never prepared; it keeps one fresh identifier
  // and one generated cursor name from DESCRIBE to FETCH.
  EXPECT_EQ("select a, b from t", c[0].text);
  EXPECT_EQ(1, c[0].flags);
  EXPECT_EQ(0, c[0].cursor.compare(0, 3, "Sys"));
  for (size_t i : {1, 2, 3, 4}) {
    EXPECT_EQ(0, std::memcmp(&c[0].id, &c[i].id, sizeof c[0].id)) << i;
    EXPECT_EQ(c[0].cursor, c[i].cursor) << i;
  }
  // The unary plus passes a promoted copy to the macro instead of a reference to the field.
  EXPECT_EQ(2u, +c[0].id.kind);
  EXPECT_EQ(1u, +c[0].id.one);
  // FETCH sends no text; DESCRIBE INPUT announces no session.
  EXPECT_FALSE(c[4].has_text);
  EXPECT_FALSE(c[1].announced);
  for (size_t i : {0, 2, 3, 4, 5}) EXPECT_TRUE(c[i].announced) << i;
  for (const auto &call : c) EXPECT_EQ(1, call.isolation);
}

// One variation of the statement sequence: what the connection reports, how execute answers, the
// type of the first column, which steps run, and the request types that must result.
struct road_case_t {
  const char *name;
  const char *text;
  int32_t caps;
  int32_t peer;
  int32_t open_code;
  uint16_t col_type;
  bool params;
  bool is_call;
  bool describe;
  types_t expect;
};

class DbEsqlIfRoad : public DbEsqlIf, public ::testing::WithParamInterface<road_case_t> {};

TEST_P(DbEsqlIfRoad, Requests) {
  const road_case_t &p = GetParam();
  // Capabilities and peer version are set before connecting, so that the connection is made with
  // them.
  fake_rq_state().connect_caps = p.caps;
  fake_rq_state().peer_version = p.peer;
  connect_quiet("6597@127.0.0.1:db");
  fake_rq_state_t &s = fake_rq_state();
  // The first letter is enough to tell queries apart here because the table below writes them in
  // lower case. A query needs an extra answer for the describe sent by prepare.
  bool query = p.text[0] == 's';
  if (query) s.answer(3, described(1));
  if (p.describe) s.answer(3, described(p.is_call ? 1 : (query ? 1 : 0), p.col_type));
  s.answer(26, code(p.open_code));
  // The same ending is queued for all four fetch requests, because which one is sent depends on
  // the peer and column type under test.
  for (uint32_t t : {30u, 29u, 24u, 5u}) s.answer(t, code(100, 3));
  run(p.text, p.params, p.is_call, p.describe);
  EXPECT_EQ(p.expect, s.types());
}

// Read each row against the plain query, which gives 3, 4, 3, 26, 30, 11. Capability bit 0 adds
// the close request 6, and execute answering 100 drops the fetch. Column type 23 fetches with 29
// and also closes. Peer 1399 uses 24 instead of 30, and 5 instead of 29. Statements that are not
// queries start with 0 and execute with 1; a call with a result then adds 26 and the fetch.
INSTANTIATE_TEST_SUITE_P(
    Variants, DbEsqlIfRoad,
    ::testing::Values(
        road_case_t{"capability_bit0_closes",
                    "select a from t",
                    1,
                    1401,
                    0,
                    0,
                    false,
                    false,
                    true,
                    {3, 4, 3, 26, 30, 6, 11}},
        road_case_t{"open_at_end_drops_fetch",
                    "select a from t",
                    0,
                    1401,
                    100,
                    0,
                    false,
                    false,
                    true,
                    {3, 4, 3, 26, 11}},
        road_case_t{"long_column_fetches_29_and_closes",
                    "select a from t",
                    0,
                    1401,
                    0,
                    23,
                    false,
                    false,
                    true,
                    {3, 4, 3, 26, 29, 6, 11}},
        road_case_t{"old_peer_fetches_24",
                    "select a from t",
                    0,
                    1399,
                    0,
                    0,
                    false,
                    false,
                    true,
                    {3, 4, 3, 26, 24, 11}},
        road_case_t{"old_peer_long_fetches_5",
                    "select a from t",
                    0,
                    1399,
                    0,
                    23,
                    false,
                    false,
                    true,
                    {3, 4, 3, 26, 5, 6, 11}},
        road_case_t{"parameters_describe_input_twice",
                    "select a from t where b = ?",
                    0,
                    1401,
                    0,
                    0,
                    true,
                    false,
                    true,
                    {3, 4, 4, 3, 26, 30, 11}},
        road_case_t{"insert", "insert into t values (1)", 0, 1401, 0, 0, false, false, false, {0, 4, 1, 11}},
        road_case_t{
            "call_with_result", "call p()", 0, 1401, 0, 0, false, true, true, {0, 4, 3, 1, 26, 30, 11}}),
    [](const ::testing::TestParamInfo<road_case_t> &info) { return std::string(info.param.name); });

TEST_F(DbEsqlIf, FirstWordDecidesWhetherAStatementIsDescribedOrPrepared) {
  connect_quiet("6597@127.0.0.1:db");
  struct {
    const char *text;
    uint32_t first;
  } cases[] = {{"SELECT 1", 3},          {"  With x as (select 1) select * from x", 3},
               {"sElEcT\t1", 3},         {"(select 1)", 0},
               {"selectx 1", 0},         {"call p()", 0},
               {"update t set a = 1", 0}};
  for (const auto &c : cases) {
    fake_rq_state().calls.clear();
    db->prepare(nullptr, c.text, &ca);
    ASSERT_EQ(1u, fake_rq_state().calls.size()) << c.text;
    EXPECT_EQ(c.first, fake_rq_state().calls[0].type) << c.text;
  }
}

TEST_F(DbEsqlIf, NonQueriesUseTheConstantStatementIdentifier) {
  connect_quiet("6597@127.0.0.1:db");
  // A query is placed between two deletes to show that its fresh identifier does not change the
  // constant one used by both of them.
  db->prepare(nullptr, "delete from t", &ca);
  db->prepare(nullptr, "select 1", &ca);
  db->prepare(nullptr, "delete from u", &ca);
  const auto &c = fake_rq_state().calls;
  ASSERT_EQ(3u, c.size());
  EXPECT_EQ(1416309993u, +c[0].id.number);
  EXPECT_EQ(2992u, +c[0].id.process);
  EXPECT_EQ(0, std::memcmp(&c[0].id, &c[2].id, sizeof c[0].id));
  EXPECT_NE(1416309993u, +c[1].id.number);
}

TEST_F(DbEsqlIf, ConnectSendsTheNodeNameCallTwice) {
  ASSERT_EQ(0, connect("6597@127.0.0.1:db"));
  const auto &c = fake_rq_state().calls;
  // The call is prepared and then executed, so two requests go out before connect returns. Its
  // identifier is a constant too, different from the one ordinary non-queries use.
  ASSERT_EQ((types_t{0, 1}), fake_rq_state().types());
  EXPECT_EQ("call vd_set_nodename('qrun')", c[0].text);
  EXPECT_EQ(1505317458u, +c[0].id.number);
  EXPECT_EQ(14964u, +c[0].id.process);
  // The caller's options come first, and the runtime appends its own after them, separated by
  // colons.
  EXPECT_EQ("YV_CHARSET_NAME=utf8:YV_PRDCT=SQL_PX:LS=2:LS=1", fake_rq_state().last_options);
}

TEST_F(DbEsqlIf, FailedNodeNameCallLeavesNoConnectionBehind) {
  connect_quiet("6597@127.0.0.1:first", "first");
  db_hdl_t *first = tpe_get_curdbhdl();
  // Request 1 executes the node name call, so this failure comes after the new connection has
  // already been opened and must be undone.
  fake_rq_state().answer(1, code(-20211));
  EXPECT_NE(0, connect("6597@127.0.0.1:db", "second"));
  EXPECT_EQ(-20211, ca.sqlcode);
  // Rolled back, detached, and the earlier connection current again.
  EXPECT_EQ(1, fake_rq_state().live);
  EXPECT_EQ(first, tpe_get_curdbhdl());
  // The current transaction handle has to go back together with the connection, or later work
  // would run on first with the wrong handle.
  EXPECT_EQ(static_cast<db_yv_hdl_t *>(first)->tm, tpe_get_curtmhdl());
  EXPECT_EQ(1, sql_env_peek()->active_count());
  // The name is free again.
  EXPECT_EQ(0, connect("6597@127.0.0.1:db", "second"));
}

TEST_F(DbEsqlIf, ConnectWithoutNameIsKnownByItsWholeTarget) {
  connect_quiet("6597@127.0.0.1:db");
  EXPECT_EQ(0, db->disconnect(nullptr, 0, "6597@127.0.0.1:db", &ca)) << ca.sqlcode;
  EXPECT_EQ(0, fake_rq_state().live);
  set_env("DB_NAME", "envdb");
  // An empty target is taken from DB_NAME, and that value then also serves as the connection's
  // name in the disconnect below.
  EXPECT_EQ(0, db->connect("", "user", "pw", nullptr, "x", nullptr, &ca));
  EXPECT_EQ(0, db->disconnect(nullptr, 0, "envdb", &ca)) << ca.sqlcode;
  // Clears the variable for the tests that follow; the checks above do not stop the test when they
  // fail, so this line is still reached.
  set_env("DB_NAME", nullptr);
}

TEST_F(DbEsqlIf, DisconnectOfAnotherConnectionKeepsTheCurrentTransaction) {
  connect_quiet("6597@127.0.0.1:a", "a");
  connect_quiet("6597@127.0.0.1:b", "b");  // b is current
  tm_hdl_t *tm_b = tpe_get_curtmhdl();
  // 77 is a marker in b's handle: ending a must use a's own handle and leave this value alone.
  tm_b->txn.a = 77;  // b has work in progress
  EXPECT_EQ(0, db->disconnect(nullptr, 0, "a", &ca));
  const auto &c = fake_rq_state().calls;
  ASSERT_EQ((types_t{13, 12}), fake_rq_state().types());
  EXPECT_EQ(1, c[0].conn);  // on a, with a's own handle
  EXPECT_EQ(1, c[1].conn);
  EXPECT_NE(tm_b, c[0].tm);
  EXPECT_EQ(77u, tm_b->txn.a);
}

TEST_F(DbEsqlIf, SmallOperations) {
  connect_quiet("6597@127.0.0.1:db");
  int16_t count = 0;
  EXPECT_EQ(0, db->get_column_count(nullptr, &count, &ca));
  // Before any statement is prepared the count is reported as -1, while the call itself succeeds.
  EXPECT_EQ(-1, count);
  EXPECT_EQ(0, db->close(nullptr, &ca, false));
  EXPECT_EQ(0, db->set_autocommit(nullptr, true));
  // Level 4 is refused through the return value alone, and the code stays 0. Level 2 below is
  // accepted and stored locally.
  EXPECT_EQ(1, db->set_isolation(nullptr, 4, &ca));
  EXPECT_EQ(0, ca.sqlcode);
  EXPECT_EQ(1, db->disconnect(nullptr, 4, nullptr, &ca));
  EXPECT_EQ(0, db->set_isolation(nullptr, 2, &ca));
  EXPECT_EQ(2, qrun_get_isolation());
  // None of the calls above may reach the server, including the close without an open cursor and
  // the refused disconnect.
  EXPECT_TRUE(fake_rq_state().calls.empty());
}

TEST_F(DbEsqlIf, RollbackAbortsThenEnds) {
  connect_quiet("6597@127.0.0.1:db");
  EXPECT_EQ(0, db->rollback(&rec, &ca));
  const auto &c = fake_rq_state().calls;
  ASSERT_EQ((types_t{13, 12}), fake_rq_state().types());
  // The mark has to be set while request 13 is sent and cleared once the rollback is over, so that
  // the next transaction does not start as aborted.
  EXPECT_TRUE(c[0].abort_mark);
  EXPECT_FALSE(tpe_get_curtmhdl()->flags & TM_FLAG_ABORT);
}

TEST_F(DbEsqlIf, CommitWithoutACurrentRecordSendsNothing) {
  connect_quiet("6597@127.0.0.1:db");
  EXPECT_EQ(0, db->commit(nullptr, &ca));
  // The return value is still 0, so the missing record is reported through the communication area
  // alone.
  EXPECT_EQ(-20221, ca.sqlcode);
  EXPECT_TRUE(fake_rq_state().calls.empty());
}

TEST_F(DbEsqlIf, GetDataOfNullEmptiesTheBuffer) {
  connect_quiet("6597@127.0.0.1:db");
  // A statement has to be prepared before data can be read; its describe is the 3 in the expected
  // requests.
  db->prepare(nullptr, "select c from t", &ca);
  fake_rq_answer_t null_value;
  null_value.null_piece = true;
  fake_rq_state().answer(8, null_value);
  // The old content shows that a null value really empties the buffer; the length of -1 tells null
  // apart from an empty text.
  char buffer[8] = "junk";
  int32_t length = 0;
  EXPECT_EQ(0, db->get_data(nullptr, "loc", 0, 0, 1, buffer, sizeof buffer, &length, &ca));
  EXPECT_EQ(-1, length);
  EXPECT_EQ('\0', buffer[0]);
  ASSERT_EQ((types_t{3, 8}), fake_rq_state().types());
  EXPECT_FALSE(fake_rq_state().calls[1].has_text);
}

}  // namespace
