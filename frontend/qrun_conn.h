// The front end's table of up to ten named database connections, kept on top
// of the runtime's own connections: which names exist, which database each
// reaches, which one is the DEFAULT and which one is current.
//
// Every operation resets the caller's sql_ca_t first and reports through it.
// The current record (qrun_cur_conn) and the runtime's current connection,
// on which statements run, are always the same connection: SET CONNECTION,
// DISCONNECT and the fallback to the DEFAULT connection move the runtime's
// first, and a refused CONNECT leaves both where they were.
// Whenever a record is freed, qrun_cur_conn stops pointing at it.
#pragma once

#include <cstdint>

#include "esql/sql_ca.h"

class db_if_t;

constexpr int32_t QRUN_CONN_SLOTS = 10;
constexpr int32_t QRUN_CONN_NAME_MAX = 100;
constexpr int32_t QRUN_CONN_DB_MAX = 64;
constexpr int32_t QRUN_CONN_USER_MAX = 64;
constexpr int32_t QRUN_CONN_OPTIONS_MAX = 512;

// The whole record is what db_if_t::connect receives as the connection record.
struct qrun_conn_rec_t {
  char name[QRUN_CONN_NAME_MAX + 1] = {};    // the connection name (the database when none was given)
  char database[QRUN_CONN_DB_MAX + 1] = {};  // the connect target text
  int16_t in_use = 0;                        // 1 once the connect has succeeded
  uint8_t is_default = 0;                    // the database came from DB_NAME
  char reserved[87] = {};
};
static_assert(sizeof(qrun_conn_rec_t) == 256, "the connection record is 256 bytes");

struct qrun_conn_table_t {
  qrun_conn_rec_t *slots[QRUN_CONN_SLOTS] = {};  // null for a free slot; gaps allowed
  db_if_t *db = nullptr;
};

enum : int32_t {
  QRUN_DISC_NAME = 0,
  QRUN_DISC_ALL = 1,
  QRUN_DISC_DEFAULT = 2,
  QRUN_DISC_CURRENT = 3,
  QRUN_DISC_NONE_LEFT = 28,  // result: no connection is current afterwards
};

enum : int32_t {
  QRUN_ERR_DB_NAME_LONG = -20257,
};

void qrun_conn_table_init(qrun_conn_table_t *table, db_if_t *db);
// Returns the sqlcode (0 on success); the new record is current afterwards.
int32_t qrun_connect(qrun_conn_table_t *table, const char *database, const char *name, const char *user,
                     const char *password, const char *options, sql_ca_t *sqlca);
// kind 0 by name, 1 ALL, 2 DEFAULT, 3 CURRENT; 0 when a connection is current
// afterwards, 28 when none is (always after ALL), or the negative sqlcode.
int32_t qrun_disconnect(qrun_conn_table_t *table, int32_t kind, const char *name, sql_ca_t *sqlca);
// null name means DEFAULT; the slot index, or the negative sqlcode.
int32_t qrun_set_connection(qrun_conn_table_t *table, const char *name, sql_ca_t *sqlca);
// Makes the first DEFAULT record current when `current` is null; the sqlcode.
int32_t qrun_ensure_connection(qrun_conn_table_t *table, qrun_conn_rec_t *current, sql_ca_t *sqlca);
int32_t qrun_count_connections(qrun_conn_table_t *table, int16_t *count);
void qrun_show_connections();

// Kept for callers outside the tool; no road of qrun calls this.
// Looks the runtime's current connection name up; returns 0.
int32_t qrun_current_conn_name();
