// Tool commands in a whole session (qrun_main in a child process, the
// database interface a recording fake): the main loop reads a RUN file once
// and deletes it, and an @file leaves the session's history and input as
// they were.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "frontend/db_if.h"
#include "frontend/qrun_session.h"
#include "public/os/os_mem.h"
#include "tests/support/qrun_session.h"
#include "tests/support/recording_db_if.h"
#include "tests/support/test_fs.h"

namespace {

int32_t make_recording(db_if_t **out) {
  *out = new recording_db_if_t;
  return 0;
}

class ToolSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qrun_tool_session_XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { test_remove_tree(dir_); }
  void write(const std::string &name, const std::string &content) {
    FILE *f = fopen((dir_ + "/" + name).c_str(), "w");
    fputs(content.c_str(), f);
    fclose(f);
  }
  session_result_t run(const std::string &input) {
    session_options_t o;
    o.cwd = dir_;
    o.input = input;
    o.env = {{"YV_USER", "u"}, {"TPEROOT", dir_}};
    o.setup = [] { qrun_make_db_if = make_recording; };
    return run_session(qrun_main, {"-n", "db"}, o);
  }
  // Files left in the directory, the scripts excepted.
  std::vector<std::string> leftovers() {
    std::vector<std::string> names;
    DIR *d = opendir(dir_.c_str());
    while (struct dirent *e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != ".." && n.find(".sql") == std::string::npos) names.push_back(n);
    }
    closedir(d);
    return names;
  }
  std::string dir_;
};

TEST_F(ToolSessionTest, RunFileIsReadOnceAndDeleted) {
  session_result_t r = run("select 1;\nrun\nhistory\n");
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("select 1;\n      1  select 1;\n      2  select 1;\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("      3  "), std::string::npos) << r.out;
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(ToolSessionTest, AttaKeepsTheSessionHistory) {
  write("inner.sql", "select 2;\nhistory\nexit\nselect 3;\n");
  session_result_t r = run("select 1;\n@inner.sql\nhistory\n");
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0) << r.err;
  // The file's own history holds its statement; the session's is untouched.
  EXPECT_NE(r.out.find("      1  select 2;\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("      1  select 1;\n      2  @inner.sql\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("select 3"), std::string::npos) << r.out;
}

TEST_F(ToolSessionTest, DefineListingTheFiftyFirstAndClear) {
  std::string input = "define a = 'x', b = 5, c = 1.05\ndefine a = 'y'\ndefine\n";
  for (int i = 4; i <= 51; i++) input += "define v" + std::to_string(i) + " = 1\n";
  input += "clear define\ndefine\n";
  session_result_t r = run(input);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("define a = \"y\"\ndefine b = \"5\"\ndefine c = \"1.05\"\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find("Too many variables\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Too many variables\nToo many variables"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("No variable defined.\n"), std::string::npos) << r.out;
}

// At a terminal: HELP pauses every 23 lines, ^C stops a HOST command while
// the session goes on, and EDIT runs the editor.
class ToolTerminalTest : public ToolSessionTest {
 protected:
  session_options_t options() {
    session_options_t o;
    o.cwd = dir_;
    o.env = {{"YV_USER", "u"}, {"TPEROOT", dir_}, {"EDITOR", dir_ + "/editor.sh"}};
    std::string help = dir_ + "/help";
    o.setup = [help] {
      qrun_make_db_if = make_recording;
      // Set before start-up, so it wins over the folder beside the program.
      os_setenv("TPE_HELPDIR", help.c_str());
    };
    return o;
  }
};

TEST_F(ToolTerminalTest, HelpPausesEvery23Lines) {
  mkdir((dir_ + "/help").c_str(), 0755);
  std::string text;
  // Lines of 15 bytes: none is split between two 255-byte pieces (a split
  // line counts twice).
  for (int i = 1; i <= 50; i++) {
    char line[32];
    snprintf(line, sizeof line, "help line %04d\n", i);
    text += line;
  }
  write("help/long", text);
  pty_session_t pty(qrun_main, {"db"}, options());
  ASSERT_TRUE(pty.started());
  ASSERT_TRUE(pty.expect("QRUN> "));
  pty.send("help long\n");
  ASSERT_TRUE(pty.expect("help line 0023")) << pty.seen();
  ASSERT_TRUE(pty.expect("press <return> to continue or <q> to quit."));
  EXPECT_EQ(pty.rest().find("help line 0024"), std::string::npos);
  pty.send("\n");
  ASSERT_TRUE(pty.expect("help line 0046")) << pty.seen();
  ASSERT_TRUE(pty.expect("press <return> to continue or <q> to quit."));
  pty.send("q\n");
  ASSERT_TRUE(pty.expect("QRUN> "));
  EXPECT_EQ(pty.seen().find("help line 0047"), std::string::npos);
  pty.send("exit\n");
  EXPECT_EQ(pty.wait(), 0);
}

TEST_F(ToolTerminalTest, InterruptStopsHostAndTheSessionGoesOn) {
  pty_session_t pty(qrun_main, {"db"}, options());
  ASSERT_TRUE(pty.started());
  ASSERT_TRUE(pty.expect("QRUN> "));
  pty.send("host echo started; sleep 30; echo not interrupted\n");
  ASSERT_TRUE(pty.expect("started"));
  // A ^C typed in the very moment the shell starts its command is sometimes
  // not turned into a signal by the pseudo-terminal; a person presses it again.
  auto start = std::chrono::steady_clock::now();
  bool back = false;
  for (int tries = 0; tries < 5 && !back; tries++) {
    pty.interrupt();
    back = pty.expect("QRUN> ", 1000);
  }
  ASSERT_TRUE(back) << pty.seen();
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 6.0);
  // A ^C pressed again just as the prompt came back discards what is typed
  // after it, as it should: let it pass before typing on.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  pty.send("host echo still here\n");
  EXPECT_TRUE(pty.expect("still here"));
  pty.send("exit\n");
  EXPECT_EQ(pty.wait(), 0);
  EXPECT_EQ(pty.seen().find("not interrupted"), std::string::npos);
}

TEST_F(ToolTerminalTest, EditRunsTheEditorOnATemporaryFile) {
  write("editor.sh", "#!/bin/sh\necho \"$1\" > \"$PWD/editor.log\"\nprintf 'select 42;\\n' > \"$1\"\n");
  chmod((dir_ + "/editor.sh").c_str(), 0755);
  pty_session_t pty(qrun_main, {"db"}, options());
  ASSERT_TRUE(pty.started());
  ASSERT_TRUE(pty.expect("QRUN> "));
  pty.send("select 1;\n");
  ASSERT_TRUE(pty.expect("QRUN> "));
  pty.send("edit\n");
  ASSERT_TRUE(pty.expect("QRUN> "));
  pty.send("history\n");
  EXPECT_TRUE(pty.expect("      2  select 42;"));
  pty.send("exit\n");
  EXPECT_EQ(pty.wait(), 0);
  FILE *log = fopen((dir_ + "/editor.log").c_str(), "r");
  ASSERT_NE(log, nullptr);
  char used[64] = {};
  fgets(used, sizeof used, log);
  fclose(log);
  EXPECT_STREQ(used, "01XXXXXX\n");
  EXPECT_TRUE(leftovers() == std::vector<std::string>({"editor.log", "editor.sh"}) ||
              leftovers() == std::vector<std::string>({"editor.sh", "editor.log"}));
}

}  // namespace
