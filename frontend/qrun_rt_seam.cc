#include "frontend/qrun_rt_seam.h"

#include "frontend/db_esql_if.h"

namespace {

void runtime_cancel() {}

int32_t runtime_set_isolation(int32_t, sql_ca_t *sqlca) { return sqlca != nullptr ? sqlca->sqlcode : 0; }

}  // namespace

void (*qrun_rt_cancel)() = runtime_cancel;
int32_t (*qrun_rt_get_isolation)() = qrun_get_isolation;
int32_t (*qrun_rt_set_isolation)(int32_t level, sql_ca_t *sqlca) = runtime_set_isolation;
