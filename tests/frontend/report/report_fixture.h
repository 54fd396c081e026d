// Test helper for the executor and the report writer: the front end's state
// pointed at a scriptable database interface and at memory streams, so a
// test compares the exact bytes of the output and error streams.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/qrun_conn.h"
#include "frontend/qrun_exec.h"
#include "frontend/qrun_settings.h"
#include "frontend/qrun_state.h"
#include "frontend/qrun_var.h"
#include "frontend/report/report_break.h"
#include "frontend/report/report_format.h"
#include "frontend/report/report_layout.h"
#include "public/os/os_sys.h"
#include "tests/support/fake_db_if.h"

// BREAK ON `names` of `kind`, with SKIP `skip`, as the command passes them.
inline void break_on(int16_t kind, std::vector<const char *> names, int16_t skip) {
  std::vector<char *> v;
  for (const char *n : names) v.push_back(const_cast<char *>(n));
  v.push_back(nullptr);
  break_set(kind, v.data(), skip, static_cast<int>(names.size()));
}

// One DISPLAY item: {position, @column, text, variable}.
struct display_item_t {
  int16_t position;
  const char *at, *text, *variable;
};

// DISPLAY of `items` ON `on` (and `on_column`), as the command passes them.
inline void display_items(std::vector<display_item_t> items, int16_t on, const char *on_column = nullptr) {
  std::vector<int16_t> pos;
  std::vector<char *> at, texts, vars;
  for (const auto &it : items) {
    pos.push_back(it.position);
    at.push_back(const_cast<char *>(it.at));
    texts.push_back(const_cast<char *>(it.text));
    vars.push_back(const_cast<char *>(it.variable));
  }
  report_set_display(pos.data(), texts.data(), vars.data(), on, on_column, static_cast<int16_t>(items.size()),
                     at.data());
}

class report_fixture_t : public ::testing::Test {
 protected:
  fake_db_if_t db;
  qrun_settings_t settings;
  qrun_conn_rec_t rec;
  char *out_buf = nullptr, *err_buf = nullptr;
  size_t out_len = 0, err_len = 0;
  FILE *saved_out = nullptr, *saved_err = nullptr;
  std::string spool_name;  // the open spool file of spool_on()
  static int exit_status;

  static void record_exit(int status) { exit_status = status; }

  void SetUp() override {
    qrun_settings_init(&settings);
    settings.autocommit = 1;
    settings.default_isolation = settings.current_isolation = 1;
    qrun_settings = &settings;
    qrun_cur_conn = &rec;
    qrun_db_if = &db;
    saved_out = qrun_outfp;
    saved_err = qrun_errfp;
    qrun_outfp = open_memstream(&out_buf, &out_len);
    qrun_errfp = open_memstream(&err_buf, &err_len);
    qrun_sqlca = sql_ca_t{};
    exit_status = -1;
    os_set_program_exit(record_exit);
  }

  void TearDown() override {
    if (!spool_name.empty()) spooled();
    report_clear_columns();
    report_clear_titles(1);
    report_clear_titles(2);
    break_clear();
    compute_clear();
    report_clear_displays();
    qrun_var_clear_all();
    qrun_fetch_reset();
    qrun_param_input = nullptr;
    fclose(qrun_outfp);
    fclose(qrun_errfp);
    free(out_buf);
    free(err_buf);
    qrun_outfp = saved_out;
    qrun_errfp = saved_err;
    qrun_db_if = nullptr;
    qrun_cur_conn = nullptr;
    qrun_settings = nullptr;
    os_set_program_exit(nullptr);
  }

  std::string out() {
    fflush(qrun_outfp);
    return std::string(out_buf, out_len);
  }
  std::string err() {
    fflush(qrun_errfp);
    return std::string(err_buf, err_len);
  }
  // SPOOL to a fresh temporary file through the command's own road.
  void spool_on() {
    char name[] = "/tmp/qrun_fixture_spool_XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    spool_name = name;
    ASSERT_EQ(qrun_spool(&settings, QRUN_SPOOL_FILE, name), 0);
  }
  // SPOOL OFF, then the bytes the spool file received; the file is removed.
  std::string spooled() {
    qrun_spool(&settings, QRUN_SPOOL_OFF, nullptr);
    std::string s;
    FILE *f = fopen(spool_name.c_str(), "rb");
    if (f != nullptr) {
      char b[4096];
      size_t n;
      while ((n = fread(b, 1, sizeof b, f)) > 0) s.append(b, n);
      fclose(f);
    }
    unlink(spool_name.c_str());
    spool_name.clear();
    return s;
  }
  void clear_out() {
    fflush(qrun_outfp);
    rewind(qrun_outfp);
    fflush(qrun_outfp);
    out_len = 0;
  }
};

inline int report_fixture_t::exit_status = -1;
