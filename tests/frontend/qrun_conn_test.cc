// The connection table: CONNECT, DISCONNECT, SET CONNECTION, the current
// record and the SHOW CONNECTION layout, over a database interface that
// records its calls and refuses the connects a test names.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "esql/sql_ca.h"
#include "frontend/qrun_conn.h"
#include "frontend/qrun_state.h"
#include "public/os/tpe_errcode.h"
#include "tests/support/recording_db_if.h"

namespace {

// Every test gets its own table and temporary output file. SetUp points the three globals at them
// and clears the current record, so nothing carries over from the test before.
class ConnTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qrun_conn_table_init(&table_, &db_);
    qrun_conn_table = &table_;
    qrun_cur_conn = nullptr;
    out_ = tmpfile();
    qrun_outfp = out_;
    // A DB_NAME from the caller's environment would supply a database name where ConnectRefusals
    // expects TPE_ERR_NO_DATA_SOURCE.
    unsetenv("DB_NAME");
  }
  void TearDown() override {
    sql_ca_t ca;
    // Closes what the test left open while the table pointer and the output stream are still set.
    // The stream is closed only after qrun_outfp has gone back to stdout.
    qrun_disconnect(&table_, QRUN_DISC_ALL, nullptr, &ca);
    qrun_outfp = stdout;
    fclose(out_);
    qrun_conn_table = nullptr;
    unsetenv("DB_NAME");
  }
  int32_t connect(const char *db, const char *name) {
    return qrun_connect(&table_, db, name, "u", "p", "YV_CHARSET_NAME=", &ca_);
  }
  std::string shown() {
    // Cutting the file to zero does not move the stream position, so the rewind must follow.
    // Without it the next table would be written at the old offset, behind a gap of zero bytes.
    ftruncate(fileno(out_), 0);
    rewind(out_);
    qrun_show_connections();
    fflush(out_);
    rewind(out_);
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, out_)) > 0) s.append(buf, n);
    return s;
  }

  recording_db_if_t db_;
  qrun_conn_table_t table_;
  sql_ca_t ca_;
  FILE *out_ = nullptr;
};

// Each field is padded and cut to the same width, so a row is 4+16+27+20+12 = 79 characters plus
// the newline, whatever the lengths of its texts. "db2" is followed by 13 blanks.
std::string row(const char *a, const char *b, const char *c, const char *d) {
  char buf[256];
  snprintf(buf, sizeof buf, "    %-16.16s%-27.27s%-20.20s%-12.12s\n", a, b, c, d);
  return buf;
}

TEST_F(ConnTableTest, ConnectRefusals) {
  EXPECT_EQ(0, connect("db1", "a"));
  // The database differs from the first connect, so it is the connection name alone that makes a
  // duplicate.
  EXPECT_EQ(TPE_ERR_DUP_CONN_NAME, connect("x", "a"));
  EXPECT_STREQ("Duplicate connection name", ca_.msg);
  EXPECT_EQ(TPE_ERR_NO_DATA_SOURCE, connect(nullptr, "b"));
  // The limit lies between 65 and 64 characters: this name is refused, and the next connect, one
  // character shorter, succeeds.
  EXPECT_EQ(QRUN_ERR_DB_NAME_LONG, connect(std::string(65, 'd').c_str(), "b"));
  EXPECT_EQ(0, connect(std::string(64, 'd').c_str(), "b"));
  EXPECT_EQ(TPE_ERR_INVALID_USER,
            qrun_connect(&table_, "db", "c", std::string(65, 'u').c_str(), "", "", &ca_));
  // Options of 513 characters are refused with the same code as a user name that is too long.
  EXPECT_EQ(TPE_ERR_INVALID_USER,
            qrun_connect(&table_, "db", "c", "u", "", std::string(513, 'o').c_str(), &ca_));
  // Refusals leave the table and the current record as they were.
  int16_t count = 0;
  qrun_count_connections(&table_, &count);
  EXPECT_EQ(2, count);
  EXPECT_STREQ("b", qrun_cur_conn->name);
}

TEST_F(ConnTableTest, TenSlotsThenRefusedAndDefaultFromDbName) {
  for (int i = 0; i < 10; i++) ASSERT_EQ(0, connect(("db" + std::to_string(i)).c_str(), nullptr)) << i;
  // The database name is new, so only the full table can be the reason for this refusal.
  EXPECT_EQ(TPE_ERR_TOO_MANY_CONNS, connect("db10", nullptr));
  // QRUN_DISC_NONE_LEFT says that the table is now empty. A disconnect that leaves other records
  // returns 0.
  EXPECT_EQ(QRUN_DISC_NONE_LEFT, qrun_disconnect(&table_, QRUN_DISC_ALL, nullptr, &ca_));
  EXPECT_EQ(nullptr, qrun_cur_conn);

  setenv("DB_NAME", "envdb", 1);
  // An empty database name is filled from DB_NAME. The record is then marked as the default and,
  // having no name given, is named after the database.
  EXPECT_EQ(0, connect("", nullptr));
  EXPECT_STREQ("envdb", qrun_cur_conn->name);
  EXPECT_EQ(1, qrun_cur_conn->is_default);
  EXPECT_EQ("connect envdb -", db_.log.back());
}

TEST_F(ConnTableTest, DisconnectMakesTheFirstRemainingCurrent) {
  connect("db1", "a");
  connect("db2", "b");
  EXPECT_EQ(0, qrun_disconnect(&table_, QRUN_DISC_NAME, "a", &ca_));
  EXPECT_STREQ("b", qrun_cur_conn->name);
  EXPECT_EQ(row("DATABASE", "CONNECTION NAME", "IS DEFAULT ?", "IS CURRENT ?") +
                row("--------", "---------------", "------------", "------------") +
                row("db2", "b", "No", "Yes") + "\n",
            shown());
  // The new connection becomes current, so DISCONNECT CURRENT drops "c" and the first remaining
  // record, "b", takes its place.
  connect("db3", "c");
  EXPECT_EQ(0, qrun_disconnect(&table_, QRUN_DISC_CURRENT, nullptr, &ca_));
  EXPECT_STREQ("b", qrun_cur_conn->name);
  // No connection here was made through DB_NAME, so there is no default record to drop, although
  // "b" is still connected.
  EXPECT_EQ(TPE_ERR_NO_ACTIVE_CONN, qrun_disconnect(&table_, QRUN_DISC_DEFAULT, nullptr, &ca_));
  EXPECT_EQ(TPE_ERR_BAD_CONN_NAME, qrun_disconnect(&table_, QRUN_DISC_NAME, "zz", &ca_));
  EXPECT_EQ(QRUN_DISC_NONE_LEFT, qrun_disconnect(&table_, QRUN_DISC_NAME, "b", &ca_));
  EXPECT_EQ(nullptr, qrun_cur_conn);
  EXPECT_EQ("No databases connected \n", shown());
  EXPECT_EQ(TPE_ERR_NO_ACTIVE_CONN, qrun_ensure_connection(&table_, qrun_cur_conn, &ca_));
}

TEST_F(ConnTableTest, DisconnectCurrentClosesTheRecordItDropsByName) {
  connect("db1", "a");
  connect("db2", "b");
  // Connecting "b" made it current. Going back to "a" makes the record to be dropped differ from
  // the one connected last.
  qrun_set_connection(&table_, "a", &ca_);
  EXPECT_EQ("set_connection a", db_.log.back());
  EXPECT_EQ(0, qrun_disconnect(&table_, QRUN_DISC_CURRENT, nullptr, &ca_));
  // Closed by its name; the runtime is then told which one is current.
  EXPECT_EQ(std::vector<std::string>({"disconnect 0 a", "set_connection b"}),
            std::vector<std::string>(db_.log.end() - 2, db_.log.end()));
  EXPECT_STREQ("b", qrun_cur_conn->name);
}

TEST_F(ConnTableTest, RefusedConnectLeavesTheCurrentConnectionAsItWas) {
  connect("db1", "a");
  connect("db2", "b");
  qrun_set_connection(&table_, "a", &ca_);
  db_.refuse.insert("bad");
  EXPECT_EQ(-30061, connect("bad", "c"));
  // The runtime's code reaches the caller twice, as the return value and in the sqlca.
  EXPECT_EQ(-30061, ca_.sqlcode);
  EXPECT_STREQ("a", qrun_cur_conn->name);
  // The last call after the refusal selects "a" again, so the runtime and qrun_cur_conn agree on
  // the current connection.
  EXPECT_EQ("set_connection a", db_.log.back());
  // With no connection before it, none is current after it.
  sql_ca_t ca;
  qrun_disconnect(&table_, QRUN_DISC_ALL, nullptr, &ca);
  EXPECT_EQ(-30061, connect("bad", "c"));
  EXPECT_EQ(nullptr, qrun_cur_conn);
}

// A failing record stops DISCONNECT ALL; the records before it are gone and
// the current record must not be left pointing at freed memory.
TEST_F(ConnTableTest, DisconnectAllStopsAtAFailureWithoutADanglingCurrent) {
  connect("db1", "a");
  connect("db2", "b");
  connect("db3", "c");
  qrun_set_connection(&table_, "a", &ca_);
  // ALL takes the records in order: "a" is closed, "b" fails and "c" is not reached. The count of
  // 1 below shows that the record of "b" is dropped even though its disconnect was refused.
  db_.refuse_disconnect.insert("b");
  EXPECT_EQ(TPE_ERR_SWITCH_FAILED, qrun_disconnect(&table_, QRUN_DISC_ALL, nullptr, &ca_));
  EXPECT_EQ(nullptr, qrun_cur_conn);
  int16_t count = 0;
  qrun_count_connections(&table_, &count);
  EXPECT_EQ(1, count);
  // "c" is still connected but not current: after a failed ALL no successor is chosen, and
  // qrun_ensure_connection does not adopt "c" either, since it is not the default.
  EXPECT_EQ(row("DATABASE", "CONNECTION NAME", "IS DEFAULT ?", "IS CURRENT ?") +
                row("--------", "---------------", "------------", "------------") +
                row("db3", "c", "No", "No") + "\n",
            shown());
  EXPECT_EQ(TPE_ERR_NO_ACTIVE_CONN, qrun_ensure_connection(&table_, qrun_cur_conn, &ca_));
}

TEST_F(ConnTableTest, SetConnectionAndEnsureConnection) {
  setenv("DB_NAME", "envdb", 1);
  // The null database name makes "d" the default through DB_NAME. Connecting "b" then takes over
  // as current, so the steps below can tell the two apart.
  connect(nullptr, "d");
  connect("db2", "b");
  EXPECT_EQ(TPE_ERR_BAD_CONN_NAME, qrun_set_connection(&table_, "nope", &ca_));
  EXPECT_STREQ("b", qrun_cur_conn->name);
  // A null name means SET CONNECTION to the default, here "d".
  EXPECT_EQ(0, qrun_set_connection(&table_, nullptr, &ca_));
  EXPECT_STREQ("d", qrun_cur_conn->name);
  // With no current record, qrun_ensure_connection has to fall back on the default. The cleared
  // log then shows that it selects "d" again without a new connect.
  qrun_cur_conn = nullptr;
  db_.log.clear();
  EXPECT_EQ(0, qrun_ensure_connection(&table_, nullptr, &ca_));
  EXPECT_STREQ("d", qrun_cur_conn->name);
  EXPECT_EQ(std::vector<std::string>({"set_connection d"}), db_.log);
  // Names compare exactly, letter case included.
  EXPECT_EQ(TPE_ERR_BAD_CONN_NAME, qrun_set_connection(&table_, "B", &ca_));
}

}  // namespace
