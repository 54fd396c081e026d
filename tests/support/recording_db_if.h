// Test helper: a db_if_t that records connects, disconnects and isolation
// settings, refuses the connects and disconnects a test names, and answers
// every statement operation with success and no rows. For the connection
// table and the settings; statements are scripted with the executor's fake.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "esql/sql_ca.h"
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
  int prepare(qrun_conn_rec_t *, const char *, sql_ca_t *) override { return 0; }
  int describe(qrun_conn_rec_t *, sqlda_t *, bool, sql_ca_t *) override { return 0; }
  int get_column_count(qrun_conn_rec_t *, int16_t *, sql_ca_t *) override { return 0; }
  int describe_param(qrun_conn_rec_t *, sqlda_t *, sql_ca_t *) override { return 0; }
  int execute(qrun_conn_rec_t *, sqlda_t *, sqlda_t *, sql_ca_t *) override { return 0; }
  int fetch(qrun_conn_rec_t *, sqlda_t *, sql_ca_t *) override { return 0; }
  int get_data(qrun_conn_rec_t *, const char *, int32_t, int32_t, int32_t, char *, int32_t, int32_t *,
               sql_ca_t *) override {
    return 0;
  }
  int close(qrun_conn_rec_t *, sql_ca_t *, bool) override { return 0; }
  int commit(qrun_conn_rec_t *, sql_ca_t *) override { return 0; }
  int rollback(qrun_conn_rec_t *, sql_ca_t *) override { return 0; }
};
