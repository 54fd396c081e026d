// Test helper: a db_if_t that records connects, disconnects and isolation
// settings, refuses the connects and disconnects a test names, and answers
// every statement operation with success and no rows, except the start-up's
// identifier-case call, which gets its one row (IC_LOWER, IC_SENSITIVE). For
// the connection table and the settings; statements are scripted with the
// executor's fake.
#pragma once

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "esql/sql_ca.h"
#include "esql/sqlda.h"
#include "frontend/db_if.h"

class recording_db_if_t : public db_if_t {
 public:
  std::set<std::string> refuse;             // databases whose connect fails
  std::set<std::string> refuse_disconnect;  // names whose disconnect fails
  std::vector<std::string> log;

  int connect(const char *database, const char *, const char *, const char *name, const char *,
              qrun_conn_rec_t *, sql_ca_t *ca) override {
    log.push_back("connect " + std::string(database) + " " + (name != nullptr ? name : "-"));
    ca->sqlcode = refuse.count(database) ? -30061 : 0;
    return ca->sqlcode != 0;
  }
  int disconnect(qrun_conn_rec_t *, int kind, const char *name, sql_ca_t *ca) override {
    log.push_back("disconnect " + std::to_string(kind) + " " + (name != nullptr ? name : "-"));
    ca->sqlcode = name != nullptr && refuse_disconnect.count(name) ? -30031 : 0;
    return ca->sqlcode != 0;
  }
  int set_autocommit(qrun_conn_rec_t *, bool) override { return 0; }
  int set_isolation(qrun_conn_rec_t *, int level, sql_ca_t *ca) override {
    log.push_back("set_isolation " + std::to_string(level));
    ca->sqlcode = 0;
    return 0;
  }
  int prepare(qrun_conn_rec_t *, const char *text, sql_ca_t *ca) override {
    idcase_ = text != nullptr && strstr(text, "sql_get_idcase") != nullptr;
    ca->sqlcode = 0;
    return 0;
  }
  int describe(qrun_conn_rec_t *, sqlda_t *area, bool, sql_ca_t *ca) override {
    ca->sqlcode = 0;
    if (!idcase_ || area->columns < 2) return 0;
    area->used = 2;
    for (int i = 0; i < 2; i++) {
      area->type[i] = 1;
      area->length[i] = 20;
      if (area->names != nullptr) snprintf(area->names[i], 65, "%s", i == 0 ? "plain" : "quoted");
    }
    return 0;
  }
  int get_column_count(qrun_conn_rec_t *, int16_t *count, sql_ca_t *ca) override { return ok(ca, count); }
  int describe_param(qrun_conn_rec_t *, sqlda_t *, sql_ca_t *ca) override { return ok(ca); }
  int execute(qrun_conn_rec_t *, sqlda_t *, sqlda_t *, sql_ca_t *ca) override { return ok(ca); }
  int fetch(qrun_conn_rec_t *, sqlda_t *area, sql_ca_t *ca) override {
    ca->sqlcode = 100;
    ca->sqlerrd[3] = 0;
    if (!idcase_) return 1;
    idcase_ = false;
    snprintf(static_cast<char *>(area->data[0]), 20, "IC_LOWER");
    snprintf(static_cast<char *>(area->data[1]), 20, "IC_SENSITIVE");
    area->indicator[0][0] = area->indicator[1][0] = 0;
    ca->sqlerrd[3] = 1;
    return 1;
  }
  int get_data(qrun_conn_rec_t *, const char *, int32_t, int32_t, int32_t, char *, int32_t, int32_t *,
               sql_ca_t *) override {
    return 0;
  }
  int close(qrun_conn_rec_t *, sql_ca_t *ca, bool) override { return ok(ca); }
  int commit(qrun_conn_rec_t *, sql_ca_t *ca) override { return ok(ca); }
  int rollback(qrun_conn_rec_t *, sql_ca_t *ca) override { return ok(ca); }
  int set_connection(qrun_conn_rec_t *, const char *name, sql_ca_t *ca) override {
    log.push_back("set_connection " + std::string(name != nullptr ? name : "-"));
    ca->sqlcode = 0;
    return 0;
  }

 private:
  // Like the real interface, every operation starts from a cleared sqlcode.
  static int ok(sql_ca_t *ca, int16_t *count = nullptr) {
    ca->sqlcode = 0;
    if (count != nullptr) *count = -1;
    return 0;
  }
  bool idcase_ = false;
};
