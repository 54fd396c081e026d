// Connect targets taken apart, and in-place upper casing.
#include "net/connstr.h"

#include <gtest/gtest.h>

#include <string>

// The full form is port@host:db, with port 6597 when none is given. Without exactly one colon
// outside the brackets the port call returns 1, yet the host call still returns 0 and a name may
// be found: "a:b:c" gives "b". An unclosed bracket leaves all three empty.
TEST(Connstr, TargetsTakenApart) {
  struct case_t {
    const char *target;
    int32_t port_rc;
    const char *port, *host, *db;
  } cases[] = {
      {"7000@dbhost:sales", 0, "7000", "dbhost", "sales"},
      {"dbhost:sales", 0, "6597", "dbhost", "sales"},
      {"7000@[::1]:sales", 0, "7000", "::1", "sales"},
      {"[fe80::1%eth0]:sales", 0, "6597", "fe80::1%eth0", "sales"},
      {"sales", 1, "", "", "sales"},
      {"a:b:c", 1, "", "", "b"},
      {"dbhost:sa@les", 0, "dbhost", "", "sa@les"},
      {"7000@[::1:sales", 1, "", "", ""},
      {"", 1, "", "", ""},
  };
  for (const case_t &k : cases) {
    SCOPED_TRACE(k.target);
    char port[128] = "", host[128] = "", db[128] = "";
    EXPECT_EQ(connstr_get_port(k.target, port), k.port_rc);
    EXPECT_STREQ(port, k.port);
    EXPECT_EQ(connstr_get_host(k.target, host), 0);
    EXPECT_STREQ(host, k.host);
    connstr_get_dbname(k.target, db);
    EXPECT_STREQ(db, k.db);
  }
}

// A buffer for the name needs 65 bytes, terminator included.
TEST(Connstr, DatabaseNameIsCutAt64) {
  std::string target = "h:" + std::string(70, 'd');
  char db[128];
  connstr_get_dbname(target.c_str(), db);
  EXPECT_EQ(std::string(db), std::string(64, 'd'));
}

TEST(Connstr, SplitAndCountAndConstants) {
  char rest[128], host[128];
  // The bracketed address is swapped for a placeholder, so its own colons cannot be mistaken for
  // the one before the database name.
  connstr_split_ipv6("9@[::1]:db", rest, host);
  EXPECT_STREQ(rest, "9@dummyhost:db");
  EXPECT_STREQ(host, "::1");
  connstr_split_ipv6(nullptr, rest, host);
  EXPECT_STREQ(rest, "");
  int16_t n = -1;
  connstr_count_colons("a:b::c", &n);
  EXPECT_EQ(n, 3);
  char buf[4] = "xyz";
  EXPECT_EQ(connstr_nettype(), 1);
  // The result is fixed and the buffer stays as it was.
  EXPECT_EQ(connstr_protocol("a:b", buf), 2);
  EXPECT_STREQ(buf, "xyz");
}

// The two final bytes lie above 0x7F and must pass through unchanged.
TEST(Connstr, ToUpperChangesOnlyAsciiLetters) {
  char text[] = "abz AZ 09 _-{} \xe4\xfc";
  EXPECT_EQ(str_toupper(text), 0);
  EXPECT_STREQ(text, "ABZ AZ 09 _-{} \xe4\xfc");
}
