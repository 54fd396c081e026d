// Tool commands in a whole session (qrun_main in a child process, the
// database interface a recording fake): the main loop reads a RUN file once
// and deletes it, and an @file leaves the session's history and input as
// they were.
#include <dirent.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/db_if.h"
#include "frontend/qrun_main.h"
#include "tests/support/qrun_session.h"
#include "tests/support/recording_db_if.h"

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
  void TearDown() override { (void)system(("rm -rf '" + dir_ + "'").c_str()); }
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

}  // namespace
