// Catalog query builders: each writes the SQL text of one catalog query
// (tables, keys, procedures, columns, privileges, special columns, index
// statistics) into the caller's buffer; the caller sends it as an ordinary
// statement.
//
// Contract: `size` is the capacity of `out`; a text that does not fit is
// refused with -20068 and `out` holds an empty text. Caller texts are written
// as quoted SQL literals with single quotes doubled, so a pattern cannot end
// its literal. Each builder first reads the system-table owner (configuration
// item 32); a failing read is the sqlcode and nothing is written.
#pragma once

#include <cstdint>

struct sql_ca_t;

// Kept for callers outside the tool; no road of qrun calls these.
int32_t tpe_cat_tables(const char *schema, const char *table, uint8_t attached, uint8_t synonyms,
                       uint8_t system, uint8_t tables, uint8_t views, uint8_t catalogs, uint8_t schemas,
                       uint8_t types, char *out, int32_t size, sql_ca_t *ca);
int32_t tpe_cat_primary_keys(const char *schema, const char *table, char *out, int32_t size,
                             int32_t case_flag, sql_ca_t *ca);
int32_t tpe_cat_procedures(const char *schema, const char *procedure, char *out, int32_t size, sql_ca_t *ca);
int32_t tpe_cat_columns(const char *schema, const char *table, const char *column, char *out, int32_t size,
                        int32_t kind, sql_ca_t *ca);
int32_t tpe_cat_foreign_keys(const char *pk_schema, const char *pk_table, const char *fk_schema,
                             const char *fk_table, char *out, int32_t size, int32_t case_flag, sql_ca_t *ca);
int32_t tpe_cat_column_privileges(const char *schema, const char *table, const char *column, char *out,
                                  int32_t size, sql_ca_t *ca);
int32_t tpe_cat_table_privileges(const char *schema, const char *table, char *out, int32_t size,
                                 sql_ca_t *ca);
int32_t tpe_cat_procedure_columns(const char *schema, const char *procedure, const char *column, char *out,
                                  int32_t size, sql_ca_t *ca);
int32_t tpe_cat_special_columns(const char *owner, const char *table, int32_t kind, char *out, int32_t size,
                                sql_ca_t *ca);
int32_t tpe_cat_statistics(const char *owner, const char *table, int32_t all_indexes, int32_t unused,
                           char *out, int32_t size, sql_ca_t *ca);
