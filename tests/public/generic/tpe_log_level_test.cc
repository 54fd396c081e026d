// A logger's level from TPELOGLEVEL. The environment is cached on the first
// lookup of a name, so this program has an environment of its own.
#include <gtest/gtest.h>

#include <cstdlib>

#include "public/generic/tpe_log.h"
#include "tests/support/fd_capture.h"

namespace {

struct env_t {
  env_t() { setenv("TPELOGLEVEL", "LOG_3", 1); }
} env;

TEST(TpeLogLevel, Log3LetsLevelsUpToThreeThrough) {
  int32_t status = 1;
  sql_msg_logger_t logger(new tools_sql_msg_io_t(&status));
  EXPECT_EQ(logger.level, 3);
  ASSERT_EQ(tpe_log_register(&logger, tpe_log_thread_key()), 0);
  {
    fd_capture_t out(1);
    EXPECT_EQ(tpe_log(0, "zero\n"), 0);
    EXPECT_EQ(tpe_log(1, "one\n"), 0);
    EXPECT_EQ(tpe_log(3, "three\n"), 0);
    EXPECT_EQ(tpe_log(4, "four\n"), 0);
    EXPECT_EQ(out.text(), "zero\none\nthree\n");
  }
  EXPECT_EQ(tpe_log_unregister(), 0);
  tpe_log_read_level();
  EXPECT_EQ(tpe_log_level, 3);
}

}  // namespace
