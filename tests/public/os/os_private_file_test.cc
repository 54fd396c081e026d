/*
 * Exercises os_open_private_append against a real directory under /tmp. The fixture makes a fresh
 * directory for each test, fixes the umask, and removes the tree afterwards. Tests plant a file or
 * another kind of name with put or a system call, try to append one "x", then read back content
 * and mode to see whether anything changed.
 */
#include "public/os/os_private_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "tests/support/test_fs.h"

namespace {

constexpr uid_t OTHER_UID = 65534;

class PrivateFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qrun_privXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    umask_ = umask(022);  // what a user has: files would come out 0644
  }
  void TearDown() override {
    umask(umask_);
    ASSERT_EQ(test_remove_tree(dir_), 0);
  }
  std::string path(const std::string &name) const { return dir_ + "/" + name; }
  // Sets the mode with chmod after writing, because the umask of 022 would turn a requested 0666
  // into 0644 at creation.
  void put(const std::string &name, const std::string &text, mode_t mode) {
    std::ofstream(path(name)) << text;
    ASSERT_EQ(chmod(path(name).c_str(), mode), 0);
  }
  std::string read(const std::string &name) const {
    std::ifstream in(path(name));
    if (!in) return "<missing>";
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  mode_t mode(const std::string &name) const {
    struct stat st;
    // Uses lstat so that a link reports its own mode rather than its target's. A missing name
    // gives 0, which no expected mode here equals.
    return lstat(path(name).c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
  // Appends "x" to name through the function under test; true when written.
  bool append(const std::string &name) const {
    FILE *f = os_open_private_append(path(name).c_str());
    if (f == nullptr) return false;
    fputs("x", f);
    fclose(f);
    return true;
  }
  std::string dir_;
  mode_t umask_ = 0;
};

TEST_F(PrivateFile, CreatesAndAppendsAsTheOwnersAlone) {
  ASSERT_TRUE(append("new.log"));
  EXPECT_EQ(mode("new.log"), 0600u);
  ASSERT_TRUE(append("new.log"));
  EXPECT_EQ(read("new.log"), "xx");
  // A file of the caller's that others could read (an older version made
  // them 0644) is narrowed before the secret goes in.
  put("old.log", "a", 0644);
  ASSERT_TRUE(append("old.log"));
  EXPECT_EQ(mode("old.log"), 0600u);
  EXPECT_EQ(read("old.log"), "ax");
}

// Every name that is not the caller's own plain file is left as it was.
TEST_F(PrivateFile, RefusesWhatIsNotTheCallersOwnPlainFile) {
  put("victim", "keep", 0666);
  struct case_t {
    const char *what;
    std::function<void()> plant;
    const char *name;
    std::string victim_after;
  };
  const case_t cases[] = {
      {"a link to an existing file", [&] { symlink(path("victim").c_str(), path("l1").c_str()); }, "l1",
       "keep"},
      {"a dangling link", [&] { symlink(path("made-by-link").c_str(), path("l2").c_str()); }, "l2", "keep"},
      {"a hard link", [&] { link(path("victim").c_str(), path("h1").c_str()); }, "h1", "keep"},
      {"a FIFO with no reader", [&] { mkfifo(path("fifo").c_str(), 0666); }, "fifo", "keep"},
      {"a directory", [&] { mkdir(path("dir").c_str(), 0700); }, "dir", "keep"},
  };
  // The cases share one directory and one victim file, so damage done by an earlier case would
  // also show in later ones. The FIFO case must return as well as fail: a plain blocking open for
  // writing would wait for a reader that never comes.
  for (const case_t &c : cases) {
    SCOPED_TRACE(c.what);
    c.plant();
    EXPECT_FALSE(append(c.name));
    EXPECT_EQ(read("victim"), c.victim_after);
  }
  EXPECT_EQ(read("made-by-link"), "<missing>");
  // Narrowing to 0600 must not reach the victim through the symbolic or the hard link.
  EXPECT_EQ(mode("victim"), 0666u);
}

TEST_F(PrivateFile, RefusesAnotherUsersFile) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
  put("theirs.log", "theirs", 0666);
  ASSERT_EQ(chown(path("theirs.log").c_str(), OTHER_UID, OTHER_UID), 0);
  // Cleared first so that the EPERM below must come from the refused open.
  errno = 0;
  EXPECT_FALSE(append("theirs.log"));
  EXPECT_EQ(errno, EPERM);
  EXPECT_EQ(read("theirs.log"), "theirs");
  EXPECT_EQ(mode("theirs.log"), 0666u);
}

}  // namespace
