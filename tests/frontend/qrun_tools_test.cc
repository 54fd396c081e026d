// Tool command bodies: the echo, RUN, START with its substitution, @ around
// a nested parse, HELP, HOST and the shell call.
#include "frontend/qrun_tools.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "frontend/lang/qrun_actions.h"
#include "frontend/lang/qrun_lex.h"
#include "frontend/lang/qrun_parse.h"
#include "frontend/qrun_cmd.h"
#include "frontend/qrun_conn.h"
#include "frontend/qrun_file.h"
#include "frontend/qrun_print.h"
#include "frontend/qrun_rt_seam.h"
#include "frontend/qrun_settings.h"
#include "public/os/os_mem.h"
#include "tests/frontend/cmd_type_name.h"
#include "tests/frontend/tool_test_util.h"
#include "tests/support/fake_db_if.h"
#include "tests/support/test_fs.h"

namespace {

// One directory per test process for the help files and the recording
// shell; the environment cache keeps the first value of a name, so both are
// fixed before anything reads them.
char env_dir[64];

// An empty env_dir marks the first call, which makes the directory and sets both variables; later
// calls return the same path. mkdtemp replaces the XXXXXX in place, so the template must be copied
// in first. SHELL is pointed at a script that does not exist yet: the HOST test writes it.
std::string process_dir() {
  if (env_dir[0] == '\0') {
    strcpy(env_dir, "/tmp/qrun_tools_env_XXXXXX");
    if (mkdtemp(env_dir) == nullptr) abort();
    os_setenv("TPE_HELPDIR", env_dir);
    os_setenv("SHELL", (std::string(env_dir) + "/shell.sh").c_str());
  }
  return env_dir;
}

// The destructor runs at normal process exit, after the tests, so the directory outlives each
// fixture. The check skips the removal when no test in this process asked for the directory.
struct process_dir_cleanup_t {
  ~process_dir_cleanup_t() {
    if (env_dir[0] != '\0') test_remove_tree(env_dir);
  }
} process_dir_cleanup;

class ToolsTest : public tool_test_t {
 protected:
  void SetUp() override {
    // Comes before the base set-up, so that both environment values are in place before anything
    // there can read them.
    process_dir();
    tool_test_t::SetUp();
  }
  void TearDown() override {
    // A test that stops at a failed ASSERT can leave its RUN file behind. It has to be closed,
    // removed and cleared here, because RUN is refused while qrun_pending_run is set and the next
    // test would fail for that reason.
    if (qrun_pending_run != nullptr) {
      qrun_file_close_remove(qrun_pending_run);
      delete qrun_pending_run;
      qrun_pending_run = nullptr;
    }
    tool_test_t::TearDown();
  }
  static std::string newest() {
    char buf[QRUN_FILE_TEXT_MAX + 1];
    int32_t n = -1;
    return hist_find(&n, buf, sizeof buf) == 0 ? buf : "<none>";
  }
};

// ---- echo ---------------------------------------------------------------------

TEST_F(ToolsTest, EchoLines) {
  // The first field is the line limit. With a limit of 2, four lines print as "l1" and "l2 ...",
  // while "l1\nl2\n" gets no dots, since its final newline starts no further line. Empty lines and
  // carriage returns are dropped, and the indent applies from the second printed line on.
  struct {
    int32_t lines;
    const char *text;
    int32_t indent;
    const char *out;
  } cases[] = {
      {10, "", 0, ""},
      {10, "select 1;", 0, "select 1;\n"},
      {10, "a\nb\r\n\nc\n", 0, "a\nb\nc\n"},
      {2, "l1\nl2\nl3\nl4", 0, "l1\nl2 ...\n"},
      {2, "l1\nl2\n", 0, "l1\nl2\n"},
      {1, "l1\nl2", 3, "l1 ...\n"},
      {3, "l1\nl2\nl3", 2, "l1\n  l2\n  l3\n"},
  };
  // Each comparison expects the text of its own case alone, so out() must hand over what was
  // captured and start afresh.
  for (const auto &c : cases) {
    hist_set_lines(c.lines);
    EXPECT_EQ(echo_command(c.text, c.indent), 0);
    EXPECT_EQ(out(), c.out) << c.text;
  }
}

// ---- RUN ----------------------------------------------------------------------

TEST_F(ToolsTest, RunLeavesTheEntryInAPendingFile) {
  // An empty history has its own status, tested before anything is added. With three entries, 0, 9
  // and -7 are all bad numbers, but of these just 9 also gets the "not found" line.
  EXPECT_EQ(qrun_run_history(-1), QRUN_ST_HIST_EMPTY);
  EXPECT_EQ(out(), "History queue is empty.\n");
  hist_add("  \n select 1");
  hist_add("show pause");
  hist_add("select 3;");
  EXPECT_EQ(qrun_run_history(0), QRUN_ST_BAD_NUMBER);
  EXPECT_EQ(out(), "Invalid command number specified.\n");
  EXPECT_EQ(qrun_run_history(9), QRUN_ST_BAD_NUMBER);
  EXPECT_EQ(out(), "Specified run number 9 not found.\nInvalid command number specified.\n");
  EXPECT_EQ(qrun_run_history(-7), QRUN_ST_BAD_NUMBER);
  EXPECT_EQ(out(), "Invalid command number specified.\n");
  EXPECT_EQ(qrun_pending_run, nullptr);

  // The echo shows the entry as it was typed, while the file gets it without leading blanks and
  // line ends and with one closing ';'. An entry that already has its ';' gets no second one. The
  // -1 case goes first because each successful RUN adds an entry and so moves what is newest.
  struct {
    int32_t n;
    const char *echo;
    const char *file;
  } cases[] = {
      {-1, "select 3;\n", "select 3;\n"},
      {1, "  \n select 1\n", "select 1;\n"},
      {2, "show pause\n", "show pause;\n"},
  };
  for (const auto &c : cases) {
    int32_t before = hist_newest_number();
    ASSERT_EQ(qrun_run_history(c.n), 0) << c.n;
    EXPECT_EQ(out(), c.echo);
    // RUN itself records the entry again under a new number. The later run of the file must
    // therefore not record it a second time, which RunTextRecordsFailingTexts checks.
    EXPECT_EQ(hist_newest_number(), before + 1);
    ASSERT_NE(qrun_pending_run, nullptr);
    ASSERT_NE(qrun_pending_run->fp, nullptr);
    EXPECT_EQ(read_file(qrun_pending_run->name), c.file);
    // The main loop reads the open stream from its start.
    FILE *in = stdin;
    EXPECT_EQ(assign_fp(qrun_pending_run, &in, "r"), qrun_pending_run->fp);
    // This closes and deletes the file on disk but leaves the structure and its name usable, as
    // the next check reads the name. The memory is released separately by the delete.
    qrun_file_close_remove(qrun_pending_run);
    EXPECT_FALSE(exists(qrun_pending_run->name));
    delete qrun_pending_run;
    qrun_pending_run = nullptr;
  }
}

TEST_F(ToolsTest, RunWithoutAWritableDirectoryGoesOn) {
  hist_add("select 1;");
  // The process stands in a directory that has been removed, so no file can be created there.
  // Permission bits would not do, because they do not stop a test run as root.
  ASSERT_EQ(mkdir("sub", 0700), 0);
  ASSERT_EQ(chdir("sub"), 0);
  ASSERT_EQ(rmdir("../sub"), 0);
  EXPECT_EQ(qrun_run_history(1), QRUN_ST_CREATE_FAILED);
  EXPECT_EQ(qrun_pending_run, nullptr);
  // The echo comes before the attempt to create the file, so the command is shown even though the
  // RUN fails.
  EXPECT_EQ(out(), "select 1;\nFailed to create file.\n");
  // The current directory belongs to the whole process and no longer exists at this point, so
  // later steps need a valid one again.
  chdir(dir_);
}

TEST_F(ToolsTest, RunInsideARunFileIsRefused) {
  hist_add("select 1;");
  qrun_file_t pending;
  qrun_pending_run = &pending;
  EXPECT_EQ(qrun_run_history(1), QRUN_ST_BAD_NUMBER);
  EXPECT_EQ(qrun_pending_run, &pending);
  EXPECT_EQ(out(), "Invalid command number specified.\n");
  // The pointer must be cleared before TearDown, which would otherwise delete an object that lives
  // on this function's stack.
  qrun_pending_run = nullptr;
}

TEST_F(ToolsTest, RunTextRecordsFailingTexts) {
  EXPECT_EQ(qrun_run_text("selec 1", 1), 0);
  EXPECT_EQ(newest(), "selec 1");
  qrun_file_t pending;
  qrun_pending_run = &pending;
  // With a pending RUN file the text is not added to the history, so "selec 1" stays the newest
  // entry. qrun_run_history has already recorded the text in a real RUN.
  qrun_run_text("not kept", 1);
  qrun_pending_run = nullptr;
  EXPECT_EQ(newest(), "selec 1");
  EXPECT_EQ(out(), "");
}

// ---- START --------------------------------------------------------------------

TEST_F(ToolsTest, StartSubstitution) {
  // The statements run against a database that answers every one quietly.
  fake_db_if_t db;
  qrun_conn_rec_t rec;
  // The globals point at locals of this test, so they are set back to null at its end, before the
  // objects go away.
  qrun_db_if = &db;
  qrun_cur_conn = &rec;
  const char *x_value = "abc";
  qrun_define_var("x", nullptr, 1, 4, x_value);
  qrun_define_var("x_1z", nullptr, 1, 2, "Z");
  // The value is used as bytes and not converted to decimal. On a little-endian machine 0x41 and
  // 0x42 come first in memory, so &n becomes AB and the zero byte after them ends the text.
  int32_t number = 0x00004241;  // the bytes "AB" and then zeros
  qrun_define_var("n", nullptr, 4, 4, &number);
  std::string long_value(300, 'v');
  qrun_define_var("big", nullptr, 1, 301, long_value.c_str());
  // Blanks after '&' are copied out first and then the name is looked up: "select & 1" gives
  // "select ", a blank and "10". When the lookup finds nothing, '&' and the name are written after
  // those blanks, as in "select  &;". A ';' directly after '&' belongs to that text and does not
  // end the statement, as '&;' shows.
  struct {
    const char *script;
    std::vector<const char *> args;
    const char *statement;
  } cases[] = {
      {"SELECT * FROM t WHERE a = &1 AND b = &2;", {"10", "20"}, "SELECT * FROM t WHERE a = 10 AND b = 20"},
      {"select &3, &0, &12345678901234;", {"10", "20"}, "select &3, &0, &12345678901234"},
      {"select & 1, &\t\n2;", {"10", "20"}, "select  10, \t\n20"},
      {"select &x, &y, &x_1z, &xx;", {}, "select abc, &y, Z, &xx"},
      {"select &n;", {}, "select AB"},
      {"select &big;", {}, nullptr},  // 255 bytes of the value
      {"select 1; select 2;", {}, "select 1"},
      {"select '&;' from t;", {}, "select '&;' from t"},
      {"select & ;", {}, "select  &;"},
      {"select 2 &", {}, "select 2 &"},
      {"select 2 & \n", {}, "select 2  \n&"},
      {"no semicolon\n", {}, "no semicolon\n"},
      {"&1&2&1;", {"a", "b"}, "aba"},
      {"select &3;", {"a", "", "c"}, "select &3"},  // the count stops at the first empty one
  };
  for (const auto &c : cases) {
    write_file("f.sql", c.script);
    // The zero fill matters: an empty slot marks the end of the arguments, so {"a", "", "c"}
    // counts as one and &3 stays as written. strcpy does no length check, so the words in the
    // table must fit QRUN_START_ARG_SIZE.
    char args[QRUN_START_ARGS][QRUN_START_ARG_SIZE] = {};
    for (size_t i = 0; i < c.args.size(); i++) strcpy(args[i], c.args[i]);
    int32_t before = hist_newest_number();
    EXPECT_EQ(qrun_start_script("f.sql", args), 0) << c.script;
    // Exactly one entry is added for each script, also for "select 1; select 2;", where START
    // takes the first statement and leaves the rest.
    EXPECT_EQ(hist_newest_number(), before + 1) << c.script;
    // A null statement marks the case whose expected text is built here: the 300-byte value is cut
    // to 255 bytes.
    std::string expected = c.statement != nullptr ? c.statement : "select " + std::string(255, 'v');
    EXPECT_EQ(newest(), expected) << c.script;
  }
  EXPECT_EQ(out(), "");
  qrun_db_if = nullptr;
  qrun_cur_conn = nullptr;
}

// The statement reaches the database interface once, without ';', and
// under AUTOCOMMIT the session's isolation level is set again afterwards.
std::vector<int32_t> isolation_calls;
// Stands in for the runtime call. It keeps the levels in call order and reports success through
// both the sqlcode and the result, so the executor goes on as after a real call.
int32_t record_isolation(int32_t level, sql_ca_t *ca) {
  isolation_calls.push_back(level);
  ca->sqlcode = 0;
  return 0;
}

TEST_F(ToolsTest, StartRunsTheStatementThroughTheExecutor) {
  fake_db_if_t db;
  qrun_conn_rec_t rec;
  qrun_settings_t settings;
  qrun_settings_init(&settings);
  settings.autocommit = 1;
  settings.current_isolation = 2;
  qrun_settings = &settings;
  qrun_db_if = &db;
  qrun_cur_conn = &rec;
  // The hook is a global function pointer, so it is saved here and put back at the end for the
  // tests that follow. isolation_calls also outlives a test and is cleared before use.
  auto saved_isolation = qrun_rt_set_isolation;
  qrun_rt_set_isolation = record_isolation;
  isolation_calls.clear();
  db.rows_processed = 3;

  qrun_define_var("x", nullptr, 1, 4, "abc");
  // The &x inside the quotes is replaced too, giving 'abc'. The second statement is there to show
  // that START stops at the first ';'.
  write_file("f.sql", "update t set a = &1 where b = '&x';\nselect 2;\n");
  char args[QRUN_START_ARGS][QRUN_START_ARG_SIZE] = {"10"};
  EXPECT_EQ(qrun_start_script("f.sql", args), 0);
  EXPECT_EQ(db.last_text(), "update t set a = 10 where b = 'abc'");
  // last_text() shows just the latest statement, so the prepares in the log are counted to prove
  // that no other statement went to the database.
  int prepares = 0;
  for (const std::string &line : db.log) prepares += line == "prepare";
  EXPECT_EQ(prepares, 1) << db.log_text();
  EXPECT_EQ(out(), "3 records updated.\n");
  EXPECT_EQ(isolation_calls, std::vector<int32_t>({2}));

  qrun_rt_set_isolation = saved_isolation;
  qrun_db_if = nullptr;
  qrun_cur_conn = nullptr;
  qrun_settings = nullptr;
}

// A collected procedure body: kept in the history with ';', echoed under
// ECHO, run without the ';', timed under TIME.
TEST_F(ToolsTest, RunTextRunsABody) {
  fake_db_if_t db;
  qrun_conn_rec_t rec;
  qrun_settings_t settings;
  qrun_settings_init(&settings);
  settings.echo = 1;
  settings.timing = 1;
  qrun_settings = &settings;
  qrun_db_if = &db;
  qrun_cur_conn = &rec;
  auto saved_seconds = qrun_timer_seconds;
  // A fixed time makes the output predictable: 3725.5 seconds are 1 hour (3600), 2 minutes (120)
  // and 5.5 seconds, printed as 1:2:5.500000 without leading zeros.
  qrun_timer_seconds = [](hr_timer_t *) { return 3725.5; };
  const char *body = "create procedure p() begin\n  select 1;\nend";
  EXPECT_EQ(qrun_run_text(body, 2), 0);
  // The body contains a ';' of its own, after "select 1". It must arrive whole, so the text is not
  // split at semicolons as a START script is.
  EXPECT_EQ(db.last_text(), body);
  EXPECT_EQ(newest(), std::string(body) + ";");
  EXPECT_EQ(out(), "create procedure p() begin\n  select 1;\nend;\nTime taken: 1:2:5.500000\n");
  qrun_timer_seconds = saved_seconds;
  qrun_db_if = nullptr;
  qrun_cur_conn = nullptr;
  qrun_settings = nullptr;
}

TEST_F(ToolsTest, StartFailures) {
  char args[QRUN_START_ARGS][QRUN_START_ARG_SIZE] = {};
  write_file("empty.sql", "");
  write_file("big.sql", std::string(35001, 'a'));
  // This file passes the size check and overflows later. It has 34990 + 7 = 34997 bytes, but each
  // &1 grows from 2 bytes to 10, so the statement without its ';' would need 35012.
  write_file("grows.sql", std::string(34990, 'a') + " &1 &1;");
  strcpy(args[0], "0123456789");
  // The result separates two groups: a missing name or file gives 0, while a file that was found
  // but cannot be used gives 1. A directory, here ".", counts as not found.
  struct {
    const char *path;
    int result;
    const char *out;
  } cases[] = {
      {"", 0, "File name not specified\n"},
      {"missing.sql", 0, "Specified file not found.\n"},
      {".", 0, "Specified file not found.\n"},
      {"empty.sql", 1, "Nothing in the file empty.sql \n"},
      {"big.sql", 1, "Can not open script file big.sql \n"},
      {"grows.sql", 1, "Command is too long.\n"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(qrun_start_script(c.path, args), c.result) << c.path;
    EXPECT_EQ(out(), c.out) << c.path;
  }
  // None of the failures may leave an entry, not even the script whose text became too long
  // halfway through the substitution.
  EXPECT_EQ(hist_newest_number(), 0);
}

TEST_F(ToolsTest, StartFromCommandArgumentsCutsLongWords) {
  write_file("f.sql", "select &1, &2;");
  std::string word(80, 'w');
  // The first word is the file name and the following ones become &1 and &2. The 80-character word
  // is cut to 50 without an error, and the word after it keeps its place.
  char *argv[] = {const_cast<char *>("f.sql"), const_cast<char *>(word.c_str()), const_cast<char *>("2")};
  EXPECT_EQ(qrun_start_command(3, argv), 0);
  EXPECT_EQ(newest(), "select " + std::string(50, 'w') + ", 2");
}

// ---- @file --------------------------------------------------------------------

std::vector<std::string> made;  // what the factory saw, "TYPE:argument"

// Serves as an IF command whose address is all that counts. if_create and delete_command cast it
// the same way in both directions, so an object is deleted as the type it was created as.
struct if_fake_t {
  int dummy = 0;
};

// Stands in for the command factory. The parser calls it for each finished command, and for @ it
// starts a nested parse while the outer parser is still inside this call, which is the situation
// these tests are about. The argument is copied to a string first, so it stays valid after the
// text reset and through the nested parse.
int make(qrun_cmd_type_t type, const char *text, int32_t argc, char **argv) {
  std::string arg = argc > 0 && argv[0] != nullptr ? argv[0] : "";
  made.push_back(cmd_type_name(type) + ":" + (type == QRUN_CMD_SQL ? std::string(text) : arg));
  if (type == QRUN_CMD_SQL) hist_add(text);
  qrun_text_reset();
  // -2 ends the parse of the current input. Inside a file it ends that file and the outer session
  // continues; at the top level the loop in session() stops on it.
  if (type == QRUN_CMD_EXIT) return -2;
  if (type == QRUN_CMD_ATTA) {
    int32_t status = qrun_atta_script(arg.c_str());
    qrun_print_status(status);
  }
  return 0;
}
qrun_cmd_t *if_create(uint8_t, const char *) { return reinterpret_cast<qrun_cmd_t *>(new if_fake_t); }
int if_push(qrun_cmd_t *, qrun_cmd_t *) { return 0; }
int if_else(qrun_cmd_t *) { return 0; }
int if_run(qrun_cmd_t *) { return 0; }
// The buffer is the caller's and has no set content, so it is ended at once to give an empty
// string.
int get_text(qrun_cmd_t *, char *buffer) {
  buffer[0] = '\0';
  return 0;
}
void delete_command(qrun_cmd_t *c) { delete reinterpret_cast<if_fake_t *>(c); }
void fold(char *, bool) {}
void clear_titles(int32_t) {}

class AttaTest : public ToolsTest {
 protected:
  void SetUp() override {
    ToolsTest::SetUp();
    made.clear();
    qrun_lex_reset();
    qrun_parse_hooks = {make,     if_create,      if_push,       if_else, if_run,
                        get_text, delete_command, qrun_run_text, fold,    clear_titles};
  }
  void TearDown() override {
    // The IF stack is emptied while the fake hooks are still installed, because its entries may be
    // if_fake_t objects from if_create and do not fit the default hooks.
    qa_if_stack_clear();
    qrun_parse_hooks = qrun_parse_default_hooks;
    // session() puts a temporary file here, which must be closed; stdin belongs to the process and
    // stays open.
    if (QRUN_in != stdin) fclose(QRUN_in);
    QRUN_in = stdin;
    qrun_main_input = nullptr;
    qrun_lex_reset();
    ToolsTest::TearDown();
  }
  // Parses the session input to its end, as the main loop does.
  void session(const std::string &input) {
    QRUN_in = tmpfile();
    fwrite(input.data(), 1, input.size(), QRUN_in);
    rewind(QRUN_in);
    qrun_main_input = QRUN_in;
    // The limit of 20 calls turns a parser that does not reach the end of its input into a failed
    // check instead of a test that hangs.
    for (int calls = 0; calls < 20 && !feof(QRUN_in); calls++) {
      if (QRUN_parse() == -2) break;
    }
  }
  static std::string log() {
    std::string s;
    for (const std::string &m : made) s += m + "\n";
    return s;
  }
};

TEST_F(AttaTest, OuterSessionGoesOnAfterTheFile) {
  // EXIT in the file must stop "select 9" but not the session's "select 2". The log below lists
  // both levels in the order the factory saw them.
  write_file("inner.sql", "select 1;\nEXIT\nselect 9;\n");
  hist_add("session entry");
  session("select 0;\n@inner.sql\nselect 2;\n");
  EXPECT_EQ(log(),
            "SQL:select 0\n"
            "ATTA:inner.sql\n"
            "SQL:select 1\n"
            "EXIT:\n"
            "SQL:select 2\n");
  // The file's statements went to its own history.
  EXPECT_EQ(history_dump(), "1:session entry|2:select 0|3:select 2|");
  // After the nested parse the scanner must read the session's stream again, or the rest of the
  // session would be lost.
  EXPECT_EQ(QRUN_in, qrun_main_input);
}

TEST_F(AttaTest, SyntaxErrorAndOpenBlockInsideTheFile) {
  // The LIST line brings the syntax error, and the file then ends inside an open BEGIN block, so
  // the nested parse leaves an unfinished IF of its own to be dropped.
  write_file("bad.sql", "select 1;\nLIST x y\nIF EXISTS (select 1)\nBEGIN\nselect 2;\n");
  // An IF block of the session is open around the @ and must survive.
  if_fake_t outer_if;
  qrun_if_stack[0] = reinterpret_cast<qrun_cmd_t *>(&outer_if);
  qrun_if_depth = 1;
  EXPECT_EQ(qrun_atta_script("bad.sql"), 0);
  EXPECT_EQ(qrun_if_depth, 1);
  EXPECT_EQ(qrun_if_stack[0], reinterpret_cast<qrun_cmd_t *>(&outer_if));
  // outer_if lives on this function's stack, so the depth goes back to 0 before TearDown clears
  // the IF stack and deletes what it finds.
  qrun_if_depth = 0;
  EXPECT_NE(out().find("^ ERROR"), std::string::npos);
  EXPECT_EQ(hist_newest_number(), 0);
}

TEST_F(AttaTest, Statuses) {
  write_file("empty.sql", "");
  hist_add("kept");
  EXPECT_EQ(qrun_atta_script(""), QRUN_ST_BAD_NAME);
  EXPECT_EQ(qrun_atta_script("missing.sql"), QRUN_ST_NO_FILE);
  EXPECT_EQ(qrun_atta_script("empty.sql"), QRUN_ST_EMPTY_FILE);
  // A refused file must leave the session's own history in place, with its entry and its size
  // unchanged.
  EXPECT_EQ(history_dump(), "1:kept|");
  EXPECT_EQ(qrun_history->size, 250);
}

TEST_F(AttaTest, AFileThatIncludesItselfStopsAt16) {
  write_file("self.sql", "select 1;\n@self.sql\nselect 2;\n");
  session("@self.sql\nselect 3;\n");
  // The session's @ is the first ATTA, and each of the 16 files read issues one more, which makes
  // 17. The last one is refused before its file is read, so "select 1" is seen 16 times; then
  // every level finishes and the session reaches "select 3".
  int atta = 0, selects = 0;
  for (const std::string &m : made) {
    if (m == "ATTA:self.sql") atta++;
    if (m == "SQL:select 1") selects++;
  }
  EXPECT_EQ(atta, 17);     // the 17th is refused
  EXPECT_EQ(selects, 16);  // one per file read
  EXPECT_EQ(made.back(), "SQL:select 3");
  EXPECT_EQ(out(), "Scripts nest too deeply: more than 16 levels.\n");
}

// ---- HELP ---------------------------------------------------------------------

class HelpTest : public ToolsTest {
 protected:
  // The path is relative to the directory in TPE_HELPDIR. Parent folders are made as needed, so
  // "select/into" also creates the folder select.
  static void help_file(const std::string &path, const std::string &content) {
    std::string full = process_dir() + "/" + path;
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    write_file(full, content);
  }
};

TEST_F(HelpTest, SearchOrder) {
  EXPECT_EQ(qrun_help(""), -1);
  EXPECT_EQ(out(), "No help available.\n");
  help_file("help", "general\n");
  EXPECT_EQ(qrun_help(""), 0);
  EXPECT_EQ(out(), "general\n");
  // The longest match wins; within a level the file inside the folder first.
  struct {
    std::vector<const char *> files;
    const char *shown;
  } cases[] = {
      {{"select/into/into", "select/select"}, "select/into/into"},
      {{"select/into", "select/select"}, "select/into"},
      {{"select/into/other", "select/select"}, "select/select"},
      {{"select/other"}, nullptr},
      {{"select"}, "select"},
  };
  for (const auto &c : cases) {
    // The same name is a folder in some cases and a plain file in the last one, so the former tree
    // has to go before new files are written.
    std::filesystem::remove_all(process_dir() + "/select");
    for (const char *f : c.files) help_file(f, std::string(f) + "\n");
    EXPECT_EQ(qrun_help("SELECT \t Into"), c.shown == nullptr ? -1 : 0);
    EXPECT_EQ(out(), c.shown == nullptr ? "No help available.\n" : std::string(c.shown) + "\n");
  }
  // Words keep 12 characters; at most five count.
  help_file("abcdefghijkl", "cut\n");
  EXPECT_EQ(qrun_help("ABCDEFGHIJKLMNOP"), 0);
  EXPECT_EQ(out(), "cut\n");
  help_file("a/b/c/d/e", "five\n");
  EXPECT_EQ(qrun_help("a b c d e f"), 0);
  EXPECT_EQ(out(), "five\n");
  EXPECT_EQ(qrun_help("nothing here"), -1);
  EXPECT_EQ(out(), "No help available.\n");
  // The help directory is shared by the whole process. Emptying it keeps the first check of
  // SearchOrder valid, which needs a directory without a "help" file.
  EXPECT_EQ(test_empty_dir(process_dir()), 0);
}

TEST_F(HelpTest, PausesEvery23LinesAtATerminal) {
  std::string text;
  for (int i = 1; i <= 50; i++) text += "line " + std::to_string(i) + "\n";
  help_file("long", text);
  FILE *answers = tmpfile();
  fputs("\nq\n", answers);
  rewind(answers);
  qrun_pager_answer_fp = answers;
  auto saved = qrun_is_terminal;
  qrun_is_terminal = [](FILE *fp) { return fp == stdin ? 1 : 0; };
  EXPECT_EQ(qrun_help("long"), 0);
  qrun_is_terminal = saved;
  qrun_pager_answer_fp = nullptr;
  fclose(answers);
  std::string shown = out();
  // Lines 1..23, a prompt, 24..46, a prompt answered q.
  EXPECT_NE(shown.find("line 23\n"), std::string::npos);
  EXPECT_NE(shown.find("line 46\n"), std::string::npos);
  EXPECT_EQ(shown.find("line 47\n"), std::string::npos);
  EXPECT_EQ(shown.find("line 1\n"), 0u);

  // A line split between two 255-byte pieces is one line: a first line of
  // 510 bytes fills two pieces, and the pause comes after 22 lines of 15 bytes,
  // never within the long one.
  std::string split(509, 'w');
  split += "\n";
  for (int i = 1; i <= 30; i++) {
    char line[32];
    snprintf(line, sizeof line, "s-line-%07d\n", i);
    split += line;
  }
  help_file("split", split);
  answers = tmpfile();
  fputs("q\n", answers);
  rewind(answers);
  qrun_pager_answer_fp = answers;
  qrun_is_terminal = [](FILE *fp) { return fp == stdin ? 1 : 0; };
  EXPECT_EQ(qrun_help("split"), 0);
  qrun_is_terminal = saved;
  qrun_pager_answer_fp = nullptr;
  fclose(answers);
  shown = out();
  EXPECT_NE(shown.find("s-line-0000022\n"), std::string::npos);
  EXPECT_EQ(shown.find("s-line-0000023\n"), std::string::npos);
  EXPECT_EQ(shown.find(std::string(509, 'w') + "\n"), 0u);

  // Not at a terminal the whole file goes out.
  EXPECT_EQ(qrun_help("long"), 0);
  EXPECT_EQ(out(), text);
  EXPECT_EQ(test_empty_dir(process_dir()), 0);
}

// ---- HOST and the shell ---------------------------------------------------------

TEST_F(ToolsTest, HostRunsTheCommandOrTheShell) {
  // The script records its argument count, so "shell 0" shows a shell started without arguments,
  // for an empty and for a null command alike. "one" without a "shell" line shows that a given
  // command does not go through this script.
  write_file(process_dir() + "/shell.sh", "#!/bin/sh\necho \"shell $#\" >> \"$PWD/host.log\"\n", 0755);
  EXPECT_EQ(qrun_host("echo one >> host.log"), 0);
  EXPECT_EQ(qrun_host(""), 0);
  EXPECT_EQ(qrun_host(nullptr), 0);
  EXPECT_EQ(read_file("host.log"), "one\nshell 0\nshell 0\n");
}

// SPOOL OUT prints the closed spool file through "pr ... | lpr"; recording
// stand-ins for both on PATH show the pipeline the shell call ran.
TEST_F(ToolsTest, SpoolOutRunsPrIntoLpr) {
  mkdir("bin", 0755);
  // The third argument is the file name, after -l72 and -n, so the script prints that file for the
  // pipe. The lpr script marks each line it receives, which proves that the text passed through
  // both.
  write_file("bin/pr", "#!/bin/sh\necho \"pr $*\" >> \"$PWD/print.log\"\ncat \"$3\"\n", 0755);
  write_file("bin/lpr", "#!/bin/sh\nsed 's/^/lpr: /' >> \"$PWD/print.log\"\n", 0755);
  std::string saved_path = getenv("PATH") != nullptr ? getenv("PATH") : "/usr/bin:/bin";
  setenv("PATH", (std::string(dir_) + "/bin:" + saved_path).c_str(), 1);
  qrun_settings_t settings;
  qrun_settings_init(&settings);
  ASSERT_EQ(qrun_spool(&settings, QRUN_SPOOL_FILE, "report.txt"), 0);
  ASSERT_NE(qrun_spool_file, nullptr);
  qrun_file_write(qrun_spool_file, "row 1\nrow 2\n", 12);
  // OUT has to close the file before printing it, so that buffered rows are on disk when pr reads
  // them; the null spool file below confirms the close.
  EXPECT_EQ(qrun_spool(&settings, QRUN_SPOOL_OUT, ""), 0);
  setenv("PATH", saved_path.c_str(), 1);
  EXPECT_EQ(qrun_spool_file, nullptr);
  EXPECT_EQ(read_file("print.log"), "pr -l72 -n report.txt\nlpr: row 1\nlpr: row 2\n");
}

TEST_F(ToolsTest, ShellReportsTheExitStatus) {
  // The result is a wait status and not the exit code itself, so WIFEXITED must hold before
  // WEXITSTATUS means anything.
  int status = qrun_shell("exit 3");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(qrun_shell(nullptr), -1);
}

// The front end blocks SIGINT for its sigwait thread and ignores SIGPIPE;
// the child must still stop on ^C.
TEST_F(ToolsTest, InterruptStopsTheChildAndTheSessionGoesOn) {
  sigset_t block, saved;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  // A blocked signal stays blocked across fork and exec, and an ignored one stays ignored. Without
  // a reset in the child, the sleep below would inherit this mask and not react to SIGINT.
  pthread_sigmask(SIG_BLOCK, &block, &saved);
  struct sigaction ignore = {}, old_pipe = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old_pipe);

  std::atomic<bool> done{false};
  std::thread interrupter([&] {
    std::string pid;
    for (int i = 0; i < 500 && !done; i++) {
      pid = read_file("child.pid");
      // The shell may have created the file without having written it yet. The final newline shows
      // that the whole number is there, so no partial pid is signalled.
      if (pid != "<missing>" && !pid.empty() && pid.back() == '\n') break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done || pid.empty() || pid == "<missing>") return;
    pid_t child = static_cast<pid_t>(atoi(pid.c_str()));
    kill(child, SIGINT);
    // A child that ignores the interrupt gets no 30 seconds of this test.
    for (int i = 0; i < 300 && !done; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // This comes about 3 seconds after the interrupt. The status then shows SIGKILL instead of
    // SIGINT and the time is above 2.5 seconds, so the checks below fail without a long wait.
    if (!done) kill(child, SIGKILL);
  });
  auto start = std::chrono::steady_clock::now();
  // exec keeps the process id, so the number written by the shell is that of the sleep and the
  // signal reaches it directly.
  int status = qrun_shell("echo $$ > child.pid; exec sleep 30");
  // Ends the waiting loops of the thread, so the join returns soon even if the child never wrote
  // its pid.
  done = true;
  interrupter.join();
  auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  sigaction(SIGPIPE, &old_pipe, nullptr);
  // Signal state is restored before the ASSERT, since a failed one leaves the test at once and
  // later tests would run with SIGINT blocked.
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  EXPECT_LT(seconds, 2.5);
  // The session goes on: the next command runs.
  EXPECT_EQ(qrun_host("echo after > after.log"), 0);
  EXPECT_EQ(read_file("after.log"), "after\n");
}

TEST_F(ToolsTest, FlattenAndTheReset) {
  char out_text[QRUN_FILE_TEXT_MAX + 1];
  // Each newline becomes one blank, so the length stays 4. A longer text is cut at
  // QRUN_FILE_TEXT_MAX, and the buffer has one byte more for the closing zero.
  EXPECT_EQ(qrun_text_flatten("a\nb\n", out_text), 4);
  EXPECT_STREQ(out_text, "a b ");
  std::string big(36000, 'x');
  EXPECT_EQ(qrun_text_flatten(big.c_str(), out_text), QRUN_FILE_TEXT_MAX);
  qrun_define_var("a", nullptr, 1, 2, "1");
  qrun_report_reset();
  EXPECT_EQ(qrun_vars.count, 0);
}

}  // namespace
