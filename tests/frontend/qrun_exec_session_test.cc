// The executor inside a whole session: under -s the answers to parameter
// prompts are the script's lines after the statement, never what standard
// input held before the script took its place.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frontend/qrun_rt_seam.h"
#include "frontend/qrun_session.h"
#include "public/generic/sql_types.h"
#include "tests/support/qrun_session.h"
#include "tests/support/recording_db_if.h"
#include "tests/support/test_fs.h"

namespace {

// Every statement with a '?' has one nullable INTEGER parameter; each execute
// with parameters appends "<indicator>:<value>" to "params.txt".
class param_db_t : public recording_db_if_t {
 public:
  int prepare(qrun_conn_rec_t *rec, const char *text, sql_ca_t *ca) override {
    has_param_ = text != nullptr && strchr(text, '?') != nullptr;
    return recording_db_if_t::prepare(rec, text, ca);
  }
  int describe_param(qrun_conn_rec_t *, sqlda_t *area, sql_ca_t *ca) override {
    ca->sqlcode = 0;
    area->used = 0;
    if (!has_param_ || area->columns < 1) return 0;
    area->used = 1;
    area->type[0] = SQL_INTEGER;
    area->length[0] = 4;
    if (area->attr5 != nullptr) area->attr5[0] = 10;
    if (area->attr9 != nullptr) area->attr9[0] = 1;
    if (area->attr22 != nullptr) area->attr22[0] = 1;
    return 0;
  }
  int execute(qrun_conn_rec_t *, sqlda_t *in, sqlda_t *, sql_ca_t *ca) override {
    ca->sqlcode = 0;
    if (in == nullptr || in->columns < 1) return 0;
    FILE *f = fopen("params.txt", "a");
    if (f == nullptr) return 0;
    int16_t ind = in->indicator[0] != nullptr ? in->indicator[0][0] : 0;
    int32_t v = 0;
    if (ind != -1) memcpy(&v, in->data[0], sizeof v);
    fprintf(f, "%d:%d\n", ind, ind == -1 ? 0 : v);
    fclose(f);
    return 0;
  }

 private:
  bool has_param_ = false;
};

int32_t make_param_db(db_if_t **out) {
  *out = new param_db_t();
  return 0;
}
int32_t no_isolation(int32_t, sql_ca_t *) { return 0; }
int32_t isolation_one() { return 1; }

void install_fakes() {
  qrun_make_db_if = make_param_db;
  qrun_rt_set_isolation = no_isolation;
  qrun_rt_get_isolation = isolation_one;
}

TEST(ExecSession, ScriptLinesAnswerTheParameterPrompts) {
  char tmpl[] = "/tmp/qrun_exec_sess_XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::string script = dir + "/params.sql";
  FILE *f = fopen(script.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs(
      "insert into t values (?);\nn\n42\ninsert into t values (?);\ny\n"
      "insert into t values (?);\nn\n9\nshow echo\n",
      f);
  fclose(f);
  session_options_t o;
  o.input = "y\n7\n";  // what standard input held: never read under -s
  o.cwd = dir;
  o.env = {{"YV_USER", "u"}, {"TPEROOT", dir}};
  o.setup = install_fakes;
  session_result_t r = run_session(qrun_main, {"-s", script, "db"}, o);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0);
  FILE *p = fopen((dir + "/params.txt").c_str(), "r");
  std::string seen;
  if (p != nullptr) {
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) seen.append(buf, n);
    fclose(p);
  }
  EXPECT_EQ(seen, "0:42\n-1:0\n0:9\n") << r.out;
  // The line after the answers is read as a command again.
  EXPECT_NE(r.out.find("ECHO"), std::string::npos) << r.out;
  test_remove_tree(dir);
}

}  // namespace
