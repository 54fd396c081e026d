/*
 * Checks how an SQLCA is cleared, completed from the client error table, read through GET
 * DIAGNOSTICS and printed. A test typically clears its own sql_ca_t, sets the few fields that
 * matter, calls one function and compares the return code with the fields or text left behind. The
 * diagnostics tests get a filled error from error_ca and their output columns from diag_area_t.
 * The printers write to memory streams or a captured descriptor, so their output is compared as
 * exact text.
 */
#include "esql/sql_ca.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "esql/sqlda.h"
#include "tests/support/fd_capture.h"

namespace {

// Fills the record with a nonzero byte, so a field that the clear forgets shows up instead of
// passing as zero by luck.
sql_ca_t dirty_ca() {
  sql_ca_t ca;
  memset(static_cast<void *>(&ca), 0x5a, sizeof ca);
  return ca;
}

TEST(ClearSqlca, SetsTheResetValuesAndKeepsTheRest) {
  sql_ca_t ca = dirty_ca();
  // These five fields are given known values because the clear must leave them alone; they are
  // checked again at the end. The copy of 8 bytes takes the terminator along.
  memcpy(ca.id, "SQLCA  ", 8);
  ca.byte_count = 77;
  ca.tree_size = 9;
  ca.reserved32 = -1;
  ca.reserved64[2] = -1;
  EXPECT_EQ(tpe_clear_sqlca(&ca), 0);
  EXPECT_EQ(ca.sqlcode, 0);
  EXPECT_EQ(ca.msg_len, 0);
  EXPECT_STREQ(ca.msg, "");
  // The warning flags are reset to blanks, the other two flag groups to zero bytes. The strings
  // are built with a length because a plain comparison would stop at the first zero.
  EXPECT_EQ(std::string(ca.warn_flags, 8), "        ");
  EXPECT_EQ(std::string(ca.ext_flags, 8), std::string(8, '\0'));
  EXPECT_EQ(std::string(ca.err_flags, 8), std::string(8, '\0'));
  for (int32_t v : ca.sqlerrd) EXPECT_EQ(v, 0);
  EXPECT_EQ(ca.cost, 0);
  EXPECT_EQ(ca.cardinality, 0);
  EXPECT_EQ(ca.number, 1);
  EXPECT_EQ(ca.more, 'Y');
  EXPECT_EQ(ca.condition_number, 1);
  EXPECT_STREQ(ca.command_function, "");
  EXPECT_STREQ(ca.dynamic_function, "");
  EXPECT_STREQ(ca.returned_sqlstate, "00000");
  EXPECT_STREQ(ca.class_origin, "ISO 9075");
  EXPECT_STREQ(ca.subclass_origin, "ISO 9075");
  EXPECT_STREQ(ca.server_name, "");
  EXPECT_STREQ(ca.connection_name, "");
  EXPECT_EQ(std::string(ca.id, 8), std::string("SQLCA  \0", 8));
  EXPECT_EQ(ca.byte_count, 77);
  EXPECT_EQ(ca.tree_size, 9u);
  EXPECT_EQ(ca.reserved32, -1);
  EXPECT_EQ(ca.reserved64[2], -1);
}

TEST(SetErrmsg, FillsAnEmptyMessageFromTheClientTable) {
  sql_ca_t ca;
  tpe_clear_sqlca(&ca);
  ca.sqlcode = -20221;
  // The return value is the sqlcode itself. The empty message is what lets the table's text,
  // SQLSTATE and class origin in.
  EXPECT_EQ(tpe_sqlca_set_errmsg(&ca), -20221);
  EXPECT_STREQ(ca.msg, "No active connection");
  EXPECT_STREQ(ca.returned_sqlstate, "08810");
  EXPECT_STREQ(ca.class_origin, "Connection Exception");
  EXPECT_EQ(ca.msg_len, 20);
  EXPECT_EQ(ca.sqlcode, -20221);
}

// A code without a row changes nothing, not even a length that disagrees with the empty message:
// the 7 stays.
TEST(SetErrmsg, CodeMissingFromTheClientTableKeepsMessageAndLength) {
  sql_ca_t ca;
  tpe_clear_sqlca(&ca);
  ca.sqlcode = -20254;
  ca.msg_len = 7;
  EXPECT_EQ(tpe_sqlca_set_errmsg(&ca), -20254);
  EXPECT_STREQ(ca.msg, "");
  EXPECT_EQ(ca.msg_len, 7);
  EXPECT_STREQ(ca.returned_sqlstate, "00000");
}

// A message already present wins over the table, and so does its SQLSTATE; only the stale length 3
// is corrected, to the 17 characters of the text.
TEST(SetErrmsg, ServerMessageStaysAndItsLengthIsRecomputed) {
  sql_ca_t ca;
  tpe_clear_sqlca(&ca);
  ca.sqlcode = -20221;
  strcpy(ca.msg, "table t not found");
  strcpy(ca.returned_sqlstate, "42S02");
  ca.msg_len = 3;
  EXPECT_EQ(tpe_sqlca_set_errmsg(&ca), -20221);
  EXPECT_STREQ(ca.msg, "table t not found");
  EXPECT_STREQ(ca.returned_sqlstate, "42S02");
  EXPECT_EQ(ca.msg_len, 17);

  // A full 512-character message is ended by the first error flag.
  memset(ca.msg, 'm', sizeof ca.msg);
  ca.err_flags[0] = 0;
  EXPECT_EQ(tpe_sqlca_set_errmsg(&ca), -20221);
  EXPECT_EQ(ca.msg_len, 512);
}

TEST(SetErrmsg, SuccessAndEndOfDataChangeNothing) {
  for (int32_t code : {0, 100}) {
    sql_ca_t ca;
    tpe_clear_sqlca(&ca);
    ca.sqlcode = code;
    // A length of 4 beside an empty message would become 0 if it were recomputed, so its survival
    // shows that these codes return early.
    ca.msg_len = 4;
    EXPECT_EQ(tpe_sqlca_set_errmsg(&ca), code);
    EXPECT_EQ(ca.msg_len, 4);
    EXPECT_STREQ(ca.msg, "");
  }
}

// --- GET DIAGNOSTICS ----------------------------------------------------------------

struct diag_area_t {
  // Nineteen columns match the largest item count that tpe_get_diagnostics accepts. A buffer of
  // 600 bytes holds the longest message, 512 characters, with its terminator.
  sqlda_t *area = sqlda_alloc(19, 0);
  char buf[19][600] = {};
  explicit diag_area_t(int32_t length = 0) {
    for (int i = 0; i < 19; ++i) {
      // The area points into this object's own buffers and is freed by its destructor, so the
      // object must not be copied: the copy would write to the first one's buffers and free the
      // area twice.
      area->data[i] = buf[i];
      area->length[i] = length;
    }
  }
  ~diag_area_t() { sqlda_free(area); }
  int32_t num(int i) const {
    int32_t v;
    // Copied bytewise because a char buffer is neither typed nor necessarily aligned as an
    // int32_t.
    memcpy(&v, buf[i], sizeof v);
    return v;
  }
};

sql_ca_t error_ca() {
  sql_ca_t ca;
  tpe_clear_sqlca(&ca);
  ca.sqlcode = -20221;
  strcpy(ca.msg, "No active connection");
  ca.msg_len = 20;
  strcpy(ca.returned_sqlstate, "08810");
  strcpy(ca.class_origin, "Connection Exception");
  strcpy(ca.server_name, "srv");
  strcpy(ca.connection_name, "c1");
  strcpy(ca.command_function, "SELECT");
  ca.sqlerrd[2] = 42;
  // The fraction is there to show that a cost is cut and not rounded when it is read as an
  // integer.
  ca.cost = 7.9;
  return ca;
}

TEST(GetDiagnostics, RefusesTooManyItemsAndUnknownKinds) {
  sql_ca_t ca = error_ca();
  diag_area_t d;
  int32_t items[20] = {};
  char state[6] = {};
  EXPECT_EQ(tpe_get_diagnostics(&ca, items, 20, TPE_DIAG_STATEMENT, state, d.area), -20135);
  EXPECT_STREQ(state, "m0m01");
  // The count is refused before the area is touched.
  EXPECT_EQ(d.area->used, 0);
  ASSERT_EQ(tpe_get_diagnostics(&ca, items, 19, TPE_DIAG_STATEMENT, state, d.area), 0);  // the most allowed
  EXPECT_EQ(d.area->used, 19);
  // Kind 2 is neither statement nor condition and has its own code and SQLSTATE, unlike a bad
  // item.
  EXPECT_EQ(tpe_get_diagnostics(&ca, items, 1, 2, state, d.area), -20024);
  EXPECT_STREQ(state, "0a000");
  // Items 5 and 4 are valid, but for the other kind; 13 and 14 are gaps among the condition items;
  // -1 and 16 lie outside the range.
  struct bad_t {
    int32_t kind;
    int32_t item;
  } bad[] = {{TPE_DIAG_STATEMENT, 5},  {TPE_DIAG_CONDITION, 4},  {TPE_DIAG_CONDITION, 13},
             {TPE_DIAG_CONDITION, 14}, {TPE_DIAG_STATEMENT, -1}, {TPE_DIAG_CONDITION, 16}};
  for (const bad_t &b : bad) {
    // Overwritten before the call, so the SQLSTATE of the previous round cannot satisfy the check.
    strcpy(state, "xxxxx");
    EXPECT_EQ(tpe_get_diagnostics(&ca, &b.item, 1, b.kind, state, d.area), -20135) << b.item;
    EXPECT_STREQ(state, "m0m01");
  }
  const int32_t one = TPE_DIAG_NUMBER;
  // A missing area and a missing column buffer give the same code.
  EXPECT_EQ(tpe_get_diagnostics(&ca, &one, 1, TPE_DIAG_STATEMENT, state, nullptr), -20066);
  d.area->data[0] = nullptr;
  EXPECT_EQ(tpe_get_diagnostics(&ca, &one, 1, TPE_DIAG_STATEMENT, state, d.area), -20066);
}

TEST(GetDiagnostics, ReadsStatementItems) {
  sql_ca_t ca = error_ca();
  diag_area_t d;
  const int32_t items[] = {TPE_DIAG_ROW_COUNT, TPE_DIAG_MORE, TPE_DIAG_NUMBER, TPE_DIAG_COMMAND_FUNCTION,
                           TPE_DIAG_DYNAMIC_FUNCTION};
  char state[6] = {};
  ASSERT_EQ(tpe_get_diagnostics(&ca, items, 5, TPE_DIAG_STATEMENT, state, d.area), 0);
  EXPECT_STREQ(state, "00000");
  // The row count comes from sqlerrd[2], which error_ca sets to 42.
  EXPECT_EQ(d.num(0), 42);
  // One character is compared, not a string, as this item is a single flag.
  EXPECT_EQ(d.buf[1][0], 'Y');
  EXPECT_EQ(d.num(2), 1);
  EXPECT_STREQ(d.buf[3], "SELECT");
  EXPECT_EQ(d.area->type[3], 17);
  EXPECT_STREQ(d.buf[4], "");
  EXPECT_EQ(d.area->used, 5);
}

TEST(GetDiagnostics, ReadsConditionItems) {
  sql_ca_t ca = error_ca();
  diag_area_t d;
  // Results land in the order of this list, not by item number: item 15, the cost, is ninth and
  // goes to column 8.
  const int32_t items[] = {5, 6, 7, 8, 9, 10, 11, 12, 15};
  char state[6] = {};
  ASSERT_EQ(tpe_get_diagnostics(&ca, items, 9, TPE_DIAG_CONDITION, state, d.area), 0);
  EXPECT_EQ(d.num(0), 1);
  EXPECT_STREQ(d.buf[1], "08810");
  EXPECT_STREQ(d.buf[2], "Connection Exception");
  EXPECT_STREQ(d.buf[3], "ISO 9075");
  EXPECT_STREQ(d.buf[4], "srv");
  EXPECT_STREQ(d.buf[5], "c1");
  EXPECT_STREQ(d.buf[6], "No active connection");
  EXPECT_EQ(d.num(7), 20);
  // 7.9 is cut to 7.
  EXPECT_EQ(d.num(8), 7);
  EXPECT_EQ(d.area->used, 9);

  // Without an error the server and connection names read empty.
  ca.sqlcode = 0;
  // The names are still in the record; the zero sqlcode alone makes them read empty.
  ASSERT_EQ(tpe_get_diagnostics(&ca, items, 9, TPE_DIAG_CONDITION, state, d.area), 0);
  EXPECT_STREQ(d.buf[4], "");
  EXPECT_STREQ(d.buf[5], "");

  // A cost beyond the int32 range saturates instead of overflowing.
  const int32_t cost = TPE_DIAG_COST;
  // The last value lies half a unit above INT32_MAX, right at the edge of the range.
  for (const double c : {1e12, -1e12, 2147483647.5}) {
    ca.cost = c;
    ASSERT_EQ(tpe_get_diagnostics(&ca, &cost, 1, TPE_DIAG_CONDITION, state, d.area), 0) << c;
    EXPECT_EQ(d.num(0), c > 0 ? INT32_MAX : INT32_MIN) << c;
  }
}

TEST(GetDiagnostics, TextsAreBoundedByTheColumnLength) {
  sql_ca_t ca = error_ca();
  memset(ca.msg, 'm', sizeof ca.msg);  // 512 characters, ended by the error flag
  ca.err_flags[0] = 0;
  // A column length of 8 leaves room for 7 characters and the terminator.
  diag_area_t d(8);
  const int32_t items[] = {TPE_DIAG_MESSAGE_TEXT, TPE_DIAG_CLASS_ORIGIN};
  char state[6] = {};
  ASSERT_EQ(tpe_get_diagnostics(&ca, items, 2, TPE_DIAG_CONDITION, state, d.area), 0);
  EXPECT_STREQ(d.buf[0], "mmmmmmm");
  EXPECT_STREQ(d.buf[1], "Connect");
  // The buffer began as zeros, so an 'm' here would mean a write past the column.
  EXPECT_EQ(d.buf[0][8], 0);

  // Without a length the buffer length bounds the copy.
  diag_area_t by_buflen;
  // The same rule with 5 bytes: 4 characters and the terminator.
  by_buflen.area->buflen[0] = 5;
  ASSERT_EQ(tpe_get_diagnostics(&ca, items, 1, TPE_DIAG_CONDITION, state, by_buflen.area), 0);
  EXPECT_STREQ(by_buflen.buf[0], "mmmm");

  // With neither length given the text is copied whole, so the caller's buffer must be large
  // enough.
  diag_area_t unbounded;
  ASSERT_EQ(tpe_get_diagnostics(&ca, items, 1, TPE_DIAG_CONDITION, state, unbounded.area), 0);
  EXPECT_EQ(strlen(unbounded.buf[0]), 512u);

  // A number needs 4 bytes; it is refused rather than stored in part, while a text would be cut.
  diag_area_t tiny(2);  // too small for a number
  const int32_t number = TPE_DIAG_CONDITION_NUMBER;
  EXPECT_EQ(tpe_get_diagnostics(&ca, &number, 1, TPE_DIAG_CONDITION, state, tiny.area), -20066);
}

// --- printers ---------------------------------------------------------------------------

std::string print_to_string(void (*fn)(FILE *, const sql_ca_t *), const sql_ca_t *ca) {
  char *buf = nullptr;
  size_t len = 0;
  FILE *fp = open_memstream(&buf, &len);
  fn(fp, ca);
  // The stream sets buf and len for good only when it is closed, so they are read after this. The
  // buffer then belongs to the caller, who frees it.
  fclose(fp);
  std::string out(buf, len);
  free(buf);
  return out;
}

// Counts of 0 and 1 take the singular, larger ones the plural. An unknown kind is echoed after
// "Tuples" without a count or line end, and the result is 1.
TEST(PrintRowcount, ChoosesTheVerbByTheKindsFirstLetter) {
  struct case_t {
    const char *kind;
    int32_t rows;
    const char *out;
    int32_t rc;
  } cases[] = {
      {"Select", 1, "\nTuple selected = 1\n\n", 0},
      {"SELECT", 5, "\nTuples selected = 5\n\n", 0},
      {"Call", 0, "\nTuple returned = 0\n\n", 0},
      {"Delete", 2, "\nTuples deleted = 2\n\n", 0},
      {"Insert", 3, "\nTuples inserted = 3\n\n", 0},
      {"Update", 1, "\nTuple updated = 1\n\n", 0},
      {"Merge", 9, "\nTuples Merge", 1},
  };
  for (const case_t &c : cases) {
    sql_ca_t ca;
    tpe_clear_sqlca(&ca);
    ca.sqlerrd[2] = c.rows;
    char *buf = nullptr;
    size_t len = 0;
    FILE *fp = open_memstream(&buf, &len);
    EXPECT_EQ(tpe_print_rowcount(c.kind, &ca, fp), c.rc);
    fclose(fp);
    EXPECT_EQ(std::string(buf, len), c.out) << c.kind;
    free(buf);
  }
}

TEST(SqlcaPrint, DumpsTheErrorWithItsOffset) {
  sql_ca_t ca;
  tpe_clear_sqlca(&ca);
  memcpy(ca.id, "SQLCA", 6);
  ca.byte_count = 3;
  ca.sqlcode = -20221;
  // "select " is 7 characters long, so the error mark goes in just before "frm".
  ca.sqlerrd[4] = 7;
  // The lambda captures nothing and so converts to the plain function pointer that print_to_string
  // takes.
  auto dump = [](FILE *fp, const sql_ca_t *c) { tpe_sqlca_print("select frm t", c, fp); };
  std::string out = print_to_string(dump, &ca);
  // Searching backwards from position 0 can match only there, which makes this a test of the
  // beginning. The record's own message is empty, so the text shown comes from the client table.
  EXPECT_EQ(
      out.rfind("select \t<ERROR @ 7>\tfrm t\n\nSQLCA ID [SQLCA]\tBC 3\n(-20221): No active connection\n"
                "\tERROR:\t\tWARNING:\tEXTENSION:\n0/ 0\t0 <",
                0),
      0u)
      << out;
  EXPECT_NE(out.find("32 < >\t\t0 <"), std::string::npos);
  EXPECT_EQ(out.substr(out.size() - 2), "\n\n");

  ca.sqlerrd[4] = 99;  // outside the text: printed whole
  // This code has no row in the table, so the number stands without a text.
  ca.sqlcode = -20254;
  out = print_to_string(dump, &ca);
  EXPECT_EQ(out.rfind("select frm t\n\nSQLCA ID [SQLCA]\tBC 3\n(-20254)\n", 0), 0u) << out;

  // End of data is not an error, and nothing at all is printed, not even the statement.
  ca.sqlcode = 100;
  EXPECT_EQ(print_to_string(dump, &ca), "");
}

TEST(PrintError, LogsTheLookedUpDiagnostics) {
  fd_capture_t cap(1);
  // The three calls share one capture: the first prints label and looked-up texts, the second,
  // with a null label and an unknown code, only the number, and the third, for end of data, adds
  // nothing.
  EXPECT_EQ(tpe_print_error(-20221, "connect"), -20221);
  EXPECT_EQ(tpe_print_error(-20254, nullptr), -20254);
  EXPECT_EQ(tpe_print_error(100, "x"), 100);
  EXPECT_EQ(cap.text(),
            "\nconnect\t(-20221): 08810\nConnection Exception\nNo active connection\n"
            "\n(-20254)\n");
}

}  // namespace
