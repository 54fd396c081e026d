// The command history: the ring, numbering, the HISTORY listing, LIST,
// SAVE, GET and EDIT.
#include "frontend/qrun_history.h"

#include <string>
#include <vector>

#include "frontend/qrun_file.h"
#include "tests/frontend/tool_test_util.h"

namespace {

// The history functions work on one ring behind the global qrun_history. Texts go in through
// hist_add, GET or EDIT, numbers come back through find, and what a call prints is read with out()
// or err(). out() returns only the text written since it was last read, so the checks must follow
// the calls in order.
class HistoryTest : public tool_test_t {
 protected:
  // Each text carries a number, so find can show that number and entry still match; on a fresh
  // history this holds when the range starts at 1. A failed ASSERT_EQ leaves this helper, not the
  // calling test.
  static void add_numbered(int from, int to) {
    for (int i = from; i <= to; i++) ASSERT_EQ(hist_add(("select " + std::to_string(i) + ";").c_str()), 0);
  }
  // hist_find writes the resolved number back through its pointer, so a relative request shows the
  // absolute number it met: with three entries, -1 gives "3:select 3;". A failure gives the status
  // instead.
  static std::string find(int32_t n) {
    char buf[QRUN_FILE_TEXT_MAX + 1];
    int32_t status = hist_find(&n, buf, sizeof buf);
    return status == 0 ? std::to_string(n) + ":" + buf : "status " + std::to_string(status);
  }
};

TEST_F(HistoryTest, AddRefusesEmptyAndUnprintableTexts) {
  EXPECT_EQ(hist_add(""), QRUN_ST_NOT_ADDED);
  EXPECT_EQ(hist_add(nullptr), QRUN_ST_NOT_ADDED);
  EXPECT_EQ(hist_add("\x01select"), QRUN_ST_NOT_ADDED);
  EXPECT_EQ(hist_add("\tselect 1;"), 0);
  EXPECT_EQ(hist_add("\nselect 2;"), 0);
  EXPECT_EQ(history_dump(), "1:\tselect 1;|2:\nselect 2;|");
}

TEST_F(HistoryTest, FindByNumber) {
  // An empty history has its own status, 7, while a number outside a filled one gives 4. Negative
  // numbers count back from the newest: with three entries -3 is 3 + 1 - 3 = 1, and -4 would be 0,
  // which no entry has.
  EXPECT_EQ(find(1), "status 7");
  add_numbered(1, 3);
  struct {
    int32_t n;
    const char *found;
  } cases[] = {
      {1, "1:select 1;"}, {3, "3:select 3;"}, {-1, "3:select 3;"}, {-3, "1:select 1;"},
      {0, "status 4"},    {4, "status 4"},    {-4, "status 4"},    {-100, "status 4"},
  };
  for (const auto &c : cases) EXPECT_EQ(find(c.n), c.found) << c.n;
}

TEST_F(HistoryTest, RingKeeps250AndDropsTheOldest) {
  add_numbered(1, 250);
  EXPECT_EQ(find(1), "1:select 1;");
  add_numbered(251, 251);
  EXPECT_EQ(find(1), "status 4");
  EXPECT_EQ(find(2), "2:select 2;");
  EXPECT_EQ(find(251), "251:select 251;");
  // After 600 adds the oldest of the 250 kept entries is 600 - 250 + 1 = 351, so 350 is gone and
  // -250 still reaches 351.
  add_numbered(252, 600);
  EXPECT_EQ(find(351), "351:select 351;");
  EXPECT_EQ(find(350), "status 4");
  EXPECT_EQ(find(-250), "351:select 351;");
}

TEST_F(HistoryTest, NumbersStayWholePast32767) {
  qrun_history->counter = 40000;
  add_numbered(1, 2);
  EXPECT_EQ(find(40002), "40002:select 2;");
  EXPECT_EQ(find(-2), "40001:select 1;");
  EXPECT_EQ(hist_list(40001), 0);
  EXPECT_EQ(out(), "select 1;\n");
}

TEST_F(HistoryTest, SizeWindowAndClear) {
  EXPECT_EQ(hist_set_size(251), QRUN_ST_HIST_TOO_BIG);
  EXPECT_EQ(hist_set_size(0), QRUN_ST_HIST_TOO_SMALL);
  EXPECT_EQ(hist_set_lines(0), QRUN_ST_BAD_LINES);
  EXPECT_EQ(qrun_history->size, 250);
  EXPECT_EQ(qrun_history->command_lines, 10);
  add_numbered(1, 10);
  EXPECT_EQ(hist_set_size(2), 0);
  EXPECT_EQ(hist_show(), 0);
  EXPECT_EQ(out(), "      9  select 9;\n     10  select 10;\n");
  EXPECT_EQ(hist_list(5), QRUN_ST_BAD_NUMBER);
  EXPECT_EQ(out(), "Specified List number 5 not found.\n");
  hist_clear();
  EXPECT_EQ(hist_show(), QRUN_ST_HIST_EMPTY);
  // Clearing also restarts the numbering, so the next entry is 1 and not 11.
  add_numbered(1, 1);
  EXPECT_EQ(find(1), "1:select 1;");
  EXPECT_EQ(history_dump(), "1:select 1;|");
}

TEST_F(HistoryTest, ListingShowsContinuationLinesUnderTheText) {
  hist_add("select a,\nb\r\n\nfrom t;");
  hist_add("x1\nx2\nx3\nx4");
  // With a limit of 2 lines, the last shown line gets " ..." when more text follows. The carriage
  // return is dropped and the blank line is skipped without counting, so at a limit of 3 the first
  // entry fits whole.
  ASSERT_EQ(hist_set_lines(2), 0);
  EXPECT_EQ(hist_show(), 0);
  EXPECT_EQ(out(),
            "      1  select a,\n"
            "         b ...\n"
            "      2  x1\n"
            "         x2 ...\n");
  hist_set_lines(3);
  hist_show();
  EXPECT_EQ(out(),
            "      1  select a,\n"
            "         b\n"
            "         from t;\n"
            "      2  x1\n"
            "         x2\n"
            "         x3 ...\n");
}

TEST_F(HistoryTest, EntryOf35000Characters) {
  std::string text(34999, 'a');
  text += ";";
  ASSERT_EQ(hist_add(text.c_str()), 0);
  EXPECT_EQ(find(1), "1:" + text);
  EXPECT_EQ(hist_show(), 0);
  EXPECT_EQ(out(), "      1  " + text + "\n");
}

TEST_F(HistoryTest, ListAddsTheEntryAgain) {
  EXPECT_EQ(hist_list(-1), QRUN_ST_HIST_EMPTY);
  add_numbered(1, 3);
  EXPECT_EQ(hist_list(-1), 0);
  EXPECT_EQ(out(), "select 3;\n");
  EXPECT_EQ(find(4), "4:select 3;");
  EXPECT_EQ(hist_list(0), QRUN_ST_BAD_NUMBER);
  EXPECT_EQ(out(), "Specified List number 0 not found.\n");
  // The failed request for 0 added nothing, so the newest is still 4 and -9 resolves to 4 + 1 - 9
  // = -4; the message names that number, not the one asked for.
  EXPECT_EQ(hist_list(-9), QRUN_ST_BAD_NUMBER);
  EXPECT_EQ(out(), "Specified List number -4 not found.\n");
}

TEST_F(HistoryTest, Save) {
  EXPECT_EQ(hist_save("saved.sql"), QRUN_ST_HIST_EMPTY);
  EXPECT_EQ(out(), "List is empty.\n");
  EXPECT_FALSE(exists("saved.sql"));
  // The history is still empty here, so this also shows that the name is checked first.
  EXPECT_EQ(hist_save(""), QRUN_ST_BAD_NAME);
  add_numbered(1, 2);
  // The old content is longer than the new, so a file that was not truncated would show leftovers.
  write_file("saved.sql", "an older and longer content");
  EXPECT_EQ(hist_save("saved.sql"), 0);
  EXPECT_EQ(read_file("saved.sql"), "select 2;\n");
  hist_add("select 3;\n");
  EXPECT_EQ(hist_save("saved.sql"), 0);
  EXPECT_EQ(read_file("saved.sql"), "select 3;\n");
  // A full disk is a failure, not a success.
  EXPECT_EQ(hist_save("/dev/full"), QRUN_ST_WRITE_FAILED);
  EXPECT_EQ(hist_save("no/such/dir/x"), QRUN_ST_OPEN_FAILED);
}

TEST_F(HistoryTest, Get) {
  EXPECT_EQ(hist_get("missing.sql"), QRUN_ST_NO_FILE);
  write_file("empty.sql", "");
  EXPECT_EQ(hist_get("empty.sql"), QRUN_ST_EMPTY_FILE);
  EXPECT_EQ(err(), "Nothing in the file empty.sql \n");

  write_file("plain.sql", "  select 1\nfrom t;\n");
  EXPECT_EQ(hist_get("plain.sql"), 0);
  EXPECT_EQ(out(), "  select 1\nfrom t;\n");
  EXPECT_EQ(find(-1), "1:  select 1\nfrom t;\n");

  write_file("comment.sql", "-- a note\nselect 2;");
  EXPECT_EQ(hist_get("comment.sql"), 0);
  EXPECT_EQ(find(-1), "2:select 2;");

  write_file("only_comment.sql", "-- nothing else");
  EXPECT_EQ(hist_get("only_comment.sql"), 0);
  EXPECT_EQ(find(-1), "2:select 2;");
}

TEST_F(HistoryTest, GetOfARunReference) {
  write_file("r.sql", "r -1\n");
  EXPECT_EQ(hist_get("r.sql"), QRUN_ST_HIST_EMPTY);
  add_numbered(1, 3);
  struct {
    const char *content;
    int32_t status;
    const char *added;  // the newest entry afterwards
  } cases[] = {
      {"r -1\n", 0, "select 3;"},
      {"run 1", 0, "select 1;"},
      {"  r\t2;", 0, "select 2;"},
      {"run", 0, "select 2;"},
      {"r 0", QRUN_ST_BAD_NUMBER, nullptr},
      {"r 99", QRUN_ST_BAD_NUMBER, nullptr},
      {"run 1x", QRUN_ST_BAD_NUMBER, nullptr},
      {"rerun", 0, "rerun"},  // "r" needs a blank after it
  };
  // The cases run in order on one history, so a successful one changes what the next sees: "run"
  // without a number adds select 2 because the case before it made that the newest.
  for (const auto &c : cases) {
    write_file("r.sql", c.content);
    int32_t before = hist_newest_number();
    EXPECT_EQ(hist_get("r.sql"), c.status) << c.content;
    if (c.added == nullptr) {
      EXPECT_EQ(hist_newest_number(), before) << c.content;
    } else {
      char buf[64];
      int32_t n = -1;
      hist_find(&n, buf, sizeof buf);
      EXPECT_STREQ(buf, c.added) << c.content;
      EXPECT_EQ(n, before + 1) << c.content;
    }
  }
}

TEST_F(HistoryTest, GetOfALongFile) {
  write_file("long.sql", std::string(35001, 'a'));
  EXPECT_EQ(hist_get("long.sql"), QRUN_ST_TOO_LONG);
  EXPECT_EQ(err(), "Command too long\n");
  EXPECT_EQ(hist_newest_number(), 0);

  // The limit is on the command, not the file: the command ends at the semicolon, so the long rest
  // does not matter.
  write_file("long.sql", "select 1; " + std::string(35000, 'b'));
  EXPECT_EQ(hist_get("long.sql"), 0);
  EXPECT_EQ(find(-1), "1:select 1;");

  write_file("exact.sql", std::string(34999, 'c') + ";");
  EXPECT_EQ(hist_get("exact.sql"), 0);
  EXPECT_EQ(find(-1), "2:" + std::string(34999, 'c') + ";");
}

TEST_F(HistoryTest, TrimCopies) {
  char out[64];
  EXPECT_EQ(hist_trim_copy(" \t\n select ' x';", out, sizeof out), 12u);
  EXPECT_STREQ(out, "select ' x';");
  EXPECT_EQ(hist_skip_comments_copy("  -- one\n--two\n  select 1;", out, sizeof out), 9u);
  EXPECT_STREQ(out, "select 1;");
  // A buffer of 4 takes three characters and the terminator.
  hist_trim_copy("abcdef", out, 4);
  EXPECT_STREQ(out, "abc");
}

// EDIT runs the editor on a fresh temporary file; this editor records the
// name it got and replaces the text.
TEST_F(HistoryTest, EditThroughTheEditor) {
  write_file("editor.sh", "#!/bin/sh\necho \"$1\" > editor.log\nprintf 'select 42;\\n' > \"$1\"\n", 0755);
  setenv("EDITOR", (std::string(dir_) + "/editor.sh").c_str(), 1);
  EXPECT_EQ(hist_edit(-1), QRUN_ST_HIST_EMPTY);
  EXPECT_EQ(out(), "No information to edit. \n");
  add_numbered(1, 1);
  EXPECT_EQ(hist_edit(7), QRUN_ST_BAD_NUMBER);
  EXPECT_EQ(out(), "Specified edit number 7 not found.\n");
  EXPECT_EQ(hist_edit(1), 0);
  EXPECT_EQ(find(-1), "2:select 42;\n");
  std::string used = read_file("editor.log");
  // Eight characters of name and the newline that echo adds.
  ASSERT_EQ(used.size(), 9u);
  EXPECT_FALSE(exists(used.substr(0, 8)));  // the temporary file is gone

  write_file("editor.sh", "#!/bin/sh\n: > \"$1\"\n", 0755);
  EXPECT_EQ(hist_edit(1), QRUN_ST_EMPTY_FILE);
  EXPECT_EQ(hist_newest_number(), 2);
  unsetenv("EDITOR");
}

TEST_F(HistoryTest, PrivateHistoryObject) {
  add_numbered(1, 2);
  qrun_history_t *session = qrun_history;
  qrun_history_t *own = qrun_history_init(new qrun_history_t);
  qrun_history = own;
  EXPECT_EQ(hist_newest_number(), 0);
  add_numbered(1, 1);
  // The session's object must be back in place before the private one is deleted, or the global
  // pointer would be left on a deleted object.
  qrun_history = session;
  qrun_history_delete(own);
  EXPECT_EQ(hist_newest_number(), 2);
}

}  // namespace
