#include "frontend/qrun_rt_seam.h"

#include "esql/tpe_sql.h"
#include "frontend/db_esql_if.h"
#include "net/sockets/dxp_shm.h"

namespace {

// Runs on the interrupt thread: the runtime's cancel reads its environment
// pointer atomically and never creates it. A connect in progress has no
// connection to cancel yet: it ends at once.
void runtime_cancel() {
  if (tpe_sqlcancel_connect()) return;
  tpe_sqlcancel(tpe_get_curdbhdl());
}

void forget_names() { dxp_shm_sweep(1); }

int32_t runtime_set_isolation(int32_t level, sql_ca_t *sqlca) {
  return tpe_set_isolation_level(level, sqlca);
}

}  // namespace

void (*qrun_rt_cancel)() = runtime_cancel;
void (*qrun_rt_next_command)() = tpe_sqlnext_command;
void (*qrun_rt_forget_names)() = forget_names;
void (*qrun_rt_fetch_ahead)(bool on) = tpe_sqlset_fetch_ahead;
int32_t (*qrun_rt_get_isolation)() = qrun_get_isolation;
int32_t (*qrun_rt_set_isolation)(int32_t level, sql_ca_t *sqlca) = runtime_set_isolation;
