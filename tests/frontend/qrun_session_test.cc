// Whole sessions of qrun_main in a child process over a recording database
// interface: exit status and the end of a session after EXIT, at a script's
// end and at the end of piped input; and on a pseudo-terminal the prompt,
// continuation numbers, the page pause and the console interrupt.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frontend/qrun_rt_seam.h"
#include "frontend/qrun_session.h"
#include "tests/support/qrun_session.h"
#include "tests/support/recording_db_if.h"
#include "tests/support/test_fs.h"

namespace {

// Writes the options text of each connect to "options.txt" in the session's
// directory, where the test reads it after the child has ended.
class options_db_t : public recording_db_if_t {
 public:
  // The child's memory is out of the test's reach, so the text goes to a file; append mode gives
  // one line per connect, and "(null)" tells a null pointer from an empty text. The base class
  // then does the connect, so a refusal set there still applies.
  int connect(const char *database, const char *user, const char *password, const char *name,
              const char *options, qrun_conn_rec_t *rec, sql_ca_t *ca) override {
    FILE *f = fopen("options.txt", "a");
    if (f != nullptr) {
      fprintf(f, "%s\n", options != nullptr ? options : "(null)");
      fclose(f);
    }
    return recording_db_if_t::connect(database, user, password, name, options, rec, ca);
  }
  // The identifier-case call fails when the test asks for it.
  int prepare(qrun_conn_rec_t *rec, const char *text, sql_ca_t *ca) override {
    if (fail_idcase && text != nullptr && strstr(text, "sql_get_idcase") != nullptr) {
      ca->sqlcode = -20211;
      return 1;
    }
    return recording_db_if_t::prepare(rec, text, ca);
  }
  // Transaction ends go to "txn.txt".
  int commit(qrun_conn_rec_t *rec, sql_ca_t *ca) override {
    note("commit");
    return recording_db_if_t::commit(rec, ca);
  }
  int rollback(qrun_conn_rec_t *rec, sql_ca_t *ca) override {
    note("rollback");
    return recording_db_if_t::rollback(rec, ca);
  }
  bool fail_idcase = false;

 private:
  // Opening and closing at each note puts the line in the file at once, and no file exists when no
  // transaction ended; read then reports "<missing>".
  static void note(const char *what) {
    FILE *f = fopen("txn.txt", "a");
    if (f == nullptr) return;
    fprintf(f, "%s\n", what);
    fclose(f);
  }
};

recording_db_if_t *session_db = nullptr;
// A test sets these flags before it starts the child, where make_fake turns them into settings of
// the new object.
bool refuse_connect = false;
bool fail_idcase = false;

// Builds the database interface for the session. Refusal goes by database name: with "db" in the
// set, the database the tests start with is turned down.
int32_t make_fake(db_if_t **out) {
  auto *db = new options_db_t();
  db->fail_idcase = fail_idcase;
  session_db = db;
  if (refuse_connect) session_db->refuse.insert("db");
  *out = session_db;
  return 0;
}

// Runs on the interrupt thread; a marker the terminal shows.
void marked_cancel() {
  // write bypasses the stdio buffers, so the marker shows at once and does not depend on stdio
  // state that another thread holds; sizeof - 1 leaves out the closing null byte.
  static const char marker[] = "<cancel>";
  ssize_t n = write(2, marker, sizeof marker - 1);
  (void)n;
}
int32_t no_isolation(int32_t, sql_ca_t *) { return 0; }
int32_t isolation_one() { return 1; }

// Passed as the setup hook of each session: the pointers must name the fakes before qrun_main
// builds its database interface, or it would not get the recording one.
void install_fakes() {
  qrun_make_db_if = make_fake;
  qrun_rt_cancel = marked_cancel;
  qrun_rt_set_isolation = no_isolation;
  qrun_rt_get_isolation = isolation_one;
}

// Each test gets a fresh directory that is also the child's working directory, so the script, the
// spool and the files written by the fakes all land there and go away with it. The tests judge a
// session by its status, its output and these files.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the real name into the template, so it must be a writable array. The flags
    // are reset below because, as globals, they outlive the test that set them.
    char tmpl[] = "/tmp/qrun_sess_XXXXXX";
    dir_ = mkdtemp(tmpl);
    refuse_connect = false;
    fail_idcase = false;
  }
  void TearDown() override { test_remove_tree(dir_); }

  session_options_t options(const std::string &input = "") {
    session_options_t o;
    o.input = input;
    o.cwd = dir_;
    o.env = {{"YV_USER", "u"}, {"TPEROOT", dir_}};
    o.setup = install_fakes;
    return o;
  }
  std::string write_script(const std::string &text) {
    std::string path = dir_ + "/script.sql";
    FILE *f = fopen(path.c_str(), "w");
    fputs(text.c_str(), f);
    fclose(f);
    return path;
  }
  // The marker for a file that cannot be opened differs from the empty text of an empty file, so a
  // test can prove that something was never written.
  std::string read(const std::string &name) {
    FILE *f = fopen((dir_ + "/" + name).c_str(), "r");
    if (f == nullptr) return "<missing>";
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    fclose(f);
    return s;
  }

  std::string dir_;
};

const char PAUSE_SHOWN[] = "\nPAUSE ....................... : ON\n\n";
const char NO_SUCH_NAME[] = "set connection 'nope'\n";

TEST_F(SessionTest, EndsOfASession) {
  // A null out stands for a session whose first command fails: the output must begin with the
  // error and still hold the answer to the next command, since an error does not end the session.
  // The exit status stays 0 even then.
  struct {
    const char *name;
    bool script;
    std::string input;
    const char *out;
    const char *err;
  } cases[] = {
      {"piped input with EXIT", false, std::string("show pause\nexit\nshow pause\n"), PAUSE_SHOWN, ""},
      {"piped input ending without EXIT: no error count", false, std::string(NO_SUCH_NAME) + "show pause\n",
       nullptr, ""},
      {"script ending without EXIT: the error count", true, std::string(NO_SUCH_NAME) + "show pause\n",
       nullptr, "Nr of errors detected = 1\n"},
      {"script with EXIT", true, "show pause\nquit\nshow echo\n", PAUSE_SHOWN, ""},
      {"empty script", true, "", "", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"db"};
    session_options_t o = options(c.script ? "" : c.input);
    if (c.script) args = {"-s", write_script(c.input), "db"};
    session_result_t r = run_session(qrun_main, args, o);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(0, r.status);
    if (c.out != nullptr) {
      EXPECT_EQ(c.out, r.out);
    } else {
      EXPECT_EQ(0, r.out.rfind("error(-20219):", 0)) << r.out;
      EXPECT_NE(std::string::npos, r.out.find(PAUSE_SHOWN));
    }
    if (c.script) {
      EXPECT_EQ(c.err, r.err);
    } else {
      // Piped input: the banner only.
      EXPECT_EQ(std::string::npos, r.err.find("Nr of errors"));
    }
  }
}

// Without sql_conf AUTOCOMMIT is off: EXIT and the end of a script end the
// open transaction (roll back, then commit); the end of piped input does not.
TEST_F(SessionTest, TransactionEndingAtTheEndOfTheWork) {
  struct {
    const char *name;
    bool script;
    const char *input;
    const char *txn;
  } cases[] = {
      {"piped, EXIT", false, "show pause\nexit\n", "rollback\ncommit\n"},
      {"piped, end of input", false, "show pause\n", "<missing>"},
      {"script, end of file", true, "show pause\n", "rollback\ncommit\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The fakes append and the cases share one directory, so the notes of the case before must go
    // first.
    unlink((dir_ + "/txn.txt").c_str());
    std::vector<std::string> args = {"db"};
    if (c.script) args = {"-s", write_script(c.input), "db"};
    session_result_t r = run_session(qrun_main, args, options(c.script ? "" : c.input));
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(c.txn, read("txn.txt"));
  }
}

// Width and precision are equal, so each column is both padded and cut to its size: 4 + 16 + 27 +
// 20 + 12 characters and a newline make 80.
std::string conn_row(const char *a, const char *b, const char *c, const char *d) {
  char buf[256];
  snprintf(buf, sizeof buf, "    %-16.16s%-27.27s%-20.20s%-12.12s\n", a, b, c, d);
  return buf;
}

TEST_F(SessionTest, ConnectionCommands) {
  // The session starts with "db" under its own name. The second connect as "b" is the one error
  // counted, and the script goes on. After "set connection" db is current, and disconnecting it
  // makes the remaining "b" current.
  session_result_t r = run_session(qrun_main,
                                   {"-s",
                                    write_script("connect to 'db2' as 'b'\n"
                                                 "connect to 'db2' as 'b'\n"
                                                 "set connection 'db'\n"
                                                 "show connection\n"
                                                 "disconnect 'db'\n"
                                                 "show connection\n"
                                                 "disconnect all\n"
                                                 "show connection\n"),
                                    "db"},
                                   options());
  EXPECT_EQ(0, r.status);
  const std::string head = conn_row("DATABASE", "CONNECTION NAME", "IS DEFAULT ?", "IS CURRENT ?") +
                           conn_row("--------", "---------------", "------------", "------------");
  EXPECT_EQ("error(-20220): Duplicate connection name\n" + head + conn_row("db", "db", "No", "Yes") +
                conn_row("db2", "b", "No", "No") + "\n" + head + conn_row("db2", "b", "No", "Yes") + "\n" +
                "No databases connected \n",
            r.out);
  EXPECT_EQ("Nr of errors detected = 1\n", r.err);
}

TEST_F(SessionTest, ConnectFailureEndsTheStartWithStatusOne) {
  refuse_connect = true;
  session_result_t r = run_session(qrun_main, {"-s", write_script("show pause\n"), "db"}, options());
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(0, r.out.rfind("error(-30061):", 0)) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("PAUSE"));
}

TEST_F(SessionTest, IdentifierCaseFailureEndsTheStartWithStatusOne) {
  fail_idcase = true;
  session_result_t r = run_session(qrun_main, {"-s", write_script("show pause\n"), "db"}, options());
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(0, r.out.rfind("error(-20211):", 0)) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("PAUSE"));
}

TEST_F(SessionTest, ConnectOptionsText) {
  // A colon separates the fields of the options text, so one inside the -S value is sent as an
  // asterisk: C:\certs\ca.pem arrives as C*\certs\ca.pem. YV_DB_OPTIONS keeps its colons.
  struct {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    const char *options;
  } cases[] = {
      {{"-S", "BASIC"}, {}, "YV_CHARSET_NAME=:CONN_OPT=:SSL=BASIC\n"},
      {{"-S", "C:\\certs\\ca.pem"}, {}, "YV_CHARSET_NAME=:CONN_OPT=:SSL=C*\\certs\\ca.pem\n"},
      {{"-S", "/etc/ca:dir/ca:1.pem"}, {}, "YV_CHARSET_NAME=:CONN_OPT=:SSL=/etc/ca*dir/ca*1.pem\n"},
      {{},
       {{"YV_DB_OPTIONS", "A=1:B=2"}, {"YV_CHARSET_NAME", "utf8"}},
       "YV_CHARSET_NAME=utf8:CONN_OPT=A=1:B=2\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.options);
    unlink((dir_ + "/options.txt").c_str());
    session_options_t o = options();
    o.env.insert(o.env.end(), c.env.begin(), c.env.end());
    std::vector<std::string> args = c.args;
    args.push_back("-s");
    args.push_back(write_script("exit\n"));
    args.push_back("db");
    session_result_t r = run_session(qrun_main, args, o);
    EXPECT_EQ(0, r.status) << r.out << r.err;
    EXPECT_EQ(c.options, read("options.txt"));
  }
  // Options over 512 characters are refused before any connect.
  unlink((dir_ + "/options.txt").c_str());
  session_options_t o = options();
  // 600 characters are too many by themselves, whatever is added around them; the missing file
  // then proves that no connect was tried.
  o.env.push_back({"YV_DB_OPTIONS", std::string(600, 'o')});
  session_result_t r = run_session(qrun_main, {"-s", write_script("exit\n"), "db"}, o);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(0, r.out.rfind("error(-20088):", 0)) << r.out;
  EXPECT_EQ("<missing>", read("options.txt"));
}

TEST_F(SessionTest, ExitCopiesItselfToTheSpoolAndClosesIt) {
  // The spool gets the text of each command after the one that opened it, with a blank line
  // behind, but not the answer of show pause. The text of exit is there too, so it is written
  // before the spool closes.
  session_result_t r =
      run_session(qrun_main, {"-s", write_script("spool out.lst\nshow pause\nexit\n"), "db"}, options());
  EXPECT_EQ(0, r.status);
  // Without sql_conf REPORT is OFF, so tool commands are spooled too.
  EXPECT_EQ("show pause\n\nexit\n\n", read("out.lst"));
}

TEST_F(SessionTest, OptionWordsTakeOneLetterEach) {
  // -dn is -d alone: the prompt stays on (it shows at a terminal only).
  pty_session_t s(qrun_main, {"-dn", "db"}, options());
  ASSERT_TRUE(s.started());
  EXPECT_TRUE(s.expect("QRUN> "));
  s.send("exit\n");
  EXPECT_EQ(0, s.wait());
}

TEST_F(SessionTest, TerminalPromptAndContinuationNumbers) {
  pty_session_t s(qrun_main, {"db"}, options());
  ASSERT_TRUE(s.started());
  ASSERT_TRUE(s.expect("QRUN> "));
  s.send("show pause\n");
  EXPECT_TRUE(s.expect(std::string(PAUSE_SHOWN) + "QRUN> "));
  // A tool command is done at its line end, but SQL text goes on until a semicolon. The number
  // shown counts the lines read so far: 1 after the first, 2 after the second.
  s.send("select a\n");
  EXPECT_TRUE(s.expect("   1  ")) << s.seen();
  s.send("from t\n");
  EXPECT_TRUE(s.expect("   2  ")) << s.seen();
  s.send(";\n");
  EXPECT_TRUE(s.expect("QRUN> ")) << s.seen();
  s.send("exit\n");
  EXPECT_EQ(0, s.wait());
}

TEST_F(SessionTest, PagePauseAtTheTwentyFirstLine) {
  pty_session_t s(qrun_main, {"db"}, options());
  ASSERT_TRUE(s.started());
  ASSERT_TRUE(s.expect("QRUN> "));
  std::string many;
  for (int i = 0; i < 45; i++) many += "echo line" + std::to_string(i) + "\n";
  s.send(many);
  for (int i = 0; i < 45; i++) ASSERT_TRUE(s.expect("line" + std::to_string(i) + "\n"));
  ASSERT_TRUE(s.expect("QRUN> "));
  const std::string pause = "press <return> to continue or <q> to quit. ";
  s.send("history\n");
  ASSERT_TRUE(s.expect(pause));
  s.send("Q\n");  // upper case goes on
  ASSERT_TRUE(s.expect(pause));
  s.send("q\n");  // lower case stops
  ASSERT_TRUE(s.expect("QRUN> "));
  s.send("exit\n");
  EXPECT_EQ(0, s.wait());
}

TEST_F(SessionTest, InterruptCancelsOnceDropsTypedAheadAndGoesOn) {
  pty_session_t s(qrun_main, {"db"}, options());
  ASSERT_TRUE(s.started());
  ASSERT_TRUE(s.expect("QRUN> "));
  s.send("show pau");  // typed ahead, never ended
  // The wait lets the unfinished line reach the terminal before the interrupt. If it were kept,
  // the next input would read "show paushow echo" and the answer expected below would not come.
  usleep(100000);
  s.interrupt();
  ASSERT_TRUE(s.expect("<cancel>"));
  usleep(100000);
  s.send("show echo\n");
  EXPECT_TRUE(s.expect("\nECHO commands ............... : OFF\n\n"));
  std::string all = s.seen();
  EXPECT_EQ(all.find("<cancel>"), all.rfind("<cancel>"));  // once
  EXPECT_EQ(std::string::npos, all.find("ERROR"));
  s.send("exit\n");
  EXPECT_EQ(0, s.wait());
}

TEST_F(SessionTest, InterruptIgnoredAtStartStaysIgnored) {
  session_options_t o = options();
  o.ignore_sigint = true;
  pty_session_t s(qrun_main, {"db"}, o);
  ASSERT_TRUE(s.started());
  ASSERT_TRUE(s.expect("QRUN> "));
  s.interrupt();
  // A marker that is absent right away proves nothing, so the test gives a wrong cancel time to
  // show and also waits for a later command's answer.
  usleep(200000);
  s.send("show echo\n");
  EXPECT_TRUE(s.expect("\nECHO commands ............... : OFF\n\n"));
  EXPECT_EQ(std::string::npos, s.seen().find("<cancel>"));
  s.send("exit\n");
  EXPECT_EQ(0, s.wait());
}

TEST_F(SessionTest, TerminalEndOfInputReadsOnAndAHangupEnds) {
  pty_session_t s(qrun_main, {"db"}, options());
  ASSERT_TRUE(s.started());
  ASSERT_TRUE(s.expect("QRUN> "));
  // At a terminal \x04 on an empty line makes one read return no data without closing the input,
  // unlike the end of a pipe. Here it is the hangup that ends the session, still with status 0.
  s.send("\x04");  // end of input at the terminal: the session goes on
  usleep(100000);
  s.send("show echo\n");
  EXPECT_TRUE(s.expect("ECHO commands"));
  s.hang_up();
  EXPECT_EQ(0, s.wait());
}

}  // namespace
