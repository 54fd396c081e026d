// Command objects: construction limits, what qrun_run_command does around
// execute (history, echo first, the time line, the AUTOCOMMIT isolation
// re-apply), the IF command's lists and its rebuilt text.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/qrun_cmd.h"
#include "frontend/qrun_file.h"
#include "frontend/qrun_history.h"
#include "frontend/qrun_rt_seam.h"
#include "frontend/qrun_settings.h"
#include "frontend/qrun_state.h"

namespace {

// Shared log of what ran, in order: a probe command adds "execute " plus its text, a probe
// condition adds "condition". SetUp empties it, and tests that run several cases clear it again so
// that each comparison sees one run.
std::vector<std::string> events;
// Everything in the output file at the moment the latest probe command executed. Each probe
// overwrites it, so read it right after the run it belongs to.
std::string out_at_execute;

// Returns the whole file from its start, whatever the current position. The flush makes buffered
// writes visible to the read. The position ends up at end of file, and a caller that goes on
// writing must reposition first.
std::string read_all(FILE *fp) {
  fflush(fp);
  rewind(fp);
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, fp)) > 0) s.append(buf, n);
  return s;
}

// A command of any type whose execute records what it saw.
class probe_cmd_t : public qrun_cmd_t {
 public:
  probe_cmd_t(int32_t type_code, const char *t, int32_t rc = 0)
      : qrun_cmd_t(type_code, t, 0, nullptr, &status_) {
    rc_ = rc;
  }
  int32_t execute(bool *) override {
    events.push_back(std::string("execute ") + text);
    out_at_execute = read_all(qrun_outfp);
    // C requires a repositioning call between reading and writing the same stream. Going to the
    // end also makes later output, such as the time line, follow what is already there.
    fseek(qrun_outfp, 0, SEEK_END);
    return rc_;
  }

 private:
  int32_t status_ = 0;
  int32_t rc_ = 0;
};

// An IF condition with a scripted answer and sqlcode.
class probe_cond_t : public qrun_sqlcmd_t {
 public:
  probe_cond_t(const char *t, bool answer, int32_t sqlcode = 0)
      : qrun_sqlcmd_t(t, 0, nullptr, &status_), answer_(answer), sqlcode_(sqlcode) {}
  int32_t execute(bool *result) override {
    events.push_back("condition");
    // A failure is shown (counted) and then, as after a roll-back under
    // AUTOCOMMIT, no longer visible in the sqlcode.
    if (sqlcode_ != 0) qrun_error_count++;
    qrun_sqlca.sqlcode = 0;
    // On failure *result stays unwritten, while the return value and sqlcode are 0 just as on
    // success. The raised qrun_error_count is what marks the condition as failed.
    if (sqlcode_ == 0 && result != nullptr) *result = answer_;
    return 0;
  }

 private:
  int32_t status_ = 0;
  bool answer_;
  int32_t sqlcode_;
};

int isolation_calls = 0;
// Replaces the runtime's isolation call, so tests count how often it is re-applied without a
// database.
int32_t count_isolation(int32_t, sql_ca_t *) {
  isolation_calls++;
  return 0;
}
double injected_seconds = 0;
// Replaces the timer reading, so the expected time line can be an exact string.
double fake_seconds(hr_timer_t *) { return injected_seconds; }

class CmdTest : public ::testing::Test {
 protected:
  // Output goes to a temporary file that tests can read back, and qrun_pending_run is null so
  // commands count as typed rather than read from a RUN file.
  void SetUp() override {
    qrun_settings = qrun_settings_init(&settings_);
    qrun_history_init(qrun_history);
    out_ = tmpfile();
    qrun_outfp = out_;
    events.clear();
    isolation_calls = 0;
    qrun_rt_set_isolation = count_isolation;
    qrun_timer_seconds = fake_seconds;
    qrun_pending_run = nullptr;
  }
  void TearDown() override {
    hist_clear();
    // Redirect before closing, so qrun_outfp doesn't refer to a closed file. qrun_settings is
    // cleared for a similar reason: settings_ goes away with the fixture.
    qrun_outfp = stdout;
    fclose(out_);
    qrun_settings = nullptr;
  }
  // Text of the latest history entry, or an empty string when hist_find reports failure. Tests use
  // the empty string to mean that nothing was kept.
  std::string newest() {
    char buf[QRUN_CMD_BUF_SIZE] = {};
    int32_t n = -1;
    if (hist_find(&n, buf, sizeof buf) != 0) return "";
    return buf;
  }

  qrun_settings_t settings_;
  FILE *out_ = nullptr;
};

TEST(CmdConstruction, RefusedBuilds) {
  int32_t status = 0;
  qrun_cmd_t zero(0, "x", 0, nullptr, &status);
  EXPECT_EQ(-1, status);
  qrun_cmd_t empty(QRUN_CMD_ECHO, "", 0, nullptr, &status);
  EXPECT_EQ(-1, status);
  qrun_cmd_t none(QRUN_CMD_ECHO, nullptr, 0, nullptr, &status);
  EXPECT_EQ(-1, status);
  std::vector<std::string> words(101, "w");
  std::vector<char *> argv;
  // These pointers refer to the strings' own storage, so words must stay alive and unchanged while
  // argv is in use.
  for (auto &w : words) argv.push_back(&w[0]);
  qrun_cmd_t too_many(QRUN_CMD_ECHO, "echo", 101, argv.data(), &status);
  EXPECT_EQ(-1, status);
  // 100 arguments is the highest accepted count. Reusing status, which holds -1 here, also shows
  // that a successful build writes 0 itself.
  qrun_cmd_t hundred(QRUN_CMD_ECHO, "echo", 100, argv.data(), &status);
  EXPECT_EQ(0, status);
  EXPECT_STREQ("w", hundred.argv[99]);
  char buf[QRUN_CMD_BUF_SIZE];
  EXPECT_EQ(-1, empty.get_text(buf));
  EXPECT_EQ(-1, qrun_cmd_t().execute(nullptr));
}

// SQL is kept with a closing semicolon, added only if absent: "select 1" becomes "select 1;" but
// "select 2;" is unchanged. Other kept types are stored as typed.
TEST_F(CmdTest, WhatEntersTheHistory) {
  struct {
    int32_t type;
    const char *text;
    const char *kept;  // null: nothing enters
  } cases[] = {
      {QRUN_CMD_SQL, "select 1", "select 1;"}, {QRUN_CMD_SQL, "select 2;", "select 2;"},
      {QRUN_CMD_ECHO, "echo hi", "echo hi"},   {QRUN_CMD_HISTORY, "history", nullptr},
      {QRUN_CMD_LIST, "list 1", nullptr},      {QRUN_CMD_EDIT, "edit", nullptr},
      {QRUN_CMD_RUN, "run", nullptr},          {QRUN_CMD_SET, "set pause off", "set pause off"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    // Without this, a case that keeps nothing would find the previous case's entry as the newest.
    hist_clear();
    probe_cmd_t cmd(c.type, c.text);
    EXPECT_EQ(0, qrun_run_command(&cmd, nullptr));
    EXPECT_EQ(c.kept != nullptr ? c.kept : "", newest());
  }
  // SAVE enters only after its file is written.
  hist_clear();
  probe_cmd_t save(QRUN_CMD_SAVE, "save f");
  qrun_run_command(&save, nullptr);
  EXPECT_EQ("save f", newest());
  // Number 1 shows that SAVE was entered once, and that numbering restarts after hist_clear.
  EXPECT_EQ(1, hist_newest_number());
  // Nothing read from a RUN file enters.
  hist_clear();
  qrun_file_t pending;
  // A non-null pointer is enough to mark commands as coming from a RUN file. It is reset below
  // before the local object goes out of scope.
  qrun_pending_run = &pending;
  probe_cmd_t sql(QRUN_CMD_SQL, "select 3");
  probe_cmd_t save2(QRUN_CMD_SAVE, "save g");
  qrun_run_command(&sql, nullptr);
  qrun_run_command(&save2, nullptr);
  qrun_pending_run = nullptr;
  EXPECT_EQ("", newest());
}

TEST_F(CmdTest, EchoComesBeforeExecute) {
  settings_.echo = 1;
  probe_cmd_t cmd(QRUN_CMD_SQL, "select 1");
  qrun_run_command(&cmd, nullptr);
  EXPECT_EQ("select 1;\n", out_at_execute);
}

TEST_F(CmdTest, TimeLineAfterSqlOnlyAndIsolationReappliedUnderAutocommit) {
  settings_.timing = 1;
  settings_.autocommit = 1;
  struct {
    double seconds;
    // 3725.5 seconds is 1 * 3600 + 2 * 60 + 5.5, printed as 1:2:5.500000. Hours, minutes and
    // seconds are not zero-padded.
    const char *line;
  } cases[] = {{3725.5, "Time taken: 1:2:5.500000\n"}, {2.25, "Time taken: 0:0:2.250000\n"}};
  for (const auto &c : cases) {
    injected_seconds = c.seconds;
    ftruncate(fileno(out_), 0);
    // Truncating does not move the stream position. Without the rewind, the next write would land
    // at the old offset and leave a gap of zero bytes before it.
    rewind(out_);
    probe_cmd_t sql(QRUN_CMD_SQL, "select 1");
    qrun_run_command(&sql, nullptr);
    EXPECT_EQ(c.line, read_all(out_));
  }
  // One call for each of the two SQL commands. The count must stay at 2 below, first for a non-SQL
  // command and then for SQL with autocommit off.
  EXPECT_EQ(2, isolation_calls);
  ftruncate(fileno(out_), 0);
  rewind(out_);
  probe_cmd_t tool(QRUN_CMD_ECHO, "echo x");
  qrun_run_command(&tool, nullptr);
  EXPECT_EQ("", read_all(out_));
  EXPECT_EQ(2, isolation_calls);
  settings_.autocommit = 0;
  probe_cmd_t sql(QRUN_CMD_SQL, "select 1");
  qrun_run_command(&sql, nullptr);
  EXPECT_EQ(2, isolation_calls);
}

TEST_F(CmdTest, ASqlTextThatFillsTheBufferStaysInBounds) {
  // The text and its terminator fill the buffer exactly, leaving no room for an added semicolon.
  // The kept text has the same length, with the semicolon in place of the last 's'.
  std::string text(QRUN_CMD_BUF_SIZE - 1, 's');
  probe_cmd_t sql(QRUN_CMD_SQL, text.c_str());
  EXPECT_EQ(0, qrun_run_command(&sql, nullptr));
  std::string kept = newest();
  EXPECT_EQ(static_cast<size_t>(QRUN_CMD_BUF_SIZE - 1), kept.size());
  EXPECT_EQ(';', kept.back());
  EXPECT_EQ(1u, events.size());  // it still ran
}

// Builds an IF block on a scripted condition. Status starts at -1 so that the 0 must come from the
// constructor. The caller deletes only the block, not the condition or the commands pushed into
// it.
qrun_ifcmd_t *make_if(uint8_t negate, bool answer, int32_t sqlcode = 0) {
  int32_t status = -1;
  auto *block = new qrun_ifcmd_t(negate, new probe_cond_t("select 1 from t", answer, sqlcode), &status);
  EXPECT_EQ(0, status);
  return block;
}

// The THEN list runs when the answer differs from negate, otherwise the ELSE list if there is one.
// With negate 1 and answer true, the THEN list is skipped. The -204 cases use both answers to show
// that neither matters after a failure.
TEST_F(CmdTest, IfRunsTheChosenListAndStopsAtExit) {
  struct {
    uint8_t negate;
    bool answer;
    int32_t sqlcode;
    bool with_else;
    std::vector<std::string> ran;
  } cases[] = {
      {0, true, 0, true, {"condition", "execute t1", "execute t2"}},
      {0, false, 0, true, {"condition", "execute e1"}},
      {1, true, 0, false, {"condition"}},  // IF NOT EXISTS over rows, no ELSE
      {1, false, 0, true, {"condition", "execute t1", "execute t2"}},
      {0, true, -204, true, {"condition"}},  // a failing condition runs neither list
      {0, false, -204, true, {"condition"}},
  };
  for (const auto &c : cases) {
    events.clear();
    qrun_ifcmd_t *block = make_if(c.negate, c.answer, c.sqlcode);
    block->push(new probe_cmd_t(QRUN_CMD_SQL, "t1"));
    block->push(new probe_cmd_t(QRUN_CMD_ECHO, "t2"));
    if (c.with_else) {
      EXPECT_EQ(0, block->start_else());
      // A second ELSE is refused, yet the block stays usable: the next push still lands in the
      // ELSE list.
      EXPECT_EQ(-1, block->start_else());
      block->push(new probe_cmd_t(QRUN_CMD_SQL, "e1"));
    }
    EXPECT_EQ(0, block->execute(nullptr));
    EXPECT_EQ(c.ran, events);
    delete block;
  }
  qrun_sqlca.sqlcode = 0;
  events.clear();
  qrun_ifcmd_t *block = make_if(0, true);
  block->push(new probe_cmd_t(QRUN_CMD_SQL, "t1"));
  // The -2 returned by this command ends the list, so t3 does not run, and the block hands the
  // same -2 to its caller.
  block->push(new probe_cmd_t(QRUN_CMD_EXIT, "exit", -2));
  block->push(new probe_cmd_t(QRUN_CMD_SQL, "t3"));
  EXPECT_EQ(-2, block->execute(nullptr));
  EXPECT_EQ((std::vector<std::string>{"condition", "execute t1", "execute exit"}), events);
  delete block;
}

TEST_F(CmdTest, IfTextAndListLimits) {
  qrun_ifcmd_t *block = make_if(1, true);
  char buf[QRUN_CMD_BUF_SIZE];
  EXPECT_EQ(-1, block->get_text(buf));  // empty THEN list
  // ELSE is refused while the THEN list is empty.
  EXPECT_EQ(-1, block->start_else());
  block->push(new probe_cmd_t(QRUN_CMD_SQL, "insert into t values (1)"));
  EXPECT_EQ(0, block->get_text(buf));
  // A list with one command is written bare, and one with more is wrapped in BEGIN and END, as the
  // second text below shows. SQL gets a semicolon here too, echo does not.
  EXPECT_STREQ("IF_NOT_EXISTS (select 1 from t)\ninsert into t values (1);\n", buf);
  block->push(new probe_cmd_t(QRUN_CMD_ECHO, "echo two"));
  block->start_else();
  block->push(new probe_cmd_t(QRUN_CMD_SQL, "delete from t"));
  EXPECT_EQ(0, block->get_text(buf));
  EXPECT_STREQ(
      "IF_NOT_EXISTS (select 1 from t)\nBEGIN\ninsert into t values (1);\necho two\nEND\nELSE\n"
      "delete from t;\n",
      buf);
  EXPECT_EQ(QRUN_CMD_IF, block->get_type());
  delete block;

  // 250 commands per list; long texts are cut at the buffer's end.
  block = make_if(0, true);
  std::string long_text(1000, 'x');
  for (int i = 0; i < QRUN_IF_LIST_MAX; i++) {
    ASSERT_EQ(0, block->push(new probe_cmd_t(QRUN_CMD_SQL, long_text.c_str())));
  }
  auto *extra = new probe_cmd_t(QRUN_CMD_SQL, "one too many");
  EXPECT_EQ(-1, block->push(extra));
  // A refused push does not take the command over, so it is deleted here.
  delete extra;
  // Zeroing gives strlen a terminator even if only the text itself is written. Cutting the text
  // still counts as success, so get_text returns 0.
  memset(buf, 0, sizeof buf);
  EXPECT_EQ(0, block->get_text(buf));
  EXPECT_EQ(static_cast<size_t>(QRUN_CMD_BUF_SIZE - 1), strlen(buf));
  delete block;

  int32_t status = 0;
  qrun_ifcmd_t no_condition(0, nullptr, &status);
  EXPECT_EQ(-1, status);
  // A block built without a condition is refused, and pushing onto it fails as well.
  EXPECT_EQ(-1, no_condition.push(nullptr));
}

TEST(TimeTaken, Format) {
  char buf[256];
  qrun_format_time_taken(3725.5, buf, sizeof buf);
  EXPECT_STREQ("Time taken: 1:2:5.500000\n", buf);
  qrun_format_time_taken(0, buf, sizeof buf);
  EXPECT_STREQ("Time taken: 0:0:0.000000\n", buf);
}

}  // namespace
