#include "frontend/qrun_exec.h"

#include "tests/frontend/report_fixture.h"

namespace {

using exec_test = report_fixture_t;

fake_column_t int_col(const char *name) { return fake_column_t{name, SQL_INTEGER, 4, 10, 0, 1, 1}; }

TEST_F(exec_test, SelectOfTwentyThreeRowsFetchesInBatchesOfTenAndCommits) {
  db.columns = {int_col("n")};
  for (int i = 1; i <= 23; i++) db.rows.push_back({fake_int(i)});
  ASSERT_EQ(qrun_exec_sql("select n from t", nullptr), 0);
  EXPECT_EQ(db.log_text(),
            "set_isolation 1\nprepare\nget_column_count\ndescribe_param\ndescribe\nexecute\n"
            "fetch 10\nfetch 10\nfetch 3 100\nclose 1\ncommit\n");
  std::string o = out();
  EXPECT_EQ(o.substr(0, 27), "           N\n           - \n");
  EXPECT_NE(o.find("\n           1\n           2\n"), std::string::npos);
  EXPECT_EQ(o.substr(o.size() - 20), "23 records selected\n");
}

}  // namespace
