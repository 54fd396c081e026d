#include "frontend/qrun_catalog.h"

int32_t qrun_describe_table(const char *, const char *) { return 0; }
int32_t qrun_list_indexes(const char *, const char *) { return 0; }
int32_t qrun_catalog_type_code(const char *) { return -1; }
