/*
 * Checks two SQL error tables, one for the client and a larger main one, both by walking their
 * rows and through the functions that turn a code into a state, a class text and a message. Client
 * lookups append to text already in the message buffer and can fall back on a registered provider,
 * while the main-table functions replace the buffer's content. Most tests hand the functions a
 * prefilled set of output buffers, so that bytes left alone can be told from bytes written.
 * Provider registration is process-wide state, so the test that registers one also clears it.
 */
#include "esql/sql_errtab.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "esql/sql_ca.h"

namespace {

// Output buffers with known contents. There are only char arrays and the constructor sets every
// byte, so two fresh objects are equal under memcmp and a single stray write shows up. The state
// and class get filler letters without a terminator, but the message must start as an empty string
// because tpe_error_lookup appends to what it finds there.
struct outputs_t {
  char state[6];
  char cls[SQLCA_TEXT_SIZE];
  char msg[SQLCA_MSG_SIZE];
  outputs_t() {
    memset(state, 'S', sizeof state);
    memset(cls, 'C', sizeof cls);
    memset(msg, 0, sizeof msg);
  }
};

TEST(ClientErrtab, HoldsSeventySevenRowsAndEndRow) {
  EXPECT_EQ(tpe_client_errtab[0].sqlcode, -30011);
  EXPECT_EQ(tpe_client_errtab[TPE_CLIENT_ERRTAB_ROWS - 1].sqlcode, -21107);
  // The end row sits one past the counted rows and is marked by code 0, which is why no real row
  // may use that code.
  const tpe_errmsg_t &end = tpe_client_errtab[TPE_CLIENT_ERRTAB_ROWS];
  EXPECT_EQ(end.sqlcode, 0);
  EXPECT_EQ(end.msg_limit, 0);
  EXPECT_EQ(end.message, nullptr);
  for (int i = 0; i < TPE_CLIENT_ERRTAB_ROWS; ++i) {
    EXPECT_NE(tpe_client_errtab[i].sqlcode, 0) << i;
    EXPECT_EQ(tpe_client_errtab[i].msg_limit, 511) << i;
  }
  // -20224 stands twice: rows 22 and 34.
  EXPECT_EQ(tpe_client_errtab[21].sqlcode, -20224);
  // Indexes 21 and 33 are the 22nd and 34th rows. A lookup by code has to stop at the first: the
  // next test expects "Communication link failure" for -20224, not the text checked here.
  EXPECT_EQ(tpe_client_errtab[33].sqlcode, -20224);
  EXPECT_STREQ(tpe_client_errtab[33].message, "Invalid Protocol");
}

TEST(ClientErrtab, LookupReturnsTheRowsTexts) {
  struct row_t {
    int32_t code;
    const char *state;
    const char *cls;
    const char *msg;
  } rows[] = {
      {-20224, "08813", "Connection Exception", "Communication link failure"},
      {-20226, "80815", "bquillSQL snw errors", "Bad database handle"},
      {-30003, "k0k03", "bquillSQLnetwork interface", "Invalid Interface"},
      {-20066, "33567", "Invalid SQL descriptor name", "Invalid sqlda"},
      {-11111, "50912", "Invalid isolation level", "Invalid isolation level"},
      {-17834, "00834", "VOZ bquill error",
       "BQ - The connection attempt has been rejected because it would exceed the maximum number of "
       "concurrent connections allowed from this client machine"},
      {-18161, "01161", "VOZ bquill error",
       "BQ - The client logon protocol requires SHA512 hash support but the server does not support it. "
       "Upgrade server or downgrade client."},
  };
  // A new outputs_t for each row is required, since a reused message buffer would collect the
  // texts one behind another, joined by colons.
  for (const row_t &r : rows) {
    outputs_t o;
    ASSERT_EQ(tpe_error_lookup(r.code, SQLCA_MSG_SIZE, o.state, o.cls, o.msg), 0) << r.code;
    // The state is five bytes without a terminator, so it is compared by explicit length; reading
    // it as a C string would run on into the filler.
    EXPECT_EQ(std::string(o.state, 5), r.state);
    EXPECT_EQ(o.state[5], 'S') << "no terminator is written";
    EXPECT_STREQ(o.cls, r.cls);
    EXPECT_STREQ(o.msg, r.msg);
  }
}

TEST(ClientErrtab, FourCharacterStatesArePaddedWithZeroBytes) {
  outputs_t o;
  ASSERT_EQ(tpe_error_lookup(-21094, SQLCA_MSG_SIZE, o.state, o.cls, o.msg), 0);
  // The explicit length 5 keeps the trailing zero byte in the expected string. As the buffer was
  // filled with 'S', the fifth byte is zero only if the lookup wrote it.
  EXPECT_EQ(std::string(o.state, 5), std::string("4094\0", 5));
  EXPECT_STREQ(o.msg, "BQDB - database does not exist or not found");
}

TEST(ErrorLookup, UnknownCodesLeaveEveryOutputUntouched) {
  // The main table does hold -20254 and -20135, so their failure here shows that tpe_error_lookup
  // does not fall back on that table. Code 0 must fail as well, although the end row carries it.
  // These results also depend on no provider being registered for the codes.
  for (int32_t code : {12345, 10000, -500000, -600000, -20254, -20135, 0}) {
    outputs_t o, before;
    strcpy(o.msg, "kept");
    strcpy(before.msg, "kept");
    EXPECT_EQ(tpe_error_lookup(code, SQLCA_MSG_SIZE, o.state, o.cls, o.msg), -1) << code;
    EXPECT_EQ(memcmp(&o, &before, sizeof o), 0) << code;
    EXPECT_EQ(tpe_error_lookup_client(code, SQLCA_MSG_SIZE, o.state, o.cls, o.msg), -1) << code;
    EXPECT_EQ(memcmp(&o, &before, sizeof o), 0) << code;
  }
  // The main table's end row has real texts under code 0, yet asking for 0 must fail instead of
  // returning "***status okay".
  for (int32_t code : {0, 1, -20263, -99999}) {
    outputs_t o, before;
    EXPECT_EQ(tpe_error_message(code, SQLCA_MSG_SIZE, o.state, o.cls, o.msg), -1) << code;
    EXPECT_EQ(memcmp(&o, &before, sizeof o), 0) << code;
  }
}

// The message buffer holds `length` bytes: the lookups must keep the
// terminator inside it. The buffers here are exactly that size on the heap.
TEST(ErrorLookup, MessagesAreCutToLengthMinusOne) {
  char state[6], cls[SQLCA_TEXT_SIZE];
  // The full text has 20 characters. Length 21 is the exact fit, 20 loses the final "n", 5 leaves
  // "No a", and 1 leaves an empty string while the call still succeeds.
  for (int32_t length : {1, 2, 5, 20, 21}) {
    // The trailing parentheses zero the buffer, giving the lookup an empty string to append to.
    // Each call gets its own buffer so that no earlier text is in the way.
    std::unique_ptr<char[]> msg(new char[length]());
    ASSERT_EQ(tpe_error_lookup(-20221, length, state, cls, msg.get()), 0) << length;
    EXPECT_EQ(std::string(msg.get()), std::string("No active connection").substr(0, length - 1));
    std::unique_ptr<char[]> msg2(new char[length]());
    ASSERT_EQ(tpe_error_lookup_client(-20221, length, state, cls, msg2.get()), 0) << length;
    EXPECT_EQ(std::string(msg2.get()), std::string("No active connection").substr(0, length - 1));
    std::unique_ptr<char[]> msg3(new char[length]());
    ASSERT_EQ(tpe_error_message(-20221, length, state, cls, msg3.get()), 0) << length;
    EXPECT_EQ(std::string(msg3.get()), std::string("No active connection").substr(0, length - 1));
  }
}

TEST(ErrorLookup, AppendsBehindPresentText) {
  outputs_t o;
  strcpy(o.msg, "first");
  ASSERT_EQ(tpe_error_lookup(-20053, SQLCA_MSG_SIZE, o.state, o.cls, o.msg), 0);
  EXPECT_STREQ(o.msg, "first:Connection not opened");

  // Kept within the buffer: 12 bytes hold "first:" and five characters.
  std::unique_ptr<char[]> small(new char[12]());
  // "first:" takes six bytes, five characters follow and the terminator fills the twelfth.
  strcpy(small.get(), "first");
  ASSERT_EQ(tpe_error_lookup(-20053, 12, o.state, o.cls, small.get()), 0);
  EXPECT_STREQ(small.get(), "first:Conne");

  // No room for ':' and one character.
  std::unique_ptr<char[]> full(new char[7]());
  // Five characters, the colon, one more character and the terminator need eight bytes, one more
  // than there are. The call then fails and leaves the old text without a dangling colon, unlike
  // an empty buffer of length 1, which counts as success.
  strcpy(full.get(), "first");
  EXPECT_EQ(tpe_error_lookup(-20053, 7, o.state, o.cls, full.get()), -1);
  EXPECT_STREQ(full.get(), "first");
}

int32_t g_provider_calls = 0;
// Stands in for a provider: the caller passes the code in the record as well as in the argument,
// and the provider fills in the texts. A nonzero return, given for -20999, means it has no answer,
// and the lookup then reports -1.
int32_t fake_provider(tpe_errprov_rec_t *rec, int32_t rows, int32_t code) {
  ++g_provider_calls;
  EXPECT_EQ(rows, TPE_CLIENT_ERRTAB_ROWS);
  EXPECT_EQ(rec->code, code);
  if (code == -20999) return 1;
  strcpy(rec->sqlstate, "zz999");
  strcpy(rec->class_origin, "Provided");
  strcpy(rec->message, "provided text");
  return 0;
}

TEST(ErrorLookup, ProvidersAnswerForCodesTheClientTableLacks) {
  EXPECT_EQ(tpe_error_register_provider(51, nullptr, fake_provider), -1);
  EXPECT_EQ(tpe_error_register_provider(-1, nullptr, fake_provider), -1);
  // The index selects a family of codes: -20998 and -20999 reach slot 2, while -10999 belongs to
  // slot 1 and finds nothing there.
  ASSERT_EQ(tpe_error_register_provider(2, nullptr, fake_provider), 0);
  outputs_t o;
  EXPECT_EQ(tpe_error_lookup(-20998, SQLCA_MSG_SIZE, o.state, o.cls, o.msg), 0);
  EXPECT_EQ(std::string(o.state, 5), "zz999");
  EXPECT_STREQ(o.cls, "Provided");
  EXPECT_STREQ(o.msg, "provided text");
  outputs_t none;
  EXPECT_EQ(tpe_error_lookup(-20999, SQLCA_MSG_SIZE, none.state, none.cls, none.msg), -1);
  EXPECT_EQ(tpe_error_lookup(-10999, SQLCA_MSG_SIZE, none.state, none.cls, none.msg), -1);  // index 1
  // Two calls, for -20998 and -20999. The lookup of -10999 must not reach this provider.
  EXPECT_EQ(g_provider_calls, 2);
  // Registering a null function empties the slot. If it stayed filled, a later lookup of -20254
  // would be answered with "provided text", and the test that expects unknown codes to fail would
  // break under another test order.
  ASSERT_EQ(tpe_error_register_provider(2, nullptr, nullptr), 0);
}

TEST(MainErrtab, CarriesEveryCodeInOrderWithEndRow) {
  EXPECT_EQ(tpe_errtab[0].sqlcode, -10002);
  EXPECT_EQ(tpe_errtab[3].sqlcode, -100);
  EXPECT_EQ(tpe_errtab[TPE_ERRTAB_ROWS - 1].sqlcode, -50000);
  // Unlike the client table's end row, this one has a limit and texts of its own, so code 0 is the
  // mark to stop at, not a null message.
  const tpe_errmsg_t &end = tpe_errtab[TPE_ERRTAB_ROWS];
  EXPECT_EQ(end.sqlcode, 0);
  EXPECT_EQ(end.msg_limit, 511);
  EXPECT_STREQ(end.sqlstate, "00000");
  EXPECT_STREQ(end.class_origin, "Successful completion");
  EXPECT_STREQ(end.message, "***status okay");

  std::set<int32_t> codes;
  int dup = 0;
  for (int i = 0; i < TPE_ERRTAB_ROWS; ++i) {
    const tpe_errmsg_t &r = tpe_errtab[i];
    ASSERT_NE(r.sqlcode, 0) << i;
    EXPECT_EQ(r.msg_limit, 511);
    ASSERT_NE(r.message, nullptr) << r.sqlcode;
    ASSERT_NE(r.class_origin, nullptr) << r.sqlcode;
    const size_t state_len = strlen(r.sqlstate);
    // Four-character states are accepted only for codes from -21001 down to -22999; elsewhere a
    // state must have five.
    const bool dblayer4 = r.sqlcode <= -21001 && r.sqlcode >= -22999 && state_len == 4;
    EXPECT_TRUE(state_len == 5 || dblayer4) << r.sqlcode << " " << r.sqlstate;
    // insert reports false in its second member when the code was already in the set, so this
    // counts repeated rows.
    if (!codes.insert(r.sqlcode).second) ++dup;
  }
  EXPECT_EQ(dup, 1);  // -20095
  EXPECT_EQ(codes.count(-17157), 0u);
  EXPECT_EQ(codes.count(-17932), 1u);
  EXPECT_EQ(codes.count(-26039), 1u);
  // Family sizes as the tables list them.
  auto in = [&](int32_t hi, int32_t lo) {
    // Codes are negative, so hi is the bound nearer zero; both bounds are included. Rows are
    // counted, not distinct codes, so the 270 of the -20000 family include both -20095 rows.
    int n = 0;
    for (int i = 0; i < TPE_ERRTAB_ROWS; ++i) n += tpe_errtab[i].sqlcode <= hi && tpe_errtab[i].sqlcode >= lo;
    return n;
  };
  EXPECT_EQ(in(-17001, -18999), 749);
  EXPECT_EQ(in(-20000, -20999), 270);
  EXPECT_EQ(in(-21001, -22999), 246);
  EXPECT_EQ(in(-30001, -30999), 33);
  EXPECT_EQ(in(-25001, -25999), 72);
}

TEST(MainErrtab, QuotedRowsKeepTheirTexts) {
  // A null state or class means that column is not checked for the row. The message always is, and
  // "%s" stays as it stands because tpe_error_message does no formatting.
  struct row_t {
    int32_t code;
    const char *state;
    const char *cls;
    const char *msg;
  } rows[] = {
      {-17082, "00082", "VOZ bquill error", "BQ - User allocation error"},
      {-17128, "00128", "VOZ bquill error", "BQ - Could not receive answer"},
      {-17749, "00749", "VOZ bquill error", "BQ - bad parameter value"},
      {-17941, "00941", "VOZ bquill error",
       "BQ - This b-quill Server requires a secure logon that your b-quill client library does not "
       "support. Update your b-quill client library."},
      {-17942, "00942", "VOZ bquill error",
       "BQ - This b-quill client uses a secure logon that your b-quill Server does not support. Update "
       "your b-quill Server."},
      {-17959, "00959", "VOZ bquill error",
       "BQ - This b-quill client uses a different secure logon version than your b-quill Server. Update "
       "your b-quill client library."},
      {-18160, "01160", "VOZ bquill error",
       "BQ - The server logon protocol requires MD5 hash support but this library does not support MD5 "
       "hash."},
      {-18161, "01161", "VOZ bquill error",
       "BQ - The client logon protocol requires SHA512 hash support but the server does not support it."},
      {-40001, nullptr, "b-quillPX SQL env error", "Error in reading configuration"},
      {-50000, nullptr, "b-quillPX SQL YVRSS errors", "YVRSS- Improper call to DFLT SS"},
      {-20095, nullptr, nullptr, "Database link %s not found"},
      {-30001, nullptr, "b-quillPX SQL rds errors", "Query aborted on user request"},
      {-30012, nullptr, "b-quillPX SQL Query Timeout", "Query has timed out"},
      {-30067, nullptr, "b-quillPX SQL network interface", "INTERFACE not supported"},
      {-20089, nullptr, nullptr, "System date retrieval failed"},
      {-20231, nullptr, nullptr, "Invalid number strings"},
      {-20238, nullptr, nullptr, "Error in format type"},
      {-20066, "33567", nullptr, "Invalid sqlda"},
      {-20070, "33571", nullptr, "SQLDA buffer length too high"},
  };
  for (const row_t &r : rows) {
    outputs_t o;
    ASSERT_EQ(tpe_error_message(r.code, SQLCA_MSG_SIZE, o.state, o.cls, o.msg), 0) << r.code;
    if (r.state) {
      EXPECT_EQ(std::string(o.state, 5), r.state) << r.code;
    }
    if (r.cls) {
      EXPECT_STREQ(o.cls, r.cls) << r.code;
    }
    EXPECT_STREQ(o.msg, r.msg) << r.code;
  }
  // The second -20095 row holds its own text.
  int seen = 0;
  for (int i = 0; i < TPE_ERRTAB_ROWS; ++i) {
    if (tpe_errtab[i].sqlcode != -20095) continue;
    // A lookup by code reaches just the first of the two rows, so the second can be checked only
    // by walking the table. The counter picks the expected text by order of appearance.
    EXPECT_STREQ(tpe_errtab[i].message,
                 seen++ == 0 ? "Database link %s not found" : "Database link not found");
  }
}

TEST(MainErrtab, GeneratedRowsNameTheirFamily) {
  outputs_t o;
  ASSERT_EQ(tpe_error_message(-17450, SQLCA_MSG_SIZE, o.state, o.cls, o.msg), 0);
  EXPECT_EQ(std::string(o.state, 5), "00450");
  EXPECT_STREQ(o.cls, "VOZ bquill error");
  // rfind with position 0 can match only at the start, so a result of 0 means that the message
  // begins with the prefix.
  EXPECT_EQ(std::string(o.msg).rfind("BQ - ", 0), 0u);
  // Reusing the same outputs works because tpe_error_message replaces the message; were it to
  // append, the prefix check below would still see the text of -17450.
  ASSERT_EQ(tpe_error_message(-21100, SQLCA_MSG_SIZE, o.state, o.cls, o.msg), 0);
  EXPECT_EQ(std::string(o.state, 5), std::string("4100\0", 5));
  EXPECT_EQ(std::string(o.msg).rfind("BQDB - ", 0), 0u);
  ASSERT_EQ(tpe_error_message(-25101, SQLCA_MSG_SIZE, o.state, o.cls, o.msg), 0);
  EXPECT_STREQ(o.cls, "b-quillPX SQL odbc trans layer");
}

// Codes that the runtime, the configuration getter and the logon set carry a
// message of their own, not one that many rows of their family share.
TEST(MainErrtab, CodesSetByTheSystemHaveTheirOwnMessage) {
  std::map<std::string, int> uses;
  // Counts how many rows share each message, so a text used by a single row has the value 1.
  for (int i = 0; i < TPE_ERRTAB_ROWS; ++i) ++uses[tpe_errtab[i].message];
  const int32_t set_here[] = {-17980, -20064, -20155, -20254, -11104, -11109,
                              -20069, -20114, -20135, -20245, -20246, -20089};
  for (int32_t code : set_here) {
    outputs_t o;
    ASSERT_EQ(tpe_error_message(code, SQLCA_MSG_SIZE, o.state, o.cls, o.msg), 0) << code;
    // The returned text serves as the key, so a message that was cut or altered would match no
    // row, count as 0 and fail too.
    EXPECT_EQ(uses[o.msg], 1) << code << " " << o.msg;
  }
}

// The main table speaks its families' class texts, also for the codes that
// the client table spells its own way.
TEST(MainErrtab, ClassesAreTheFamiliesOwn) {
  struct row_t {
    int32_t code;
    const char *main_cls;
    const char *client_cls;
  } rows[] = {
      {-20000, "b-quillPX SQL rds error", "bquillSQLinternal error"},
      {-20221, "Connection exception", "Connection Exception"},
      {-20008, "Data exception", "Data Exception"},
      {-20068, "Syntax error", "Syntax Error"},
      {-20088, "Invalid auth specs", "Invalid Auth Specs"},
      {-30003, "b-quillPX SQL network interface", "bquillSQLnetwork interface"},
  };
  for (const row_t &r : rows) {
    outputs_t m, c;
    ASSERT_EQ(tpe_error_message(r.code, SQLCA_MSG_SIZE, m.state, m.cls, m.msg), 0) << r.code;
    ASSERT_EQ(tpe_error_lookup_client(r.code, SQLCA_MSG_SIZE, c.state, c.cls, c.msg), 0) << r.code;
    EXPECT_STREQ(m.cls, r.main_cls) << r.code;
    EXPECT_STREQ(c.cls, r.client_cls) << r.code;
    // Only the class wording differs between the tables for these codes. That does not hold for
    // every code: the client's text for -18161 has an extra sentence about upgrading.
    EXPECT_STREQ(m.msg, c.msg) << r.code;
  }
  for (int i = 0; i < TPE_ERRTAB_ROWS; ++i) {
    const std::string cls = tpe_errtab[i].class_origin;
    EXPECT_NE(cls.rfind("bquillSQL", 0), 0u) << tpe_errtab[i].sqlcode << " " << cls;
    // The search is case-sensitive, so "Data exception" passes and the client's spelling "Data
    // Exception" does not.
    EXPECT_EQ(cls.find(" Exception"), std::string::npos) << tpe_errtab[i].sqlcode << " " << cls;
  }
}

TEST(ErrorFormat, FormatsTheRowsPlaceholders) {
  outputs_t o;
  // The argument before the variable ones is their count. With 0 the row's text is copied
  // unformatted, so "%s" is not matched with a missing argument.
  ASSERT_EQ(tpe_error_format(-20095, SQLCA_MSG_SIZE, o.state, o.cls, o.msg, 0), 0);
  EXPECT_STREQ(o.msg, "Database link %s not found");
  ASSERT_EQ(tpe_error_format(-20095, SQLCA_MSG_SIZE, o.state, o.cls, o.msg, 1, "remote1"), 0);
  EXPECT_STREQ(o.msg, "Database link remote1 not found");
  std::unique_ptr<char[]> small(new char[10]());
  // Nine characters and the terminator fill the ten bytes, so the cut falls just before "link".
  ASSERT_EQ(tpe_error_format(-20095, 10, o.state, o.cls, small.get(), 1, "remote1"), 0);
  EXPECT_STREQ(small.get(), "Database ");
  // The full result would be 14 + 400 + 10 = 424 characters; 255 of them remain.
  const std::string longname(400, 'x');
  ASSERT_EQ(tpe_error_format(-20095, SQLCA_MSG_SIZE, o.state, o.cls, o.msg, 1, longname.c_str()), 0);
  EXPECT_EQ(strlen(o.msg), 255u);
  EXPECT_EQ(tpe_error_format(-1, SQLCA_MSG_SIZE, o.state, o.cls, o.msg, 1, "x"), -1);
}

}  // namespace
