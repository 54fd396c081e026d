// The parameters that the echo_params procedure declares in its call text,
// and the calls that name a built-in procedure.
#include <gtest/gtest.h>

#include <vector>

#include "public/generic/sql_types.h"
#include "testserver/ts_sql.h"

namespace {

// Checks that `ts_echo_params` turns the declarations inside a call text into column descriptions
// or rejects the text, and that `ts_builtin_of` recognises the procedure only when it is called.
TEST(TsEchoParams, DeclarationsInTheCallText) {
  std::vector<ts_col_t> p;
  ASSERT_TRUE(ts_echo_params("call echo_params(inout integer, OUT time,numeric(8, 2), in varchar(10))", &p));
  ASSERT_EQ(p.size(), 4u);
  // Modes are 1 for in, 2 for inout and 4 for out; `numeric(8, 2)` has no mode word and gets 1.
  // VARCHAR(10) has length 11 because the slot includes the ending zero.
  const struct {
    int32_t type, length, prec;
    int16_t scale, mode;
  } want[] = {{SQL_INTEGER, 4, 4, 0, 2},
              {SQL_TIME, 6, 6, 0, 4},
              {SQL_NUMERIC, 20, 8, 2, 1},
              {SQL_VARCHAR, 11, 10, 0, 1}};
  for (size_t j = 0; j < p.size(); j++) {
    EXPECT_EQ(p[j].type, want[j].type) << j;
    EXPECT_EQ(p[j].length, want[j].length) << j;
    EXPECT_EQ(p[j].prec, want[j].prec) << j;
    EXPECT_EQ(p[j].scale, want[j].scale) << j;
    EXPECT_EQ(p[j].mode, want[j].mode) << j;
    EXPECT_EQ(p[j].nullable, 1) << j;
  }
  // `p` still holds four entries here, so an empty list must clear it.
  ASSERT_TRUE(ts_echo_params("call echo_params()", &p));
  EXPECT_TRUE(p.empty());
  for (const char *bad :
       {"call echo_params(inout)", "call echo_params(inout widget)", "call echo_params(integer,)",
        "call echo_params(sideways integer)", "call echo_params"})
    EXPECT_FALSE(ts_echo_params(bad, &p)) << bad;
  EXPECT_EQ(ts_builtin_of("CALL Echo_Params (inout time)"), TS_BUILTIN_ECHO);
  EXPECT_EQ(ts_builtin_of("select echo_params(1)"), TS_BUILTIN_NONE);
}

}  // namespace
