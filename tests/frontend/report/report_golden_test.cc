// Whole reports, byte for byte, on the output stream and in the spool file:
// per case the settings and report commands, the described columns and the
// rows. The spool is opened through SPOOL's own road, so what it receives is
// what a user's spool file would hold: report text (mode 3) always, the
// listings and error lines (mode 0) only with REPORT OFF, never the leading
// newlines of a text (blank lines of SKIP), never the pieces of long values
// and never the counts of other statements; "^L" marks each page there.
#include <functional>
#include <string>
#include <vector>

#include "frontend/qrun_catalog.h"
#include "frontend/qrun_exec.h"
#include "frontend/report/report_break.h"
#include "frontend/report/report_format.h"
#include "frontend/report/report_layout.h"
#include "tests/frontend/report/report_fixture.h"

namespace {

// The count is unsigned, so in a call such as sp(13 - t.size()) the text must not be longer than
// the field: the difference would wrap to a huge number and the string constructor would throw.
std::string sp(size_t n) { return std::string(n, ' '); }

// Precision and scale can be left out for types that are laid out without them, such as the CLOB
// column below.
fake_column_t col(const char *name, uint16_t type, int32_t length, int32_t precision = 0, int16_t scale = 0) {
  return fake_column_t{name, type, length, precision, scale, 1, 1};
}

// Registers one function on one column with one result variable. compute_set takes lists that end
// with a null pointer, hence the two-element arrays. They end with this call, so the arrays
// themselves cannot be used after compute_set returns.
void compute(int16_t function, const char *of, const char *in, int16_t on, const char *on_column = nullptr) {
  char *o[2] = {const_cast<char *>(of), nullptr};
  char *i[2] = {const_cast<char *>(in), nullptr};
  compute_set(function, o, i, on, 1, on_column, 1);
}

// One report with its expected texts. The screen and the spool are held separately because they
// differ where blank lines, long values or error lines are involved; many cases pass the same
// string for both.
struct golden_case_t {
  const char *name;
  // May be null for a report with default settings. It runs after the reset and before the spool
  // is opened.
  std::function<void(qrun_settings_t *)> setup;  // settings and report commands
  std::vector<fake_column_t> columns;
  std::vector<fake_row_t> rows;
  std::function<void()> run;  // null: the SELECT below through the executor
  std::string out, spool;
};

// Runs a case from reset to comparison. The report settings, titles, breaks, computes, displays
// and variables outlive a statement, so what one case leaves behind would show up in the next
// report unless it is cleared here.
class golden_test : public report_fixture_t {
 protected:
  // Each case starts from the session's defaults: no report settings, no
  // variables, a fresh fake, empty streams.
  void check(const golden_case_t &c) {
    // The cases run in a loop through the same two comparisons, so the name in the trace is what
    // tells which one failed.
    SCOPED_TRACE(c.name);
    report_clear_columns();
    report_clear_titles(REPORT_TITLE_TOP);
    report_clear_titles(REPORT_TITLE_BOTTOM);
    break_clear();
    compute_clear();
    report_clear_displays();
    qrun_var_clear_all();
    qrun_settings_init(&settings);
    // Set after qrun_settings_init so that these values stand whatever the initialisation writes;
    // a case's setup can still change them.
    settings.autocommit = 1;
    settings.default_isolation = settings.current_isolation = 1;
    db.reset_calls();
    db.failures.clear();
    db.long_values.clear();
    db.rows_processed = 0;
    clear_out();
    // Has to follow the resets above, which would otherwise remove the formats, titles and breaks
    // that the case registers.
    if (c.setup) c.setup(&settings);
    db.columns = c.columns;
    db.rows = c.rows;
    // Opened once the setup is done, so the spool starts with the report itself and not with text
    // that a setup command may print.
    spool_on();
    if (c.run)
      c.run();
    else
      qrun_exec_sql("select * from t", nullptr);
    EXPECT_EQ(out(), c.out);
    EXPECT_EQ(spooled(), c.spool);
  }
};

// Cells are as wide as their type and are joined by one blank; a NULL fills its cell with blanks,
// so the columns behind it stay in place. Headings follow the side of their cells: right for
// numbers, left for text, dates and times.
TEST_F(golden_test, CellsAndHeadingsByTypeWithNulls) {
  // The columns are 12, 8, 4 and 22 wide. The underline is as long as the heading, not the column,
  // and its line ends with one more blank than the heading line.
  std::string ints_head = sp(11) + "I" + " " + sp(7) + "S" + " " + sp(3) + "T" + " " + sp(21) + "G\n" +
                          sp(11) + "-" + " " + sp(7) + "-" + " " + sp(3) + "-" + " " + sp(21) + "- \n";
  // The second row is all NULL and still takes the full line: 12 + 1 + 8 + 1 + 4 + 1 + 22 = 49
  // blanks.
  std::string ints = ints_head + sp(10) + "42" + " " + sp(6) + "-3" + " " + sp(3) + "7" + " " + sp(11) +
                     "-9000000000\n" + sp(12 + 1 + 8 + 1 + 4 + 1 + 22) + "\n" + "2 records selected\n";
  // NUMERIC with precision 7 has a column of 10, CHAR of 5 has 6, VARCHAR of 8 has 9, a date has
  // 12 and a time 14.
  std::string texts_head = sp(9) + "N" + " " + "C" + sp(5) + " " + "V" + sp(8) + " " + "D" + sp(11) + " " +
                           "TM" + sp(12) + "\n" + sp(9) + "- " + "-" + sp(5) + " " + "-" + sp(8) + " " + "-" +
                           sp(11) + " " + "--" + sp(12) + " \n";
  // The date text has 10 characters and the time text 12, so both are followed by two blanks that
  // fill the cell. The NULL row is 10 + 1 + 6 + 1 + 9 + 1 + 12 + 1 + 14 = 55 blanks.
  std::string texts = texts_head + "   1234.50" + " " + "ab    " + " " + "hello    " + " " + "11/20/2020  " +
                      " " + "13:45:00:000  " + "\n" + sp(10 + 1 + 6 + 1 + 9 + 1 + 12 + 1 + 14) + "\n" +
                      "2 records selected\n";
  golden_case_t cases[] = {
      {"integer family",
       nullptr,
       {col("I", SQL_INTEGER, 4, 10), col("S", SQL_SMALLINT, 2, 5), col("T", SQL_TINYINT, 1, 3),
        col("G", SQL_BIGINT, 8, 19)},
       {{fake_int(42), fake_smallint(-3), fake_tinyint(7), fake_bigint(-9000000000LL)},
        {fake_null(), fake_null(), fake_null(), fake_null()}},
       nullptr,
       ints,
       ints},
      {"numeric, character, date and time",
       nullptr,
       {col("N", SQL_NUMERIC, 20, 7, 2), col("C", SQL_CHAR, 5, 5), col("V", SQL_VARCHAR, 8, 8),
        col("D", SQL_DATE, 4, 10), col("TM", SQL_TIME, 6, 8)},
       {{fake_from_text(SQL_NUMERIC, "1234.5"), fake_text("ab"), fake_text("hello"),
         fake_from_text(SQL_DATE, "11/20/2020"), fake_from_text(SQL_TIME, "13:45:00")},
        {fake_null(), fake_null(), fake_null(), fake_null(), fake_null()}},
       nullptr,
       texts,
       texts},
  };
  for (const auto &c : cases) check(c);
}

// The headings are registered as "Who" and "Salary" but print in upper case, and so does the
// column name where no heading is given.
TEST_F(golden_test, FormatsCharacterWidthMasksAndModels) {
  // The columns are 4, 10 and 12 wide. SAL takes the mask's text width, so the overflowing 12345.5
  // fills the same 10 characters as 1234.50. Q keeps the INTEGER width of 12, with the mask's 6
  // characters at its right end; a positive 7 leaves two blanks where a closing bracket would
  // stand.
  std::string masks = "WHO " + std::string(" ") + "    SALARY" + " " + sp(11) + "Q\n" + "--- " + " " +
                      "    ------" + " " + sp(11) + "- \n" + "abcd" + " " + " $1,234.50" + " " + sp(6) +
                      " <12 >\n" + "x   " + " " + " $#,###.##" + " " + sp(9) + "7  \n" +
                      sp(4 + 1 + 10 + 1 + 12) + "\n" + "3 records selected\n";
  // The date stands at the right of its 20 characters. The time's text of 10 is followed by 4
  // blanks, because its column is 14 wide and filled from the left.
  std::string models = "D" + sp(19) + " " + "T" + sp(13) + "\n" + "-" + sp(19) + " " + "-" + sp(13) + " \n" +
                       sp(10) + "20/11/2020" + " " + "  13:45:07    \n" + sp(20 + 1 + 14) + "\n" +
                       "2 records selected\n";
  golden_case_t cases[] = {
      {"FORMAT A, a money mask and PR",
       [](qrun_settings_t *) {
         // The settings are made in lower case and the columns described in upper case; they have
         // to meet without regard to case for the formats to take effect.
         report_set_column("name", "A4", "Who");
         report_set_column("sal", "$9,999.99", "Salary");
         report_set_column("q", "999PR", nullptr);
       },
       {col("NAME", SQL_VARCHAR, 20, 20), col("SAL", SQL_NUMERIC, 20, 7, 2), col("Q", SQL_INTEGER, 4, 10)},
       {{fake_text("abcdefgh"), fake_from_text(SQL_NUMERIC, "1234.5"), fake_int(-12)},
        {fake_text("x"), fake_from_text(SQL_NUMERIC, "12345.5"), fake_int(7)},
        {fake_null(), fake_null(), fake_null()}},
       nullptr,
       masks,
       masks},
      {"date and time models",
       [](qrun_settings_t *) {
         report_set_column("d", "dd/mm/yyyy", nullptr);
         report_set_column("t", "HH24:MI:SS", nullptr);
       },
       {col("D", SQL_DATE, 4, 10), col("T", SQL_TIME, 6, 8)},
       {{fake_from_text(SQL_DATE, "11/20/2020"), fake_from_text(SQL_TIME, "13:45:07")},
        {fake_null(), fake_null()}},
       nullptr,
       models,
       models},
  };
  for (const auto &c : cases) check(c);
}

// A text of exactly LINESIZE characters with its newline ends at that
// newline, on the screen as in the spool: no empty line follows it, and only
// the count line, which is longer, wraps.
TEST_F(golden_test, WrappingAtLinesizeIsTheSameOnScreenAndSpool) {
  // The underline is the line that fits exactly: 11 blanks, the dash and the closing blank make
  // 13. The count line is cut after its thirteenth character, which leaves "cted" for the next
  // line.
  check({"one INTEGER at LINESIZE 13",
         [](qrun_settings_t *s) { s->line_size = 13; },
         {col("A", SQL_INTEGER, 4, 10)},
         {{fake_int(1)}},
         nullptr,
         sp(11) + "A\n" + sp(11) + "- \n" + sp(11) + "1\n" + "1 record sele\ncted\n",
         sp(11) + "A\n" + sp(11) + "- \n" + sp(11) + "1\n" + "1 record sele\ncted\n"});
}

TEST_F(golden_test, TitlesWithSkip) {
  // At a line size of 20 the centred "Report" has 7 blanks on both sides, and "left" and "r" are
  // pushed apart by 15.
  std::string top1 = sp(7) + "Report" + sp(7) + "\n", top2 = "left" + sp(15) + "r\n";
  std::string body = sp(7) + "N\n" + sp(7) + "- \n" + sp(7) + "1\n";
  std::string bottom = "end" + sp(17) + "\n";
  // SKIP 2 in the top title ends the line of "Report" and leaves one blank line before the next
  // items. In the bottom title the two blank lines come before "end", although SKIP was added
  // after it. The spool has the same texts without these blank lines.
  check({"TOP with SKIP 2, BOTTOM with SKIP 2",
         [](qrun_settings_t *s) {
           // The titles are laid out over this width, so the blanks counted in the strings above
           // hold just for 20.
           s->line_size = 20;
           report_add_title_item(REPORT_TITLE_TOP, REPORT_ITEM_CENTER, 0, "Report");
           report_add_title_item(REPORT_TITLE_TOP, REPORT_ITEM_SKIP, 2, nullptr);
           report_add_title_item(REPORT_TITLE_TOP, REPORT_ITEM_LEFT, 0, "left");
           report_add_title_item(REPORT_TITLE_TOP, REPORT_ITEM_RIGHT, 0, "r");
           report_add_title_item(REPORT_TITLE_BOTTOM, REPORT_ITEM_LEFT, 0, "end");
           report_add_title_item(REPORT_TITLE_BOTTOM, REPORT_ITEM_SKIP, 2, nullptr);
         },
         {col("N", SQL_SMALLINT, 2, 5)},
         {{fake_smallint(1)}},
         nullptr,
         top1 + "\n" + top2 + body + "\n\n" + bottom + "1 record selected\n",
         top1 + top2 + body + bottom + "1 record selected\n"});
}

TEST_F(golden_test, LongValuesReachTheScreenOnly) {
  // A CLOB column has no cell in the row: its heading and underline come on lines of their own
  // below those of ID, and its value follows the row in the same way.
  std::string head = sp(10) + "ID \n" + sp(10) + "--  \nDOC\n--- \n";
  check({"CLOB pieces",
         nullptr,
         {col("ID", SQL_INTEGER, 4, 10), col("DOC", SQL_CLOB, 16)},
         {{fake_int(1), fake_text("L1")}, {fake_int(2), fake_null()}},
         [this] {
           // The cell holds "L1", a key under which the fake database finds the long text, not the
           // text itself. It is stored here because check empties long_values before a case runs.
           db.long_values["L1"] = "one";
           qrun_exec_sql("select id, doc from t", nullptr);
         },
         head + sp(11) + "1 \none\n" + sp(11) + "2 \n2 records selected\n",
         head + sp(11) + "1 \n" + sp(11) + "2 \n2 records selected\n"});
}

// Breaks on columns, rows, pages and the whole report, with the computed values and texts they
// show. The strings are built first from the column widths, then each case names the commands that
// should lead to them.
TEST_F(golden_test, BreakKinds) {
  std::string dept_head = sp(8) + "DEPT" + sp(10) + "SAL\n" + sp(8) + "----" + sp(10) + "--- \n";
  std::string r10a = sp(10) + "10" + sp(9) + "1000\n", r10b = sp(10) + "10" + sp(9) + "2000\n";
  std::string r20 = sp(10) + "20" + sp(10) + "500\n";
  std::string ab_head = sp(11) + "A" + sp(12) + "B\n" + sp(11) + "-" + sp(12) + "- \n";
  std::string ab1 = sp(11) + "1" + sp(12) + "2\n", ab2 = sp(11) + "3" + sp(12) + "4\n";
  // COL 3 puts three blanks before "at3", which ends at offset 6. Column B starts at 12 + 1 = 13,
  // so 7 more blanks lead to "b:".
  std::string row_display = "   at3" + sp(7) + "b:\n";
  std::string n_head = sp(7) + "N\n" + sp(7) + "- \n";
  auto n = [](int v) { return sp(7) + std::to_string(v) + "\n"; };
  // The bottom title is filled up to the line size of 20 that its case sets.
  std::string end = "-- end" + sp(14) + "\n";
  std::string r_head =
      sp(11) + "A" + sp(8) + "Q D" + sp(11) + "\n" + sp(11) + "-" + sp(8) + "- -" + sp(12) + "\n";
  // The second row has no A: its 12 blanks, the separator and 7 of Q's 8 places make the 20 blanks
  // before the 2. The third row has no D and ends in 1 + 12 blanks.
  std::string r_rows = sp(10) + "10" + sp(8) + "1 01/02/2020  \n" + sp(20) + "2 12/31/2019  \n" + sp(11) +
                       "5" + sp(8) + "3" + sp(13) + "\n";
  // A variable is shown in the width of its type after one blank: the INTEGER sum in 12, COUNT and
  // the SMALLINT sum in 8. COUNT is 2 for three rows because the NULL is left out. MIN is
  // 12/31/2019 and MAX 01/02/2020, which shows a comparison by date; as texts they would stand the
  // other way round.
  std::string r_lines =
      "sum" + sp(11) + "15 n" + sp(8) + "2 q" + sp(8) + "6\n" + "  dates 12/31/2019 01/02/2020\n";
  // The mean of integers is shown as a DOUBLE: 15 blanks and 21 characters make 36. The sum of
  // REAL stays a REAL of width 20, so 1.5 + 2.25 appears as 3.75 with fewer decimals than the
  // mean.
  std::string real_report = sp(11) + "A" + sp(20) + "R\n" + sp(11) + "-" + sp(20) + "- \n" + sp(11) + "1" +
                            sp(8) + "1.50000000000\n" + sp(11) + "2" + sp(8) + "2.25000000000\n" + "avg " +
                            sp(15) + "1.5000000000000000000 rs " + sp(7) + "3.75000000000\n" +
                            "2 records selected\n";
  // Three groups of G with SUM, AVG, MIN, MAX and COUNT of I, N and D. No
  // group has its only extreme in its last row. NUMERIC keeps its two
  // places; its mean shows four more, rounded (5 / 3 = 1.666667).
  auto gind_row = [](int g, int i, const char *n, const char *d) {
    // The cells have to stand in the order of the described columns G, I, N and D. Dates are
    // written month first.
    return fake_row_t{fake_int(g), fake_int(i), fake_from_text(SQL_NUMERIC, n), fake_from_text(SQL_DATE, d)};
  };
  std::vector<fake_row_t> gind_rows = {
      gind_row(1, 5, "0.75", "01/01/2020"),  gind_row(1, 9, "2.50", "07/09/2022"),
      gind_row(1, 7, "1.25", "03/05/2021"),  gind_row(2, -4, "0.05", "05/05/2019"),
      gind_row(2, 8, "10.10", "02/02/2023"), gind_row(2, 6, "3.30", "06/06/2020"),
      gind_row(3, 2, "1.00", "12/31/1999"),  gind_row(3, 1, "2.00", "01/01/2000"),
      gind_row(3, 1, "2.00", "01/01/2000")};
  std::string gind_head = sp(11) + "G" + sp(12) + "I" + sp(15) + "N D" + sp(11) + "\n" + sp(11) + "-" +
                          sp(12) + "-" + sp(15) + "- -" + sp(12) + "\n";
  // Builds a detail line from fields of 12, 12, 15 and 12 with a blank between them. The group has
  // to be a single character, since it is placed after a fixed 11 blanks.
  auto gind = [](const std::string &g, const std::string &i, const std::string &n, const std::string &d) {
    return sp(11) + g + sp(13 - i.size()) + i + sp(16 - n.size()) + n + " " + d + "  \n";
  };
  // INTEGER: SUM, then the DOUBLE mean, MIN and MAX, then COUNT.
  auto ints = [](const std::string &sum, const std::string &avg, const std::string &lo,
                 const std::string &hi) {
    // The mean is padded by a fixed 15 blanks, so it has to be passed with its full 21 characters.
    // For 10 / 3 that is 3.33333333333333, which is 15 significant digits, followed by five zeros.
    return "i" + sp(13 - sum.size()) + sum + " " + sp(15) + avg + sp(13 - lo.size()) + lo +
           sp(13 - hi.size()) + hi + " " + sp(7) + "3\n";
  };
  // The lines of a group come after its last row: i, n and d in the order of the DISPLAY commands.
  // Group 1 has 5 + 9 + 7 = 21 with mean 7, and 0.75 + 2.50 + 1.25 = 4.50 with mean 1.500000.
  // NUMERIC and DATE results are not padded, so just the COUNT behind them has leading blanks.
  std::string groups = gind_head + gind("1", "5", "0.75", "01/01/2020") +
                       gind("1", "9", "2.50", "07/09/2022") + gind("1", "7", "1.25", "03/05/2021") +
                       ints("21", "7.0000000000000000000", "5", "9") + "n 4.50 1.500000 0.75 2.50" + sp(8) +
                       "3\n" + "d 01/01/2020 07/09/2022" + sp(8) + "3\n" +
                       gind("2", "-4", "0.05", "05/05/2019") + gind("2", "8", "10.10", "02/02/2023") +
                       gind("2", "6", "3.30", "06/06/2020") + ints("10", "3.3333333333333300000", "-4", "8") +
                       "n 13.45 4.483333 0.05 10.10" + sp(8) + "3\n" + "d 05/05/2019 02/02/2023" + sp(8) +
                       "3\n" + gind("3", "2", "1.00", "12/31/1999") + gind("3", "1", "2.00", "01/01/2000") +
                       gind("3", "1", "2.00", "01/01/2000") + ints("4", "1.3333333333333300000", "1", "2") +
                       "n 5.00 1.666667 1.00 2.00" + sp(8) + "3\n" + "d 12/31/1999 01/01/2000" + sp(8) +
                       "3\n" + "9 records selected\n";
  // The middle group has only NULLs: its functions show blanks in the place
  // their values take (12, 8, 10 and 4 wide), its COUNT 0.
  std::string null_row = sp(11) + "2" + sp(1 + 12 + 1 + 15 + 1 + 12) + "\n";
  // The brackets show where the line starts and ends, so missing or extra blanks cannot go
  // unnoticed. For the NULL group the four blank values, their separators and the 7 places before
  // the 0 add up to 46 blanks.
  std::string null_group = gind_head + gind("1", "3", "1.50", "03/05/2021") + "[" + sp(12) +
                           "3 1.500000 03/05/2021 1.50" + sp(8) + "1 ]\n" + null_row + null_row + "[" +
                           sp(1 + 12 + 1 + 8 + 1 + 10 + 1 + 4 + 1 + 7) + "0 ]\n" +
                           gind("3", "4", "2.25", "07/09/2022") + "[" + sp(12) +
                           "4 2.250000 07/09/2022 2.25" + sp(8) + "1 ]\n" + "4 records selected\n";
  // A NULL key is a group of its own, neither the 1 before it nor the 0
  // after it, whose buffers a NULL's zero bytes would equal.
  auto kv = [](const std::string &k, const std::string &v) {
    return sp(12 - k.size()) + k + sp(13 - v.size()) + v + "\n";
  };
  auto total = [](const char *label, const std::string &t) { return label + sp(13 - t.size()) + t + "\n"; };
  // The sums show where the groups were cut: 10 alone, 20 + 30 = 50 for the NULL keys, and 40 + 50
  // = 90 for key 0. Merging the NULLs with a neighbour would change two of them.
  std::string null_groups = sp(11) + "K" + sp(12) + "V\n" + sp(11) + "-" + sp(12) + "- \n" + kv("1", "10") +
                            total("sum", "10") + kv("", "20") + kv("", "30") + total("sum", "50") +
                            kv("0", "40") + kv("0", "50") + total("sum", "90") + "5 records selected\n";
  // B stays 2 from the third row on while A changes: B's group ends with
  // A's, its line first.
  auto abv = [&kv](const std::string &a, const std::string &b, const std::string &v) {
    return sp(12 - a.size()) + a + " " + kv(b, v);
  };
  // At the change from A 1 to A 2 the inner group shows 30 and the outer 60. Without the forced
  // end of B's group, its 30 would run on into the 40 and 50 of the next A, since B is still 2.
  std::string nested = sp(11) + "A" + sp(12) + "B" + sp(12) + "V\n" + sp(11) + "-" + sp(12) + "-" + sp(12) +
                       "- \n" + abv("1", "1", "10") + abv("1", "1", "20") + total("b", "30") +
                       abv("1", "2", "30") + total("b", "30") + total("a", "60") + abv("2", "2", "40") +
                       abv("2", "2", "50") + total("b", "90") + total("a", "90") + abv("3", "2", "60") +
                       total("b", "60") + total("a", "60") + "6 records selected\n";
  // A date is 10 wide, a time 12, a timestamp 23, a bit 1 and a mean 36.
  std::string timed = "D" + sp(12) + "T" + sp(14) + "TS" + sp(24) + "B\n" + "-" + sp(12) + "-" + sp(14) +
                      "--" + sp(24) + "- \n" + "11/20/2020   13:45:00:000   11/20/2020 13:45:00:000   1\n" +
                      "11/21/2020   14:45:00:000   11/21/2020 13:45:00:000   1\n" + sp(10 + 12 + 23 + 1 + 4) +
                      "|\n" + sp(4 * 37) + "|\n" + "11/21/2020 14:45:00:000 11/21/2020 13:45:00:000 1 |\n" +
                      "2 records selected\n";
  // COL 20, then @B (13): B's item opens a line below. COL 2 after "abcdef"
  // as well, and the item after it follows it there.
  std::string placed =
      ab_head + ab1 + sp(20) + "Totals\n" + sp(13) + "x\n" + "abcdef\n" + "  Z z\n" + "1 record selected\n";
  golden_case_t cases[] = {
      {"ON a column with SKIP 1, SUM and DISPLAY",
       [](qrun_settings_t *) {
         // The last argument is the number of lines to skip when the group ends. On the screen
         // that is the empty line before "Total"; the spool text has none.
         break_on(BREAK_COLUMNS, {"dept"}, 1);
         compute(COMPUTE_SUM, "sal", "tot", BREAK_COLUMNS, "dept");
         // An item holds a column position, the name of a report column to stand under, a text and
         // a variable, with 0 or null for the parts not used. Items without a position follow the
         // previous one after a blank.
         display_items({{0, nullptr, "Total", nullptr}, {0, nullptr, nullptr, "tot"}}, BREAK_COLUMNS, "dept");
       },
       {col("DEPT", SQL_INTEGER, 4, 10), col("SAL", SQL_INTEGER, 4, 10)},
       {{fake_int(10), fake_int(1000)}, {fake_int(10), fake_int(2000)}, {fake_int(20), fake_int(500)}},
       nullptr,
       dept_head + r10a + r10b + "\nTotal" + sp(9) + "3000\n" + r20 + "\nTotal" + sp(10) + "500\n" +
           "3 records selected\n",
       dept_head + r10a + r10b + "Total" + sp(9) + "3000\n" + r20 + "Total" + sp(10) + "500\n" +
           "3 records selected\n"},
      {"ON ROW with SKIP 1, COL and @column",
       [](qrun_settings_t *) {
         // A row break has no columns to name: the group is a single row, so the DISPLAY follows
         // both of them.
         break_on(BREAK_ROW, {}, 1);
         display_items({{3, nullptr, "at3", nullptr}, {0, "b", "b:", nullptr}}, BREAK_ROW);
       },
       {col("A", SQL_INTEGER, 4, 10), col("B", SQL_INTEGER, 4, 10)},
       {{fake_int(1), fake_int(2)}, {fake_int(3), fake_int(4)}},
       nullptr,
       ab_head + ab1 + "\n" + row_display + ab2 + "\n" + row_display + "2 records selected\n",
       ab_head + ab1 + row_display + ab2 + row_display + "2 records selected\n"},
      {"ON PAGE with a BOTTOM title: 3 rows a page, the first page one less",
       [](qrun_settings_t *s) {
         s->line_size = 20;
         // Two heading lines, two rows and the bottom title make 5 lines, after which the first
         // page is closed. The third row therefore starts a page with its own heading.
         s->page_size = 6;
         break_on(BREAK_PAGE, {}, 0);
         report_add_title_item(REPORT_TITLE_BOTTOM, REPORT_ITEM_LEFT, 0, "-- end");
       },
       {col("N", SQL_SMALLINT, 2, 5)},
       {{fake_smallint(1)}, {fake_smallint(2)}, {fake_smallint(3)}, {fake_smallint(4)}},
       nullptr,
       n_head + n(1) + n(2) + end + n_head + n(3) + n(4) + end + "4 records selected\n",
       n_head + n(1) + n(2) + end + "^L\n" + n_head + n(3) + n(4) + "^L\n" + end + "4 records selected\n"},
      {"ON REPORT with SKIP 1: SUM and COUNT of INTEGER, SUM of SMALLINT, MIN and MAX of DATE",
       [](qrun_settings_t *) {
         // The report break has one group, ended by the last row, so the variables below collect
         // over the whole result.
         break_on(BREAK_REPORT, {}, 1);
         compute(COMPUTE_SUM, "a", "s", BREAK_REPORT);
         compute(COMPUTE_COUNT, "a", "n", BREAK_REPORT);
         compute(COMPUTE_SUM, "q", "qs", BREAK_REPORT);
         compute(COMPUTE_MIN, "d", "lo", BREAK_REPORT);
         compute(COMPUTE_MAX, "d", "hi", BREAK_REPORT);
         display_items({{0, nullptr, "sum", "s"}, {0, nullptr, "n", "n"}, {0, nullptr, "q", "qs"}},
                       BREAK_REPORT);
         // A second DISPLAY on the same break opens its own line instead of continuing the first.
         // COL 2 gives the two blanks before "dates".
         display_items({{2, nullptr, "dates", "lo"}, {0, nullptr, nullptr, "hi"}}, BREAK_REPORT);
       },
       {col("A", SQL_INTEGER, 4, 10), col("Q", SQL_SMALLINT, 2, 5), col("D", SQL_DATE, 4, 10)},
       {{fake_int(10), fake_smallint(1), fake_from_text(SQL_DATE, "01/02/2020")},
        {fake_null(), fake_smallint(2), fake_from_text(SQL_DATE, "12/31/2019")},
        {fake_int(5), fake_smallint(3), fake_null()}},
       nullptr,
       r_head + r_rows + "\n" + r_lines + "3 records selected\n",
       r_head + r_rows + r_lines + "3 records selected\n"},
      {"ON REPORT: AVG of INTEGER and SUM of REAL, each shown by its own type",
       [](qrun_settings_t *) {
         break_on(BREAK_REPORT, {}, 0);
         // The result goes to a variable whose type depends on the function as well as the column:
         // the mean of an INTEGER column has to keep its .5.
         compute(COMPUTE_AVG, "a", "m", BREAK_REPORT);
         compute(COMPUTE_SUM, "r", "rs", BREAK_REPORT);
         display_items({{0, nullptr, "avg", "m"}, {0, nullptr, "rs", "rs"}}, BREAK_REPORT);
       },
       {col("A", SQL_INTEGER, 4, 10), col("R", SQL_REAL, 4, 7)},
       {{fake_int(1), fake_real(1.5f)}, {fake_int(2), fake_real(2.25f)}},
       nullptr,
       real_report,
       real_report},
      {"ON a column: every function per group of INTEGER, NUMERIC and DATE",
       [](qrun_settings_t *s) {
         // The line of the INTEGER results has 1 + 13 + 37 + 13 + 13 + 9 = 86 characters and would
         // wrap at the default line size of 78.
         s->line_size = 200;
         break_on(BREAK_COLUMNS, {"g"}, 0);
         // The order has to match the second index of vars, because both are read with the same f.
         const int16_t codes[] = {COMPUTE_SUM, COMPUTE_AVG, COMPUTE_MIN, COMPUTE_MAX, COMPUTE_COUNT};
         // Variables i1..i5, n1..n5, d3..d5: the column and the function. A
         // sum or mean of dates adds their fields, which shows nothing.
         static const char *vars[3][5] = {
             {"i1", "i2", "i3", "i4", "i5"}, {"n1", "n2", "n3", "n4", "n5"}, {"", "", "d3", "d4", "d5"}};
         const char *cols[] = {"i", "n", "d"};
         // Registers a compute for the filled places of the table; an empty name skips the
         // function for that column.
         for (int c = 0; c < 3; c++)
           for (int f = 0; f < 5; f++)
             if (vars[c][f][0]) compute(codes[f], cols[c], vars[c][f], BREAK_COLUMNS, "g");
         for (int c = 0; c < 3; c++) {
           std::vector<display_item_t> items;
           // The column name serves as label and goes to the first item alone. For d that first
           // item is MIN, as the two places before it are empty, so the test looks at
           // items.empty() and not at f.
           for (int f = 0; f < 5; f++)
             if (vars[c][f][0]) items.push_back({0, nullptr, items.empty() ? cols[c] : nullptr, vars[c][f]});
           // One DISPLAY per column, which puts the results of I, N and D on three separate lines.
           display_items(items, BREAK_COLUMNS, "g");
         }
       },
       {col("G", SQL_INTEGER, 4, 10), col("I", SQL_INTEGER, 4, 10), col("N", SQL_NUMERIC, 20, 12, 2),
        col("D", SQL_DATE, 4, 10)},
       gind_rows,
       nullptr,
       groups,
       groups},
      {"ON a column: a group of only NULLs shows blanks for SUM, AVG, MIN and MAX, 0 for COUNT",
       [](qrun_settings_t *) {
         break_on(BREAK_COLUMNS, {"g"}, 0);
         compute(COMPUTE_SUM, "i", "s", BREAK_COLUMNS, "g");
         compute(COMPUTE_AVG, "n", "a", BREAK_COLUMNS, "g");
         compute(COMPUTE_MIN, "d", "lo", BREAK_COLUMNS, "g");
         compute(COMPUTE_MAX, "n", "hi", BREAK_COLUMNS, "g");
         compute(COMPUTE_COUNT, "i", "c", BREAK_COLUMNS, "g");
         // The items mix functions over different columns, so four differently sized blanks stand
         // side by side in one line. The COUNT behind them appears in the right place just when
         // each of the four has its full width.
         display_items({{0, nullptr, "[", "s"},
                        {0, nullptr, nullptr, "a"},
                        {0, nullptr, nullptr, "lo"},
                        {0, nullptr, nullptr, "hi"},
                        {0, nullptr, nullptr, "c"},
                        {0, nullptr, "]", nullptr}},
                       BREAK_COLUMNS, "g");
       },
       {col("G", SQL_INTEGER, 4, 10), col("I", SQL_INTEGER, 4, 10), col("N", SQL_NUMERIC, 20, 12, 2),
        col("D", SQL_DATE, 4, 10)},
       {gind_row(1, 3, "1.50", "03/05/2021"),
        {fake_int(2), fake_null(), fake_null(), fake_null()},
        {fake_int(2), fake_null(), fake_null(), fake_null()},
        gind_row(3, 4, "2.25", "07/09/2022")},
       nullptr,
       null_group,
       null_group},
      {"ON a column: NULL keys form a group of their own",
       [](qrun_settings_t *) {
         // The group ends where the key changes, and that includes the change to and from NULL.
         // The two NULL rows in succession must not be taken as a change.
         break_on(BREAK_COLUMNS, {"k"}, 0);
         compute(COMPUTE_SUM, "v", "ks", BREAK_COLUMNS, "k");
         display_items({{0, nullptr, "sum", "ks"}}, BREAK_COLUMNS, "k");
       },
       {col("K", SQL_INTEGER, 4, 10), col("V", SQL_INTEGER, 4, 10)},
       {{fake_int(1), fake_int(10)},
        {fake_null(), fake_int(20)},
        {fake_null(), fake_int(30)},
        {fake_int(0), fake_int(40)},
        {fake_int(0), fake_int(50)}},
       nullptr,
       null_groups,
       null_groups},
      {"ON two columns: a change of the outer one ends the inner group too",
       [](qrun_settings_t *) {
         // The outer column comes first in the list. A change in "a" ends the groups of both
         // columns, while a change in "b" ends the inner group alone.
         break_on(BREAK_COLUMNS, {"a", "b"}, 0);
         compute(COMPUTE_SUM, "v", "sa", BREAK_COLUMNS, "a");
         compute(COMPUTE_SUM, "v", "sb", BREAK_COLUMNS, "b");
         // The outer column's compute and display are registered first, yet the expected text has
         // the inner line first: the nesting in break_on decides the order, not the order of the
         // commands.
         display_items({{0, nullptr, "a", "sa"}}, BREAK_COLUMNS, "a");
         display_items({{0, nullptr, "b", "sb"}}, BREAK_COLUMNS, "b");
       },
       {col("A", SQL_INTEGER, 4, 10), col("B", SQL_INTEGER, 4, 10), col("V", SQL_INTEGER, 4, 10)},
       {{fake_int(1), fake_int(1), fake_int(10)},
        {fake_int(1), fake_int(1), fake_int(20)},
        {fake_int(1), fake_int(2), fake_int(30)},
        {fake_int(2), fake_int(2), fake_int(40)},
        {fake_int(2), fake_int(2), fake_int(50)},
        {fake_int(3), fake_int(2), fake_int(60)}},
       nullptr,
       nested,
       nested},
      {"ON REPORT: SUM and AVG of DATE, TIME, TIMESTAMP and BIT show the blanks of NULLs, MAX the values",
       [](qrun_settings_t *s) {
         // The line of means is 4 * 37 blanks and the bar, 149 characters, so a smaller line size
         // such as the default would cut it.
         s->line_size = 200;
         const char *cols[] = {"d", "t", "ts", "b"};
         // Indexed by function and then by column, since a DISPLAY here shows one function over
         // the four columns.
         static const char *vars[3][4] = {
             {"sd", "st", "sts", "sb"}, {"ad", "at", "ats", "ab"}, {"xd", "xt", "xts", "xb"}};
         const int16_t codes[] = {COMPUTE_SUM, COMPUTE_AVG, COMPUTE_MAX};
         break_on(BREAK_REPORT, {}, 0);
         for (int f = 0; f < 3; f++) {
           std::vector<display_item_t> items;
           for (int c = 0; c < 4; c++) {
             compute(codes[f], cols[c], vars[f][c], BREAK_REPORT);
             items.push_back({0, nullptr, nullptr, vars[f][c]});
           }
           // Closes the line with a visible character after the blanks, so their number can be
           // read from the place of the bar.
           items.push_back({0, nullptr, "|", nullptr});
           display_items(items, BREAK_REPORT);
         }
       },
       {col("D", SQL_DATE, 4, 10), col("T", SQL_TIME, 6, 8), col("TS", SQL_TIMESTAMP, 10, 23),
        col("B", SQL_BIT, 1, 1)},
       {{fake_from_text(SQL_DATE, "11/20/2020"), fake_from_text(SQL_TIME, "13:45:00"),
         fake_from_text(SQL_TIMESTAMP, "11/20/2020 13:45:00"), fake_tinyint(1)},
        {fake_from_text(SQL_DATE, "11/21/2020"), fake_from_text(SQL_TIME, "14:45:00"),
         fake_from_text(SQL_TIMESTAMP, "11/21/2020 13:45:00"), fake_tinyint(1)}},
       nullptr,
       timed,
       timed},
      {"ON ROW: an item placed left of earlier text opens a line below instead of cutting it",
       [](qrun_settings_t *) {
         break_on(BREAK_ROW, {}, 0);
         // The position of "x" comes from column B and that of "Totals" from COL. Both are targets
         // on the line and may lie to the left of what is already written.
         display_items({{20, nullptr, "Totals", nullptr}, {0, "b", "x", nullptr}}, BREAK_ROW);
         display_items(
             {{0, nullptr, "abcdef", nullptr}, {2, nullptr, "Z", nullptr}, {0, nullptr, "z", nullptr}},
             BREAK_ROW);
       },
       {col("A", SQL_INTEGER, 4, 10), col("B", SQL_INTEGER, 4, 10)},
       {{fake_int(1), fake_int(2)}},
       nullptr,
       placed,
       placed},
      {"ON ROW at LINESIZE 10: each line of a DISPLAY wraps on its own",
       [](qrun_settings_t *s) {
         s->line_size = 10;
         break_on(BREAK_ROW, {}, 0);
         // The first text has 12 characters and is cut after 10. The second item's place, 3, lies
         // left of its end, so it opens a new line and the count towards LINESIZE starts again: 3
         // blanks and 5 letters fit in one piece.
         display_items({{0, nullptr, "abcdefghijkl", nullptr}, {3, nullptr, "Zzzzz", nullptr}}, BREAK_ROW);
       },
       {col("N", SQL_SMALLINT, 2, 5)},
       {{fake_smallint(1)}},
       nullptr,
       n_head + n(1) + "abcdefghij\nkl\n   Zzzzz\n1 record s\nelected\n",
       n_head + n(1) + "abcdefghij\nkl\n   Zzzzz\n1 record s\nelected\n"},
  };
  for (const auto &c : cases) check(c);
}

// Listings and error lines are mode 0 text: spooled only with REPORT OFF.
// "No bottom title specified" is written past the pager and never spooled.
TEST_F(golden_test, ListingsAndErrorsFollowTheReportSetting) {
  std::string listings =
      "column sal format \"$9,999.99\" heading  \"Salary\" \n"
      "break on dept skip 1\n"
      "compute sum of sal  in tot on dept\n"
      "display  \"Total\" ,tot  on dept\n"
      "title top left \"T\" \n";
  // Registers one setting of each kind, so that the five listings have a line each. REPORT OFF is
  // set along with them because it decides whether listings reach the spool.
  auto setup = [](qrun_settings_t *s) {
    s->report_off = 1;
    report_set_column("sal", "$9,999.99", "Salary");
    break_on(BREAK_COLUMNS, {"dept"}, 1);
    compute(COMPUTE_SUM, "sal", "tot", BREAK_COLUMNS, "dept");
    display_items({{0, nullptr, "Total", nullptr}, {0, nullptr, nullptr, "tot"}}, BREAK_COLUMNS, "dept");
    report_add_title_item(REPORT_TITLE_TOP, REPORT_ITEM_LEFT, 0, "T");
  };
  // Prints in the same order as the lines of the expected listing. No SELECT is run, so the case
  // has neither columns nor rows.
  auto list = [] {
    report_show_columns();
    break_show();
    compute_show();
    report_show_displays();
    report_show_titles();
  };
  check(
      {"listings with REPORT OFF", setup, {}, {}, list, listings + "No bottom title specified\n", listings});

  // The two rows that arrive before the error are printed and counted as a report of their own;
  // the third is missing.
  std::string rows =
      sp(11) + "N\n" + sp(11) + "- \n" + sp(11) + "1\n" + sp(11) + "2\n" + "2 records selected\n";
  // With two rows per fetch, the first fetch delivers rows 1 and 2 and the second one fails. The
  // failure is registered here and not before check, which empties the list.
  auto fail_after_two = [this] {
    settings.fetch_rows = 2;
    db.failures = {{"fetch", 2, -30001, 0, 0, "cancelled"}};
    qrun_exec_sql("select n from t", nullptr);
  };
  std::vector<fake_row_t> three = {{fake_int(1)}, {fake_int(2)}, {fake_int(3)}};
  // The error line follows the report on the screen. With REPORT ON the spool ends after the count
  // line.
  check({"a fetch error after rows, REPORT ON",
         [](qrun_settings_t *s) { s->report_off = 0; },
         {col("N", SQL_INTEGER, 4, 10)},
         three,
         fail_after_two,
         rows + "error(-30001): cancelled\n",
         rows});
  // The rows and the failure are the same; the changed setting alone adds the error line to the
  // spool.
  check({"the same, REPORT OFF",
         [](qrun_settings_t *s) { s->report_off = 1; },
         {col("N", SQL_INTEGER, 4, 10)},
         three,
         fail_after_two,
         rows + "error(-30001): cancelled\n",
         rows + "error(-30001): cancelled\n"});
  // Counts of other statements are written past the pager.
  check({"an INSERT count",
         nullptr,
         {},
         {},
         [this] {
           // The fake database reports this number as the rows affected, and the message takes its
           // count from it. check has set it to 0, so it is filled in here.
           db.rows_processed = 1;
           qrun_exec_sql("insert into t values (1)", nullptr);
         },
         "1 record inserted.\n",
         ""});
}

TEST_F(golden_test, CatalogListings) {
  // Describes the result of the catalog query that the listing runs, not the table being listed: a
  // row of this result is one column of emp.
  std::vector<fake_column_t> catalog = {col("col", SQL_CHAR, 64, 64),       col("coltype", SQL_CHAR, 32, 32),
                                        col("width", SQL_INTEGER, 4, 10),   col("scale", SQL_SMALLINT, 2, 5),
                                        col("nullflag", SQL_CHAR, 2, 2),    col("charset", SQL_CHAR, 32, 32),
                                        col("collation", SQL_CHAR, 32, 32), col("id", SQL_INTEGER, 4, 10)};
  // The listing rewrites the catalog values: a null flag of N becomes NOT NULL and Y becomes
  // blanks, "integer" appears as INT, and for money the width and scale are joined to (9,2). A
  // NULL charset or collation leaves blanks.
  std::string table =
      "COLNAME        NULL ?    TYPE      LENGTH    CHARSET NAME   COLLATION\n"
      "-------        ------    ----      ------    ------------   ---------\n"
      "id             NOT NULL  INT       4                                 \n"
      "name                     VARCHAR   20        utf8                 bin\n"
      "amount                   MONEY     (9,2)                             \n";
  // The name and type texts are described as CHAR, but the case runs the describe command instead
  // of a SELECT, so the layout is that of the listing and not of a report.
  check({"TABLE emp",
         nullptr,
         catalog,
         {{fake_text("id"), fake_text("integer"), fake_int(4), fake_smallint(0), fake_text("N"), fake_null(),
           fake_null(), fake_int(1)},
          {fake_text("name"), fake_text("varchar"), fake_int(20), fake_smallint(0), fake_text("Y"),
           fake_text("utf8"), fake_text("bin"), fake_int(2)},
          {fake_text("amount"), fake_text("money"), fake_int(9), fake_smallint(2), fake_text("Y"),
           fake_null(), fake_null(), fake_int(3)}},
         [] { qrun_describe_table(nullptr, "emp"); },
         table,
         table});
  clear_out();
  std::vector<fake_column_t> idx;
  const char *names[] = {"INDEX_NAME", "TABLE_NAME", "ID",         "OWNER",
                         "IDX_TYPE",   "IDX_ORDER",  "COMPRESSED", "METHOD"};
  // The third column, ID, is the one number among character columns, and its position has to agree
  // with the 3 in the row below.
  for (int i = 0; i < 8; i++)
    idx.push_back(i == 2 ? col(names[i], SQL_INTEGER, 4, 10) : col(names[i], SQL_CHAR, 32, 32));
  // 97 characters a line: at LINESIZE 78 the screen and the spool cut them alike.
  std::string head =
      "INDEXNAME            TABLENAME            ID        OWNER          TYPE    ORDER   COMPRESSED  ";
  std::string dash =
      "---------            ---------            --        -----          ----    -----   ----------  ";
  std::string row =
      "emp_pk               emp                  3         scott          U       A       N           ";
  // The lines are cut after 78 characters and the rest goes to the next line. The strings are
  // split in the same place here, so they can be written above in full, with the headings over
  // their values.
  std::string indexes = head.substr(0, 78) + "\n" + head.substr(78) + "METHOD\n" + dash.substr(0, 78) + "\n" +
                        dash.substr(78) + "------\n" + row.substr(0, 78) + "\n" + row.substr(78) + " btree\n";
  // No setup is given, so the default line size applies, and that is what the cut at 78 depends
  // on.
  check({"INDEXES of emp",
         nullptr,
         idx,
         {{fake_text("emp_pk"), fake_text("emp"), fake_int(3), fake_text("scott"), fake_text("U"),
           fake_text("A"), fake_text("N"), fake_text("btree")}},
         [] { qrun_list_indexes(nullptr, "emp"); },
         indexes,
         indexes});
}

}  // namespace
