/*
 * Takes a connect string of the form port@host:dbname apart by searching for its separators. A
 * bracketed host is first swapped for a placeholder, so that the colons inside it are not taken
 * for separators; the port and database name are then cut from that rewritten text. Nothing is
 * kept between calls.
 */
#include "net/connstr.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// The target with a bracketed host replaced, as connstr_split_ipv6 gives it.
std::string rest_of(const char *target, std::string *host) {
  if (target == nullptr) return std::string();
  const char *open = strchr(target, '[');
  if (open == nullptr) return std::string(target);
  const char *close = strchr(open + 1, ']');
  // An unclosed bracket yields empty text, so the port lookup returns 1 and the database name
  // comes out empty.
  if (close == nullptr) return std::string();
  if (host != nullptr) host->assign(open + 1, close);
  std::string rest(target, open);
  rest += CONNSTR_DUMMY_HOST;
  rest += close + 1;
  return rest;
}

int32_t colons(const std::string &s) {
  int32_t n = 0;
  for (char c : s) n += c == ':';
  return n;
}

// Copies the terminator too and checks no bound: the caller's buffer must hold the whole piece
// plus one byte.
void copy_out(char *out, const std::string &s) { memcpy(out, s.c_str(), s.size() + 1); }

bool has_bracketed_host(const char *target) {
  if (target == nullptr) return false;
  const char *open = strchr(target, '[');
  return open != nullptr && strchr(open + 1, ']') != nullptr;
}

}  // namespace

void connstr_split_ipv6(const char *target, char *rest, char *host) {
  std::string h;
  std::string r = rest_of(target, &h);
  copy_out(rest, r);
  copy_out(host, h);
}

int32_t connstr_get_port(const char *target, char *port) {
  std::string rest = rest_of(target, nullptr);
  // Without exactly one colon, `port` is left unwritten.
  if (colons(rest) != 1) return 1;
  size_t at = rest.find('@');
  if (at == std::string::npos) {
    strcpy(port, CONNSTR_DEFAULT_PORT);
    return 0;
  }
  size_t end = std::min(at, rest.find(':'));
  copy_out(port, rest.substr(0, end));
  return 0;
}

int32_t connstr_get_host(const char *target, char *host) {
  // Brackets come first because the colons of an IPv6 address would fail the single-colon test
  // below.
  if (has_bracketed_host(target)) {
    std::string h;
    rest_of(target, &h);
    copy_out(host, h);
    return 0;
  }
  host[0] = '\0';
  if (target == nullptr) return 0;
  std::string t(target);
  if (colons(t) != 1) return 0;
  // For "30015@db1:QA", at is 5 and colon is 9, so three characters from 6 give "db1".
  size_t colon = t.find(':');
  size_t at = t.find('@');
  if (at == std::string::npos)
    copy_out(host, t.substr(0, colon));
  else if (at < colon)
    copy_out(host, t.substr(at + 1, colon - at - 1));
  return 0;
}

void connstr_get_dbname(const char *target, char *dbname) {
  std::string rest = rest_of(target, nullptr);
  std::string db;
  size_t colon = rest.find(':');
  if (colon == std::string::npos) {
    db = rest;
  } else {
    // A second colon ends the name: "h:QA:x" gives "QA".
    size_t next = rest.find(':', colon + 1);
    db = rest.substr(colon + 1, next == std::string::npos ? std::string::npos : next - colon - 1);
  }
  if (db.size() > static_cast<size_t>(CONNSTR_DBNAME_MAX)) db.resize(CONNSTR_DBNAME_MAX);
  copy_out(dbname, db);
}

int32_t connstr_nettype() { return CONNSTR_NETTYPE; }

int32_t connstr_protocol(const char *, char *) { return CONNSTR_PROTOCOL_TCP; }

int32_t connstr_count_colons(const char *target, int16_t *count) {
  int16_t n = 0;
  // Counts the raw text, brackets included: "[::1]:QA" gives 3.
  for (const char *p = target; p != nullptr && *p != '\0'; ++p) n = static_cast<int16_t>(n + (*p == ':'));
  *count = n;
  return 0;
}

int32_t str_toupper(char *text) {
  // Changes ASCII letters only, in place, whatever the locale.
  for (char *p = text; p != nullptr && *p != '\0'; ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  return 0;
}
