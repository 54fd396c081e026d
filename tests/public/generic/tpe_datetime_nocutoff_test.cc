// Two-digit years when no cutoff is set. Its own program: the cutoff is read
// once per process, and the other date tests set one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "public/generic/tpe_datetime.h"

TEST(DateTextNoCutoff, ShortYearsAreRefused) {
  unsetenv("YV_Y2K_CUTOFF");
  tpe_date_t d;
  const char *text = "11/20/20";
  EXPECT_EQ(tpe_to_date(SQL_CHAR, static_cast<int32_t>(strlen(text)), text, nullptr, 4, &d), -20230);
  text = "20 Nov 20";
  EXPECT_EQ(tpe_to_date(SQL_CHAR, static_cast<int32_t>(strlen(text)), text, "DD MON YY", 4, &d), -20230);
  text = "11/20/2020";
  EXPECT_EQ(tpe_to_date(SQL_CHAR, static_cast<int32_t>(strlen(text)), text, nullptr, 4, &d), 0);
}
