// DEFINE variables: defining, the 51st, zero values by type, the DEFINE
// listing for each type, and CLEAR DEFINE.
#include "frontend/qrun_var.h"

#include <string>

#include "frontend/report/report_layout.h"
#include "public/generic/sql_types.h"
#include "public/generic/tpconv.h"
#include "tests/frontend/tool_test_util.h"

namespace {

class VarTest : public tool_test_t {
 protected:
  // The length counts the closing NUL, so "longer" is stored with length 7. ASSERT returns from
  // this helper alone: a failed define marks the test as failed but lets the caller go on.
  static void define_char(const char *name, const char *value) {
    ASSERT_EQ(qrun_define_var(name, nullptr, SQL_CHAR, static_cast<int32_t>(strlen(value)) + 1, value), 0);
  }
};

TEST_F(VarTest, DefineRedefineAndTheFiftyFirst) {
  define_char("a", "x");
  define_char("b", "5");
  define_char("a", "longer");
  EXPECT_EQ(qrun_vars.count, 2);
  char text[QRUN_VAR_NAME_MAX + 1];
  int16_t type = 0;
  int32_t length = 0;
  // The null second argument of the define reads back as an empty string, and the length 7 shows
  // that redefining replaced the old size of "x", 2.
  ASSERT_EQ(qrun_var_get("a", text, &type, &length), 0);
  EXPECT_EQ(type, SQL_CHAR);
  EXPECT_EQ(length, 7);
  EXPECT_STREQ(text, "");
  char value[8];
  ASSERT_EQ(qrun_var_get_value("a", value), 0);
  EXPECT_STREQ(value, "longer");
  EXPECT_EQ(qrun_var_get("A", text, &type, &length), -1);  // names keep their case
  // An unknown name gives 1 from the value calls but -1 from qrun_var_get and qrun_var_find, so a
  // caller must know which call it made.
  EXPECT_EQ(qrun_var_get_value("zz", value), 1);
  EXPECT_EQ(qrun_var_set_value("zz", value), 1);
  EXPECT_EQ(qrun_var_find(nullptr), -1);

  // a and b already hold two rows, so v2 to v49 fill the table to 50. A new name then gets 3,
  // while v2 can still change because it has its row.
  for (int i = 2; i < QRUN_VAR_MAX; i++) define_char(("v" + std::to_string(i)).c_str(), "1");
  EXPECT_EQ(qrun_vars.count, 50);
  EXPECT_EQ(qrun_define_var("one_more", nullptr, SQL_CHAR, 2, "1"), 3);
  define_char("v2", "redefining stays possible");
  EXPECT_EQ(qrun_vars.count, 50);
}

TEST_F(VarTest, LongValuesKeepTheirWholeSize) {
  // A COMPUTE MIN of a long VARCHAR column: far above 32,767 bytes.
  ASSERT_EQ(qrun_define_var("m", nullptr, SQL_CHAR, 65500, nullptr), 0);
  int32_t length = 0;
  qrun_var_get("m", nullptr, nullptr, &length);
  EXPECT_EQ(length, sql_type_size(SQL_CHAR, 65500));
  EXPECT_GT(length, 32767);
  // qrun_var_set_value is given no size, so the buffer has to cover the variable's whole stored
  // length.
  std::string big(length, 'q');
  EXPECT_EQ(qrun_var_set_value("m", big.data()), 0);
  EXPECT_EQ(qrun_var_set_type("m", SQL_INTEGER), 0);
  qrun_var_get("m", nullptr, nullptr, &length);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(qrun_var_set_type("nope", SQL_INTEGER), -1);
}

TEST_F(VarTest, ListingByType) {
  // The result tells whether there was anything to clear: 1 for an empty table, 0 after the
  // defines below.
  EXPECT_EQ(qrun_var_clear_all(), 1);
  qrun_show_vars();
  // out() hands over only what was written since its last call: the listing checked further down
  // does not repeat this line.
  EXPECT_EQ(out(), "No variable defined.\n");

  int32_t i4 = -42;
  int16_t i2 = 7;
  int8_t i1 = -3;
  double d = 2.5;
  float r = 0.25f;
  uint8_t num[20] = {};
  ASSERT_EQ(tpe_dt_convert(SQL_CHAR, 6, "12.345", nullptr, SQL_NUMERIC, 20, num), 0);
  tpe_date_t date;
  date.year = 2024, date.month = 3, date.day = 9;
  qrun_define_var("c", nullptr, SQL_CHAR, 4, "abc");
  qrun_define_var("i", nullptr, SQL_INTEGER, 4, &i4);
  qrun_define_var("s", nullptr, SQL_SMALLINT, 2, &i2);
  qrun_define_var("t", nullptr, SQL_TINYINT, 1, &i1);
  qrun_define_var("d", nullptr, SQL_DOUBLE, 8, &d);
  qrun_define_var("r", nullptr, SQL_REAL, 4, &r);
  qrun_define_var("n", nullptr, SQL_NUMERIC, 20, num);
  qrun_define_var("dt", nullptr, SQL_DATE, 4, &date);
  // A CATCHAR value is not printed and its line gets no newline. It is the last row here; a define
  // after it would continue on the same line.
  qrun_define_var("x", nullptr, SQL_CATCHAR, 4, "abc");
  qrun_show_vars();
  EXPECT_EQ(out(),
            "define c = \"abc\"\n"
            "define i = -42\n"
            "define s = 7\n"
            "define t = -3\n"
            "define d = 2.500000\n"
            "define r = 0.250000\n"
            "define n = 12.345\n"
            "define dt = 09/03/24\n"
            "define x = ");
  EXPECT_EQ(qrun_var_clear_all(), 0);
  qrun_show_vars();
  EXPECT_EQ(out(), "No variable defined.\n");
  EXPECT_EQ(qrun_vars.rows[0].type, -1);
}

TEST_F(VarTest, ZeroValuesByType) {
  struct {
    int32_t type;
    int32_t length;
    const char *listing;
  } cases[] = {
      {SQL_INTEGER, 4, "0"},  {SQL_SMALLINT, 2, "0"},    {SQL_DOUBLE, 8, "0.000000"}, {SQL_CHAR, 10, "\"\""},
      {SQL_NUMERIC, 20, "0"}, {SQL_DATE, 4, "01/01/00"}, {SQL_BIGINT, 8, "0"},
  };
  for (const auto &c : cases) {
    qrun_var_clear_all();
    // Nonzero bytes make sure the zero listing comes from qrun_var_reset and not from the define.
    std::string junk(static_cast<size_t>(c.length), '\x11');
    ASSERT_EQ(qrun_define_var("z", nullptr, c.type, c.length, junk.data()), 0);
    ASSERT_EQ(qrun_var_reset("z"), 0);
    qrun_show_vars();
    EXPECT_EQ(out(), std::string("define z = ") + c.listing + "\n") << c.type;
  }
  EXPECT_EQ(qrun_var_reset("none"), -1);
}

TEST_F(VarTest, DeleteMovesTheRowsDown) {
  define_char("a", "1");
  define_char("b", "2");
  define_char("c", "3");
  EXPECT_EQ(qrun_var_delete("b"), 0);
  EXPECT_EQ(qrun_var_delete("b"), -1);
  EXPECT_EQ(qrun_vars.count, 2);
  // The row of c moves from index 2 to 1, so an index taken from qrun_var_find can be stale after
  // a delete.
  EXPECT_EQ(qrun_var_find("c"), 1);
  qrun_show_vars();
  EXPECT_EQ(out(), "define a = \"1\"\ndefine c = \"3\"\n");
}

TEST_F(VarTest, ClearDefineAndHistory) {
  define_char("a", "1");
  hist_add("select 1;");
  qrun_clear(QRUN_CLEAR_DEFINE, 0);
  EXPECT_EQ(qrun_vars.count, 0);
  EXPECT_EQ(hist_newest_number(), 1);
  qrun_clear(QRUN_CLEAR_HISTORY, 0);
  EXPECT_EQ(hist_newest_number(), 0);
  qrun_clear(99, 0);  // unknown kinds do nothing
}

// CLEAR TITLE empties both lists, CLEAR TITLE TOP or BOTTOM only one.
TEST_F(VarTest, ClearTitleOptions) {
  struct {
    int32_t option;
    bool top_left;
    bool bottom_left;
  } cases[] = {{0, false, false}, {1, false, true}, {2, true, false}};
  for (const auto &c : cases) {
    report_add_title_item(REPORT_TITLE_TOP, REPORT_ITEM_LEFT, 0, "top");
    report_add_title_item(REPORT_TITLE_BOTTOM, REPORT_ITEM_LEFT, 0, "bottom");
    // Both lists must be filled first, or an empty one afterwards would prove nothing.
    ASSERT_NE(report_top_title.lines, 0);
    ASSERT_NE(report_bottom_title_list.lines, 0);
    qrun_clear(QRUN_CLEAR_TITLE, c.option);
    EXPECT_EQ(report_top_title.lines != 0, c.top_left) << c.option;
    EXPECT_EQ(report_bottom_title_list.lines != 0, c.bottom_left) << c.option;
    // Options 1 and 2 leave one list filled, so both are emptied before the next case adds its
    // items.
    report_clear_titles(REPORT_TITLE_TOP);
    report_clear_titles(REPORT_TITLE_BOTTOM);
  }
}

}  // namespace
