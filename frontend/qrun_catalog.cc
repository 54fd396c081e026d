/*
 * Builds one query over the server's catalog schema for a catalog command and prints its rows as a
 * fixed-width report. Both commands first make sure of a connection, then hand the query, a column
 * count and a row printer to run_catalog, which prepares, describes, executes, fetches and closes.
 * The row printers read fields out of the fetched area as text or integers and send finished lines
 * to the pager. The steps share the current connection and the global qrun_sqlca, so a code or
 * count must be read or saved before the next database call is handed the same structure.
 */
#include "frontend/qrun_catalog.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "esql/sql_ca.h"
#include "esql/sqlda.h"
#include "frontend/db_if.h"
#include "frontend/qrun_conn.h"
#include "frontend/qrun_exec.h"
#include "frontend/qrun_print.h"
#include "frontend/qrun_settings.h"
#include "frontend/qrun_sqlerr.h"
#include "frontend/qrun_state.h"
#include "frontend/qrun_txn.h"
#include "public/generic/sql_types.h"
#include "public/generic/tpe_config.h"
#include "public/os/os_mem.h"
#include "public/os/tpe_errcode.h"

namespace {

// Passed to sqlda_alloc for both the first and the enlarged area, so the two are laid out alike.
constexpr int16_t NAME_LEN = 65;

// Missing settings count as AUTOCOMMIT off, so no commit is sent without them.
bool autocommit() { return qrun_settings && qrun_settings->autocommit; }

// One text field of a catalog row, whole: as long as the catalog's value,
// on the heap, freed with the holder.
struct catalog_text_t {
  // Owned by the holder. Copying is deleted because two holders of one pointer would free it
  // twice. Null stands for a NULL or absent column or a failed allocation, and c_str turns it into
  // "" so that printers need no check.
  char *p = nullptr;
  catalog_text_t() = default;
  catalog_text_t(const catalog_text_t &) = delete;
  catalog_text_t &operator=(const catalog_text_t &) = delete;
  ~catalog_text_t() { os_free(p); }
  const char *c_str() const { return p ? p : ""; }
};

// The formatted text through the pager, in a buffer as long as it needs.
__attribute__((format(printf, 1, 2))) void print_line(const char *format, ...) {
  va_list args;
  va_start(args, format);
  char small[512];
  va_list again;
  // The first vsnprintf uses up args, so the second pass needs a copy taken beforehand.
  va_copy(again, args);
  int n = vsnprintf(small, sizeof small, format, args);
  va_end(args);
  // vsnprintf returns the full length without the terminator: a line of 511 characters still fits
  // small, while one of 512 takes a heap buffer of 513 bytes.
  if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
    qrun_print(small, 3);
  } else if (n >= 0) {
    char *big = static_cast<char *>(os_calloc(static_cast<size_t>(n) + 1));
    if (big) {
      vsnprintf(big, static_cast<size_t>(n) + 1, format, again);
      qrun_print(big, 3);
      os_free(big);
    }
  }
  va_end(again);
}

// The text of column i of the current row (empty for NULL), bounded by its
// slot and never cut shorter.
void text_of(const sqlda_t *area, int i, catalog_text_t *out) {
  // The earlier value goes first, so that a holder can be filled again and is left null, not
  // stale, on the early returns below.
  os_free(out->p);
  out->p = nullptr;
  if (i >= area->columns || !area->data[i]) return;
  // An indicator of -1 marks SQL NULL, and the data slot is then not looked at.
  if (area->indicator && area->indicator[i] && area->indicator[i][0] == -1) return;
  int t = area->type[i];
  char number[16];
  const char *text = static_cast<const char *>(area->data[i]);
  // A length of zero or less gives a cap of 0, so the text comes out empty instead of being read
  // without a bound.
  size_t cap = area->length[i] > 0 ? static_cast<size_t>(area->length[i]) : 0;
  if (t == SQL_INTEGER || t == SQL_SMALLINT) {
    int32_t v = 0;
    if (t == SQL_INTEGER) {
      // Copied as bytes because the slot is an untyped buffer whose alignment is not known here.
      memcpy(&v, area->data[i], 4);
    } else {
      int16_t h;
      memcpy(&h, area->data[i], 2);
      v = h;
    }
    snprintf(number, sizeof number, "%d", v);
    text = number;
    cap = sizeof number;
  }
  // The slot need not hold a terminator, so the search stops at cap. "AB   " in a slot of 5 gives
  // n = 5, trimmed to 2 below; the extra zeroed byte of the allocation then ends the copy.
  size_t n = strnlen(text, cap);
  // Catalog CHAR columns come blank-padded.
  while (n > 0 && text[n - 1] == ' ') n--;
  out->p = static_cast<char *>(os_calloc(n + 1));
  if (out->p) memcpy(out->p, text, n);
}

// Reads column i as a number whatever its type: the two integer types directly, others through
// text_of and strtol. A NULL, an absent column or a text without leading digits gives 0, which the
// caller cannot tell from a stored 0.
int32_t int_of(const sqlda_t *area, int i) {
  if (i >= area->columns || !area->data[i]) return 0;
  if (area->indicator && area->indicator[i] && area->indicator[i][0] == -1) return 0;
  switch (area->type[i]) {
    case SQL_SMALLINT: {
      int16_t v;
      memcpy(&v, area->data[i], 2);
      return v;
    }
    case SQL_INTEGER: {
      int32_t v;
      memcpy(&v, area->data[i], 4);
      return v;
    }
    default: {
      catalog_text_t t;
      text_of(area, i, &t);
      return static_cast<int32_t>(strtol(t.c_str(), nullptr, 10));
    }
  }
}

void schema_name(char *out) {
  // out must hold 64 bytes. A failed lookup leaves an empty name rather than a partly written one,
  // and the last byte is forced to zero in case the value fills the buffer.
  out[0] = '\0';
  if (tpe_get_config(" ", 32, 64, out) != 0) out[0] = '\0';
  out[63] = '\0';
}

using row_printer_t = void (*)(const sqlda_t *area, bool first);

// The common course of both commands over one query.
int32_t run_catalog(const char *query, int16_t columns, bool grow, row_printer_t print_row) {
  // Under AUTOCOMMIT the listing is framed by this commit and the one after the close. A failure
  // here ends the command before anything is prepared.
  if (autocommit() && qrun_db_if->commit(qrun_cur_conn, &qrun_sqlca)) {
    qrun_show_sql_error();
    return qrun_sqlca.sqlcode;
  }
  if (qrun_db_if->prepare(qrun_cur_conn, query, &qrun_sqlca)) return qrun_error_rollback(qrun_sqlca.sqlcode);
  sqlda_t *area = sqlda_alloc(columns, NAME_LEN);
  if (!area) return TPE_ERR_NO_MEMORY;
  area->columns = columns;
  int16_t capacity = columns;
  // A negative used tells how many columns the statement really has. The index listing starts with
  // room for 1 and selects eight, so a used of -8 leads to a new area of 8 and a second describe,
  // which fills it.
  if (qrun_db_if->describe(qrun_cur_conn, area, false, &qrun_sqlca) == 0 && grow && area->used < 0) {
    int16_t n = static_cast<int16_t>(-area->used);
    capacity = n;
    sqlda_free(area);
    area = sqlda_alloc(n, NAME_LEN);
    if (!area) return TPE_ERR_NO_MEMORY;
    area->columns = n;
    qrun_db_if->describe(qrun_cur_conn, area, false, &qrun_sqlca);
  }
  if (qrun_sqlca.sqlcode != 0) {
    int32_t code = qrun_sqlca.sqlcode;
    // The close writes to the same qrun_sqlca, so the first error is set aside and put back for
    // the roll-back to work from.
    sql_ca_t keep = qrun_sqlca;
    qrun_db_if->close(qrun_cur_conn, &qrun_sqlca, true);
    qrun_sqlca = keep;
    sqlda_free(area);
    return qrun_error_rollback(code);
  }
  // Never more columns than the area holds.
  area->columns = area->used <= 0 ? 0 : (area->used < capacity ? area->used : capacity);
  // An execute that already reports no more rows is an empty listing, not a failure, and goes on
  // to the normal clean-up.
  if (qrun_db_if->execute(qrun_cur_conn, nullptr, area, &qrun_sqlca) &&
      qrun_sqlca.sqlcode != TPE_SQL_NO_MORE_ROWS) {
    sqlda_free(area);
    return qrun_error_rollback(qrun_sqlca.sqlcode);
  }
  qrun_row_count = 0;
  int32_t listed = 0;
  if (area->columns > 0) {
    for (;;) {
      // A true result means that a fetch is due; otherwise qrun_fetch_next goes on without one.
      // The end-of-rows code passes this check and is what ends the loop at the break below.
      if (qrun_fetch_alloc(area)) {
        qrun_db_if->fetch(qrun_cur_conn, area, &qrun_sqlca);
        int32_t code = qrun_sqlca.sqlcode;
        if (code != 0 && code != TPE_SQL_NO_MORE_ROWS) {
          sql_ca_t keep = qrun_sqlca;
          qrun_db_if->close(qrun_cur_conn, &qrun_sqlca, true);
          qrun_sqlca = keep;
          qrun_fetch_reset();
          sqlda_free(area);
          return qrun_error_rollback(code);
        }
      }
      if (!qrun_fetch_next(area) || qrun_sqlca.sqlcode != 0 || qrun_quit_flag) break;
      // The printers put out their heading with the first row, so an empty listing shows no
      // heading at all.
      print_row(area, listed == 0);
      listed++;
      if (qrun_quit_flag) break;
    }
  }
  // Taken before the close and the commit overwrite qrun_sqlca. If rows were printed but the
  // server's count is not positive, the number printed is used, since the callers take 0 to mean
  // that nothing was found.
  int32_t result = listed > 0 ? qrun_sqlca.sqlerrd[2] : 0;
  if (listed > 0 && result <= 0) result = listed;
  if (listed == 0) qrun_sqlca.sqlerrd[2] = 0;
  qrun_db_if->close(qrun_cur_conn, &qrun_sqlca, true);
  if (autocommit() && qrun_db_if->commit(qrun_cur_conn, &qrun_sqlca)) {
    qrun_show_sql_error();
    result = qrun_sqlca.sqlcode;
  }
  qrun_fetch_reset();
  // Neither the end-of-rows code nor a commit failure already shown may stay behind, as later code
  // reads sqlcode to judge its own statement.
  qrun_sqlca.sqlcode = 0;
  sqlda_free(area);
  qrun_row_count = 0;
  qrun_quit_flag = 0;
  return result;
}

bool connected() {
  // Cleared first because the outcome is read from the code alone, and one left by an earlier
  // statement would look like a failed connection.
  qrun_sqlca.sqlcode = 0;
  qrun_ensure_connection(qrun_conn_table, qrun_cur_conn, &qrun_sqlca);
  if (qrun_sqlca.sqlcode != 0) {
    qrun_show_sql_error();
    return false;
  }
  return true;
}

// "%-15s%-10s%-10s%-10s%-15s%+9s\n" and its kin, with the last field right-aligned by hand.
void table_line(const char *name, const char *null, const char *type, const char *length, const char *charset,
                const char *collation, bool blank_after_name) {
  // A name of 15 or more characters fills its %-15s field, and without the extra blank it would
  // run into the NULL column.
  if (blank_after_name)
    print_line("%-15s %-10s%-10s%-10s%-15s%9s\n", name, null, type, length, charset, collation);
  else
    print_line("%-15s%-10s%-10s%-10s%-15s%9s\n", name, null, type, length, charset, collation);
}

void print_column_row(const sqlda_t *area, bool first) {
  if (first) {
    table_line("COLNAME", "NULL ?", "TYPE", "LENGTH", "CHARSET NAME", "COLLATION", false);
    table_line("-------", "------", "----", "------", "------------", "---------", false);
  }
  catalog_text_t col_text, coltype_text, nullflag_text, charset_text, collation_text;
  // The indexes follow the select list of qrun_describe_table. Its eighth column, the id, serves
  // the ordering and is not read here, so a change to the list must be matched here.
  text_of(area, 0, &col_text);
  text_of(area, 1, &coltype_text);
  int32_t width = int_of(area, 2);
  int32_t scale = int_of(area, 3);
  text_of(area, 4, &nullflag_text);
  text_of(area, 5, &charset_text);
  text_of(area, 6, &collation_text);
  const char *col = col_text.c_str(), *coltype = coltype_text.c_str(), *nullflag = nullflag_text.c_str();
  const char *charset = charset_text.c_str(), *collation = collation_text.c_str();
  // A type name that the table does not hold gives -1 and lands in the default case: the row is
  // still printed, with UNKNOWN and an empty length.
  int32_t code = qrun_catalog_type_code(coltype);
  const char *null = nullflag[0] == 'N' ? "NOT NULL" : "";
  bool texts = code == SQL_CHAR || code == SQL_CATCHAR || code == SQL_CATVARCHAR || code == SQL_VARCHAR ||
               code == SQL_NLVARCHAR || code == SQL_NCLOB;
  // Other types show blanks here, whatever the catalog row holds for character set and collation.
  if (!texts) charset = collation = "";
  const char *type = "UNKNOWN";
  char length[64] = {};
  // Stays true for types whose length is printed as a plain number; the date and time types and
  // unknown ones clear it and leave the column empty.
  bool numeric_length = true;
  switch (code) {
    case SQL_CHAR:
      type = "NCHAR";
      break;
    case SQL_NUMERIC:
      type = "NUMERIC";
      break;
    case SQL_SMALLINT:
      type = "SMALLINT";
      // SMALLINT, INT, REAL and DOUBLE show their size in bytes in place of the catalog's width.
      width = 2;
      break;
    case SQL_INTEGER:
      type = "INT";
      width = 4;
      break;
    case SQL_REAL:
      type = "REAL";
      width = 4;
      break;
    case SQL_DOUBLE:
      type = "DOUBLE";
      width = 8;
      break;
    case SQL_DATE:
      type = "DATE";
      numeric_length = false;
      break;
    case SQL_MONEY:
      type = "MONEY";
      break;
    case SQL_TIME:
      type = "TIME";
      numeric_length = false;
      break;
    case SQL_TIMESTAMP:
      type = "TIMESTAMP";
      numeric_length = false;
      break;
    case SQL_TINYINT:
      type = "TINYINT";
      break;
    case SQL_BINARY:
      type = "BINARY";
      break;
    case SQL_BIT:
      type = "BIT";
      break;
    case SQL_LVARCHAR:
      type = "LVARCHAR";
      break;
    case SQL_LVARBINARY:
      type = "LVARBINARY";
      break;
    case SQL_BIGINT:
      type = "BIGINT";
      break;
    case SQL_CATCHAR:
    case SQL_CATVARCHAR:
      type = strcmp(coltype, "varchar") == 0 ? "VARCHAR" : "CHAR";
      break;
    case SQL_VARCHAR:
      type = "NVARCHAR";
      break;
    case SQL_BLOB:
      type = "BLOB";
      break;
    case SQL_CLOB:
      type = "CLOB";
      break;
    case SQL_NLVARCHAR:
      type = "NLVARCHAR";
      break;
    case SQL_NCLOB:
      type = "NCLOB";
      break;
    case SQL_VARBINARY:
      type = "VARBINARY";
      break;
    default:
      numeric_length = false;
      break;
  }
  if (code == SQL_NUMERIC || code == SQL_MONEY) {
    // A width of 10 with a scale of 2 prints as (10,2).
    snprintf(length, sizeof length, "(%d,%d)", width, scale);
    numeric_length = false;
  } else if (code == SQL_BLOB || code == SQL_CLOB || code == SQL_NCLOB) {
    // For the large object types the scale selects the unit: width 10 with scale 2 prints as 10M,
    // with scale 0 as 10 and a blank, and a scale other than 0, 1 or 2 as 10G.
    char unit = scale == 0 ? ' ' : (scale == 1 ? 'K' : (scale == 2 ? 'M' : 'G'));
    snprintf(length, sizeof length, "%d%c", width, unit);
    numeric_length = false;
  } else if (numeric_length) {
    snprintf(length, sizeof length, "%d", width);
  }
  bool long_name = numeric_length && strlen(col) >= 15;
  table_line(col, null, type, length, charset, collation, long_name);
}

void print_name_row(const sqlda_t *area, bool first) {
  if (first) {
    qrun_print("TABLENAME\n", 3);
    qrun_print("---------\n", 3);
  }
  catalog_text_t name;
  text_of(area, 0, &name);
  print_line("%-65s\n", name.c_str());
}

void index_line(const char *const f[8]) {
  print_line("%-20s %-20s %-10s%-15s%-8s%-8s%-10s%8s\n", f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]);
}

void print_index_row(const sqlda_t *area, bool first) {
  if (first) {
    const char *h1[8] = {"INDEXNAME", "TABLENAME", "ID", "OWNER", "TYPE", "ORDER", "COMPRESSED", "METHOD"};
    const char *h2[8] = {"---------", "---------", "--", "-----", "----", "-----", "----------", "------"};
    index_line(h1);
    index_line(h2);
  }
  catalog_text_t v[8];
  // text_of gives an empty text for a column past the area's count, so a narrower area leaves
  // blanks instead of being read beyond its end.
  for (int i = 0; i < 8; i++) text_of(area, i, &v[i]);
  char id[16];
  snprintf(id, sizeof id, "%d", int_of(area, 2));
  const char *f[8];
  for (int i = 0; i < 8; i++) f[i] = v[i].c_str();
  // The id is printed from int_of rather than from its text, so a NULL id shows as 0.
  f[2] = id;
  index_line(f);
}

}  // namespace

int32_t qrun_describe_table(const char *owner, const char *name) {
  char schema[64];
  schema_name(schema);
  if (!connected()) return 0;
  // Static, so the text is shared between calls and is overwritten by the next one; two calls must
  // not overlap.
  static char query[4096];
  if (name && *name) {
    char table[65];
    snprintf(table, sizeof table, "%s", name);
    char owner_term[80];
    // A given owner becomes a quoted literal, such as 'APP'; without one the SQL keyword user
    // stands unquoted, so the server compares with the connected user.
    if (owner && *owner)
      snprintf(owner_term, sizeof owner_term, "'%.64s'", owner);
    else
      snprintf(owner_term, sizeof owner_term, "user");
    // The first half finds the columns under the table name itself, the second follows a synonym
    // of that name to the columns of its base table. A union can be ordered by position, which is
    // why the id is selected as column 8.
    snprintf(
        query, sizeof query,
        "select \"col\", \"coltype\", \"width\", \"scale\", \"nullflag\", \"charset\", \"collation\", \"id\" "
        "from \"%s\".\"syscolumns\" where \"tbl\" = '%s' and \"owner\" = %s union select "
        "\"syscolumns\".\"col\", \"syscolumns\".\"coltype\", \"syscolumns\".\"width\", "
        "\"syscolumns\".\"scale\", \"syscolumns\".\"nullflag\", \"syscolumns\".\"charset\", "
        "\"syscolumns\".\"collation\", \"syscolumns\".\"id\" from \"%s\".\"syscolumns\", "
        "\"%s\".\"syssynonyms\" where \"syscolumns\".\"tbl\" = \"syssynonyms\".\"stbl\" and "
        "\"syscolumns\".\"owner\" = \"syssynonyms\".\"stblowner\" and \"syssynonyms\".\"sname\" = '%s' and "
        "\"syssynonyms\".\"stblowner\" = %s order by 8",
        schema, table, owner_term, schema, schema, table, owner_term);
    return run_catalog(query, 8, false, print_column_row);
  }
  // Without a name the command lists what the current user owns, tables and synonyms alike. The
  // casts give the four parts of the union one common type.
  snprintf(
      query, sizeof query,
      "select distinct CAST(\"tbl\" AS %s(64)) from \"%s\".\"systables\" where \"tbltype\" = 'A' and "
      "\"owner\" like user union select distinct CAST(\"sname\" AS %s(64)) from \"%s\".\"syssynonyms\" "
      "where \"sowner\" like user union select distinct CAST(\"tbl\" AS %s(64)) from \"%s\".\"systables\" "
      "where \"tbltype\" = 'T' and \"owner\" like user union select distinct CAST(\"tbl\" AS %s(64)) from "
      "\"%s\".\"systables\" where (\"tbltype\" = 'V' or \"tbltype\" = 'C') and \"owner\" like user",
      "varchar", schema, "varchar", schema, "varchar", schema, "varchar", schema);
  return run_catalog(query, 1, false, print_name_row);
}

int32_t qrun_list_indexes(const char *owner, const char *table) {
  char schema[64];
  schema_name(schema);
  if (!connected()) return 0;
  static char query[4096];
  char t[65], o[65];
  snprintf(t, sizeof t, "%s", table ? table : "");
  snprintf(o, sizeof o, "%s", owner ? owner : "");
  // With both names the owner is matched exactly; with a table alone the current user's is taken;
  // without a table all indexes on the user's tables are listed and the owner is not used.
  if (t[0] && o[0])
    snprintf(query, sizeof query,
             "SELECT DISTINCT \"idxname\" AS INDEX_NAME, \"tbl\" AS TABLE_NAME,\"id\" AS ID, \"idxowner\" AS "
             "OWNER,\"idxtype\" AS IDX_TYPE, \"idxorder\" AS IDX_ORDER, \"idxcompress\" AS "
             "COMPRESSED,\"idxmethod\" AS METHOD FROM \"%s\".\"sysindexes\" WHERE \"tbl\" = '%s'  AND  "
             "\"tblowner\" ='%s' ORDER BY 2,1",
             schema, t, o);
  else if (t[0])
    snprintf(
        query, sizeof query,
        "SELECT DISTINCT \"idxname\" AS INDEX_NAME ,\"tbl\" AS TABLE_NAME, \"id\" AS ID, \"idxowner\" AS "
        "OWNER, \"idxtype\" AS IDX_TYPE,\"idxorder\" AS IDX_ORDER,\"idxcompress\" AS COMPRESSED, "
        "\"idxmethod\" AS METHOD FROM \"%s\".\"sysindexes\" WHERE \"tbl\" = '%s' AND \"tblowner\" LIKE "
        "USER  ORDER BY 2, 1",
        schema, t);
  else
    snprintf(
        query, sizeof query,
        "SELECT DISTINCT \"idxname\" AS INDEX_NAME , \"tbl\" AS TABLE_NAME, \"id\" AS ID, \"idxowner\" AS "
        "OWNER, \"idxtype\" AS IDX_TYPE, \"idxorder\" AS IDX_ORDER, \"idxcompress\" AS COMPRESSED, "
        "\"idxmethod\" AS METHOD FROM \"%s\".\"sysindexes\" WHERE \"tblowner\"  LIKE USER ORDER BY 2, 1",
        schema);
  // Starts with a single column and lets run_catalog enlarge the area to what describe reports.
  return run_catalog(query, 1, true, print_index_row);
}

int32_t qrun_catalog_type_code(const char *name) {
  static const struct {
    const char *name;
    sql_type_t code;
  } names[] = {
      {"character", SQL_CATCHAR},
      {"character_cs", SQL_CATCHAR},
      {"nchar_cs", SQL_CATCHAR},
      {"varchar", SQL_CATVARCHAR},
      {"varchar_cs", SQL_CATVARCHAR},
      {"nvarchar_cs", SQL_CATVARCHAR},
      {"lvarchar", SQL_LVARCHAR},
      {"nlvarchar", SQL_NLVARCHAR},
      {"lvarbinary", SQL_LVARBINARY},
      {"clob", SQL_CLOB},
      {"nclob", SQL_NCLOB},
      {"blob", SQL_BLOB},
      {"integer", SQL_INTEGER},
      {"tinyint", SQL_TINYINT},
      {"bit", SQL_BIT},
      {"binary", SQL_BINARY},
      {"smallint", SQL_SMALLINT},
      {"bigint", SQL_BIGINT},
      {"smallfloat", SQL_REAL},
      {"real", SQL_REAL},
      {"float", SQL_DOUBLE},
      {"double", SQL_DOUBLE},
      {"date", SQL_DATE},
      {"time", SQL_TIME},
      {"timestamp", SQL_TIMESTAMP},
      {"money", SQL_MONEY},
      {"varbinary", SQL_VARBINARY},
      {"numeric", SQL_NUMERIC},
      {"decimal", SQL_NUMERIC},
      {"nvarchar", SQL_VARCHAR},
      {"nchar", SQL_CHAR},
  };
  // Matching is exact and case-sensitive against lower-case names. Several names may share a code,
  // as "numeric" and "decimal" do, so the code alone does not give the name back.
  if (!name) return -1;
  for (const auto &n : names)
    if (strcmp(n.name, name) == 0) return n.code;
  return -1;
}
