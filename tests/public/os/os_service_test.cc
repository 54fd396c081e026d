/*
 * Tests registry-style lookups against entries planted in memory with os_reg_inject, then event
 * reporting and product texts. The registry is state shared by the whole process, so the fixture
 * resets it before and after each test. Lookups try a key, then a value under it: a missing key is
 * silent, while a missing or oversized value is reported on standard error, which the tests
 * capture. The event test switches the process into service mode and therefore comes after the
 * checks of the standard error output.
 */
#include "public/os/os_service.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "public/os/os_sys.h"

namespace {

const char kSoftwareKey[] = "SOFTWARE\\Vandrel\\b-quillPX SQL";
const char kQueryFailure[] = "GetRegValue(): Unable to RegQueryValueEx() No such file or directory\n";

class OsRegistry : public ::testing::Test {
 protected:
  void SetUp() override { os_reg_reset(); }
  void TearDown() override { os_reg_reset(); }

  // Runs the installation-root lookup; returns its result with out and stderr.
  int32_t default_dir(std::string *out, std::string *err) {
    char buf[OS_REG_VALUE_SIZE];
    // Fills the buffer with a visible character and terminates it, so a lookup that wrote nothing
    // would return a long run of '#' instead of the empty text the failure cases expect.
    memset(buf, '#', sizeof buf);
    buf[sizeof buf - 1] = '\0';
    int32_t status = 0;
    ::testing::internal::CaptureStderr();
    int32_t r = tpe_get_reg_default_dir(nullptr, buf, &status);
    *err = ::testing::internal::GetCapturedStderr();
    *out = buf;
    // The status is -1 after every lookup, including successful ones. Callers have to judge by the
    // return value.
    EXPECT_EQ(status, -1);
    return r;
  }
};

TEST_F(OsRegistry, DefaultDirBranches) {
  std::string out, err;

  // No key: -1, silent.
  EXPECT_EQ(default_dir(&out, &err), -1);
  EXPECT_EQ(err, "");
  EXPECT_EQ(out, "");

  // A key without the value: -1 with the query report.
  ASSERT_EQ(os_reg_inject(kSoftwareKey, nullptr, nullptr), 0);
  EXPECT_EQ(default_dir(&out, &err), -1);
  EXPECT_EQ(err, kQueryFailure);
  EXPECT_EQ(out, "");

  // The value: 0 and the text.
  ASSERT_EQ(os_reg_inject(kSoftwareKey, "DEFAULT_DIR", "/opt/qrun"), 0);
  EXPECT_EQ(default_dir(&out, &err), 0);
  EXPECT_EQ(err, "");
  EXPECT_EQ(out, "/opt/qrun");
}

TEST_F(OsRegistry, ServiceKeyComesFirst) {
  std::string out, err;
  ASSERT_EQ(os_reg_inject(kSoftwareKey, "DEFAULT_DIR", "/opt/software"), 0);
  // With a service name set, the key under Services is tried before the SOFTWARE key. The steps
  // below add the service key first without and then with its value, to walk through each outcome.
  os_set_service_name("qsvc");
  EXPECT_STREQ(os_get_service_name(), "qsvc");

  // Service key missing: falls through to SOFTWARE, silently.
  EXPECT_EQ(default_dir(&out, &err), 0);
  EXPECT_EQ(out, "/opt/software");
  EXPECT_EQ(err, "");

  // Service key without the value: reported, and SOFTWARE is not tried.
  ASSERT_EQ(os_reg_inject("SYSTEM\\CurrentControlSet\\Services\\qsvc", nullptr, nullptr), 0);
  EXPECT_EQ(default_dir(&out, &err), -1);
  EXPECT_EQ(err, kQueryFailure);

  // Injecting the same key again with a value makes the lookup succeed, although the key was first
  // planted without one.
  ASSERT_EQ(os_reg_inject("SYSTEM\\CurrentControlSet\\Services\\qsvc", "DEFAULT_DIR", "/opt/svc"), 0);
  EXPECT_EQ(default_dir(&out, &err), 0);
  EXPECT_EQ(out, "/opt/svc");

  os_set_service_name(nullptr);
  EXPECT_EQ(os_get_service_name(), nullptr);
}

TEST_F(OsRegistry, GetRegValueSizes) {
  ASSERT_EQ(os_reg_inject("SOFTWARE\\x", "v", "abcd"), 0);
  char buf[16] = "junk";
  // The size goes in as the buffer's capacity and comes back as the bytes used with the
  // terminator: "abcd" turns 16 into 5.
  uint32_t size = sizeof buf;
  uint32_t type = 0;
  EXPECT_EQ(GetRegValue(OS_HKEY_LOCAL_MACHINE, "SOFTWARE\\x", "v", &type, buf, &size), 1);
  EXPECT_STREQ(buf, "abcd");
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(type, OS_REG_SZ);

  // Exactly too small by the terminator: refused with size 0 and a report.
  size = 4;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(GetRegValue(OS_HKEY_LOCAL_MACHINE, "SOFTWARE\\x", "v", nullptr, buf, &size), 0);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(size, 0u);
  EXPECT_STREQ(buf, "");
  // rfind with position 0 tests for a prefix, so the system's error text after it may vary.
  EXPECT_EQ(err.rfind("GetRegValue(): Unable to RegQueryValueEx() ", 0), 0u) << err;

  // Null buffer or zero size: 0 at once, nothing touched.
  size = 0;
  // Restores a known text, because the refused call above emptied the buffer. A zero size must
  // leave even the first byte alone.
  strcpy(buf, "keep");
  EXPECT_EQ(GetRegValue(OS_HKEY_LOCAL_MACHINE, "SOFTWARE\\x", "v", nullptr, buf, &size), 0);
  EXPECT_STREQ(buf, "keep");
  size = 8;
  EXPECT_EQ(GetRegValue(OS_HKEY_LOCAL_MACHINE, "SOFTWARE\\x", "v", nullptr, nullptr, &size), 0);

  // Readers built on it.
  ASSERT_EQ(os_reg_inject("SOFTWARE\\prod", "DEFAULT_DIR", "/p"), 0);
  size = sizeof buf;
  EXPECT_EQ(os_get_software_default_dir("prod", buf, &size), 1);
  EXPECT_STREQ(buf, "/p");
  size = sizeof buf;
  EXPECT_EQ(os_get_service_default_dir("prod", buf, &size), 0);  // no such key: silent
}

TEST_F(OsRegistry, TcpipServiceNameAndListenerDir) {
  char buf[64];
  uint32_t len = sizeof buf;
  EXPECT_EQ(os_get_tcpip_service_name(buf, &len), 0);
  len = 0;
  EXPECT_EQ(os_get_tcpip_service_name(buf, &len), 0);

  // The key contains the full product text, version included, so it is built at run time to match
  // what the lookup uses.
  std::string svc = std::string("SYSTEM\\CurrentControlSet\\Services\\") + os_product_text();
  ASSERT_EQ(os_reg_inject(svc.c_str(), "TCPIP_ServiceName", "qrun_tcp"), 0);
  len = sizeof buf;
  EXPECT_EQ(os_get_tcpip_service_name(buf, &len), 1);
  EXPECT_STREQ(buf, "qrun_tcp");

  EXPECT_EQ(os_get_listener_log_dir(), nullptr);
  std::string log =
      std::string("SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\") + os_product_text();
  ASSERT_EQ(os_reg_inject(log.c_str(), "ListenerLogDirectory", "/var/log/q"), 0);
  ASSERT_NE(os_get_listener_log_dir(), nullptr);
  EXPECT_STREQ(os_get_listener_log_dir(), "/var/log/q");
  // A value that does not fit the 64-byte buffer fails.
  os_reg_reset();
  // 64 characters need 65 bytes with the terminator, one more than the buffer holds.
  ASSERT_EQ(os_reg_inject(log.c_str(), "ListenerLogDirectory", std::string(64, 'd').c_str()), 0);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(os_get_listener_log_dir(), nullptr);
  ::testing::internal::GetCapturedStderr();
}

TEST_F(OsRegistry, InjectRefusesWhatDoesNotFit) {
  EXPECT_EQ(os_reg_inject(nullptr, "a", "b"), -1);
  // A value of exactly OS_REG_VALUE_SIZE characters has no room left for its terminator and is
  // refused.
  EXPECT_EQ(os_reg_inject("k", "a", std::string(OS_REG_VALUE_SIZE, 'v').c_str()), -1);
  int32_t last = 0;
  // The bound is inclusive, so this plants one distinct key more than the table holds. Just the
  // last result is kept, and that one must be the refusal.
  for (uint32_t i = 0; i <= OS_REG_MAX_ENTRIES; i++)
    last = os_reg_inject(("k" + std::to_string(i)).c_str(), 0, 0);
  EXPECT_EQ(last, -1);
}

// The top two bits choose the type: 00 and 01 give 4, 10 gives 2 and 11 gives 1. For example,
// 0x40000001 has 01 on top and gives 4.
TEST(OsEvents, TypeByTopBits) {
  EXPECT_EQ(os_event_type(0x00000001u), 4);
  EXPECT_EQ(os_event_type(0x40000001u), 4);
  EXPECT_EQ(os_event_type(0x80000001u), 2);
  EXPECT_EQ(os_event_type(0xC0000001u), 1);
}

TEST(OsEvents, OutsideServiceModeOnStandardError) {
  os_reg_reset();
  ::testing::internal::CaptureStderr();
  // The last argument is the source, which does not appear in the printed line. The event number
  // is printed in hexadecimal without leading zeros, followed by the inserted texts.
  EXPECT_TRUE(os_report_event(0x1fu, "a", "b", "c", "src"));
  EXPECT_TRUE(os_report_event(0x2au, "a", "b", "src"));
  EXPECT_TRUE(os_report_event(0xC0000003u, "src"));
  EXPECT_TRUE(os_report_event(0x10u, "a", "src"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "event 1f a b c\nevent 2a a b\nevent c0000003\nevent 10 a\n");

  os_set_service_mode();  // now the system log: nothing on standard error
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(os_report_event(0x10u, "qrun test event", "qrun_test"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  os_reg_reset();
}

TEST(OsProduct, Texts) {
  EXPECT_EQ(std::string(os_product_text()), std::string("b-quillPX SQL ") + os_version_text());
  EXPECT_STREQ(os_service_display_name(), "SQL Server");
  EXPECT_STREQ(os_product_reg_path(), "Vandrel\\b-quillPX SQL");
  // A version number followed by a build tag in parentheses.
  std::string v = os_version_text();
  EXPECT_NE(v.find(" ("), std::string::npos);
  EXPECT_EQ(v.back(), ')');
}

}  // namespace
