// The request handle: the communication layer's face towards the SQL runtime.
//
// Every connection of the runtime owns one request handle and turns each of
// its operations into one call here; the handle carries the request to the
// server and leaves the outcome as the sqlcode of the caller's sql_ca_t.
// This header is all the runtime knows of the communication layer: the
// runtime creates its handles through a replaceable factory, so it never
// links the layer itself (the layer installs its own factory at start-up,
// tests install a fake). The base bodies fail loudly: they only run when a
// handle of the base class itself is used.
#pragma once

#include <atomic>
#include <cstdint>

#include "public/generic/tpe_log.h"

struct sql_ca_t;
struct sqlda_t;
struct sql_stmt_id_t;
struct tm_hdl_t;

constexpr int32_t CM_RQ_NAME_SIZE = 104;
constexpr int32_t CM_RQ_MODULE_COMM = 22;     // "COMM" in the module table
constexpr int32_t CM_RQ_PEER_VERSION = 1401;  // a connection's version until logon says otherwise

class cm_rq_bhdl_t {
 public:
  cm_rq_bhdl_t() = default;
  cm_rq_bhdl_t(const cm_rq_bhdl_t &) = delete;
  cm_rq_bhdl_t &operator=(const cm_rq_bhdl_t &) = delete;

  // Slot order is fixed: destructor, sql_exec, tm_exec, adm_exec,
  // set_session, cancel.
  virtual ~cm_rq_bhdl_t() = default;

  // One SQL request of type yvtype; session is the caller's session value
  // (ignored). extra is a long-data piece or a procedure record. inout may be
  // null. Returns the sqlcode left in ca.
  virtual int32_t sql_exec(uint32_t yvtype, int64_t session, tm_hdl_t *tm, sql_stmt_id_t *stmt_id,
                           const char *cursor, uint8_t flags, const char *text, sqlda_t *da1, sqlda_t *da2,
                           void *extra, sql_ca_t *ca, int32_t *inout) {
    (void)yvtype, (void)session, (void)tm, (void)stmt_id, (void)cursor, (void)flags, (void)text;
    (void)da1, (void)da2, (void)extra, (void)ca, (void)inout;
    tpe_panic(CM_RQ_MODULE_COMM, "bhdl_t::sql_exec", "1", 0);
    return -1;
  }

  // One transaction request; returns the sqlcode left in ca.
  virtual int32_t tm_exec(uint32_t yvtype, int64_t session, tm_hdl_t *tm, sql_ca_t *ca) {
    (void)yvtype, (void)session, (void)tm, (void)ca;
    tpe_panic(CM_RQ_MODULE_COMM, "bhdl_t::tm_exec", "1", 0);
    return -1;
  }

  // An administration request: data/length go out, the answer's int32 comes
  // back in *out. Returns 0, -30001 or -20211.
  virtual int32_t adm_exec(uint32_t yvtype, int64_t ignored, void *data, int32_t length, void *result,
                           int32_t *out) {
    (void)yvtype, (void)ignored, (void)data, (void)length, (void)result, (void)out;
    tpe_panic(CM_RQ_MODULE_COMM, "bhdl_t::adm_exec", "1", 0);
    return -1;
  }

  // The session id that the following SQL requests carry.
  virtual void set_session(int32_t session_id) { (void)session_id; }

  // Interrupts the request in progress. Runs on the interrupt thread while the
  // main thread may be inside sql_exec or tm_exec.
  virtual int32_t cancel() { return 0; }

  // The peer's protocol version (from the logon); decides the fetch request
  // type the runtime sends.
  virtual int32_t peer_version() const { return CM_RQ_PEER_VERSION; }

  char name[CM_RQ_NAME_SIZE] = {};  // the connect string; empty when none was given
};

// Creates a connected, logged-on request handle. *error is 0 on success;
// otherwise it holds the code (the handle is still returned and its owner
// deletes it). user_info/user_info_len are the bytes a ":UI=" connect offers
// to the logon. Returns null only when no handle could be allocated.
using cm_rq_factory_t = cm_rq_bhdl_t *(*)(const char *connstr, const char *user, const char *password,
                                          const char *options, sql_ca_t *ca, int32_t *error, int32_t tls,
                                          const void *user_info, int32_t user_info_len, int32_t timeout);

// The factory the runtime uses for every new connection. Until one is
// installed, cm_rq_create gives null (the runtime then reports -20001).
// Installing null restores that state. The previous factory is returned.
inline cm_rq_factory_t &cm_rq_factory_slot() {
  static cm_rq_factory_t factory = nullptr;
  return factory;
}
inline cm_rq_factory_t cm_rq_set_factory(cm_rq_factory_t factory) {
  cm_rq_factory_t old = cm_rq_factory_slot();
  cm_rq_factory_slot() = factory;
  return old;
}
inline cm_rq_factory_t cm_rq_get_factory() { return cm_rq_factory_slot(); }

inline cm_rq_bhdl_t *cm_rq_create(const char *connstr, const char *user, const char *password,
                                  const char *options, sql_ca_t *ca, int32_t *error, int32_t tls,
                                  const void *user_info, int32_t user_info_len, int32_t timeout) {
  cm_rq_factory_t factory = cm_rq_factory_slot();
  if (factory == nullptr) return nullptr;
  return factory(connstr, user, password, options, ca, error, tls, user_info, user_info_len, timeout);
}

// What the layer keeps for the whole process rather than for one handle. The
// runtime forwards its entries tpe_sqlcancel_connect, tpe_sqlnext_command and
// tpe_sqlset_fetch_ahead here; the layer installs them beside its factory.
// Until then, and for a null member, those entries do nothing.
struct cm_rq_procs_t {
  // Ends the connect in progress at once -> whether one was in progress. Runs
  // on the interrupt thread: it takes no lock and allocates nothing.
  bool (*interrupt_connect)() = nullptr;
  // A command of the caller begins: an interrupt that came before it stops
  // nothing of it. Safe from any thread.
  void (*next_command)() = nullptr;
  // Whether the fetches that follow may send their successors before the
  // caller has printed their rows.
  void (*set_fetch_ahead)(bool on) = nullptr;
};

// The interrupt thread reads the slot: an atomic, constant-initialised, so
// that reading it takes no lock.
inline std::atomic<const cm_rq_procs_t *> &cm_rq_procs_slot() {
  static std::atomic<const cm_rq_procs_t *> procs{nullptr};
  return procs;
}
// Installs the layer's procs (null: none) -> the previous ones.
inline const cm_rq_procs_t *cm_rq_set_procs(const cm_rq_procs_t *procs) {
  return cm_rq_procs_slot().exchange(procs, std::memory_order_acq_rel);
}
inline const cm_rq_procs_t *cm_rq_get_procs() { return cm_rq_procs_slot().load(std::memory_order_acquire); }
