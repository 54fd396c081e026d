/*
 * Feeds canned result sets through the statement runner and compares the printed report with the
 * expected text, character by character. A test describes its columns and rows in the fixture's
 * db, optionally changes settings, column formats or titles, and then runs a statement. Column
 * setup must come before the run it should affect, since widths follow from type, length,
 * precision and format. Expected strings therefore encode exact cell widths and trailing blanks,
 * and changing one width shifts every later column.
 */
#include "frontend/report/report_layout.h"

#include <string>
#include <vector>

#include "frontend/qrun_exec.h"
#include "tests/frontend/report/report_fixture.h"

namespace {

using layout_test = report_fixture_t;

// Length comes before precision, so col("NAME", SQL_VARCHAR, 13, 12) has length 13 and precision
// 12. Precision and scale may be left out; the last two fields are 1 for every column built here.
fake_column_t col(const char *name, uint16_t type, int32_t length, int32_t precision = 0, int16_t scale = 0) {
  return fake_column_t{name, type, length, precision, scale, 1, 1};
}

TEST_F(layout_test, HeadingsAndRowsOfIntegerAndVarchar) {
  db.columns = {col("ID", SQL_INTEGER, 4, 10), col("NAME", SQL_VARCHAR, 10, 10)};
  // The second row is all NULL and must still print as 24 blanks: 12 for the INTEGER cell, one
  // separator and 11 for the VARCHAR of length 10. The dash line runs one blank longer than the
  // heading.
  db.rows = {{fake_int(1), fake_text("ann")}, {fake_null(), fake_null()}};
  ASSERT_EQ(qrun_exec_sql("select id, name from t", nullptr), 0);
  EXPECT_EQ(out(),
            "          ID NAME       \n"
            "          -- ----        \n"
            "           1 ann        \n"
            "                        \n"
            "2 records selected\n");
}

// Cell widths are worked out once per result: a second result in the same
// descriptor area, and a COLUMN setting between two results, get their own.
TEST_F(layout_test, EachResultAndEachColumnSettingGetsItsOwnCellWidths) {
  db.columns = {col("ID", SQL_INTEGER, 4, 10), col("NAME", SQL_VARCHAR, 10, 10)};
  db.rows = {{fake_int(1), fake_text("ann")}};
  ASSERT_EQ(qrun_exec_sql("select id, name from t", nullptr), 0);
  // Swapping the columns exposes any width kept from the first result. NAME now takes 4 characters
  // and ID 12, so with the separator the heading is 17 long.
  db.columns = {col("NAME", SQL_VARCHAR, 3, 3), col("ID", SQL_INTEGER, 4, 10)};
  db.rows = {{fake_text("bo"), fake_int(2)}};
  ASSERT_EQ(qrun_exec_sql("select name, id from t", nullptr), 0);
  // Columns and rows stay as they were, so only this format can change the next output: NAME grows
  // from 4 to 6 characters and the line from 17 to 19. The lower-case name must match the column
  // NAME.
  report_set_column("name", "A6", nullptr);
  ASSERT_EQ(qrun_exec_sql("select name, id from t", nullptr), 0);
  EXPECT_EQ(out(),
            "          ID NAME       \n"
            "          -- ----        \n"
            "           1 ann        \n"
            "1 record selected\n"
            "NAME           ID\n"
            "----           -- \n"
            "bo              2\n"
            "1 record selected\n"
            "NAME             ID\n"
            "----             -- \n"
            "bo                2\n"
            "1 record selected\n");
}

TEST_F(layout_test, HeadingsInterleaveAtLinesize) {
  settings.line_size = 20;
  // Each INTEGER cell is 12 wide with a blank after it, so counting from 0, A stands at 11, B at
  // 24, C at 37 and D at 39. Cut at 20, the second piece has B at 4, C at 17 and D at 19.
  db.columns = {col("A", SQL_INTEGER, 4, 10), col("B", SQL_INTEGER, 4, 10), col("C", SQL_INTEGER, 4, 10),
                col("D", SQL_CHAR, 5, 5)};
  db.rows = {{fake_int(1), fake_int(2), fake_int(3), fake_text("x")}};
  ASSERT_EQ(qrun_exec_sql("select * from t", nullptr), 0);
  // A heading line of 45 characters and a dash line of 46: 20 of each, twice, then the rest.
  EXPECT_EQ(out().substr(0, 20 * 4 + 4 + 5 + 1 + 6 + 1),
            "           A        \n"
            "           -        \n"
            "    B            C D\n"  // the pager ends each 20-character piece
            "    -            - -\n"
            "     \n"
            "      \n");
}

TEST_F(layout_test, RealAndDoubleCellsKeepTheirWidthAlsoWhenNull) {
  db.columns = {col("R", SQL_REAL, 4, 7), col("N", SQL_INTEGER, 4, 10)};
  db.rows = {{fake_real(1.5f), fake_int(1)}, {fake_null(), fake_int(2)}};
  ASSERT_EQ(qrun_exec_sql("select r, n from t", nullptr), 0);
  std::string o = out();
  // Skips two line ends, those of the heading and the dash line, to reach the first data row.
  size_t first = o.find('\n', o.find('\n') + 1) + 1;
  std::string row1 = o.substr(first, o.find('\n', first) - first);
  std::string row2 = o.substr(first + row1.size() + 1, row1.size());
  EXPECT_EQ(row1.size(), row2.size());
  // This is the separator plus the 12-wide N cell. A NULL REAL cell narrower than a filled one
  // would move the 2 forward in the slice and fail here.
  EXPECT_EQ(row2.substr(row2.size() - 13), "            2");
}

TEST_F(layout_test, CharacterFormatSetsTheHeadingWidthOfVarcharToo) {
  // A4 both cuts the value, "abcdefgh" to "abcd", and replaces the width that the VARCHAR length
  // of 20 would give. The heading text is expected in upper case.
  report_set_column("name", "A4", "Who");
  db.columns = {col("NAME", SQL_VARCHAR, 20, 20), col("N", SQL_INTEGER, 4, 10)};
  db.rows = {{fake_text("abcdefgh"), fake_int(7)}};
  ASSERT_EQ(qrun_exec_sql("select name, n from t", nullptr), 0);
  EXPECT_EQ(out(),
            "WHO             N\n"
            "---             - \n"
            "abcd            7\n"
            "1 record selected\n");
}

// A mask writes a sign slot before its digits (and, without a point, a blank
// after them), so its text is wider than the format's width; the heading and
// the dash line must take the cells' width, or every later column is shifted.
// A date model keeps its prescribed layout: a left heading over values
// right-aligned in the model's width.
TEST_F(layout_test, MaskedNumericAndDateModelHeadingsStayInStepWithTheirCells) {
  // The mask has 9 characters and the sign slot adds one, so SALARY is right-aligned over a cell
  // of 10.
  report_set_column("sal", "$9,999.99", "Salary");
  report_set_column("hired", "yyyy-mm-dd", nullptr);
  db.columns = {col("DEPT", SQL_INTEGER, 4, 10), col("NAME", SQL_VARCHAR, 13, 12),
                col("SAL", SQL_NUMERIC, 20, 9, 2), col("HIRED", SQL_DATE, 4, 4)};
  // The date text is given month first: "01/02/2020" prints as 2020-01-02, right-aligned in a cell
  // of 20.
  db.rows = {{fake_int(10), fake_text("ann"), fake_from_text(SQL_NUMERIC, "1235.5"),
              fake_from_text(SQL_DATE, "01/02/2020")},
             {fake_int(10), fake_text("bob"), fake_from_text(SQL_NUMERIC, "1766.5"),
              fake_from_text(SQL_DATE, "03/04/2021")},
             {fake_int(20), fake_text("cy"), fake_from_text(SQL_NUMERIC, "338.75"), fake_null()}};
  ASSERT_EQ(qrun_exec_sql("select dept, name, sal, hired from emp order by dept", nullptr), 0);
  EXPECT_EQ(out(),
            "        DEPT NAME               SALARY HIRED               \n"
            "        ---- ----               ------ -----                \n"
            "          10 ann             $1,235.50           2020-01-02\n"
            "          10 bob             $1,766.50           2021-03-04\n"
            "          20 cy                $338.75                     \n"
            "3 records selected\n");
}

// Masks wider than the type's own width, with signs, MI, overflow and NULL:
// every cell of a column has the heading's width, so N stays in its place.
TEST_F(layout_test, MaskCellsOfEveryKindKeepTheHeadingWidth) {
  report_set_column("a", "$9,999.99", nullptr);
  // The cell is 6 wide: sign slot, three digits, a blank and the place of the trailing minus. -12
  // prints as "  12 -", and 12 leaves the last place blank.
  report_set_column("b", "999MI", nullptr);
  db.columns = {col("A", SQL_SMALLINT, 2, 5), col("B", SQL_NUMERIC, 20, 5, 0), col("N", SQL_INTEGER, 4, 10)};
  db.rows = {{fake_smallint(1234), fake_from_text(SQL_NUMERIC, "-12"), fake_int(1)},
             {fake_smallint(-5), fake_from_text(SQL_NUMERIC, "12"), fake_int(2)},
             {fake_smallint(12345), fake_from_text(SQL_NUMERIC, "12345"), fake_int(3)},
             {fake_null(), fake_null(), fake_int(4)}};
  ASSERT_EQ(qrun_exec_sql("select a, b, n from t", nullptr), 0);
  EXPECT_EQ(out(),
            "         A      B            N\n"
            "         -      -            - \n"
            " $1,234.00   12 -            1\n"
            "    -$5.00   12              2\n"
            " $#,###.##    ###            3\n"
            "                             4\n"
            "4 records selected\n");
}

TEST_F(layout_test, TitlesTopAndBottom) {
  settings.line_size = 20;
  // Centred in 20 characters, the 6 letters get 7 blanks on each side.
  report_add_title_item(REPORT_TITLE_TOP, REPORT_ITEM_CENTER, 0, "Report");
  report_add_title_item(REPORT_TITLE_TOP, REPORT_ITEM_SKIP, 1, nullptr);
  report_add_title_item(REPORT_TITLE_TOP, REPORT_ITEM_LEFT, 0, "first");
  // Replaces "first" in the list itself, as the listing printed by report_show_titles confirms.
  report_add_title_item(REPORT_TITLE_TOP, REPORT_ITEM_LEFT, 0, "second");  // one LEFT per line
  report_add_title_item(REPORT_TITLE_TOP, REPORT_ITEM_RIGHT, 0, "r");
  report_add_title_item(REPORT_TITLE_BOTTOM, REPORT_ITEM_LEFT, 0, "end");
  // Although added after "end", the two line feeds are expected before it in the output.
  report_add_title_item(REPORT_TITLE_BOTTOM, REPORT_ITEM_SKIP, 2, nullptr);
  // A title counts one line plus its skips: 1 + 1 at the top, 1 + 2 at the bottom.
  EXPECT_EQ(report_top_title.lines, 2);
  EXPECT_EQ(report_bottom_title_list.lines, 3);
  db.columns = {col("N", SQL_SMALLINT, 2, 5)};
  db.rows = {{fake_smallint(1)}};
  ASSERT_EQ(qrun_exec_sql("select n from t", nullptr), 0);
  EXPECT_EQ(out(),
            "       Report       \n"
            "second             r\n"
            "       N\n"
            "       - \n"
            "       1\n"
            "\n\n"
            "end                 \n"
            "1 record selected\n");
  clear_out();
  report_show_titles();
  EXPECT_EQ(out(),
            "title top center \"Report\" skip 1 left \"second\" right \"r\" \n"
            "title bottom left \"end\" skip 2 \n");
}

TEST_F(layout_test, BottomItemsAfterTheLastSkipPrint) {
  settings.line_size = 10;
  report_add_title_item(REPORT_TITLE_BOTTOM, REPORT_ITEM_LEFT, 0, "a");
  report_add_title_item(REPORT_TITLE_BOTTOM, REPORT_ITEM_SKIP, 1, nullptr);
  report_add_title_item(REPORT_TITLE_BOTTOM, REPORT_ITEM_LEFT, 0, "b");
  report_add_title_item(REPORT_TITLE_BOTTOM, REPORT_ITEM_SKIP, 1, nullptr);
  // No SKIP follows this item, yet it must print. Column 3 means three blanks before the text,
  // padded to the line size of 10.
  report_add_title_item(REPORT_TITLE_BOTTOM, REPORT_ITEM_COL, 3, "c");
  report_bottom_title();
  EXPECT_EQ(out(), "\na         \nb         \n   c      \n");
  report_clear_titles(REPORT_TITLE_BOTTOM);
  clear_out();
  // With the list cleared, not even a line feed may come out.
  report_bottom_title();
  EXPECT_EQ(out(), "");
}

TEST_F(layout_test, LongTextValuesArePrintedPieceByPieceAfterTheRow) {
  std::string big(65500 + 10, 'q');
  db.columns = {col("ID", SQL_INTEGER, 4, 10), col("DOC", SQL_CLOB, 16)};
  // The cells of a long column hold only a key; the text itself is looked up in db.long_values.
  db.rows = {{fake_int(1), fake_text("L1")}, {fake_int(2), fake_null()}, {fake_int(3), fake_text("L3")}};
  db.long_values["L1"] = big;
  db.long_values["L3"] = "short";
  ASSERT_EQ(qrun_exec_sql("select id, doc from t", nullptr), 0);
  EXPECT_EQ(out(), "          ID \n          --  \nDOC\n--- \n           1 \n" + big + "\n" +
                       "           2 \n           3 \nshort\n3 records selected\n");
  // A NULL long value reads nothing, not even through the locator an earlier row left.
  int reads = 0;
  for (const auto &l : db.log) reads += l.rfind("get_data", 0) == 0;
  // Two reads for L1, whose 65510 characters exceed one piece, one for L3 and none for the NULL.
  EXPECT_EQ(reads, 3);
}

TEST_F(layout_test, LongBinaryPiecesCarryTheirCountWord) {
  std::string bytes(65500 + 2, '\x5a');
  db.columns = {col("B", SQL_BLOB, 16)};
  db.rows = {{fake_text("B1")}};
  db.long_values["B1"] = bytes;
  ASSERT_EQ(qrun_exec_sql("select b from t", nullptr), 0);
  std::string hex;
  for (size_t i = 0; i < bytes.size(); i++) hex += "5a";
  // The only column is a long one, so the ordinary heading, dash and row lines are all but empty.
  // The 131004 hex digits must run on without a break or stray characters where one piece ends and
  // the next begins.
  EXPECT_EQ(out(), "\n \nB\n- \n\n" + hex + "\n1 record selected\n");
}

TEST_F(layout_test, FailedPieceReadEndsTheResultWithTheError) {
  settings.autocommit = 0;
  db.columns = {col("ID", SQL_INTEGER, 4, 10), col("DOC", SQL_LVARCHAR, 16)};
  db.rows = {{fake_int(1), fake_text("L1")}, {fake_int(2), fake_text("L2")}};
  db.long_values["L1"] = "one";
  db.long_values["L2"] = "two";
  // Fails the second get_data call. The first fetches "one", so the failure hits row 2 after its
  // line has been printed, and that row is left out of the record count.
  db.failures = {{"get_data", 2, -30008, 0, 0, "piece refused"}};
  EXPECT_EQ(qrun_exec_sql("select id, doc from t", nullptr), -30008);
  EXPECT_EQ(out(),
            "          ID \n          --  \nDOC\n--- \n           1 \none\n           2 \n"
            "1 record selected\nerror(-30008): piece refused\n");
}

// A row line holds at most REPORT_BUFFER_SIZE - 1 characters: it ends after
// the last whole cell that fits (and the blank before the next one), the
// same for every row, whatever a longer row before it left behind.
TEST_F(layout_test, RowLinePastTheBufferEndsAfterItsLastWholeCell) {
  // No line size means no cutting into pieces, so only the buffer limits the row.
  settings.line_size = 0;
  std::vector<std::vector<fake_cell_t>> rows(2);
  std::vector<std::string> cells[2];
  // 65 cells of 32767 and 65 of 15, with separators, come to 2130959 characters per row.
  for (int j = 0; j < 130; j++) {
    std::string name = "C" + std::to_string(j);
    if (j % 2 == 0) {
      // A character format makes a cell far wider than its value.
      report_set_column(name.c_str(), "A32767", nullptr);
      db.columns.push_back(col(name.c_str(), SQL_CHAR, 4, 3));
      for (int r = 0; r < 2; r++) {
        // Row 0 gets three letters and row 1 only one, so leftovers of the longer row would show
        // in the shorter.
        std::string t(r == 0 ? 3 : 1, static_cast<char>('a' + j % 26));
        rows[r].push_back(fake_text(t));
        cells[r].push_back(t + std::string(32767 - t.size(), ' '));
      }
    } else {
      db.columns.push_back(col(name.c_str(), SQL_NUMERIC, 20, 12, 2));
      for (int r = 0; r < 2; r++) {
        std::string t = std::to_string(r == 0 ? 1000 * j : j) + ".50";
        rows[r].push_back(fake_from_text(SQL_NUMERIC, t));
        // Numbers are right-aligned in 15: for column 129, row 0 has "129000.50" after 6 blanks.
        cells[r].push_back(std::string(15 - t.size(), ' ') + t);
      }
    }
  }
  db.rows = rows;
  ASSERT_EQ(qrun_exec_sql("select * from t", nullptr), 0);
  std::string o = out();
  size_t end = o.rfind("2 records selected\n");
  ASSERT_NE(end, std::string::npos) << err();
  // Works backwards from the record count, the last row first, so the headings need not be
  // measured.
  for (int r = 1; r >= 0; r--) {
    std::string want;
    for (const std::string &c : cells[r]) {
      std::string next = want.empty() ? c : want + " " + c;
      // Mirrors the rule under test: a cell that does not fit whole is dropped with all after it,
      // but its separating blank stays.
      if (next.size() > static_cast<size_t>(REPORT_BUFFER_SIZE - 1)) {
        want += " ";
        break;
      }
      want = next;
    }
    want += "\n";
    ASSERT_GE(end, want.size());
    // Comparing in place makes a mismatch report just the row number instead of two enormous
    // strings.
    EXPECT_TRUE(o.compare(end - want.size(), want.size(), want) == 0) << "row " << r;
    end -= want.size();
  }
}
}  // namespace
