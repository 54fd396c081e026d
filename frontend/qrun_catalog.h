// The catalog commands TABLE and INDEXES: one fixed query over the server's
// catalog schema (configuration item 32) each, printed as a fixed report.
//
// Both run through the executor's fetch machinery on an area of their own.
// Their result is the row count of the listing (0 when nothing was listed),
// or the code of a failure, which is already shown.
#pragma once

#include <cstdint>

int32_t qrun_describe_table(const char *owner, const char *name);
int32_t qrun_list_indexes(const char *owner, const char *table);
// The SQL type code of a catalog type name; -1 when unknown.
int32_t qrun_catalog_type_code(const char *name);
