// The client and main error tables and their lookups.
//
// The main table is built at compile time from a compact description: the
// codes in table order as ranges, a default row per family and the rows whose
// texts are fixed. Every generated row still names its family in its class and
// message; the SQLSTATE of a generated row is derived from its code.
#include "esql/sql_errtab.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "esql/sql_ca.h"

// clang-format off
const tpe_errmsg_t tpe_client_errtab[TPE_CLIENT_ERRTAB_ROWS + 1] = {
    {-30011, 511, "k0k01", "bquillSQL network interface", "No Memory"},
    {-30002, 511, "k0k02", "bquillSQL network interface", "Invalid Handle"},
    {-30003, 511, "k0k03", "bquillSQLnetwork interface", "Invalid Interface"},
    {-30004, 511, "k0k04", "bquillSQLnetwork interface", "Invalid Process"},
    {-30005, 511, "k0k05", "bquillSQLnetwork interface", "Already Attached"},
    {-30009, 511, "k0k09", "bquillSQLnetwork interface", "Invalid Server Id"},
    {-30008, 511, "k0k08", "bquillSQLnetwork interface", "Packet Size Mismatch"},
    {-30010, 511, "k0k10", "bquillSQLnetwork interface", "Invalid Reply from server"},
    {-30031, 511, "k0k11", "bquillSQLnetwork interface", "Transmit Error"},
    {-30032, 511, "k0k12", "bquillSQLnetwork interface", "Receive Error"},
    {-30033, 511, "k0k13", "bquillSQLnetwork interface", "No Data"},
    {-30051, 511, "k0k15", "bquillSQLnetwork interface", "In Progress"},
    {-30091, 511, "k0k23", "bquillSQLnetwork interface", "Service Error, Please check services and hosts files"},
    {-30101, 511, "k0k30", "bquillSQLnetwork interface", "Interrupted"},
    {-30102, 511, "k0k31", "bquillSQLnetwork interface", "Client/Server not WideChar Compatible"},
    {-30034, 511, "k0k14", "bquillSQLnetwork interface", "Network error on server"},
    {-20000, 511, "50501", "bquillSQLinternal error", "SQL internal error"},
    {-20001, 511, "50502", "bquillSQLinternal error", "Insufficient memory"},
    {-20216, 511, "hz805", "Remote data base access", "Unable to connect to datasource"},
    {-20220, 511, "08809", "Connection Exception", "Duplicate connection name"},
    {-20053, 511, "08554", "Connection Exception", "Connection not opened"},
    {-20224, 511, "08813", "Connection Exception", "Communication link failure"},
    {-20038, 511, "24539", "Invalid cursor state", "Cursor not closed"},
    {-20222, 511, "08811", "Connection Exception", "Data source not found and no default driver specified"},
    {-20008, 511, "22509", "Data Exception", "Inconsistent types"},
    {-20012, 511, "22513", "Data Exception", "Invalid precision"},
    {-20013, 511, "22514", "Data Exception", "Invalid scale"},
    {-20024, 511, "0a000", "feature not supported", "Sorry, operation not implemented yet"},
    {-20052, 511, "22553", "Data Exception", "Overflow/Underflow error"},
    {-20066, 511, "33567", "Invalid SQL descriptor name", "Invalid sqlda"},
    {-20068, 511, "42569", "Syntax Error", "Bad arguments"},
    {-20211, 511, "22800", "Data Exception", "Remote procedure call error"},
    {-20212, 511, "08801", "Connection Exception", "Error in Network Daemon"},
    {-20224, 511, "08813", "Connection Exception", "Invalid Protocol"},
    {-20225, 511, "08814", "Connection Exception", "Exceeding permissible number of connections"},
    {-20226, 511, "80815", "bquillSQL snw errors", "Bad database handle"},
    {-20227, 511, "08816", "Connection Exception", "Invalid host name in connect string"},
    {-30001, 511, "5050w", "bquillSQL rds errors", "Query aborted on user request"},
    {-20229, 511, "22818", "Data Exception", "Invalid date value"},
    {-20230, 511, "22819", "Data Exception", "Invalid date string"},
    {-20232, 511, "22821", "Data Exception", "Invalid number string"},
    {-20233, 511, "22822", "Data Exception", "Invalid time value"},
    {-20234, 511, "22523", "Data Exception", "Invalid time string"},
    {-20054, 511, "08555", "Connection Exception", "Database not specified or improperly specified"},
    {-20128, 511, "2250x", "Data Exception", "Numeric value out of range"},
    {-20129, 511, "2250y", "Data Exception", "Data truncated"},
    {-20221, 511, "08810", "Connection Exception", "No active connection"},
    {-20106, 511, "2150g", "cardinality violation", "Invalid ROWID"},
    {-20109, 511, "hz50j", "Remote database access", "Remote Database Name not valid."},
    {-20088, 511, "28589", "Invalid Auth Specs", "Invalid user name"},
    {-20045, 511, "08546", "Connection Exception", "File does not exist or is not accessible"},
    {-20236, 511, "22012", "Data Exception", "Division by zero attempted"},
    {-20070, 511, "33571", "Invalid descriptor name", "SQLDA buffer length too high"},
    {-20040, 511, "24541", "Invalid cursor state", "Cursor not opened"},
    {-20228, 511, "28817", "Invalid Auth Specs", "Access denied(Authorisation failed)"},
    {-20219, 511, "2e000", "Invalid connection name", "Invalid connection name"},
    {-20215, 511, "08804", "Connection exception", "Invalid TCP/IP hostname"},
    {-20055, 511, "08556", "Connection Exception", "Database not started"},
    {-20239, 511, "2c000", "Invalid character set name", "Invalid character set name specified"},
    {-20240, 511, "5050y", "bquillSQL rds errors", "Invalid collation name specified"},
    {-20257, 511, "08557", "Connection Exception", "Length of the database name exceeds the maximum limit"},
    {-15009, 511, "08609", "Connection Exception", "FF: No database found"},
    {-20187, 511, "08006", "Connection exception", "JVM Initialization failed"},
    {-11111, 511, "50912", "Invalid isolation level", "Invalid isolation level"},
    {-30012, 511, "S1000", "Query has timed out", "Query has timed out"},
    {-17084, 511, "00084", "VOZ bquill error", "BQ - Maximum users exceeded"},
    {-17530, 511, "00530", "VOZ bquill error", "BQ - Client does not match server"},
    {-17833, 511, "00833", "VOZ bquill error", "BQ - The connection attempt has been rejected because it would exceed the maximum number of concurrent client machines allowed"},
    {-17834, 511, "00834", "VOZ bquill error", "BQ - The connection attempt has been rejected because it would exceed the maximum number of concurrent connections allowed from this client machine"},
    {-17836, 511, "00836", "VOZ bquill error", "BQ - The connection attempt has been rejected because only connections from the local system are allowed"},
    {-17932, 511, "00932", "VOZ bquill error", "BQ - Missing or incorrect encryption master password"},
    {-18104, 511, "01104", "VOZ bquill error", "BQ - SSL connection attempt failed"},
    {-18158, 511, "01158", "VOZ bquill error", "BQ - SQL connection is blocked from logon due to server startup logon block."},
    {-18160, 511, "01160", "VOZ bquill error", "BQ - The server logon protocol requires MD5 hash support but this library does not support MD5 hash."},
    {-18161, 511, "01161", "VOZ bquill error", "BQ - The client logon protocol requires SHA512 hash support but the server does not support it. Upgrade server or downgrade client."},
    {-21094, 511, "4094", "VOZ dblayer error", "BQDB - database does not exist or not found"},
    {-21107, 511, "4107", "VOZ dblayer error", "BQDB - the database is not SQL"},
    {0, 0, nullptr, nullptr, nullptr},
};
// clang-format on

namespace {

// --- main table description ------------------------------------------------------

// Codes in table order; a range runs from `first` to `last` by steps of one
// towards `last`. -20095 stands twice (end of one range, start of the next).
struct code_range_t {
  // Both ends are inclusive, and equal ends give a single row. Codes are negative, so first is
  // normally the one nearer to zero: {-10012, -10013} gives -10012 and then -10013.
  int32_t first;
  int32_t last;
};
// clang-format off
constexpr code_range_t k_code_ranges[] = {
    {-10002, -10002}, {-10012, -10013}, {-100, -100}, {-10100, -10102}, {-10104, -10104},
    {-10106, -10108}, {-10301, -10301}, {-10309, -10309}, {-10400, -10400}, {-10920, -10920},
    {-11100, -11100}, {-11102, -11105}, {-11109, -11109}, {-11111, -11112}, {-11300, -11301},
    {-15001, -15014}, {-15021, -15021}, {-15024, -15024}, {-15026, -15026}, {-16001, -16012},
    {-16020, -16028}, {-16030, -16037}, {-16040, -16045}, {-16050, -16051}, {-17001, -17156},
    {-17158, -17199}, {-17370, -17370}, {-17400, -17496}, {-17498, -17522}, {-17527, -17536},
    {-17538, -17552}, {-17555, -17563}, {-17570, -17577}, {-17579, -17593}, {-17595, -17643},
    {-17645, -17648}, {-17650, -17697}, {-17700, -17755}, {-17757, -17794}, {-17796, -17822},
    {-17824, -17827}, {-17830, -17831}, {-17833, -17836}, {-17838, -17839}, {-17841, -17843},
    {-17845, -17847}, {-17850, -17926}, {-17932, -17932}, {-17938, -17938}, {-17941, -17942},
    {-17959, -17959}, {-17965, -17965}, {-17967, -17968}, {-17970, -17971}, {-17980, -17982},
    {-17984, -17985}, {-17990, -17991}, {-17993, -17993}, {-18001, -18003}, {-18006, -18008},
    {-18024, -18026}, {-18030, -18030}, {-18036, -18036}, {-18104, -18104}, {-18112, -18116},
    {-18140, -18154}, {-18156, -18156}, {-18158, -18158}, {-18160, -18161}, {-20000, -20095},
    {-20095, -20110}, {-20114, -20148}, {-20150, -20166}, {-20169, -20179}, {-20181, -20203},
    {-20211, -20236}, {-20238, -20262}, {-20264, -20279}, {-20300, -20304}, {-21001, -21147},
    {-21991, -22089}, {-23000, -23002}, {-25001, -25043}, {-25101, -25128}, {-25131, -25131},
    {-26039, -26039}, {-26000, -26018}, {-30001, -30012}, {-30031, -30034}, {-30051, -30051},
    {-30061, -30067}, {-30091, -30097}, {-30101, -30102}, {-40001, -40001}, {-50000, -50000},
};
// clang-format on

enum state_rule_t : int32_t {
  // -16041 in the family with prefix "53" becomes "53041". Different codes can share a state:
  // -10002 and -20002 both give "50002", so a state does not identify its code.
  STATE_PREFIX,  // two-character class prefix and the code's last three digits
  // -17001 becomes "00001" and -18002 becomes "01002".
  STATE_BQ,      // |code| - 17,000 in five digits, as the storage engine numbers them
  // -21001 becomes "4001". The fifth character of such a state stays a zero byte.
  STATE_BQDB,    // |code| - 17,000 without padding (four digits in this family)
};

// Supplies the default texts and the state rule for a span of codes. The spans do not overlap, so
// their order in the table does not matter.
struct family_t {
  // Compared with the code's absolute value: -15021 is looked up as 15021 and falls in 15000 to
  // 15999.
  int32_t lo;  // magnitudes, inclusive
  int32_t hi;
  const char *class_origin;
  const char *message;
  state_rule_t rule;
  // Exactly two characters are read under STATE_PREFIX; the other two rules do not look at it, so
  // those families leave it empty.
  const char *prefix;
};
// A code listed in k_code_ranges must fall inside one of these spans. The spans leave gaps, 12000
// to 14999 for example, and a code in a gap would make family_of answer null, which stops the
// compile-time build when the null is dereferenced.
constexpr family_t k_families[] = {
    {100, 11999, "b-quillPX SQL rds error", "SQL engine error", STATE_PREFIX, "50"},
    {15000, 15999, "b-quillPX SQL ff errors", "FF - file manager error", STATE_PREFIX, "58"},
    {16000, 16999, "b-quillPX SQL MM errors", "MM - memory manager error", STATE_PREFIX, "53"},
    {17000, 18999, "VOZ bquill error", "BQ - storage engine error", STATE_BQ, ""},
    {20000, 20999, "b-quillPX SQL rds error", "SQL client error", STATE_PREFIX, "50"},
    {21000, 22999, "VOZ dblayer error", "BQDB - database layer error", STATE_BQDB, ""},
    {23000, 23999, "b-quillPX SQL Data exception", "Data exception", STATE_PREFIX, "22"},
    {25000, 25099, "b-quillPX SQL odbc integrator", "ODBC integrator error", STATE_PREFIX, "hy"},
    {25100, 25999, "b-quillPX SQL odbc trans layer", "ODBC translation layer error", STATE_PREFIX, "hy"},
    {26000, 26999, "b-quillPX SQL rss error", "SQL storage interface error", STATE_PREFIX, "50"},
    {30000, 30999, "b-quillPX SQL network interface", "Network interface error", STATE_PREFIX, "k0"},
    {40000, 40999, "b-quillPX SQL env error", "Environment error", STATE_PREFIX, "50"},
    {50000, 50999, "b-quillPX SQL YVRSS errors", "YVRSS error", STATE_PREFIX, "50"},
};

// Rows with fixed texts. `nth` 0 applies to every row of the code, 1 or 2 to
// that occurrence only; a null SQLSTATE or class takes the family's.
struct fixed_row_t {
  // A row whose code is absent from k_code_ranges has no effect, because the table is built from
  // the code list and only consults these rows.
  int32_t code;
  // Needed for -20095 alone, whose first row has a message with a %s for the link name while its
  // second row has a plain one.
  int32_t nth;
  // Null lets derive_state compute it, so both rows of -20095 get "50095". At most five characters
  // are used.
  const char *sqlstate;
  const char *class_origin;
  // Must not be null: build_errtab takes it without a test, unlike the class, which may fall back
  // to the family's.
  const char *message;
};
// clang-format off
constexpr fixed_row_t k_fixed_rows[] = {
    // Rows that the secure logon looks up.
    {-17082, 0, "00082", "VOZ bquill error", "BQ - User allocation error"},
    {-17128, 0, "00128", "VOZ bquill error", "BQ - Could not receive answer"},
    {-17749, 0, "00749", "VOZ bquill error", "BQ - bad parameter value"},
    {-17941, 0, "00941", "VOZ bquill error", "BQ - This b-quill Server requires a secure logon that your b-quill client library does not support. Update your b-quill client library."},
    {-17942, 0, "00942", "VOZ bquill error", "BQ - This b-quill client uses a secure logon that your b-quill Server does not support. Update your b-quill Server."},
    {-17959, 0, "00959", "VOZ bquill error", "BQ - This b-quill client uses a different secure logon version than your b-quill Server. Update your b-quill client library."},
    {-18160, 0, "01160", "VOZ bquill error", "BQ - The server logon protocol requires MD5 hash support but this library does not support MD5 hash."},
    {-18161, 0, "01161", "VOZ bquill error", "BQ - The client logon protocol requires SHA512 hash support but the server does not support it."},
    {-20095, 1, nullptr, "Remote database access", "Database link %s not found"},
    {-20095, 2, nullptr, "Remote database access", "Database link not found"},
    {-40001, 0, "50001", "b-quillPX SQL env error", "Error in reading configuration"},
    {-50000, 0, "50000", "b-quillPX SQL YVRSS errors", "YVRSS- Improper call to DFLT SS"},
    {-30006, 0, "k0k06", nullptr, "INTERFACE entry not found"},
    {-30007, 0, "k0k07", nullptr, "INTERFACE is already registered"},
    {-30067, 0, "k0k67", nullptr, "INTERFACE not supported"},
    {-20089, 0, "50589", "b-quillPX SQL rds error", "System date retrieval failed"},
    // Rows that the value layer's callers name.
    {-20231, 0, "22820", "Data exception", "Invalid number strings"},
    {-20238, 0, "22827", "Data exception", "Error in format type"},
    // Codes the runtime sets whose meaning is known here.
    {-100, 0, "02000", "no data", "No data found"},
    {-11104, 0, nullptr, nullptr, "Transaction already marked aborted"},
    {-11109, 0, nullptr, nullptr, "No transaction handle"},
    {-20069, 0, "07009", "Invalid descriptor index", "Invalid descriptor item"},
    {-20114, 0, "07002", "Invalid descriptor index", "Data item asked without its indicator item"},
    {-20135, 0, "m0m01", "Diagnostics exception", "Invalid diagnostics item or too many items"},
    {-20217, 0, "08817", "Connection exception", "Unexpected exit of SQL server"},
    {-20245, 0, "42645", "Syntax error", "Option not found in the option text"},
    {-20246, 0, "42646", "Syntax error", "Option without value or value too long"},
    {-20254, 0, "08843", "Connection exception", "SQL environment could not be created"},
    {-20064, 0, "08565", "Connection exception", "Disconnect or connection switch failed"},
    {-20155, 0, nullptr, nullptr, "Invalid value of a configuration item"},
    {-17980, 0, nullptr, nullptr, "BQ - The key of the secure logon could not be computed"},
    // The client table's codes, with the main table's own family classes.
    {-30011, 0, "k0k01", "b-quillPX SQL network interface", "No Memory"},
    {-30002, 0, "k0k02", "b-quillPX SQL network interface", "Invalid Handle"},
    {-30003, 0, "k0k03", "b-quillPX SQL network interface", "Invalid Interface"},
    {-30004, 0, "k0k04", "b-quillPX SQL network interface", "Invalid Process"},
    {-30005, 0, "k0k05", "b-quillPX SQL network interface", "Already Attached"},
    {-30009, 0, "k0k09", "b-quillPX SQL network interface", "Invalid Server Id"},
    {-30008, 0, "k0k08", "b-quillPX SQL network interface", "Packet Size Mismatch"},
    {-30010, 0, "k0k10", "b-quillPX SQL network interface", "Invalid Reply from server"},
    {-30031, 0, "k0k11", "b-quillPX SQL network interface", "Transmit Error"},
    {-30032, 0, "k0k12", "b-quillPX SQL network interface", "Receive Error"},
    {-30033, 0, "k0k13", "b-quillPX SQL network interface", "No Data"},
    {-30051, 0, "k0k15", "b-quillPX SQL network interface", "In Progress"},
    {-30091, 0, "k0k23", "b-quillPX SQL network interface", "Service Error, Please check services and hosts files"},
    {-30101, 0, "k0k30", "b-quillPX SQL network interface", "Interrupted"},
    {-30102, 0, "k0k31", "b-quillPX SQL network interface", "Client/Server not WideChar Compatible"},
    {-30034, 0, "k0k14", "b-quillPX SQL network interface", "Network error on server"},
    {-20000, 0, "50501", "b-quillPX SQL rds error", "SQL internal error"},
    {-20001, 0, "50502", "b-quillPX SQL rds error", "Insufficient memory"},
    {-20216, 0, "hz805", "Remote database access", "Unable to connect to datasource"},
    {-20220, 0, "08809", "Connection exception", "Duplicate connection name"},
    {-20053, 0, "08554", "Connection exception", "Connection not opened"},
    {-20224, 0, "08813", "Connection exception", "Communication link failure"},
    {-20038, 0, "24539", "Invalid cursor state", "Cursor not closed"},
    {-20222, 0, "08811", "Connection exception", "Data source not found and no default driver specified"},
    {-20008, 0, "22509", "Data exception", "Inconsistent types"},
    {-20012, 0, "22513", "Data exception", "Invalid precision"},
    {-20013, 0, "22514", "Data exception", "Invalid scale"},
    {-20024, 0, "0a000", "Feature not supported", "Sorry, operation not implemented yet"},
    {-20052, 0, "22553", "Data exception", "Overflow/Underflow error"},
    {-20066, 0, "33567", "Invalid SQL descriptor name", "Invalid sqlda"},
    {-20068, 0, "42569", "Syntax error", "Bad arguments"},
    {-20211, 0, "22800", "Data exception", "Remote procedure call error"},
    {-20212, 0, "08801", "Connection exception", "Error in Network Daemon"},
    {-20225, 0, "08814", "Connection exception", "Exceeding permissible number of connections"},
    {-20226, 0, "80815", "b-quillPX SQL rds error", "Bad database handle"},
    {-20227, 0, "08816", "Connection exception", "Invalid host name in connect string"},
    {-30001, 0, "5050w", "b-quillPX SQL rds errors", "Query aborted on user request"},
    {-20229, 0, "22818", "Data exception", "Invalid date value"},
    {-20230, 0, "22819", "Data exception", "Invalid date string"},
    {-20232, 0, "22821", "Data exception", "Invalid number string"},
    {-20233, 0, "22822", "Data exception", "Invalid time value"},
    {-20234, 0, "22523", "Data exception", "Invalid time string"},
    {-20054, 0, "08555", "Connection exception", "Database not specified or improperly specified"},
    {-20128, 0, "2250x", "Data exception", "Numeric value out of range"},
    {-20129, 0, "2250y", "Data exception", "Data truncated"},
    {-20221, 0, "08810", "Connection exception", "No active connection"},
    {-20106, 0, "2150g", "Cardinality violation", "Invalid ROWID"},
    {-20109, 0, "hz50j", "Remote database access", "Remote Database Name not valid."},
    {-20088, 0, "28589", "Invalid auth specs", "Invalid user name"},
    {-20045, 0, "08546", "Connection exception", "File does not exist or is not accessible"},
    {-20236, 0, "22012", "Data exception", "Division by zero attempted"},
    {-20070, 0, "33571", "Invalid descriptor name", "SQLDA buffer length too high"},
    {-20040, 0, "24541", "Invalid cursor state", "Cursor not opened"},
    {-20228, 0, "28817", "Invalid auth specs", "Access denied(Authorisation failed)"},
    {-20219, 0, "2e000", "Invalid connection name", "Invalid connection name"},
    {-20215, 0, "08804", "Connection exception", "Invalid TCP/IP hostname"},
    {-20055, 0, "08556", "Connection exception", "Database not started"},
    {-20239, 0, "2c000", "Invalid character set name", "Invalid character set name specified"},
    {-20240, 0, "5050y", "b-quillPX SQL rds error", "Invalid collation name specified"},
    {-20257, 0, "08557", "Connection exception", "Length of the database name exceeds the maximum limit"},
    {-15009, 0, "08609", "Connection exception", "FF: No database found"},
    {-20187, 0, "08006", "Connection exception", "JVM Initialization failed"},
    {-11111, 0, "50912", "b-quillPX SQL rds error", "Invalid isolation level"},
    {-30012, 0, "S1000", "b-quillPX SQL Query Timeout", "Query has timed out"},
    {-17084, 0, "00084", "VOZ bquill error", "BQ - Maximum users exceeded"},
    {-17530, 0, "00530", "VOZ bquill error", "BQ - Client does not match server"},
    {-17833, 0, "00833", "VOZ bquill error", "BQ - The connection attempt has been rejected because it would exceed the maximum number of concurrent client machines allowed"},
    {-17834, 0, "00834", "VOZ bquill error", "BQ - The connection attempt has been rejected because it would exceed the maximum number of concurrent connections allowed from this client machine"},
    {-17836, 0, "00836", "VOZ bquill error", "BQ - The connection attempt has been rejected because only connections from the local system are allowed"},
    {-17932, 0, "00932", "VOZ bquill error", "BQ - Missing or incorrect encryption master password"},
    {-18104, 0, "01104", "VOZ bquill error", "BQ - SSL connection attempt failed"},
    {-18158, 0, "01158", "VOZ bquill error", "BQ - SQL connection is blocked from logon due to server startup logon block."},
    {-21094, 0, "4094", "VOZ dblayer error", "BQDB - database does not exist or not found"},
    {-21107, 0, "4107", "VOZ dblayer error", "BQDB - the database is not SQL"},
};
// clang-format on

constexpr int32_t magnitude(int32_t code) { return code < 0 ? -code : code; }

// Answers null for a code in no family. derive_state and build_errtab dereference the answer
// untested, so the compiler itself rejects a listed code without a family.
constexpr const family_t *family_of(int32_t code) {
  for (const family_t &f : k_families) {
    if (magnitude(code) >= f.lo && magnitude(code) <= f.hi) return &f;
  }
  return nullptr;
}

// The first matching row wins, so a second row for the same code and occurrence would be ignored,
// and a row with nth 0 placed before one with nth 1 or 2 would hide it.
constexpr const fixed_row_t *fixed_row_of(int32_t code, int32_t nth) {
  for (const fixed_row_t &r : k_fixed_rows) {
    if (r.code == code && (r.nth == 0 || r.nth == nth)) return &r;
  }
  return nullptr;
}

// Holds the codes in table order. count may exceed the array size, which shows that the ranges
// describe too many rows.
struct code_list_t {
  int32_t code[TPE_ERRTAB_ROWS] = {};
  int32_t count = 0;
};

constexpr code_list_t expand_codes() {
  code_list_t list;
  for (const code_range_t &r : k_code_ranges) {
    // The step follows the direction of the range, so a range written from the larger to the
    // smaller magnitude would work as well.
    const int32_t step = r.last < r.first ? -1 : 1;
    for (int32_t c = r.first;; c += step) {
      // Surplus codes are counted but not stored. The loop therefore finishes within the array,
      // and the static_assert on the count reports the mismatch.
      if (list.count < TPE_ERRTAB_ROWS) list.code[list.count] = c;
      ++list.count;
      // Tested after storing, because last belongs to the range; a range of one code still gives
      // its one row.
      if (c == r.last) break;
    }
  }
  return list;
}
// Evaluated once by the compiler and then shared by nth_of, build_states and build_errtab, so that
// index i means the same row in all three.
constexpr code_list_t k_codes = expand_codes();
// After adding or removing a range, TPE_ERRTAB_ROWS has to change with it. Too few codes would
// leave zero codes at the end of the table, and find_row would stop at the first of them.
static_assert(k_codes.count == TPE_ERRTAB_ROWS, "the code list gives every row of the main table");

// Occurrences are told apart only when they are neighbours. -20095 ends one range and starts the
// next, so its first row gives 1 and the following one 2.
constexpr int32_t nth_of(int32_t i) { return i > 0 && k_codes.code[i - 1] == k_codes.code[i] ? 2 : 1; }

// Storage for the state texts that the table rows point into. Six zero-filled bytes per entry keep
// five characters terminated without writing a terminator, and the extra entry serves the closing
// row.
struct state_pool_t {
  char state[TPE_ERRTAB_ROWS + 1][6] = {};
};

// Writes exactly width digits from the right, with leading zeros and no terminator: 41 in width 3
// gives "041". Higher digits that do not fit are dropped, and value must not be negative.
constexpr void put_digits(char *out, int32_t value, int32_t width) {
  for (int32_t i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

// Applies the rule of the code's family. The output must already be zero-filled, since only the
// characters themselves are written.
constexpr void derive_state(char *out, int32_t code) {
  const int32_t m = magnitude(code);
  const family_t *f = family_of(code);
  if (f->rule == STATE_BQ) {
    // This family spans 17000 to 18999, so the difference lies between 0 and 1999 and is padded to
    // five digits.
    put_digits(out, m - 17000, 5);
  } else if (f->rule == STATE_BQDB) {
    // With magnitudes from 21000 to 22999 the difference lies between 4000 and 5999, which takes
    // four digits.
    put_digits(out, m - 17000, m - 17000 >= 10000 ? 5 : 4);
  } else {
    out[0] = f->prefix[0];
    out[1] = f->prefix[1];
    // Only the last three digits survive: -25101 and prefix "hy" give "hy101".
    put_digits(out + 2, m % 1000, 3);
  }
}

constexpr state_pool_t build_states() {
  state_pool_t pool;
  for (int32_t i = 0; i < TPE_ERRTAB_ROWS; ++i) {
    // Uses the same code and occurrence as build_errtab, so the state and the texts of a row come
    // from the same fixed row.
    const fixed_row_t *fixed = fixed_row_of(k_codes.code[i], nth_of(i));
    if (fixed != nullptr && fixed->sqlstate != nullptr) {
      // Stops at the end of a shorter text, so the four characters of "4094" leave the fifth byte
      // zero.
      for (int32_t k = 0; k < 5 && fixed->sqlstate[k] != 0; ++k) pool.state[i][k] = fixed->sqlstate[k];
    } else {
      derive_state(pool.state[i], k_codes.code[i]);
    }
  }
  const char *ok = "00000";
  // The entry past the last code belongs to the closing row, which stands for success.
  for (int32_t k = 0; k < 5; ++k) pool.state[TPE_ERRTAB_ROWS][k] = ok[k];
  return pool;
}
// Must exist as a constant of its own, not as a local of build_errtab: the rows keep pointers into
// it, and those have to stay valid for the life of the program.
constexpr state_pool_t k_states = build_states();

// Joins codes, states and texts into the final table. Each row starts with its family's texts and
// is then overwritten where a fixed row says otherwise.
constexpr std::array<tpe_errmsg_t, TPE_ERRTAB_ROWS + 1> build_errtab() {
  std::array<tpe_errmsg_t, TPE_ERRTAB_ROWS + 1> tab{};
  for (int32_t i = 0; i < TPE_ERRTAB_ROWS; ++i) {
    const int32_t code = k_codes.code[i];
    const family_t *f = family_of(code);
    const fixed_row_t *fixed = fixed_row_of(code, nth_of(i));
    tab[i] = {code, 511, k_states.state[i], f->class_origin, f->message};
    if (fixed != nullptr) {
      // A null class keeps the family's: -30006 gets its own message but stays under "b-quillPX
      // SQL network interface".
      if (fixed->class_origin != nullptr) tab[i].class_origin = fixed->class_origin;
      tab[i].message = fixed->message;
    }
  }
  // Code 0 ends every scan in find_row. The success texts can therefore be read by index, but no
  // lookup by code 0 returns them.
  tab[TPE_ERRTAB_ROWS] = {0, 511, k_states.state[TPE_ERRTAB_ROWS], "Successful completion", "***status okay"};
  return tab;
}

}  // namespace

// The contents are a compile-time constant, so the table can already be read while other static
// objects are being constructed.
constexpr std::array<tpe_errmsg_t, TPE_ERRTAB_ROWS + 1> tpe_errtab = build_errtab();

// Indexed by the code's magnitude divided by 10000. An entry without a function makes
// tpe_error_lookup answer -1 for codes that the client table lacks.
tpe_errprov_t tpe_error_providers[TPE_ERROR_PROVIDERS];

// --- lookups --------------------------------------------------------------------

namespace {

// A linear scan that needs a closing row with code 0. The first match wins: -20224 stands twice in
// the client table and always reads "Communication link failure", and -20095 in the main table
// always gives the row with the %s. Code 0 itself answers null.
const tpe_errmsg_t *find_row(const tpe_errmsg_t *tab, int32_t code) {
  for (const tpe_errmsg_t *row = tab; row->sqlcode != 0; ++row) {
    if (row->sqlcode == code) return row;
  }
  return nullptr;
}

// Terminated copy of at most size - 1 characters; nothing for size <= 0.
void copy_cut(char *out, const char *text, int32_t size) {
  // A null buffer is skipped, so callers can leave out texts they do not want.
  if (out == nullptr || size <= 0) return;
  // A missing text still empties the output, so no old content remains there.
  if (text == nullptr) text = "";
  const size_t n = strnlen(text, static_cast<size_t>(size - 1));
  memcpy(out, text, n);
  out[n] = 0;
}

// Five SQLSTATE characters, shorter ones padded with zero bytes, no terminator.
void copy_state(char *out, const char *state) {
  if (out == nullptr) return;
  if (state == nullptr) state = "";
  // Exactly five bytes of the target are written in every case. A caller that wants a C string
  // must provide a sixth byte holding zero.
  const size_t n = strnlen(state, 5);
  memcpy(out, state, n);
  memset(out + n, 0, 5 - n);
}

// length bounds the message only: class_origin must have room for SQLCA_TEXT_SIZE bytes and
// sqlstate for five. A previous message is overwritten, not extended as in tpe_error_lookup.
void deliver_row(const tpe_errmsg_t *row, int32_t length, char *sqlstate, char *class_origin, char *message) {
  copy_cut(message, row->message, length);
  copy_state(sqlstate, row->sqlstate);
  copy_cut(class_origin, row->class_origin, SQLCA_TEXT_SIZE);
}

}  // namespace

// Looks in the client table first and asks the registered provider only when the code is not
// there. A message already in the caller's buffer is kept, and the new text follows it after a
// colon, so the buffer must hold a terminated text, if only an empty one, on entry.
int32_t tpe_error_lookup(int32_t code, int32_t length, char *sqlstate, char *class_origin, char *message) {
  // These bounds keep the provider index between 0 and 49, since -499999 / 10000 is -49. They also
  // keep the negation below from overflowing.
  if (code >= 10000 || code <= -500000) return -1;
  // -20300 goes to provider 2 and -16001 to provider 1. Positive codes below 10000 share provider
  // 0 with the small negative ones.
  const int32_t index = code < 0 ? -code / 10000 : 0;
  // The text is gathered here first, because it may have to go behind a message that the caller's
  // buffer already holds.
  char text[SQLCA_MSG_SIZE] = {};
  const tpe_errmsg_t *row = find_row(tpe_client_errtab, code);
  if (row != nullptr) {
    copy_cut(text, row->message, SQLCA_MSG_SIZE);
    copy_state(sqlstate, row->sqlstate);
    copy_cut(class_origin, row->class_origin, SQLCA_TEXT_SIZE);
  } else {
    // The main table is not consulted directly here; its rows are reached only if a registered
    // provider supplies them.
    tpe_errprov_fn_t fn = tpe_error_providers[index].fn;
    if (fn == nullptr) return -1;
    char state[SQLCA_STATE_SIZE] = {};
    char cls[SQLCA_TEXT_SIZE] = {};
    tpe_errprov_rec_t rec;
    // The provider writes into the local buffers through this record, so the caller's outputs stay
    // untouched until it has succeeded.
    rec.code = code;
    // One byte less than the buffer, which leaves room for the terminator.
    rec.limit = SQLCA_MSG_SIZE - 1;
    rec.sqlstate = state;
    rec.class_origin = cls;
    rec.message = text;
    // A nonzero answer ends the lookup before anything has been delivered to the caller.
    if (fn(&rec, TPE_CLIENT_ERRTAB_ROWS, code) != 0) return -1;
    // The last byte of each buffer is forced to zero, so a provider that filled one completely
    // cannot make the copies below run past its end.
    text[SQLCA_MSG_SIZE - 1] = 0;
    state[SQLCA_STATE_SIZE - 1] = 0;
    cls[SQLCA_TEXT_SIZE - 1] = 0;
    copy_state(sqlstate, state);
    copy_cut(class_origin, cls, SQLCA_TEXT_SIZE);
  }
  // By now the state and class have been delivered, so a caller without a message buffer still
  // receives them together with the -1.
  if (message == nullptr || length <= 0) return -1;
  // The buffer holds `length` bytes: at most length - 1 characters and the
  // terminator, whether the text is delivered alone or appended.
  const size_t present = strnlen(message, static_cast<size_t>(length));
  if (present == 0) {
    copy_cut(message, text, length);
    return 0;
  }
  // With length 10, a message of 8 characters is refused, since the colon and the terminator would
  // fill the rest. With 7 characters there is room for the colon, one character of text and the
  // terminator.
  if (present + 2 >= static_cast<size_t>(length)) return -1;  // no room for ':' and one character
  message[present] = ':';
  // The remaining size is what follows the colon, terminator included: length 10 with 7 characters
  // present leaves 2 bytes. Longer texts are cut, and the answer is still 0.
  copy_cut(message + present + 1, text, length - static_cast<int32_t>(present) - 1);
  return 0;
}

// Reads the main table only, without providers or the client table. The message comes as stored,
// so -20095 shows its %s unfilled; tpe_error_format fills it in. An unknown code answers -1 and
// leaves the outputs as they were.
int32_t tpe_error_message(int32_t code, int32_t length, char *sqlstate, char *class_origin, char *message) {
  const tpe_errmsg_t *row = find_row(tpe_errtab.data(), code);
  if (row == nullptr) return -1;
  deliver_row(row, length, sqlstate, class_origin, message);
  return 0;
}

// Works like tpe_error_message, then uses the row's message as a format for the extra arguments.
// Their number and types must match that text: -20095 takes one string, and "sales" gives
// "Database link sales not found".
int32_t tpe_error_format(int32_t code, int32_t length, char *sqlstate, char *class_origin, char *message,
                         int32_t argc, ...) {
  const tpe_errmsg_t *row = find_row(tpe_errtab.data(), code);
  if (row == nullptr) return -1;
  // The unformatted text is delivered first, so it stands when there are no arguments or
  // formatting fails.
  deliver_row(row, length, sqlstate, class_origin, message);
  // argc only tells whether arguments follow; it is not checked against the conversions in the
  // text.
  if (argc <= 0) return 0;
  char formatted[256] = {};
  va_list args;
  va_start(args, argc);
  // The result is cut at 255 characters, whatever the size of the caller's buffer.
  const int n = vsnprintf(formatted, sizeof formatted, row->message, args);
  va_end(args);
  // formatted holds 256 bytes, so the copy is limited to the smaller of that and the caller's
  // length.
  if (n >= 0) copy_cut(message, formatted, length < 256 ? length : 256);
  return 0;
}

// The same delivery from the client table alone. Codes found only in the main table, such as
// -30006, answer -1 here.
int32_t tpe_error_lookup_client(int32_t code, int32_t length, char *sqlstate, char *class_origin,
                                char *message) {
  const tpe_errmsg_t *row = find_row(tpe_client_errtab, code);
  if (row == nullptr) return -1;
  deliver_row(row, length, sqlstate, class_origin, message);
  return 0;
}

// The unnamed argument is ignored. Registering again for an index replaces the earlier function,
// and a null function removes it, after which tpe_error_lookup answers -1 for codes that depend on
// it.
int32_t tpe_error_register_provider(int32_t index, void *, tpe_errprov_fn_t fn) {
  if (index < 0 || index >= TPE_ERROR_PROVIDERS) return -1;
  tpe_error_providers[index].index = index;
  tpe_error_providers[index].fn = fn;
  return 0;
}
