// Test helper for the tool modules: captures the front end's output and
// error streams in memory, runs each test in a fresh scratch directory (the
// temporary files of EDIT and RUN land in the current directory) and starts
// every test with an empty history and variable table.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "frontend/qrun_history.h"
#include "frontend/qrun_state.h"
#include "frontend/qrun_var.h"
#include "tests/support/test_fs.h"

class tool_test_t : public ::testing::Test {
 protected:
  void SetUp() override {
    getcwd(saved_cwd_, sizeof saved_cwd_);
    strcpy(dir_, "/tmp/qrun_tool_XXXXXX");
    ASSERT_NE(mkdtemp(dir_), nullptr);
    ASSERT_EQ(chdir(dir_), 0);
    out_ = open_memstream(&out_buf_, &out_len_);
    err_ = open_memstream(&err_buf_, &err_len_);
    qrun_outfp = out_;
    qrun_errfp = err_;
    qrun_history_init(qrun_history);
    qrun_var_clear_all();
  }
  void TearDown() override {
    hist_clear();
    qrun_history_init(qrun_history);
    qrun_var_clear_all();
    qrun_outfp = stdout;
    qrun_errfp = stderr;
    fclose(out_);
    fclose(err_);
    free(out_buf_);
    free(err_buf_);
    chdir(saved_cwd_);
    test_remove_tree(dir_);
  }
  // Output written so far; the buffer starts again empty.
  std::string out() { return take(out_, &out_buf_, &out_len_); }
  std::string err() { return take(err_, &err_buf_, &err_len_); }

  static void write_file(const std::string &name, const std::string &content, int mode = 0644) {
    FILE *f = fopen(name.c_str(), "wb");
    ASSERT_NE(f, nullptr) << name;
    fwrite(content.data(), 1, content.size(), f);
    fclose(f);
    chmod(name.c_str(), mode);
  }
  static std::string read_file(const std::string &name) {
    std::string s;
    FILE *f = fopen(name.c_str(), "rb");
    if (f == nullptr) return "<missing>";
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    fclose(f);
    return s;
  }
  static bool exists(const std::string &name) {
    struct stat st;
    return lstat(name.c_str(), &st) == 0;
  }
  // Texts of the history, oldest first, as "number:text".
  static std::string history_dump() {
    std::string s;
    const qrun_history_t *h = qrun_history;
    for (int32_t slot = h->oldest; slot != h->newest;) {
      slot = (slot + 1) % QRUN_HIST_SLOTS;
      s += std::to_string(h->entries[slot].number) + ":" + h->entries[slot].text + "|";
    }
    return s;
  }

  char dir_[64] = {};

 private:
  static std::string take(FILE *f, char **buf, size_t *len) {
    fflush(f);
    std::string s(*buf, *len);
    rewind(f);
    fflush(f);
    // open_memstream keeps its size at the position: start again at 0.
    *len = 0;
    return s;
  }
  char saved_cwd_[4096] = {};
  FILE *out_ = nullptr, *err_ = nullptr;
  char *out_buf_ = nullptr, *err_buf_ = nullptr;
  size_t out_len_ = 0, err_len_ = 0;
};
