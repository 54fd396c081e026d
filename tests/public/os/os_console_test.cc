/*
 * Drives the console layer through a pseudo-terminal: the fixture points the device name at the
 * slave side, types on the master side and reads back prompts and echo with drain(). Fatal errors
 * go through a replaceable exit hook, which the fixture sets to record_exit so that a failing call
 * returns and its status can be checked. Device and hook are global settings, so TearDown puts
 * both back.
 */
#include "public/os/os_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "public/os/os_sys.h"

namespace {

// -1 means that no exit was asked for; a real status overwrites it.
int exit_seen = -1;
void record_exit(int status) { exit_seen = status; }

// A pseudo-terminal stands in for the console: the test types on the master
// side and reads what the program writes there.
class OsConsole : public ::testing::Test {
 protected:
  // The slave side can be opened only after grantpt and unlockpt, so the device name is passed on
  // last.
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    os_console_set_device(ptsname(master_));
    exit_seen = -1;
    os_set_program_exit(record_exit);
  }
  void TearDown() override {
    os_console_set_device(nullptr);
    os_set_program_exit(nullptr);
    close(master_);
  }
  // What the program wrote to the console so far.
  std::string drain() {
    std::string s;
    char buf[256];
    struct pollfd p = {master_, POLLIN, 0};
    // Stops after 50 ms of silence, so each drain() waits at least that long when the terminal
    // stays open.
    while (poll(&p, 1, 50) > 0) {
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      s.append(buf, static_cast<size_t>(n));
    }
    return s;
  }
  // Also returns false when the handles or the mode cannot be read, so the tests first assert that
  // it is true.
  bool echo_on() {
    int in = -1;
    struct termios t;
    if (os_console_handles(&in, nullptr) != 0 || tcgetattr(in, &t) != 0) return false;
    return (t.c_lflag & ECHO) != 0;
  }
  int master_ = -1;
};

TEST_F(OsConsole, HandlesAreOpenedOnceAndKept) {
  int in1 = -1, out1 = -1, in2 = -1, out2 = -1;
  ASSERT_EQ(os_console_handles(&in1, &out1), 0);
  ASSERT_EQ(os_console_handles(&in2, &out2), 0);
  EXPECT_EQ(in1, in2);
  EXPECT_EQ(out1, out2);
  EXPECT_NE(in1, out1);
}

TEST_F(OsConsole, EchoOffClearsAndRestores) {
  ASSERT_TRUE(echo_on());
  uint32_t saved = 0;
  ASSERT_EQ(console_echo_off(&saved), 0);
  EXPECT_FALSE(echo_on());
  // A second switch-off keeps the echo off instead of toggling it back on.
  uint32_t saved2 = 0;
  ASSERT_EQ(console_echo_off(&saved2), 0);
  EXPECT_FALSE(echo_on());
  // Uses the first saved value, taken while the echo was still on.
  ASSERT_EQ(console_echo_restore(saved), 0);
  EXPECT_TRUE(echo_on());
}

TEST_F(OsConsole, ReadAnswerAndDefault) {
  char buf[64];
  ASSERT_EQ(write(master_, "hello\n", 6), 6);
  EXPECT_EQ(read_console("Name: ", "dflt", 0, buf, sizeof buf), 5);
  EXPECT_STREQ(buf, "hello");
  EXPECT_NE(drain().find("Name: "), std::string::npos);

  ASSERT_EQ(write(master_, "\n", 1), 1);
  // The return value counts typed characters, so it is 0 although the buffer now holds the 4
  // characters of the default.
  EXPECT_EQ(read_console("Name: ", "dflt", 0, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "dflt");

  ASSERT_EQ(write(master_, "\n", 1), 1);
  EXPECT_EQ(read_console("Name: ", nullptr, 0, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
}

TEST_F(OsConsole, PasswordPromptHidesTheAnswer) {
  char buf[64];
  drain();
  ASSERT_TRUE(echo_on());  // opens the handles before the typist looks at them
  // The terminal echoes typed input when it arrives, so type only once the
  // echo is off.
  std::thread typist([this] {
    // Gives up waiting after about 2000 rounds of 1 ms and types anyway, so a missing echo-off
    // fails the test instead of hanging it.
    for (int i = 0; i < 2000 && echo_on(); i++) usleep(1000);
    EXPECT_EQ(write(master_, "secret\n", 7), 7);
  });
  EXPECT_EQ(read_console("Password: ", nullptr, 1, buf, sizeof buf), 6);
  typist.join();
  EXPECT_STREQ(buf, "secret");
  std::string shown = drain();
  EXPECT_EQ(shown.find("secret"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Password: "), std::string::npos);
  EXPECT_TRUE(echo_on());
}

TEST_F(OsConsole, AnswerIsBoundedByHalfTheBuffer) {
  char buf[8];
  // The fill shows that the terminator comes from the call: half of 8 bytes allows 4 characters,
  // and buf[4] must become 0.
  memset(buf, '#', sizeof buf);
  ASSERT_EQ(write(master_, "abcdefghij\n", 11), 11);
  int32_t n = read_console("> ", nullptr, 0, buf, sizeof buf);
  EXPECT_EQ(n, 4);
  EXPECT_STREQ(buf, "abcd");
}

TEST_F(OsConsole, MissingConsoleIsFatal) {
  os_console_set_device("/nonexistent/tty");
  uint32_t saved = 0;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(console_echo_off(&saved), -1);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(exit_seen, 1);
  EXPECT_EQ(err.rfind("console_echo_off(): Failed to retrieve console input modes. ", 0), 0u) << err;

  // Reset, so that the next 1 can only come from read_console.
  exit_seen = -1;
  char buf[16];
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(read_console("> ", nullptr, 0, buf, sizeof buf), -1);
  err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(exit_seen, 1);
  EXPECT_EQ(err.rfind("read_console(): Failed to write to console ", 0), 0u) << err;

  // Without the hook the process really ends, so EXPECT_EXIT runs the call in a child process.
  os_set_program_exit(nullptr);
  EXPECT_EXIT(console_echo_restore(0), ::testing::ExitedWithCode(1),
              "Failed to restore console input modes.");
}

}  // namespace
