// Client error codes that several modules share, each named once with its
// fixed value. Their texts are the client table's rows in
// esql/sql_errtab.cc, which looks them up by these numbers. They travel to
// users in the SQLCA and in "error(N)" reports: never renumber them. The
// header sits in the lowest layer so that every layer can name them; a code
// that only one module sets stays beside that module.
#pragma once

#include <cstdint>

constexpr int32_t TPE_ERR_INTERNAL = -20000;   // "SQL internal error"
constexpr int32_t TPE_ERR_NO_MEMORY = -20001;  // "Insufficient memory"
constexpr int32_t TPE_ERR_BAD_TYPES = -20008;  // "Inconsistent types"
// "Sorry, operation not implemented yet"; also a transport the connect string
// names that this client does not offer.
constexpr int32_t TPE_ERR_NOT_IMPLEMENTED = -20024;
constexpr int32_t TPE_ERR_OVERFLOW = -20052;       // "Overflow/Underflow error"
constexpr int32_t TPE_ERR_SWITCH_FAILED = -20064;  // "Disconnect or connection switch failed"
constexpr int32_t TPE_ERR_BAD_SQLDA = -20066;      // "Invalid sqlda"
constexpr int32_t TPE_ERR_BAD_ARGS = -20068;       // "Bad arguments"
// "SQLDA buffer length too high"; also a descriptor index outside the area.
constexpr int32_t TPE_ERR_BUFLEN_TOO_HIGH = -20070;
// "Invalid user name"; also a user name, password or option text too long.
constexpr int32_t TPE_ERR_INVALID_USER = -20088;
constexpr int32_t TPE_ERR_TRUNCATED = -20129;        // "Data truncated"
constexpr int32_t TPE_ERR_DIAG_ITEM = -20135;        // "Invalid diagnostics item or too many items"
constexpr int32_t TPE_ERR_NO_CONNECT = -20216;       // "Unable to connect to datasource"
constexpr int32_t TPE_ERR_SERVER_EXIT = -20217;      // "Unexpected exit of SQL server"
constexpr int32_t TPE_ERR_BAD_CONN_NAME = -20219;    // "Invalid connection name"
constexpr int32_t TPE_ERR_DUP_CONN_NAME = -20220;    // "Duplicate connection name"
constexpr int32_t TPE_ERR_NO_ACTIVE_CONN = -20221;   // "No active connection"
constexpr int32_t TPE_ERR_NO_DATA_SOURCE = -20222;   // "Data source not found and no default driver ..."
constexpr int32_t TPE_ERR_LINK_FAILURE = -20224;     // "Communication link failure"
constexpr int32_t TPE_ERR_TOO_MANY_CONNS = -20225;   // "Exceeding permissible number of connections"
constexpr int32_t TPE_ERR_ACCESS_DENIED = -20228;    // "Access denied(Authorisation failed)"
constexpr int32_t TPE_ERR_BAD_NUMBER_TEXT = -20232;  // "Invalid number string"
constexpr int32_t TPE_ERR_DIVIDE_BY_ZERO = -20236;   // "Division by zero attempted"

// The network interface's codes that the transports, the runtime, the front
// end and the test server share. The same travel rule holds.
constexpr int32_t TPE_ERR_ABORTED = -30001;        // "Query aborted on user request"
constexpr int32_t TPE_ERR_BAD_PROCESS = -30004;    // "Invalid Process"
constexpr int32_t TPE_ERR_NET_NO_MEMORY = -30011;  // "No Memory"
constexpr int32_t TPE_ERR_NET_SEND = -30031;       // "Transmit Error"
constexpr int32_t TPE_ERR_NET_RECV = -30032;       // "Receive Error"
constexpr int32_t TPE_ERR_NET_NO_DATA = -30033;    // "No Data"
constexpr int32_t TPE_ERR_NET_SERVER = -30034;     // "Network error on server"
constexpr int32_t TPE_ERR_NET_IFACE = -30067;      // "INTERFACE not supported"
constexpr int32_t TPE_ERR_INTERRUPTED = -30101;    // "Interrupted"

// The sqlcode of a fetch or statement that found no (more) rows: not an
// error, the end of the data.
constexpr int32_t TPE_SQL_NO_MORE_ROWS = 100;
