/*
 * Runs the transaction, identifier-case and catalog commands against a fake database and checks
 * what they print and what they ask of it. A test sets the session settings and loads the fake
 * with columns, rows and planned failures, then runs a command and compares the printed text, the
 * ordered call log and the last statement. Both suites use the same fixture under two names. The
 * settings, the fake and the case modes carry over from step to step within a test, so the order
 * of the steps matters and logs are cleared between them.
 */
#include <string>

#include "frontend/qrun_catalog.h"
#include "frontend/qrun_txn.h"
#include "tests/frontend/report/report_fixture.h"

namespace {

using txn_test = report_fixture_t;

TEST_F(txn_test, CommitAndRollbackReapplyTheirIsolationLevels) {
  // The default and current levels differ so that the log can tell them apart: commit sets the
  // current level 3 again, rollback goes back to the default 1.
  settings.autocommit = 0;
  settings.default_isolation = 1;
  settings.current_isolation = 3;
  EXPECT_EQ(qrun_commit(), 1);
  EXPECT_EQ(qrun_rollback(), 1);
  EXPECT_EQ(db.log_text(), "commit\nset_isolation 3\nrollback\nset_isolation 1\n");
  settings.autocommit = 1;
  db.log.clear();
  // With autocommit on there is nothing to roll back, so a message appears and no rollback is
  // sent, but the default level is still set again.
  qrun_rollback();
  EXPECT_EQ(err(), " No transaction in progress\n");
  EXPECT_EQ(db.log_text(), "set_isolation 1\n");
}

TEST_F(txn_test, SetIsolation) {
  // 5 is outside the accepted levels, so it is refused with an error code and nothing is sent to
  // the database.
  EXPECT_EQ(qrun_set_isolation(5), -11111);
  EXPECT_EQ(out().rfind("error(-11111): ", 0), 0u);
  settings.autocommit = 1;
  settings.current_isolation = 1;
  // The refusal under autocommit is a notice and not an error: the result is 0, the text goes to
  // err(), and neither the stored level nor the database changes. The empty log also covers the
  // refused 5 above.
  EXPECT_EQ(qrun_set_isolation(2), 0);
  EXPECT_EQ(err(), " Autocommit ON. Cannot set isolation level.\n");
  EXPECT_EQ(settings.current_isolation, 1);
  EXPECT_TRUE(db.log.empty());
  settings.autocommit = 0;
  EXPECT_EQ(qrun_set_isolation(2), 0);
  EXPECT_EQ(settings.current_isolation, 2);
  EXPECT_EQ(db.log_text(), "set_isolation 2\n");
}

TEST_F(txn_test, EndOfTheWorkAndErrorRollback) {
  settings.autocommit = 0;
  qrun_end_session_txn();
  EXPECT_EQ(db.log_text(), "rollback\ncommit\n");
  db.log.clear();
  // The 2 picks the second rollback of this test. The count is not restarted by db.log.clear(),
  // and the first rollback was the one in the call above.
  db.failures = {{"rollback", 2, -20221, 0, 0, "No active connection"}};
  qrun_end_session_txn();  // no connection: silent
  EXPECT_EQ(out(), "");
  // qrun_error_rollback prints the code and text it finds in qrun_sqlca, so both are filled in
  // first, as a failed statement would leave them.
  qrun_sqlca.sqlcode = -1;
  snprintf(qrun_sqlca.msg, sizeof qrun_sqlca.msg, "boom");
  EXPECT_EQ(qrun_error_rollback(-1), -1);
  EXPECT_EQ(out(), "error(-1): boom\n");
  settings.autocommit = 1;
  db.log.clear();
  // Under autocommit a commit follows the rollback. When that commit fails, its own code -5 is
  // returned in place of the -1 that was passed in.
  db.failures = {{"commit", 3, -5, 0, 0, "no commit"}};
  qrun_sqlca.sqlcode = -1;
  EXPECT_EQ(qrun_error_rollback(-1), -5);
  EXPECT_EQ(db.log_text(), "rollback\ncommit\n");
}

TEST_F(txn_test, IdentifierCaseWordsAndFolding) {
  // The words match in upper or lower case and give 0 for upper, 1 for lower, 2 for sensitive and
  // 3 for mixed. An empty, null or unknown word falls back to 1 for plain names and 2 for quoted
  // ones.
  struct {
    const char *plain, *quoted;
    int32_t p, q;
  } words[] = {{"IC_UPPER", "ic_lower", 0, 1},
               {"ic_sensitive", "IC_UPPER", 2, 0},
               {"IC_MIXED", "IC_MIXED", 3, 3},
               {"", nullptr, 1, 2},
               {"other", "other", 1, 2}};
  for (const auto &w : words) {
    qrun_parse_idcase(w.plain, w.quoted);
    EXPECT_EQ(qrun_idcase_plain, w.p) << w.plain;
    EXPECT_EQ(qrun_idcase_quoted, w.q) << w.plain;
  }
  // The quoted flag picks which of the two modes applies: with IC_MIXED and IC_LOWER, plain Emp
  // stays as it is and quoted Emp becomes emp. The name admin is an exception and comes out in
  // lower case even under IC_UPPER, however it was written.
  struct {
    const char *plain, *quoted, *name;
    bool is_quoted;
    const char *folded;
  } folds[] = {
      {"IC_UPPER", "IC_SENSITIVE", "emp", false, "EMP"}, {"IC_UPPER", "IC_SENSITIVE", "emp", true, "emp"},
      {"IC_LOWER", "IC_SENSITIVE", "Emp", false, "emp"}, {"IC_LOWER", "IC_SENSITIVE", "Emp", true, "Emp"},
      {"IC_MIXED", "IC_LOWER", "Emp", false, "Emp"},     {"IC_MIXED", "IC_LOWER", "Emp", true, "emp"},
      {"IC_UPPER", "IC_UPPER", "ADMIN", true, "admin"},  {"IC_UPPER", "IC_UPPER", "Admin", false, "admin"},
  };
  for (const auto &f : folds) {
    qrun_parse_idcase(f.plain, f.quoted);
    // Folding changes the name in place, so the literal from the table is copied to a writable
    // buffer first.
    char name[32];
    snprintf(name, sizeof name, "%s", f.name);
    qrun_fold_identifier(name, f.is_quoted);
    EXPECT_STREQ(name, f.folded) << f.plain << " " << f.name;
  }
  // The modes are globals that outlast the fixture, so two null words bring back the fallback 1
  // and 2.
  qrun_parse_idcase(nullptr, nullptr);
}

TEST_F(txn_test, LoadIdentifierCaseAsksTheServer) {
  // The procedure answers with one row of two columns, the mode for plain names first and the one
  // for quoted names second.
  db.columns = {fake_column_t{"p", SQL_CHAR, 20, 20, 0, 1, 1}, fake_column_t{"q", SQL_CHAR, 20, 20, 0, 1, 1}};
  db.rows = {{fake_text("IC_UPPER"), fake_text("IC_SENSITIVE")}};
  EXPECT_EQ(qrun_load_idcase(), 0);
  EXPECT_EQ(qrun_sqlca.sqlcode, 0);
  EXPECT_EQ(db.last_text(), "call \"admin\".\"sql_get_idcase\"()");
  EXPECT_EQ(db.log_text(), "prepare\nexecute\ndescribe\nexecute\nfetch 1 100\nclose 1\n");
  EXPECT_EQ(qrun_idcase_plain, 0);
  EXPECT_EQ(qrun_idcase_quoted, 2);
  // No row: 100 is left for the start-up to show.
  db.rows.clear();
  db.log.clear();
  EXPECT_EQ(qrun_load_idcase(), 0);
  EXPECT_EQ(qrun_sqlca.sqlcode, 100);
  // The two loads above used prepares 1 and 2, so the failure hits the third. The load then
  // returns 1, leaves the code in qrun_sqlca and sets the fallback modes 1 and 2, so the 0 from
  // the first load does not stay.
  db.failures = {{"prepare", 3, -20003, 0, 0, "no such procedure"}};
  EXPECT_EQ(qrun_load_idcase(), 1);
  EXPECT_EQ(qrun_sqlca.sqlcode, -20003);
  EXPECT_EQ(qrun_idcase_plain, 1);
  EXPECT_EQ(qrun_idcase_quoted, 2);
}

using catalog_test = report_fixture_t;

// The order must match the values in column_row and the select list of the command. The last
// column, id, is not printed; it is the eighth one, which "order by 8" sorts on.
std::vector<fake_column_t> column_catalog() {
  return {fake_column_t{"col", SQL_CHAR, 64, 64, 0, 1, 1},
          fake_column_t{"coltype", SQL_CHAR, 32, 32, 0, 1, 1},
          fake_column_t{"width", SQL_INTEGER, 4, 10, 0, 1, 1},
          fake_column_t{"scale", SQL_SMALLINT, 2, 5, 0, 1, 1},
          fake_column_t{"nullflag", SQL_CHAR, 2, 2, 0, 1, 1},
          fake_column_t{"charset", SQL_CHAR, 32, 32, 0, 1, 1},
          fake_column_t{"collation", SQL_CHAR, 32, 32, 0, 1, 1},
          fake_column_t{"id", SQL_INTEGER, 4, 10, 0, 1, 1}};
}

// A null charset or collation becomes an SQL null, as for columns that hold no text.
fake_row_t column_row(const char *col, const char *type, int32_t width, int16_t scale, const char *null,
                      const char *charset, const char *collation, int32_t id) {
  return {fake_text(col),
          fake_text(type),
          fake_int(width),
          fake_smallint(scale),
          fake_text(null),
          charset ? fake_text(charset) : fake_null(),
          collation ? fake_text(collation) : fake_null(),
          fake_int(id)};
}

TEST_F(catalog_test, TableListsColumnsInItsFixedLayout) {
  db.columns = column_catalog();
  // Each row tries one rule of the layout: "N" prints NOT NULL, a clob with 2 and 2 prints 2M and
  // no charset, a numeric prints (7,2), a date has no length, and a type without a known name
  // prints UNKNOWN. The 16-character name is not cut but pushes the rest of its line two places to
  // the right.
  db.rows = {column_row("id", "integer", 4, 0, "N", nullptr, nullptr, 1),
             column_row("name", "varchar", 20, 0, "Y", "utf8", "bin", 2),
             column_row("doc", "clob", 2, 2, "Y", "utf8", "bin", 3),
             column_row("price", "numeric", 7, 2, "Y", nullptr, nullptr, 4),
             column_row("a_very_long_name", "smallint", 2, 0, "Y", nullptr, nullptr, 5),
             column_row("when", "date", 4, 0, "Y", nullptr, nullptr, 6),
             column_row("odd", "geometry", 0, 0, "Y", nullptr, nullptr, 7)};
  EXPECT_EQ(qrun_describe_table("scott", "emp"), 7);
  EXPECT_EQ(out(),
            "COLNAME        NULL ?    TYPE      LENGTH    CHARSET NAME   COLLATION\n"
            "-------        ------    ----      ------    ------------   ---------\n"
            "id             NOT NULL  INT       4                                 \n"
            "name                     VARCHAR   20        utf8                 bin\n"
            "doc                      CLOB      2M                                \n"
            "price                    NUMERIC   (7,2)                             \n"
            "a_very_long_name           SMALLINT  2                                 \n"
            "when                     DATE                                        \n"
            "odd                      UNKNOWN                                     \n");
  // The second half of the union finds the table through a synonym, so a synonym's name can be
  // described like a table. Both halves select the same eight columns, as a union requires.
  EXPECT_EQ(db.last_text(),
            "select \"col\", \"coltype\", \"width\", \"scale\", \"nullflag\", \"charset\", \"collation\", "
            "\"id\" from \"admin\".\"syscolumns\" where \"tbl\" = 'emp' and \"owner\" = 'scott' union select "
            "\"syscolumns\".\"col\", \"syscolumns\".\"coltype\", \"syscolumns\".\"width\", "
            "\"syscolumns\".\"scale\", \"syscolumns\".\"nullflag\", \"syscolumns\".\"charset\", "
            "\"syscolumns\".\"collation\", \"syscolumns\".\"id\" from \"admin\".\"syscolumns\", "
            "\"admin\".\"syssynonyms\" where \"syscolumns\".\"tbl\" = \"syssynonyms\".\"stbl\" and "
            "\"syscolumns\".\"owner\" = \"syssynonyms\".\"stblowner\" and \"syssynonyms\".\"sname\" = 'emp' "
            "and \"syssynonyms\".\"stblowner\" = 'scott' order by 8");
  // A commit comes before the query and another after it, so the catalog read does not stay open
  // as a transaction. "fetch 7 100" is one fetch that brings all seven rows together with the end
  // code 100.
  EXPECT_EQ(db.log_text(), "commit\nprepare\ndescribe\nexecute\nfetch 7 100\nclose 1\ncommit\n");
}

TEST_F(catalog_test, TableWithoutRowsAndWithoutName) {
  db.columns = column_catalog();
  // A null owner becomes the SQL word user, without quotes, so the server puts in the current
  // user. Without rows nothing is printed, not even the headings.
  EXPECT_EQ(qrun_describe_table(nullptr, "nothing"), 0);
  EXPECT_EQ(out(), "");
  EXPECT_NE(db.last_text().find("\"owner\" = user union"), std::string::npos);
  // A null table name asks for the list of tables, a different query with a single column, so the
  // fake needs another column set. The result is the number of rows, and each name is padded to 65
  // characters: emp gets 62 blanks and dept 61.
  db.columns = {fake_column_t{"tbl", SQL_VARCHAR, 64, 64, 0, 1, 1}};
  db.rows = {{fake_text("emp")}, {fake_text("dept")}};
  EXPECT_EQ(qrun_describe_table("ignored", nullptr), 2);
  EXPECT_EQ(out(), "TABLENAME\n---------\n" + std::string("emp") + std::string(62, ' ') + "\n" + "dept" +
                       std::string(61, ' ') + "\n");
  EXPECT_EQ(db.last_text().substr(0, 60),
            "select distinct CAST(\"tbl\" AS varchar(64)) from \"admin\".\"sys");
}

TEST_F(catalog_test, IndexesWithAndWithoutTable) {
  // The listing is wider than a short line would allow, so the line size is raised before the
  // output is compared.
  settings.line_size = 200;
  std::vector<fake_column_t> cols;
  const char *names[] = {"INDEX_NAME", "TABLE_NAME", "ID",         "OWNER",
                         "IDX_TYPE",   "IDX_ORDER",  "COMPRESSED", "METHOD"};
  // Index 2 is ID, the one numeric column; the others are text. The values in the row below follow
  // the same order.
  for (int i = 0; i < 8; i++)
    cols.push_back(i == 2 ? fake_column_t{names[i], SQL_INTEGER, 4, 10, 0, 1, 1}
                          : fake_column_t{names[i], SQL_CHAR, 32, 32, 0, 1, 1});
  db.columns = cols;
  db.rows = {{fake_text("emp_pk"), fake_text("emp"), fake_int(3), fake_text("scott"), fake_text("U"),
              fake_text("A"), fake_text("N"), fake_text("btree")}};
  EXPECT_EQ(qrun_list_indexes(nullptr, "emp"), 1);
  EXPECT_EQ(out(),
            "INDEXNAME            TABLENAME            ID        OWNER          TYPE    ORDER   COMPRESSED  "
            "METHOD\n"
            "---------            ---------            --        -----          ----    -----   ----------  "
            "------\n"
            "emp_pk               emp                  3         scott          U       A       N            "
            "btree\n");
  EXPECT_NE(db.log_text().find("describe\ndescribe\n"), std::string::npos);  // one column first, then eight
  EXPECT_NE(db.last_text().find("\"tbl\" = 'emp' AND \"tblowner\" LIKE USER  ORDER BY 2, 1"),
            std::string::npos);
  // The rows go but the columns stay, so the query still runs and finds nothing. Without a table
  // name its text has no condition on the table.
  db.rows.clear();
  clear_out();
  EXPECT_EQ(qrun_list_indexes("scott", nullptr), 0);
  EXPECT_EQ(out(), "");
  EXPECT_NE(db.last_text().find("WHERE \"tblowner\"  LIKE USER ORDER BY 2, 1"), std::string::npos);
}

TEST_F(catalog_test, ErrorsEndTheCommandThroughTheRollback) {
  db.columns = column_catalog();
  db.failures = {{"prepare", 1, -20003, 0, 0, "bad"}};
  EXPECT_EQ(qrun_describe_table(nullptr, "emp"), -20003);
  EXPECT_EQ(out(), "error(-20003): bad\n");
  // This failure comes at the fetch, after the statement was prepared and run, and must end the
  // command in the same way as one at the prepare: the code is printed once and returned.
  db.failures = {{"fetch", 1, -30001, 0, 0, "cancelled"}};
  db.rows = {column_row("id", "integer", 4, 0, "N", nullptr, nullptr, 1)};
  clear_out();
  EXPECT_EQ(qrun_list_indexes(nullptr, nullptr), -30001);
  EXPECT_EQ(out(), "error(-30001): cancelled\n");
  // With no current connection and a table without entries, the command prints the error but
  // returns 0, unlike the failures above, which return their code.
  qrun_cur_conn = nullptr;
  qrun_conn_table_t table;
  qrun_conn_table = &table;
  clear_out();
  EXPECT_EQ(qrun_describe_table(nullptr, "emp"), 0);
  EXPECT_EQ(out(), "error(-20221): No active connection\n");
  // The table is a local of this test, so the global must not keep pointing at it.
  qrun_conn_table = nullptr;
}

// The lookup needs neither settings nor a database, so there is no fixture. It is case-sensitive:
// "integer" gives 4 but "INTEGER" gives -1, the same as an empty or null name.
TEST(catalog_type, NamesToCodes) {
  struct {
    const char *name;
    int32_t code;
  } cases[] = {
      {"character", 17}, {"nvarchar_cs", 18}, {"lvarchar", 14}, {"nlvarchar", 24}, {"lvarbinary", 15},
      {"clob", 23},      {"nclob", 25},       {"blob", 22},     {"integer", 4},    {"tinyint", 11},
      {"bit", 13},       {"binary", 12},      {"smallint", 3},  {"bigint", 16},    {"smallfloat", 5},
      {"double", 6},     {"date", 7},         {"time", 9},      {"timestamp", 10}, {"money", 8},
      {"varbinary", 26}, {"decimal", 2},      {"nvarchar", 21}, {"nchar", 1},      {"INTEGER", -1},
      {"", -1}};
  for (const auto &c : cases) EXPECT_EQ(qrun_catalog_type_code(c.name), c.code) << c.name;
  EXPECT_EQ(qrun_catalog_type_code(nullptr), -1);
}

}  // namespace
