// Test helper: a scriptable db_if_t. A test describes the result columns, the
// rows (values in their storage layouts), the parameters, the long values
// behind locators and the failures of single calls; every call is written to
// a log as one short line, so a test can compare the whole call order.
//
// Fetch hands out at most area->rows rows per call and reports 100 with the
// batch that reaches the end (10, 10, then 3 rows with 100 for 23 rows).
// Long values are read through get_data by their locator text, which a row
// holds in the long column's slot.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "esql/sql_ca.h"
#include "esql/sqlda.h"
#include "frontend/db_if.h"
#include "public/generic/sql_types.h"
#include "public/generic/tpconv.h"

struct fake_column_t {
  std::string name;
  uint16_t type = SQL_INTEGER;
  int32_t length = 4;     // declared length
  int32_t precision = 0;  // item 5
  int16_t scale = 0;      // item 6
  int16_t nullable = 1;   // item 9
  int16_t mode = 1;       // item 22 of a parameter: 1 IN, 2 INOUT, 4 OUT
};

struct fake_cell_t {
  bool null = false;
  std::string bytes;  // the value in its storage layout (a locator text for long columns)
};

using fake_row_t = std::vector<fake_cell_t>;

// Cells in storage layout.
inline fake_cell_t fake_null() { return fake_cell_t{true, std::string()}; }
inline fake_cell_t fake_raw(const void *p, size_t n) {
  return fake_cell_t{false, std::string(static_cast<const char *>(p), n)};
}
inline fake_cell_t fake_int(int32_t v) { return fake_raw(&v, 4); }
inline fake_cell_t fake_smallint(int16_t v) { return fake_raw(&v, 2); }
inline fake_cell_t fake_tinyint(int8_t v) { return fake_raw(&v, 1); }
inline fake_cell_t fake_bigint(int64_t v) { return fake_raw(&v, 8); }
inline fake_cell_t fake_real(float v) { return fake_raw(&v, 4); }
inline fake_cell_t fake_double(double v) { return fake_raw(&v, 8); }
// Text, terminated (the slot holds the terminator when it has room).
inline fake_cell_t fake_text(const std::string &s) { return fake_cell_t{false, s + std::string(1, '\0')}; }
// A value converted from text by the value layer: NUMERIC, MONEY, DATE, TIME, TIMESTAMP.
inline fake_cell_t fake_from_text(int32_t type, const std::string &text) {
  char buf[32] = {};
  int32_t n = sql_type_size(type, 0);
  tpe_dt_convert(SQL_CHAR, static_cast<int32_t>(text.size()) + 1, text.c_str(), nullptr, type, n, buf);
  return fake_raw(buf, static_cast<size_t>(n));
}
inline fake_cell_t fake_binary(const std::string &bytes) {
  int32_t n = static_cast<int32_t>(bytes.size());
  std::string s(reinterpret_cast<const char *>(&n), 4);
  return fake_cell_t{false, s + bytes};
}

struct fake_failure_t {
  std::string op;       // "prepare", "describe", "execute", "fetch", "commit", ...
  int nth = 1;          // the call of that operation that fails, from 1
  int32_t code = -1;    // sqlcode
  int32_t offset = 0;   // sqlerrd[4] (prepare's error offset)
  int32_t rows = 0;     // fetch only: rows delivered together with the error
  std::string message;  // empty: "fake failure"
};

class fake_db_if_t : public db_if_t {
 public:
  std::vector<fake_column_t> columns;  // the described result; empty: no result set
  std::vector<fake_row_t> rows;
  std::vector<fake_column_t> params;               // '?' parameters
  std::vector<fake_cell_t> out_values;             // written into OUT/INOUT parameters by execute
  std::map<std::string, std::string> long_values;  // locator -> whole value
  std::vector<fake_failure_t> failures;
  int32_t rows_processed = 0;  // sqlerrd[2] after execute
  double cost = 0, cardinality = 0;
  uint32_t tree_size = 0;
  bool set_estimates = false;  // prepare reports cost, cardinality and tree size

  std::vector<std::string> log;
  std::vector<std::vector<std::string>> param_values_seen;  // input values, as text, per execute
  std::vector<std::vector<int16_t>> param_inds_seen;

  std::string log_text() const {
    std::string s;
    for (const auto &l : log) s += l + "\n";
    return s;
  }

  int connect(const char *, const char *, const char *, const char *, const char *, qrun_conn_rec_t *,
              sql_ca_t *ca) override {
    return step("connect", ca);
  }
  int disconnect(qrun_conn_rec_t *, int kind, const char *, sql_ca_t *ca) override {
    return step("disconnect " + std::to_string(kind), ca);
  }
  int set_autocommit(qrun_conn_rec_t *, bool flag) override {
    log.push_back(std::string("set_autocommit ") + (flag ? "1" : "0"));
    return 0;
  }
  int set_isolation(qrun_conn_rec_t *, int level, sql_ca_t *ca) override {
    return step("set_isolation " + std::to_string(level), ca, "set_isolation");
  }
  int prepare(qrun_conn_rec_t *, const char *text, sql_ca_t *ca) override {
    next_row_ = 0;
    last_text_ = text ? text : "";
    int rc = step("prepare", ca);
    if (rc == 0 && set_estimates) {
      ca->cost = cost;
      ca->cardinality = cardinality;
      ca->tree_size = tree_size;
    }
    return rc;
  }
  int describe(qrun_conn_rec_t *, sqlda_t *area, bool is_call, sql_ca_t *ca) override {
    int rc = step(std::string("describe") + (is_call ? " call" : ""), ca, "describe");
    if (rc) return rc;
    fill(area, columns);
    return 0;
  }
  int get_column_count(qrun_conn_rec_t *, int16_t *count, sql_ca_t *ca) override {
    int rc = step("get_column_count", ca);
    *count = -1;
    return rc;
  }
  int describe_param(qrun_conn_rec_t *, sqlda_t *area, sql_ca_t *ca) override {
    int rc = step("describe_param", ca);
    if (rc) return rc;
    fill(area, params);
    return 0;
  }
  int execute(qrun_conn_rec_t *, sqlda_t *in, sqlda_t *, sql_ca_t *ca) override {
    int rc = step("execute", ca);
    if (in) record_params(in);
    if (rc) return rc;
    ca->sqlerrd[2] = rows_processed;
    if (in) write_out_values(in);
    return 0;
  }
  int fetch(qrun_conn_rec_t *, sqlda_t *area, sql_ca_t *ca) override {
    ca->sqlcode = 0;
    ca->sqlerrd[3] = 0;
    calls_["fetch"]++;
    int32_t want = area->rows > 0 ? area->rows : 1;
    const fake_failure_t *f = failure("fetch");
    size_t left = rows.size() - next_row_;
    int32_t n = static_cast<int32_t>(left < static_cast<size_t>(want) ? left : static_cast<size_t>(want));
    if (f && f->rows < n) n = f->rows;
    for (int32_t r = 0; r < n; r++) put_row(area, r, rows[next_row_ + r]);
    next_row_ += static_cast<size_t>(n);
    ca->sqlerrd[3] = n;
    if (f) {
      fail(ca, *f);
    } else if (n < want) {
      ca->sqlcode = 100;
    }
    log.push_back("fetch " + std::to_string(n) + (ca->sqlcode ? " " + std::to_string(ca->sqlcode) : ""));
    return ca->sqlcode != 0;
  }
  int get_data(qrun_conn_rec_t *, const char *value, int32_t offset, int32_t, int32_t type, char *buffer,
               int32_t size, int32_t *length, sql_ca_t *ca) override {
    std::string locator = value ? std::string(value, strnlen(value, 64)) : std::string();
    int rc = step("get_data " + locator + " " + std::to_string(offset) + " " + std::to_string(type), ca,
                  "get_data");
    if (rc) return rc;
    auto it = long_values.find(locator);
    if (it == long_values.end()) {
      *length = -1;
      if (size > 0) buffer[0] = '\0';
      return 0;
    }
    const std::string &v = it->second;
    size_t at = offset < 0 ? 0 : static_cast<size_t>(offset);
    size_t rest = at < v.size() ? v.size() - at : 0;
    if (type == SQL_BINARY) {
      // A piece of up to 65,500 bytes with its count word in front.
      size_t n = rest < 65500 ? rest : 65500;
      if (static_cast<size_t>(size) < n + 4) {
        ca->sqlcode = -30008;
        snprintf(ca->msg, sizeof ca->msg, "buffer too small");
        return 1;
      }
      int32_t c = static_cast<int32_t>(n);
      memcpy(buffer, &c, 4);
      memcpy(buffer + 4, v.data() + at, n);
      *length = c + 4;
      return 0;
    }
    size_t n = rest < static_cast<size_t>(size) ? rest : static_cast<size_t>(size);
    memcpy(buffer, v.data() + at, n);
    if (n < static_cast<size_t>(size)) buffer[n] = '\0';
    *length = static_cast<int32_t>(type == SQL_CATCHAR ? n / 2 : n);
    return 0;
  }
  int close(qrun_conn_rec_t *, sql_ca_t *ca, bool close) override {
    return step(std::string("close ") + (close ? "1" : "0"), ca, "close");
  }
  int commit(qrun_conn_rec_t *, sql_ca_t *ca) override { return step("commit", ca); }
  int rollback(qrun_conn_rec_t *, sql_ca_t *ca) override { return step("rollback", ca); }
  int set_connection(qrun_conn_rec_t *, const char *name, sql_ca_t *ca) override {
    return step(std::string("set_connection ") + (name != nullptr ? name : "-"), ca, "set_connection");
  }

  const std::string &last_text() const { return last_text_; }
  // Forgets the calls made so far, so a failure's nth counts from here.
  void reset_calls() {
    calls_.clear();
    log.clear();
    next_row_ = 0;
  }

 private:
  std::map<std::string, int> calls_;
  size_t next_row_ = 0;
  std::string last_text_;

  const fake_failure_t *failure(const std::string &op) {
    for (const auto &f : failures)
      if (f.op == op && f.nth == calls_[op]) return &f;
    return nullptr;
  }
  void fail(sql_ca_t *ca, const fake_failure_t &f) {
    ca->sqlcode = f.code;
    ca->sqlerrd[4] = f.offset;
    snprintf(ca->msg, sizeof ca->msg, "%s", f.message.empty() ? "fake failure" : f.message.c_str());
    ca->msg_len = static_cast<int16_t>(strlen(ca->msg));
  }
  int step(const std::string &entry, sql_ca_t *ca, const std::string &op = std::string()) {
    const std::string key = op.empty() ? entry : op;
    calls_[key]++;
    log.push_back(entry);
    ca->sqlcode = 0;
    ca->msg[0] = '\0';
    ca->msg_len = 0;
    if (const fake_failure_t *f = failure(key)) {
      fail(ca, *f);
      return 1;
    }
    return 0;
  }
  static void fill(sqlda_t *area, const std::vector<fake_column_t> &cols) {
    int16_t n = static_cast<int16_t>(cols.size());
    if (n > area->columns) {
      area->used = static_cast<int16_t>(-n);
      return;
    }
    area->used = n;
    for (int16_t i = 0; i < n; i++) {
      const fake_column_t &c = cols[static_cast<size_t>(i)];
      area->type[i] = c.type;
      area->length[i] = c.length;
      if (area->attr5) area->attr5[i] = c.precision;
      if (area->attr6) area->attr6[i] = c.scale;
      if (area->attr9) area->attr9[i] = c.nullable;
      if (area->attr22) area->attr22[i] = c.mode;
      if (area->names && area->name_len > 0)
        snprintf(area->names[i], static_cast<size_t>(area->name_len), "%s", c.name.c_str());
    }
  }
  static void put_row(sqlda_t *area, int32_t r, const fake_row_t &row) {
    for (int i = 0; i < area->columns && static_cast<size_t>(i) < row.size(); i++) {
      const fake_cell_t &c = row[static_cast<size_t>(i)];
      int32_t stride = area->length[i];
      char *slot = static_cast<char *>(area->data[i]) + static_cast<size_t>(r) * static_cast<size_t>(stride);
      int32_t size = sql_type_size(area->type[i], area->length[i]);
      if (size < stride) size = stride;
      memset(slot, 0, static_cast<size_t>(stride));
      size_t n = c.bytes.size() < static_cast<size_t>(size) ? c.bytes.size() : static_cast<size_t>(size);
      if (!c.null) memcpy(slot, c.bytes.data(), n);
      if (area->indicator && area->indicator[i]) area->indicator[i][r] = c.null ? -1 : 0;
    }
  }
  void record_params(sqlda_t *in) {
    std::vector<std::string> vals;
    std::vector<int16_t> inds;
    for (int i = 0; i < in->columns; i++) {
      int16_t ind = in->indicator && in->indicator[i] ? in->indicator[i][0] : 0;
      inds.push_back(ind);
      char text[256] = {};
      if (ind != -1 && in->data[i]) {
        if (in->type[i] == SQL_CHAR)
          snprintf(text, sizeof text, "%s", static_cast<const char *>(in->data[i]));
        else if (in->type[i] == SQL_BINARY)
          tpe_binary_to_text(in->data[i], sizeof text, text);
        else
          tpe_dt_convert(in->type[i], in->length[i], in->data[i], nullptr, SQL_CHAR, sizeof text, text);
      }
      vals.push_back(text);
    }
    param_values_seen.push_back(vals);
    param_inds_seen.push_back(inds);
  }
  void write_out_values(sqlda_t *in) {
    size_t k = 0;
    for (int i = 0; i < in->columns && k < out_values.size(); i++) {
      int16_t mode = in->attr22 ? in->attr22[i] : 1;
      if (mode != 2 && mode != 4) continue;
      const fake_cell_t &c = out_values[k++];
      memcpy(in->data[i], c.bytes.data(), c.bytes.size());
      if (in->indicator && in->indicator[i]) in->indicator[i][0] = c.null ? -1 : 0;
    }
  }
};
