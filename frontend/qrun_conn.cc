/*
 * Pairs runtime calls made through db_if_t with updates to a ten-slot record table and to
 * qrun_cur_conn. Lookups go through find_slot, switches through make_current, and refusals found
 * here leave through fail, which puts code and message into the caller's sql_ca_t. A record enters
 * the table only after the runtime has accepted the connect, and it is freed once the runtime has
 * been asked to disconnect it, whatever the answer. qrun_conn_table_init has to run before the
 * other operations, since it supplies the db_if_t they call.
 */
#include "frontend/qrun_conn.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "esql/db_hdl.h"
#include "esql/tpe_sql.h"
#include "frontend/db_if.h"
#include "frontend/qrun_state.h"
#include "public/os/os_mem.h"
#include "public/os/tpe_errcode.h"

namespace {

// Every refusal carries its text from the client error table.
int32_t fail(sql_ca_t *sqlca, int32_t code) {
  sqlca->sqlcode = code;
  // The code must already be stored, because the message routine gets nothing but the sqlca.
  tpe_sqlca_set_errmsg(sqlca);
  return code;
}

// The first record in use that matches: by name, or (null name) the DEFAULT.
int32_t find_slot(qrun_conn_table_t *table, const char *name) {
  for (int32_t i = 0; i < QRUN_CONN_SLOTS; i++) {
    qrun_conn_rec_t *rec = table->slots[i];
    if (rec == nullptr || !rec->in_use) continue;
    if (name != nullptr ? strcmp(rec->name, name) == 0 : rec->is_default != 0) return i;
  }
  return -1;
}

// Statements run on the runtime's current connection: it is moved first, and
// the front end's record follows only when the runtime took the name.
int32_t make_current(qrun_conn_table_t *table, int32_t slot, sql_ca_t *sqlca) {
  qrun_conn_rec_t *rec = table->slots[slot];
  if (table->db->set_connection(rec, rec->name, sqlca) != 0) return sqlca->sqlcode;
  qrun_cur_conn = rec;
  return slot;
}

}  // namespace

void qrun_conn_table_init(qrun_conn_table_t *table, db_if_t *db) {
  *table = qrun_conn_table_t();
  // Set after the reset, which would otherwise null it again. The reset overwrites the slot
  // pointers without deleting records, so the table must hold none at this point.
  table->db = db;
}

int32_t qrun_connect(qrun_conn_table_t *table, const char *database, const char *name, const char *user,
                     const char *password, const char *options, sql_ca_t *sqlca) {
  tpe_clear_sqlca(sqlca);
  uint8_t is_default = 0;
  if (database == nullptr || database[0] == '\0') {
    database = os_getenv("DB_NAME");
    if (database == nullptr || database[0] == '\0') return fail(sqlca, TPE_ERR_NO_DATA_SOURCE);
    // Set only when the target came from DB_NAME; a lookup with a null name finds records by this
    // flag.
    is_default = 1;
  }
  if (strlen(database) > static_cast<size_t>(QRUN_CONN_DB_MAX)) return fail(sqlca, QRUN_ERR_DB_NAME_LONG);
  if ((user != nullptr && strlen(user) > static_cast<size_t>(QRUN_CONN_USER_MAX)) ||
      (password != nullptr && strlen(password) > static_cast<size_t>(QRUN_CONN_USER_MAX)) ||
      (options != nullptr && strlen(options) > static_cast<size_t>(QRUN_CONN_OPTIONS_MAX))) {
    return fail(sqlca, TPE_ERR_INVALID_USER);
  }
  char conn_name[QRUN_CONN_NAME_MAX + 1];
  // An unnamed connection takes its database text as name. Connecting to "sales" twice without a
  // name is therefore refused the second time as a duplicate.
  snprintf(conn_name, sizeof conn_name, "%s", name != nullptr && name[0] != '\0' ? name : database);
  if (find_slot(table, conn_name) >= 0) return fail(sqlca, TPE_ERR_DUP_CONN_NAME);
  // Takes the lowest null slot, so gaps left by a disconnect are reused: with slots 0 and 2 taken,
  // the new record goes to 1.
  int32_t slot = 0;
  while (slot < QRUN_CONN_SLOTS && table->slots[slot] != nullptr) slot++;
  if (slot == QRUN_CONN_SLOTS) return fail(sqlca, TPE_ERR_TOO_MANY_CONNS);
  if (table->db == nullptr) return fail(sqlca, TPE_ERR_NO_MEMORY);

  auto *rec = new (std::nothrow) qrun_conn_rec_t();
  if (rec == nullptr) return fail(sqlca, TPE_ERR_NO_MEMORY);
  qrun_conn_rec_t *previous = qrun_cur_conn;
  qrun_cur_conn = rec;
  table->db->connect(database, user, password, name, options, rec, sqlca);
  if (sqlca->sqlcode != 0) {
    delete rec;
    // The record just freed was current, so the pointer is cleared first; it stays null if there
    // was no earlier connection or switching back fails.
    qrun_cur_conn = nullptr;
    // The connection that was current stays current, on both sides (the
    // runtime keeps its own after a refused connect); its own outcome must
    // not hide the connect's error.
    if (previous != nullptr) {
      sql_ca_t own;
      qrun_set_connection(table, previous->name, &own);
    }
    return sqlca->sqlcode;
  }
  // From here on the record counts as connected; find_slot, the count and the listing skip records
  // without this mark.
  rec->in_use = 1;
  snprintf(rec->database, sizeof rec->database, "%s", database);
  // Both arrays have QRUN_CONN_NAME_MAX + 1 bytes, so the copy fits and includes the terminator.
  memcpy(rec->name, conn_name, sizeof rec->name);
  rec->is_default = is_default;
  table->slots[slot] = rec;
  return 0;
}

namespace {

// Frees a record and its slot; the current record never outlives its memory.
void drop_slot(qrun_conn_table_t *table, int32_t slot) {
  if (table->slots[slot] == qrun_cur_conn) qrun_cur_conn = nullptr;
  delete table->slots[slot];
  table->slots[slot] = nullptr;
}

// Closes in slot order and stops at the first failure. If the second of three connections fails,
// the first two records are gone and the third stays in the table.
int32_t disconnect_all(qrun_conn_table_t *table, sql_ca_t *sqlca) {
  for (int32_t i = 0; i < QRUN_CONN_SLOTS; i++) {
    qrun_conn_rec_t *rec = table->slots[i];
    if (rec == nullptr || !rec->in_use) continue;
    table->db->disconnect(rec, QRUN_DISC_NAME, rec->name, sqlca);
    drop_slot(table, i);
    if (sqlca->sqlcode != 0) {
      // The disconnect's own message is emptied before its code is replaced by the general one.
      sqlca->msg[0] = '\0';
      sqlca->msg_len = 0;
      return fail(sqlca, TPE_ERR_SWITCH_FAILED);
    }
  }
  qrun_cur_conn = nullptr;
  return QRUN_DISC_NONE_LEFT;
}

}  // namespace

int32_t qrun_disconnect(qrun_conn_table_t *table, int32_t kind, const char *name, sql_ca_t *sqlca) {
  tpe_clear_sqlca(sqlca);
  if (table->db == nullptr) return fail(sqlca, TPE_ERR_NO_ACTIVE_CONN);
  if (kind == QRUN_DISC_ALL) return disconnect_all(table, sqlca);
  int32_t slot = -1;
  if (kind == QRUN_DISC_NAME) {
    // A null name would make find_slot look for the DEFAULT, so it becomes "", which matches
    // nothing because stored names are never empty.
    slot = find_slot(table, name != nullptr ? name : "");
    if (slot < 0) return fail(sqlca, TPE_ERR_BAD_CONN_NAME);
  } else if (kind == QRUN_DISC_DEFAULT) {
    slot = find_slot(table, nullptr);
  } else if (kind == QRUN_DISC_CURRENT) {
    // The null test matters: without it a free slot would equal a null qrun_cur_conn and be
    // chosen.
    for (int32_t i = 0; i < QRUN_CONN_SLOTS && qrun_cur_conn != nullptr; i++) {
      if (table->slots[i] == qrun_cur_conn) slot = i;
    }
  }
  if (slot < 0) return fail(sqlca, TPE_ERR_NO_ACTIVE_CONN);
  qrun_conn_rec_t *rec = table->slots[slot];
  // The record found here is closed by its name, so the runtime closes the
  // very connection this table drops, whatever it counts as CURRENT or DEFAULT.
  table->db->disconnect(rec, QRUN_DISC_NAME, rec->name, sqlca);
  drop_slot(table, slot);
  // Cleared even if another connection was current, as the loop below picks the new one by slot
  // order. With A, B and C in slots 0 to 2 and C current, disconnecting B makes A current.
  qrun_cur_conn = nullptr;
  if (sqlca->sqlcode != 0) return fail(sqlca, sqlca->sqlcode);
  for (int32_t i = 0; i < QRUN_CONN_SLOTS; i++) {
    if (table->slots[i] != nullptr && table->slots[i]->in_use) {
      int32_t rc = make_current(table, i, sqlca);
      // make_current returns a slot index on success, which is turned into 0 here.
      return rc < 0 ? rc : 0;
    }
  }
  return QRUN_DISC_NONE_LEFT;
}

int32_t qrun_set_connection(qrun_conn_table_t *table, const char *name, sql_ca_t *sqlca) {
  tpe_clear_sqlca(sqlca);
  int32_t slot = find_slot(table, name);
  if (slot < 0) return fail(sqlca, TPE_ERR_BAD_CONN_NAME);
  return make_current(table, slot, sqlca);
}

int32_t qrun_ensure_connection(qrun_conn_table_t *table, qrun_conn_rec_t *current, sql_ca_t *sqlca) {
  tpe_clear_sqlca(sqlca);
  // The caller's argument decides, not qrun_cur_conn; if it is non-null, nothing is looked up or
  // switched.
  if (current != nullptr) return 0;
  int32_t slot = table != nullptr ? find_slot(table, nullptr) : -1;
  if (slot < 0) return fail(sqlca, TPE_ERR_NO_ACTIVE_CONN);
  int32_t rc = make_current(table, slot, sqlca);
  return rc < 0 ? rc : 0;
}

int32_t qrun_count_connections(qrun_conn_table_t *table, int16_t *count) {
  int16_t n = 0;
  for (qrun_conn_rec_t *rec : table->slots) {
    if (rec != nullptr && rec->in_use) n++;
  }
  *count = n;
  return 0;
}

void qrun_show_connections() {
  int16_t count = 0;
  // Without a table the count stays 0, so the early return also protects the loop below from a
  // null pointer.
  if (qrun_conn_table != nullptr) qrun_count_connections(qrun_conn_table, &count);
  if (count == 0) {
    fputs("No databases connected \n", qrun_outfp);
    return;
  }
  // Width and precision are equal in each column, so long values are cut and the columns stay
  // aligned: a 40-character name shows its first 27. A row is 4 + 16 + 27 + 20 + 12 = 79
  // characters.
  const char *format = "    %-16.16s%-27.27s%-20.20s%-12.12s\n";
  fprintf(qrun_outfp, format, "DATABASE", "CONNECTION NAME", "IS DEFAULT ?", "IS CURRENT ?");
  fprintf(qrun_outfp, format, "--------", "---------------", "------------", "------------");
  for (qrun_conn_rec_t *rec : qrun_conn_table->slots) {
    if (rec == nullptr || !rec->in_use) continue;
    fprintf(qrun_outfp, format, rec->database, rec->name, rec->is_default ? "Yes" : "No",
            rec == qrun_cur_conn ? "Yes" : "No");
  }
  fputs("\n", qrun_outfp);
}

int32_t qrun_current_conn_name() {
  // The runtime's current connection; the name stays local, as nothing asks
  // for it.
  char dbname[DB_HDL_TEXT_SIZE] = {};
  char name[DB_HDL_TEXT_SIZE] = {};
  db_hdl_t *handle = tpe_get_curdbhdl();
  if (handle == nullptr || tpe_sqlget_connection_info(handle, dbname, name, nullptr) != 0)
    snprintf(name, sizeof name, "%s", "NONE");
  return 0;
}
