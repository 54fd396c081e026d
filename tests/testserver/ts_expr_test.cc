// The types the test server describes for expression columns, learned from
// the declared types of what they read and never by running the statement.
#include "testserver/ts_expr.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "public/generic/sql_types.h"
#include "testserver/ts_sql.h"

namespace {

const char *const SCHEMA =
    "create table emp (empno integer, ename varchar(10), sal numeric(7,2), comm money, hired date, r real,"
    " b bigint, s smallint)";

std::string type_text(const ts_col_t &c) {
  switch (c.type) {
    case SQL_INTEGER:
      return "INTEGER";
    case SQL_SMALLINT:
      return "SMALLINT";
    case SQL_BIGINT:
      return "BIGINT";
    case SQL_DOUBLE:
      return "DOUBLE";
    case SQL_DATE:
      return "DATE";
    case SQL_NUMERIC:
    case SQL_MONEY:
      return std::string(c.type == SQL_NUMERIC ? "NUMERIC(" : "MONEY(") + std::to_string(c.prec) + "," +
             std::to_string(c.scale) + ")";
    case SQL_VARCHAR:
      return "VARCHAR(" + std::to_string(c.prec) + ")";
    case SQL_CLOB:
      return "CLOB";
    default:
      return "type " + std::to_string(c.type);
  }
}

struct session_t {
  ts_session_t s;
  uint32_t next = 1;
  session_t() {
    std::string err;
    static int n = 0;
    std::string db = "file:ts_expr_test_" + std::to_string(++n) + "?mode=memory&cache=shared";
    EXPECT_TRUE(s.open(db, "tester", {}, &err)) << err;
    run(SCHEMA);
    run("insert into emp values (1, 'KING', 5000, 10, '2020-01-01', 1.5, 7, 3)");
    end();
  }
  ts_stmt_key_t key() {
    ts_stmt_key_t k;
    k.b[0] = static_cast<uint8_t>(next++);
    return k;
  }
  void run(const char *sql) {
    ts_ca_t ca;
    s.execute(key(), sql, {}, &ca);
    EXPECT_EQ(ca.sqlcode, 0) << sql << ": " << ca.msg;
  }
  void end() {
    ts_tm_t tm;
    ts_ca_t ca;
    s.tm_request(11, &tm, &ca);
  }
  std::vector<std::string> types(const std::string &sql) {
    std::vector<ts_col_t> cols;
    ts_ca_t ca;
    s.describe(key(), sql, &cols, &ca);
    EXPECT_EQ(ca.sqlcode, 0) << sql << ": " << ca.msg;
    std::vector<std::string> out;
    for (const ts_col_t &c : cols) out.push_back(type_text(c));
    end();
    return out;
  }
};

using V = std::vector<std::string>;

TEST(TsExprTypes, FromTheDeclaredTypesOfWhatTheyRead) {
  struct {
    const char *sql;
    V types;
  } cases[] = {
      // Aggregates: SUM keeps the scale at the widest precision, AVG widens it.
      {"select sum(sal), min(sal), max(sal), avg(sal), count(*), count(sal) from emp",
       {"NUMERIC(32,2)", "NUMERIC(7,2)", "NUMERIC(7,2)", "NUMERIC(11,6)", "INTEGER", "INTEGER"}},
      {"select sum(empno), sum(r), avg(empno), total(empno), sum(comm) from emp",
       {"BIGINT", "DOUBLE", "NUMERIC(16,6)", "DOUBLE", "MONEY(32,2)"}},
      {"select empno, sum(sal), count(*) from emp group by empno", {"INTEGER", "NUMERIC(32,2)", "INTEGER"}},
      // Arithmetic: integers stay integers (divisions too), decimals widen,
      // floating values and divisions of decimals are DOUBLE.
      {"select empno + 1, empno * s, empno / 2, empno % 3, -s, 1/0, 5, ~b, empno << 2 from emp",
       {"BIGINT", "BIGINT", "BIGINT", "BIGINT", "BIGINT", "BIGINT", "BIGINT", "BIGINT", "BIGINT"}},
      {"select sal + 1, sal * 2, sal / 2, sal + r, sal * sal, -sal, sal - comm from emp",
       {"NUMERIC(8,2)", "NUMERIC(8,2)", "DOUBLE", "DOUBLE", "NUMERIC(14,4)", "NUMERIC(7,2)",
        "NUMERIC(16,2)"}},
      // A remainder of decimals is a decimal no longer than either operand.
      {"select sal % 7, sal % comm, comm % 0.25, r % 2, sal % r from emp",
       {"NUMERIC(3,2)", "NUMERIC(7,2)", "NUMERIC(2,2)", "DOUBLE", "DOUBLE"}},
      {"select 1.5, 0.25, 1e3, 'x', null, ?, 1.5 + 0.25 from emp",
       {"NUMERIC(2,1)", "NUMERIC(2,2)", "DOUBLE", "VARCHAR(1)", "CLOB", "CLOB", "NUMERIC(4,2)"}},
      // Branches join; a function of one column keeps its type.
      {"select case when sal > 1000 then sal else 0 end, coalesce(comm, 0), nullif(s, 0), iif(b > 0, b, s),"
       " case empno when 1 then 'a' end from emp",
       {"NUMERIC(7,2)", "NUMERIC(15,2)", "SMALLINT", "BIGINT", "VARCHAR(1)"}},
      {"select min(ename), max(hired), upper(ename), ename || 'x', length(ename), abs(sal) from emp",
       {"VARCHAR(10)", "DATE", "VARCHAR(10)", "VARCHAR(11)", "BIGINT", "NUMERIC(7,2)"}},
      {"select cast(sal as integer), cast(empno as numeric(10,3)), cast(ename as text), cast(1 as widget) "
       "from emp",
       {"INTEGER", "NUMERIC(10,3)", "VARCHAR(4000)", "CLOB"}},
      {"select round(sal, 1), round(sal), round(r, 2), round(sal, empno) from emp",
       {"NUMERIC(7,1)", "NUMERIC(6,0)", "DOUBLE", "DOUBLE"}},
      // Conditions are 0 or 1.
      {"select sal > 0, sal between 1 and 2, ename like 'a%', empno in (1, 2), exists (select 1), not empno,"
       " ename is not null, empno not in (select 1) from emp",
       {"BIGINT", "BIGINT", "BIGINT", "BIGINT", "BIGINT", "BIGINT", "BIGINT", "BIGINT"}},
      // Names: aliases, qualified and quoted columns, a star before an
      // expression, a common table, windows, GROUP BY with HAVING on an alias.
      {"select sum(sal) as total, count(*) n, e.sal + 1, \"e\".\"s\" * 2 from emp e",
       {"NUMERIC(32,2)", "INTEGER", "NUMERIC(8,2)", "BIGINT"}},
      {"select *, sal + 1 from emp",
       {"INTEGER", "VARCHAR(10)", "NUMERIC(7,2)", "MONEY(15,2)", "DATE", "type 5", "BIGINT", "SMALLINT",
        "NUMERIC(8,2)"}},
      {"with x as (select sal from emp) select sum(sal) from x", {"NUMERIC(32,2)"}},
      {"select row_number() over (order by empno), sum(sal) over (), lag(sal) over (order by empno) from emp",
       {"BIGINT", "NUMERIC(32,2)", "NUMERIC(7,2)"}},
      {"select ename, sum(sal) s from emp group by ename having s > 0 order by s",
       {"VARCHAR(10)", "NUMERIC(32,2)"}},
      // What cannot be read goes whole, as a long value: a subquery, an
      // unknown function. A compound takes what each SELECT's values fit in.
      {"select (select max(sal) from emp), unlikely(empno), sum(sal) from emp union all select 1, 2, 3",
       {"CLOB", "CLOB", "NUMERIC(32,2)"}},
      {"select count(*) from emp union select 2", {"BIGINT"}},
      {"select d, sum(sal) from (select empno % 3 as d, sal from emp) group by d", {"CLOB", "NUMERIC(32,2)"}},
  };
  session_t s;
  for (const auto &c : cases) EXPECT_EQ(s.types(c.sql), c.types) << c.sql;
}

// DESCRIBE never runs the statement: a runtime error waits for OPEN.
TEST(TsExprTypes, DescribeDoesNotStepTheStatement) {
  session_t s;
  ts_stmt_key_t k = s.key();
  const char *sql = "select sum(sal) + abs(-9223372036854775807 - 1) from emp";
  std::vector<ts_col_t> cols;
  ts_ca_t ca;
  s.s.describe(k, sql, &cols, &ca);
  EXPECT_EQ(ca.sqlcode, 0) << ca.msg;
  ASSERT_EQ(cols.size(), 1u);
  EXPECT_EQ(type_text(cols[0]), "NUMERIC(32,2)");
  s.s.open_cursor(k, sql, {}, &ca);
  EXPECT_EQ(ca.sqlcode, TS_SQL_BASE - 1) << ca.msg;  // SQLite's integer overflow
}

// Only with a row at hand already is its value looked at, and then a number
// of either kind is a DOUBLE.
TEST(TsExprTypes, AStatementOnItsFirstRowLendsItsValueTypes) {
  session_t s;
  const char *sql = "select unlikely(empno), unlikely(ename) from emp";
  EXPECT_EQ(s.types(sql), (V{"CLOB", "CLOB"}));
  ts_stmt_key_t k = s.key();
  ts_ca_t ca;
  s.s.open_cursor(k, sql, {}, &ca);
  ASSERT_EQ(ca.sqlcode, 0) << ca.msg;
  std::vector<ts_col_t> cols;
  s.s.describe(k, sql, &cols, &ca);
  ASSERT_EQ(cols.size(), 2u);
  EXPECT_EQ(type_text(cols[0]), "DOUBLE");
  EXPECT_EQ(type_text(cols[1]), "CLOB");
}

// A text expression is as wide as the longest text its operands can give,
// and a text with no such bound goes whole as a long value.
TEST(TsExprTypes, TextsAreAsWideAsTheirOperandsAllow) {
  struct {
    const char *sql;
    V types;
  } cases[] = {
      {"select 'ab' || 'c', 'it''s', '', ename || ename, ename || 'x' || ename, upper(ename), lower(ename),"
       " trim(ename), ltrim(ename, 'K'), substr(ename, 2), substring(ename, 1, 2) from emp",
       {"VARCHAR(3)", "VARCHAR(4)", "VARCHAR(1)", "VARCHAR(20)", "VARCHAR(21)", "VARCHAR(10)", "VARCHAR(10)",
        "VARCHAR(10)", "VARCHAR(10)", "VARCHAR(10)", "VARCHAR(10)"}},
      // Functions with a bound of their own; numbers by their longest text.
      {"select replace(ename, 'a', 'xyz'), hex(ename), quote(ename), typeof(sal), date(hired), time(hired),"
       " datetime(hired), current_date, char(65, 66), ename || empno, ename || s, ename || sal, ename || r"
       " from emp",
       {"VARCHAR(30)", "VARCHAR(20)", "VARCHAR(23)", "VARCHAR(7)", "VARCHAR(10)", "VARCHAR(12)",
        "VARCHAR(23)", "VARCHAR(10)", "VARCHAR(8)", "VARCHAR(30)", "VARCHAR(30)", "VARCHAR(34)",
        "VARCHAR(34)"}},
      // Branches take the longest.
      {"select coalesce(ename, 'none at all'), case when s > 0 then ename else 'x' end, iif(s > 0, 'ab', "
       "null),"
       " min(ename, 'zzzzzzzzzzzzzz') from emp",
       {"VARCHAR(11)", "VARCHAR(10)", "VARCHAR(2)", "VARCHAR(14)"}},
      // No bound: formats, aggregates of texts, unknown operands, a date's own text.
      {"select group_concat(ename), printf('%s', ename), format('%d', empno), strftime('%Y', hired),"
       " ename || ?, upper(?), ename || hired, replace(ename, 'a', ?), ename || (select ename from emp) from "
       "emp",
       {"CLOB", "CLOB", "CLOB", "CLOB", "CLOB", "CLOB", "CLOB", "CLOB", "CLOB"}},
      // A compound: each SELECT's texts fit.
      {"select 'a', ename, 1, sal, ename from emp union all select 'bbbb', 'a much longer name', 2.5, comm, "
       "ename"
       " from emp order by 1",
       {"VARCHAR(4)", "VARCHAR(18)", "NUMERIC(2,1)", "NUMERIC(15,2)", "VARCHAR(10)"}},
      {"with x as (select ename n from emp) select n from x union select 'abcdefghijklmn' except select null",
       {"VARCHAR(14)"}},
      {"select ename from emp union select ename || ? from emp", {"CLOB"}},
      {"select *, ename from emp where ename <> 'union'",
       {"INTEGER", "VARCHAR(10)", "NUMERIC(7,2)", "MONEY(15,2)", "DATE", "type 5", "BIGINT", "SMALLINT",
        "VARCHAR(10)"}},
      {"select ename, sal from emp union select (select ename from emp), 1 from emp",
       {"CLOB", "NUMERIC(7,2)"}},
      // Past the widest VARCHAR a text is a long value too.
      {"select v, v || 'x', upper(v) || v, substr(v, 1, 2) from wide",
       {"VARCHAR(100000)", "VARCHAR(100001)", "CLOB", "VARCHAR(100000)"}},
  };
  session_t s;
  s.run("create table wide (v varchar(100000))");
  s.end();
  for (const auto &c : cases) EXPECT_EQ(s.types(c.sql), c.types) << c.sql;
}

// SQLite divides whole NUMERIC values, which it keeps as integers, as
// integers and drops fractions in %: the text it runs reads them as decimals.
TEST(TsExprDecimalOps, DivideAndTakeRemaindersAsDecimals) {
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  ts_expr_register(db);
  ASSERT_EQ(sqlite3_exec(db,
                         "create table emp (empno integer, sal numeric(7,2), comm money, r real, n integer);"
                         "create table sal (x integer);"
                         "insert into emp values (7566, 2975, 0.3, 2.5, 7); insert into sal values (9);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  struct {
    const char *sql;
    const char *value;  // SQLite's text of the first row's first column
  } cases[] = {
      {"select sal / 2 from emp", "1487.5"},
      {"select e.sal/2 from emp e", "1487.5"},
      {"select \"sal\" / 2, 'a/b % c' from emp", "1487.5"},
      {"select main.emp.sal / 2 from emp", "1487.5"},
      {"select -sal / 8 from emp", "-371.875"},
      {"select sal / 2 / 2 from emp", "743.75"},
      {"select 10 / sal * 2975 from emp", "10.0"},
      {"select (sal + 1) / 2 from emp", "1488.0"},
      {"select sum(sal) / 2 from emp", "1487.5"},
      {"select abs(sal) / 2 from emp", "1487.5"},
      {"select (select max(sal) from emp) / 2", "1487.5"},
      {"select case when sal > 0 then sal else 0 end / 2 from emp", "1487.5"},
      {"select cast(n as numeric(7,2)) / 2 from emp", "3.5"},
      {"select sal / 2 % 7 from emp", "3.5"},
      {"select 7 % sal / 2 from emp", "3.5"},
      {"select sal % 7 from emp", "0"},
      {"select comm % 0.1 from emp", "0.0"},
      {"select r % 2 from emp", "0.5"},
      {"select -7.5 % 2, 5.5 % 2 from emp", "-1.5"},
      {"select 0.3 % 0.1", "0.0"},
      {"select 10.04 % 1", "0.04"},
      {"select 123456789012.34 % 0.01, 1e300 % 7, 5 % 1e-300", "0.0"},
      {"select sal % 0 from emp", nullptr},
      {"select sal from emp where sal / 2 > 1487", "2975"},
      // Through the result names of subqueries and common tables.
      {"select s / 2 from (select sum(sal) s from emp)", "1487.5"},
      {"select t / 2, t from (select s as t from (select sal + 0 s from emp))", "1487.5"},
      {"with x(v) as (select sal from emp) select v / 2 from x", "1487.5"},
      {"with x as (select max(sal) as m, count(*) c from emp) select m % 7.5, c / 2 from x", "5.0"},
      {"select c / 2 from (select count(sal) c, sal > 0 f from emp)", "0"},
      {"select f / 2 from (select sal > 0 as f from emp)", "0"},
      {"select sal / 2 from emp order by sal % 3", "1487.5"},
      // What is no decimal keeps SQLite's own operators.
      {"select empno / 100, n % 4 from emp", "75"},
      {"select cast(sal as integer) / 2 from emp", "1487"},
      {"select length(sal) / 3 from emp", "1"},
      {"select count(sal) / 2 from emp", "0"},
      {"select x / 2 from sal", "4"},
  };
  for (const auto &c : cases) {
    std::vector<std::string> names;
    std::string run = ts_expr_decimal_ops(db, c.sql, &names);
    sqlite3_stmt *st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, run.c_str(), -1, &st, nullptr), SQLITE_OK)
        << run << ": " << sqlite3_errmsg(db);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW) << run;
    const unsigned char *v = sqlite3_column_text(st, 0);
    if (c.value == nullptr)
      EXPECT_EQ(v, nullptr) << c.sql << " ran as " << run;
    else
      EXPECT_STREQ(reinterpret_cast<const char *>(v), c.value) << c.sql << " ran as " << run;
    sqlite3_finalize(st);
  }
  // A stored text stays as written.
  std::vector<std::string> none;
  for (const char *sql :
       {"create view half as select sal / 2 from emp", "create index e2 on emp (sal / 2)",
        "create temp trigger t after insert on emp begin update emp set sal = sal / 2; end"})
    EXPECT_EQ(ts_expr_decimal_ops(db, sql, &none), sql);
  // Deep calls and long chains of divisions, as deep as SQLite reads them.
  std::string deep = "select ";
  for (int i = 0; i < 20; i++) deep += "abs(";
  deep += "sal";
  for (int i = 0; i < 20; i++) deep += ")";
  deep += " / 2 from emp";
  std::string chain = "select sal";
  for (int i = 0; i < 900; i++) chain += " / 1";
  chain += " from emp";
  for (const std::string &sql : {deep, chain}) {
    std::vector<std::string> any;
    std::string run = ts_expr_decimal_ops(db, sql, &any);
    sqlite3_stmt *st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, run.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)),
                 sql == chain ? "2975.0" : "1487.5");
    sqlite3_finalize(st);
  }
  // The columns keep the names they were written with.
  std::vector<std::string> names;
  std::string run = ts_expr_decimal_ops(db, "select sal/2, sal % 7 as m, empno from emp", &names);
  EXPECT_NE(run, "select sal/2, sal % 7 as m, empno from emp");
  EXPECT_EQ(names, (V{"sal/2", "m", "empno"}));
  sqlite3_close(db);
}

}  // namespace
