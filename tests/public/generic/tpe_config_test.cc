/*
 * Exercises tpe_get_config by pointing TPEROOT at a temporary directory, then setting environment
 * variables or writing lib/sql_conf there and comparing what comes back. A value travels through a
 * caller's buffer whose byte size goes along with the item code, and a return of 0 means no error,
 * which does not always mean that something was written. Environment lookups are cached, so a test
 * that changes a variable must drop the cache before its next query, while sql_conf needs no such
 * step. Many checks preset the buffer with a marker value to tell a written result from an
 * untouched one.
 */
#include "public/generic/tpe_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "public/generic/tpe_env.h"
#include "public/os/os_mem.h"
#include "public/os/os_service.h"

namespace {

// Variables a test may set; unset again after each test.
const char *const kVars[] = {"TPEROOT",
                             "TPEBIN_DIR",
                             "SQL_BE",
                             "TPESQLDBG",
                             "TPESQLOUT",
                             "TPESQLERR",
                             "HELPDIRENV",
                             "CACHED_STATEMENTS",
                             "TUNE_COSTS",
                             "HM_TREE_SIZE",
                             "HM_PARAM_SIZE",
                             "TPELIB_DIR",
                             "TPEINC_DIR",
                             "TPE_TMPDIR",
                             "TPE_DFLT_DATE",
                             "MEM_FOR_EXT_BUFFERS",
                             "REAL_MEM_SIZE",
                             "YV_NEW_BASETBLS_REQ",
                             "YV_CACHED_STATEMENTS",
                             "TPE_DATADIR"};

// A temporary installation root; the caches are forgotten around each test so
// that every test sees its own root and variables.
class TpeConfig : public ::testing::Test {
 protected:
  // forget() has to run before TPEROOT is set, because TPEROOT is itself one of the variables it
  // removes. It also keeps settings of the shell that started the tests from reaching them.
  void SetUp() override {
    forget();
    char tmpl[] = "/tmp/qrun_cfgXXXXXX";
    // mkdtemp replaces the X characters in place, so the template must be a writable array and not
    // a pointer to a literal.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    // write_conf() opens a file inside lib, and fopen creates files but no directories.
    ASSERT_EQ(mkdir((root_ + "/lib").c_str(), 0700), 0);
    setenv("TPEROOT", root_.c_str(), 1);
  }
  // rmdir removes only empty directories, so the order is file, lib, root. A test that wrote no
  // sql_conf makes the unlink fail, which is harmless and ignored.
  void TearDown() override {
    unlink((root_ + "/lib/sql_conf").c_str());
    rmdir((root_ + "/lib").c_str());
    rmdir(root_.c_str());
    forget();
  }
  // Clears the variables first and the cached copies after them, so a later lookup finds an old
  // value in neither place. A variable that a new test sets must be added to kVars, or it leaks
  // into the tests that follow.
  void forget() {
    for (const char *v : kVars) unsetenv(v);
    os_getenv_release();
    tpe_env_reset();
    os_reg_reset();
  }
  // Sets a variable for this test (fresh in the cache after forget()).
  void set(const char *name, const char *value) {
    // Without this, a value looked up earlier in the same test would hide the new one. PathItems
    // depends on it when it sets SQL_BE a second time.
    os_getenv_release();
    setenv(name, value, 1);
  }
  void write_conf(const std::string &text) {
    // Mode "w" truncates, so each call replaces the whole file. SqlConfLines needs that, since
    // lines left from an earlier case could decide a later one.
    FILE *fp = fopen((root_ + "/lib/sql_conf").c_str(), "w");
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_NE(fp, nullptr);
    fputs(text.c_str(), fp);
    fclose(fp);
  }
  int32_t int_item(int32_t item) {
    // No case expects -12345, so a call that returns 0 without writing a value still shows up as a
    // mismatch.
    int32_t v = -12345;
    EXPECT_EQ(tpe_get_config(" ", item, sizeof v, &v), 0) << "item " << item;
    return v;
  }
  std::string text_item(int32_t item, const char *name = " ") {
    char buf[1100];
    int32_t r = tpe_get_config(name, item, sizeof buf, buf);
    EXPECT_EQ(r, 0) << "item " << item;
    // After an error buf may hold nothing readable, so the code itself is returned as text, for
    // example "<-1>". That differs from the expected paths and shows the code in the failure
    // message.
    return r == 0 ? buf : "<" + std::to_string(r) + ">";
  }
  // Kept without a final separator: file system calls append "/lib", while the expected item texts
  // append a backslash.
  std::string root_ = "";
};

// One query: the text of sql_conf, the item to ask for and the number it must give.
struct conf_case_t {
  const char *conf;
  int32_t item;
  int32_t expected;
};

// Expectations of 72, 250, 20 or 1 are mostly the defaults listed in the next test, meaning that
// the line was not accepted. "QRUN_PAGESIZE=60" has no blanks around the sign, so it does not
// count as a setting and 72 stays. Values are compared with their case: "Y" and "ON" turn
// QRUN_AUTOCOMMIT to 0, but "y", "on" and "YES" leave it at 1.
TEST_F(TpeConfig, SqlConfLines) {
  // The 256 '#' characters fill the first piece exactly, so the second begins with the name. With
  // 255 of them the Q would end the first piece and the name would no longer match.
  const std::string long_line = std::string(256, '#') + "QRUN_PAGESIZE = 33\n";
  // A number out of range brings back the default and not the value read before it: QRUN_HISTORY
  // of 40 and then 999 ends at 250. Ranges differ by item, since QRUN_LINESIZE takes -3 while
  // QRUN_CMD_LINES refuses it. Digits count up to the first other character, so "12abc" is 12.
  const conf_case_t cases[] = {
      {"QRUN_PAGESIZE = 60\n", TPE_CFG_QRUN_PAGESIZE, 60},
      {"QRUN_PAGESIZE=60\n", TPE_CFG_QRUN_PAGESIZE, 72},  // one word
      {"QRUN_PAGESIZE == 60\n", TPE_CFG_QRUN_PAGESIZE, 72},
      {"qrun_pagesize = 60\n", TPE_CFG_QRUN_PAGESIZE, 72},
      {"  QRUN_PAGESIZE\t=\t61 trailing words\n", TPE_CFG_QRUN_PAGESIZE, 61},
      {"QRUN_PAGESIZE = 60", TPE_CFG_QRUN_PAGESIZE, 60},  // no final line end
      {"QRUN_AUTOCOMMIT = Y\n", TPE_CFG_QRUN_AUTOCOMMIT, 0},
      {"QRUN_AUTOCOMMIT = ON\n", TPE_CFG_QRUN_AUTOCOMMIT, 0},
      {"QRUN_AUTOCOMMIT = y\n", TPE_CFG_QRUN_AUTOCOMMIT, 1},
      {"QRUN_AUTOCOMMIT = on\n", TPE_CFG_QRUN_AUTOCOMMIT, 1},
      {"QRUN_AUTOCOMMIT = YES\n", TPE_CFG_QRUN_AUTOCOMMIT, 1},
      {"QRUN_ECHO = Y\nQRUN_ECHO = N\n", TPE_CFG_QRUN_ECHO, 0},  // last line wins
      {"QRUN_ECHO = ON\n", TPE_CFG_QRUN_ECHO, 1},
      {"QRUN_OUTPUT = OFF\nQRUN_OUTPUT = Y\n", TPE_CFG_QRUN_OUTPUT, 0},  // off sticks
      {"QRUN_OUTPUT = no\n", TPE_CFG_QRUN_OUTPUT, 1},
      {"QRUN_OUTPUT = N\n", TPE_CFG_QRUN_OUTPUT, 0},
      {"QRUN_HISTORY = 0\n", TPE_CFG_QRUN_HISTORY, 250},
      {"QRUN_HISTORY = 251\n", TPE_CFG_QRUN_HISTORY, 250},
      {"QRUN_HISTORY = 1\n", TPE_CFG_QRUN_HISTORY, 1},
      {"QRUN_HISTORY = 40\nQRUN_HISTORY = 999\n", TPE_CFG_QRUN_HISTORY, 250},
      {"QRUN_CMD_LINES = -3\n", TPE_CFG_QRUN_CMD_LINES, 20},
      {"QRUN_CMD_LINES = 500\n", TPE_CFG_QRUN_CMD_LINES, 500},
      {"QRUN_LINESIZE = -3\n", TPE_CFG_QRUN_LINESIZE, -3},
      {"QRUN_LINESIZE = 12abc\n", TPE_CFG_QRUN_LINESIZE, 12},
      {"QRUN_PAUSE = N\n", TPE_CFG_QRUN_PAUSE, 0},
      {"QRUN_TIME = Y\n", TPE_CFG_QRUN_TIME, 0},
      {"QRUN_REPORT = ON\n", TPE_CFG_QRUN_REPORT, 0},
      {"QRUN_DEFAULT_ISOLATION = 3\n", TPE_CFG_QRUN_DEFAULT_ISOLATION, 3},
      {"QRUN_DEFAULT_ISOLATION = 7\n", TPE_CFG_QRUN_DEFAULT_ISOLATION, 1},
      {"QRUN_DEFAULT_ISOLATION = -1\n", TPE_CFG_QRUN_DEFAULT_ISOLATION, 1},
      {"QRUN_DEFAULT_ISOLATION = 0\n", TPE_CFG_QRUN_DEFAULT_ISOLATION, 0},
      {"OTHER = 2\n", TPE_CFG_QRUN_DEFAULT_ISOLATION, 1},
      {"", TPE_CFG_QRUN_DEFAULT_ISOLATION, 1},
      {"ESQL_DEFAULT_ISOLATION = 2\n", TPE_CFG_ESQL_DEFAULT_ISOLATION, 2},
      // Lines are read in pieces of 256 characters: the rest of a long line
      // counts as a line of its own.
      {long_line.c_str(), TPE_CFG_QRUN_PAGESIZE, 33},
  };
  for (const conf_case_t &c : cases) {
    // The file changes between cases without forget(), so this loop relies on the rule that
    // FileIsReadAgainAtEveryCall checks.
    write_conf(c.conf);
    EXPECT_EQ(int_item(c.item), c.expected) << "sql_conf: " << c.conf;
  }
}

// No sql_conf is written here, and the empty conf members are never used. The missing file must
// not be an error either, because int_item() also expects a return of 0.
TEST_F(TpeConfig, SqlConfMissingGivesEveryDefault) {
  const conf_case_t defaults[] = {
      {"", TPE_CFG_ESQL_DEFAULT_ISOLATION, 1},
      {"", TPE_CFG_QRUN_DEFAULT_ISOLATION, 1},
      {"", TPE_CFG_QRUN_AUTOCOMMIT, 1},
      {"", TPE_CFG_QRUN_HISTORY, 250},
      {"", TPE_CFG_QRUN_CMD_LINES, 20},
      {"", TPE_CFG_QRUN_PAUSE, 1},
      {"", TPE_CFG_QRUN_TIME, 1},
      {"", TPE_CFG_QRUN_REPORT, 1},
      {"", TPE_CFG_QRUN_LINESIZE, 78},
      {"", TPE_CFG_QRUN_PAGESIZE, 72},
      {"", TPE_CFG_QRUN_ECHO, 0},
      {"", TPE_CFG_QRUN_OUTPUT, 1},
  };
  for (const conf_case_t &c : defaults) EXPECT_EQ(int_item(c.item), c.expected) << "item " << c.item;
}

// Both texts have the same length and are written right after each other, so a copy kept by file
// size or by a coarse time stamp would wrongly give 60 again.
TEST_F(TpeConfig, FileIsReadAgainAtEveryCall) {
  write_conf("QRUN_PAGESIZE = 60\n");
  EXPECT_EQ(int_item(TPE_CFG_QRUN_PAGESIZE), 60);
  write_conf("QRUN_PAGESIZE = 61\n");
  EXPECT_EQ(int_item(TPE_CFG_QRUN_PAGESIZE), 61);
}

TEST_F(TpeConfig, TextItemFitsOnlyWithItsTerminator) {
  char buf[8];
  memset(buf, '#', sizeof buf);
  // "admin" has five letters and needs six bytes with its terminator. With five the call refuses
  // and writes nothing, not even a shortened text.
  EXPECT_EQ(tpe_get_config(" ", TPE_CFG_DEFAULT_USER, 5, buf), TPE_CFG_ERR_NO_FIT);
  EXPECT_EQ(buf[0], '#');
  EXPECT_EQ(tpe_get_config(" ", TPE_CFG_DEFAULT_USER, 6, buf), 0);
  EXPECT_STREQ(buf, "admin");
}

// A return of 0 does not prove that the buffer was filled: an unknown code, even a negative one,
// counts as success. Callers that may pass such codes need a preset value.
TEST_F(TpeConfig, CodesWithoutItemLeaveTheBufferUntouched) {
  for (int32_t item : {-1, 42, 15, 16, 1000, INT32_MIN}) {
    unsigned char buf[16];
    memset(buf, 0xA5, sizeof buf);
    EXPECT_EQ(tpe_get_config(" ", item, sizeof buf, buf), 0) << item;
    for (unsigned char b : buf) ASSERT_EQ(b, 0xA5) << item;
  }
}

// The first half has only TPEROOT set and shows the built-in names below it; the second half
// overrides parts of the paths. The results use backslashes even though the root itself contains
// slashes.
TEST_F(TpeConfig, PathItems) {
  const std::string r = root_ + "\\";
  EXPECT_EQ(text_item(TPE_CFG_BACKEND_PATH), r + "bin\\sql_be");
  EXPECT_EQ(text_item(TPE_CFG_GATEWAY_PATH), r + "bin\\gtwy");
  EXPECT_EQ(text_item(TPE_CFG_SERVER_NAME), "SQL SERVER");
  EXPECT_EQ(text_item(TPE_CFG_SQL_DEBUG), "");
  // The name argument becomes a directory below the root, so "db1" gives "db1.dbs\sql_server.log".
  EXPECT_EQ(text_item(TPE_CFG_SQL_OUT_LOG, "db1"), r + "db1.dbs\\sql_server.log");
  EXPECT_EQ(text_item(TPE_CFG_SQL_ERR_LOG, "db1"), r + "db1.dbs\\sqlerr.log");
  EXPECT_EQ(text_item(TPE_CFG_HELP_DIR), r + "help_qrun");
  EXPECT_EQ(text_item(TPE_CFG_BIN_DIR), r + "bin\\");
  EXPECT_EQ(text_item(TPE_CFG_LIB_DIR), r + "lib\\");
  EXPECT_EQ(text_item(TPE_CFG_INC_DIR), r + "include\\");
  EXPECT_EQ(text_item(TPE_CFG_TMP_DIR), r);
  EXPECT_EQ(text_item(TPE_CFG_ERROR_FILE), r + "lib\\yverrors");
  EXPECT_EQ(text_item(TPE_CFG_CUSTOM_ERROR_FILE), r + "lib\\yverrors_cust");

  set("TPEBIN_DIR", "D:\\\\tpe\\\\bin");
  set("SQL_BE", "be2");
  set("TPESQLOUT", "D:\\logs\\");
  set("HELPDIRENV", "");
  set("TPESQLDBG", "trace\\\\on");
  // The variable holds doubled backslashes, D:\\tpe\\bin, and they come back single. A separator
  // is added between the directory and "be2".
  EXPECT_EQ(text_item(TPE_CFG_BACKEND_PATH), "D:\\tpe\\bin\\be2");
  EXPECT_EQ(text_item(TPE_CFG_GATEWAY_PATH), "D:\\tpe\\bin\\gtwy");
  EXPECT_EQ(text_item(TPE_CFG_BIN_DIR), "D:\\tpe\\bin\\");
  // TPESQLOUT already ends in a separator, so no second one is added, and no .dbs directory
  // appears in the path.
  EXPECT_EQ(text_item(TPE_CFG_SQL_OUT_LOG), "D:\\logs\\sql_server.log");
  EXPECT_EQ(text_item(TPE_CFG_HELP_DIR), "\\help_qrun");   // set but empty counts
  EXPECT_EQ(text_item(TPE_CFG_SQL_DEBUG), "trace\\\\on");  // as it is
  set("SQL_BE", "");
  // An empty SQL_BE replaces the default name "sql_be" with nothing, which leaves the bare
  // directory.
  EXPECT_EQ(text_item(TPE_CFG_BACKEND_PATH), "D:\\tpe\\bin\\");
}

// The caller's 2048 bytes would hold the text, so the refusal comes from the inner limit: 1010
// characters plus the added separator make 1011, which is too long, while 1007 passes.
TEST_F(TpeConfig, TextLongerThanTheWorkBufferIsRefused) {
  set("TPEBIN_DIR", std::string(1010, 'd').c_str());
  char buf[2048];
  memset(buf, '#', sizeof buf);
  EXPECT_EQ(tpe_get_config(" ", TPE_CFG_BIN_DIR, sizeof buf, buf), TPE_CFG_ERR_NO_FIT);
  // The backend path is built on the same directory, so it fails in the same way.
  EXPECT_EQ(tpe_get_config(" ", TPE_CFG_BACKEND_PATH, sizeof buf, buf), TPE_CFG_ERR_NO_FIT);
  EXPECT_EQ(buf[0], '#');
  set("TPEBIN_DIR", std::string(1006, 'd').c_str());  // 1006 + '\' = 1007: fits
  EXPECT_EQ(tpe_get_config(" ", TPE_CFG_BIN_DIR, sizeof buf, buf), 0);
  EXPECT_EQ(strlen(buf), 1007u);
}

// This item has no default path. It is refused while TUNE_COSTS is unset or "no", and neither
// refusal touches the buffer.
TEST_F(TpeConfig, CostFile) {
  char buf[512] = "untouched";
  EXPECT_EQ(tpe_get_config(" ", TPE_CFG_COST_FILE, sizeof buf, buf), TPE_CFG_ERR_NO_COSTS);
  set("TUNE_COSTS", "no");
  EXPECT_EQ(tpe_get_config(" ", TPE_CFG_COST_FILE, sizeof buf, buf), -1);
  EXPECT_STREQ(buf, "untouched");
  set("TUNE_COSTS", "yes");
  EXPECT_EQ(text_item(TPE_CFG_COST_FILE), root_ + "\\lib\\tpe_cost_conf");
}

// The width passed must suit the item: 4 bytes for an int32_t, 8 for a double and 2 for an
// int16_t.
TEST_F(TpeConfig, NumberItemsFromTheEnvironment) {
  EXPECT_EQ(int_item(TPE_CFG_CACHED_STATEMENTS), 0);
  set("CACHED_STATEMENTS", "17");
  EXPECT_EQ(int_item(TPE_CFG_CACHED_STATEMENTS), 17);

  int32_t chunk = 1024;  // the caller's preset stays when the variable is unset
  EXPECT_EQ(tpe_get_config(" ", TPE_CFG_HM_TREE_SIZE, 4, &chunk), 0);
  EXPECT_EQ(chunk, 1024);
  set("HM_TREE_SIZE", "4096");
  EXPECT_EQ(tpe_get_config(" ", TPE_CFG_HM_TREE_SIZE, 4, &chunk), 0);
  EXPECT_EQ(chunk, 4096);

  double d = 0;
  EXPECT_EQ(tpe_get_config(" ", TPE_CFG_EXT_BUFFER_MEM, 8, &d), 0);
  // EXPECT_EQ compares doubles exactly, so the default must be the very same constant 0.01 and not
  // a value close to it.
  EXPECT_EQ(d, 0.01);
  EXPECT_EQ(tpe_get_config(" ", TPE_CFG_REAL_MEM_SIZE, 8, &d), 0);
  EXPECT_EQ(d, 16777216.0);
  set("REAL_MEM_SIZE", "2.5e3");
  EXPECT_EQ(tpe_get_config(" ", TPE_CFG_REAL_MEM_SIZE, 8, &d), 0);
  EXPECT_EQ(d, 2500.0);

  int16_t s = 0;
  set("YV_CACHED_STATEMENTS", "70000");  // cut to 16 bits
  EXPECT_EQ(tpe_get_config(" ", TPE_CFG_YV_CACHED_STATEMENTS, 2, &s), 0);
  // 70000 - 65536 = 4464 is what remains in 16 bits.
  EXPECT_EQ(s, static_cast<int16_t>(70000));
  // s still holds 4464 here, so reading 0 shows that this call wrote its own value and does not
  // follow YV_CACHED_STATEMENTS.
  EXPECT_EQ(tpe_get_config(" ", TPE_CFG_YV_DYN_CACHED_STATEMENTS, 2, &s), 0);
  EXPECT_EQ(s, 0);
}

// Letter case is ignored and three letters are enough for ISO, so "Iso8601" gives 2, but "is" is
// too short and falls back to 0. Unknown and empty values give 0 as well, without an error.
TEST_F(TpeConfig, DateOrder) {
  const struct {
    const char *value;  // null: unset
    uint8_t expected;
  } cases[] = {{nullptr, 0}, {"UK", 1}, {"uk", 1}, {"Iso8601", 2}, {"ISO", 2}, {"is", 0}, {"us", 0}, {"", 0}};
  for (const auto &c : cases) {
    // set() cannot unset a variable, so the loop drops the cache itself and then sets or removes
    // the variable.
    os_getenv_release();
    if (c.value)
      setenv("TPE_DFLT_DATE", c.value, 1);
    else
      unsetenv("TPE_DFLT_DATE");
    uint8_t order = 9;
    EXPECT_EQ(tpe_get_config(" ", TPE_CFG_DATE_ORDER, 1, &order), 0);
    EXPECT_EQ(order, c.expected) << (c.value ? c.value : "(unset)");
  }
}

// Unset and empty differ: an unset variable means 1, while an empty one is refused with -20155
// like any word that is neither yes nor no.
TEST_F(TpeConfig, NewBaseTablesRequest) {
  const struct {
    const char *value;
    int32_t result;
    int16_t expected;  // when the result is 0
  } cases[] = {{nullptr, 0, 1}, {"Yes", 0, 0},    {"y", 0, 0},    {"no", 0, 1},
               {"N", 0, 1},     {"X", -20155, 0}, {"", -20155, 0}};
  for (const auto &c : cases) {
    os_getenv_release();
    if (c.value)
      setenv("YV_NEW_BASETBLS_REQ", c.value, 1);
    else
      unsetenv("YV_NEW_BASETBLS_REQ");
    // 77 is neither 0 nor 1, so it must survive a refused value unchanged.
    int16_t v = 77;
    EXPECT_EQ(tpe_get_config(" ", TPE_CFG_NEW_BASETBLS_REQ, 2, &v), c.result);
    EXPECT_EQ(v, c.result == 0 ? c.expected : 77) << (c.value ? c.value : "(unset)");
  }
}

}  // namespace
