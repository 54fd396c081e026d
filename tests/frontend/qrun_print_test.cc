// The pager: what each mode writes to the screen and to the spool under
// REPORT, spooling, DISPLAY OUTPUT and LINESIZE, and the pause at a full
// terminal page.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frontend/lang/qrun_lex.h"
#include "frontend/qrun_file.h"
#include "frontend/qrun_print.h"
#include "frontend/qrun_settings.h"
#include "frontend/qrun_state.h"

namespace {

// The system's answer, saved before any fixture puts its fake in place.
int (*const real_is_terminal)(FILE *) = qrun_is_terminal;

bool fake_terminal = false;
int is_terminal(FILE *) { return fake_terminal ? 1 : 0; }

std::string contents(FILE *fp) {
  fflush(fp);
  std::string s;
  rewind(fp);
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, fp)) > 0) s.append(buf, n);
  return s;
}

class PagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qrun_settings = qrun_settings_init(&settings_);
    out_ = tmpfile();
    qrun_outfp = out_;
    qrun_main_input = stdin;
    qrun_is_terminal = is_terminal;
    fake_terminal = false;
    qrun_page_lines = 0;
    qrun_quit_flag = 0;
    char tmpl[] = "/tmp/qrun_pager_XXXXXX";
    int fd = mkstemp(tmpl);
    close(fd);
    spool_path_ = tmpl;
  }
  void TearDown() override {
    stop_spool();
    qrun_outfp = stdout;
    qrun_main_input = nullptr;
    qrun_pager_answer_fp = nullptr;
    if (answers_ != nullptr) fclose(answers_);
    fclose(out_);
    unlink(spool_path_.c_str());
    qrun_settings = nullptr;
  }

  void start_spool() {
    qrun_file_init(&spool_, spool_path_.c_str(), 0);
    qrun_spool_file = &spool_;
  }
  void stop_spool() {
    if (qrun_spool_file == nullptr) return;
    qrun_file_release(&spool_);
    qrun_spool_file = nullptr;
  }
  std::string spooled() {
    stop_spool();
    FILE *f = fopen(spool_path_.c_str(), "rb");
    if (f == nullptr) return "";
    std::string s = contents(f);
    fclose(f);
    return s;
  }
  std::string screen() { return contents(out_); }
  void answer(const char *text) {
    answers_ = fmemopen(const_cast<char *>(text), strlen(text), "r");
    qrun_pager_answer_fp = answers_;
  }

  qrun_settings_t settings_;
  qrun_file_t spool_;
  std::string spool_path_;
  FILE *out_ = nullptr;
  FILE *answers_ = nullptr;
};

TEST_F(PagerTest, ModesAgainstReportSpoolAndDisplayOutput) {
  struct {
    int16_t mode;
    int16_t report_off;
    bool spool;
    int32_t display_output;
    const char *screen;
    const char *spool_text;
  } cases[] = {
      {0, 0, false, 1, "\n\nab\n", ""},
      {3, 0, false, 1, "\n\nab\n", ""},
      {1, 0, false, 1, "", ""},
      {2, 0, false, 1, "", ""},
      {0, 0, true, 1, "\n\nab\n", ""},
      {1, 0, true, 1, "", ""},
      {2, 0, true, 1, "", ""},
      {3, 0, true, 1, "\n\nab\n", "ab\n"},
      {0, 1, true, 1, "\n\nab\n", "ab\n"},
      {1, 1, true, 1, "", "ab\n\n"},
      {2, 1, true, 1, "", "ab\n\n"},
      {3, 1, true, 1, "\n\nab\n", "ab\n"},
      {3, 0, true, 0, "", "ab\n"},
      {0, 1, true, 0, "", "ab\n"},
      {0, 0, true, 0, "", ""},
      {0, 0, false, 0, "\n\nab\n", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " report_off " << c.report_off << " spool "
                                    << c.spool << " display " << c.display_output);
    settings_.report_off = c.report_off;
    settings_.display_output = c.display_output;
    ftruncate(fileno(out_), 0);
    rewind(out_);
    if (c.spool) start_spool();
    EXPECT_EQ(1, qrun_print("\n\nab\n", c.mode));
    EXPECT_EQ(c.screen, screen());
    EXPECT_EQ(c.spool_text, spooled());
    unlink(spool_path_.c_str());
  }
}

TEST_F(PagerTest, ModeOneEmptiesTheCommandText) {
  strcpy(qrun_cmd_text, "SHOW ALL");
  qrun_cmd_text_end = qrun_cmd_text + 8;
  qrun_print("SHOW ALL", 1);
  EXPECT_STREQ("", qrun_cmd_text);
  EXPECT_EQ(qrun_cmd_text, qrun_cmd_text_end);
}

TEST_F(PagerTest, ReportLinesWrapAtLinesizeAndCountByLength) {
  fake_terminal = true;
  start_spool();
  std::string line(200, 'x');
  line += "\n";
  EXPECT_EQ(1, qrun_print(line.c_str(), 3));
  std::string a(78, 'x'), c(44, 'x');
  EXPECT_EQ(a + "\n" + a + "\n" + c + "\n", screen());
  EXPECT_EQ(a + "\n" + a + "\n" + c + "\n", spooled());
  EXPECT_EQ(3, qrun_page_lines.load());
}

// On the screen as in the spool: a line is never cut at a width counted
// across the end of the line before it.
TEST_F(PagerTest, PiecesEndEarlyAtAnEmbeddedNewline) {
  settings_.line_size = 5;
  start_spool();
  qrun_print("abc\ndefgh", 3);
  EXPECT_EQ("abc\ndefgh\n", screen());
  EXPECT_EQ("abc\ndefgh\n", spooled());
}

// LINESIZE 65535 read as int16 is -1, and sql_conf may say -3: nothing is
// wrapped, every text counts one line, and nothing divides by zero.
TEST_F(PagerTest, LinesizeBelowOneWrapsNothing) {
  for (int32_t size : {0, -1, -3}) {
    SCOPED_TRACE(size);
    settings_.line_size = size;
    fake_terminal = true;
    qrun_page_lines = 0;
    ftruncate(fileno(out_), 0);
    rewind(out_);
    start_spool();
    std::string line(300, 'y');
    EXPECT_EQ(1, qrun_print(line.c_str(), 3));
    EXPECT_EQ(line, screen());
    EXPECT_EQ(line, spooled());
    EXPECT_EQ(1, qrun_page_lines.load());
  }
}

TEST_F(PagerTest, PauseBeforeTheTextThatCrossesTwentyLines) {
  fake_terminal = true;
  answer("\nQuit anyway\nq\n");
  for (int i = 0; i < 20; i++) ASSERT_EQ(1, qrun_print("m\n", 0));
  const std::string pause = "\npress <return> to continue or <q> to quit. \n";
  std::string twenty;
  for (int i = 0; i < 20; i++) twenty += "m\n";
  EXPECT_EQ(twenty, screen());
  EXPECT_EQ(1, qrun_print("21\n", 0));  // empty answer: go on, count from 0
  EXPECT_EQ(pause + "21\n", screen().substr(40));
  EXPECT_EQ(0, qrun_page_lines.load());
  for (int i = 0; i < 20; i++) qrun_print("m\n", 0);
  EXPECT_EQ(1, qrun_print("Q\n", 0));  // an upper-case Q goes on
  for (int i = 0; i < 20; i++) qrun_print("m\n", 0);
  start_spool();
  size_t before = screen().size();
  EXPECT_EQ(0, qrun_print("not shown\n", 3));  // a lower-case q stops
  EXPECT_EQ(1, qrun_quit_flag.load());
  EXPECT_EQ(pause, screen().substr(before));
  EXPECT_EQ("", spooled());
}

// A listing writes a line in pieces: the line counts once, however many
// pieces make it, and the pause waits for its end.
TEST_F(PagerTest, ALineWrittenInPiecesCountsOnceAndIsNeverCut) {
  fake_terminal = true;
  answer("\n");
  std::string want;
  for (int i = 0; i < 25; i++) {
    for (const char *piece : {"column ", "c", " format ", "\"x\"", " heading ", "\"h\" \n"}) {
      ASSERT_EQ(1, qrun_print(piece, 0));
      if (i == 20 && strcmp(piece, "column ") == 0) want += "\npress <return> to continue or <q> to quit. \n";
      want += piece;
    }
  }
  EXPECT_EQ(want, screen());
  // A line longer than LINESIZE counts each wrapped part, from where the
  // piece before it left the line.
  qrun_page_lines = 0;
  qrun_print(std::string(70, 'a').c_str(), 0);
  qrun_print((std::string(100, 'b') + "\n\n").c_str(), 0);
  EXPECT_EQ(4, qrun_page_lines.load());
}

TEST_F(PagerTest, EndOfInputAtThePauseAnswersQuit) {
  fake_terminal = true;
  answer("");
  qrun_page_lines = 20;
  EXPECT_EQ(0, qrun_print("x\n", 0));
  EXPECT_EQ(1, qrun_quit_flag.load());
}

TEST_F(PagerTest, NoPauseOffTerminalWithPauseOffOrWhileTheScreenIsMuted) {
  // Not a terminal: nothing is counted.
  for (int i = 0; i < 30; i++) qrun_print("m\n", 0);
  EXPECT_EQ(0, qrun_page_lines.load());
  fake_terminal = true;
  settings_.pause = 0;
  for (int i = 0; i < 30; i++) qrun_print("m\n", 0);
  settings_.pause = 1;
  settings_.display_output = 0;
  start_spool();
  for (int i = 0; i < 30; i++) qrun_print("m\n", 3);
  EXPECT_EQ(60u * 2, screen().size());
  EXPECT_EQ(std::string::npos, screen().find("press"));
  EXPECT_EQ(0, qrun_quit_flag.load());
}

// A result's printing holds the memo: each stream keeps its own answer, and
// once released a stream whose descriptor now names another file is asked
// again.
TEST(TerminalMemo, AnswersPerStreamAndForgetsWhenReleased) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  FILE *tty = fopen(ptsname(master), "r");
  ASSERT_NE(tty, nullptr);
  FILE *file = tmpfile();
  ASSERT_NE(file, nullptr);
  {
    qrun_terminal_memo_t memo;
    for (int round = 0; round < 2; round++) {
      EXPECT_EQ(real_is_terminal(tty), 1);
      EXPECT_EQ(real_is_terminal(file), 0);
    }
  }
  ASSERT_GE(dup2(fileno(file), fileno(tty)), 0);  // as a reopen between commands would
  EXPECT_EQ(real_is_terminal(tty), 0);
  {
    qrun_terminal_memo_t memo;
    EXPECT_EQ(real_is_terminal(tty), 0);
  }
  fclose(file);
  fclose(tty);
  close(master);
}

TEST_F(PagerTest, PagePromptForHelp) {
  answer("q\nx\n");
  EXPECT_EQ(1, qrun_page_prompt());
  EXPECT_EQ(0, qrun_page_prompt());
  EXPECT_EQ(0, qrun_page_lines.load());
  EXPECT_EQ(0, qrun_quit_flag.load());
  settings_.pause = 0;
  size_t before = screen().size();
  EXPECT_EQ(0, qrun_page_prompt());
  EXPECT_EQ(before, screen().size());
}

}  // namespace
