/*
 * Each body here reports a panic and, if that returns, answers a constant without touching its
 * arguments, so the caller's SQLCA and output int keep their old contents and a 0 does not mean
 * work was done.
 */
#include "net/cm_rq_hdl.h"

#include "public/generic/tpe_log.h"
#include "public/os/tpe_errcode.h"

namespace {}

int32_t cm_rq_hdl_t::tm_exec(uint32_t, int64_t, tm_hdl_t *, sql_ca_t *) {
  tpe_panic(CM_RQ_MODULE_COMM, "cm_t::tmexec", "1", 0);
  return 0;
}

int32_t cm_rq_hdl_t::adm_exec(uint32_t, int64_t, void *, int32_t, void *, int32_t *) {
  tpe_panic(CM_RQ_MODULE_COMM, "cm_t::tmexec", "1", 0);
  return 0;
}

int32_t cm_rq_hdl_t::send_rq() {
  tpe_panic(CM_RQ_MODULE_COMM, "cm_t::send_rq", "1", 0);
  return TPE_ERR_INTERNAL;
}

int32_t cm_rq_hdl_t::await_rp() {
  tpe_panic(CM_RQ_MODULE_COMM, "cm_t::await_rp", "1", 0);
  return TPE_ERR_INTERNAL;
}

int32_t cm_rq_hdl_t::sqlexec() {
  tpe_panic(CM_RQ_MODULE_COMM, "cm_t::sqlexec", "1", 0);
  return 0;
}
