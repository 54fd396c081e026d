/*
 * Covers the system layer: option scanning, credentials from the environment, the version banner,
 * path conversion, file wrappers, signals, error texts and process control. Most groups compare a
 * call's result with its side effects, such as the scan index, the captured standard error or the
 * last error. Environment variables, the exit hook and signal handlers belong to the whole
 * process, so tests that change them put them back. Calls that end the process run under death
 * tests, which use a child process.
 */
#include "public/os/os_sys.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "public/os/os_error.h"
#include "public/os/os_mem.h"
#include "public/os/tpe_errcode.h"

namespace {

// A colon after a letter means that it takes a value: s, u, a, p, m and S do, while h, w, d and n
// stand alone.
const char kLetters[] = "hs:u:a:p:wm:dnS:";

struct getopt_case_t {
  std::vector<const char *> words;  // argv without argv[0]
  int32_t result;
  const char *argument;  // null: no argument
  int32_t index;
};

TEST(OsGetopt, OneCallTable) {
  // The index counts consumed words from 1. "-s file.sql" uses two and ends at 3, while
  // "-sfile.sql" uses one and ends at 2. "-hd" yields h and already ends at 2, so the d is dropped
  // rather than scanned as a second option. An unknown letter comes back as itself, and a missing
  // value shows only as a null argument.
  const getopt_case_t cases[] = {
      {{"-s", "file.sql"}, 's', "file.sql", 3},
      {{"-sfile.sql"}, 's', "file.sql", 2},
      {{"-s"}, 's', nullptr, 2},
      {{"-x"}, 'x', nullptr, 2},
      {{"-hd"}, 'h', nullptr, 2},
      {{"-h", "x"}, 'h', nullptr, 2},
      {{"target"}, -1, nullptr, 1},
      {{"-"}, 0, nullptr, 2},
      {{"-:"}, ':', nullptr, 2},  // ':' is never an option letter
      {{}, -1, nullptr, 1},
      {{"-S", "-u"}, 'S', "-u", 3},  // a value may begin with '-'
  };
  for (const getopt_case_t &c : cases) {
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>("qrun"));
    for (const char *w : c.words) argv.push_back(const_cast<char *>(w));
    // The vector ends in a null pointer like a real argv, and the count passed below leaves that
    // entry out.
    argv.push_back(nullptr);
    os_getopt_state_t st;
    os_getopt_reset(&st);
    int32_t r = os_getopt(&st, static_cast<int32_t>(argv.size() - 1), argv.data(), kLetters);
    std::string label = c.words.empty() ? "(none)" : c.words[0];
    EXPECT_EQ(r, c.result) << label;
    if (c.argument)
      EXPECT_STREQ(os_getopt_arg(&st), c.argument) << label;
    else
      EXPECT_EQ(os_getopt_arg(&st), nullptr) << label;
    EXPECT_EQ(os_getopt_index(&st), c.index) << label;
  }
}

TEST(OsGetopt, FullScanStopsAtFirstPositionalWord) {
  char *argv[] = {const_cast<char *>("qrun"), const_cast<char *>("-u"),
                  const_cast<char *>("bob"),  const_cast<char *>("-w"),
                  const_cast<char *>("-m5"),  const_cast<char *>("6597@host:db"),
                  const_cast<char *>("-h"),   nullptr};
  // The state is used without os_getopt_reset, so its declaration alone must leave it ready to
  // scan.
  os_getopt_state_t st;
  std::string seen;
  std::vector<std::string> values;
  int32_t c;
  while ((c = os_getopt(&st, 7, argv, kLetters)) != -1) {
    seen += static_cast<char>(c);
    values.push_back(os_getopt_arg(&st) ? os_getopt_arg(&st) : "-");
  }
  EXPECT_EQ(seen, "uwm");
  EXPECT_EQ(values, (std::vector<std::string>{"bob", "-", "5"}));
  // Index 5 is "6597@host:db": -u and bob take 1 and 2, -w takes 3 and -m5 takes 4. The -h behind
  // it is not reached.
  EXPECT_EQ(os_getopt_index(&st), 5);
  EXPECT_EQ(os_getopt(&st, 7, argv, kLetters), -1);  // stays on the positional word
  EXPECT_EQ(os_getopt_index(&st), 5);
}

TEST(OsGetopt, BadStateAndNullWordsAreEndOfScan) {
  char *argv[] = {const_cast<char *>("qrun"), nullptr, const_cast<char *>("-h")};
  os_getopt_state_t st;
  EXPECT_EQ(os_getopt(&st, 3, argv, kLetters), -1);  // null word
  // Puts the index outside the three words on either side; both must end the scan before argv is
  // read there.
  st.index = -4;
  EXPECT_EQ(os_getopt(&st, 3, argv, kLetters), -1);
  st.index = 99;
  EXPECT_EQ(os_getopt(&st, 3, argv, kLetters), -1);
  EXPECT_EQ(os_getopt(nullptr, 3, argv, kLetters), -1);
}

// --- credentials ------------------------------------------------------------

class OsEnvCredentials : public ::testing::Test {
 protected:
  // Drops what earlier lookups may have kept, so each test starts from the current environment.
  void SetUp() override { os_getenv_release(); }
  void TearDown() override {
    unsetenv("YV_USER");
    unsetenv("YV_PASSWD");
    os_getenv_release();
  }
};

TEST_F(OsEnvCredentials, LengthLimitAndUntouchedBufferOnFailure) {
  std::string u64(64, 'u'), u65(65, 'u');
  char out[80];
  memset(out, '#', sizeof out);

  EXPECT_EQ(tpe_get_env_user(" ", out), TPE_ERR_INVALID_USER);  // unset
  EXPECT_EQ(out[0], '#');

  setenv("YV_USER", u65.c_str(), 1);
  // 65 characters is one over the limit. The buffer stays untouched, so the length must be checked
  // before anything is copied.
  EXPECT_EQ(tpe_get_env_user(" ", out), -20088);
  EXPECT_EQ(out[0], '#');

  // Released before a value already read is replaced. The earlier change from unset to set needed
  // no release, and neither does YV_PASSWD below.
  os_getenv_release();
  setenv("YV_USER", u64.c_str(), 1);
  EXPECT_EQ(tpe_get_env_user(" ", out), 0);
  EXPECT_EQ(std::string(out), u64);

  EXPECT_EQ(tpe_get_env_password(" ", "u", out), TPE_ERR_ACCESS_DENIED);
  // An empty password counts as set and succeeds; only an unset variable is denied.
  setenv("YV_PASSWD", "", 1);
  EXPECT_EQ(tpe_get_env_password(" ", "u", out), 0);
  EXPECT_STREQ(out, "");
}

// --- banner -----------------------------------------------------------------

std::string banner_of(const char *path) {
  ::testing::internal::CaptureStderr();
  print_version_banner(path);
  return ::testing::internal::GetCapturedStderr();
}

TEST(OsBanner, ExactLayout) {
  std::string line1 = std::string("Vandrel/qrun Version ") + os_version_text();
  std::string line3 = "(c) Copyright Vandrel";
  std::string line4 = "All rights reserved.";
  // Half the space left in a 45-column line. The indent follows the printf rule for one blank in a
  // field of width n: a negative n pads to -n columns, and 0 still prints the blank itself.
  int n = (45 - static_cast<int>(line1.size())) / 2;
  std::string indent(n > 0 ? n : (n < 0 ? -n : 1), ' ');
  // The last two lines are right-aligned to 45 columns: the 21 characters of line3 get 24 blanks
  // in front, the 20 of line4 get 25.
  std::string expected = "\n\n\t\t" + indent + line1 + "\n\t\t" + "\n\t\t" +
                         std::string(45 - line3.size(), ' ') + line3 + "\n\t\t" +
                         std::string(45 - line4.size(), ' ') + line4 + "\n\n";
  EXPECT_EQ(banner_of("C:\\tools\\bin\\qrun"), expected);
  EXPECT_EQ(banner_of("/usr/local/bin/qrun"), expected);
  EXPECT_EQ(banner_of("qrun"), expected);  // no separator: the whole path
  EXPECT_EQ(banner_of(nullptr), "");
}

TEST(OsBanner, LongProgramNameIsCutAndLeftAligned) {
  std::string name(300, 'q');
  std::string out = banner_of(name.c_str());
  // Line 1 is cut to 111 characters; a negative indent pads on the right.
  std::string line1 = ("Vandrel/" + name).substr(0, 111);
  // (45 - 111) / 2 is -33, so the expected start has one blank plus 32 more before the text.
  int n = (45 - 111) / 2;
  std::string expected_start = "\n\n\t\t" + std::string(" ") + std::string(-n - 1, ' ') + line1;
  EXPECT_EQ(out.substr(0, expected_start.size()), expected_start);
}

// --- paths and files --------------------------------------------------------

TEST(OsPaths, NativePathConvertsEveryBackslash) {
  char p[] = "\\\\srv\\share\\lib\\sql_conf";
  // The conversion happens in place and returns the same pointer, so the argument must be a
  // writable array and not a literal.
  EXPECT_EQ(os_native_path(p), p);
  EXPECT_STREQ(p, "//srv/share/lib/sql_conf");
  EXPECT_EQ(os_native_path(nullptr), nullptr);
  // The source is a literal that cannot be written to, so the converted text has to live in the
  // object.
  os_native_name_t n("a\\b/c");
  EXPECT_STREQ(n.name, "a/b/c");
}

TEST(OsPaths, FileWrappersSeeNativeNames) {
  char dir[] = "/tmp/qrun_os_sysXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string design = std::string(dir) + "\\f.txt";  // as the design builds it
  FILE *fp = os_fopen(design.c_str(), "w");
  ASSERT_NE(fp, nullptr);
  fputs("x", fp);
  fclose(fp);
  EXPECT_EQ(os_is_regular_file(design.c_str()), 1);
  EXPECT_EQ(os_is_regular_file(dir), 0);
  EXPECT_EQ(os_is_regular_file((std::string(dir) + "\\none").c_str()), 0);
  EXPECT_EQ(os_unlink(design.c_str()), 0);
  EXPECT_EQ(os_is_regular_file(design.c_str()), 0);
  EXPECT_NE(os_unlink(design.c_str()), 0);
  EXPECT_EQ(os_fopen(nullptr, "r"), nullptr);
  EXPECT_EQ(os_is_regular_file(nullptr), 0);
  rmdir(dir);
}

TEST(OsSys, VersionAndStreams) {
  int32_t major = 0, minor = -1;
  EXPECT_EQ(os_get_version(&major, &minor), 0);
  EXPECT_EQ(major, 6);
  EXPECT_EQ(os_fileno(stdin), 0);
  EXPECT_EQ(os_fileno(nullptr), -1);
  EXPECT_EQ(os_getpid(), static_cast<int32_t>(getpid()));
  EXPECT_EQ(os_enable_printf_count(), 0);
  EXPECT_EQ(os_sighold(2), 0);
  // Undoes the hold on signal 2, which would otherwise stay blocked for the tests that follow.
  EXPECT_EQ(os_sigrelse(2), 0);
  EXPECT_EQ(os_sleep(0), 0);
  // The result is the argument itself, even when it is negative.
  EXPECT_EQ(os_sleep_ms(-5), -5);
  EXPECT_EQ(os_sleep_ms(1), 1);
}

void note_signal(int) {}

TEST(OsSys, SignalTwentyInstallsNothing) {
  struct sigaction before;
  sigaction(20, nullptr, &before);
  EXPECT_EQ(os_signal(OS_SIGNAL_IGNORED, note_signal), nullptr);
  struct sigaction after;
  sigaction(20, nullptr, &after);
  // Reading the handler through sigaction shows that the call left it alone, which a null result
  // by itself would not prove.
  EXPECT_EQ(after.sa_handler, before.sa_handler);

  os_sighandler_t old = os_signal(SIGUSR1, note_signal);
  // Puts the old handler back, and the returned previous handler proves that note_signal had been
  // installed.
  EXPECT_EQ(os_signal(SIGUSR1, old), note_signal);
}

// --- errors -----------------------------------------------------------------

TEST(OsErrors, TextsOfErrnoAndClassifiedNumbers) {
  EXPECT_STREQ(os_error_text(ENOENT), "No such file or directory");
  EXPECT_STREQ(os_error_text(OS_ERR_CONNRESET), strerror(ECONNRESET));
  EXPECT_STREQ(os_error_text(OS_ERR_WOULDBLOCK), strerror(EAGAIN));
  EXPECT_STREQ(os_error_text(99999), "No Error Message Available for error# 99999, 22\n");
}

TEST(OsErrors, ReportErrorLine) {
  os_set_last_error(ENOENT);
  ::testing::internal::CaptureStderr();
  int32_t n = os_report_error("tag()", "value %d", 7);
  std::string out = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "tag(): value 7 No such file or directory\n");
  // The result counts only the last piece, a blank, 25 characters of error text and a newline, so
  // 27 rather than the length of the whole line.
  EXPECT_EQ(n, static_cast<int32_t>(strlen(" No such file or directory\n")));
}

// --- exit hook and threads --------------------------------------------------

int exit_status_seen = -1;
void record_exit(int status) { exit_status_seen = status; }

TEST(OsProcess, ExitHookAndDefault) {
  os_set_program_exit(record_exit);
  // The hook returns, so os_program_exit returns here too. Code that calls it cannot rely on it to
  // stop while a hook is set.
  os_program_exit(3);
  EXPECT_EQ(exit_status_seen, 3);
  os_set_program_exit(nullptr);
  EXPECT_EXIT(os_program_exit(4), ::testing::ExitedWithCode(4), "");
}

TEST(OsProcess, ModuleFileNameAndShortPath) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  // readlink does not terminate its result, hence the byte kept free above.
  self[n] = '\0';
  char buf[4096];
  EXPECT_EQ(os_get_module_file_name(nullptr, buf, sizeof buf), static_cast<uint32_t>(n));
  EXPECT_STREQ(buf, self);
  // Too small: cut and terminated, the result is the size, the last error 122.
  char small[8];
  os_set_last_error(0);
  EXPECT_EQ(os_get_module_file_name(nullptr, small, sizeof small), sizeof small);
  EXPECT_EQ(std::string(small), std::string(self, 7));
  EXPECT_EQ(os_last_error(), 122u);

  // The short form of an existing path is the path itself.
  EXPECT_EQ(os_get_short_path_name(self, buf, sizeof buf), static_cast<uint32_t>(n));
  EXPECT_STREQ(buf, self);
  memset(small, '#', sizeof small);
  // A short buffer is handled differently from the module name: nothing is written, and the result
  // is the size needed, n + 1 with the terminator. On success the result is n without it.
  EXPECT_EQ(os_get_short_path_name(self, small, sizeof small), static_cast<uint32_t>(n + 1));
  EXPECT_EQ(small[0], '#');
  EXPECT_EQ(os_get_short_path_name("/no/such/qrun/dir", buf, sizeof buf), 0u);
  EXPECT_EQ(os_last_error(), static_cast<uint32_t>(ENOENT));
  EXPECT_EQ(os_get_short_path_name(nullptr, buf, sizeof buf), 0u);
}

void *thread_body(void *) {
  os_thread_exit(1);
  return nullptr;
}

TEST(OsProcess, ThreadExitEndsOnlyTheThread) {
  pthread_t t;
  ASSERT_EQ(pthread_create(&t, nullptr, thread_body, nullptr), 0);
  void *code = nullptr;
  ASSERT_EQ(pthread_join(t, &code), 0);
  // thread_body would return null if os_thread_exit came back, so a 1 can only be the exit code
  // passed on through the join.
  EXPECT_EQ(reinterpret_cast<intptr_t>(code), 1);
  // EXPECT_DEATH accepts a non-zero exit or a signal, so in this thread the call must bring down
  // the process even with code 0.
  EXPECT_DEATH(os_thread_exit(0), "");
}

}  // namespace
