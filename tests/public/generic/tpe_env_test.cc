#include "public/generic/tpe_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "public/os/os_mem.h"
#include "public/os/os_service.h"
#include "public/os/os_sys.h"

namespace {

// A variable set by a test has to be listed here, since forget() unsets nothing else. One left out
// would leak into later tests, and a value inherited from the shell would survive too.
const char *const kVars[] = {"TPEROOT",    "TPE_TMPDIR",    "TPE_HELPDIR",     "TPE_BINDIR",   "TPE_INCDIR",
                             "TPE_LIBDIR", "TPE_RDSDIR",    "TPE_OSDIR",       "TPE_DATADIR",  "TPEDBSEG",
                             "DB_NAME",    "YV_SQL_THREAD", "YV_CHARSET_NAME", "YV_Y2K_CUTOFF"};

// Every test starts from a process that has read nothing: the environment
// cache, the read-once settings and the registry stand-in are all forgotten.
class TpeEnv : public ::testing::Test {
 protected:
  void SetUp() override { forget(); }
  void TearDown() override { forget(); }
  // Clears four separate stores. unsetenv alone leaves the cached copies in place, and
  // os_getenv_release alone leaves the settings already derived from them, as RootIsReadOnce
  // shows.
  static void forget() {
    for (const char *v : kVars) unsetenv(v);
    os_getenv_release();
    tpe_env_reset();
    os_reg_reset();
  }
  // A fresh process as far as the settings go, with one variable set (null
  // value: unset).
  static void fresh(const char *name, const char *value) {
    // This also wipes what an earlier fresh() or setenv set. A test that needs several variables
    // therefore calls this once and adds the others with plain setenv.
    forget();
    // Null and "" are different cases: null leaves the variable unset, "" sets it to an empty
    // text, and some getters tell the two apart.
    if (value) setenv(name, value, 1);
  }
};

// In these literals "\\" is one backslash. The root comes back with exactly one at its end, even
// where the path itself uses forward slashes, so callers can append a name directly.
TEST_F(TpeEnv, RootNormalization) {
  const struct {
    const char *tperoot;
    const char *root;
  } cases[] = {
      {"D:\\data", "D:\\data\\"},
      {"D:\\data\\", "D:\\data\\"},
      {"D:\\data\\\\\\", "D:\\data\\"},
      {"\\\\srv\\share", "\\\\srv\\share\\"},
      {"\\\\\\srv", "\\\\\\srv\\"},  // two kept as the network prefix, then a run of one
      {"D:\\\\a\\\\\\b", "D:\\a\\b\\"},
      {"/opt/qrun", "/opt/qrun\\"},
      {"", ".\\"},  // empty counts as unset
  };
  for (const auto &c : cases) {
    fresh("TPEROOT", c.tperoot);
    EXPECT_STREQ(tpe_get_tperoot(), c.root) << c.tperoot;
  }
}

TEST_F(TpeEnv, RootFromRegistryAndFallbacks) {
  // Unset and no registry key: ".\", silently.
  ::testing::internal::CaptureStderr();
  EXPECT_STREQ(tpe_get_tperoot(), ".\\");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  // A key without the value: ".\" with the registry's report.
  forget();
  os_reg_inject("SOFTWARE\\Vandrel\\b-quillPX SQL", nullptr, nullptr);
  ::testing::internal::CaptureStderr();
  EXPECT_STREQ(tpe_get_tperoot(), ".\\");
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Unable to RegQueryValueEx()"), std::string::npos);

  forget();
  // The registry text gets the same normalization as the variable: its two trailing backslashes
  // become one.
  os_reg_inject("SOFTWARE\\Vandrel\\b-quillPX SQL", "DEFAULT_DIR", "/srv/qrun\\\\");
  EXPECT_STREQ(tpe_get_tperoot(), "/srv/qrun\\");

  // An empty registry value also falls back.
  forget();
  os_reg_inject("SOFTWARE\\Vandrel\\b-quillPX SQL", "DEFAULT_DIR", "");
  EXPECT_STREQ(tpe_get_tperoot(), ".\\");

  // A root too long for its buffer is refused like an unset one.
  fresh("TPEROOT", std::string(300, 'r').c_str());
  EXPECT_STREQ(tpe_get_tperoot(), ".\\");
}

TEST_F(TpeEnv, RootIsReadOnce) {
  fresh("TPEROOT", "/first");
  EXPECT_STREQ(tpe_get_tperoot(), "/first\\");
  // With the environment cache gone, the old answer can come from nowhere but the stored root.
  // Without this line the cache could supply "/first" and the test would prove less.
  os_getenv_release();  // even a changed environment is not looked at again
  setenv("TPEROOT", "/second", 1);
  EXPECT_STREQ(tpe_get_tperoot(), "/first\\");
}

TEST_F(TpeEnv, DirectoriesAndTheirVariables) {
  fresh("TPEROOT", "/r");
  // With nothing but the root set, the temporary directory is the root itself.
  EXPECT_STREQ(tpe_get_tmpdir(), "/r\\");
  EXPECT_STREQ(tpe_get_helpdir(), "/r\\help_qrun\\");
  EXPECT_STREQ(tpe_get_rdsdir(), "/r\\src\\sql\\rds\\");
  EXPECT_STREQ(tpe_get_bindir(), "/r\\bin\\");
  EXPECT_STREQ(tpe_get_incdir(), "/r\\include\\");
  EXPECT_STREQ(tpe_get_libdir(), "/r\\lib\\");
  // The one directory here that comes back without a trailing backslash; a caller that appends a
  // name has to add the separator.
  EXPECT_STREQ(tpe_get_osdir(), "/r\\src\\public\\os\\winnt");
  EXPECT_STREQ(tpe_get_datadir("db1"), "/r\\db1.dbs\\");

  // The first block has already cached its directories, so the overrides below would go unseen
  // without this reset.
  forget();
  setenv("TPEROOT", "/r", 1);
  setenv("TPE_TMPDIR", "/t\\\\", 1);
  setenv("TPE_HELPDIR", "/h", 1);
  setenv("TPE_BINDIR", "", 1);  // empty: the default
  setenv("TPE_INCDIR", "", 1);  // empty still counts for this one
  setenv("TPE_DATADIR", "/d", 1);
  EXPECT_STREQ(tpe_get_tmpdir(), "/t\\");
  EXPECT_STREQ(tpe_get_helpdir(), "/h\\");
  EXPECT_STREQ(tpe_get_bindir(), "/r\\bin\\");
  // An empty text plus the closing backslash, where the empty TPE_BINDIR above gives the default
  // under the root.
  EXPECT_STREQ(tpe_get_incdir(), "\\");
  // When TPE_DATADIR is set, the database name plays no part in the path.
  EXPECT_STREQ(tpe_get_datadir("db1"), "/d\\");

  // Cached for the process; the data directory is rebuilt at every call.
  os_getenv_release();
  unsetenv("TPE_DATADIR");
  setenv("TPE_TMPDIR", "/other", 1);
  EXPECT_STREQ(tpe_get_tmpdir(), "/t\\");
  // With the variable gone, the path is built again from the stored root "/r\" and the new name,
  // although TPEROOT is not read a second time.
  EXPECT_STREQ(tpe_get_datadir("db2"), "/r\\db2.dbs\\");
}

TEST_F(TpeEnv, HelpDirPutIntoTheCacheAtStartUpWins) {
  setenv("TPE_HELPDIR", "/from/process", 1);
  ASSERT_EQ(os_setenv("TPE_HELPDIR", "C:\\prog\\help_qrun"), 0);  // before the first lookup
  EXPECT_STREQ(tpe_get_helpdir(), "C:\\prog\\help_qrun\\");
}

TEST_F(TpeEnv, CharsetSurvivesTheCacheRelease) {
  fresh("YV_CHARSET_NAME", "LATIN1");
  char buf[16];
  // This call loads the setting; the check comes after the second call, when the variable no
  // longer exists.
  tpe_get_charset_name(buf, sizeof buf);
  os_getenv_release();
  unsetenv("YV_CHARSET_NAME");
  tpe_get_charset_name(buf, sizeof buf);  // read once: still the first value
  EXPECT_STREQ(buf, "LATIN1");
}

TEST_F(TpeEnv, PrimeFillsTheCachesOnce) {
  fresh("TPEROOT", "/p");
  setenv("TPE_LIBDIR", "/lib1", 1);
  tpe_prime_dirs();
  os_getenv_release();
  setenv("TPE_LIBDIR", "/lib2", 1);
  // The second priming finds the directories already filled, so "/lib2" is never picked up.
  tpe_prime_dirs();
  EXPECT_STREQ(tpe_get_libdir(), "/lib1\\");
  EXPECT_STREQ(tpe_get_tperoot(), "/p\\");
}

// Unlike the root getter, this adds no closing backslash. Four leading backslashes become three:
// two stay as the network prefix and the remaining two shrink to one. Forward slashes are left
// alone, doubled or not.
TEST_F(TpeEnv, NormalizePath) {
  const struct {
    const char *in;
    const char *out;
  } cases[] = {{"a\\\\b", "a\\b"}, {"\\\\\\\\x", "\\\\\\x"}, {"\\x\\\\", "\\x\\"}, {"", ""},
               {"\\", "\\"},       {"a/b//c", "a/b//c"}};
  for (const auto &c : cases) {
    char buf[64];
    // The path is rewritten in place, so it needs a writable copy; a string literal must not be
    // modified.
    strcpy(buf, c.in);
    EXPECT_EQ(os_normalize_path(buf), 0);
    EXPECT_STREQ(buf, c.out) << c.in;
  }
  EXPECT_EQ(os_normalize_path(nullptr), -1);
}

TEST_F(TpeEnv, SqlThreadSwitch) {
  const struct {
    const char *value;
    uint8_t on;
  } cases[] = {{nullptr, 1}, {"no", 0}, {"N", 0}, {"nope", 0}, {"0", 1}, {"off", 1}, {"yes", 1}, {"", 1}};
  // The first letter decides in these cases: n or N switches the thread off, while "0" and "off"
  // leave it on.
  for (const auto &c : cases) {
    fresh("YV_SQL_THREAD", c.value);
    EXPECT_EQ(tpe_sql_thread_enabled(), c.on) << (c.value ? c.value : "(unset)");
  }
  fresh("YV_SQL_THREAD", nullptr);
  // Reads the setting first, so that the disable call is shown to override a value already stored.
  EXPECT_EQ(tpe_sql_thread_enabled(), 1);
  tpe_sql_thread_disable();
  EXPECT_EQ(tpe_sql_thread_enabled(), 0);
}

TEST_F(TpeEnv, Y2kCutoff) {
  const struct {
    const char *value;
    int32_t cutoff;
  } cases[] = {{"50", 50},    {"101", -1},  {"-5", -1}, {"", -1},
               {nullptr, -1}, {"100", 100}, {"0", 0},   {"x", 0}};
  for (const auto &c : cases) {
    fresh("YV_Y2K_CUTOFF", c.value);
    // Passing -1 asks for the configured value. The ends 0 and 100 are accepted, 101 and -5 give
    // -1 like an unset variable, and "x" reads as 0, the same as an explicit zero.
    EXPECT_EQ(tpe_y2k_cutoff(-1), c.cutoff) << (c.value ? c.value : "(unset)");
  }
  // An explicit value is stored without a range check and wins afterwards.
  fresh("YV_Y2K_CUTOFF", "50");
  EXPECT_EQ(tpe_y2k_cutoff(130), 130);
  EXPECT_EQ(tpe_y2k_cutoff(-1), 130);
}

TEST_F(TpeEnv, CharsetNameIsTrimmedAndCut) {
  char buf[64];
  fresh("YV_CHARSET_NAME", "\t \nUTF8");
  tpe_get_charset_name(buf, sizeof buf);
  EXPECT_STREQ(buf, "UTF8");

  // Filled without a terminator, so the check also proves that one is written. Three bytes hold
  // "UT" and the terminator; the stored name stays whole and is cut per call.
  char small[3] = {'#', '#', '#'};
  tpe_get_charset_name(small, sizeof small);
  EXPECT_STREQ(small, "UT");

  fresh("YV_CHARSET_NAME", std::string(100, 'c').c_str());
  tpe_get_charset_name(buf, sizeof buf);
  EXPECT_EQ(strlen(buf), 63u);

  fresh("YV_CHARSET_NAME", nullptr);
  // Old content shows that an unset charset actively empties the buffer instead of leaving it
  // alone.
  strcpy(buf, "old");
  tpe_get_charset_name(buf, sizeof buf);
  EXPECT_STREQ(buf, "");
  fresh("YV_CHARSET_NAME", " \t");
  tpe_get_charset_name(buf, sizeof buf);
  EXPECT_STREQ(buf, "");
  tpe_get_charset_name(buf, 0);  // nothing to write into
}

// Starts at -1 so that a hook that never ran cannot be mistaken for one that received status 1.
int exit_seen = -1;
void record_exit(int status) { exit_seen = status; }

// The order of choice is the argument, then TPEDBSEG, then DB_NAME; an empty text at the first two
// steps counts as missing.
TEST_F(TpeEnv, DatabaseName) {
  EXPECT_STREQ(tpe_get_dbname("given"), "given");

  forget();
  setenv("TPEDBSEG", "", 1);
  setenv("DB_NAME", "fromdb", 1);
  EXPECT_STREQ(tpe_get_dbname(""), "fromdb");

  forget();
  setenv("TPEDBSEG", "seg", 1);
  setenv("DB_NAME", "fromdb", 1);
  EXPECT_STREQ(tpe_get_dbname(nullptr), "seg");

  forget();
  exit_seen = -1;
  // The recording hook returns, so the call goes on and gives null after reporting the error; the
  // test process stays alive to check both.
  os_set_program_exit(record_exit);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(tpe_get_dbname(nullptr), nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Please specify database name\n");
  EXPECT_EQ(exit_seen, 1);
  // The hook has to go before the exit check: with it in place the child process would record the
  // status and return instead of ending with code 1.
  os_set_program_exit(nullptr);
  EXPECT_EXIT(tpe_get_dbname(""), ::testing::ExitedWithCode(1), "Please specify database name");
}

TEST_F(TpeEnv, OptionValue) {
  const struct {
    const char *options;
    const char *key;
    int32_t found;
    const char *value;
  } cases[] = {
      {"LS=2:SSL=BASIC:LS=1", "SSL=", 1, "BASIC"},
      {"LS=2:SSL=", "SSL=", 1, ""},
      {"SSL=X", "SSL=", 1, "X"},
      {"LS=2:LS=1", "SSL=", 0, nullptr},
      {"NOSSL=1:SSL=2", "SSL=", 1, "1"},  // a substring match, as designed
      {nullptr, "SSL=", 0, nullptr},
      {"KEY:A=B", "KEY", 1, "B"},  // the first '=' after the key
  };
  for (const auto &c : cases) {
    // The preset text shows that a missing key leaves the output as it was. A key with an empty
    // value does write, giving "".
    char out[TPE_OPTIONS_MAX + 1] = "untouched";
    EXPECT_EQ(tpe_get_option_value(c.options, c.key, out), c.found) << (c.options ? c.options : "(null)");
    EXPECT_STREQ(out, c.value ? c.value : "untouched");
  }
}

TEST_F(TpeEnv, OptionValueReadsAtMost511Characters) {
  // A value running to the end of a 600-character text is cut at 511 in all.
  std::string options = "SSL=" + std::string(596, 'v');
  char out[TPE_OPTIONS_MAX + 1];
  EXPECT_EQ(tpe_get_option_value(options.c_str(), "SSL=", out), 1);
  EXPECT_EQ(strlen(out), 507u);
  // A key beyond the first 511 characters is not seen.
  options = std::string(511, 'x') + ":SSL=1";
  EXPECT_EQ(tpe_get_option_value(options.c_str(), "SSL=", out), 0);
}

// The colon before the option goes with it. An option at the start has none, so the colon after it
// stays: "SSL=X:B=2" becomes ":B=2". One call removes the first match and leaves a repeated key; a
// key that is absent still returns 0.
TEST_F(TpeEnv, RemoveOption) {
  const struct {
    const char *in;
    const char *key;
    const char *out;
  } cases[] = {
      {"A=1:SSL=X:B=2", "SSL=", "A=1:B=2"}, {"A=1:SSL=X", "SSL=", "A=1"},
      {"SSL=X:B=2", "SSL=", ":B=2"},        {"SSL=X", "SSL=", ""},
      {"A=1:B=2", "SSL=", "A=1:B=2"},       {"SSL=1:SSL=2", "SSL=", ":SSL=2"},
  };
  for (const auto &c : cases) {
    char buf[64];
    strcpy(buf, c.in);
    EXPECT_EQ(tpe_remove_option(buf, c.key), 0);
    EXPECT_STREQ(buf, c.out) << c.in;
  }
}

TEST_F(TpeEnv, CurrentDateAndTime) {
  time_t before = time(nullptr);
  struct tm now;
  localtime_r(&before, &now);
  tpe_date_t d;
  tpe_time_t t;
  tpe_timestamp_t ts;
  ASSERT_EQ(tpe_get_current_date(&d), 0);
  ASSERT_EQ(tpe_get_current_time(&t), 0);
  ASSERT_EQ(tpe_get_current_timestamp(&ts), 0);
  EXPECT_EQ(d.year, now.tm_year + 1900);
  EXPECT_GE(d.month, 1);
  EXPECT_LE(d.month, 12);
  EXPECT_EQ(t.ms, 0);
  EXPECT_EQ(ts.time.ms, 0);
  EXPECT_EQ(ts.date.year, d.year);
  EXPECT_EQ(tpe_get_current_date(nullptr), -1);

  int32_t year = 0;
  int16_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
  time_t fixed = 86400 * 365;  // early 1971 in any time zone
  ASSERT_NE(os_localtime_fields(fixed, &year, &month, &day, &hour, &minute, &second), nullptr);
  // This helper gives the year as a count from 1900, whereas tpe_get_current_date above gives the
  // full year.
  EXPECT_EQ(year, 71);
  EXPECT_EQ(month, 1);
}

TEST_F(TpeEnv, SmallEntries) {
  EXPECT_EQ(tpe_default_ext_buffer_mem(), 0.01);
  EXPECT_EQ(tpe_default_real_mem_size(), 16777216.0);
  EXPECT_EQ(tpe_start_flag_mark(), 0);
  time_t a = 0;
  EXPECT_GE(tpe_time(&a), a);
  // -1 is the value with which the C time functions report failure.
  EXPECT_NE(tpe_time2(nullptr), static_cast<time_t>(-1));
  EXPECT_NE(tpe_localtime(&a), nullptr);
}

}  // namespace
