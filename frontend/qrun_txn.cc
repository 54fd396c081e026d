/*
 * Ends transactions through the database interface and keeps the two letter-case rules that are
 * applied to identifiers. Database calls report through the shared qrun_sqlca, so the order of
 * calls matters: a later call can overwrite an error not yet shown or saved. The case rules are
 * read from the server by a catalog call, parsed into two globals, and then used by the folding
 * function, which the parser reaches through a hook. Until a load succeeds, ordinary names fold to
 * lower case and quoted ones are kept.
 */
#include "frontend/qrun_txn.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "esql/sql_ca.h"
#include "esql/sqlda.h"
#include "frontend/db_if.h"
#include "frontend/lang/qrun_parse.h"
#include "frontend/qrun_conn.h"
#include "frontend/qrun_exec.h"
#include "frontend/qrun_settings.h"
#include "frontend/qrun_sqlerr.h"
#include "frontend/qrun_state.h"
#include "frontend/report/report_break.h"
#include "frontend/report/report_layout.h"
#include "public/generic/tpe_config.h"
#include "public/os/tpe_errcode.h"

int32_t qrun_idcase_plain = QRUN_IC_LOWER;
int32_t qrun_idcase_quoted = QRUN_IC_SENSITIVE;

namespace {
constexpr int32_t BAD_ISOLATION = -11111;

bool autocommit() { return qrun_settings && qrun_settings->autocommit; }

// Configuration item 32: the default user, also the catalog's schema.
void default_user(char *out, size_t size) {
  // Starts empty and is emptied again on failure, so callers can test out[0] to see whether a user
  // is configured. The last byte is forced to zero, which requires size to be at least 1.
  out[0] = '\0';
  if (tpe_get_config(" ", 32, size, out) != 0) out[0] = '\0';
  out[size - 1] = '\0';
}

// Changes ASCII letters only and ignores the locale, so other bytes, such as those of multibyte
// characters, stay as they are.
void to_lower(char *s) {
  for (; *s; s++)
    if (*s >= 'A' && *s <= 'Z') *s = static_cast<char>(*s - 'A' + 'a');
}

void to_upper(char *s) {
  for (; *s; s++)
    if (*s >= 'a' && *s <= 'z') *s = static_cast<char>(*s - 'a' + 'A');
}

}  // namespace

// Commit and rollback report a missing connection in the sqlcode with a result
// of 0, so the sqlcode decides, not the result.
int32_t qrun_commit() {
  qrun_db_if->commit(qrun_cur_conn, &qrun_sqlca);
  // The isolation level is set again only after a clean commit; a failure of either step ends in
  // the same error display.
  if (qrun_sqlca.sqlcode != 0 ||
      qrun_db_if->set_isolation(qrun_cur_conn, qrun_settings->current_isolation, &qrun_sqlca))
    qrun_show_sql_error();
  return 1;
}

int32_t qrun_rollback() {
  if (autocommit()) {
    fputs(" No transaction in progress\n", qrun_errfp);
  } else {
    qrun_db_if->rollback(qrun_cur_conn, &qrun_sqlca);
    if (qrun_sqlca.sqlcode != 0) {
      qrun_show_sql_error();
      return 1;
    }
  }
  // Also reached under AUTOCOMMIT, after the message; only a failed roll-back returns before it.
  if (qrun_db_if->set_isolation(qrun_cur_conn, qrun_settings->default_isolation, &qrun_sqlca))
    qrun_show_sql_error();
  return 1;
}

int32_t qrun_set_isolation(int32_t level) {
  tpe_clear_sqlca(&qrun_sqlca);
  // The range is checked before AUTOCOMMIT, so level 4 gives -11111 in either mode.
  if (level < 0 || level > 3) {
    qrun_sqlca.sqlcode = BAD_ISOLATION;
    tpe_sqlca_set_errmsg(&qrun_sqlca);
    qrun_show_sql_error();
    return BAD_ISOLATION;
  }
  if (autocommit()) {
    fputs(" Autocommit ON. Cannot set isolation level.\n", qrun_errfp);
    return 0;
  }
  qrun_sqlca.sqlcode = 0;
  if (qrun_db_if->set_isolation(qrun_cur_conn, level, &qrun_sqlca)) qrun_show_sql_error();
  qrun_settings->current_isolation = level;
  return qrun_sqlca.sqlcode;
}

int32_t qrun_end_session_txn() {
  if (autocommit()) return 1;
  qrun_db_if->rollback(qrun_cur_conn, &qrun_sqlca);
  int32_t code = qrun_sqlca.sqlcode;
  // A missing connection counts as nothing left to end, so it neither stops the commit nor gets
  // shown.
  if (code == 0 || code == TPE_ERR_NO_ACTIVE_CONN) {
    qrun_db_if->commit(qrun_cur_conn, &qrun_sqlca);
    code = qrun_sqlca.sqlcode;
  }
  if (code != 0 && code != TPE_ERR_NO_ACTIVE_CONN) qrun_show_sql_error();
  return 1;
}

int32_t qrun_error_rollback(int32_t code) {
  // Shown first because the roll-back below reuses qrun_sqlca and would replace the error.
  qrun_show_sql_error();
  if (!autocommit()) return code;
  if (qrun_db_if->rollback(qrun_cur_conn, &qrun_sqlca) || qrun_db_if->commit(qrun_cur_conn, &qrun_sqlca)) {
    qrun_show_sql_error();
    return qrun_sqlca.sqlcode;
  }
  return code;
}

// Words match in any letter case. A null or unknown word selects the default: lower for plain,
// sensitive for quoted.
int32_t qrun_parse_idcase(const char *plain, const char *quoted) {
  auto is = [](const char *w, const char *word) { return w && strcasecmp(w, word) == 0; };
  if (is(plain, "IC_UPPER"))
    qrun_idcase_plain = QRUN_IC_UPPER;
  else if (is(plain, "IC_SENSITIVE"))
    qrun_idcase_plain = QRUN_IC_SENSITIVE;
  else if (is(plain, "IC_MIXED"))
    qrun_idcase_plain = QRUN_IC_MIXED;
  else
    qrun_idcase_plain = QRUN_IC_LOWER;
  if (is(quoted, "IC_LOWER"))
    qrun_idcase_quoted = QRUN_IC_LOWER;
  else if (is(quoted, "IC_UPPER"))
    qrun_idcase_quoted = QRUN_IC_UPPER;
  else if (is(quoted, "IC_MIXED"))
    qrun_idcase_quoted = QRUN_IC_MIXED;
  else
    qrun_idcase_quoted = QRUN_IC_SENSITIVE;
  return 1;
}

int32_t qrun_load_idcase() {
  char schema[64];
  default_user(schema, sizeof schema);
  // Sets the defaults before anything can fail, so every early exit leaves valid rules behind.
  qrun_parse_idcase("IC_LOWER", "IC_SENSITIVE");
  sqlda_t *area = sqlda_alloc(2, 65);
  if (!area) {
    qrun_sqlca.sqlcode = TPE_ERR_NO_MEMORY;
    return 1;
  }
  char text[160];
  snprintf(text, sizeof text, "call \"%s\".\"sql_get_idcase\"()", schema);
  bool opened = false;
  // A single pass: break jumps to the shared clean-up below with the failing sqlcode still in
  // qrun_sqlca.
  do {
    qrun_ensure_connection(qrun_conn_table, qrun_cur_conn, &qrun_sqlca);
    if (qrun_sqlca.sqlcode) break;
    if (qrun_db_if->prepare(qrun_cur_conn, text, &qrun_sqlca)) break;
    if (qrun_db_if->execute(qrun_cur_conn, nullptr, area, &qrun_sqlca)) break;
    area->columns = 2;
    if (qrun_db_if->describe(qrun_cur_conn, area, false, &qrun_sqlca)) break;
    // A negative count means the area is too small and gives the columns needed: used = -3 leads
    // to a new area of 3 columns and a second describe.
    if (area->used < 0) {
      int16_t n = static_cast<int16_t>(-area->used);
      qrun_out_columns = n;
      sqlda_free(area);
      area = sqlda_alloc(n, 65);
      if (!area) {
        qrun_sqlca.sqlcode = TPE_ERR_NO_MEMORY;
        break;
      }
      area->columns = n;
      if (qrun_db_if->describe(qrun_cur_conn, area, false, &qrun_sqlca)) break;
    }
    if (qrun_db_if->execute(qrun_cur_conn, nullptr, area, &qrun_sqlca)) break;
    opened = true;
    area->columns = area->used;
    if (area->columns < 2) {
      qrun_sqlca.sqlcode = TPE_SQL_NO_MORE_ROWS;
      break;
    }
    compute_bind(area);
    if (qrun_fetch_alloc(area)) {
      qrun_db_if->fetch(qrun_cur_conn, area, &qrun_sqlca);
      // End of data is no failure here when sqlerrd[3] is positive; the row is then still read
      // below.
      if (qrun_sqlca.sqlcode != 0 &&
          !(qrun_sqlca.sqlcode == TPE_SQL_NO_MORE_ROWS && qrun_sqlca.sqlerrd[3] > 0))
        break;
    }
    if (!qrun_fetch_next(area)) {
      if (qrun_sqlca.sqlcode == 0) qrun_sqlca.sqlcode = TPE_SQL_NO_MORE_ROWS;
      break;
    }
    // The values are texts; copy them bounded by their slots.
    char plain[66] = {}, quoted[66] = {};
    auto text_of = [&](int i, char *out) {
      // A null value leaves the empty text, which parses to the default rule.
      if (area->indicator[i] && area->indicator[i][0] == -1) return;
      // The cap fits the 66-byte buffers: a length of 80 becomes 65, plus the terminator.
      int32_t n = area->length[i] < 65 ? area->length[i] : 65;
      if (n > 0) snprintf(out, static_cast<size_t>(n) + 1, "%s", static_cast<const char *>(area->data[i]));
    };
    text_of(0, plain);
    text_of(1, quoted);
    qrun_parse_idcase(plain, quoted);
    qrun_sqlca.sqlcode = 0;
  } while (false);
  // Closing writes to qrun_sqlca too, so the outcome of the load is saved and put back.
  sql_ca_t keep = qrun_sqlca;
  if (opened) qrun_db_if->close(qrun_cur_conn, &qrun_sqlca, true);
  qrun_sqlca = keep;
  qrun_fetch_reset();
  sqlda_free(area);
  if (qrun_sqlca.sqlcode < 0) {
    qrun_parse_idcase("IC_LOWER", "IC_SENSITIVE");
    return 1;
  }
  return 0;
}

void qrun_fold_identifier(char *name, bool quoted) {
  if (!name) return;
  char user[64];
  default_user(user, sizeof user);
  // Tested before the quoting rules, so the default user's name is lowered even when quoted.
  if (user[0] && strcasecmp(name, user) == 0) {
    to_lower(name);
    return;
  }
  if (quoted) {
    if (qrun_idcase_quoted == QRUN_IC_LOWER) to_lower(name);
    return;
  }
  // Folds in place: MyTab becomes MYTAB under QRUN_IC_UPPER, mytab under QRUN_IC_LOWER, and stays
  // MyTab under QRUN_IC_MIXED.
  if (qrun_idcase_plain == QRUN_IC_UPPER)
    to_upper(name);
  else if (qrun_idcase_plain != QRUN_IC_MIXED)
    to_lower(name);
}

void qrun_txn_install_hooks() {
  qrun_parse_hooks.fold_identifier = qrun_fold_identifier;
  qrun_parse_hooks.clear_titles = report_clear_titles;
}

int32_t qrun_get_idcase_plain() { return qrun_idcase_plain; }
int32_t qrun_get_idcase_quoted() { return qrun_idcase_quoted; }
// This getter and the next two return fixed values while qrun_settings is null: 0, 1 and -1.
int32_t qrun_get_default_isolation() { return qrun_settings ? qrun_settings->default_isolation : 0; }
uint8_t qrun_get_print_results() { return qrun_settings ? qrun_settings->print_results : 1; }
int32_t qrun_get_fetch_rows() { return qrun_settings ? qrun_settings->fetch_rows : -1; }
int qrun_is_lower(int c) { return c >= 'a' && c <= 'z'; }
int qrun_unget_char(int c, void *stream) { return ungetc(c, static_cast<FILE *>(stream)); }
