// A request handle of the older kind, which nothing in the client creates:
// its own operations report a PANIC and answer fixed results, so that a
// handle of this class that is used by mistake shows at once.
#pragma once

#include <cstdint>

#include "net/cm_rq_bhdl.h"

class cm_rq_hdl_t : public cm_rq_bhdl_t {
 public:
  // Kept for callers outside the tool; no road of qrun calls these.
  int32_t tm_exec(uint32_t yvtype, int64_t session, tm_hdl_t *tm, sql_ca_t *ca) override;
  int32_t adm_exec(uint32_t yvtype, int64_t ignored, void *data, int32_t length, void *result,
                   int32_t *out) override;

  void set_session(int32_t session_id) override { value = session_id; }

  // Kept for callers outside the tool; no road of qrun calls these.
  // -20000 with a PANIC report.
  virtual int32_t send_rq();
  virtual int32_t await_rp();
  // 0 with a PANIC report.
  virtual int32_t sqlexec();

  int32_t value = 0;
};
