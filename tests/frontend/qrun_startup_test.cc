// The qrun program's start-up failures, run as a real process without a
// server: each ends with status 1 and its exact text on its exact stream.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/qrun_session.h"
#include "tests/support/test_fs.h"

namespace {

// Finds qrun relative to the test binary, through Linux's /proc: /b/tests/t gives
// /b/tests/../frontend/qrun. readlink adds no terminator, so the length comes from its result. The
// ".." stays in the path, and the expected messages are built from this same string, so it must
// not be normalised in one place alone.
std::string program_path() {
  char buf[4096] = {};
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string self(buf, n > 0 ? static_cast<size_t>(n) : 0);
  return self.substr(0, self.rfind('/')) + "/../frontend/qrun";
}

// The program name is the path it was started with, and it appears three times. Tabs and blanks
// count, because the tests compare the whole text.
std::string usage(const std::string &prog) {
  return "Usage:   " + prog +
         " [-s<script>] [-u username] [-a passwd] [-S BASIC|<cert filename>] "
         "[<port@ipaddress:databasename>]\n"
         "Example: " +
         prog +
         " [-s<script>] [-u ADMIN]    [-a RIZEV]  [-S BASIC] [6597@localhost:bquillSQL]\n"
         "\nMore:"
         "\nSyntax: " +
         prog +
         " [options] port@ipaddress:databasename\n"
         "\nValid options:\n"
         "      -h \t\thelp\n"
         "      -s Script\t\tUTF8 format\n"
         "      -w \t\tScript and Display in UNICODE format\n"
         "      -u Username\tidentifiable to the DBMS\n"
         "      -a Password\tfor authentication\n"
         "      -m n\t\tFetch n number of rows at a time from server\n"
         "      -d   \t\tDisable printing the resultset\n"
         "      -n \t\tfor disabling the prompt\n"
         "      -S \t\tforce use of SSL protocol\n";
}

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qrun_startup_XXXXXX";
    dir_ = mkdtemp(tmpl);
    script_ = dir_ + "/s.sql";
    FILE *f = fopen(script_.c_str(), "w");
    fputs("select 1;\n", f);
    fclose(f);
  }
  void TearDown() override { test_remove_tree(dir_); }

  // Runs qrun in the temporary directory, so relative output names land there. Passing {} as env
  // leaves out YV_USER, which is how the tests get a session without a user; TPEROOT is added in
  // either case.
  session_result_t run(const std::vector<std::string> &args,
                       std::vector<std::pair<std::string, std::string>> env = {{"YV_USER", "u"}}) {
    session_options_t o;
    o.cwd = dir_;
    o.env = env;
    o.env.push_back({"TPEROOT", dir_});
    return run_program(program_path(), args, o);
  }

  std::string dir_;
  std::string script_;
};

// One of the two text fields is set and the other is null; the loop tests err_only first to choose
// the comparison. An empty err_before_usage means the usage text alone.
struct failure_case_t {
  const char *name;
  std::vector<std::string> args;
  const char *err_before_usage;  // null: no usage text; the text is the whole of standard error
  const char *err_only;
};

TEST_F(StartupTest, OptionFailuresWriteTheirTextAndEndWithStatusOne) {
  const std::string prog = program_path();
  // One character more than the 255 that -S accepts.
  const std::string big_ssl(256, 'c');
  // The -m cases separate two limits: 12345678901 has eleven digits and fails on length, while
  // 2147483648 has ten, passes that check and fails as one above the largest int32. Without a
  // value, -m is reported as zero.
  const std::vector<failure_case_t> cases = {
      {"no arguments", {}, "", nullptr},
      {"-h", {"-h"}, "", nullptr},
      {"unknown letter", {"-z", "db"}, "\nInvalid  option!\n", nullptr},
      {"lone dash", {"-", "db"}, "\nInvalid  option!\n", nullptr},
      {"second word without >", {"db", "x"}, "\nInvalid  option!\n", nullptr},
      {"> without a name", {"db", ">"}, "", nullptr},
      {"empty -u", {"-u", "", "db"}, "", nullptr},
      {"-u without value", {"db", "-u"}, "\nInvalid  option!\n", nullptr},
      {"-a as last word", {"-a"}, "", nullptr},
      {"-S over 255", {"-S", big_ssl, "db"}, "", nullptr},
      {"-m non-numeric", {"-m", "12a", "db"}, nullptr, "Value of -m option can not be non-numeric\n"},
      {"-m negative", {"-m", "-5", "db"}, nullptr, "Value of -m option can not be negative\n"},
      {"-m zero", {"-m", "0", "db"}, nullptr, "Value of -m option can not be zero\n"},
      {"-m eleven digits",
       {"-m", "12345678901", "db"},
       nullptr,
       "Value of -m option can not exceed 10 digits\n"},
      {"-m above int32",
       {"-m", "2147483648", "db"},
       nullptr,
       "Value of -m option can not exceed 2147483647\n"},
      {"-m as last word", {"-m"}, nullptr, "Value of -m option can not be zero\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    session_result_t r = run(c.args);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(1, r.status);
    // Standard output must stay empty, so a message on the wrong stream fails here even if its
    // text is right.
    EXPECT_EQ("", r.out);
    if (c.err_only != nullptr) {
      EXPECT_EQ(c.err_only, r.err);
    } else {
      EXPECT_EQ(std::string(c.err_before_usage) + usage(prog), r.err);
    }
  }
}

TEST_F(StartupTest, ScriptUserAndDatabaseFailures) {
  const std::string prog = program_path();
  session_result_t r = run({"-s", dir_ + "/missing.sql", "db"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(prog + ": Cannot open " + dir_ + "/missing.sql\n", r.err);

  // A directory is not a script either.
  r = run({"-s", dir_, "db"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(prog + ": Cannot open " + dir_ + "\n", r.err);

  // Both the database and the user are absent here, and the message shows that the database name
  // is checked first.
  r = run({"-s", script_}, {});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("Please specify database name\n", r.err);

  r = run({"-s", script_, "db"}, {});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("error(-20088): Invalid user name\n", r.err);

  // A name of 65 characters is refused with the same error as an absent one.
  r = run({"-s", script_, "db"}, {{"YV_USER", std::string(65, 'u')}});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("error(-20088): Invalid user name\n", r.err);

  // A user variable that is set but empty is a case of its own: it gives the usage text and not
  // the user name error.
  r = run({"-s", script_, "db"}, {{"YV_USER", ""}});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(usage(prog), r.err);

  r = run({"-s", script_, "db", ">" + dir_ + "/no/such/dir/f"});
  EXPECT_EQ(1, r.status);
  // The character after ">" in the same word is skipped, so the leading slash of the path is gone
  // from the message. What remains is relative to the temporary directory, where no such folders
  // exist.
  EXPECT_EQ("Can't create file " + dir_.substr(1) + "/no/such/dir/f\n", r.err);
}

// Without a server the connect fails; by then the ">" file has taken both
// streams, so it names the file that was made.
TEST_F(StartupTest, RedirectFileNamesAndConnectFailure) {
  // When the name is joined to ">", its first character is skipped whatever it is: ">out.txt"
  // makes ut.txt, while "> out.txt" loses only the blank. As a separate word the name is taken
  // whole.
  struct {
    std::vector<std::string> words;
    const char *file;
  } cases[] = {
      {{">out.txt"}, "ut.txt"},
      {{"> out.txt"}, "out.txt"},
      {{">", "out.txt"}, "out.txt"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<std::string> args = {"-s", script_, "1@127.0.0.1:db"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    session_result_t r = run(args);
    EXPECT_EQ(1, r.status);
    // The transport logs the refused connect on standard output.
    EXPECT_EQ("error in tcp bind 10061 \n", r.out);
    EXPECT_EQ("", r.err);
    std::string path = dir_ + "/" + c.file;
    struct stat st;
    // Stops the test if the file is absent, since the fopen result below is used without a check.
    ASSERT_EQ(0, stat(path.c_str(), &st));
    FILE *f = fopen(path.c_str(), "r");
    char buf[512] = {};
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    // rfind with position 0 matches only at the start, so the connect error must be the first text
    // in the file. Its number is left open.
    EXPECT_EQ(0, std::string(buf, n).rfind("error(-", 0)) << buf;
    // The cases share one directory and two of them make out.txt. Without this, the last case
    // could pass on the file left by the one before.
    unlink(path.c_str());
  }
}

TEST_F(StartupTest, WithoutScriptTheBannerGoesToStandardError) {
  session_result_t r = run({"1@127.0.0.1:db"});
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.err.find("qrun")) << r.err;
  // With no ">" file the connect error stays on standard output, directly behind the transport's
  // line. Only the start is compared, because the error number and text are not fixed here.
  EXPECT_EQ(0, r.out.rfind("error in tcp bind 10061 \nerror(-", 0)) << r.out;
}

}  // namespace
