// The catalog query builders, compared by tokens (spacing is free).
#include "esql/tpe_cat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "esql/sql_ca.h"

namespace {

// Words, quoted texts and single punctuation characters.
std::vector<std::string> tokens(const std::string &text) {
  // Breaks a statement into comparable pieces so that the expected texts may differ from the
  // builder's in blanks but not in anything else. Case is kept, and blanks inside quotes still
  // count because a quoted text is one piece.
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (std::isspace(c)) {
      ++i;
    } else if (c == '\'' || c == '"') {
      size_t j = i + 1;
      while (j < text.size()) {
        if (text[j] == static_cast<char>(c)) {
          // A doubled quote is an escaped quote, so scanning goes on past both characters and
          // 'o''x' stays one token.
          if (j + 1 < text.size() && text[j + 1] == static_cast<char>(c)) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      // If the closing quote is missing, j is at the end of the text; substr then takes what is
      // left and the loop stops.
      out.push_back(text.substr(i, j + 1 - i));
      i = j + 1;
    } else if (std::isalnum(c) || c == '_') {
      size_t j = i;
      while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_')) ++j;
      out.push_back(text.substr(i, j - i));
      i = j;
    } else {
      out.push_back(std::string(1, static_cast<char>(c)));
      ++i;
    }
  }
  return out;
}

// Gives each test its own output buffer and communication area. Calls within one test reuse both,
// so each builder's text has to be checked before the next call replaces it.
class Catalog : public ::testing::Test {
 protected:
  void expect_text(const char *expected) {
    // The code is checked first, since a refused call leaves an empty text and the token
    // difference alone would not say why.
    EXPECT_EQ(0, ca.sqlcode);
    EXPECT_EQ(tokens(expected), tokens(out)) << out;
  }
  char out[8192] = {};
  sql_ca_t ca;
};

TEST_F(Catalog, ProcedureCalls) {
  tpe_cat_procedures("", "", out, sizeof out, &ca);
  // Each pattern is followed by its length. Here an empty pattern becomes '%' with length 1, so it
  // matches everything.
  expect_text("call \"admin\".\"sqlproc\" ('',0 ,'%',1 ,'%', 1)");
  tpe_cat_procedures("me", "p_x", out, sizeof out, &ca);
  expect_text("call \"admin\".\"sqlproc\" ('',0 ,'me', 2,'p_x',3)");
  tpe_cat_columns("s", "tab", "c", out, sizeof out, 2, &ca);
  expect_text("call \"admin\".\"sqlcolumns\"('',0,'s',1,'tab',3,'c',1,1)");
  tpe_cat_columns("s", "tab", "", out, sizeof out, 0, &ca);
  // For this call an empty column pattern stays empty with length 0 instead of becoming '%'. The
  // last number is 0 for argument 0 and 1 for argument 2.
  expect_text("call \"admin\".\"sqlcolumns\"('',0,'s',1,'tab',3,'',0,0)");
  tpe_cat_column_privileges("s", "t", "c", out, sizeof out, &ca);
  expect_text("call \"admin\".\"sql_column_privileges\" ('',0,'s', 1,'t',1,'c',1)");
  tpe_cat_table_privileges("s", "t", out, sizeof out, &ca);
  expect_text("call \"admin\".\"sql_table_privileges\" ('',0 ,'s', 1,'t',1)");
  tpe_cat_procedure_columns("", "p", "", out, sizeof out, &ca);
  expect_text("call \"admin\".\"sqlprocedurecols\" ('',0,'%',1,'p',1,'%',1)");
}

TEST_F(Catalog, QuotesInPatternsAreDoubled) {
  tpe_cat_procedures("o'x", "p') ; drop table t --", out, sizeof out, &ca);
  // The length counts the pattern as passed in, before doubling: o'x is 3 characters, and the
  // second pattern is 21. The doubled quote keeps that whole pattern inside one literal.
  expect_text("call \"admin\".\"sqlproc\" ('',0 ,'o''x', 3,'p'') ; drop table t --',21)");
  tpe_cat_primary_keys("s", "it's", out, sizeof out, 0, &ca);
  EXPECT_NE(nullptr, strstr(out, "k.tblname = 'it''s'"));
}

TEST_F(Catalog, TextsThatDoNotFitAreRefused) {
  // Forty bytes cannot hold the complete call. The builder must then return -20068 and leave an
  // empty string, so that no cut-off statement can be executed.
  char small[40];
  EXPECT_EQ(-20068, tpe_cat_procedures("schema", "procedure", small, sizeof small, &ca));
  EXPECT_STREQ("", small);
  std::string pattern(9000, 'x');
  EXPECT_EQ(-20068, tpe_cat_columns("s", pattern.c_str(), "c", out, sizeof out, 0, &ca));
  EXPECT_STREQ("", out);
  // A null buffer of size 0 is refused in the same way and is not written to.
  EXPECT_EQ(-20068, tpe_cat_statistics("o", "t", 0, 0, nullptr, 0, &ca));
}

TEST_F(Catalog, TableSelections) {
  EXPECT_EQ(-1, tpe_cat_tables("", "", 0, 0, 0, 1, 0, 0, 1, 0, out, sizeof out, &ca));
  EXPECT_STREQ("", out);
  tpe_cat_tables("", "", 0, 0, 0, 0, 0, 1, 0, 0, out, sizeof out, &ca);
  // The condition 1 = 0 makes a statement that describes the result columns but returns no rows.
  expect_text(
      "select CAST(1 AS varchar(64)) \"TABLE_CAT\", CAST(1 AS varchar(64)) \"TABLE_SCHEM\", CAST(1 AS "
      "varchar(64)) \"TABLE_NAME\", CAST(1 AS varchar(64)) \"TABLE_TYPE\", CAST(1 AS varchar(64)) "
      "\"REMARKS\" "
      "from \"admin\".\"systables\" where 1 = 0");
  tpe_cat_tables("", "", 0, 0, 0, 0, 0, 0, 0, 1, out, sizeof out, &ca);
  EXPECT_NE(nullptr, strstr(out, "rtrim('SYNONYMS',' ')"));
  auto words = tokens(out);
  // Three unions join four selects, and the final token shows that the ordering applies to the
  // joined result.
  EXPECT_EQ(3, std::count(words.begin(), words.end(), "union"));
  EXPECT_EQ("4", words.back());
  tpe_cat_tables("s%", "t\\_x", 1, 0, 0, 1, 0, 0, 0, 0, out, sizeof out, &ca);
  std::string text(out);
  // All table types stay in the statement, and a constant condition switches each on or off: type
  // 'A' was asked for and gets 1 = 1, type 'S' was not and gets 1 = 0.
  EXPECT_NE(std::string::npos, text.find("where 1 = 1 and tbltype = 'A'"));
  EXPECT_NE(std::string::npos, text.find("where 1 = 0 and tbltype = 'S'"));
  EXPECT_NE(std::string::npos, text.find("owner like 's%' ESCAPE '\\'"));
  EXPECT_NE(std::string::npos, text.find("tbl like 't\\_x' ESCAPE '\\'"));
  EXPECT_NE(std::string::npos, text.find("from \"admin\".\"syssynonyms\""));
  EXPECT_EQ(std::string::npos, text.find("where 1 = 1 and 1"));
  // The ordering clause is 17 characters long, so finding it at this position proves that nothing
  // follows it.
  EXPECT_EQ(text.size() - 17, text.rfind(" order by 4, 2, 3"));
}

TEST_F(Catalog, KeysFiltersAreJoinedWithAnd) {
  // The flag 1 compares the table name in lower case on both sides; the owner is still compared
  // exactly.
  tpe_cat_primary_keys("s", "T", out, sizeof out, 1, &ca);
  expect_text(
      "select convert(varchar(64), NULL) \"TABLE_CAT\", k.owner \"TABLE_SCHEM\", k.tblname \"TABLE_NAME\", "
      "k.colname \"COLUMN_NAME\", CAST(k.colposition + 1 AS smallint) \"KEY_SEQ\", k.cnstrname \"PK_NAME\" "
      "from "
      "\"admin\".\"sys_keycol_usage\" k, \"admin\".\"sys_tbl_constrs\" c where k.owner = 's' and "
      "lower(k.tblname) "
      "= lower('T') and k.owner = c.owner and k.tblname = c.tblname and k.cnstrname = c.cnstrname and "
      "c.cnstrtype = 'P' order by 2,3,5");
  // With all four names empty there is nothing to look up: the call returns 0 and leaves the
  // buffer alone, which the 'x' shows.
  out[0] = 'x';
  EXPECT_EQ(0, tpe_cat_foreign_keys("", "", "", "", out, sizeof out, 0, &ca));
  EXPECT_EQ('x', out[0]);
  tpe_cat_foreign_keys("", "", "", "fk", out, sizeof out, 0, &ca);
  // Which side is named decides both the filter and the ordering: a foreign key table filters on k
  // and sorts by 2,3,9, a primary key table filters on r and sorts by 6,7,9.
  EXPECT_NE(nullptr, strstr(out, "where k.tblname = 'fk' and"));
  EXPECT_NE(nullptr, strstr(out, "order by 2,3,9"));
  tpe_cat_foreign_keys("", "pk", "", "", out, sizeof out, 0, &ca);
  EXPECT_NE(nullptr, strstr(out, "where r.reftblname = 'pk' and"));
  EXPECT_NE(nullptr, strstr(out, "order by 6,7,9"));
}

TEST_F(Catalog, SpecialColumnsAndStatistics) {
  // The empty owner adds no condition, so the statement filters on the table name alone.
  tpe_cat_special_columns("", "t", 1, out, sizeof out, &ca);
  expect_text(
      "select 2 \"SCOPE\", CAST('rowid' AS varchar(64)) \"COLUMN_NAME\", 1 \"DATA_TYPE\", CAST('character' "
      "AS "
      "varchar(64)) \"TYPE_NAME\", 18 \"COLUMN_SIZE\", 18 \"BUFFER_LENGTH\", NULL \"DECIMAL_DIGITS\", 1 "
      "\"PSEUDO_COLUMN\" from \"admin\".\"systables\" where tbl = 't' and 1 = 1");
  tpe_cat_statistics("o", "t", 0, 0, out, sizeof out, &ca);
  // With the first flag 0 just index type 'U' is selected; with 1, type 'D' is added.
  EXPECT_NE(nullptr, strstr(out, "and idxtype = 'U' order by 4, 7, 5, 6, 8"));
  tpe_cat_statistics("o", "t", 1, 0, out, sizeof out, &ca);
  EXPECT_NE(nullptr, strstr(out, "(idxtype = 'U' or idxtype = 'D')"));
}

}  // namespace
