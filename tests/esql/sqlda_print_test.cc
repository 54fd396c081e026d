/*
 * Exercises the functions that turn column values into text, first one value at a time and then
 * whole rows of an area. Output goes to an in-memory stream, so each test can compare exact text.
 * A shared helper also checks that the return code and the code in the communication area agree.
 * Row tests fill an area by hand with two columns and three rows and print it through the row,
 * name and single-value functions.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "esql/sql_ca.h"
#include "esql/sqlda.h"
#include "public/generic/sql_types.h"
#include "public/generic/tpconv.h"

namespace {

// The buffer and length must be declared before the stream, because members are initialised in
// that order and open_memstream receives both addresses. They are up to date only after a flush,
// hence the fflush in text(). The buffer belongs to the caller, so it is freed after fclose has
// finished with it.
struct mem_stream_t {
  char *buf = nullptr;
  size_t len = 0;
  FILE *fp = open_memstream(&buf, &len);
  std::string text() {
    fflush(fp);
    return std::string(buf, len);
  }
  ~mem_stream_t() {
    fclose(fp);
    free(buf);
  }
};

std::string print_value(const void *value, int32_t type, int32_t length, int null_flag = 0,
                        int32_t *rc = nullptr) {
  mem_stream_t out;
  sql_ca_t ca;
  // 55 is a marker: the equality below holds on success only if the printer overwrites it with 0.
  ca.sqlcode = 55;
  const int32_t r = tpe_print_value(value, null_flag, type, length, out.fp, &ca);
  EXPECT_EQ(ca.sqlcode, r);
  if (rc != nullptr) *rc = r;
  return out.text();
}

TEST(PrintValue, WritesEachTypesTextForm) {
  const int16_t small = -12;
  const int8_t tiny = -5;
  const int32_t integer = 123456;
  const float real = 1.5f;
  const double dbl = -2.25;
  const char chars[8] = {'a', 'b', 'c', 0, 'x', 'x', 'x', 'x'};
  const char full[4] = {'w', 'x', 'y', 'z'};  // no terminator: the length bounds it
  // The first eight bytes are skipped for this type, so the printed text starts at "catalog".
  const char cat[16] = "12345678catalog";
  EXPECT_EQ(print_value(&small, SQL_SMALLINT, 2), "-12");
  EXPECT_EQ(print_value(&tiny, SQL_TINYINT, 1), "-5");
  EXPECT_EQ(print_value(&integer, SQL_INTEGER, 4), "123456");
  EXPECT_EQ(print_value(&real, SQL_REAL, 4), "1.500000");
  EXPECT_EQ(print_value(&dbl, SQL_DOUBLE, 8), "-2.250000");
  EXPECT_EQ(print_value(chars, SQL_CHAR, 8), "abc");
  EXPECT_EQ(print_value(full, SQL_VARCHAR, 4), "wxyz");
  EXPECT_EQ(print_value(full, SQL_LVARCHAR, 4), "'wxyz'");
  EXPECT_EQ(print_value(cat, SQL_CATCHAR, 16), "catalog");
  // The null flag wins over a usable value, while a null pointer without the flag has its own
  // word.
  EXPECT_EQ(print_value(&integer, SQL_INTEGER, 4, 1), "NULL");
  EXPECT_EQ(print_value(nullptr, SQL_INTEGER, 4), "NULLPTR");
  EXPECT_EQ(print_value(&integer, SQL_CLOB, 4), "INVALID TYPE 23");
  EXPECT_EQ(tpe_print_value(&integer, 0, SQL_INTEGER, 4, nullptr, nullptr), -20000);
}

// Whatever the converter answers decides: its text, or the type's error word
// and its code.
TEST(PrintValue, ConvertedTypesGoThroughTheConverter) {
  const tpe_date_t date{2020, 11, 20};
  const tpe_time_t time{13, 45, 30, 0, 250};
  const int64_t big = -9000000000LL;
  const uint8_t bit = 1;
  tpe_numeric_t num;
  struct case_t {
    const void *value;
    int32_t type;
    int32_t length;
    const char *name;
  } cases[] = {{&date, SQL_DATE, 4, "DATE"},       {&time, SQL_TIME, 6, "TIME"},
               {&big, SQL_BIGINT, 8, "BIGINT"},    {&bit, SQL_BIT, 1, "BIT"},
               {&num, SQL_NUMERIC, 20, "NUMERIC"}, {&num, SQL_MONEY, 20, "MONEY"}};
  for (const case_t &c : cases) {
    // The expected text comes from the same converter, so this test pins the hand-over and not the
    // format itself.
    char want[65501] = {};
    const int conv = tpe_dt_convert(c.type, c.length, c.value, nullptr, SQL_CHAR, sizeof want, want);
    int32_t rc = 0;
    const std::string got = print_value(c.value, c.type, c.length, 0, &rc);
    EXPECT_EQ(rc, conv) << c.name;
    EXPECT_EQ(got, conv == 0 ? std::string(want) : std::string(c.name) + ":error") << c.name;
  }
}

TEST(PrintRows, SeparatesValuesAndRows) {
  sqlda_t *a = sqlda_alloc(2, 8);
  int32_t ints[3] = {1, 2, 3};
  char texts[3][4] = {"ab", "cd", "ef"};
  int16_t ind[3] = {0, -1, 0};
  a->data[0] = ints;
  // Rows lie one length apart: row 2 of this column starts at byte 2 * 4 = 8, which is "ef".
  a->data[1] = texts;
  a->indicator[1] = ind;
  a->type[0] = SQL_INTEGER;
  a->type[1] = SQL_CHAR;
  a->length[0] = 4;
  a->length[1] = 4;
  a->used = 2;
  a->rows = 3;
  strcpy(a->names[0], "ID");
  strcpy(a->names[1], "NAME");

  mem_stream_t rows;
  EXPECT_EQ(sqlda_print_rows(a, rows.fp), 0);
  EXPECT_EQ(rows.text(), "1,\tab\n2,\tNULL\n3,\tef\n");
  mem_stream_t row;
  EXPECT_EQ(sqlda_print_row(a, row.fp), 0);
  EXPECT_EQ(row.text(), "1,\tab\n");
  mem_stream_t names;
  EXPECT_EQ(sqlda_print_names(a, names.fp), 0);
  // Since just the names were filled, the second line holds two empty entries joined by the
  // separator.
  EXPECT_EQ(names.text(), "ID,\tNAME\n,\t\n");
  mem_stream_t one;
  // The column comes before the row and both count from 0, so column 2 and row 3 below are just
  // past the end.
  EXPECT_EQ(sqlda_print_value(a, one.fp, 1, 2), 0);
  EXPECT_EQ(one.text(), "ef");
  EXPECT_EQ(sqlda_print_value(a, one.fp, 2, 0), -20066);
  EXPECT_EQ(sqlda_print_value(a, one.fp, 0, 3), -20066);
  EXPECT_EQ(sqlda_print_value(nullptr, one.fp, 0, 0), -20066);
  sqlda_free(a);
}

}  // namespace
