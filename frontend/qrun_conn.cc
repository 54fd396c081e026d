#include "frontend/qrun_conn.h"

#include <cstdio>
#include <cstring>

#include "frontend/qrun_state.h"

namespace {

int32_t fail(sql_ca_t *sqlca, int32_t code, bool with_text) {
  sqlca->sqlcode = code;
  if (with_text) tpe_sqlca_set_errmsg(sqlca);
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

}  // namespace

void qrun_conn_table_init(qrun_conn_table_t *table, db_if_t *db) {
  *table = qrun_conn_table_t();
  table->db = db;
}

int32_t qrun_connect(qrun_conn_table_t *, const char *, const char *, const char *, const char *,
                     const char *, sql_ca_t *sqlca) {
  tpe_clear_sqlca(sqlca);
  return fail(sqlca, QRUN_ERR_NO_ACTIVE_CONN, true);
}

int32_t qrun_disconnect(qrun_conn_table_t *, int32_t, const char *, sql_ca_t *sqlca) {
  tpe_clear_sqlca(sqlca);
  return fail(sqlca, QRUN_ERR_NO_ACTIVE_CONN, true);
}

int32_t qrun_set_connection(qrun_conn_table_t *table, const char *name, sql_ca_t *sqlca) {
  tpe_clear_sqlca(sqlca);
  int32_t slot = find_slot(table, name);
  if (slot < 0) return fail(sqlca, QRUN_ERR_NO_CONN_NAME, true);
  qrun_cur_conn = table->slots[slot];
  return slot;
}

int32_t qrun_ensure_connection(qrun_conn_table_t *table, qrun_conn_rec_t *current, sql_ca_t *sqlca) {
  tpe_clear_sqlca(sqlca);
  if (current != nullptr) return 0;
  int32_t slot = table != nullptr ? find_slot(table, nullptr) : -1;
  if (slot < 0) return fail(sqlca, QRUN_ERR_NO_ACTIVE_CONN, true);
  qrun_cur_conn = table->slots[slot];
  return 0;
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
  if (qrun_conn_table != nullptr) qrun_count_connections(qrun_conn_table, &count);
  if (count == 0) {
    fputs("No databases connected \n", qrun_outfp);
    return;
  }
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

int32_t qrun_current_conn_name() { return 0; }
