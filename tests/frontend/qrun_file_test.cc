// The file object: status texts, names, reads and writes with their
// statuses, and the temporary names of EDIT and RUN.
#include "frontend/qrun_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/frontend/tool_test_util.h"

namespace {

class FileTest : public tool_test_t {};

TEST_F(FileTest, StatusTexts) {
  // The array is indexed by status number, so the nine empty texts for 11 to 19 must stay: without
  // them "Default editor is not defined." would move away from 20.
  const char *const expected[QRUN_STATUS_COUNT] = {
      "Normal completion.\n",
      "History buffer size exceeded.\n",
      "History buffer size is too small\n",
      "Command is too long.\n",
      "Invalid command number specified.\n",
      "Specified file is empty.\n",
      "Command not added to history.\n",
      "History queue is empty.\n",
      "Specified file does not exist.\n",
      "path length too long\n",
      "Scripts nest too deeply: more than 16 levels.\n",
      "",
      "",
      "",
      "",
      "",
      "",
      "",
      "",
      "",
      "Default editor is not defined.\n",
      "Failed to close file.\n",
      "Failed to create file.\n",
      "Failed to open file.\n",
      "Failed to read from file.\n",
      "Failed to write into file.\n",
      "Invalid filename or no filename specified.\n",
      "Invalid number of command lines specified.\n",
  };
  for (int32_t i = 0; i < QRUN_STATUS_COUNT; i++) EXPECT_STREQ(qrun_status_msg[i], expected[i]) << i;
  // Valid numbers run from 0 to 27. The first one past the end and a negative one both give an
  // empty text instead of reading outside the table.
  EXPECT_STREQ(qrun_status_text(28), "");
  EXPECT_STREQ(qrun_status_text(-1), "");
  // Status 0 has a text in the table but prints nothing, so the output below holds only the second
  // message.
  qrun_print_status(0);
  qrun_print_status(QRUN_ST_NO_FILE);
  EXPECT_EQ(out(), "Specified file does not exist.\n");
}

// A name over the limit is refused like an empty one, with a status of its
// own: the session goes on.
TEST_F(FileTest, NameLimits) {
  qrun_file_t f;
  EXPECT_EQ(qrun_file_init(&f, "", 0), QRUN_ST_BAD_NAME);
  EXPECT_EQ(qrun_file_init(&f, nullptr, 0), QRUN_ST_BAD_NAME);
  // 254 characters is the longest name accepted, and 255 is refused. A refused name leaves f.name
  // empty rather than cut short.
  std::string longest(254, 'a');
  EXPECT_EQ(qrun_file_init(&f, longest.c_str(), 1), 0);
  EXPECT_EQ(std::string(f.name), longest);
  EXPECT_EQ(f.delete_on_release, 1);
  // qrun_file_init only records the name and the delete flag; the file is opened by the first read
  // or write.
  EXPECT_EQ(f.fp, nullptr);
  std::string too_long(255, 'a');
  EXPECT_EQ(qrun_file_init(&f, too_long.c_str(), 0), QRUN_ST_NAME_TOO_LONG);
  EXPECT_STREQ(f.name, "");
  EXPECT_EQ(err(), "");
}

TEST_F(FileTest, ReadStatuses) {
  write_file("empty", "");
  write_file("text", "abc");
  write_file("long", "abcdef");
  // count is the most characters a read may take. "text" holds exactly 3, so a count of 3 is still
  // a normal read, while "long" holds 6 and with a count of 4 gives "abcd" and the too-long
  // status.
  struct case_t {
    const char *name;
    size_t count;
    int32_t status;
    size_t n;
    const char *text;
  } cases[] = {
      {"missing", 10, QRUN_ST_OPEN_FAILED, 0, ""}, {"empty", 10, QRUN_ST_EMPTY_FILE, 0, ""},
      {"text", 10, QRUN_ST_OK, 3, "abc"},          {"text", 3, QRUN_ST_OK, 3, "abc"},
      {"long", 4, QRUN_ST_TOO_LONG, 4, "abcd"},
  };
  for (const case_t &c : cases) {
    qrun_file_t f;
    ASSERT_EQ(qrun_file_init(&f, c.name, 0), 0);
    char buf[16];
    // The filler in buf and the 99 in n show that a failed read also sets both, to an empty text
    // and 0.
    memset(buf, 'x', sizeof buf);
    size_t n = 99;
    EXPECT_EQ(qrun_file_read(&f, c.count, 1, buf, &n), c.status) << c.name << " " << c.count;
    EXPECT_EQ(n, c.n) << c.name;
    EXPECT_STREQ(buf, c.text) << c.name;
    qrun_file_release(&f);
  }
  // After a 3 the rest is still there for a second read.
  qrun_file_t f;
  qrun_file_init(&f, "long", 0);
  char buf[16];
  size_t n;
  qrun_file_read(&f, 4, 1, buf, &n);
  // The stream stays open between reads, so after "abcd" this one continues with "ef".
  EXPECT_EQ(qrun_file_read(&f, 10, 1, buf, &n), 0);
  EXPECT_STREQ(buf, "ef");
  qrun_file_release(&f);
}

TEST_F(FileTest, WriteStatusesAndRelease) {
  qrun_file_t f;
  ASSERT_EQ(qrun_file_init(&f, "out.txt", 0), 0);
  EXPECT_EQ(qrun_file_write(&f, "one ", 4), 0);
  // The second write goes on where the first ended, which gives "one two". The mismatched write
  // that follows adds nothing to the file.
  EXPECT_EQ(qrun_file_write(&f, "two", 3), 0);
  EXPECT_EQ(qrun_file_write(&f, "two", 2), QRUN_ST_WRITE_FAILED);  // length must match the text
  // The release closes the stream, so the buffered text is in the file before read_file looks at
  // it.
  qrun_file_release(&f);
  EXPECT_EQ(f.fp, nullptr);
  EXPECT_EQ(read_file("out.txt"), "one two");

  qrun_file_t bad;
  qrun_file_init(&bad, "no/such/dir/file", 0);
  // The bad path shows up only here, because the open waits for the first write.
  EXPECT_EQ(qrun_file_write(&bad, "x", 1), QRUN_ST_OPEN_FAILED);

  // A full device takes the write into the buffer and fails at the flush.
  qrun_file_t full;
  qrun_file_init(&full, "/dev/full", 0);
  EXPECT_EQ(qrun_file_write(&full, "x", 1), 0);
  EXPECT_EQ(qrun_file_flush(&full), QRUN_ST_WRITE_FAILED);
  qrun_file_release(&full);

  qrun_file_t gone;
  // The delete flag of 1 makes the release remove the file.
  qrun_file_init(&gone, "gone.txt", 1);
  qrun_file_write(&gone, "x", 1);
  qrun_file_release(&gone);
  EXPECT_FALSE(exists("gone.txt"));

  qrun_file_t removed;
  qrun_file_init(&removed, "removed.txt", 0);
  qrun_file_write(&removed, "x", 1);
  // Removes the file although its delete flag is 0.
  EXPECT_EQ(qrun_file_close_remove(&removed), 0);
  EXPECT_FALSE(exists("removed.txt"));
}

TEST_F(FileTest, TemporaryNamesCountThroughTheHundred) {
  qrun_temp_counter = 0;
  std::string names;
  // The counter has two digits: i = 98 gives 99, i = 99 gives 00 and i = 100 gives 01 again.
  for (int i = 0; i < 101; i++) {
    qrun_file_t f;
    const char *name = qrun_make_temp_name(&f);
    ASSERT_NE(name, nullptr);
    if (i < 2 || i > 97) names += std::string(name) + " ";
    // Each file has to go before the counter comes round, because a name that exists is passed
    // over and the second 01 would be skipped.
    qrun_file_close_remove(&f);
  }
  EXPECT_EQ(names, "01XXXXXX 02XXXXXX 99XXXXXX 00XXXXXX 01XXXXXX ");
}

TEST_F(FileTest, TemporaryFileNeverTakesAnExistingName) {
  qrun_temp_counter = 0;
  write_file("01XXXXXX", "user data");
  // A link to a file that does not exist. Creating a file through this name would follow the link
  // and make "victim", so a link must count as a taken name even when it leads nowhere.
  ASSERT_EQ(symlink("victim", "02XXXXXX"), 0);
  qrun_file_t f;
  // 01 is taken by the file and 02 by the link, so 03 is the first free name. The file comes back
  // already open.
  ASSERT_STREQ(qrun_make_temp_name(&f), "03XXXXXX");
  ASSERT_NE(f.fp, nullptr);
  EXPECT_EQ(qrun_file_write(&f, "temp", 4), 0);
  qrun_file_close_remove(&f);
  EXPECT_EQ(read_file("01XXXXXX"), "user data");
  EXPECT_FALSE(exists("victim"));
  EXPECT_FALSE(exists("03XXXXXX"));
}

TEST_F(FileTest, TemporaryFileInADirectoryThatCannotTakeIt) {
  // A removed current directory refuses new files, even to root.
  ASSERT_EQ(mkdir("sub", 0700), 0);
  ASSERT_EQ(chdir("sub"), 0);
  ASSERT_EQ(rmdir("../sub"), 0);
  qrun_file_t f;
  // The search for a name has to give up when no file can be created, and it leaves the object
  // with no stream and an empty name.
  EXPECT_EQ(qrun_make_temp_name(&f), nullptr);
  EXPECT_EQ(f.fp, nullptr);
  EXPECT_STREQ(f.name, "");
  EXPECT_EQ(qrun_file_new_temp(), nullptr);
  // The current directory no longer exists, so the process goes back to the test's directory
  // before the fixture cleans up.
  chdir(dir_);
}

TEST_F(FileTest, AssignReadsTheOpenStreamFromItsStart) {
  qrun_file_t f;
  ASSERT_NE(qrun_make_temp_name(&f), nullptr);
  qrun_file_write(&f, "select 1;\n", 10);
  qrun_file_flush(&f);
  // A local copy of the pointer, so assign_fp changes this variable and not the real stdin.
  FILE *in = stdin;
  // An open file hands over its own stream, set back to the start. Without the rewind the fgets
  // below would begin behind the text just written.
  EXPECT_EQ(assign_fp(&f, &in, "r"), f.fp);
  EXPECT_EQ(in, f.fp);
  char line[32] = {};
  ASSERT_NE(fgets(line, sizeof line, in), nullptr);
  EXPECT_STREQ(line, "select 1;\n");
  qrun_file_close_remove(&f);

  // A file that is not open reopens the stream variable on its name.
  write_file("script.sql", "show;\n");
  qrun_file_t s;
  qrun_file_init(&s, "script.sql", 0);
  FILE *stream = tmpfile();
  // Here the stream is reused: freopen puts script.sql behind the same FILE pointer, so the
  // variable keeps its value.
  EXPECT_EQ(assign_fp(&s, &stream, "r"), stream);
  ASSERT_NE(fgets(line, sizeof line, stream), nullptr);
  EXPECT_STREQ(line, "show;\n");
  qrun_file_release(&s);
}

TEST_F(FileTest, AssignWithoutAStreamEndsTheProcess) {
  // The block runs in a child process whose stderr is matched against the pattern. qrun_errfp is
  // therefore set to the real stderr, and the anchors allow no other output.
  EXPECT_EXIT(
      {
        qrun_errfp = stderr;
        qrun_file_t f;
        qrun_file_init(&f, "missing", 0);
        // A failed freopen loses the stream it was given; standard input
        // is never freed, so the dying child leaks nothing.
        FILE *stream = stdin;
        assign_fp(&f, &stream, "r");
      },
      ::testing::ExitedWithCode(1), "^assign_fp: Can't open temp file\n$");
}

TEST_F(FileTest, StrlenOfNull) {
  // A null pointer counts as an empty text, where the standard strlen would have undefined
  // behaviour.
  EXPECT_EQ(qrun_strlen(nullptr), 0u);
  EXPECT_EQ(qrun_strlen("abc"), 3u);
}

}  // namespace

namespace {

TEST_F(FileTest, WrappersEndTheirTextsAndSeeNativePaths) {
  char small[4];
  // Four bytes hold three characters and the terminator. The standard strncpy would fill all four
  // and leave the text without an end.
  EXPECT_STREQ(qrun_strncpy(small, "abcdef", sizeof small), "abc");
  EXPECT_STREQ(qrun_copy_or_empty(small, nullptr, sizeof small), "");
  EXPECT_STREQ(qrun_copy_or_empty(small, "xy", sizeof small), "xy");

  ASSERT_EQ(mkdir("sub", 0700), 0);
  // The backslash has to become a slash, since POSIX would otherwise take the whole string as one
  // file name in the current directory.
  FILE *fp = qrun_fopen("sub\\w.txt", "w");  // the design's separator
  ASSERT_NE(fp, nullptr);
  fputs("line\n", fp);
  // Reopening closes the writing stream first, which flushes "line" to the file before it is read.
  FILE *again = qrun_freopen("sub\\w.txt", "r", fp);
  ASSERT_NE(again, nullptr);
  char line[16];
  EXPECT_STREQ(qrun_fgets(line, sizeof line, again), "line\n");
  // fgets stopped at the newline without meeting the end of the file. It takes this further read
  // to set the end-of-file flag, which the rewind then clears.
  EXPECT_EQ(qrun_fread(line, 1, 1, again), 0u);
  EXPECT_NE(qrun_feof(again), 0);
  qrun_rewind(again);
  EXPECT_EQ(qrun_feof(again), 0);
  EXPECT_EQ(qrun_fclose(again), 0);
}

}  // namespace
