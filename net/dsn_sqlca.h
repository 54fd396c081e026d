// The records that travel in codecs of their own: the server's SQLCA that
// ends every SQL answer, the transaction handle that every SQL request
// carries and gets back, and the 16-byte statement identifier.
//
// These codecs do not look at the connection's status word. Text fields are
// read with the limit the protocol allows and cut to the size of the field
// they fill, so a text at its limit never writes past its field. A failed
// read leaves the fields decoded so far and the cursor failed (-30008).
#pragma once

#include <cstdint>

#include "net/dsn_msh.h"

struct sql_ca_t;
struct tm_hdl_t;
struct sql_stmt_id_t;

constexpr int32_t DSN_SQLCA_MSG_LIMIT = 512;
constexpr int32_t DSN_SQLCA_STATE_LIMIT = 6;
constexpr int32_t DSN_SQLCA_TEXT_LIMIT = 128;
constexpr int32_t DSN_SQLCA_WARN_LIMIT = 10;
constexpr int32_t DSN_TM_NAME_LIMIT = 65;
constexpr int32_t DSN_TM_FIXED_SIZE = 28;  // isolation, flags, flags 2, id (3 units + 4 raw bytes)
constexpr int32_t DSN_STMT_ID_SIZE = 16;   // number, process, extra: units; 4 raw bytes

// --- SQLCA ---------------------------------------------------------------------------
// sqlcode:unit [sqlcode < 0: msg_len:unit msg:str state:str class:str subclass:str
//   server:str connection:str] sqlerrd[8]:unit warnings:str cost:u64 cardinality:u64
//   tree_size:unit command_function:str dynamic_function:str

int32_t dsn_umsh_sqlca(dnw_hdl_t *ctx, dsn_in_t *in, sql_ca_t *ca, int32_t flag);

// Kept for callers outside the tool; no road of qrun calls these.
int32_t dsn_msh_sqlca(dnw_hdl_t *ctx, uint8_t *out, const sql_ca_t *ca, int32_t flag);
int32_t get_size_sqlca(const sql_ca_t *ca);

// --- transaction handle -------------------------------------------------------------
// name:str isolation:unit flags:unit flags2:unit id.a:unit id.b:unit id.c:unit id.d[0..3]:raw

int32_t dsn_msh_tm_hdl(dnw_hdl_t *ctx, uint8_t *out, const tm_hdl_t *tm, int32_t flag);
// The last 4 bytes of the transaction id and the whole state are zeroed.
int32_t dsn_umsh_tm_hdl(dnw_hdl_t *ctx, dsn_in_t *in, tm_hdl_t *tm, int32_t flag);
int32_t get_size_tm_hdl(const tm_hdl_t *tm);

// --- statement identifier -----------------------------------------------------------

int32_t dsn_msh_stmt_id(dnw_hdl_t *ctx, uint8_t *out, const sql_stmt_id_t *id, int32_t flag);

// Kept for callers outside the tool; no road of qrun calls this.
// The identifier's last 4 bytes are zeroed.
int32_t dsn_umsh_stmt_id(dnw_hdl_t *ctx, dsn_in_t *in, sql_stmt_id_t *id, int32_t flag);

inline int32_t get_size_stmt_id() { return DSN_STMT_ID_SIZE; }

// --- members kept for callers outside the tool; no road of qrun calls these -----------

// A cost record: cost:u64 cardinality:u64 tree_size:unit (20 bytes); the
// reader sets `after` to -1.
struct dsn_cost_t {
  double cost = 0;
  double cardinality = 0;
  uint32_t tree_size = 0;
  int32_t after = 0;
};
void dsn_cost_clear(dsn_cost_t *rec);  // the three 8-byte fields
int32_t dsn_msh_cost(dnw_hdl_t *ctx, uint8_t *out, const dsn_cost_t *rec, int32_t flag);
int32_t dsn_umsh_cost(dnw_hdl_t *ctx, dsn_in_t *in, dsn_cost_t *rec, int32_t flag);

inline int32_t get_size_cost() { return 20; }

// A DATE value alone, as one unit.
int32_t dsn_msh_date(dnw_hdl_t *ctx, uint8_t *out, const void *date, int32_t flag);
int32_t dsn_umsh_date(dnw_hdl_t *ctx, dsn_in_t *in, void *date, int32_t flag);
// A counted string into a fresh heap block of length + 1 bytes (PANIC
// "insqlda" "no mem", -30011 when there is none) -> bytes consumed or -1.
int32_t dsn_umsh_string_new(dnw_hdl_t *ctx, dsn_in_t *in, char **out, int32_t flag);

inline int32_t get_size_name_units() { return 65 * DSN_UNIT; }
inline int32_t get_size_nothing() { return 0; }
