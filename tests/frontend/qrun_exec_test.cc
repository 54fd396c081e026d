/*
 * Runs statements through qrun_exec_sql against a scripted database interface, and checks both the
 * printed text and the order of the database calls. A test fills db with columns, rows, parameters
 * or failures, runs a statement, then compares out() and db.log with what it expects. Answers to
 * parameter prompts come from qrun_param_input, which one fixture points at a string in memory.
 * Settings, log and output last through a whole test, so a test that compares the full text of a
 * later statement clears the output first.
 */
#include "frontend/qrun_exec.h"

#include <cstring>

#include "public/os/os_mem.h"
#include "tests/frontend/report/report_fixture.h"

namespace {

using exec_test = report_fixture_t;

// The values follow the field order that param() below spells out: type, length 4, precision 10,
// scale 0, nullable 1, mode 1.
fake_column_t int_col(const char *name) { return fake_column_t{name, SQL_INTEGER, 4, 10, 0, 1, 1}; }

TEST_F(exec_test, SelectOfTwentyThreeRowsFetchesInBatchesOfTenAndCommits) {
  db.columns = {int_col("n")};
  for (int i = 1; i <= 23; i++) db.rows.push_back({fake_int(i)});
  ASSERT_EQ(qrun_exec_sql("select n from t", nullptr), 0);
  // The 23 rows come as 10, 10 and 3. The third fetch reports 100, SQL's end of data, together
  // with its rows, so there is no fourth fetch before the close and the commit.
  EXPECT_EQ(db.log_text(),
            "set_isolation 1\nprepare\nget_column_count\ndescribe_param\ndescribe\nexecute\n"
            "fetch 10\nfetch 10\nfetch 3 100\nclose 1\ncommit\n");
  std::string o = out();
  // The heading is 13 characters and the underline 14, newlines included, which makes 27. The
  // column "n" is shown in upper case.
  EXPECT_EQ(o.substr(0, 27), "           N\n           - \n");
  EXPECT_NE(o.find("\n           1\n           2\n"), std::string::npos);
  EXPECT_EQ(o.substr(o.size() - 20), "23 records selected\n");
}

}  // namespace

namespace {

// The length stays 4 for every type, so the sizes shown in the prompts come from precision and
// scale.
fake_column_t param(const char *name, uint16_t type, int32_t precision, int16_t scale, int16_t nullable,
                    int16_t mode) {
  return fake_column_t{name, type, 4, precision, scale, nullable, mode};
}

class exec_road_test : public report_fixture_t {
 protected:
  FILE *answers = nullptr;
  // fmemopen reads straight from the buffer of answer_text, so the text is kept in a member that
  // outlives the stream. Call this once in a test, because answers holds a single stream.
  void answer(const std::string &text) {
    answer_text = text;
    answers = fmemopen(&answer_text[0], answer_text.size(), "r");
    qrun_param_input = answers;
  }
  void TearDown() override {
    // A test without prompts leaves answers null, and fclose must not be given a null stream.
    if (answers) fclose(answers);
    report_fixture_t::TearDown();
  }
  std::string answer_text;
};

TEST_F(exec_road_test, StatementsWithoutResults) {
  // Each statement runs twice, first as a plain command and then as an IF condition. For insert,
  // update and delete the condition depends on the row count, so "delete from t" with 0 rows is
  // false. The other statements are true with a count of 0.
  struct {
    const char *text;
    int32_t processed;
    const char *out;
    bool if_result;
  } cases[] = {
      {"insert into t values (1)", 1, "1 record inserted.\n", true},
      {"delete from t", 0, "0 records deleted.\n", false},
      {"UPDATE t set a = 1", 7, "7 records updated.\n", true},
      {"update statistics", 0, "", true},
      {"create table t (a int)", 0, "", true},
      {"call p()", 0, "0 records returned\n", true},
  };
  for (const auto &c : cases) {
    db.rows_processed = c.processed;
    db.log.clear();
    clear_out();
    ASSERT_EQ(qrun_exec_sql(c.text, nullptr), 0) << c.text;
    EXPECT_EQ(out(), c.out) << c.text;
    EXPECT_EQ(db.log.back(), "commit") << c.text;
    // Starts as the opposite of the expected value, so a run that never sets the result fails the
    // test.
    bool result = !c.if_result;
    clear_out();
    ASSERT_EQ(qrun_exec_sql(c.text, &result), 0) << c.text;
    EXPECT_EQ(result, c.if_result) << c.text;
    // CALL is left out because its output as a condition is not checked here.
    if (strncmp(c.text, "call", 4) != 0) {
      EXPECT_EQ(out(), "") << c.text;
    }
  }
}

TEST_F(exec_road_test, IfConditionsStopAtTheFirstRow) {
  db.columns = {int_col("n")};
  db.rows = {{fake_int(1)}, {fake_int(2)}};
  bool result = false;
  ASSERT_EQ(qrun_exec_sql("select n from t", &result), 0);
  EXPECT_TRUE(result);
  EXPECT_EQ(out(), "");
  // result is still true from the first run, so the false below must have been written by the
  // second one.
  db.rows.clear();
  ASSERT_EQ(qrun_exec_sql("select n from t", &result), 0);
  EXPECT_FALSE(result);
}

TEST_F(exec_road_test, SingleRowCallResultAndQuietRows) {
  db.columns = {int_col("n")};
  db.rows = {{fake_int(5)}};
  ASSERT_EQ(qrun_exec_sql("call p()", nullptr), 0);
  // Entries 0 to 3 are set_isolation, prepare, get_column_count and describe_param, so entry 4 is
  // the describe of the results.
  EXPECT_EQ(db.log[4], "describe call");
  EXPECT_EQ(out().substr(out().size() - 18), "1 record returned\n");
  // Turning off print_results drops the heading and the rows but keeps the count line.
  settings.print_results = 0;
  clear_out();
  ASSERT_EQ(qrun_exec_sql("select n from t", nullptr), 0);
  EXPECT_EQ(out(), "1 record selected\n");
}

TEST_F(exec_road_test, PrepareErrorEchoesTheStatementWithTheMarker) {
  // The 7 is the error position, counted from zero: "select " is seven characters, so the star
  // stands under the x. The tab and the newline are each echoed as one blank, which keeps the
  // marker in line with the text.
  db.failures = {{"prepare", 1, -20003, 7, 0, "syntax error"}};
  EXPECT_EQ(qrun_exec_sql("select\tx\nfrom", nullptr), -20003);
  EXPECT_EQ(out(), "select x from;\n       *\nerror(-20003): syntax error\n");
  EXPECT_EQ(db.log.back(), "commit");  // the roll-back of AUTOCOMMIT, then its commit
}

TEST_F(exec_road_test, FetchErrorBeforeAnyRowIsShownAtOnceAndRollsBack) {
  db.columns = {int_col("n")};
  db.rows = {{fake_int(1)}};
  db.failures = {{"fetch", 1, -30001, 0, 0, "cancelled"}};
  EXPECT_EQ(qrun_exec_sql("select n from t", nullptr), -30001);
  // Neither a heading nor a count line comes before the error when no row has arrived.
  EXPECT_EQ(out(), "error(-30001): cancelled\n");
  EXPECT_EQ(db.log_text().substr(db.log_text().find("fetch")), "fetch 0 -30001\nclose 1\nrollback\n");
}

TEST_F(exec_road_test, FetchErrorAfterRowsPrintsRowsCountThenErrorAndCommitsNothing) {
  settings.fetch_rows = 3;
  db.columns = {int_col("n")};
  for (int i = 1; i <= 10; i++) db.rows.push_back({fake_int(i)});
  // The second fetch fails but still delivers 2 rows. With the 3 from the first fetch that makes
  // 5, which are printed and counted before the error text.
  db.failures = {{"fetch", 2, -30001, 0, 2, "cancelled"}};
  EXPECT_EQ(qrun_exec_sql("select n from t", nullptr), -30001);
  std::string o = out();
  EXPECT_NE(o.find("           5\n5 records selected\nerror(-30001): cancelled\n"), std::string::npos);
  // The remembered error rolls the work back: no commit comes before it.
  EXPECT_EQ(db.log_text().substr(db.log_text().find("fetch")),
            "fetch 3\nfetch 2 -30001\nclose 1\nrollback\n");
}

TEST_F(exec_road_test, DescribeGrowsTheResultArea) {
  for (int i = 0; i < 70; i++) db.columns.push_back(int_col(("c" + std::to_string(i)).c_str()));
  db.rows = {fake_row_t(70, fake_int(1))};
  ASSERT_EQ(qrun_exec_sql("select * from wide", nullptr), 0);
  EXPECT_EQ(qrun_out_columns, 70);
  EXPECT_NE(out().find("1 record selected\n"), std::string::npos);
}

TEST_F(exec_road_test, ParametersInNullHexadecimalAndOut) {
  // "a" and "b" are nullable and are asked "Is null" first, while "c" and "d" go without that
  // question. "c" is binary and is asked about hexadecimal instead. "e" has mode 4, an OUT
  // parameter, so it gets no prompt and its value is printed after the call.
  db.params = {param("a", SQL_INTEGER, 10, 0, 1, 1), param("b", SQL_CHAR, 8, 0, 1, 1),
               param("c", SQL_VARBINARY, 4, 0, 0, 1), param("d", SQL_NUMERIC, 7, 2, 0, 1),
               param("e", SQL_INTEGER, 10, 0, 0, 4)};
  db.out_values = {fake_int(99)};
  // Read in prompt order: a is not null and is 42, b is null and so has no value line, c is
  // hexadecimal with 0aff, and d is 12.5.
  answer("n\n42\ny\ny\n0aff\n12.5\n");
  ASSERT_EQ(qrun_exec_sql("call p(?, ?, ?, ?, ?)", nullptr), 0);
  EXPECT_EQ(out(),
            "\nEnter value for: \nParameter: 1\nType: INTEGER\nMaximum size: 10\nIs null (Y/N): Value: \n"
            "\nEnter value for: \nParameter: 2\nType: CHAR \nMaxmum size: 8\nIs null (Y/N): "
            "\nEnter value for: \nParameter: 3\nType: VARBINARY\nMaximum size: 4\n"
            "Is value in hexadecimal (Y/N): Value: \n"
            "\nEnter value for: \nParameter: 4\nType: NUMERIC \nMaximum size: (7,2)\nValue: \n"
            "\nValue of OUT param 5 = 99\n"
            "0 records returned\n");
  ASSERT_EQ(db.param_values_seen.size(), 1u);
  EXPECT_EQ(db.param_values_seen[0][0], "42");
  // An indicator of -1 marks the SQL null that was answered for "b".
  EXPECT_EQ(db.param_inds_seen[0][1], -1);
  EXPECT_EQ(db.param_values_seen[0][2], "0aff");
  EXPECT_EQ(db.param_values_seen[0][3], "12.5");
}

TEST(param_area_test, EveryLaidOutColumnIsFreedWhateverTheAnswerLeftInColumns) {
  // The sanitizer build's leak check fails this test when a buffer is left behind.
  sqlda_t *area = sqlda_alloc(3, 65);
  ASSERT_NE(area, nullptr);
  // Three data buffers and three indicators make six allocations. Freeing by columns, which is set
  // to 0 below, would leave all six behind.
  for (int i = 0; i < 3; i++) {
    area->data[i] = os_calloc(65501);
    area->indicator[i] = static_cast<int16_t *>(os_calloc(2));
  }
  area->columns = 0;  // what an open's answer without output columns leaves
  qrun_free_param_sqlda(area);
}

TEST_F(exec_road_test, ParameterErrors) {
  db.params = {param("a", SQL_INTEGER, 10, 0, 0, 1)};
  answer("forty\n");
  EXPECT_NE(qrun_exec_sql("insert into t values (?)", nullptr), 0);
  EXPECT_NE(out().find("error(-2"), std::string::npos);
  EXPECT_NE(out().find("Inconsistent types\n"), std::string::npos);
  // The conversion fails while the parameters are being read, so the statement never reaches
  // execute.
  EXPECT_EQ(db.log_text().find("execute"), std::string::npos);
  // A parameter type without a value layout is an error, not a silent success.
  db.params = {param("a", SQL_TYPE19, 10, 0, 0, 1)};
  db.log.clear();
  clear_out();
  EXPECT_EQ(qrun_exec_sql("insert into t values (?)", nullptr), -20066);
  EXPECT_EQ(out().substr(0, 34), "Found invalid parameter data type\n");
  EXPECT_NE(out().find("error(-20066): "), std::string::npos);
  EXPECT_EQ(db.log_text().find("execute"), std::string::npos);
}

TEST_F(exec_road_test, AnEmptyAnswerReadsTheNextLine) {
  db.params = {param("a", SQL_INTEGER, 10, 0, 0, 1)};
  // The empty first line is skipped and 7 is taken from the second. The newline after the 7 stays
  // in the stream, and once the fgetc below has taken it the input is at its end.
  answer("\n7\n");
  ASSERT_EQ(qrun_exec_sql("insert into t values (?)", nullptr), 0) << out();
  EXPECT_EQ(db.param_values_seen[0][0], "7");
  EXPECT_EQ(fgetc(answers), '\n');  // pushed back
  // End of input is an empty answer.
  db.params = {param("a", SQL_CHAR, 10, 0, 0, 1)};
  ASSERT_EQ(qrun_exec_sql("insert into t values (?)", nullptr), 0);
  EXPECT_EQ(db.param_values_seen[1][0], "");
}

TEST_F(exec_road_test, CostDisplay) {
  settings.display_cost = 1;
  db.set_estimates = true;
  // Cost and cardinality are given as natural logarithms. 100.48 is printed as 100, e^40 is held
  // at the largest int32, and a tree size of 0 is shown as not available.
  db.cost = 4.61;         // e^4.61 = 100.48
  db.cardinality = 40.0;  // beyond int32
  db.tree_size = 0;
  ASSERT_EQ(qrun_exec_sql("create table t (a int)", nullptr), 0);
  EXPECT_EQ(out(),
            "\n Estimated Cost Values :\n -----------------------\n COST        : 100\n"
            " CARDINALITY : 2147483647\n TREE SIZE   : Not Available\n\n");
}

TEST_F(exec_road_test, ResultsOneAfterAnotherReuseTheBuffers) {
  db.columns = {int_col("n")};
  db.rows = {{fake_int(1)}};
  for (int i = 0; i < 3; i++) ASSERT_EQ(qrun_exec_sql("select n from t", nullptr), 0);
  // Freed buffers are forgotten, so a second free of the same result is harmless.
  qrun_fetch_free();
  // The first call has already cleared the buffer pointers, so this one finds nothing to free.
  qrun_fetch_free();
  EXPECT_EQ(qrun_prev_row, nullptr);
}

TEST_F(exec_road_test, NotConnectedAndEmptyText) {
  qrun_cur_conn = nullptr;
  qrun_conn_table_t table;
  qrun_conn_table = &table;
  // The missing connection is reported in the output only. The return value is 0, unlike the
  // errors above, which return their code.
  EXPECT_EQ(qrun_exec_sql("select 1", nullptr), 0);
  EXPECT_EQ(out(), "error(-20221): No active connection\n");
  qrun_conn_table = nullptr;
  // With the connection restored, the empty text is the only reason left for the empty output.
  qrun_cur_conn = &rec;
  clear_out();
  EXPECT_EQ(qrun_exec_sql("", nullptr), 0);
  EXPECT_EQ(out(), "");
}

TEST_F(exec_road_test, TooLongStatementEndsTheProcess) {
  // One character over the limit. The fixture keeps the exit status instead of letting the test
  // process end, which is why the checks after the call still run.
  std::string text(QRUN_STMT_MAX + 1, 'x');
  qrun_exec_sql(text.c_str(), nullptr);
  EXPECT_EQ(exit_status, 1);
  EXPECT_EQ(out(), "statement too long \n");
}

}  // namespace
