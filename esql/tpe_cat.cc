/*
 * Builds the SQL text of catalog lookups piece by piece in a caller's buffer and sends nothing
 * itself. A builder first calls begin, which reads the owner that qualifies the system objects and
 * refuses an unusable buffer, then appends through a cat_text_t and ends in finish. The append
 * calls report no overflow: the text object remembers it and finish turns it into an error once.
 * Two styles are built: procedure calls with pairs of text and length, and selects over system
 * tables whose conditions go through cat_filter_t. The builders need a non-null ca, because
 * success is written there too.
 */
#include "esql/tpe_cat.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "esql/sql_ca.h"
#include "public/generic/tpe_config.h"
#include "public/os/tpe_errcode.h"

namespace {

// Counts the terminator, so an owner has at most 64 characters. The owner arrays of the builders
// and the size passed to tpe_get_config must stay equal.
constexpr int32_t kOwnerSize = 65;

// A bounded text under construction; the first append that does not fit
// marks it full and every later append is ignored.
struct cat_text_t {
  // Borrowed from the caller. Nothing is written here until the first append, so a builder that
  // returns before it leaves the buffer as it was.
  char *out;
  size_t size;
  size_t len = 0;
  bool full = false;

  // A negative capacity becomes 0 before the cast; -1 cast directly would become a huge size_t and
  // disable the bound in raw.
  cat_text_t(char *o, int32_t s) : out(o), size(s > 0 ? static_cast<size_t>(s) : 0) {}

  void raw(const char *text, size_t n) {
    if (full) return;
    // The extra 1 is the terminator. With size 10 and len 4, a piece of 5 fits exactly, while 6
    // needs 11 bytes and sets full. A piece that does not fit is dropped whole, not cut.
    if (len + n + 1 > size) {
      full = true;
      return;
    }
    std::memcpy(out + len, text, n);
    len += n;
    out[len] = '\0';
  }
  void put(const char *text) { raw(text, std::strlen(text)); }
  void num(int32_t value) {
    // The longest value, -2147483648, takes 11 characters and a terminator, so the returned length
    // is within the array.
    char buf[16];
    int n = std::snprintf(buf, sizeof buf, "%d", static_cast<int>(value));
    raw(buf, static_cast<size_t>(n));
  }
  // text between quote characters, every quote inside doubled.
  void quoted(const char *text, char quote) {
    raw(&quote, 1);
    // Each round copies the run up to the next quote and then that quote twice. The text a'b
    // between single quotes becomes 'a''b'; a text without quotes is copied in one round.
    for (const char *p = text;;) {
      const char *q = std::strchr(p, quote);
      size_t n = q != nullptr ? static_cast<size_t>(q - p) : std::strlen(p);
      raw(p, n);
      if (q == nullptr) break;
      raw(q, 1);
      raw(q, 1);
      p = q + 1;
    }
    raw(&quote, 1);
  }
  void literal(const char *text) { quoted(text, '\''); }
  void ident(const char *name) { quoted(name, '"'); }
  // Owner "own" and name "systables" give "own"."systables". Both parts are delimited, so a name
  // keeps its letter case and a quote inside it is doubled.
  void table(const char *owner, const char *name) {
    ident(owner);
    put(".");
    ident(name);
  }
};

// Filters: " where " before the first, " and " before the others.
struct cat_filter_t {
  // Holds a reference to the text and counts for one select. A second select in the same statement
  // needs a new filter, or its first condition would begin with " and ".
  cat_text_t &t;
  bool first = true;
  void next() {
    t.put(first ? " where " : " and ");
    first = false;
  }
};

const char *text_or_empty(const char *s) { return s != nullptr ? s : ""; }
bool empty(const char *s) { return s == nullptr || s[0] == '\0'; }

// Reads the owner; nonzero ends the builder with that code.
int32_t begin(char *owner, char *out, int32_t size, sql_ca_t *ca) {
  // The owner is read before the buffer is looked at, so a failing read wins over bad arguments.
  // Its code goes into ca without a message text.
  int32_t rc = tpe_get_config(nullptr, TPE_CFG_DEFAULT_USER, kOwnerSize, owner);
  if (rc != 0) {
    ca->sqlcode = rc;
    return rc;
  }
  if (out == nullptr || size <= 0) {
    ca->sqlcode = TPE_ERR_BAD_ARGS;
    return tpe_sqlca_set_errmsg(ca);
  }
  return 0;
}

int32_t finish(cat_text_t &t, sql_ca_t *ca) {
  // A statement cut before its last conditions could still be valid SQL and return too many rows,
  // so the partial text is emptied. Writing out[0] relies on begin having refused a size of 0 or
  // less.
  if (t.full) {
    t.out[0] = '\0';
    ca->sqlcode = TPE_ERR_BAD_ARGS;
    return tpe_sqlca_set_errmsg(ca);
  }
  ca->sqlcode = 0;
  return 0;
}

// ,'text', length (or the wildcard when empty and a wildcard is given).
void text_arg(cat_text_t &t, const char *text, const char *sep, const char *wildcard) {
  // The wildcard is a finished piece with its own comma and length, such as ,'%',1. With a null
  // wildcard an empty or null text is sent as an empty literal and length 0.
  if (wildcard != nullptr && empty(text)) {
    t.put(wildcard);
    return;
  }
  t.put(",");
  t.literal(text_or_empty(text));
  t.put(sep);
  // The length is that of the caller's text, not of the literal: it's is written as 'it''s' but
  // counted as 4, because the doubled quote is one character again once the SQL is parsed.
  t.num(static_cast<int32_t>(std::strlen(text_or_empty(text))));
}

void call_head(cat_text_t &t, const char *owner, const char *proc) {
  t.put("call ");
  t.table(owner, proc);
}

// Its last parenthesis closes the one that cast_col opens before the expression.
const char *const kVarchar = " AS varchar(64))";

void cast_col(cat_text_t &t, const char *expr, const char *name, bool last = false) {
  t.put("CAST(");
  t.put(expr);
  t.put(kVarchar);
  t.put(" \"");
  t.put(name);
  t.put(last ? "\"" : "\", ");
}

}  // namespace

// --- procedure calls --------------------------------------------------------------------------
int32_t tpe_cat_procedures(const char *schema, const char *procedure, char *out, int32_t size, sql_ca_t *ca) {
  char owner[kOwnerSize] = {};
  if (begin(owner, out, size, ca) != 0) return ca->sqlcode;
  cat_text_t t(out, size);
  call_head(t, owner, "sqlproc");
  // With owner own and both names empty the finished text is: call "own"."sqlproc" ('',0
  // ,'%',1,'%', 1). The commas between arguments come from text_arg, so none is written here.
  t.put(" ('',0 ");
  text_arg(t, schema, ", ", ",'%',1");
  text_arg(t, procedure, ",", ",'%', 1");
  t.put(")");
  return finish(t, ca);
}

int32_t tpe_cat_columns(const char *schema, const char *table, const char *column, char *out, int32_t size,
                        int32_t kind, sql_ca_t *ca) {
  char owner[kOwnerSize] = {};
  if (begin(owner, out, size, ca) != 0) return ca->sqlcode;
  cat_text_t t(out, size);
  call_head(t, owner, "sqlcolumns");
  t.put("('',0");
  // No wildcard is given for the three names, so an omitted name reaches the procedure as empty
  // text with length 0 and not as a match-all pattern.
  text_arg(t, schema, ",", nullptr);
  text_arg(t, table, ",", nullptr);
  text_arg(t, column, ",", nullptr);
  // Kind 2 sends 1 as the last argument; other values send 0.
  t.put(kind == 2 ? ",1)" : ",0)");
  return finish(t, ca);
}

int32_t tpe_cat_column_privileges(const char *schema, const char *table, const char *column, char *out,
                                  int32_t size, sql_ca_t *ca) {
  char owner[kOwnerSize] = {};
  if (begin(owner, out, size, ca) != 0) return ca->sqlcode;
  cat_text_t t(out, size);
  call_head(t, owner, "sql_column_privileges");
  t.put(" ('',0");
  text_arg(t, schema, ", ", nullptr);
  text_arg(t, table, ",", nullptr);
  text_arg(t, column, ",", nullptr);
  t.put(")");
  return finish(t, ca);
}

int32_t tpe_cat_table_privileges(const char *schema, const char *table, char *out, int32_t size,
                                 sql_ca_t *ca) {
  char owner[kOwnerSize] = {};
  if (begin(owner, out, size, ca) != 0) return ca->sqlcode;
  cat_text_t t(out, size);
  call_head(t, owner, "sql_table_privileges");
  t.put(" ('',0 ");
  text_arg(t, schema, ", ", nullptr);
  text_arg(t, table, ",", nullptr);
  t.put(")");
  return finish(t, ca);
}

int32_t tpe_cat_procedure_columns(const char *schema, const char *procedure, const char *column, char *out,
                                  int32_t size, sql_ca_t *ca) {
  char owner[kOwnerSize] = {};
  if (begin(owner, out, size, ca) != 0) return ca->sqlcode;
  cat_text_t t(out, size);
  call_head(t, owner, "sqlprocedurecols");
  t.put(" ('',0");
  // Here an omitted name turns into the pattern '%' with length 1, unlike in the two privilege
  // calls above.
  text_arg(t, schema, ", ", ",'%',1");
  text_arg(t, procedure, ",", ",'%',1");
  text_arg(t, column, ",", ",'%',1");
  t.put(")");
  return finish(t, ca);
}

// --- queries over the system tables -------------------------------------------------------------
namespace {

void tables_part(cat_text_t &t, const char *owner, const char *type_filter, const char *type_name, uint8_t on,
                 const char *schema, const char *table, bool synonyms) {
  t.put("select ");
  cast_col(t, "NULL", "TABLE_CAT");
  cast_col(t, synonyms ? "sowner" : "owner", "TABLE_SCHEM");
  cast_col(t, synonyms ? "sname" : "tbl", "TABLE_NAME");
  char type[40];
  // The type name is quoted without doubling, so it must hold no quote and at most 37 characters.
  // The longest one passed in is ATTACHED TABLE with 14.
  std::snprintf(type, sizeof type, "'%s'", type_name);
  cast_col(t, type, "TABLE_TYPE");
  cast_col(t, "NULL", "REMARKS", true);
  t.put(" from ");
  t.table(owner, synonyms ? "syssynonyms" : "systables");
  t.put(" where 1 = ");
  // The flag switches a branch of the union on or off: 1 gives "1 = 1", 0 gives "1 = 0" and no
  // rows. The branch stays in the text either way, so the shape of the statement does not depend
  // on the flags.
  t.num(on);
  if (type_filter != nullptr) {
    t.put(" and ");
    t.put(type_filter);
  }
  t.put(synonyms ? " and sowner like " : " and owner like ");
  // The schema and the table are LIKE patterns. Omitted ones become %, and a backslash makes the
  // next wildcard literal, so a\_b matches a_b but not axb.
  t.literal(empty(schema) ? "%" : schema);
  t.put(" ESCAPE '\\'");
  t.put(synonyms ? " and sname like " : " and tbl like ");
  t.literal(empty(table) ? "%" : table);
  t.put(" ESCAPE '\\'");
}

void blank_cols(cat_text_t &t, const char *const *names, int count, int keep, const char *keep_expr) {
  // The index keep counts from 0, while the "order by" of the callers counts columns from 1: keep
  // 1 goes with "order by 2", keep 3 with "order by 4".
  for (int i = 0; i < count; ++i) {
    if (i == keep) {
      t.put(keep_expr);
      t.put(" \"");
      t.put(names[i]);
      t.put(i + 1 == count ? "\"" : "\", ");
    } else {
      // 1 does not match 0 and no default is given, so decode yields NULL; the cast in cast_col
      // gives that column a text type.
      cast_col(t, "decode(1,0,0)", names[i], i + 1 == count);
    }
  }
}

}  // namespace

int32_t tpe_cat_tables(const char *schema, const char *table, uint8_t attached, uint8_t synonyms,
                       uint8_t system, uint8_t tables, uint8_t views, uint8_t catalogs, uint8_t schemas,
                       uint8_t types, char *out, int32_t size, sql_ca_t *ca) {
  char owner[kOwnerSize] = {};
  if (begin(owner, out, size, ca) != 0) return ca->sqlcode;
  cat_text_t t(out, size);
  static const char *const names[] = {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "TABLE_TYPE", "REMARKS"};
  if (catalogs == 1 || schemas == 1 || types == 1) {
    // The three listing modes exclude each other and the five object flags. With catalogs and
    // tables both 1 the sum is 2, and the call ends with -1 before anything is written to out.
    int sum = attached + synonyms + system + tables + views + catalogs + schemas + types;
    if (sum != 1) {
      ca->sqlcode = -1;
      return -1;
    }
    if (catalogs == 1) {
      t.put("select ");
      for (int i = 0; i < 5; ++i) cast_col(t, "1", names[i], i == 4);
      t.put(" from ");
      t.table(owner, "systables");
      // The condition is false for each row, so the result has the five column names and no rows.
      t.put(" where 1 = 0");
    } else if (schemas == 1) {
      t.put("select distinct ");
      blank_cols(t, names, 5, 1, "owner");
      t.put(" from ");
      t.table(owner, "systables");
      // Schemas come from owners of tables and owners of synonyms; union removes an owner found in
      // both.
      t.put(" union select distinct ");
      blank_cols(t, names, 5, 1, "sowner");
      t.put(" from ");
      t.table(owner, "syssynonyms");
      t.put(" order by 2");
    } else {
      static const char *const kinds[] = {"rtrim('SYSTEM TABLE',' ')", "rtrim('SYNONYMS',' ')",
                                          "rtrim('TABLE',' ')", "rtrim('VIEW',' ')"};
      for (int k = 0; k < 4; ++k) {
        t.put(k == 0 ? "select " : " union select ");
        // The selected row is constant but comes once for each row of systables. Union folds these
        // copies, leaving one row per kind.
        blank_cols(t, names, 5, 3, kinds[k]);
        t.put(" from ");
        t.table(owner, "systables");
      }
      t.put(" order by 4");
    }
    return finish(t, ca);
  }
  tables_part(t, owner, "tbltype = 'A'", "ATTACHED TABLE", attached, schema, table, false);
  t.put(" union ");
  tables_part(t, owner, "tbltype = 'S'", "SYSTEM TABLE", system, schema, table, false);
  t.put(" union ");
  tables_part(t, owner, nullptr, "SYNONYM", synonyms, schema, table, true);
  t.put(" union ");
  tables_part(t, owner, "tbltype = 'T'", "TABLE", tables, schema, table, false);
  t.put(" union ");
  tables_part(t, owner, "(tbltype = 'V' or tbltype = 'C')", "VIEW", views, schema, table, false);
  // Sorts by type, then schema, then table name.
  t.put(" order by 4, 2, 3");
  return finish(t, ca);
}

namespace {
// column = 'value', through lower() on both sides with the case flag.
void name_filter(cat_filter_t &f, const char *column, const char *value, bool fold) {
  f.next();
  // Both sides go through lower() in the server, so no case rule of the client is involved: Tab1
  // matches TAB1 with fold and not without it.
  if (fold) {
    f.t.put("lower(");
    f.t.put(column);
    f.t.put(") = lower(");
    f.t.literal(value);
    f.t.put(")");
  } else {
    f.t.put(column);
    f.t.put(" = ");
    f.t.literal(value);
  }
}
void cond(cat_filter_t &f, const char *text) {
  f.next();
  f.t.put(text);
}
}  // namespace

int32_t tpe_cat_primary_keys(const char *schema, const char *table, char *out, int32_t size,
                             int32_t case_flag, sql_ca_t *ca) {
  char owner[kOwnerSize] = {};
  if (begin(owner, out, size, ca) != 0) return ca->sqlcode;
  cat_text_t t(out, size);
  t.put(
      "select convert(varchar(64), NULL) \"TABLE_CAT\", k.owner \"TABLE_SCHEM\", k.tblname \"TABLE_NAME\", "
      "k.colname \"COLUMN_NAME\", CAST(k.colposition + 1 AS smallint) \"KEY_SEQ\", k.cnstrname \"PK_NAME\" "
      "from ");
  t.table(owner, "sys_keycol_usage");
  t.put(" k, ");
  t.table(owner, "sys_tbl_constrs");
  t.put(" c");
  cat_filter_t f{t};
  // A schema is compared exactly whatever case_flag says; the flag concerns the table name. An
  // omitted name drops its condition and widens the result.
  if (!empty(schema)) name_filter(f, "k.owner", schema, false);
  if (!empty(table)) name_filter(f, "k.tblname", table, case_flag == 1);
  // Constraint rows are joined on owner, table and constraint name together, since a constraint
  // name alone may occur under several owners or tables.
  cond(f, "k.owner = c.owner");
  cond(f, "k.tblname = c.tblname");
  cond(f, "k.cnstrname = c.cnstrname");
  cond(f, "c.cnstrtype = 'P'");
  t.put(" order by 2,3,5");
  return finish(t, ca);
}

int32_t tpe_cat_foreign_keys(const char *pk_schema, const char *pk_table, const char *fk_schema,
                             const char *fk_table, char *out, int32_t size, int32_t case_flag, sql_ca_t *ca) {
  char owner[kOwnerSize] = {};
  if (begin(owner, out, size, ca) != 0) return ca->sqlcode;
  // A query needs at least one of the two tables. Without both, the call returns 0 and out is left
  // as passed in.
  if (empty(pk_table) && empty(fk_table)) {
    ca->sqlcode = 0;
    return 0;
  }
  cat_text_t t(out, size);
  bool fold = case_flag == 1;
  t.put(
      "select distinct convert(varchar(64), NULL) \"PKTABLE_CAT\", r.refowner \"PKTABLE_SCHEM\", "
      "r.reftblname \"PKTABLE_NAME\", dup.colname \"PKCOLUMN_NAME\", convert(varchar(64), NULL) "
      "\"FKTABLE_CAT\", k.owner \"FKTABLE_SCHEM\", k.tblname \"FKTABLE_NAME\", k.colname \"FKCOLUMN_NAME\", "
      "CAST(k.colposition + 1 AS smallint) \"KEY_SEQ\", 2 \"UPDATE_RULE\", 1 \"DELETE_RULE\", k.cnstrname "
      "\"FK_NAME\", r.refcnstrname \"PK_NAME\", 7 \"DEFERRABILITY\" from ");
  t.table(owner, "sys_keycol_usage");
  t.put(" k, ");
  t.table(owner, "sys_ref_constrs");
  t.put(" r, ");
  t.table(owner, "systables");
  t.put(" s, ");
  t.table(owner, "sys_tbl_constrs");
  t.put(" c, ");
  // The column table is joined twice: k supplies the referencing columns and dup the referenced
  // ones.
  t.table(owner, "sys_keycol_usage");
  t.put(" dup");
  cat_filter_t f{t};
  if (!empty(fk_table)) {
    if (!empty(fk_schema)) name_filter(f, "k.owner", fk_schema, false);
    name_filter(f, "k.tblname", fk_table, fold);
    cond(f, "k.cnstrname = r.cnstrname");
    cond(f, "k.cnstrname = c.cnstrname");
    cond(f, "c.cnstrtype = 'F'");
    cond(f, "s.tbl = k.tblname");
    cond(f, "dup.cnstrname = r.refcnstrname");
    // Pairs the columns of both keys. For (a,b) referencing (x,y) it gives a-x and b-y; without it
    // the join would give four combinations.
    cond(f, "dup.colposition = k.colposition");
    cond(f, "s.tbl_status = 'Y'");
    if (!empty(pk_table)) name_filter(f, "r.reftblname", pk_table, fold);
    if (!empty(pk_schema)) name_filter(f, "r.refowner", pk_schema, false);
    cond(f, "k.owner = c.owner");
    cond(f, "s.owner = k.owner");
    cond(f, "dup.owner = r.refowner");
    // Sorts by referenced schema, referenced table and KEY_SEQ, the 9th column.
    t.put(" order by 2,3,9");
  } else {
    if (!empty(pk_schema)) name_filter(f, "r.refowner", pk_schema, false);
    name_filter(f, "r.reftblname", pk_table, fold);
    cond(f, "dup.cnstrname = r.refcnstrname");
    cond(f, "dup.owner = r.refowner");
    cond(f, "dup.tblname = r.reftblname");
    // In this branch c stands for the referenced key and must be a primary key; in the branch
    // above it is the foreign key itself.
    cond(f, "c.cnstrname = r.refcnstrname");
    cond(f, "c.cnstrtype = 'P'");
    cond(f, "k.cnstrname = r.cnstrname");
    cond(f, "dup.colposition = k.colposition");
    cond(f, "s.tbl = k.tblname");
    cond(f, "s.owner = k.owner");
    cond(f, "s.tbl_status = 'Y'");
    t.put(" order by 6,7,9");
  }
  return finish(t, ca);
}

int32_t tpe_cat_special_columns(const char *owner_name, const char *table, int32_t kind, char *out,
                                int32_t size, sql_ca_t *ca) {
  char owner[kOwnerSize] = {};
  if (begin(owner, out, size, ca) != 0) return ca->sqlcode;
  cat_text_t t(out, size);
  t.put(
      "select 2 \"SCOPE\", CAST('rowid' AS varchar(64)) \"COLUMN_NAME\", 1 \"DATA_TYPE\", "
      "CAST('character' AS varchar(64)) \"TYPE_NAME\", 18 \"COLUMN_SIZE\", 18 \"BUFFER_LENGTH\", NULL "
      "\"DECIMAL_DIGITS\", 1 \"PSEUDO_COLUMN\" from ");
  t.table(owner, "systables");
  cat_filter_t f{t};
  if (!empty(owner_name)) name_filter(f, "owner", owner_name, false);
  // The table condition is written even for a null table, whereas an omitted owner drops its
  // condition.
  name_filter(f, "tbl", text_or_empty(table), false);
  f.next();
  t.put("1 = ");
  // The query answers for kind 1; another value makes the condition false and the result empty.
  t.num(kind);
  return finish(t, ca);
}

int32_t tpe_cat_statistics(const char *owner_name, const char *table, int32_t all_indexes, int32_t, char *out,
                           int32_t size, sql_ca_t *ca) {
  char owner[kOwnerSize] = {};
  if (begin(owner, out, size, ca) != 0) return ca->sqlcode;
  cat_text_t t(out, size);
  t.put(
      "select NULL \"TABLE_CAT\", owner \"TABLE_SCHEM\", tbl \"TABLE_NAME\", NULL \"NON_UNIQUE\", NULL "
      "\"INDEX_QUALIFIER\", NULL \"INDEX_NAME\", 0 \"TYPE\", NULL \"ORDINAL_POSITION\", NULL "
      "\"COLUMN_NAME\", "
      "NULL \"ASC_OR_DESC\", NULL \"CARDINALITY\", NULL \"PAGES\", NULL \"FILTER_CONDITION\" from ");
  t.table(owner, "systables");
  cat_filter_t f{t};
  name_filter(f, "tbl", text_or_empty(table), false);
  if (!empty(owner_name)) name_filter(f, "owner", owner_name, false);
  // The second select must keep 13 columns in the order of the first, because union pairs them by
  // position. The first yields a row for the table itself with TYPE 0, this one a row for each
  // index column.
  t.put(
      " union select NULL \"TABLE_QUALIFIER\", owner \"TABLE_OWNER\", tblname \"TABLE_NAME\", "
      "decode(idxtype, 'U', 0, 'D', 1) \"NON_UNIQUE\", idxowner \"INDEX_QUALIFIER\", idxname \"INDEX_NAME\", "
      "decode(idxmethod, 'H', 2, 3) \"TYPE\", idxseq + 1 \"SEQ_IN_INDEX\", colname \"COLUMN_NAME\", idxorder "
      "\"ASC_OR_DESC\", NULL \"CARDINALITY\", NULL \"PAGES\", NULL \"FILTER_CONDITION\" from ");
  t.table(owner, "sysindexes");
  // A new filter, because f has already used up its " where " in the first select.
  cat_filter_t g{t};
  name_filter(g, "tblname", text_or_empty(table), false);
  if (!empty(owner_name)) name_filter(g, "owner", owner_name, false);
  // Nonzero takes index types U and D, zero just U. The decode above reports U as NON_UNIQUE 0 and
  // D as 1.
  cond(g, all_indexes != 0 ? "(idxtype = 'U' or idxtype = 'D')" : "idxtype = 'U'");
  t.put(" order by 4, 7, 5, 6, 8");
  return finish(t, ca);
}
