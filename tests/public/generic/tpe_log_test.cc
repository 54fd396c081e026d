/*
 * Tests the logging module through what it writes to standard output, standard error and its log
 * files, and through the codes it returns. Most tests capture a file descriptor with fd_capture_t,
 * call the module and compare the text exactly, often against lines built by right() and
 * panic_line(). The registry of loggers is shared by the whole process, so the fixture empties it
 * around each test, and a test that registers a real logger removes it before that logger dies.
 * log_dir is set up during static initialisation and gives the file tests a directory whose files
 * slurp() reads back.
 */
#include "public/generic/tpe_log.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "public/os/os_error.h"
#include "public/os/os_mem.h"
#include "public/os/os_timer.h"
#include "public/os/tpe_errcode.h"
#include "tests/support/fd_capture.h"
#include "tests/support/test_fs.h"

namespace {

// Log files of this program go to a private directory: TPE_LOG is cached on
// its first lookup, so it is set before any test runs.
struct log_dir_t {
  // mkdtemp writes the final name over the six X characters, so this has to be a writable array.
  char path[64] = "/tmp/qrun_log_XXXXXX";
  log_dir_t() {
    unsetenv("TPELOGLEVEL");
    unsetenv("YV_SQL_THREAD");
    unsetenv("QRUN_SPIN_UNSET");
    if (mkdtemp(path)) os_setenv("TPE_LOG", path);
  }
  // Runs at normal process exit. A forked child that exited normally would run it too and delete
  // the directory under its parent.
  ~log_dir_t() { test_remove_tree(path); }
};
log_dir_t log_dir;

// Returns an empty string when the file cannot be opened, so a missing file shows up as a text
// mismatch. Text still buffered in an open stream is not seen; the writer has to close or flush
// first.
std::string slurp(const std::string &path) {
  std::string out;
  FILE *f = fopen(path.c_str(), "r");
  if (!f) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  fclose(f);
  return out;
}

// Pads on the left to at least width characters, as printf does with %16s: right("LCK", 16) is 13
// spaces and the name. A longer text comes back whole.
std::string right(const std::string &s, size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

std::string panic_line(const std::string &module, const std::string &func, const std::string &text) {
  return ":\tPANIC - " + right(module, 16) + " " + right(func, 128) + " " + right(text, 256) + " PID " +
         std::to_string(getpid()) + "\n";
}

// Every test starts and ends with an empty registry.
class TpeLog : public ::testing::Test {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  // Overwrites each entry and frees nothing, since the loggers belong to the tests. Other
  // process-wide settings, such as the panic stream and the interrupt check, are not reset here,
  // so a test that changes one has to put it back.
  static void clear() {
    for (auto &e : tpe_logger_table) e = tpe_logger_entry_t{};
  }
};

// The sign of err picks the first line: negative gives ERROR, positive STATUS, zero none. In these
// cases its module name follows the thousands of the magnitude: 28999 gives 28, MID_IDNT, while
// 29000 gives 29, which has no name of its own and falls back to TPEUTIL. The module argument
// affects only the PANIC line. INT32_MIN is a case of its own because its magnitude, 2147483648,
// does not fit an int32_t.
TEST_F(TpeLog, PanicWritesExactErrorStatusAndPanicLines) {
  struct {
    int32_t module;
    const char *func, *text;
    int32_t err;
    const char *first;  // ERROR or STATUS line, or null
    const char *module_name;
  } cases[] = {
      {-1, "hmh_itm_free", "!this", 0, nullptr, "TPEUTIL"},
      {22, "dsn_msh_int", "3", -20000, ":\tERROR -  - SHD error 20000 errno 5\n", "COMM"},
      {0, "f", "t", 17, ":\tSTATUS -  - TPL error 17 errno 5\n", "TPL"},
      {28, "f", "t", -30001, ":\tERROR -  - TPEUTIL error 30001 errno 5\n", "MID_IDNT"},
      {29, "f", "t", -29000, ":\tERROR -  - TPEUTIL error 29000 errno 5\n", "TPEUTIL"},
      {-7, "f", "t", -28999, ":\tERROR -  - MID_IDNT error 28999 errno 5\n", "TPEUTIL"},
      {0, "f", "t", INT32_MIN, ":\tERROR -  - TPEUTIL error 2147483648 errno 5\n", "TPL"},
  };
  for (auto &c : cases) {
    os_set_last_error(5);
    fd_capture_t out(1);
    EXPECT_EQ(tpe_panic(c.module, c.func, c.text, c.err), -1);  // no logger to flush
    std::string want = std::string(c.first ? c.first : "") + panic_line(c.module_name, c.func, c.text);
    EXPECT_EQ(out.text(), want) << c.err;
  }
}

TEST_F(TpeLog, PanicLineKeepsLongTextsWhole) {
  std::string func(200, 'f'), text(300, 't');
  fd_capture_t out(1);
  tpe_panic(3, func.c_str(), text.c_str(), 0);
  EXPECT_EQ(out.text(), panic_line("LCK", func, text));
}

TEST_F(TpeLog, PanicReportsGoToStandardErrorWhenAskedAndOtherLinesStay) {
  os_set_last_error(0);
  tpe_panic_to_stderr(true);
  {
    fd_capture_t out(1);
    fd_capture_t err(2);
    tpe_panic(21, "f", "t", -21001);
    tpe_log(0, "plain\n");
    EXPECT_EQ(err.text(), ":\tERROR -  - VM error 21001 errno 0\n" + panic_line("VM", "f", "t"));
    EXPECT_EQ(out.text(), "plain\n");
  }
  // Left on, the switch would send the panic lines of later tests to standard error, where their
  // captures of descriptor 1 would miss them.
  tpe_panic_to_stderr(false);
  fd_capture_t out(1);
  tpe_panic(3, "g", "u", 0);
  EXPECT_EQ(out.text(), panic_line("LCK", "g", "u"));
}

// With no logger there is no level to filter by, so even level 99 prints. The -1 reports the
// missing logger, not a failed write.
TEST_F(TpeLog, WithoutLoggerEveryLevelPrintsAndAnswersMinusOne) {
  fd_capture_t out(1);
  EXPECT_EQ(tpe_log(0, "a%d\n", 1), -1);
  EXPECT_EQ(tpe_log(3, "b%s\n", "x"), -1);
  EXPECT_EQ(tpe_log(99, "c\n"), -1);
  EXPECT_EQ(out.text(), "a1\nbx\nc\n");
  EXPECT_EQ(tpe_log_flush(), -1);
}

// The boundary lies between 32766 and 32767 characters. A line over it is dropped whole, not cut,
// and the result is -1 either way, so only the captured text tells the two apart.
TEST_F(TpeLog, WithoutLoggerATooLongLineIsDropped) {
  struct {
    size_t length;
    bool printed;
  } cases[] = {{100, true}, {32766, true}, {32767, false}, {40000, false}};
  for (auto &c : cases) {
    std::string text(c.length, 'x');
    fd_capture_t out(1);
    EXPECT_EQ(tpe_log(0, "%s", text.c_str()), -1);
    EXPECT_EQ(out.text(), c.printed ? text : "") << c.length;
  }
}

TEST_F(TpeLog, LevelNamesAreExactAndCaseSensitive) {
  struct {
    const char *value;
    int32_t level;
  } cases[] = {{nullptr, 0}, {"", 0},      {"LOG_1", 1},  {"LOG_2", 2}, {"LOG_3", 3},
               {"log_1", 0}, {"LOG_4", 0}, {"LOG_1 ", 0}, {"LOG_", 0},  {"3", 0}};
  for (auto &c : cases) EXPECT_EQ(tpe_log_parse_level(c.value), c.level) << (c.value ? c.value : "null");
}

TEST_F(TpeLog, RegisteredLoggerFiltersByLevelAndWritesBareText) {
  int32_t status = 1;
  auto *logger = new sql_msg_logger_t(new tools_sql_msg_io_t(&status));
  ASSERT_NE(logger, nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(logger->level, 0);  // TPELOGLEVEL is unset here
  ASSERT_EQ(tpe_log_register(logger, tpe_log_thread_key()), 0);
  {
    fd_capture_t out(1);
    // A filtered message answers 0 just like a written one; a message passes when its level is not
    // above the logger's.
    EXPECT_EQ(tpe_log(1, "hidden\n"), 0);
    EXPECT_EQ(tpe_log(0, "shown %d\n", 7), 0);
    EXPECT_EQ(out.text(), "shown 7\n");
  }
  logger->level = 3;
  {
    fd_capture_t out(1);
    EXPECT_EQ(tpe_log(1, "one\n"), 0);
    EXPECT_EQ(tpe_log(3, "three\n"), 0);
    EXPECT_EQ(tpe_log(4, "four\n"), 0);
    EXPECT_EQ(tpe_log_flush(), 0);
    EXPECT_EQ(out.text(), "one\nthree\n");
  }
  {
    // A line that does not fit the logger's buffer is not written at all.
    std::string big(TPE_LOG_LINE_SIZE, 'y');
    fd_capture_t out(1);
    // The full TPE_LOG_LINE_SIZE characters leave no room for a terminator. Starting two
    // characters later gives a text two shorter, which fits.
    EXPECT_EQ(tpe_log(0, "%s", big.c_str()), -1);
    EXPECT_EQ(tpe_log(0, "%s", big.c_str() + 2), 0);  // 33,022 characters fit
    EXPECT_EQ(out.text(), big.substr(2));
  }
  {
    // The PANIC line still appears when the ERROR line goes through a logger.
    os_set_last_error(0);
    fd_capture_t out(1);
    // With a logger to flush the result is 0, where a panic without one answers -1.
    EXPECT_EQ(tpe_panic(21, "f", "t", -21001), 0);
    EXPECT_EQ(out.text(), ":\tERROR -  - VM error 21001 errno 0\n" + panic_line("VM", "f", "t"));
  }
  // Unregistering does not free the logger, and it has to come first: after a delete the table
  // would hold a dangling pointer.
  EXPECT_EQ(tpe_log_unregister(), 0);
  delete logger;
}

// A message-I/O object whose header and write answer what it is told to.
class scripted_io_t : public tools_sql_msg_io_t {
 public:
  scripted_io_t(int32_t header_rc, int16_t header_length, int32_t write_rc)
      : tools_sql_msg_io_t(nullptr),
        header_rc_(header_rc),
        header_length_(header_length),
        write_rc_(write_rc) {}
  // The base class fills the buffer, then only the length and the result are replaced, so a case
  // can report a negative length.
  int32_t header(char *buf, int32_t capacity, int16_t *length) override {
    tools_sql_msg_io_t::header(buf, capacity, length);
    *length = header_length_;
    return header_rc_;
  }
  int32_t write(const char *, int32_t) override {
    writes++;
    return write_rc_;
  }
  int writes = 0;

 private:
  int32_t header_rc_;
  int16_t header_length_;
  int32_t write_rc_;
};

// The logger hands back the first failure unchanged. A header error or a negative length ends the
// call before anything is written, and a write result of -1 or -7 comes back as it is.
TEST_F(TpeLog, LoggerPassesOnWhatItsIoObjectReports) {
  struct {
    const char *what;
    int32_t header_rc;
    int16_t header_length;
    int32_t write_rc, result;
    int writes;
  } cases[] = {{"both succeed", 0, 0, 0, 0, 1},
               {"no date for the header", TPE_LOG_ERR_DATE, 0, 0, TPE_LOG_ERR_DATE, 0},
               {"negative header length", 0, -1, 0, -1, 0},
               {"short write", 0, 0, -1, -1, 1},
               {"other write failure", 0, 0, -7, -7, 1}};
  for (auto &c : cases) {
    auto *io = new scripted_io_t(c.header_rc, c.header_length, c.write_rc);
    sql_msg_logger_t logger(io);
    EXPECT_EQ(logger.log(0, "x%d\n", 1), c.result) << c.what;
    // Checked before the tpe_log call below, which can add another write to the count.
    EXPECT_EQ(io->writes, c.writes) << c.what;
    // The entry point folds every failure into -1.
    ASSERT_EQ(tpe_log_register(&logger, tpe_log_thread_key()), 0);
    EXPECT_EQ(tpe_log(0, "y\n"), c.result ? -1 : 0) << c.what;
    EXPECT_EQ(tpe_log_unregister(), 0);
  }
}

TEST_F(TpeLog, OtherThreadsDoNotUseThisThreadsLogger) {
  int32_t status = 0;
  sql_msg_logger_t logger(new tools_sql_msg_io_t(&status));
  logger.level = 0;
  ASSERT_EQ(tpe_log_register(&logger, tpe_log_thread_key()), 0);
  int32_t other_key = 0, other_found = 0;
  // The thread stores its results through references, so they may be read only after join().
  std::thread t([&] {
    other_key = tpe_log_thread_key();
    sql_msg_logger_t *l = nullptr;
    other_found = tpe_log_find(&l);
  });
  t.join();
  // With the per-thread switch on (YV_SQL_THREAD unset) keys are thread ids.
  EXPECT_NE(other_key, tpe_log_thread_key());
  EXPECT_EQ(other_found, -1);
  sql_msg_logger_t *mine = nullptr;
  EXPECT_EQ(tpe_log_find(&mine), 0);
  EXPECT_EQ(mine, &logger);
  EXPECT_EQ(tpe_log_unregister(), 0);
}

TEST_F(TpeLog, RegistryHolds202LoggersAndReusesTheFirstFreeEntry) {
  // Keys are negative so that none can equal this process's thread id.
  sql_msg_logger_t *fake = reinterpret_cast<sql_msg_logger_t *>(&tpe_logger_table[0]);  // never called
  for (int i = 0; i < TPE_LOG_TABLE_SIZE; i++) ASSERT_EQ(tpe_log_register(fake, -1000 - i), 0) << i;
  EXPECT_EQ(tpe_log_register(fake, -5), TPE_ERR_INTERNAL);
  // Freeing an entry in the middle shows that registration takes the first free place: -77 lands
  // in entry 7 and the table is full again.
  tpe_logger_table[7] = tpe_logger_entry_t{};
  EXPECT_EQ(tpe_log_register(fake, -77), 0);
  EXPECT_EQ(tpe_logger_table[7].key, -77);
  EXPECT_EQ(tpe_logger_table[7].used, 1);

  // Not registered under this thread's key: nothing found, nothing to remove.
  sql_msg_logger_t *found = nullptr;
  EXPECT_EQ(tpe_log_find(&found), -1);
  EXPECT_EQ(tpe_log_unregister(), TPE_ERR_INTERNAL);
}

// One key may be registered twice. From an empty table a takes entry 0 and b entry 1; lookup and
// removal both stop at the first match, so b stays hidden until a is removed.
TEST_F(TpeLog, TheFirstEntryWithTheKeyDecides) {
  int32_t key = tpe_log_thread_key();
  sql_msg_logger_t *a = reinterpret_cast<sql_msg_logger_t *>(0x10),
                   *b = reinterpret_cast<sql_msg_logger_t *>(0x20);
  ASSERT_EQ(tpe_log_register(a, key), 0);
  ASSERT_EQ(tpe_log_register(b, key), 0);
  sql_msg_logger_t *found = nullptr;
  EXPECT_EQ(tpe_log_find(&found), 0);
  EXPECT_EQ(found, a);
  EXPECT_EQ(tpe_log_unregister(), 0);
  EXPECT_EQ(tpe_logger_table[0].used, 0);
  EXPECT_EQ(tpe_logger_table[1].used, 1);
  EXPECT_EQ(tpe_log_find(&found), 0);
  EXPECT_EQ(found, b);
  EXPECT_EQ(tpe_log_unregister(), 0);
}

TEST_F(TpeLog, HeaderCarriesTimestampIdAndPrefix) {
  yv_sql_msg_io_t io;
  EXPECT_EQ(io.stream(), stdout);
  char buf[512];
  int16_t len = -1;
  EXPECT_EQ(io.header(buf, sizeof buf, &len), 0);
  EXPECT_EQ(len, 0);
  EXPECT_STREQ(buf, "");

  std::string long_prefix(300, 'p');
  EXPECT_EQ(io.set_format(0, 0, long_prefix.c_str()), 0);
  EXPECT_EQ(strlen(io.prefix), 255u);
  EXPECT_EQ(io.set_format(0, 1, "pfx: "), 0);
  EXPECT_EQ(io.header(buf, sizeof buf, &len), 0);
  std::string want = std::to_string(getpid()) + ", pfx: ";  // main thread: thread id = process id
  EXPECT_EQ(std::string(buf), want);
  EXPECT_EQ(len, (int16_t)want.size());

  EXPECT_EQ(io.set_format(1, 0, nullptr), 0);
  EXPECT_EQ(io.header(buf, sizeof buf, &len), 0);
  int y, mo, d, h, mi, s;
  // Zeroed because %2c stores two characters and no terminator. A result of 7 below means that six
  // time fields and the separator were read.
  char tail[8] = {};
  EXPECT_EQ(sscanf(buf, "%d/%d/%d/ %d:%d:%d%2c", &y, &mo, &d, &h, &mi, &s, tail), 7) << buf;
  EXPECT_STREQ(tail, ", ");
  EXPECT_GE(y, 2024);
  EXPECT_EQ(len, (int16_t)strlen(buf));

  // A header that does not fit its buffer is refused, not overrun.
  EXPECT_EQ(io.set_format(1, 1, long_prefix.c_str()), 0);
  // The prefix was cut to 255 characters, which with a terminator fill all 256 bytes, so nothing
  // is left for the timestamp and the id.
  EXPECT_EQ(io.header(buf, 256, &len), -1);
  EXPECT_EQ(io.not_supported(), -1);
}

TEST_F(TpeLog, ToolsHeaderIsEmpty) {
  int32_t status = 9;
  tools_sql_msg_io_t io(&status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(io.stream(), stdout);
  io.set_format(1, 1, "x");
  char buf[16] = "junk";
  int16_t len = 5;
  EXPECT_EQ(io.header(buf, sizeof buf, &len), 0);
  EXPECT_EQ(len, 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(io.zero_length(&len), 0);
}

TEST_F(TpeLog, WriteReportsAShortWrite) {
  yv_sql_msg_io_t io;
  fd_capture_t out(1);
  EXPECT_EQ(io.write(nullptr, 5), 0);
  EXPECT_EQ(io.write("abc", 3), 0);
  // Three characters go out although four were asked for, so the call reports -1 and yet adds the
  // second "abc" to the output.
  EXPECT_EQ(io.write("abc", 4), -1);
  EXPECT_EQ(out.text(), "abcabc");
}

TEST_F(TpeLog, ReopenLeavesStandardOutputOpen) {
  yv_sql_msg_io_t io;
  ASSERT_EQ(io.stream(), stdout);
  EXPECT_EQ(io.reopen("qrun_reopen.log", 0), 0);
  EXPECT_NE(io.stream(), stdout);
  EXPECT_EQ(io.write("to file\n", 8), 0);
  // Standard output still works after the object let go of it.
  {
    fd_capture_t out(1);
    EXPECT_GT(printf("still here\n"), 0);
    EXPECT_EQ(out.text(), "still here\n");
  }
  EXPECT_GE(fileno(stdout), 0);
  // Reopening a file closes it and opens the next one, with the id appended.
  EXPECT_EQ(io.reopen("qrun_second", 1), 0);
  EXPECT_EQ(io.write("second\n", 7), 0);
  // The first file needs no flush because the second reopen closed it. The second is still open in
  // io, so it is flushed before slurp() reads it.
  EXPECT_EQ(slurp(std::string(log_dir.path) + "/qrun_reopen.log"), "to file\n");
  fflush(io.stream());
  EXPECT_EQ(slurp(std::string(log_dir.path) + "/qrun_second_" + std::to_string(getpid())), "second\n");
}

TEST_F(TpeLog, ReopenRefusesAPathThatDoesNotFit) {
  yv_sql_msg_io_t io;
  std::string name(250, 'n');
  // A refused path still costs the object its old stream: the stream is null afterwards, and a
  // further reopen answers 0 without opening anything.
  EXPECT_EQ(io.reopen(name.c_str(), 0), -1);
  EXPECT_EQ(io.stream(), nullptr);
  EXPECT_EQ(io.reopen("anything", 0), 0);  // no stream: nothing to do
  EXPECT_EQ(io.stream(), nullptr);
}

TEST_F(TpeLog, FileLoggerAppendsToSqlServerLog) {
  int32_t status = -1;
  auto *io = new yv_sql_msg_io_t(&status);
  ASSERT_EQ(status, 0);
  io->set_format(0, 0, "[q] ");
  {
    sql_msg_logger_t logger(io);
    logger.level = 1;
    EXPECT_EQ(logger.log(1, "n=%d\n", 3), 0);
    EXPECT_EQ(logger.log(2, "dropped\n"), 0);
    EXPECT_EQ(logger.put_text(0, "text\n"), 0);
    // A null text still gets its header, which is the lone "[q] " at the end of the file. A text
    // above the level gets no header either.
    EXPECT_EQ(logger.put_text(0, nullptr), 0);
    EXPECT_EQ(logger.put_text(2, "dropped\n"), 0);
    EXPECT_EQ(logger.flush(), 0);
  }  // the logger closes its file
  EXPECT_EQ(slurp(std::string(log_dir.path) + "/sql_server.log"), "[q] n=3\n[q] text\n[q] ");
}

// --- operations that nothing in the system calls --------------------------------

TEST_F(TpeLog, ReportLinesOnTheirOwn) {
  os_set_last_error(12);
  {
    fd_capture_t out(1);
    EXPECT_EQ(tpe_log_error_line(-4001), -1);
    EXPECT_EQ(tpe_log_error_line(0), -1);
    EXPECT_EQ(tpe_panic_line(-1, "fn", "why"), -1);
    EXPECT_EQ(out.text(), ":\tERROR -  - LOG error 4001 errno 12\n" + panic_line("TPEUTIL", "fn", "why"));
  }
  tpe_log_read_level();
  EXPECT_EQ(tpe_log_level, 0);  // TPELOGLEVEL is unset here
  EXPECT_EQ(tpe_log_stream, stderr);
}

int32_t interrupted_when_a_is_set(void *a, void *, void *, void *) { return a != nullptr; }

TEST_F(TpeLog, InterruptCheckAndCopies) {
  int x = 0;
  EXPECT_EQ(tpe_check_interrupt(&x, nullptr, nullptr, nullptr), 0);  // none set
  tpe_set_interrupt_check(interrupted_when_a_is_set);
  EXPECT_EQ(tpe_check_interrupt(&x, nullptr, nullptr, nullptr), TPE_LOG_ERR_INTERRUPTED);
  EXPECT_EQ(tpe_check_interrupt(nullptr, &x, &x, &x), 0);
  tpe_set_interrupt_check(nullptr);

  unsigned char src[4] = {1, 2, 3, 4}, dst[5] = {9, 9, 9, 9, 9};
  tpe_copy2(dst, src);
  EXPECT_EQ(memcmp(dst, "\x01\x02\x09\x09\x09", 5), 0);
  // The target starts one byte in, so the copy has to cope with an odd address. dst[0] keeps the 1
  // of the two-byte copy and the next four bytes become 1 2 3 4.
  tpe_copy4(dst + 1, src);
  EXPECT_EQ(memcmp(dst, "\x01\x01\x02\x03\x04", 5), 0);
}

void handler_one(int) {}
void handler_two(int) {}

// A result of 0 means the call was accepted, 1 that a real handler was already there and stays.
// SIG_DFL and SIG_IGN do not count as handlers.
TEST_F(TpeLog, SignalHandlerKeepsAnInstalledOne) {
  signal(SIGUSR1, SIG_DFL);
  EXPECT_EQ(tpe_set_signalhandler(SIGUSR1, handler_one), 0);
  EXPECT_EQ(tpe_set_signalhandler(SIGUSR1, handler_two), 1);
  struct sigaction now;
  sigaction(SIGUSR1, nullptr, &now);
  EXPECT_EQ(now.sa_handler, handler_one);  // the earlier handler is put back
  signal(SIGUSR1, SIG_IGN);
  EXPECT_EQ(tpe_set_signalhandler(SIGUSR1, handler_two), 0);
  signal(SIGUSR1, SIG_DFL);
  EXPECT_EQ(tpe_set_signalhandler(20, handler_two), 0);  // accepted and ignored

  fd_capture_t out(1), err(2);
  EXPECT_EQ(tpe_set_signalhandler(SIGKILL, handler_one), -1);
  EXPECT_EQ(err.text().rfind("tpe_set_signalhandler: ", 0), 0u);
  EXPECT_EQ(out.text(), "Handler for signal 9 not set\n");
}

// These are raw wait statuses. The exit code sits above the low byte, so 0x0100 is exit status 1.
// A low byte of 0x7f means stopped, so 0x057f is signal 5. In 0x0089 the 0x80 bit is the core-dump
// flag, and 9 remains.
TEST_F(TpeLog, ExitStatusLines) {
  struct {
    int32_t server, status;
    const char *want;
  } cases[] = {{3, 0, "Server 3 done: "},
               {3, 0x0100, "Server 3 exited with status 1: "},
               {4, 0x057f, "Server 4 stopped due to signal 5: "},
               {5, 0x0009, "Server 5 terminated due to signal 9: "},
               {6, 0x0089, "Server 6 terminated due to signal 9: "}};
  for (auto &c : cases) {
    char before[64], after[64];
    // Taken before and after the call because the second may change in between; either text is
    // accepted.
    os_ctime_text(time(nullptr), before, sizeof before);
    fd_capture_t out(1);
    EXPECT_EQ(tpe_log_exit_status(c.server, c.status), -1);
    std::string text = out.text();
    os_ctime_text(time(nullptr), after, sizeof after);
    // The time is the asctime text with its own line end, then one more.
    EXPECT_TRUE(text == c.want + std::string(before) + "\n" || text == c.want + std::string(after) + "\n")
        << text;
  }
  fd_capture_t out(1), err(2);
  tpe_log_exit_status(-1, 0);
  EXPECT_EQ(err.text().rfind("wait: ", 0), 0u);
  std::string text = out.text();
  EXPECT_EQ(text.rfind(": ", 0), 0u);
  // Two characters for ": ", 25 for the time text with its own line end, and one more line end.
  EXPECT_EQ(text.size(), 2 + 25 + 1u);
}

TEST_F(TpeLog, DebugSpinWaitAnnouncesItselfAndWaits) {
  EXPECT_EQ(tpe_debug_spin_wait("QRUN_SPIN_UNSET", "tag"), nullptr);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(fds[1], 1);
    os_setenv("QRUN_SPIN", "on");
    tpe_debug_spin_wait("QRUN_SPIN", "tag");
    _exit(3);  // never reached
  }
  // The parent gives up its write end so that read() returns 0 if the child dies, instead of
  // waiting on a pipe the parent itself holds open.
  close(fds[1]);
  std::string got;
  struct pollfd p = {fds[0], POLLIN, 0};
  // The announcement may arrive in pieces, so they are gathered up to the blank line. Ten seconds
  // without data end the loop, and the comparison then fails.
  while (got.find("\n\n") == std::string::npos && poll(&p, 1, 10000) == 1) {
    char buf[256];
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  int status = 0;
  // WNOHANG gives 0 while the child runs; had the child left the wait, its process id would come
  // back.
  EXPECT_EQ(waitpid(child, &status, WNOHANG), 0);  // still waiting
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  close(fds[0]);
  EXPECT_EQ(got, "<tag:QRUN_SPIN=on> Pid " + std::to_string(child) + ": spin waiting\n\n");
}

}  // namespace
