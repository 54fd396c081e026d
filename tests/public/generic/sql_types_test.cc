/*
 * Checks the storage size for type codes with a given length, and which codes count as long types.
 */
#include "public/generic/sql_types.h"

#include <gtest/gtest.h>

TEST(SqlTypes, StorageSizes) {
  struct {
    // Code 3 ignores its length 9 and gives 2; codes 12 and 26 double theirs, 5 to 10 and 4 to 8.
    int32_t code, length, want;
  } cases[] = {{1, 30, 30},  {2, 0, 20}, {3, 9, 2},  {4, 0, 4},   {5, 0, 4},  {6, 0, 8},
               {7, 0, 4},    {8, 0, 20}, {9, 0, 6},  {10, 0, 10}, {11, 0, 1}, {12, 5, 10},
               {13, 0, 1},   {14, 7, 7}, {16, 0, 8}, {17, 3, 3},  {19, 9, 0}, {20, 9, 0},
               {21, 12, 12}, {26, 4, 8}, {0, 4, 0},  {27, 4, 0},  {-1, 4, 0}};
  for (auto &c : cases) EXPECT_EQ(sql_type_size(c.code, c.length), c.want) << c.code;
}

TEST(SqlTypes, LongTypes) {
  for (int32_t c = 0; c <= 27; c++)
    EXPECT_EQ(sql_type_is_long(c), c == 14 || c == 15 || (c >= 22 && c <= 25)) << c;
}
