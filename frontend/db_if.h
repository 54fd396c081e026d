// The front end's one door to the database: connects, statement steps and
// transaction ends all go through db_if_t, whose one implementation maps them
// onto the embedded-SQL runtime (db_esql_if.h). Tests script it with a fake.
//
// Contract: every operation but connect takes the caller's connection record
// first; every operation reports through the caller's sql_ca_t and returns 0
// for success and nonzero when the sqlcode is nonzero.
#pragma once

#include <cstdint>

struct qrun_conn_rec_t;
struct sql_ca_t;
struct sqlda_t;

class db_if_t {
 public:
  db_if_t() = default;
  db_if_t(const db_if_t &) = delete;
  db_if_t &operator=(const db_if_t &) = delete;

  // Slot order is fixed; the destructor comes last.
  virtual int connect(const char *database, const char *user, const char *password, const char *conn_name,
                      const char *options, qrun_conn_rec_t *rec, sql_ca_t *ca) = 0;
  // kind: 0 by name, 1 ALL, 2 DEFAULT, 3 CURRENT.
  virtual int disconnect(qrun_conn_rec_t *rec, int kind, const char *name, sql_ca_t *ca) = 0;
  virtual int set_autocommit(qrun_conn_rec_t *rec, bool flag) = 0;
  virtual int set_isolation(qrun_conn_rec_t *rec, int level, sql_ca_t *ca) = 0;
  virtual int prepare(qrun_conn_rec_t *rec, const char *text, sql_ca_t *ca) = 0;
  virtual int describe(qrun_conn_rec_t *rec, sqlda_t *area, bool is_call, sql_ca_t *ca) = 0;
  virtual int get_column_count(qrun_conn_rec_t *rec, int16_t *count, sql_ca_t *ca) = 0;
  virtual int describe_param(qrun_conn_rec_t *rec, sqlda_t *area, sql_ca_t *ca) = 0;
  virtual int execute(qrun_conn_rec_t *rec, sqlda_t *in, sqlda_t *out, sql_ca_t *ca) = 0;
  virtual int fetch(qrun_conn_rec_t *rec, sqlda_t *area, sql_ca_t *ca) = 0;
  // value: the long column's locator from the fetched row; column is unused;
  // *length is -1 for NULL (the buffer is then emptied).
  virtual int get_data(qrun_conn_rec_t *rec, const char *value, int32_t offset, int32_t column, int32_t type,
                       char *buffer, int32_t size, int32_t *length, sql_ca_t *ca) = 0;
  // Nothing is sent unless close is true.
  virtual int close(qrun_conn_rec_t *rec, sql_ca_t *ca, bool close) = 0;
  virtual int commit(qrun_conn_rec_t *rec, sql_ca_t *ca) = 0;
  virtual int rollback(qrun_conn_rec_t *rec, sql_ca_t *ca) = 0;
  // Makes the connection of that name the one statements run on.
  virtual int set_connection(qrun_conn_rec_t *rec, const char *name, sql_ca_t *ca) = 0;
  virtual ~db_if_t() = default;
};
