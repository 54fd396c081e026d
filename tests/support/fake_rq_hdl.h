// A recording fake of the request handle: installed as the runtime's
// request-handle factory, it records every call a connection makes (type,
// whether the session was announced first, flags, text, cursor, statement id,
// SQLDAs, the transaction handle's isolation and abort mark) and answers from
// a script per request type. Tests read fake_rq_state() after the run and
// call fake_rq_reset() (which also reinstalls the factory) before the next.
#pragma once

#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "esql/sql_ca.h"
#include "esql/sql_stmt.h"
#include "esql/sqlda.h"
#include "esql/tm_hdl.h"
#include "net/cm_rq_bhdl.h"
#include "net/dsn_long.h"

struct fake_rq_call_t {
  uint32_t type = 0;
  bool tm_request = false;  // tm_exec rather than sql_exec
  bool announced = false;   // set_session came right before
  int32_t session_id = 0;
  uint8_t flags = 0;
  bool has_text = false;
  std::string text;
  std::string cursor;
  sql_stmt_id_t id;
  bool has_id = false;
  sqlda_t *da1 = nullptr;
  sqlda_t *da2 = nullptr;
  void *extra = nullptr;
  int32_t isolation = -1;  // of the transaction handle; -1 without one
  bool abort_mark = false;
  const tm_hdl_t *tm = nullptr;
  int conn = 0;  // which connection (1 = first made since the reset)
};

struct fake_rq_answer_t {
  int32_t sqlcode = 0;
  int32_t sqlerrd[8] = {};
  std::string command_function;
  int16_t used = -1;          // >= 0: da1->used (describe answers)
  int32_t rows = -1;          // >= 0: sqlerrd[3] (fetch answers)
  uint32_t txn = 0;           // nonzero: the transaction id the answer writes
  uint16_t type_of_col0 = 0;  // nonzero: da1->type[0] (a long column)
  bool null_piece = false;    // a GET DATA answer for a NULL value
};

struct fake_rq_state_t {
  std::vector<fake_rq_call_t> calls;
  std::map<uint32_t, std::deque<fake_rq_answer_t>> answers;  // popped per request type
  bool record = true;  // off: no recording and no allocation per call (benchmarks)
  // Connect behaviour of the next handles.
  bool fail_alloc = false;  // the factory gives null
  int32_t connect_error = 0;
  int32_t connect_caps = 0;  // sqlerrd[6] of the connect answer
  int32_t peer_version = CM_RQ_PEER_VERSION;
  // What the last construction received.
  std::string last_connstr, last_options, last_user;
  const void *last_user_info = nullptr;
  int32_t last_user_info_len = 0;
  int32_t last_tls = 0;
  int live = 0;  // handles alive
  int made = 0;  // handles made since the reset
  int cancels = 0;

  void answer(uint32_t type, const fake_rq_answer_t &a) { answers[type].push_back(a); }
  std::vector<uint32_t> types() const {
    std::vector<uint32_t> out;
    for (const auto &c : calls) out.push_back(c.type);
    return out;
  }
};

inline fake_rq_state_t &fake_rq_state() {
  static fake_rq_state_t state;
  return state;
}

class fake_rq_hdl_t : public cm_rq_bhdl_t {
 public:
  explicit fake_rq_hdl_t(int n) : conn_(n) { ++fake_rq_state().live; }
  ~fake_rq_hdl_t() override { --fake_rq_state().live; }

  int32_t sql_exec(uint32_t yvtype, int64_t, tm_hdl_t *tm, sql_stmt_id_t *stmt_id, const char *cursor,
                   uint8_t flags, const char *text, sqlda_t *da1, sqlda_t *da2, void *extra, sql_ca_t *ca,
                   int32_t *) override {
    fake_rq_state_t &s = fake_rq_state();
    if (s.record) {
      fake_rq_call_t c = base(yvtype, tm);
      c.flags = flags;
      c.has_text = text != nullptr;
      if (text != nullptr) c.text = text;
      if (cursor != nullptr) c.cursor.assign(cursor, strnlen(cursor, 64));
      if (stmt_id != nullptr) c.id = *stmt_id, c.has_id = true;
      c.da1 = da1;
      c.da2 = da2;
      c.extra = extra;
      s.calls.push_back(c);
    }
    announced_ = false;
    int32_t rc = reply(yvtype, tm, da1, ca);
    if (null_piece_ && extra != nullptr) static_cast<sn_piece_t *>(extra)->position = -1;
    null_piece_ = false;
    return rc;
  }

  int32_t tm_exec(uint32_t yvtype, int64_t, tm_hdl_t *tm, sql_ca_t *ca) override {
    fake_rq_state_t &s = fake_rq_state();
    if (s.record) {
      fake_rq_call_t c = base(yvtype, tm);
      c.tm_request = true;
      s.calls.push_back(c);
    }
    announced_ = false;
    return reply(yvtype, tm, nullptr, ca);
  }

  void set_session(int32_t id) override {
    announced_ = true;
    session_ = id;
  }
  int32_t cancel() override { return ++fake_rq_state().cancels, 0; }
  int32_t peer_version() const override { return fake_rq_state().peer_version; }

 private:
  fake_rq_call_t base(uint32_t type, const tm_hdl_t *tm) const {
    fake_rq_call_t c;
    c.type = type;
    c.announced = announced_;
    c.session_id = session_;
    c.tm = tm;
    if (tm != nullptr) {
      c.isolation = tm->isolation;
      c.abort_mark = (tm->flags & TM_FLAG_ABORT) != 0;
    }
    c.conn = conn_;
    return c;
  }

  int32_t reply(uint32_t type, tm_hdl_t *tm, sqlda_t *da1, sql_ca_t *ca) {
    fake_rq_state_t &s = fake_rq_state();
    ca->sqlcode = 0;
    auto it = s.answers.find(type);
    if (it == s.answers.end() || it->second.empty()) return 0;
    fake_rq_answer_t a = it->second.front();
    it->second.pop_front();
    ca->sqlcode = a.sqlcode;
    std::memcpy(ca->sqlerrd, a.sqlerrd, sizeof ca->sqlerrd);
    std::snprintf(ca->command_function, sizeof ca->command_function, "%s", a.command_function.c_str());
    if (a.used >= 0 && da1 != nullptr) da1->used = a.used;
    if (a.type_of_col0 != 0 && da1 != nullptr && da1->type != nullptr) da1->type[0] = a.type_of_col0;
    if (a.rows >= 0) ca->sqlerrd[3] = a.rows;
    if (a.txn != 0 && tm != nullptr) tm->txn.a = a.txn;
    null_piece_ = a.null_piece;
    return ca->sqlcode;
  }

  int conn_ = 0;
  bool null_piece_ = false;
  bool announced_ = false;
  int32_t session_ = 0;
};

inline cm_rq_bhdl_t *fake_rq_factory(const char *connstr, const char *user, const char *, const char *options,
                                     sql_ca_t *ca, int32_t *error, int32_t tls, const void *user_info,
                                     int32_t user_info_len, int32_t) {
  fake_rq_state_t &s = fake_rq_state();
  s.last_connstr = connstr != nullptr ? connstr : "";
  s.last_options = options != nullptr ? options : "";
  s.last_user = user != nullptr ? user : "";
  s.last_user_info = user_info;
  s.last_user_info_len = user_info_len;
  s.last_tls = tls;
  if (s.fail_alloc) return nullptr;
  auto *h = new fake_rq_hdl_t(++s.made);
  std::snprintf(h->name, sizeof h->name, "%s", s.last_connstr.c_str());
  *error = s.connect_error;
  if (ca != nullptr) {
    ca->sqlcode = s.connect_error;
    ca->sqlerrd[6] = s.connect_caps;
  }
  return h;
}

inline void fake_rq_reset() {
  fake_rq_state() = fake_rq_state_t();
  cm_rq_set_factory(fake_rq_factory);
}
