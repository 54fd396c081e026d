// Session settings: every SET and SHOW item with its exact text, SHOW ALL,
// sql_conf applied after connecting, and SPOOL with its refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/qrun_conn.h"
#include "frontend/qrun_history.h"
#include "frontend/qrun_rt_seam.h"
#include "frontend/qrun_settings.h"
#include "frontend/qrun_state.h"
#include "public/generic/tpe_datetime.h"
#include "public/generic/tpe_env.h"
#include "public/os/os_mem.h"
#include "tests/support/recording_db_if.h"
#include "tests/support/test_fs.h"

namespace {

// The value that fake_get_isolation hands to the code under test. SetUp puts it back to 1, and a
// test changes it to make SHOW meet another level.
int32_t isolation_level = 1;
int32_t fake_get_isolation() { return isolation_level; }
// Kept outside the fixture because fake_shell is a plain function with no access to a test object.
// No command is run: each is recorded and reported as successful with 0. SetUp clears the list, so
// it holds the commands of one test.
std::vector<std::string> shell_lines;
int32_t fake_shell(const char *command) {
  shell_lines.push_back(command);
  return 0;
}

// Flushes first, because the code under test writes through the same stream and its text may still
// be in the buffer. Reading runs to end-of-file, which leaves the position there: later output is
// appended, and a second call returns the old text as well unless the file is truncated in
// between.
std::string read_file(FILE *fp) {
  fflush(fp);
  rewind(fp);
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, fp)) > 0) s.append(buf, n);
  return s;
}

// The frontend works through global pointers, so this fixture owns the objects behind them and
// installs them for the length of one test. Output and error text go to temporary files, the
// database is a recording fake and the shell a stub.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qrun_settings = qrun_settings_init(&settings_);
    qrun_history_init(qrun_history);
    qrun_db_if = &db_;
    qrun_conn_table_init(&table_, &db_);
    qrun_conn_table = &table_;
    qrun_cur_conn = nullptr;
    qrun_rt_get_isolation = fake_get_isolation;
    qrun_spool_shell = fake_shell;
    shell_lines.clear();
    isolation_level = 1;
    out_ = tmpfile();
    err_ = tmpfile();
    qrun_outfp = out_;
    qrun_errfp = err_;
    // mkdtemp writes the chosen name over the six X characters, so the template must be a writable
    // array and not a string literal.
    char tmpl[] = "/tmp/qrun_settings_XXXXXX";
    dir_ = mkdtemp(tmpl);
    unsetenv("EDITOR");
    unsetenv("TPEROOT");
    unsetenv("TPE_DFLT_DATE");
    // Must follow the unsetenv calls: otherwise values cached by an earlier test in this process
    // would outlive them.
    forget_environment();
  }
  // The environment and the installation paths are cached per process.
  static void forget_environment() {
    os_getenv_release();
    tpe_env_reset();
  }
  // The spool file is closed while qrun_settings and the output streams are still in place. After
  // that the globals are taken off the fixture's members, which are about to be destroyed.
  void TearDown() override {
    if (qrun_spool_file != nullptr) {
      qrun_spool_close();
      qrun_spool_file = nullptr;
    }
    qrun_outfp = stdout;
    qrun_errfp = stderr;
    fclose(out_);
    fclose(err_);
    // The editor name is kept in the settings after its first lookup, and the fixture has to
    // release it with os_free.
    os_free(settings_.editor);
    qrun_settings = nullptr;
    qrun_conn_table = nullptr;
    qrun_db_if = nullptr;
    test_remove_tree(dir_);
    unsetenv("TPEROOT");
  }

  // Builds the argument list that the parser would pass: argv[0] is the item code as decimal text,
  // not a command name, and argv[1] the value. A null value gives a count of 1. The string c must
  // live until the call returns, since argv points into it.
  int32_t set(int32_t code, const char *value) {
    std::string c = std::to_string(code);
    char *argv[2] = {const_cast<char *>(c.c_str()), const_cast<char *>(value)};
    return qrun_set_execute(value != nullptr ? 2 : 1, argv);
  }
  // Returns the text of this one SHOW only. Both steps before the call are needed: ftruncate drops
  // the old bytes but leaves the file position, and writing from there would put a run of zero
  // bytes in front of the new text.
  std::string show(int32_t code) {
    ftruncate(fileno(out_), 0);
    rewind(out_);
    std::string c = std::to_string(code);
    char *argv[1] = {const_cast<char *>(c.c_str())};
    qrun_show_execute(1, argv);
    return read_file(out_);
  }
  // The tests use kind 1 to spool to a file, 2 for OFF and 3 for OUT. The argument count is 2 even
  // when the name is empty.
  int32_t spool(int kind, const std::string &name) {
    std::string k = std::to_string(kind);
    char *argv[2] = {const_cast<char *>(k.c_str()), const_cast<char *>(name.c_str())};
    return qrun_spool_execute(2, argv);
  }
  // May be called again within a test: mkdir then fails without effect, and mode "w" replaces the
  // old text. The caches are dropped last, so that the next lookup sees the new TPEROOT.
  void write_sql_conf(const std::string &text) {
    mkdir((dir_ + "/lib").c_str(), 0700);
    FILE *f = fopen((dir_ + "/lib/sql_conf").c_str(), "w");
    fputs(text.c_str(), f);
    fclose(f);
    setenv("TPEROOT", dir_.c_str(), 1);
    forget_environment();
  }

  qrun_settings_t settings_;
  recording_db_if_t db_;
  qrun_conn_table_t table_;
  FILE *out_ = nullptr;
  FILE *err_ = nullptr;
  std::string dir_;
};

TEST_F(SettingsTest, SetThenShowEachItem) {
  // The texts are compared byte for byte, uneven dots included. Page size and command lines fill
  // at least two columns, so 0 shows as " 0" and 24 as "24". Line size 65535 comes back as -1, the
  // same bits read as a signed 16-bit number.
  struct {
    int32_t code;
    const char *value;  // as the parser writes it: ON is "0", OFF "1"
    const char *shown;
  } cases[] = {
      {QRUN_ITEM_PAGESIZE, "24", "\nPAGESIZE .................... : 24\n\n"},
      {QRUN_ITEM_PAGESIZE, "0", "\nPAGESIZE .................... :  0\n\n"},
      {QRUN_ITEM_LINESIZE, "132", "\nLINESIZE .................... : 132\n\n"},
      {QRUN_ITEM_LINESIZE, "65535", "\nLINESIZE .................... : -1\n\n"},
      {QRUN_ITEM_REPORT, "1", "\nREPORTing Facility ........... : OFF\n\n"},
      {QRUN_ITEM_REPORT, "0", "\nREPORTing Facility ........... : ON\n\n"},
      {QRUN_ITEM_PAUSE, "1", "\nPAUSE ....................... : OFF\n\n"},
      {QRUN_ITEM_PAUSE, "0", "\nPAUSE ....................... : ON\n\n"},
      {QRUN_ITEM_TIME, "0", "\nTIMEing command execution ... : ON\n\n"},
      {QRUN_ITEM_TIME, "1", "\nTIMEing command execution ... : OFF\n\n"},
      {QRUN_ITEM_DISPLAY_COST, "0", "\nDISPLAY COST ............: ON\n\n"},
      {QRUN_ITEM_DISPLAY_COST, "1", "\nDISPLAY COST ............: OFF\n\n"},
      {QRUN_ITEM_AUTOCOMMIT, "0", "\nAUTOCOMMIT ................... : ON\n\n"},
      {QRUN_ITEM_AUTOCOMMIT, "1", "\nAUTOCOMMIT ................... : OFF\n\n"},
      {QRUN_ITEM_ECHO, "0", "\nECHO commands ............... : ON\n\n"},
      {QRUN_ITEM_ECHO, "1", "\nECHO commands ............... : OFF\n\n"},
      {QRUN_ITEM_HISTORY, "40", "\nHISTORY buffer size .......... : 40\n\n"},
      {QRUN_ITEM_COMMAND_LINES, "3", "\nCOMMAND LINES ................ :  3\n\n"},
  };
  // Settings carry over from case to case. The ON/OFF items appear with both values, so an item
  // that ignored SET and kept its default would fail one of its two cases.
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.code << " " << c.value);
    EXPECT_EQ(0, set(c.code, c.value));
    EXPECT_EQ(c.shown, show(c.code));
  }
  EXPECT_EQ("\nTRANSACTION ISOLATION LEVEL .. : 1 (Read Committed)\n\n", show(QRUN_ITEM_ISOLATION));
  // SHOW asks the isolation getter and not the settings, so changing the fake's value is enough. 7
  // has no level name and gives the text for an undefined level.
  isolation_level = 7;
  EXPECT_EQ("\nUndefined isolation level obtained.\n\n", show(QRUN_ITEM_ISOLATION));
  EXPECT_EQ("\nSPOOLing ..................... : OFF\n\n", show(QRUN_ITEM_SPOOL));
  EXPECT_EQ("No databases connected \n", show(QRUN_ITEM_CONNECTION));
}

// SET stores no level itself: under AUTOCOMMIT the level is refused and
// stays; otherwise it is set (and stored) by the transaction module.
TEST_F(SettingsTest, SetIsolationLevel) {
  // Both fields are seeded directly, so the refusal is tested without depending on SET AUTOCOMMIT.
  settings_.current_isolation = 1;
  settings_.autocommit = 1;
  EXPECT_EQ(0, set(QRUN_ITEM_ISOLATION, "2"));
  EXPECT_EQ(1, settings_.current_isolation);
  EXPECT_EQ(" Autocommit ON. Cannot set isolation level.\n", read_file(err_));
  // The refusal comes before the database is asked for anything, although SET still returns 0.
  EXPECT_TRUE(db_.log.empty());

  settings_.autocommit = 0;
  EXPECT_EQ(0, set(QRUN_ITEM_ISOLATION, "2"));
  EXPECT_EQ(2, settings_.current_isolation);
  EXPECT_EQ(std::vector<std::string>{"set_isolation 2"}, db_.log);

  // Empties the error file; otherwise the autocommit refusal read above would stand in front of
  // the next message.
  ftruncate(fileno(err_), 0);
  rewind(err_);
  // Unlike the autocommit refusal, a level out of range returns an error code. The level stays at
  // 2 from the step before.
  EXPECT_EQ(-11111, set(QRUN_ITEM_ISOLATION, "5"));
  EXPECT_EQ(2, settings_.current_isolation);
  EXPECT_EQ("Invalid Isolation level -\n", read_file(err_));
}

TEST_F(SettingsTest, HistorySettersRefuseThroughThePagerAndKeepTheValue) {
  set(QRUN_ITEM_HISTORY, "300");
  set(QRUN_ITEM_HISTORY, "0");
  set(QRUN_ITEM_COMMAND_LINES, "0");
  // The three refusals gather in the output file in call order: 300 is too large, and the two
  // zeros are too small.
  EXPECT_EQ(
      "History buffer size exceeded.\nHistory buffer size is too small\n"
      "Invalid number of command lines specified.\n",
      read_file(out_));
  // 250 and 10 are what qrun_history_init left in SetUp, so none of the three calls changed them.
  EXPECT_EQ(250, qrun_history->size);
  EXPECT_EQ(10, qrun_history->command_lines);
}

TEST_F(SettingsTest, ShowAllOnAFreshSession) {
  // Has to be set before the first SHOW ALL, because the editor name is kept once it has been
  // looked up.
  setenv("EDITOR", "nano", 1);
  forget_environment();
  // Most left-hand values fill nine columns, such as "OFF" and six blanks or "ON" and seven.
  // DISPLAY COST has other dots here than in its own SHOW, so the two texts cannot share one
  // constant.
  std::string expected =
      "\n"
      "                               QRUN  ENVIRONMENT \n"
      "                             ____________________  \n\n"
      "EDITOR ....................... : nano\n"
      "HISTORY buffer size .......... : 250      PAUSE ....................... : ON\n"
      "COMMAND LINES ................ : 10       TIMEing command execution ... : OFF\n\n"
      "SPOOLing ..................... : OFF      LINESIZE .................... : 78\n"
      "REPORTing Facility ........... : ON       PAGESIZE .................... : 72\n"
      "\n"
      "AUTOCOMMIT ................... : OFF      ECHO commands ............... : OFF\n"
      "TRANSACTION ISOLATION LEVEL .. : 1 (Read Committed)\n"
      "\n"
      "DISPLAY COST ................. : OFF\n\n"
      "DISPLAY OUTPUT ...............  : ON\n\n"
      "                             DATABASE CONNECTIONS\n"
      "                           _______________________\n\n"
      "No databases connected \n";
  EXPECT_EQ(expected, show(QRUN_ITEM_SHOW_ALL));
  // With a spool file the state and the name show.
  spool(1, dir_ + "/s.lst");
  std::string with_spool = show(QRUN_ITEM_SHOW_ALL);
  EXPECT_NE(std::string::npos, with_spool.find("SPOOLing ..................... : ON       LINESIZE"));
  // The spool line stands directly under PAGESIZE, before the blank line that separates the
  // AUTOCOMMIT block.
  EXPECT_NE(std::string::npos,
            with_spool.find("PAGESIZE .................... : 72\nSpool File ................... : " + dir_ +
                            "/s.lst\n\nAUTOCOMMIT"));
}

TEST_F(SettingsTest, EditorDefaultsToVi) {
  EXPECT_STREQ("vi", qrun_get_editor(&settings_));
  setenv("EDITOR", "ed", 1);
  forget_environment();
  EXPECT_STREQ("vi", qrun_get_editor(&settings_));  // kept after the first use
}

TEST_F(SettingsTest, SqlConfAppliedInOrder) {
  // No keys: the items' own defaults, so AUTOCOMMIT OFF, REPORT OFF and
  // COMMAND LINES 20.
  write_sql_conf("");
  // Starts from the opposite of the default, so the check for 0 proves that applying an empty file
  // writes the setting.
  settings_.autocommit = 1;
  qrun_apply_sql_conf();
  EXPECT_EQ(0, settings_.autocommit);
  EXPECT_NE(0, settings_.report_off);
  EXPECT_EQ(78, settings_.line_size);
  EXPECT_EQ(72, settings_.page_size);
  EXPECT_EQ(0, settings_.timing);
  EXPECT_EQ(1, settings_.pause);
  EXPECT_EQ(20, qrun_history->command_lines);
  EXPECT_EQ(1, settings_.current_isolation);

  write_sql_conf(
      "QRUN_AUTOCOMMIT = Y\nQRUN_LINESIZE = -3\nQRUN_PAGESIZE = 30\nQRUN_ECHO = ON\nQRUN_PAUSE = N\n"
      "QRUN_TIME = Y\nQRUN_REPORT = OFF\nQRUN_OUTPUT = OFF\nQRUN_HISTORY = 40\nQRUN_CMD_LINES = 5\n");
  // Set after write_sql_conf has dropped the caches, so they are dropped once more before the
  // settings are applied.
  setenv("TPE_DFLT_DATE", "iso", 1);
  forget_environment();
  qrun_apply_sql_conf();
  EXPECT_EQ(1, settings_.autocommit);
  EXPECT_EQ(-3, settings_.line_size);
  EXPECT_EQ(30, settings_.page_size);
  EXPECT_EQ(1, settings_.echo);
  EXPECT_EQ(0, settings_.pause);
  EXPECT_EQ(1, settings_.timing);
  // The field is inverted: nonzero means that reporting is off.
  EXPECT_NE(0, settings_.report_off);
  EXPECT_EQ(0, settings_.display_output);
  EXPECT_EQ(40, qrun_history->size);
  EXPECT_EQ(5, qrun_history->command_lines);
  EXPECT_EQ(2, tpe_date_order);
  // This global lies outside the settings, and SetUp does not reset it, so it is put back here for
  // the tests that follow.
  tpe_date_order = 0;
  std::string all = show(QRUN_ITEM_SHOW_ALL);
  // HISTORY is followed by six fixed blanks, so 40 moves PAUSE one column to the left of where 250
  // put it. COMMAND LINES pads 5 to " 5" and keeps its column.
  EXPECT_NE(std::string::npos,
            all.find("HISTORY buffer size .......... : 40      PAUSE ....................... : OFF\n"
                     "COMMAND LINES ................ :  5       TIMEing command execution ... : ON\n\n"
                     "SPOOLing ..................... : OFF      LINESIZE .................... : -3\n"
                     "REPORTing Facility ........... : OFF      PAGESIZE .................... : 30\n\n"
                     "AUTOCOMMIT ................... : ON       ECHO commands ............... : ON\n"))
      << all;
  EXPECT_NE(std::string::npos, all.find("DISPLAY OUTPUT ...............  : OFF\n\n")) << all;
}

TEST_F(SettingsTest, SpoolKindsAndRefusals) {
  std::string name = dir_ + "/out.lst";
  EXPECT_EQ(0, spool(1, name));
  ASSERT_NE(nullptr, qrun_spool_file);
  EXPECT_EQ(QRUN_SPOOL_FILE, settings_.spool_state);
  EXPECT_EQ(name, settings_.spool_name);
  EXPECT_EQ("\nSPOOLing ..................... : ON\nSpool File ................... : " + name + "\n\n",
            show(QRUN_ITEM_SPOOL));

  // A name over 101 characters is refused and spooling stays as it was.
  ftruncate(fileno(out_), 0);
  rewind(out_);
  // The directory name has 25 characters, so this makes 25 + 1 + 120 = 146, well over the limit.
  std::string long_name = dir_ + "/" + std::string(120, 'n');
  EXPECT_NE(0, spool(1, long_name));
  EXPECT_EQ(name, settings_.spool_name);
  EXPECT_NE(nullptr, qrun_spool_file);
  EXPECT_EQ("Invalid filename: a spool file name holds at most 101 characters.\n", read_file(out_));

  // A name that does not begin with a printable character does nothing.
  EXPECT_EQ(0, spool(1, "\x01x"));
  EXPECT_EQ(name, settings_.spool_name);

  EXPECT_EQ(0, spool(2, ""));
  EXPECT_EQ(nullptr, qrun_spool_file);
  EXPECT_EQ(QRUN_SPOOL_OFF, settings_.spool_state);
  EXPECT_EQ("", std::string(settings_.spool_name));

  // OUT without an open file prints nothing.
  EXPECT_EQ(0, spool(3, ""));
  // OUT still becomes the state, although there is no file to print.
  EXPECT_EQ(QRUN_SPOOL_OUT, settings_.spool_state);
  EXPECT_TRUE(shell_lines.empty());
}

// The name reaches the shell quoted: a blank or a quote in it cannot split
// the command or start another one.
TEST_F(SettingsTest, SpoolOutQuotesTheNameForTheShell) {
  std::string name = dir_ + "/my o'file;x";
  spool(1, name);
  spool(3, "");
  ASSERT_EQ(1u, shell_lines.size());
  // Inside single quotes the shell takes blanks and semicolons literally. A quote in the name is
  // written as '\'' : close the quotes, add an escaped quote, open them again. So o'file becomes
  // o'\''file.
  EXPECT_EQ("pr -l72 -n '" + dir_ + "/my o'\\''file;x' | lpr", shell_lines[0]);
  // OUT also closes the file it sends to the printer.
  EXPECT_EQ(nullptr, qrun_spool_file);
}

}  // namespace
