/*
 * Exercises the file, path, shared memory and process wrappers against the real system. The OsFile
 * fixture gives each test its own temporary folder and removes it afterwards; paths go to the
 * wrappers in backslash form through d_, while the plain C calls that prepare or inspect files use
 * dir_ with slashes. The remaining tests need no folder of that kind: they cover path text, the
 * TMP variable, placeholder functions that only print a line, and child processes.
 */
#include "public/os/os_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "public/os/os_proc.h"
#include "public/os/os_sys.h"
#include "tests/support/test_fs.h"

namespace {

// A temporary folder; `d` is its design form ending with '\'.
class OsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so the template must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/qrun_osfXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    d_ = dir_ + "\\";
  }
  void TearDown() override { ASSERT_EQ(test_remove_tree(dir_), 0); }
  void write_file(const std::string &name, const std::string &content) {
    FILE *fp = fopen((dir_ + "/" + name).c_str(), "w");
    ASSERT_NE(fp, nullptr);
    fwrite(content.data(), 1, content.size(), fp);
    fclose(fp);
  }
  // The "<missing>" text keeps an absent file apart from an empty one, which reads as "".
  std::string read_file(const std::string &name) {
    FILE *fp = fopen((dir_ + "/" + name).c_str(), "r");
    if (!fp) return "<missing>";
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, fp)) > 0) s.append(buf, n);
    fclose(fp);
    return s;
  }
  std::string dir_ = "";
  std::string d_ = "";
};

TEST_F(OsFile, CopyFileInBlocksWithoutTruncating) {
  std::string big;
  for (int i = 0; i < 3000; i++) big += static_cast<char>('a' + i % 26);  // spans three blocks
  ASSERT_EQ(os_mkdir((d_ + "src").c_str(), 0700), 0);
  ASSERT_EQ(os_mkdir((d_ + "dst").c_str(), 0700), 0);
  write_file("src/f", big);
  EXPECT_EQ(os_copy_file("f", (d_ + "src\\").c_str(), (d_ + "dst\\").c_str()), 0);
  EXPECT_EQ(read_file("dst/f"), big);

  // An existing, longer destination keeps its tail.
  write_file("src/g", "new");
  write_file("dst/g", "old-and-longer");
  EXPECT_EQ(os_copy_file("g", (d_ + "src\\").c_str(), (d_ + "dst\\").c_str()), 0);
  EXPECT_EQ(read_file("dst/g"), "new-and-longer");

  // Missing source: -2, and no empty destination left behind.
  EXPECT_EQ(os_copy_file("none", (d_ + "src\\").c_str(), (d_ + "dst\\").c_str()), -2);
  EXPECT_EQ(read_file("dst/none"), "<missing>");
  // Destination folder missing: -1.
  EXPECT_EQ(os_copy_file("f", (d_ + "src\\").c_str(), (d_ + "nodir\\").c_str()), -1);
  // A source that cannot be read (a directory): -3, not success.
  ASSERT_EQ(os_mkdir((d_ + "src\\sub").c_str(), 0700), 0);
  EXPECT_EQ(os_copy_file("sub", (d_ + "src\\").c_str(), (d_ + "dst\\").c_str()), -3);
}

TEST_F(OsFile, StatFamily) {
  write_file("f", "12345");
  std::string f = d_ + "f";
  uint32_t size = 0;
  EXPECT_EQ(os_stat_size(f.c_str(), &size), 0);
  EXPECT_EQ(size, 5u);
  EXPECT_LT(os_stat_size((d_ + "none").c_str(), &size), 0);

  // Test this result with > 0: a plain file gives -1 and a missing path is negative too, so a bare
  // truth test would take both for directories.
  EXPECT_EQ(os_is_directory(dir_.c_str()), 1);
  EXPECT_EQ(os_is_directory(f.c_str()), -1);
  EXPECT_LT(os_is_directory((d_ + "none").c_str()), 0);

  // The answer is inverted: 1 means not executable. fopen creates files without execute bits, and
  // mode 0710 then adds the owner's.
  EXPECT_EQ(os_not_executable(f.c_str()), 1);
  chmod((dir_ + "/f").c_str(), 0710);
  EXPECT_EQ(os_not_executable(f.c_str()), 0);

  ASSERT_EQ(link((dir_ + "/f").c_str(), (dir_ + "/h").c_str()), 0);
  write_file("other", "x");
  // 0 means the same file, as with strcmp; a hard link counts as the same because both names share
  // one inode.
  EXPECT_EQ(os_same_file(f.c_str(), (d_ + "h").c_str()), 0);
  EXPECT_EQ(os_same_file(f.c_str(), (d_ + "other").c_str()), 1);
  EXPECT_LT(os_same_file(f.c_str(), (d_ + "none").c_str()), 0);

  EXPECT_EQ(os_rename((d_ + "other").c_str(), (d_ + "moved").c_str()), 0);
  EXPECT_EQ(os_access((d_ + "moved").c_str(), F_OK), 0);
}

TEST_F(OsFile, FileInfo) {
  write_file("f", "1234567");
  os_file_info_t info;
  ASSERT_EQ(os_file_info((d_ + "f").c_str(), &info), 0);
  EXPECT_EQ(info.kind, OS_FILE_DISK);
  EXPECT_EQ(info.size, 7u);
  EXPECT_EQ(info.readable, 1);
  EXPECT_EQ(info.writable, 1);

  // The 9s show that a missing file resets the fields. The call itself still returns 0, so absence
  // must be read from kind.
  info.kind = 9;
  info.size = 9;
  ASSERT_EQ(os_file_info((d_ + "none").c_str(), &info), 0);
  EXPECT_EQ(info.kind, OS_FILE_NONE);
  EXPECT_EQ(info.size, 0u);

  os_file_info_t dinfo;
  ASSERT_EQ(os_file_info(dir_.c_str(), &dinfo), 0);
  EXPECT_EQ(dinfo.kind, OS_FILE_DIR);

  os_file_info_t dev;
  ASSERT_EQ(os_file_info("/dev/null", &dev), 0);
  EXPECT_EQ(dev.kind, OS_FILE_OTHER);
  EXPECT_EQ(os_file_info((d_ + "f").c_str(), nullptr), -1);
}

TEST_F(OsFile, OpenVariants) {
  std::string f = d_ + "t";
  int fd = os_creat(f.c_str(), 0600);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(os_write(fd, "abc", 3), 3);
  uint32_t size = 0;
  EXPECT_EQ(os_fstat_size(fd, &size), 0);
  EXPECT_EQ(size, 3u);
  // The write left the position at 3; without going back to the start, the read below would find
  // the end of the file.
  EXPECT_EQ(os_lseek(fd, 0, SEEK_SET), 0);
  char buf[4] = {};
  EXPECT_EQ(os_read(fd, buf, 3), 3);
  EXPECT_STREQ(buf, "abc");
  int fd2 = os_dup(fd);
  EXPECT_GE(fd2, 0);
  EXPECT_EQ(os_close(fd2), 0);
  EXPECT_EQ(os_close(fd), 0);

  fd = os_open_binary(f.c_str(), O_RDWR | O_TRUNC, 0);
  ASSERT_GE(fd, 0);
  os_close(fd);
  EXPECT_EQ(read_file("t"), "");

  // A temporary file lives only as long as its descriptor.
  fd = os_open_temp((d_ + "tmp").c_str(), O_RDWR | O_CREAT, 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(os_write(fd, "x", 1), 1);
  EXPECT_NE(os_access((d_ + "tmp").c_str(), F_OK), 0);
  os_close(fd);
  EXPECT_EQ(os_open((d_ + "none").c_str(), O_RDONLY, 0), -1);
}

TEST(OsPathText, AbsoluteAndFullPaths) {
  // A drive letter counts only with a backslash after it, so C:x is relative to that drive's
  // folder. A single leading backslash is not absolute either, but a leading slash is.
  const struct {
    const char *path;
    int32_t absolute;
  } cases[] = {{"\\\\srv\\x", 1}, {"C:\\x", 1}, {"C:x", 0}, {"/usr", 1}, {"rel\\x", 0}, {"", 0}, {"\\x", 0}};
  for (const auto &c : cases) EXPECT_EQ(os_is_absolute_path(c.path), c.absolute) << c.path;

  char out[OS_FULL_PATH_SIZE];
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // Resolves the text alone, without needing the folders to exist: "b/.." cancels out and "."
  // vanishes, leaving the 6 characters of /a/c/d.
  EXPECT_EQ(os_full_path("/a/b/../c/./d", out), 6);
  EXPECT_STREQ(out, "/a/c/d");
  // The parent of the root is the root itself.
  EXPECT_EQ(os_full_path("/..", out), 1);
  EXPECT_STREQ(out, "/");
  int32_t n = os_full_path("x\\y", out);
  // With the root as working folder the prefix must be empty, or the expected text would start
  // with two slashes.
  EXPECT_EQ(std::string(out), std::string(cwd == std::string("/") ? "" : cwd) + "/x/y");
  EXPECT_EQ(n, static_cast<int32_t>(strlen(out)));
  std::string longp = "/" + std::string(300, 'p');
  // One slash, 300 letters and the terminator make 302. On success the result excludes the
  // terminator, so a caller must compare it with OS_FULL_PATH_SIZE before using the buffer.
  EXPECT_EQ(os_full_path(longp.c_str(), out), 302);  // the size it needs
  EXPECT_EQ(os_full_path("", out), 0);
}

TEST(OsPathText, TmpDirFromTheProcessEnvironment) {
  const char *saved = getenv("TMP");
  // Copied before the first setenv, because changing the variable may invalidate the pointer that
  // getenv returned.
  std::string keep = saved ? saved : "";
  setenv("TMP", "/var/tmp", 1);
  // A closing backslash is added when the value lacks one; the next case already has it and stays
  // as it is.
  EXPECT_STREQ(os_tmp_dir(), "/var/tmp\\");
  setenv("TMP", "C:\\temp\\", 1);  // read again at every call, not cached
  EXPECT_STREQ(os_tmp_dir(), "C:\\temp\\");
  setenv("TMP", "", 1);
  EXPECT_EQ(os_tmp_dir(), nullptr);
  setenv("TMP", std::string(300, 't').c_str(), 1);
  EXPECT_EQ(os_tmp_dir(), nullptr);
  if (saved)
    setenv("TMP", keep.c_str(), 1);
  else
    unsetenv("TMP");
}

TEST(OsShm, DetachUnmapsAndCloses) {
  os_shm_t shm;
  shm.size = 4096;
  shm.view = mmap(nullptr, shm.size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shm.view, MAP_FAILED);
  // Duplicates of standard output serve as handles, so the detach can close them while descriptor
  // 1 stays open.
  shm.handle1 = dup(1);
  shm.handle2 = dup(1);
  // The numbers are kept aside so that fcntl can be asked about them after the detach; -1 then
  // means closed.
  int h1 = static_cast<int>(shm.handle1), h2 = static_cast<int>(shm.handle2);
  EXPECT_EQ(os_shm_detach(&shm), 0);
  EXPECT_EQ(fcntl(h1, F_GETFD), -1);
  EXPECT_EQ(fcntl(h2, F_GETFD), -1);
  EXPECT_EQ(shm.view, nullptr);
  EXPECT_EQ(os_shm_detach(nullptr), 0);
}

TEST(OsStubs, NotImplementedLines) {
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(os_link("a", "b"), 0);
  // The result is the length of the printed line, 23 characters, and not a status.
  int32_t n = os_sync();
  EXPECT_EQ(os_set_readlock(0), 0);
  EXPECT_EQ(os_set_writelock(0), 0);
  EXPECT_EQ(os_lock_excl(0), 0);
  int fds[2];
  EXPECT_EQ(os_pipe(fds), 0);
  EXPECT_EQ(os_opendir("."), nullptr);
  EXPECT_EQ(os_readdir(nullptr), nullptr);
  EXPECT_EQ(os_closedir(nullptr), 0);
  EXPECT_EQ(os_alarm(1), 0);
  EXPECT_EQ(os_kill(1, 9), 0);
  // The output is compared as one text, so the calls above must stay in this order.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "LINK not implemented\nsync() not implemented\nSET_READLOCK not implemented\n"
            "SET_WRITELOCK not implemented\nLOCK_EXCL not implemented\nPIPE not implemented yet\n"
            "OPENDIR not implemented\nREADDIR not implementd\nCLOSEDIR not implemented\n"
            "ALARM unimplemented\nKILL unimplemented\n");
  EXPECT_EQ(n, static_cast<int32_t>(strlen("sync() not implemented\n")));
}

// --- processes --------------------------------------------------------------

TEST(OsProcess, CreateProcessRunsTheCommandLine) {
  char tmpl[] = "/tmp/qrun_procXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string marker = std::string(tmpl) + "/made";
  int32_t pid = 0;
  std::string cmd = "touch " + marker;
  EXPECT_EQ(os_create_process(nullptr, cmd.c_str(), nullptr, 0, &pid), OS_PROCESS_STARTED);
  ASSERT_GT(pid, 0);
  int status = 0;
  // The marker is sure to exist only once touch has ended, so the child is waited for before the
  // check. This also reaps it.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(access(marker.c_str(), F_OK), 0);
  // rmdir removes only an empty folder, so the marker has to go first.
  unlink(marker.c_str());
  rmdir(tmpl);

  // An explicit program path with its own argument words.
  EXPECT_EQ(os_create_process("/bin/true", "true x y", nullptr, 0, &pid), OS_PROCESS_STARTED);
  waitpid(pid, &status, 0);

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(os_create_process(nullptr, "/no/such/program", nullptr, 0, &pid), OS_PROCESS_FAILED);
  EXPECT_EQ(os_create_process(nullptr, "", nullptr, 0, &pid), OS_PROCESS_FAILED);
  // The debugger's command line names a program this system does not have.
  EXPECT_EQ(os_create_process("/bin/true", "true -x", nullptr, 1, &pid), OS_PROCESS_FAILED);
  std::string err = ::testing::internal::GetCapturedStderr();
  // Searching backwards from position 0 can match only at the start, so this is a prefix test; the
  // numbers after it may vary.
  EXPECT_EQ(err.rfind("os_create_process: CreateProcess failed ", 0), 0u) << err;
}

TEST(OsProcess, ConstantStandIns) {
  // The user and group ids are 0, the parent is 1, and fork and setsid report -1, so a caller of
  // os_fork takes its failure branch and never runs as a child.
  const int32_t values[] = {os_getuid(), os_geteuid(), os_getgid(), os_getegid(),    os_getppid(),
                            os_fork(),   os_setsid(),  os_nice(3),  os_clock_ticks()};
  const int32_t expected[] = {0, 0, 0, 0, 1, -1, -1, 0, 60};
  for (size_t i = 0; i < sizeof values / sizeof values[0]; i++) EXPECT_EQ(values[i], expected[i]) << i;
  int32_t status = 5;
  EXPECT_EQ(os_wait(&status), -1);
  // The status is cleared even though the call fails.
  EXPECT_EQ(status, 0);

  int32_t rec[3] = {1, 2, 3};
  // The second word is index 1; setting it must leave its neighbour rec[2] alone.
  EXPECT_EQ(os_record_word2(rec), 2);
  os_set_record_word2(rec, 9);
  EXPECT_EQ(rec[1], 9);
  EXPECT_EQ(rec[2], 3);
  EXPECT_NE(os_time2(nullptr), static_cast<time_t>(-1));
}

}  // namespace
