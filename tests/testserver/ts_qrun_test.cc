// qrun itself against the test server: the same scripted session in every
// mode the server can take, both logon methods, and the logon refusals as
// a user sees them. The server runs inside this test process; qrun runs as
// a child under a time limit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/qrun_session.h"
#include "tests/support/test_fs.h"
#include "tests/testserver/ts_rawcli.h"
#include "testserver/ts_server.h"

namespace {

// The tests lean on this data: three rows give "3 records selected", id supplies the NOT NULL
// column, emp_id is the index looked for, and id 3 is 'cy'. Row 2 holds NULLs, so a report must
// cope with missing values too.
const char *init_sql =
    "CREATE TABLE emp (id INTEGER NOT NULL, name VARCHAR(10), sal DOUBLE, hired DATE);"
    "CREATE INDEX emp_id ON emp (id);"
    "INSERT INTO emp VALUES (1, 'ann', 10.5, '2020-11-20'), (2, NULL, 20, NULL), (3, 'cy', 30, "
    "'1999-01-02');";

// Owns one running server and the directory of its database and init script. Cleanup sits in the
// destructor, so it also happens when an ASSERT leaves a test early.
struct running_t {
  ts_server_t *srv = nullptr;
  int32_t port = 0;
  std::string dir;
  ~running_t() {
    // The stop comes first because the server's database lies in the directory removed next.
    ts_server_stop(srv);
    if (!dir.empty()) {
      EXPECT_EQ(test_remove_tree(dir), 0);
    }
  }
};

// Takes the options by value, so the paths and the default user filled in here stay out of the
// caller's copy. Whatever else a test wants, such as a log path or certificate, must be set before
// the call. On success r->port holds the port to connect to.
bool start(running_t *r, ts_options_t opts) {
  char tmpl[] = "/tmp/ts_qrun_XXXXXX";
  r->dir = mkdtemp(tmpl);
  opts.db = r->dir + "/t.db";
  opts.init_sql = r->dir + "/init.sql";
  FILE *f = fopen(opts.init_sql.c_str(), "w");
  fputs(init_sql, f);
  fclose(f);
  // The default account matches the name and password run_qrun sends; a test that brings its own
  // users keeps them unchanged.
  if (opts.users.empty()) ts_user_add(&opts.users, "smoke:smoke");
  std::string err;
  r->srv = ts_server_start(opts, &r->port, &err);
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot be
  // used in a bool function. The caller wraps the result in ASSERT_TRUE to stop.
  EXPECT_NE(r->srv, nullptr) << err;
  return r->srv != nullptr;
}

// Feeds the input to one qrun process as user smoke and collects its output, error text and exit
// status. A test that needs other switches, such as -S or -m, calls run_program itself.
session_result_t run_qrun(int32_t port, const std::string &input, const char *password = "smoke") {
  session_options_t o;
  o.input = input;
  o.timeout_ms = 15000;
  return run_program(QRUN_BIN, {"-u", "smoke", "-a", password, std::to_string(port) + "@127.0.0.1:db"}, o);
}

}  // namespace

TEST(TestServerWithQrun, OneSessionPrintsTheSameReportInEveryMode) {
  const std::string script = "select id, name, sal from emp order by id;\nTABLE emp\nINDEXES\n";
  // Holds the report of the first mode, against which the later ones are compared. The loops make
  // 2 x 2 x 3 x 2 = 24 modes.
  std::string first;
  for (const char *same_host : {"off", "on"})
    for (int32_t flag : {0, 1}) {
      for (int32_t version : {1401, 1400, 1399}) {
        for (bool cap : {false, true}) {
          // Declared inside the innermost loop, so every mode gets a new server and database, and
          // the old one is stopped before the next starts.
          running_t r;
          ts_options_t opts;
          opts.flag = flag;
          opts.peer_version = version;
          opts.cap_bit0 = cap;
          opts.same_host = same_host;
          char tmpl[] = "/tmp/ts_mode_log_XXXXXX";
          // mkstemp is used for its unique name; the descriptor is closed at once because the
          // server is given the path. The file lies outside r.dir, hence the unlink further down.
          int lfd = mkstemp(tmpl);
          ASSERT_GE(lfd, 0);
          close(lfd);
          opts.log_path = tmpl;
          ASSERT_TRUE(start(&r, opts));
          session_result_t s = run_qrun(r.port, script);
          std::string mode = std::string(same_host) + "/" + std::to_string(flag) + "/" +
                             std::to_string(version) + "/" + std::to_string(cap);
          std::string log;
          // The server is still running here, as r lives to the end of the iteration. The check
          // therefore relies on the line being in the file by the time qrun has ended.
          if (FILE *lf = fopen(tmpl, "r")) {
            char buf[4096];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, lf)) > 0) log.append(buf, n);
            fclose(lf);
          }
          unlink(tmpl);
          // Compares two truths, so it works both ways: with "on" the line must be there, with
          // "off" it must be missing. A silent fall back to TCP would otherwise go unnoticed,
          // since the report is the same.
          EXPECT_EQ(log.find("open same-host\n") != std::string::npos, strcmp(same_host, "on") == 0)
              << mode << log;
          EXPECT_EQ(s.status, 0) << mode << s.err;
          EXPECT_FALSE(s.timed_out) << mode;
          EXPECT_NE(s.out.find("3 records selected"), std::string::npos) << mode << s.out;
          EXPECT_NE(s.out.find("NOT NULL"), std::string::npos) << mode << s.out;
          EXPECT_NE(s.out.find("emp_id"), std::string::npos) << mode << s.out;
          // The first mode, off/0/1401/0, sets the reference and is then compared with itself; the
          // comparison gains its meaning from the second mode on.
          if (first.empty()) first = s.out;
          EXPECT_EQ(s.out, first) << mode;
        }
      }
    }
}

TEST(TestServerWithQrun, BothLogonMethodsRightAndWrongPassword) {
  for (uint8_t method : {TS_LOGON_SHA512, TS_LOGON_DH}) {
    running_t r;
    ts_options_t opts;
    opts.logon = method;
    ASSERT_TRUE(start(&r, opts));
    session_result_t ok = run_qrun(r.port, "select count(*) from emp;\n");
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_NE(ok.out.find("1 record selected"), std::string::npos) << ok.out;
    // Same server and same user as the good logon, so the password is the one difference that can
    // cause the refusal.
    session_result_t bad = run_qrun(r.port, "select count(*) from emp;\n", "wrong");
    EXPECT_EQ(bad.status, 1);
    // Output and error text are joined because the test does not care which stream carries the
    // message.
    EXPECT_NE((bad.out + bad.err).find("-20228"), std::string::npos) << bad.out << bad.err;
  }
}

TEST(TestServerWithQrun, ARefusalWithByteTwoCannotBeReceived) {
  running_t r;
  ts_options_t opts;
  // With this fault the user sees a failure to receive, -17128, and not a logon code such as the
  // -20228 that a wrong password gives.
  opts.faults.push_back("logon-refuse2");
  ASSERT_TRUE(start(&r, opts));
  session_result_t s = run_qrun(r.port, "select 1;\n");
  EXPECT_EQ(s.status, 1);
  EXPECT_NE((s.out + s.err).find("error(-17128): BQ - Could not receive answer"), std::string::npos)
      << s.out << s.err;
}

namespace {

// Entry point for the pseudo-terminal child. execv returns only when it fails, so 127, the shell's
// status for a command not found, means qrun never ran.
int exec_qrun(int, char **argv) {
  execv(QRUN_BIN, argv);
  return 127;
}

}  // namespace

TEST(TestServerWithQrun, TlsWithACertificateAndRefusedWithout) {
  running_t r;
  ts_options_t opts;
  char tmpl[] = "/tmp/ts_cert_XXXXXX";
  // The certificate needs a directory of its own: it must exist before start(), and start() is
  // what creates r.dir.
  std::string dir = mkdtemp(tmpl);
  opts.tls_cert = dir + "/cert.pem";
  opts.tls_key = dir + "/key.pem";
  // Makes a self-signed certificate valid for one day. With -nodes the key is stored unencrypted,
  // so no passphrase is asked for.
  std::string make =
      "openssl req -x509 -newkey rsa:2048 -sha256 -nodes -subj /CN=127.0.0.1 -days 1 -keyout '" +
      opts.tls_key + "' -out '" + opts.tls_cert + "' >/dev/null 2>&1";
  ASSERT_EQ(system(make.c_str()), 0);
  ASSERT_TRUE(start(&r, opts));
  session_options_t o;
  o.input = "select name from emp where id = 3;\n";
  o.timeout_ms = 15000;
  session_result_t s = run_program(
      QRUN_BIN, {"-S", "BASIC", "-u", "smoke", "-a", "smoke", std::to_string(r.port) + "@127.0.0.1:db"}, o);
  EXPECT_EQ(s.status, 0) << s.err;
  EXPECT_NE(s.out.find("cy"), std::string::npos) << s.out;
  EXPECT_NE(s.out.find("1 record selected"), std::string::npos) << s.out;

  // A second server with default options and no certificate gets the same qrun switches, so the
  // missing TLS on the server side is what makes the run fail.
  running_t plain;
  ASSERT_TRUE(start(&plain, ts_options_t()));
  session_result_t no = run_program(
      QRUN_BIN, {"-S", "BASIC", "-u", "smoke", "-a", "smoke", std::to_string(plain.port) + "@127.0.0.1:db"},
      o);
  EXPECT_EQ(no.status, 1) << no.out;
  // Any reported error will do here; the test does not pin a code.
  EXPECT_NE((no.out + no.err).find("error("), std::string::npos) << no.out << no.err;
  EXPECT_EQ(test_remove_tree(dir), 0);
}

TEST(TestServerWithQrun, InterruptedSleepEndsWithinTwoSecondsAndTheLogShowsOneCancel) {
  running_t r;
  ts_options_t opts;
  opts.same_host = "off";  // the cancel travels in the TCP stream
  char tmpl[] = "/tmp/ts_cancel_log_XXXXXX";
  int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  close(fd);
  opts.log_path = tmpl;
  ASSERT_TRUE(start(&r, opts));
  session_options_t o;
  o.timeout_ms = 15000;
  // A pseudo-terminal takes the place of run_program because the test has to wait for the prompt,
  // type, and interrupt while a statement is running.
  pty_session_t pty(exec_qrun, {"-u", "smoke", "-a", "smoke", std::to_string(r.port) + "@127.0.0.1:db"}, o);
  ASSERT_TRUE(pty.started());
  ASSERT_TRUE(pty.expect("QRUN> ", 8000)) << pty.seen();
  // A result of one row computed by the sleep itself: the interrupted
  // statement is left mid-result on the server.
  pty.send("select sleep(5000) as s;\n");
  // Gives the statement time to reach the server and begin sleeping, so that the interrupt meets a
  // running statement and not an idle prompt.
  usleep(500000);
  // The clock starts just before the interrupt, so the two-second limit covers the whole way from
  // the key press to the message on the screen.
  auto t0 = std::chrono::steady_clock::now();
  pty.interrupt();
  EXPECT_TRUE(pty.expect("error(-30001): Query aborted on user request", 2000)) << pty.seen();
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 2.0);
  // The cancelled statement must not take the next one down with it.
  ASSERT_TRUE(pty.expect("QRUN> ", 2000)) << pty.seen();
  pty.send("select 42 as x;\n");
  EXPECT_TRUE(pty.expect("1 record selected", 4000)) << pty.seen();
  pty.send("exit\n");
  // Waiting for qrun to end before reading the log lets the whole session, including the statement
  // after the cancel, take place first.
  EXPECT_EQ(pty.wait(), 0);
  FILE *f = fopen(tmpl, "r");
  ASSERT_NE(f, nullptr);
  std::string log;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) log.append(buf, n);
  fclose(f);
  unlink(tmpl);
  size_t cancels = 0;
  // Each search resumes one character past the last hit, so a hit is counted once. The leading
  // space and the newline limit hits to lines that end in the word cancel.
  for (size_t at = log.find(" cancel\n"); at != std::string::npos; at = log.find(" cancel\n", at + 1))
    cancels++;
  // Exactly one: zero would mean the statement ended some other way, and two that one interrupt
  // was sent or handled twice.
  EXPECT_EQ(cancels, 1u) << log;
  EXPECT_NE(log.find("sqlcode=-30001"), std::string::npos) << log;
}

// Under TLS the cancel travels inside the session: the server finds it in
// what it decrypts while the statement runs.
TEST(TestServerWithQrun, AnInterruptUnderTlsCancelsTheStatement) {
  char dtmpl[] = "/tmp/ts_tls_cancel_XXXXXX";
  std::string dir = mkdtemp(dtmpl);
  // Locals are destroyed in reverse order, so this must be declared before r. Being a destructor,
  // it also clears the directory when an ASSERT returns early.
  struct remove_t {
    std::string dir;
    ~remove_t() { EXPECT_EQ(test_remove_tree(dir), 0); }
  } remove{dir};
  running_t r;  // stopped before its files go
  ts_options_t opts;
  opts.tls_cert = dir + "/cert.pem";
  opts.tls_key = dir + "/key.pem";
  opts.log_path = dir + "/log";
  std::string make =
      "openssl req -x509 -newkey rsa:2048 -sha256 -nodes -subj /CN=127.0.0.1 -days 1 -keyout '" +
      opts.tls_key + "' -out '" + opts.tls_cert + "' >/dev/null 2>&1";
  ASSERT_EQ(system(make.c_str()), 0);
  ASSERT_TRUE(start(&r, opts));
  session_options_t o;
  o.timeout_ms = 15000;
  pty_session_t pty(
      exec_qrun, {"-S", "BASIC", "-u", "smoke", "-a", "smoke", std::to_string(r.port) + "@127.0.0.1:db"}, o);
  ASSERT_TRUE(pty.started());
  ASSERT_TRUE(pty.expect("QRUN> ", 8000)) << pty.seen();
  pty.send("select sleep(5000) as s;\n");
  usleep(500000);
  auto t0 = std::chrono::steady_clock::now();
  pty.interrupt();
  EXPECT_TRUE(pty.expect("error(-30001): Query aborted on user request", 2000)) << pty.seen();
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 2.0);
  ASSERT_TRUE(pty.expect("QRUN> ", 2000)) << pty.seen();
  pty.send("select 42 as x;\n");
  EXPECT_TRUE(pty.expect("1 record selected", 4000)) << pty.seen();
  pty.send("exit\n");
  EXPECT_EQ(pty.wait(), 0);
  std::string log;
  if (FILE *f = fopen(opts.log_path.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) log.append(buf, n);
    fclose(f);
  }
  // Shows that the session really was encrypted; without it the test could pass on a plain cancel.
  EXPECT_NE(log.find("TLS on"), std::string::npos) << log;
  size_t cancels = 0;
  for (size_t at = log.find(" cancel\n"); at != std::string::npos; at = log.find(" cancel\n", at + 1))
    cancels++;
  EXPECT_EQ(cancels, 1u) << log;
  EXPECT_NE(log.find("sqlcode=-30001"), std::string::npos) << log;
}

TEST(TestServerWithQrun, TheEleventhClientGetsAClearLine) {
  running_t r;
  ASSERT_TRUE(start(&r, ts_options_t()));
  // Keeps the ten connections open while qrun tries to become the eleventh. The pointers are
  // needed because a ts_rawcli_t can be neither copied nor moved, which a growing vector would
  // require.
  std::vector<std::unique_ptr<ts_rawcli_t>> ten;
  for (int i = 0; i < 10; i++) {
    ten.push_back(std::make_unique<ts_rawcli_t>());
    int32_t code = -1;
    // The calls must run in this order on one connection. logon returning true only means that the
    // exchange completed; code, preset to -1, must have become 0 for the client to count as logged
    // on.
    ASSERT_TRUE(ten.back()->connect(r.port) && ten.back()->netinit("db", "smoke") &&
                ten.back()->logon("db", "smoke", "smoke", &code) && code == 0);
  }
  session_result_t s = run_qrun(r.port, "select 1;\n");
  EXPECT_EQ(s.status, 1);
  EXPECT_NE((s.out + s.err).find("error(-20216): Unable to connect to datasource"), std::string::npos)
      << s.out << s.err;
}

TEST(TestServerWithQrun, SameHostWindowGrowsForALongRequestAndALongAnswer) {
  running_t r;
  ts_options_t opts;
  char tmpl[] = "/tmp/ts_grow_log_XXXXXX";
  int lfd = mkstemp(tmpl);
  ASSERT_GE(lfd, 0);
  close(lfd);
  opts.log_path = tmpl;
  ASSERT_TRUE(start(&r, opts));
  // The value crosses the window twice: inside the insert text as a long request, then in the
  // select as a long answer.
  std::string value(5000, 'q');
  std::string script = "create table w (v varchar(6000));\ninsert into w values ('" + value +
                       "');\nselect length(v) as n, v from w;\n";
  session_result_t s = run_qrun(r.port, script);
  EXPECT_EQ(s.status, 0) << s.err;
  EXPECT_NE(s.out.find("5000"), std::string::npos) << s.out.substr(0, 300);
  // A run of 60 letters shows that the value itself came back, while length(v) shows that its 5000
  // characters were stored.
  EXPECT_NE(s.out.find(std::string(60, 'q')), std::string::npos);
  EXPECT_NE(s.out.find("1 record selected"), std::string::npos) << s.out.substr(0, 300);
  std::string log;
  if (FILE *lf = fopen(tmpl, "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, lf)) > 0) log.append(buf, n);
    fclose(lf);
  }
  unlink(tmpl);
  // same_host is left at its default here, so this line proves that the traffic took the channel
  // under test.
  EXPECT_NE(log.find("open same-host"), std::string::npos) << log.substr(0, 400);
}

TEST(TestServerWithQrun, SameHostAnswerOverOneMegabyteGivesTheWholeReport) {
  running_t r;
  ts_options_t opts;
  char tmpl[] = "/tmp/ts_mb_log_XXXXXX";
  int lfd = mkstemp(tmpl);
  ASSERT_GE(lfd, 0);
  close(lfd);
  opts.log_path = tmpl;
  ASSERT_TRUE(start(&r, opts));
  // Ten rows of four 30,000-byte columns in one fetch (-m 10): the answer
  // holds 10 x 4 x 30,001 bytes of values, past 1 MB.
  std::string script =
      "create table mb (a varchar(30000), b varchar(30000), c varchar(30000), d varchar(30000));\n"
      "insert into mb with recursive n(i) as (select 0 union all select i + 1 from n where i < 9) "
      "select printf('%.*c', 30000, char(97 + i)), printf('%.*c', 30000, char(97 + i)), "
      "printf('%.*c', 30000, char(97 + i)), printf('%.*c', 29999, char(97 + i)) || '!' from n;\n"
      "select a, b, c, d from mb;\n";
  session_options_t o;
  o.input = script;
  o.timeout_ms = 20000;
  session_result_t s = run_program(
      QRUN_BIN, {"-m", "10", "-u", "smoke", "-a", "smoke", std::to_string(r.port) + "@127.0.0.1:db"}, o);
  EXPECT_EQ(s.status, 0) << s.err;
  EXPECT_NE(s.out.find("10 records selected"), std::string::npos) << s.out.substr(s.out.size() - 300);
  // Every row's four values arrive whole: 119,999 letters of its own and
  // the mark that ends its last value (counted on the value lines only).
  std::vector<size_t> letters(11, 0);
  // Walks the output line by line. A last line without a newline ends at the size of the text, and
  // at then lies past it, which stops the loop.
  for (size_t at = 0; at < s.out.size();) {
    size_t end = s.out.find('\n', at);
    if (end == std::string::npos) end = s.out.size();
    std::string line = s.out.substr(at, end - at);
    at = end + 1;
    // Skips a line holding any character besides the ten fill letters, the mark and blanks, so
    // headings with other characters and the record count add nothing.
    if (line.find_first_not_of("abcdefghij! ") != std::string::npos) continue;
    for (char ch : line)
      if (ch != ' ') letters[ch == '!' ? 10 : static_cast<size_t>(ch - 'a')]++;
  }
  // Row k is filled with the letter 97 + k, from 'a' to 'j'. Three columns of 30,000 and one of
  // 29,999 make 119,999; the mark fills the last place and is counted in slot 10, once per row.
  for (size_t k = 0; k < 10; k++) EXPECT_EQ(letters[k], 119999u) << static_cast<char>('a' + k);
  EXPECT_EQ(letters[10], 10u);
  std::string log;
  if (FILE *lf = fopen(tmpl, "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, lf)) > 0) log.append(buf, n);
    fclose(lf);
  }
  unlink(tmpl);
  EXPECT_NE(log.find("open same-host"), std::string::npos) << log.substr(0, 400);
  EXPECT_NE(log.find("op=15 type=30"), std::string::npos) << log.substr(0, 400);
  // All ten rows must be logged for one fetch; ten small fetches would give the same report
  // without a large answer.
  EXPECT_NE(log.find("rows=10 sqlcode=100"), std::string::npos) << log;
}
