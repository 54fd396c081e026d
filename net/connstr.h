// The connect target "[port@]host:database" taken apart, and in-place upper
// casing for the report headings.
//
// A host that is an IPv6 address stands in brackets because it holds ':'
// itself; the parsers cut it out and read the rest of the target with
// "dummyhost" in its place. A target that does not hold exactly one ':' (after
// that) has no port or host. Outputs are caller buffers: a port or host
// buffer holds the target's length + 1 bytes (at most 101), a database buffer
// 65 bytes.
#pragma once

#include <cstdint>

constexpr const char *CONNSTR_DEFAULT_PORT = "6597";
constexpr const char *CONNSTR_DUMMY_HOST = "dummyhost";
constexpr int32_t CONNSTR_DBNAME_MAX = 64;
constexpr int32_t CONNSTR_TARGET_MAX = 100;
constexpr int32_t CONNSTR_NETTYPE = 1;
constexpr int32_t CONNSTR_PROTOCOL_TCP = 2;

// Kept for callers outside the tool; no road of qrun calls this.
// rest := the target with a bracketed host replaced by "dummyhost", host :=
// the text between the brackets; '[' without a later ']' empties both; no
// '[': rest := the target (empty for null), host := "". `rest` holds the
// target's length + 10 bytes.
void connstr_split_ipv6(const char *target, char *rest, char *host);

// 0 with the port ("6597" without '@'), or 1 (output untouched) when the
// target does not hold exactly one ':'.
int32_t connstr_get_port(const char *target, char *port);
// 0; the host, or "" when there is none.
int32_t connstr_get_host(const char *target, char *host);
// The text after the first ':' up to the next ':' (the whole text without
// ':'), cut at 64 characters and terminated.
void connstr_get_dbname(const char *target, char *dbname);
int32_t connstr_nettype();
int32_t connstr_protocol(const char *target, char *buffer);

// Kept for callers outside the tool; no road of qrun calls this.
int32_t connstr_count_colons(const char *target, int16_t *count);

// ASCII a..z to upper case in place; every other byte stays. 0.
int32_t str_toupper(char *text);
