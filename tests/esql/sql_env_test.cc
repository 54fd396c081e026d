// The runtime's connections, cursors and transactions over the recording
// fake request handle.
#include "esql/sql_env.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "esql/db_hdl.h"
#include "esql/sql_ca.h"
#include "esql/sql_stmt.h"
#include "esql/sqlda.h"
#include "esql/tpe_sql.h"
#include "public/generic/tpe_env.h"
#include "public/os/os_mem.h"
#include "tests/support/fake_rq_hdl.h"
#include "tests/support/fd_capture.h"

namespace {

using types_t = std::vector<uint32_t>;

// Environment values reach the runtime through the process-wide cache.
void set_env(const char *name, const char *value) {
  if (value != nullptr)
    setenv(name, value, 1);
  else
    unsetenv(name);
  // The cache has to be dropped after the change, or the runtime would go on seeing the value it
  // read earlier.
  os_getenv_release();
}

// Each test starts and ends without an environment. The helpers cover the usual path: connect
// makes a connection current, cur and tm fetch its two handles, init builds the statement over
// them, and the answers queued in the fake decide what a request returns. Tests then read the
// recorded requests to see what was really sent.
class Runtime : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before the reset, so that connections left by an earlier test are closed against the
    // old counters and not the new ones.
    sql_env_destroy();
    fake_rq_reset();
    sql_set_iso_reader([](int32_t *level) { return *level = 1, 0; });
  }
  void TearDown() override {
    // The statement goes first, while the environment its calls ran in still exists. The hooks
    // after it are process-wide and would otherwise carry over into the next test.
    tpe_sqlstmt_free(&stmt);
    sql_env_destroy();
    sql_set_iso_reader(nullptr);
    sql_set_clock(nullptr);
    cm_rq_set_factory(nullptr);
  }

  int32_t connect(const char *db, const char *name = nullptr, const char *options = nullptr) {
    return tpe_sqlconnect(db, name, "user", "pw", options, &ca);
  }
  db_hdl_t *cur() { return tpe_get_curdbhdl(); }
  db_yv_hdl_t *yv(db_hdl_t *h) { return static_cast<db_yv_hdl_t *>(h); }
  tm_hdl_t *tm() { return tpe_get_curtmhdl(); }
  // The text lives in a member because the statement is given its address and later calls may
  // still read it. Calling init again reuses stmt, and the null cursor name asks for a generated
  // one.
  void init(const char *text, int32_t flags = 1) {
    text_ = text;
    tpe_new_stmt_id(&id);
    tpe_sqlstmt_init(tm(), cur(), &stmt, &id, flags, &text_[0], &ca);
    tpe_sqlset_cursorname(stmt, nullptr, &ca);
  }
  fake_rq_answer_t code(int32_t sqlcode, int32_t rows = -1) {
    fake_rq_answer_t a;
    a.sqlcode = sqlcode;
    a.rows = rows;
    return a;
  }

  sql_ca_t ca;
  sql_stmt_t *stmt = nullptr;
  sql_stmt_id_t id;
  std::string text_;
};

// --- connections ----------------------------------------------------------------------------
TEST_F(Runtime, ConnectOptionsAndLimits) {
  EXPECT_EQ(0, connect("6597@127.0.0.1:db"));
  EXPECT_EQ(":LS=2:LS=1", fake_rq_state().last_options);
  EXPECT_EQ("6597@127.0.0.1:db", fake_rq_state().last_connstr);

  struct {
    size_t options_len;
    size_t user_len;
    // 486 option bytes arrive as 512, so the runtime adds 26 of its own and 487 would go over 512.
    // A user name may have 64 characters. In both cases the longer input is refused, not cut.
    int32_t code;
  } cases[] = {{486, 5, 0}, {487, 5, -20088}, {10, 64, 0}, {10, 65, -20088}};
  int n = 0;
  for (const auto &c : cases) {
    std::string options(c.options_len, 'o');
    std::string user(c.user_len, 'u');
    std::string name = "c" + std::to_string(n++);
    EXPECT_EQ(c.code, tpe_sqlconnect("h:db", name.c_str(), user.c_str(), "pw", options.c_str(), &ca))
        << c.options_len << " " << c.user_len;
    if (c.code == 0 && c.options_len == 486) {
      EXPECT_EQ(512u, fake_rq_state().last_options.size());
    }
  }
  EXPECT_EQ(-20088, ca.sqlcode);
  EXPECT_STRNE("", ca.msg);
}

TEST_F(Runtime, ConnectNamesAndDatabase) {
  EXPECT_EQ(0, connect("6597@127.0.0.1:db"));
  // Without a name the connection takes the database name, which is the part after the last colon.
  EXPECT_STREQ("db", yv(cur())->conn_name);
  EXPECT_STREQ("db", yv(cur())->dbname);
  EXPECT_EQ(-20220, connect("7000@127.0.0.1:db"));  // same database, no name
  EXPECT_EQ(0, connect("[::1]:v6db", "six"));
  EXPECT_STREQ("v6db", yv(cur())->dbname);
  EXPECT_EQ(0, connect("ssl:1@127.0.0.1:secure", "tls"));
  EXPECT_EQ(1, fake_rq_state().last_tls);
  EXPECT_EQ("1@127.0.0.1:secure", fake_rq_state().last_connstr);
  std::string long_db(70, 'd');
  EXPECT_EQ(0, connect(("h:" + long_db).c_str(), "long"));
  EXPECT_EQ(std::string(64, 'd'), yv(cur())->dbname);

  set_env("DB_NAME", nullptr);
  // With no database given and DB_NAME unset there is nothing to connect to; with DB_NAME set, the
  // connection is also marked as the default one, which disconnect kind 2 looks for.
  EXPECT_EQ(-20222, connect(""));
  set_env("DB_NAME", "h:envdb");
  EXPECT_EQ(0, connect(nullptr));
  EXPECT_EQ(1, yv(cur())->is_default);
  EXPECT_STREQ("envdb", yv(cur())->conn_name);
  set_env("DB_NAME", nullptr);
}

TEST_F(Runtime, TheEleventhConnectionIsRefused) {
  for (int i = 0; i < 10; ++i) ASSERT_EQ(0, connect("h:db", std::to_string(i).c_str()));
  EXPECT_EQ(-20225, connect("h:db", "eleven"));
  EXPECT_STREQ("Exceeding permissible number of connections", ca.msg);
  EXPECT_EQ(10, fake_rq_state().live);
}

TEST_F(Runtime, AFailedConnectLeavesEverythingAsItWas) {
  ASSERT_EQ(0, connect("h:a", "a"));
  db_hdl_t *a = cur();
  tm_hdl_t *a_tm = tm();
  fake_rq_state().connect_error = -30031;
  EXPECT_EQ(-30031, connect("h:b", "b"));
  // The new connection must not become current until the request handle has connected; otherwise
  // the failure would leave the caller without a.
  EXPECT_EQ(a, cur());
  EXPECT_EQ(a_tm, tm());
  EXPECT_EQ(1, fake_rq_state().live);
  // A request handle that cannot be made is no connection either.
  fake_rq_state().connect_error = 0;
  fake_rq_state().fail_alloc = true;
  EXPECT_EQ(-20001, connect("h:b", "b"));
  EXPECT_EQ(1, sql_env_peek()->active_count());
  fake_rq_state().fail_alloc = false;
  EXPECT_EQ(0, connect("h:b", "b"));  // the slot and the name are free
}

TEST_F(Runtime, UserInfoTravelsFromTheArea) {
  static const char bytes[] = "info";
  const void *p = bytes;
  // The area carries the address itself, so the pointer's bytes are copied and not the text; the
  // fake must later see that very address. byte_count gives the length, 4.
  std::memcpy(ca.id, &p, sizeof p);
  ca.byte_count = 4;
  EXPECT_EQ(0, tpe_sqlconnect("h:db", nullptr, "u", "p", "A=1:UI=4", &ca));
  EXPECT_EQ(p, fake_rq_state().last_user_info);
  EXPECT_EQ(4, fake_rq_state().last_user_info_len);
}

TEST_F(Runtime, DisconnectChoosesTheNextCurrent) {
  set_env("DB_NAME", "h:def");
  ASSERT_EQ(0, connect(nullptr));  // the default connection, "def"
  ASSERT_EQ(0, connect("h:x", "x"));
  ASSERT_EQ(0, connect("h:y", "y"));
  set_env("DB_NAME", nullptr);
  EXPECT_STREQ("y", yv(cur())->conn_name);

  // The first argument selects the target: 3 the current one, 2 the default, 1 all, and 0 the one
  // named.
  EXPECT_EQ(0, tpe_sqldisconnect(3, nullptr, &ca));  // CURRENT: the default follows
  EXPECT_STREQ("def", yv(cur())->conn_name);
  EXPECT_EQ(0, tpe_sqldisconnect(2, nullptr, &ca));  // DEFAULT: then the first in slot order
  EXPECT_STREQ("x", yv(cur())->conn_name);
  EXPECT_EQ(-20219, tpe_sqldisconnect(0, "nobody", &ca));
  EXPECT_STREQ("Invalid connection name", ca.msg);
  // With the last connection gone both current pointers are null, so later calls get null handles
  // and not stale ones.
  EXPECT_EQ(0, tpe_sqldisconnect(0, "x", &ca));
  EXPECT_EQ(0, ca.sqlcode);
  EXPECT_EQ(nullptr, cur());
  EXPECT_EQ(nullptr, tm());
  EXPECT_EQ(0, fake_rq_state().live);
  // No request announces the end of a connection.
  EXPECT_TRUE(fake_rq_state().calls.empty());
}

TEST_F(Runtime, DisconnectAllAndEntriesWithoutConnection) {
  ASSERT_EQ(0, connect("h:a", "a"));
  ASSERT_EQ(0, connect("h:b", "b"));
  EXPECT_EQ(0, tpe_sqldisconnect(1, nullptr, &ca));
  EXPECT_EQ(0, fake_rq_state().live);
  init("select 1");
  EXPECT_EQ(nullptr, cur());
  EXPECT_EQ(-20053, tpe_sqlprepare(tm(), cur(), stmt, &ca));
  EXPECT_EQ(-20221, tpe_sqlcheck_connection(&ca));
  EXPECT_STREQ("No active connection", ca.msg);
}

TEST_F(Runtime, DetachClearsEveryPointerToTheHandle) {
  ASSERT_EQ(0, connect("h:a", "a"));
  ASSERT_EQ(0, connect("h:b", "b"));
  // Disconnecting the current one leaves no pointer to its transaction handle:
  // with only "a" left, the isolation is set on a's handle.
  EXPECT_EQ(0, tpe_sqldisconnect(3, nullptr, &ca));
  EXPECT_EQ(0, tpe_set_isolation_level(2, &ca));
  EXPECT_EQ(2, yv(cur())->tm->isolation);
  EXPECT_EQ(0, tpe_sqldisconnect(3, nullptr, &ca));
  // Nothing current: the isolation has no handle to write to.
  EXPECT_EQ(-11109, tpe_set_isolation_level(2, &ca));
  EXPECT_EQ(nullptr, sql_env_peek()->cur_tmhdl);
  EXPECT_EQ(nullptr, sql_env_peek()->tm_dbhdl.load());
}

TEST_F(Runtime, EntriesBeforeAnyConnect) {
  // Nothing to cancel counts as success as long as no environment exists; after a connect the same
  // null handle is refused with -20055.
  EXPECT_EQ(0, tpe_sqlcancel(nullptr));
  // sql_env_peek looks without creating, so null here shows that the call did not make an
  // environment as a side effect.
  EXPECT_EQ(nullptr, sql_env_peek());
  EXPECT_EQ(-20221, tpe_sqldisconnect(3, nullptr, &ca));
  EXPECT_EQ(-20221, tpe_set_isolation_level(1, &ca));
  EXPECT_EQ(nullptr, sql_env_peek());
  {
    fd_capture_t out(1);
    char buf[4];
    int32_t len = 0;
    EXPECT_EQ(-20000, tpe_sqlgetdata(nullptr, nullptr, nullptr, 1, "l", 4, 0, buf, &len, &ca));
    EXPECT_NE(std::string::npos, out.text().find("no env"));
  }
  EXPECT_EQ(nullptr, sql_env_peek());
  EXPECT_EQ(-20254, tpe_env_sqlprepare(nullptr, nullptr, nullptr, nullptr, &ca));
}

TEST_F(Runtime, CancelGoesToTheRequestHandle) {
  ASSERT_EQ(0, connect("h:a"));
  EXPECT_EQ(0, tpe_sqlcancel(cur()));
  EXPECT_EQ(1, fake_rq_state().cancels);
  EXPECT_EQ(-20055, tpe_sqlcancel(nullptr));
}

// What the layer keeps for the whole process: the runtime's entries forward
// to the procs it installed, and do nothing before it has.
struct procs_seen_t {
  int connects = 0;
  int commands = 0;
  std::string ahead;
  bool connect_in_progress = false;
};
// The procs below capture nothing and so report through this object, which the test resets at its
// start.
procs_seen_t procs_seen;

TEST(RuntimeProcs, EntriesForwardToTheLayerOnceItIsInstalled) {
  procs_seen = procs_seen_t();
  sql_env_destroy();
  ASSERT_EQ(nullptr, cm_rq_get_procs());
  EXPECT_FALSE(tpe_sqlcancel_connect());
  tpe_sqlnext_command();
  tpe_sqlset_fetch_ahead(true);
  EXPECT_EQ(nullptr, sql_env_peek());

  cm_rq_procs_t procs;
  procs.interrupt_connect = [] { return procs_seen.connects++, procs_seen.connect_in_progress; };
  procs.next_command = [] { procs_seen.commands++; };
  procs.set_fetch_ahead = [](bool on) { procs_seen.ahead += on ? "1" : "0"; };
  // Setting returns the table installed before, by address: null, then &procs, then &partial. The
  // pointer is kept and not a copy, so a table must outlive its installation, and the last call
  // takes partial out before it leaves scope.
  EXPECT_EQ(nullptr, cm_rq_set_procs(&procs));
  EXPECT_FALSE(tpe_sqlcancel_connect());
  procs_seen.connect_in_progress = true;
  EXPECT_TRUE(tpe_sqlcancel_connect());
  tpe_sqlnext_command();
  tpe_sqlset_fetch_ahead(true);
  tpe_sqlset_fetch_ahead(false);
  EXPECT_EQ(2, procs_seen.connects);
  EXPECT_EQ(1, procs_seen.commands);
  EXPECT_EQ("10", procs_seen.ahead);
  EXPECT_EQ(nullptr, sql_env_peek());

  // A layer without one of them: that entry does nothing.
  cm_rq_procs_t partial;
  EXPECT_EQ(&procs, cm_rq_set_procs(&partial));
  EXPECT_FALSE(tpe_sqlcancel_connect());
  tpe_sqlnext_command();
  tpe_sqlset_fetch_ahead(true);
  EXPECT_EQ(2, procs_seen.connects);
  EXPECT_EQ(1, procs_seen.commands);
  EXPECT_EQ(&partial, cm_rq_set_procs(nullptr));
}

// --- statements and cursors ------------------------------------------------------------------
TEST_F(Runtime, StatementChecks) {
  ASSERT_EQ(0, connect("h:a"));
  sql_stmt_t *none = nullptr;
  EXPECT_EQ(-20040, tpe_sqlfetch(tm(), cur(), none, nullptr, &ca));
  EXPECT_STREQ("Cursor not opened", ca.msg);
  EXPECT_EQ(-20040, tpe_sqlopen(tm(), cur(), none, nullptr, &ca));
  EXPECT_EQ(-20040, tpe_sqlclose(tm(), cur(), none, &ca));
  // Without a text the record is incomplete: nothing is sent.
  EXPECT_EQ(-20068, tpe_sqlstmt_init(tm(), cur(), &stmt, &id, 1, nullptr, &ca));
  EXPECT_EQ(-20068, tpe_sqlprepare(tm(), cur(), stmt, &ca));
  EXPECT_STREQ("Bad arguments", ca.msg);
  EXPECT_EQ(-20068, tpe_sqlexec(tm(), cur(), stmt, nullptr, &ca));
  EXPECT_TRUE(fake_rq_state().calls.empty());
  // No area to report through: refused without a crash.
  EXPECT_EQ(-20068, tpe_sqlconnect("h:b", "b", "u", "p", nullptr, nullptr));
  EXPECT_EQ(-20068, tpe_sqlfetch(tm(), cur(), stmt, nullptr, nullptr));
  EXPECT_EQ(-20068, tpe_tm_end(tm(), nullptr));
  EXPECT_EQ(-20068, tpe_sqldisconnect(3, nullptr, nullptr));
  EXPECT_EQ(-20068, tpe_sqlstmt_init(tm(), cur(), &stmt, &id, 1, nullptr, nullptr));
}

TEST_F(Runtime, StatementNumbersNeverFall) {
  // Numbers are process-wide: start above any number the real clock gave.
  static time_t now = 2000000000;
  sql_set_clock([](time_t *) { return now; });
  sql_stmt_id_t a, b, c;
  tpe_new_stmt_id(&a);
  tpe_new_stmt_id(&b);
  now = 1900000000;  // the clock goes back
  tpe_new_stmt_id(&c);
  // The clock gives 2000000000 for a; b finds it unchanged and c finds it lower, so both take the
  // last number plus one. The unary plus passes a value, not a reference to the member.
  EXPECT_EQ(+b.number, a.number + 1);
  EXPECT_EQ(+c.number, b.number + 1);
  EXPECT_EQ(static_cast<uint16_t>(getpid()), +a.process);
  now = 2100000000;
  tpe_new_stmt_id(&a);
  EXPECT_EQ(2100000000u, +a.number);
}

TEST_F(Runtime, CursorNames) {
  static time_t now = 4242;
  sql_set_clock([](time_t *) { return now; });
  ASSERT_EQ(0, connect("h:a"));
  init("select 1");
  // The generated name carries the clock's value and not the statement number, which may already
  // be above 4242 in this process.
  EXPECT_STREQ("Sys4242", stmt->cursor);
  std::string name64(64, 'n');
  tpe_sqlset_cursorname(stmt, (name64 + "tail").c_str(), &ca);
  // A full 64-character name leaves no terminator inside cursor, so the length is given
  // explicitly; name_end must stay 0 after the overlong input.
  EXPECT_EQ(name64, std::string(stmt->cursor, 64));
  EXPECT_EQ(0, stmt->name_end);
  fake_rq_state().answer(30, code(0, 1));
  tpe_sqlopen(tm(), cur(), stmt, nullptr, &ca);
  tpe_sqlfetch(tm(), cur(), stmt, nullptr, &ca);
  EXPECT_EQ(name64, fake_rq_state().calls.back().cursor);
}

// One cursor: OPEN's answer, the FETCH answers, and what the road sends.
struct cursor_case_t {
  const char *name;
  // Becomes the fake's connect_caps. With 1, an end of data found by OPEN answers the next FETCH
  // alone; later ones ask again, and CLOSE sends its request.
  int32_t caps;
  // The value 2 in here also keeps the end from being remembered, for a single statement: see the
  // case with flags 3.
  int32_t flags;
  int32_t open_code;
  std::vector<int32_t> fetch_codes;  // answers of the FETCH requests
  int fetches;                       // FETCH calls made
  // Decides the request a FETCH uses: 29 for the long type 23, 30 for type 1.
  uint16_t col_type;
  types_t expect;                // requests after OPEN's
  std::vector<int32_t> results;  // sqlcode of each FETCH call
};

class CursorState : public Runtime, public ::testing::WithParamInterface<cursor_case_t> {};

TEST_P(CursorState, EndOfData) {
  const cursor_case_t &p = GetParam();
  fake_rq_state().connect_caps = p.caps;
  ASSERT_EQ(0, connect("h:a"));
  init("select c from t", p.flags);
  fake_rq_state().answer(26, code(p.open_code));
  // The answers are queued for both fetch requests, as the column type decides whether 30 or 29 is
  // sent; the other queue stays untouched.
  for (int32_t c : p.fetch_codes) fake_rq_state().answer(30, code(c, 1));
  for (int32_t c : p.fetch_codes) fake_rq_state().answer(29, code(c, 1));
  sqlda_t *area = sqlda_alloc(1, 0);
  area->used = 1;
  area->rows = 1;
  area->type[0] = p.col_type;
  tpe_sqldeclare(tm(), cur(), stmt, nullptr, &ca);
  EXPECT_EQ(0, tpe_sqlopen(tm(), cur(), stmt, nullptr, &ca));
  std::vector<int32_t> results;
  for (int i = 0; i < p.fetches; ++i) results.push_back(tpe_sqlfetch(tm(), cur(), stmt, area, &ca));
  EXPECT_EQ(0, tpe_sqlclose(tm(), cur(), stmt, &ca));
  types_t got = fake_rq_state().types();
  got.erase(got.begin());  // OPEN
  EXPECT_EQ(p.expect, got);
  EXPECT_EQ(p.results, results);
  sqlda_free(area);
}

// In fetch_reaches_end three FETCH calls send two requests: the second answer is 100, the third
// call repeats it locally and CLOSE sends nothing. In not_sticky_asks_again both calls send a 30
// and CLOSE sends a 6. The last two cases also need the 6, one because a long column was fetched
// through 29, the other because an error such as -30001 does not end the cursor.
INSTANTIATE_TEST_SUITE_P(
    Table, CursorState,
    ::testing::Values(
        cursor_case_t{"open_at_end", 0, 1, 100, {}, 2, 1, {}, {100, 100}},
        cursor_case_t{"fetch_reaches_end", 0, 1, 0, {0, 100}, 3, 1, {30, 30}, {0, 100, 100}},
        cursor_case_t{"not_sticky_asks_again", 1, 1, 0, {100, 100}, 2, 1, {30, 30, 6}, {100, 100}},
        cursor_case_t{"not_sticky_after_open_at_end", 1, 1, 100, {100}, 2, 1, {30, 6}, {100, 100}},
        cursor_case_t{"not_kept_by_flag", 0, 3, 0, {100, 100}, 2, 1, {30, 30, 6}, {100, 100}},
        cursor_case_t{"long_column_closes", 0, 1, 0, {100}, 1, 23, {29, 6}, {100}},
        cursor_case_t{"interrupted_fetch_closes", 0, 1, 0, {-30001}, 1, 1, {30, 6}, {-30001}}),
    [](const ::testing::TestParamInfo<cursor_case_t> &info) { return std::string(info.param.name); });

TEST_F(Runtime, FetchRowCountsAndForUpdate) {
  ASSERT_EQ(0, connect("h:a"));
  init("select c from t");
  sqlda_t *area = sqlda_alloc(1, 0);
  area->used = 1;
  area->rows = 1;
  area->type[0] = 1;
  // The answer reports 7 rows for an area of one. For a plain query sqlerrd[3] is 1 and the 7 is
  // kept in the statement; once OPEN has answered SELECT FOR UPDATE, sqlerrd[3] is the 7 itself.
  fake_rq_state().answer(30, code(0, 7));
  tpe_sqlopen(tm(), cur(), stmt, nullptr, &ca);
  tpe_sqlfetch(tm(), cur(), stmt, area, &ca);
  EXPECT_EQ(1, ca.sqlerrd[3]);
  EXPECT_EQ(7, stmt->rows);

  fake_rq_answer_t upd;
  upd.command_function = "SELECT FOR UPDATE";
  fake_rq_state().answer(26, upd);
  fake_rq_state().answer(30, code(0, 7));
  tpe_sqlopen(tm(), cur(), stmt, nullptr, &ca);
  EXPECT_EQ(1, stmt->for_update);
  tpe_sqlfetch(tm(), cur(), stmt, area, &ca);
  EXPECT_EQ(7, ca.sqlerrd[3]);
  sqlda_free(area);
}

TEST_F(Runtime, FetchSendsTheTextOnlyAfterAReopenRequest) {
  ASSERT_EQ(0, connect("h:a"));
  init("select c from t");
  tpe_sqlopen(tm(), cur(), stmt, nullptr, &ca);
  tpe_sqlstmt_set_reopen(stmt, 1);
  tpe_sqlfetch(tm(), cur(), stmt, nullptr, &ca);
  tpe_sqlfetch(tm(), cur(), stmt, nullptr, &ca);
  const auto &c = fake_rq_state().calls;
  ASSERT_EQ((types_t{26, 30, 30}), fake_rq_state().types());
  EXPECT_TRUE(c[1].has_text);
  EXPECT_FALSE(c[2].has_text);
}

TEST_F(Runtime, OldPeerGetsOnlyFlagBitZero) {
  fake_rq_state().peer_version = 1399;
  ASSERT_EQ(0, connect("h:a"));
  // Flags 7 have three bits set; the old peer receives 1, and its FETCH goes out as request 24 in
  // place of 30.
  init("select c from t", 3 | 4);
  tpe_sqlopen(tm(), cur(), stmt, nullptr, &ca);
  tpe_sqlfetch(tm(), cur(), stmt, nullptr, &ca);
  EXPECT_EQ(24u, fake_rq_state().calls.back().type);
  EXPECT_EQ(1, fake_rq_state().calls.back().flags);
}

TEST_F(Runtime, DeclareKeepsItsOwnAreaAcrossReinitialisation) {
  ASSERT_EQ(0, connect("h:a"));
  init("select c from t", 0);
  sqlda_t *area = sqlda_alloc(2, 0);
  // The statement builds an area of its own from the one passed in, so the test still frees area
  // while stmt->declared is released with the statement.
  EXPECT_EQ(0, tpe_sqldeclare(tm(), cur(), stmt, area, &ca));
  ASSERT_NE(nullptr, stmt->declared);
  // OPEN without an area falls back to the declared one.
  tpe_sqlopen(tm(), cur(), stmt, nullptr, &ca);
  EXPECT_EQ(stmt->declared, fake_rq_state().calls.back().da1);
  // Re-initialisation and free release it (the sanitizer run sees a leak otherwise).
  init("select d from t", 0);
  EXPECT_EQ(nullptr, stmt->declared);
  EXPECT_EQ(0, tpe_sqldeclare(tm(), cur(), stmt, area, &ca));
  sqlda_t *other = sqlda_alloc(3, 0);
  {
    fd_capture_t out(1);
    EXPECT_EQ(-20000, tpe_sqldeclare(tm(), cur(), stmt, other, &ca));
    EXPECT_NE(std::string::npos, out.text().find("task data garbled"));
  }
  sqlda_free(other);
  sqlda_free(area);
}

TEST_F(Runtime, ValidationSwitch) {
  ASSERT_EQ(0, connect("h:a"));
  init("insert into t values (?)");
  sqlda_t *area = sqlda_alloc(1, 0);
  area->rows = 1;
  area->buflen[0] = 131003;
  static int dummy;
  area->data[0] = &dummy;
  EXPECT_EQ(0, tpe_sqlexec(tm(), cur(), stmt, area, &ca));
  sql_env_peek()->set_validate(1);
  // The same area passes with validation off and is refused with it on. The single recorded call
  // shows that the refusal comes before anything is sent.
  EXPECT_EQ(-20070, tpe_sqlexec(tm(), cur(), stmt, area, &ca));
  EXPECT_EQ(1u, fake_rq_state().calls.size());
  sqlda_free(area);
}

// --- transactions -----------------------------------------------------------------------------
struct tm_case_t {
  const char *name;
  bool rollback;
  int32_t end_code;
  types_t expect;
  int32_t sqlcode;
  bool ended;
};

class Transaction : public Runtime, public ::testing::WithParamInterface<tm_case_t> {};

TEST_P(Transaction, End) {
  const tm_case_t &p = GetParam();
  ASSERT_EQ(0, connect("h:a"));
  // A marker: it reads 0 after the transaction has ended and stays 9 while it has not.
  tm()->txn.a = 9;
  fake_rq_state().answer(p.rollback ? 12 : 11, code(p.end_code));
  // Abort sends 13 and marks the handle; the end call sees the mark and sends 12 in place of 11.
  // The rollback is not complete without it.
  if (p.rollback) tpe_tm_abort(tm(), &ca);
  tpe_tm_end(tm(), &ca);
  EXPECT_EQ(p.expect, fake_rq_state().types());
  EXPECT_EQ(p.sqlcode, ca.sqlcode);
  EXPECT_EQ(p.ended ? 0u : 9u, tm()->txn.a);
  EXPECT_EQ(p.ended ? 0 : (p.rollback ? TM_FLAG_ABORT : 0), tm()->flags);
}

// A positive end code such as 11199 still ends the transaction with sqlcode 0, and so does -11104
// when it was aborted already. After -30031 the handle keeps its state, including TM_FLAG_ABORT,
// so ending it again would still ask for a rollback.
INSTANTIATE_TEST_SUITE_P(
    Table, Transaction,
    ::testing::Values(tm_case_t{"commit", false, 0, {11}, 0, true},
                      tm_case_t{"rollback", true, 0, {13, 12}, 0, true},
                      tm_case_t{"commit_warning_ends", false, 11199, {11}, 0, true},
                      tm_case_t{"end_of_aborted_ends", true, -11104, {13, 12}, 0, true},
                      tm_case_t{"failed_commit_keeps", false, -30031, {11}, -30031, false},
                      tm_case_t{"failed_rollback_keeps_mark", true, -30031, {13, 12}, -30031, false}),
    [](const ::testing::TestParamInfo<tm_case_t> &info) { return std::string(info.param.name); });

TEST_F(Runtime, IsolationLevels) {
  ASSERT_EQ(0, connect("h:a"));
  EXPECT_EQ(1, tpe_get_isolation_level());
  for (int32_t bad : {4, -1}) {
    EXPECT_EQ(-11111, tpe_set_isolation_level(bad, &ca)) << bad;
    EXPECT_STREQ("Invalid isolation level", ca.msg);
  }
  EXPECT_EQ(0, tpe_set_isolation_level(2, &ca));
  EXPECT_EQ(2, tpe_get_isolation_level());
  // While BEGIN's transaction runs the level stays.
  EXPECT_EQ(0, tpe_tm_begin(3, tm(), &ca));
  // Accepted with 0 but without effect: the handle keeps level 3 from the begin call, and the last
  // request is still its 10, so nothing was sent.
  EXPECT_EQ(0, tpe_set_isolation_level(0, &ca));
  EXPECT_EQ(3, tm()->isolation);
  EXPECT_EQ(10u, fake_rq_state().calls.back().type);
}

TEST_F(Runtime, DefaultIsolationIsReadUntilAReadSucceeds) {
  static int reads = 0;
  static bool fail = true;
  sql_set_iso_reader([](int32_t *level) {
    ++reads;
    if (fail) return -1;
    *level = 2;
    return 0;
  });
  ASSERT_EQ(0, connect("h:a", "a"));
  // 3 is the level used while no read has succeeded. The failure is not kept: connecting b reads
  // again and gets 2, and connecting c uses that 2 without a third read.
  EXPECT_EQ(3, tpe_get_isolation_level());
  fail = false;
  ASSERT_EQ(0, connect("h:b", "b"));
  EXPECT_EQ(2, tpe_get_isolation_level());
  ASSERT_EQ(0, connect("h:c", "c"));
  EXPECT_EQ(2, reads);
}

TEST_F(Runtime, DefaultIsolationFromSqlConf) {
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
  char dir[] = "/tmp/qrun_rtXXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  std::string lib = std::string(dir) + "/lib";
  mkdir(lib.c_str(), 0700);
  std::string conf = lib + "/sql_conf";
  FILE *f = fopen(conf.c_str(), "w");
  fputs("ESQL_DEFAULT_ISOLATION = 2\n", f);
  fclose(f);
  // Order matters: the variable is changed first, then the cached environment is reset to pick it
  // up, and the null reader brings back the one that reads sql_conf.
  set_env("TPEROOT", dir);
  tpe_env_reset();
  sql_set_iso_reader(nullptr);
  ASSERT_EQ(0, connect("h:a"));
  EXPECT_EQ(2, tpe_get_isolation_level());
  // rmdir needs an empty directory, so the removal runs from the file outwards. The reset after it
  // keeps later tests from using the removed path.
  unlink(conf.c_str());
  rmdir(lib.c_str());
  rmdir(dir);
  set_env("TPEROOT", nullptr);
  tpe_env_reset();
}

// --- the handle's own slots ------------------------------------------------------------------
TEST_F(Runtime, HandleSlots) {
  ASSERT_EQ(0, connect("h:a"));
  db_hdl_t *h = cur();
  int32_t value = 5, length = 0;
  EXPECT_EQ(0, h->get_attr(0, &value, nullptr, &length, &ca));
  // Attribute 0 writes -1 and its length of 4 bytes; an attribute it does not answer, such as 7,
  // leaves value at 5 and still reports success.
  EXPECT_EQ(-1, value);
  EXPECT_EQ(4, length);
  value = 5;
  length = 0;
  h->get_attr(7, &value, nullptr, &length, &ca);
  EXPECT_EQ(5, value);
  EXPECT_EQ(0, ca.sqlcode);
  EXPECT_EQ(-20024, h->reserved25(&ca));
  EXPECT_EQ(-20024, h->reserved30(&ca));
  // The comma operator makes the call that fills msg from sqlcode run before msg is read.
  EXPECT_STREQ("Sorry, operation not implemented yet", (tpe_sqlca_set_errmsg(&ca), ca.msg));
  EXPECT_TRUE(fake_rq_state().calls.empty());
  // The base class answers -20000 with a report.
  struct bare_t : db_hdl_t {
  } bare;
  fd_capture_t out(1);
  EXPECT_EQ(-20000, bare.prepare(nullptr, nullptr, &ca));
  EXPECT_EQ(0, bare.tm_commit(nullptr, &ca));
  EXPECT_EQ(0, bare.cancel());
  EXPECT_NE(std::string::npos, out.text().find("base class function called"));
}

TEST_F(Runtime, ReplySizeHints) {
  sqlda_t *a = sqlda_alloc(2, 65);
  a->rows = 3;
  a->length[0] = 4;
  a->length[1] = 10;
  // The hint is the area without names, plus 3 rows of 4 bytes, 3 rows of 10 bytes, and a two-byte
  // indicator for each of 2 columns and 3 rows: 12 + 30 + 12 = 54 bytes on top.
  int32_t rows = sqlda_size(2, 0) + 3 * 4 + 3 * 10 + 2 * 3 * 2;
  int32_t status = 0;
  // Request 3 is sized for the column names and no rows; 30 takes the sizes from the first area
  // and 9 from the second.
  EXPECT_EQ(sqlda_size(2, 65), db_get_op_hint(3, a, nullptr, &status));
  EXPECT_EQ(rows, db_get_op_hint(30, a, nullptr, &status));
  EXPECT_EQ(rows, db_get_op_hint(9, nullptr, a, &status));
  EXPECT_EQ(0, db_get_op_hint(5, nullptr, nullptr, &status));
  EXPECT_EQ(0, db_get_op_hint(11, a, a, &status));
  EXPECT_EQ(0, status);
  {
    fd_capture_t out(1);
    // Returns 0 just like the two valid hints of 0 above, which left status at 0, so a caller has
    // to look at status to tell an unknown type apart.
    EXPECT_EQ(0, db_get_op_hint(26, a, a, &status));
    EXPECT_NE(std::string::npos, out.text().find("unknown statement yvtype"));
  }
  EXPECT_EQ(-20000, status);
  sqlda_free(a);
}

TEST_F(Runtime, LongColumnsWithAReopenRequestOpenAgainFirst) {
  ASSERT_EQ(0, connect("h:a"));
  init("select c from t");
  sqlda_t *area = sqlda_alloc(1, 0);
  area->used = 1;
  area->rows = 1;
  area->type[0] = 15;
  tpe_sqlopen(tm(), cur(), stmt, nullptr, &ca);
  tpe_sqlstmt_set_reopen(stmt, 1);
  // Queued after the first OPEN so that it answers the one FETCH sends on account of the reopen
  // mark.
  fake_rq_state().answer(26, code(100));
  EXPECT_EQ(100, tpe_sqlfetch(tm(), cur(), stmt, area, &ca));
  // OPEN answered the end: no FETCH request, and CLOSE stays local.
  EXPECT_EQ(0, tpe_sqlclose(tm(), cur(), stmt, &ca));
  EXPECT_EQ((types_t{26, 26}), fake_rq_state().types());
  sqlda_free(area);
}

TEST_F(Runtime, DisconnectSlotTwiceIsHarmless) {
  ASSERT_EQ(0, connect("h:a"));
  db_hdl_t *h = cur();
  // Closes the request handle but leaves the object h valid, so a second disconnect and a cancel
  // find nothing to do and answer 0.
  EXPECT_EQ(0, h->disconnect(&ca));
  EXPECT_EQ(0, h->disconnect(&ca));
  EXPECT_EQ(0, fake_rq_state().live);
  EXPECT_EQ(0, h->cancel());
}

TEST_F(Runtime, EntriesWithoutACallerInTheSystem) {
  char state[6] = {};
  int32_t items[1] = {1};
  EXPECT_EQ(-20135, tpe_sqlget_diagnostics(&ca, items, 1, 0, state, nullptr));
  EXPECT_EQ(-20254, ca.sqlcode);
  EXPECT_STREQ("m0m01", state);
  int32_t v0 = -5, v1 = -5;
  tpe_sqlserver_values(&v0, &v1);
  EXPECT_EQ(0, v0);
  EXPECT_EQ(1, v1);

  // The _g entries take no environment and work before any connect; their counterpart with an
  // explicit null environment is refused with -20254.
  EXPECT_EQ(0, tpe_allocate_descriptor_g("d1", 3, &ca));
  sqlda_t *area = tpe_get_sqlda_pointer_g("d1", &ca);
  ASSERT_NE(nullptr, area);
  EXPECT_EQ(3, area->columns);
  EXPECT_EQ(0, tpe_deallocate_descriptor_g("d1", &ca));
  EXPECT_EQ(nullptr, tpe_get_sqlda_pointer_g("d1", &ca));
  EXPECT_EQ(-20254, tpe_env_allocate_descriptor(nullptr, "d2", 1, &ca));
  // A descriptor left allocated goes with the environment.
  EXPECT_EQ(0, tpe_allocate_descriptor_g("d3", 1, &ca));

  ASSERT_EQ(0, connect("h:a"));
  init("insert into t values (1)");
  EXPECT_EQ(0, tpe_sqlexec_rt25(tm(), cur(), stmt, nullptr, &ca));
  EXPECT_EQ(25u, fake_rq_state().calls.back().type);
  EXPECT_EQ(-20024, tpe_env_reserved(sql_env_peek(), 26, cur(), stmt, &ca));

  // Connection list, info, SET CONNECTION, attach and detach.
  ASSERT_EQ(0, connect("h:b", "b"));
  db_hdl_t *b = cur();
  db_hdl_t *list[10] = {};
  int32_t count = 0;
  tpe_sqlget_connections(list, &count);
  EXPECT_EQ(2, count);
  char dbname[101], name[101];
  uint8_t is_default = 9;
  EXPECT_EQ(0, tpe_sqlget_connection_info(b, dbname, name, &is_default));
  EXPECT_STREQ("b", name);
  EXPECT_EQ(0, is_default);
  EXPECT_EQ(-20226, tpe_sqlget_connection_info(nullptr, dbname, name, &is_default));
  EXPECT_EQ(list[0], tpe_sqlset_connection("a", &ca));
  EXPECT_EQ(list[0], cur());
  EXPECT_EQ(nullptr, tpe_sqlset_connection("zz", &ca));
  EXPECT_EQ(-20219, ca.sqlcode);
  db_hdl_t *c = tpe_sqlattach("h:c", "u", "p", ":LS=2:LS=1", 0, &ca);
  ASSERT_NE(nullptr, c);
  EXPECT_EQ(c, cur());
  EXPECT_EQ(nullptr, tpe_sqlattach("h:c", "u", "p", "", 1, &ca));
  EXPECT_EQ(-20024, ca.sqlcode);
  // Once detached, c is no longer a known handle: the second attempt gets -20221, while a null
  // handle gets -20053. The two connections left are a and b.
  EXPECT_EQ(0, tpe_sqldetach(c, &ca));
  EXPECT_EQ(-20221, tpe_sqldetach(c, &ca));
  EXPECT_EQ(-20053, tpe_sqldetach(nullptr, &ca));
  EXPECT_EQ(2, tpe_sqlcount_connections());
  EXPECT_FALSE(tpe_sqlis_known_handle(c));
}

TEST_F(Runtime, IdentifierExtraField) {
  struct {
    uint16_t set;
    int32_t rc;
  } cases[] = {{0, 0}, {7, 0}, {0xffff, 0}};
  init("select 1");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.set);
    EXPECT_EQ(c.rc, tpe_stmt_id_set_extra(&id, c.set));
    EXPECT_EQ(c.set, tpe_stmt_id_get_extra(&id));
    // The statement was initialised before the value was set and still reports it, so it reads
    // through to id and holds no copy; id must outlive the statement.
    EXPECT_EQ(c.set, tpe_sqlstmt_get_extra(stmt));
  }
  EXPECT_EQ(-20068, tpe_stmt_id_set_extra(nullptr, 1));
  EXPECT_EQ(0, tpe_stmt_id_get_extra(nullptr));
  EXPECT_EQ(0, tpe_sqlstmt_get_extra(nullptr));
  // The identifier's process and number are left alone.
  EXPECT_EQ(static_cast<uint16_t>(getpid()), +id.process);
}

TEST_F(Runtime, TenRowFetchBuffer) {
  init("select a, b from t");
  sqlda_t *da = sqlda_alloc(3, 0);
  ASSERT_NE(nullptr, da);
  struct {
    int32_t length;
    uint16_t type;
  } cols[] = {{8, 4}, {300, 17}, {0, 1}};
  for (int16_t j = 0; j < 3; ++j) {
    da->length[j] = cols[j].length;
    da->buflen[j] = cols[j].length + 2;
    da->type[j] = cols[j].type;
    // The offsets 50, 60 and 90 differ so that attributes copied into the wrong array would show.
    da->attr5[j] = j + 50;
    da->attr6[j] = static_cast<int16_t>(j + 60);
    da->attr9[j] = static_cast<int16_t>(j + 90);
  }
  // Two of three columns are in use, yet all three are copied, and the single row becomes ten.
  da->used = 2;
  da->rows = 1;
  ASSERT_EQ(0, tpe_sqlstmt_build_fetchbuf(stmt, da, &ca));
  // A second build replaces the first without leaking it.
  ASSERT_EQ(0, tpe_sqlstmt_build_fetchbuf(stmt, da, &ca));
  sqlda_t *buf = stmt->fetch_buf;
  ASSERT_NE(nullptr, buf);
  EXPECT_EQ(3, buf->columns);
  EXPECT_EQ(2, buf->used);
  EXPECT_EQ(10, buf->rows);
  for (int16_t j = 0; j < 3; ++j) {
    SCOPED_TRACE(j);
    EXPECT_EQ(cols[j].length, buf->length[j]);
    EXPECT_EQ(cols[j].length + 2, buf->buflen[j]);
    EXPECT_EQ(cols[j].type, buf->type[j]);
    EXPECT_EQ(j + 50, buf->attr5[j]);
    EXPECT_EQ(j + 60, buf->attr6[j]);
    EXPECT_EQ(j + 90, buf->attr9[j]);
    // Every row of every column is writable (the sanitizer build checks the bounds).
    std::memset(buf->data[j], 'x', static_cast<size_t>(cols[j].length) * 10);
    for (int r = 0; r < 10; ++r) buf->indicator[j][r] = -1;
  }
  sql_stmt_t *none = nullptr;
  EXPECT_EQ(-20068, tpe_sqlstmt_build_fetchbuf(none, da, &ca));
  EXPECT_EQ(-20068, tpe_sqlstmt_build_fetchbuf(stmt, nullptr, &ca));
  EXPECT_EQ(buf, stmt->fetch_buf);
  sqlda_free(da);
}

TEST(RuntimeUtilities, SmallUtilities) {
  uint8_t byte = 0;
  tpe_set_byte(&byte);
  EXPECT_EQ(1, byte);
  tpe_set_byte(nullptr);
  EXPECT_NE(nullptr, tpe_get_spare_record());
  EXPECT_EQ(tpe_get_spare_record(), tpe_get_spare_record());
  tpe_small_rec_t rec;
  rec.a = 5;
  rec.c = 9;
  tpe_small_rec_init(&rec);
  EXPECT_EQ(0, rec.a);
  EXPECT_EQ(-1, rec.b);
  EXPECT_EQ(0, rec.c);

  int x = 0, y = 0;
  using store_fn = int32_t (*)(void **, int32_t, int32_t, ...);
  // size is the room in out and count the pointers to store. With 3 and 1 one slot is filled and
  // the rest keep null; with 1 and 2 the call refuses before storing anything, not after the first
  // pointer.
  struct {
    int32_t size, count, rc;
    int stored;
  } cases[] = {{2, 2, 0, 2}, {3, 1, 0, 1}, {1, 2, -20068, 0}, {2, -1, -20068, 0}, {2, 0, 0, 0}};
  for (store_fn fn : {static_cast<store_fn>(tpe_store_ptrs), static_cast<store_fn>(tpe_store_ptrs2)}) {
    for (const auto &c : cases) {
      SCOPED_TRACE(testing::Message() << c.size << "/" << c.count);
      void *out[4] = {};
      EXPECT_EQ(c.rc, fn(out, c.size, c.count, &x, &y));
      void *want[2] = {&x, &y};
      for (int i = 0; i < 4; ++i) EXPECT_EQ(i < c.stored ? want[i] : nullptr, out[i]);
    }
  }

  int32_t a = 0, b = 0;
  // A null target is skipped but counts towards the 3, so b after it is still written. The cast
  // gives the variadic argument the same pointer type as its neighbours.
  EXPECT_EQ(0, tpe_store_int32(42, 3, &a, static_cast<int32_t *>(nullptr), &b));
  EXPECT_EQ(42, a);
  EXPECT_EQ(42, b);
  EXPECT_EQ(-20068, tpe_store_int32(1, -1));

  sql_ca_t ca;
  EXPECT_EQ(-20024, tpe_sqlnot_implemented(&ca));
  EXPECT_EQ(-20024, ca.sqlcode);
  EXPECT_STRNE("", ca.msg);
  EXPECT_EQ(-20024, tpe_sqlnot_implemented(nullptr));
}

TEST(RuntimeUtilities, TransactionTextCopies) {
  std::string longer(100, 'x');
  struct {
    const char *in;
    std::string want;
  } cases[] = {{nullptr, ""}, {"", ""}, {"abc", "abc"}, {longer.c_str(), std::string(79, 'x')}};
  for (auto fn : {tpe_tm_text, tpe_tm_text2}) {
    for (const auto &c : cases) {
      SCOPED_TRACE(c.want);
      EXPECT_EQ(c.want, fn(c.in));
    }
  }
  // Both copy into the one buffer.
  const char *first = tpe_tm_text("one");
  // The first result is overwritten by the second call, so a caller must copy the text before
  // either function runs again.
  EXPECT_EQ(first, tpe_tm_text2("two"));
  EXPECT_STREQ("two", first);
}

}  // namespace
