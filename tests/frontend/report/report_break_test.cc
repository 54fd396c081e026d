/*
 * Checks how BREAK, COMPUTE and DISPLAY settings turn fetched rows into group totals, extra lines
 * and page changes. The query tests set these up first, then script the columns and rows of the
 * fake database, and let qrun_exec_sql run the whole path from fetch to printed report. Results
 * are read from the output stream or from the variables that the computes fill. Two tests leave
 * the query out and drive the save and compare steps on a hand-built SQLDA. The settings are
 * global state of the front end, which the fixture clears after each test.
 */
#include "frontend/report/report_break.h"

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "esql/sqlda.h"
#include "frontend/qrun_exec.h"
#include "frontend/qrun_file.h"
#include "frontend/qrun_var.h"
#include "tests/frontend/report/report_fixture.h"

namespace {

class break_test : public report_fixture_t {
 protected:
  static fake_column_t col(const char *name, uint16_t type = SQL_INTEGER, int32_t length = 4) {
    return fake_column_t{name, type, length, 10, 0, 1, 1};
  }
  // Builds the null-terminated name lists that compute_set takes. The two lists are paired by
  // position: the result for of[0] goes to the variable in[0]. The return value is passed on, 0
  // when the compute was taken and -1 when the table is full.
  int32_t compute(int16_t function, std::vector<const char *> of, std::vector<const char *> in, int16_t on,
                  const char *on_column = nullptr) {
    std::vector<char *> o, i;
    for (const char *n : of) o.push_back(const_cast<char *>(n));
    for (const char *n : in) i.push_back(const_cast<char *>(n));
    o.push_back(nullptr);
    i.push_back(nullptr);
    return compute_set(function, o.data(), i.data(), on, static_cast<int16_t>(of.size()), on_column,
                       static_cast<int16_t>(in.size()));
  }
  // The lookup is told no size, so T must be large enough for the variable's current type. A sum
  // that has widened from INTEGER to BIGINT has to be read as int64_t.
  template <typename T>
  T var(const char *name) {
    T v{};
    qrun_var_get_value(name, &v);
    return v;
  }
  // Shows the type a compute has reached, which can be wider than the one its column suggests.
  int16_t var_type(const char *name) {
    char text[80];
    int16_t type = 0;
    int32_t length = 0;
    qrun_var_get(name, text, &type, &length);
    return type;
  }
};

TEST_F(break_test, GroupSumsPrintAfterEachDepartment) {
  // SKIP 1 is the blank line that stands between the last row of a group and its Total line.
  break_on(BREAK_COLUMNS, {"dept"}, 1);
  compute(COMPUTE_SUM, {"sal"}, {"tot"}, BREAK_COLUMNS, "dept");
  // The two items share one line: the literal first, then the value of tot in a 12-character cell
  // after one blank.
  display_items({{0, nullptr, "Total", nullptr}, {0, nullptr, nullptr, "tot"}}, BREAK_COLUMNS, "dept");
  // The columns are DEPT and SAL while the commands say dept and sal: column names match without
  // regard to case, unlike the names of variables.
  db.columns = {col("DEPT"), col("SAL")};
  db.rows = {{fake_int(10), fake_int(1000)}, {fake_int(10), fake_int(2000)}, {fake_int(20), fake_int(500)}};
  ASSERT_EQ(qrun_exec_sql("select dept, sal from emp", nullptr), 0);
  // The second total is 500 and not 3500, so the sum starts again once its group has been
  // displayed. The last group has no following row to end it; the end of the fetch does, before
  // the record count is printed.
  EXPECT_EQ(out(),
            "        DEPT          SAL\n"
            "        ----          --- \n"
            "          10         1000\n"
            "          10         2000\n"
            "\n"
            "Total         3000\n"
            "          20          500\n"
            "\n"
            "Total          500\n"
            "3 records selected\n");
}

TEST_F(break_test, AVariableNoDisplayShowsKeepsAccumulating) {
  break_on(BREAK_COLUMNS, {"dept"}, 0);
  compute(COMPUTE_SUM, {"sal"}, {"tot"}, BREAK_COLUMNS, "dept");
  db.columns = {col("DEPT"), col("SAL")};
  db.rows = {{fake_int(10), fake_int(1000)}, {fake_int(20), fake_int(2000)}, {fake_int(20), fake_int(500)}};
  ASSERT_EQ(qrun_exec_sql("select dept, sal from emp", nullptr), 0);
  // The groups sum to 1000 and 2500, but without a DISPLAY of tot nothing resets it at the break,
  // so it ends at 1000 + 2000 + 500 = 3500.
  EXPECT_EQ(var<int32_t>("tot"), 3500);
}

TEST_F(break_test, EachComputeVariableKeepsItsOwnMeanCountAndMinMaxMarks) {
  break_on(BREAK_REPORT, {}, 0);
  // One command with two columns fills two variables, each with a mean of its own: (2 + 4 - 3) / 3
  // = 1 and (10 + 20 + 30) / 3 = 20. The means of INTEGER columns are read as DOUBLE.
  compute(COMPUTE_AVG, {"a", "b"}, {"avg_a", "avg_b"}, BREAK_REPORT);
  compute(COMPUTE_MIN, {"a"}, {"min_a"}, BREAK_REPORT);
  compute(COMPUTE_MIN, {"b"}, {"min_b"}, BREAK_REPORT);
  compute(COMPUTE_MAX, {"a"}, {"max_a"}, BREAK_REPORT);
  compute(COMPUTE_MAX, {"b"}, {"max_b"}, BREAK_REPORT);
  db.columns = {col("A"), col("B")};
  // The smallest a comes in the last row and the smallest b in the first, so a mark shared between
  // the variables would give a wrong result for one of them.
  db.rows = {{fake_int(2), fake_int(10)}, {fake_int(4), fake_int(20)}, {fake_int(-3), fake_int(30)}};
  ASSERT_EQ(qrun_exec_sql("select a, b from t", nullptr), 0);
  EXPECT_DOUBLE_EQ(var<double>("avg_a"), 1.0);
  EXPECT_DOUBLE_EQ(var<double>("avg_b"), 20.0);
  EXPECT_EQ(var<int32_t>("min_a"), -3);
  EXPECT_EQ(var<int32_t>("min_b"), 10);
  EXPECT_EQ(var<int32_t>("max_a"), 4);
  EXPECT_EQ(var<int32_t>("max_b"), 30);
}

TEST_F(break_test, ANullSkipsOnlyItsOwnColumn) {
  break_on(BREAK_REPORT, {}, 0);
  compute(COMPUTE_SUM, {"a", "b"}, {"x", "y"}, BREAK_REPORT);
  compute(COMPUTE_COUNT, {"a"}, {"n"}, BREAK_REPORT);
  db.columns = {col("A"), col("B")};
  db.rows = {{fake_null(), fake_int(1)}, {fake_int(2), fake_int(3)}};
  ASSERT_EQ(qrun_exec_sql("select a, b from t", nullptr), 0);
  // The NULL in the first row keeps a out of x and n, but b of the same row still counts: x = 2, y
  // = 1 + 3 = 4, n = 1.
  EXPECT_EQ(var<int32_t>("x"), 2);
  EXPECT_EQ(var<int32_t>("y"), 4);
  EXPECT_EQ(var<int16_t>("n"), 1);
}

TEST_F(break_test, DateMinimumAndMaximumCompareAsDates) {
  break_on(BREAK_REPORT, {}, 0);
  compute(COMPUTE_MIN, {"d"}, {"lo"}, BREAK_REPORT);
  compute(COMPUTE_MAX, {"d"}, {"hi"}, BREAK_REPORT);
  db.columns = {col("D", SQL_DATE, 4)};
  // The texts are month/day/year. Compared as text, 01/31/2020 would be the minimum and 12/01/2019
  // the maximum; as dates the latter is the minimum and 03/02/2020 the maximum.
  db.rows = {{fake_from_text(SQL_DATE, "02/01/2020")},
             {fake_from_text(SQL_DATE, "01/31/2020")},
             {fake_from_text(SQL_DATE, "12/01/2019")},
             {fake_from_text(SQL_DATE, "03/02/2020")}};
  ASSERT_EQ(qrun_exec_sql("select d from t", nullptr), 0);
  tpe_date_t lo = var<tpe_date_t>("lo"), hi = var<tpe_date_t>("hi");
  EXPECT_EQ(lo.year, 2019);
  EXPECT_EQ(lo.month, 12);
  EXPECT_EQ(hi.month, 3);
  EXPECT_EQ(hi.day, 2);
}

TEST_F(break_test, CountsAndIntegerSumsWidenInsteadOfWrapping) {
  settings.print_results = 1;
  break_on(BREAK_REPORT, {}, 0);
  compute(COMPUTE_COUNT, {"a"}, {"n"}, BREAK_REPORT);
  compute(COMPUTE_SUM, {"a"}, {"s"}, BREAK_REPORT);
  compute(COMPUTE_SUM, {"b"}, {"big"}, BREAK_REPORT);
  compute(COMPUTE_SUM, {"c"}, {"small"}, BREAK_REPORT);
  db.columns = {col("A"), col("B", SQL_BIGINT, 8), col("C", SQL_SMALLINT, 2)};
  // 33000 rows take the COUNT past 32,767, the end of SMALLINT. The sums of a and c leave the
  // range of their column type at the second row, with 4,000,000,000 and 60,000.
  const int rows = 33000;
  for (int i = 0; i < rows; i++)
    db.rows.push_back(
        {fake_int(2000000000), fake_bigint(i == 0 ? 9007199254740993LL : 0), fake_smallint(30000)});
  ASSERT_EQ(qrun_exec_sql("select a, b, c from t", nullptr), 0);
  EXPECT_EQ(var_type("n"), SQL_INTEGER);
  EXPECT_EQ(var<int32_t>("n"), rows);
  EXPECT_EQ(var_type("s"), SQL_BIGINT);
  EXPECT_EQ(var<int64_t>("s"), 2000000000LL * rows);
  // The value is 2^53 + 1, the first whole number a DOUBLE cannot hold; a sum kept in one would
  // end in 992.
  EXPECT_EQ(var<int64_t>("big"), 9007199254740993LL);  // exactly, not through DOUBLE
  EXPECT_EQ(var_type("small"), SQL_INTEGER);
  // 30000 * 33000 = 990,000,000 still fits INTEGER, so this sum widens by one step only.
  EXPECT_EQ(var<int32_t>("small"), 30000 * rows);
}

// No integer type is wider than BIGINT: a sum past its range goes on exactly
// as NUMERIC, printed in the cell a BIGINT sum has; after the break's reset
// the next group sums from 0 again.
TEST_F(break_test, BigintSumPastItsRangeGoesOnExactly) {
  break_on(BREAK_COLUMNS, {"dept"}, 0);
  compute(COMPUTE_SUM, {"b"}, {"s"}, BREAK_COLUMNS, "dept");
  // Text and variable in a single item print the text first and the value after it.
  display_items({{0, nullptr, "sum", "s"}}, BREAK_COLUMNS, "dept");
  db.columns = {col("DEPT"), col("B", SQL_BIGINT, 8)};
  db.rows = {{fake_int(1), fake_bigint(INT64_MAX)},
             {fake_int(1), fake_bigint(1)},
             {fake_int(1), fake_bigint(1)},
             {fake_int(2), fake_bigint(5)}};
  ASSERT_EQ(qrun_exec_sql("select dept, b from t", nullptr), 0);
  // A BIGINT cell is 22 characters after one blank. These 21 blanks with a blank and one digit
  // fill the same 23 characters as the 19-digit value with its 4 blanks.
  std::string blank21(21, ' ');
  EXPECT_EQ(out(), "        DEPT" + blank21 + " B\n" + "        ----" + blank21 + " - \n" +
                       "           1    9223372036854775807\n" + "           1" + blank21 + " 1\n" +
                       "           1" + blank21 + " 1\n" + "sum    9223372036854775809\n" + "           2" +
                       blank21 + " 5\n" + "sum" + blank21 + " 5\n" + "4 records selected\n");
  // The last group sums to only 5, yet the type stays NUMERIC: the reset clears the value and does
  // not undo the widening.
  EXPECT_EQ(var_type("s"), SQL_NUMERIC);
  // Below the range as well.
  compute_clear();
  break_on(BREAK_REPORT, {}, 0);
  compute(COMPUTE_SUM, {"b"}, {"t"}, BREAK_REPORT);
  db.columns = {col("B", SQL_BIGINT, 8)};
  db.rows = {{fake_bigint(INT64_MIN)}, {fake_bigint(-2)}};
  ASSERT_EQ(qrun_exec_sql("select b from t", nullptr), 0);
  tpe_numeric_t t = var<tpe_numeric_t>("t");
  char text[64] = {};
  tpe_numeric_to_text(&t, sizeof text, text);
  // -9223372036854775808 - 2, one step more than the range would need to be left.
  EXPECT_STREQ(text, "-9223372036854775810");
}

TEST_F(break_test, RowBreaksDisplayAfterEveryRowAndPositionsFollowColAndColumns) {
  break_on(BREAK_ROW, {}, 0);
  qrun_define_var("who", nullptr, SQL_CHAR, 4, "abc");
  // "<" starts where the cell of column b starts, at offset 13, and who goes to offset 20, counted
  // from 0. No variable named a is defined, so the third item takes the value of column a from the
  // row just printed: 1, then 3.
  display_items({{0, "b", "<", nullptr}, {20, nullptr, nullptr, "who"}, {0, nullptr, nullptr, "a"}},
                BREAK_ROW);
  db.columns = {col("A"), col("B")};
  db.rows = {{fake_int(1), fake_int(2)}, {fake_int(3), fake_int(4)}};
  ASSERT_EQ(qrun_exec_sql("select a, b from t", nullptr), 0);
  EXPECT_EQ(out(),
            "           A            B\n"
            "           -            - \n"
            "           1            2\n"
            "             <      abc            1\n"
            "           3            4\n"
            "             <      abc            3\n"
            "2 records selected\n");
}

TEST_F(break_test, DisplayLookupFailuresAndEmptyLines) {
  break_on(BREAK_REPORT, {}, 0);
  display_items({{0, "a", nullptr, nullptr}}, BREAK_REPORT);  // adds no text: the line is just its newline
  // A name that is neither a variable nor a column is reported, and the text of the item is still
  // printed. The message comes out ahead of the line it belongs to.
  display_items({{0, nullptr, "x", "nosuch"}}, BREAK_REPORT);
  // An unknown @column prints no message, and its own text is dropped too.
  display_items({{0, "missing", "never", nullptr}}, BREAK_REPORT);  // stops the output of this break
  display_items({{0, nullptr, "not reached", nullptr}}, BREAK_REPORT);
  db.columns = {col("A")};
  db.rows = {{fake_int(1)}};
  ASSERT_EQ(qrun_exec_sql("select a from t", nullptr), 0);
  EXPECT_EQ(out(),
            "           A\n"
            "           - \n"
            "           1\n"
            "\n"
            "nosuch:undefined variable\n"
            "x \n"
            "1 record selected\n");
}

TEST_F(break_test, PageBreaksRepeatHeadingsAndTitles) {
  settings.page_size = 24;
  settings.line_size = 80;
  report_add_title_item(1, 5, 0, "T");
  break_on(BREAK_PAGE, {}, 1);
  // Value widths 36 + 36 + 28 = 100: two lines a row, 12 lines a page, 8 rows.
  db.columns = {fake_column_t{"A", SQL_DOUBLE, 8, 15, 0, 1, 1},
                fake_column_t{"B", SQL_DOUBLE, 8, 15, 0, 1, 1},
                fake_column_t{"C", SQL_CHAR, 28, 28, 0, 1, 1}};
  for (int i = 0; i < 20; i++) db.rows.push_back({fake_double(i), fake_double(i), fake_text("c")});
  ASSERT_EQ(qrun_exec_sql("select a, b, c from t", nullptr), 0);
  std::string o = out();
  std::vector<size_t> titles;
  // The first title is searched without a newline before it because it may open the output; the
  // later ones must start a line, so a T elsewhere is not taken for a title.
  for (size_t at = o.find("T   "); at != std::string::npos; at = o.find("\nT   ", at + 1))
    titles.push_back(at);
  ASSERT_EQ(titles.size(), 3u);
  // Counts rows by the lowercase value c between blanks. The heading is an uppercase C and does
  // not match.
  auto rows_between = [&](size_t from, size_t to) {
    int n = 0;
    for (size_t p = o.find(" c ", from); p != std::string::npos && p < to; p = o.find(" c ", p + 1)) n++;
    return n;
  };
  // 7 + 8 + 5 = 20, so no row is lost or repeated where a page changes.
  EXPECT_EQ(rows_between(titles[0], titles[1]), 7);  // the first page holds one row less
  EXPECT_EQ(rows_between(titles[1], titles[2]), 8);
  EXPECT_EQ(rows_between(titles[2], o.size()), 5);
}

// The single-value steps behind the row protocol, on an area of one row.
TEST_F(break_test, SingleValueSaveCompareAndLookups) {
  break_on(BREAK_COLUMNS, {"n"}, 0);
  sqlda_t *a = sqlda_alloc(2, 65);
  a->columns = a->used = 2;
  // The area points at these locals, so assigning to n or ind changes the row that the next
  // compare sees.
  int32_t n = 7;
  int16_t ind[2] = {0, -1};
  char s[8] = "ab";
  a->type[0] = SQL_INTEGER;
  a->length[0] = 4;
  a->data[0] = &n;
  a->type[1] = SQL_VARCHAR;
  a->length[1] = 8;
  a->data[1] = s;
  a->indicator[0] = &ind[0];
  a->indicator[1] = &ind[1];
  snprintf(a->names[0], 65, "N");
  snprintf(a->names[1], 65, "S");
  break_save_value(0, a, 0);
  EXPECT_EQ(break_compare_value(0, a, 0), 0);
  EXPECT_EQ(report_break.changed[0], 0);
  n = 9;
  // A difference returns 1, sets the changed mark and stores the new value in one step. That is
  // why the same compare gives 0 right after, and why it must run only once per row.
  EXPECT_EQ(break_compare_value(0, a, 0), 1);
  EXPECT_EQ(report_break.changed[0], 1);
  EXPECT_EQ(break_compare_value(0, a, 0), 0);  // the new value was taken
  EXPECT_FALSE(report_not_a_column(a, "s"));
  EXPECT_TRUE(report_not_a_column(a, "x"));
  static char text[REPORT_VALUE_TEXT_SIZE];
  EXPECT_EQ(report_column_value_text(a, "n", text), 0);
  EXPECT_STREQ(text, "           9");
  EXPECT_EQ(report_column_value_text(a, "S", text), 0);
  // A NULL becomes a single blank here, not a blank cell of the column's width.
  EXPECT_STREQ(text, " ");  // NULL
  EXPECT_EQ(report_column_value_text(a, "x", text), 1);
  EXPECT_EQ(out(), "x:undefined variable\n");
  // Data and indicators are on the stack, so they are detached before the area is freed.
  a->data[0] = a->data[1] = nullptr;
  a->indicator[0] = a->indicator[1] = nullptr;
  sqlda_free(a);
}

// A VARBINARY break value is its count word's bytes: the bytes past them do
// not count, a shorter value with the same first bytes differs, and a count
// past the slot reads no further than the slot.
TEST_F(break_test, BinaryBreakValuesCompareTheBytesTheirCountNames) {
  break_on(BREAK_COLUMNS, {"b"}, 0);
  sqlda_t *a = sqlda_alloc(1, 65);
  a->columns = a->used = 1;
  unsigned char slot[8] = {};
  int16_t ind = 0;
  a->type[0] = SQL_VARBINARY;
  a->length[0] = sizeof slot;
  a->data[0] = slot;
  a->indicator[0] = &ind;
  snprintf(a->names[0], 65, "B");
  // Writes a slot as VARBINARY lays it out: a 4-byte count, then the bytes. Only 4 bytes are left
  // in the slot, so the text may not be longer; the count is free to claim more.
  auto put = [&](int32_t count, const char *bytes) {
    memset(slot, 0, sizeof slot);
    memcpy(slot, &count, 4);
    memcpy(slot + 4, bytes, strlen(bytes));
  };
  put(2, "ab");
  break_save_value(0, a, 0);
  put(2, "abzz");
  // Each compare that returns 1 also takes the new value, so every step below is measured against
  // the last value that differed and the order of the steps matters.
  EXPECT_EQ(break_compare_value(0, a, 0), 0);
  put(1, "a");
  EXPECT_EQ(break_compare_value(0, a, 0), 1);
  // The count of 1000 is cut to the 4 bytes the slot has, which makes this value equal to the next
  // one with a count of 4.
  put(1000, "wxyz");
  EXPECT_EQ(break_compare_value(0, a, 0), 1);
  put(4, "wxyz");
  EXPECT_EQ(break_compare_value(0, a, 0), 0);  // both are the slot's four bytes
  ind = -1;
  EXPECT_EQ(break_compare_value(0, a, 0), 1);  // NULL is not the value its buffer holds
  put(0, "");
  EXPECT_EQ(break_compare_value(0, a, 0), 0);  // two NULLs are one group
  ind = 0;
  EXPECT_EQ(break_compare_value(0, a, 0), 1);  // nor is the empty value NULL
  a->data[0] = nullptr;
  a->indicator[0] = nullptr;
  sqlda_free(a);
}

// Before the first row no group has begun, so none ends there, not even for
// a key that equals nothing (a NaN).
TEST_F(break_test, NoGroupEndsBeforeTheFirstRow) {
  break_on(BREAK_COLUMNS, {"k"}, 0);
  compute(COMPUTE_SUM, {"v"}, {"ks"}, BREAK_COLUMNS, "k");
  display_items({{0, nullptr, "sum", "ks"}}, BREAK_COLUMNS, "k");
  db.columns = {col("K", SQL_DOUBLE, 8), col("V")};
  // NaN differs even from itself, so a compare made before any value was saved could report a
  // change at the first row and print a sum for a group that never existed.
  db.rows = {
      {fake_double(NAN), fake_int(10)}, {fake_double(1), fake_int(20)}, {fake_double(1), fake_int(30)}};
  ASSERT_EQ(qrun_exec_sql("select k, v from t", nullptr), 0);
  std::string one = std::string(15, ' ') + "1.0000000000000000000";
  // There is no sum line above the first row. The NaN group ends when 1 arrives, with sum 10, and
  // the two equal keys form one group of 20 + 30 = 50.
  EXPECT_EQ(out(), std::string(35, ' ') + "K            V\n" + std::string(35, ' ') + "-            - \n" +
                       "################.###################           10\n" + "sum           10\n" + one +
                       "           20\n" + one + "           30\n" + "sum           50\n" +
                       "3 records selected\n");
}

TEST_F(break_test, Listings) {
  break_show();
  compute_show();
  report_show_displays();
  break_on(BREAK_COLUMNS, {"a", "b"}, 0);
  // A new BREAK replaces the one before: the listing shows c alone, without a and b.
  break_on(BREAK_COLUMNS, {"c"}, 0);
  compute(COMPUTE_SUM, {"sal"}, {"tot"}, BREAK_REPORT);
  compute(COMPUTE_MAX, {"x", "y"}, {"tot", "m"}, BREAK_COLUMNS, "dept");  // same first variable: replaces
  display_items({{5, nullptr, "Total", nullptr}, {0, "sal", nullptr, "tot"}}, BREAK_COLUMNS, "dept");
  break_show();
  compute_show();
  report_show_displays();
  // out() returns the stream from its start in this fixture, so the three empty listings made
  // first are part of the text.
  EXPECT_EQ(out(),
            "no break specified\nno compute specified\nNo display specified.\n"
            "break on c skip 0\n"
            "compute max of x  y  in tot  in m on dept\n"
            "display  col 5  \"Total\" , @sal tot  on dept\n");
  // The MAX compute holds one row and v1 the second; the loop adds the rest up to the limit. Each
  // variable name is different, because a repeated first name would replace its row and the table
  // would never fill.
  EXPECT_EQ(compute(COMPUTE_SUM, {"q"}, {"v1"}, BREAK_REPORT), 0);
  for (int i = 2; i < COMPUTE_ROWS_MAX; i++)
    ASSERT_EQ(compute(COMPUTE_SUM, {"q"}, {std::to_string(i).c_str()}, BREAK_REPORT), 0);
  EXPECT_EQ(compute(COMPUTE_SUM, {"q"}, {"one more"}, BREAK_REPORT), -1);
}

TEST_F(break_test, PageBreakWritesTheFormFeedMarkToTheSpoolOnly) {
  // mkstemp only reserves a name; the descriptor is closed because the spool opens the file by
  // name.
  char name[] = "/tmp/qrun_report_spool_XXXXXX";
  int fd = mkstemp(name);
  close(fd);
  qrun_file_t spool;
  qrun_file_init(&spool, name, 0);
  qrun_spool_file = &spool;
  settings.page_size = 5;  // 5 - SKIP 0 - 2 heading lines: 3 rows a page
  break_on(BREAK_PAGE, {}, 0);
  db.columns = {col("N", SQL_SMALLINT, 2)};
  for (int i = 1; i <= 4; i++) db.rows.push_back({fake_smallint(static_cast<int16_t>(i))});
  ASSERT_EQ(qrun_exec_sql("select n from t", nullptr), 0);
  // The spool is closed before the file is read back, and the global pointer is cleared because
  // spool is a local of this test.
  qrun_file_close(&spool);
  qrun_spool_file = nullptr;
  const char *page = "       N\n       - \n";
  EXPECT_EQ(out(),
            std::string(page) + "       1\n       2\n" + page + "       3\n       4\n4 records selected\n");
  FILE *f = fopen(name, "r");
  char buf[512] = {};
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  unlink(name);
  // The mark is the two characters ^ and L on a line of their own, not a form feed byte. The last
  // page gets one as well, although it is not full, and the terminal output above has none.
  EXPECT_EQ(std::string(buf, n), std::string(page) + "       1\n       2\n^L\n" + page +
                                     "       3\n       4\n^L\n4 records selected\n");
}

TEST_F(break_test, NumericSumAverageAndMinimumShownThroughTheColumnFormat) {
  // The mask belongs to the column amt, but the variables computed from it are shown through it
  // too.
  report_set_column("amt", "$9,999.99", nullptr);
  break_on(BREAK_REPORT, {}, 1);
  compute(COMPUTE_SUM, {"amt"}, {"s"}, BREAK_REPORT);
  compute(COMPUTE_AVG, {"amt"}, {"a"}, BREAK_REPORT);
  compute(COMPUTE_MIN, {"amt"}, {"m"}, BREAK_REPORT);
  compute(COMPUTE_COUNT, {"amt"}, {"n"}, BREAK_REPORT);
  display_items(
      {{0, nullptr, "sum", "s"}, {0, nullptr, "avg", "a"}, {0, nullptr, "min", "m"}, {0, nullptr, "n", "n"}},
      BREAK_REPORT);
  db.columns = {fake_column_t{"AMT", SQL_NUMERIC, 20, 7, 2, 1, 1}};
  db.rows = {{fake_from_text(SQL_NUMERIC, "10.25")},
             {fake_null()},
             {fake_from_text(SQL_NUMERIC, "1000.5")},
             {fake_from_text(SQL_NUMERIC, "2.5")}};
  ASSERT_EQ(qrun_exec_sql("select amt from t", nullptr), 0);
  std::string o = out();
  // The COUNT is a whole number: no currency or decimal mask of its column.
  EXPECT_NE(o.find("\n\nsum  $1,013.25 avg    $337.75 min      $2.50 n        3\n4 records selected\n"),
            std::string::npos)
      << o;
}

// A mean is rounded to the places its column's mask shows, never cut; it is
// the exact sum over the count, so a third on the way cannot pull a half
// below its rounding point (1.02 / 4 = 0.255, a running mean 0.25499...).
TEST_F(break_test, ANumericMeanRoundsToTheMaskFromTheExactSum) {
  struct case_t {
    std::vector<const char *> values;
    // 0.03 / 2 = 0.015 shows as 0.02, where cutting would leave 0.01; 1.02 / 4 = 0.255 shows as
    // 0.26.
    const char *mean;
  } cases[] = {{{"0.01", "0.02"}, "avg  0.02\n"}, {{"1.00", "0.00", "0.00", "0.02"}, "avg  0.26\n"}};
  report_set_column("amt", "9.99", nullptr);
  break_on(BREAK_REPORT, {}, 0);
  compute(COMPUTE_AVG, {"amt"}, {"a"}, BREAK_REPORT);
  display_items({{0, nullptr, "avg", "a"}}, BREAK_REPORT);
  db.columns = {fake_column_t{"AMT", SQL_NUMERIC, 20, 7, 2, 1, 1}};
  // The break, compute and display stay in force for both queries. The mean has to start afresh
  // with each one: carried over, the second case would give 1.05 / 6 = 0.175.
  for (const case_t &c : cases) {
    db.rows.clear();
    for (const char *v : c.values) db.rows.push_back({fake_from_text(SQL_NUMERIC, v)});
    clear_out();
    ASSERT_EQ(qrun_exec_sql("select amt from t", nullptr), 0);
    EXPECT_NE(out().find(c.mean), std::string::npos) << out();
  }
}

}  // namespace
