/*
 * Opens, reads, writes, edits and deletes files through an object that pairs a stream with a path.
 * A caller first sets the path, with qrun_file_init or by having qrun_make_temp_name create a
 * file; the read and write calls then open the stream themselves if it is still null. Most
 * failures come back as codes that index the message table, while the assign_fp pair ends the
 * process instead. Closing, releasing and deleting are separate steps, so a file can outlive its
 * stream and its object.
 */
#include "frontend/qrun_file.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "frontend/qrun_print.h"
#include "frontend/qrun_state.h"
#include "frontend/qrun_tools.h"
#include "public/os/os_sys.h"

// A text's position is its code, so inserting or dropping one in the middle would shift every
// later message: the editor text must stay at index 20 to match QRUN_ST_NO_EDITOR.
const char qrun_status_msg[QRUN_STATUS_COUNT][QRUN_STATUS_TEXT_SIZE] = {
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

// The text of QRUN_ST_NESTED_TOO_DEEP names the limit.
static_assert(QRUN_ATTA_DEPTH_MAX == 16, "the nesting text says 16");

// It keeps counting across calls, so successive temporary files get different numbers;
// qrun_make_temp_name wraps it to 0 after 99.
int32_t qrun_temp_counter = 0;

const char *qrun_status_text(int32_t status) {
  if (status < 0 || status >= QRUN_STATUS_COUNT) return "";
  return qrun_status_msg[status];
}

void qrun_print_status(int32_t status) {
  if (status != 0) qrun_print(qrun_status_text(status), 0);
}

size_t qrun_strlen(const char *text) { return text == nullptr ? 0 : strlen(text); }

// The name is emptied before the checks, so an object whose name was refused makes a later release
// delete nothing. A name of 254 characters still passes and takes 255 bytes with its terminator.
int32_t qrun_file_init(qrun_file_t *file, const char *name, uint8_t delete_on_release) {
  file->fp = nullptr;
  file->name[0] = '\0';
  file->delete_on_release = delete_on_release;
  size_t length = qrun_strlen(name);
  if (length > static_cast<size_t>(QRUN_PATH_MAX)) return QRUN_ST_NAME_TOO_LONG;
  if (length == 0) return QRUN_ST_BAD_NAME;
  memcpy(file->name, name, length + 1);
  return QRUN_ST_OK;
}

// Replaces fp without closing it, so callers first make sure that no stream is open.
int32_t qrun_file_open(qrun_file_t *file, const char *mode) {
  file->fp = os_fopen(file->name, mode);
  return file->fp == nullptr ? QRUN_ST_OPEN_FAILED : QRUN_ST_OK;
}

int32_t qrun_file_read(qrun_file_t *file, size_t count, size_t size, void *buffer, size_t *n) {
  *n = 0;
  // Emptied before the open, so a file that cannot be opened still leaves a terminated text.
  static_cast<char *>(buffer)[0] = '\0';
  if (file->fp == nullptr && qrun_file_open(file, "r") != 0) return QRUN_ST_OPEN_FAILED;
  size_t got = fread(buffer, size, count, file->fp);
  *n = got;
  static_cast<char *>(buffer)[got * size] = '\0';
  if (got == 0) return QRUN_ST_EMPTY_FILE;
  // Only a full read needs the probe. With a count of 35000 and size 1, a file of exactly 35000
  // bytes gives 0, and one of 35001 gives QRUN_ST_TOO_LONG.
  if (got == count) {
    // One byte more tells whether the file goes on; it is put back so that a
    // second read sees it.
    int c = getc(file->fp);
    if (c != EOF) {
      ungetc(c, file->fp);
      return QRUN_ST_TOO_LONG;
    }
  }
  return QRUN_ST_OK;
}

int32_t qrun_file_read2(qrun_file_t *file, size_t count, size_t size, void *buffer, size_t *n) {
  return qrun_file_read(file, count, size, buffer, n);
}

// A write is only good when every byte reached the stream's buffer; a full
// disk often shows only at the flush, which SAVE checks separately.
static int32_t write_open(qrun_file_t *file, const char *text, size_t length) {
  // A null text, or one with a zero byte inside the given length, is refused before anything is
  // written.
  if (text == nullptr || length != strlen(text)) return QRUN_ST_WRITE_FAILED;
  if (length > 0 && fwrite(text, 1, length, file->fp) != length) return QRUN_ST_WRITE_FAILED;
  return QRUN_ST_OK;
}

int32_t qrun_file_write(qrun_file_t *file, const char *text, size_t length) {
  // The mode empties an existing file, but only on the opening call; later writes continue at the
  // stream's position.
  if (file->fp == nullptr && qrun_file_open(file, "w+b") != 0) return QRUN_ST_OPEN_FAILED;
  return write_open(file, text, length);
}

int32_t qrun_file_write_wide(qrun_file_t *file, const char *text, size_t length) {
  if (file->fp == nullptr) {
    if (qrun_file_open(file, "w+b") != 0) return QRUN_ST_OPEN_FAILED;
    // The mark goes out only when this call opens the file, so further writes to the open stream
    // do not repeat it.
    static const char mark[2] = {'\xff', '\xfe'};
    if (fwrite(mark, 1, 2, file->fp) != 2) return QRUN_ST_WRITE_FAILED;
  }
  return write_open(file, text, length);
}

int32_t qrun_file_flush(qrun_file_t *file) {
  if (file->fp != nullptr && fflush(file->fp) != 0) return QRUN_ST_WRITE_FAILED;
  return QRUN_ST_OK;
}

int32_t qrun_file_close(qrun_file_t *file) {
  if (file->fp == nullptr) return QRUN_ST_OK;
  if (fclose(file->fp) != 0) {
    // The stream is gone whatever fclose says; keeping it would invite a
    // second close of a freed stream.
    file->fp = nullptr;
    return QRUN_ST_CLOSE_FAILED;
  }
  file->fp = nullptr;
  return QRUN_ST_OK;
}

// The close's status is dropped; the file is unlinked even when closing failed.
int32_t qrun_file_close_remove(qrun_file_t *file) {
  qrun_file_close(file);
  return os_unlink(file->name);
}

void qrun_file_release(qrun_file_t *file) {
  if (file->fp != nullptr) {
    fflush(file->fp);
    qrun_file_close(file);
  }
  if (file->delete_on_release && file->name[0] != '\0') os_unlink(file->name);
}

// Deletes the file whatever delete_on_release says, unlike qrun_file_release.
void qrun_file_destroy(qrun_file_t *file) {
  qrun_file_close(file);
  if (file->name[0] != '\0') os_unlink(file->name);
  qrun_file_release(file);
}

// The object must come from new, as qrun_file_new_temp's does.
void qrun_file_delete(qrun_file_t *file) {
  if (file == nullptr) return;
  qrun_file_release(file);
  delete file;
}

void qrun_file_delete_remove(qrun_file_t *file) {
  if (file == nullptr) return;
  qrun_file_destroy(file);
  delete file;
}

int32_t qrun_file_edit(qrun_file_t *file, const char *text, char *out) {
  out[0] = '\0';
  if (file->fp == nullptr && qrun_file_open(file, "w+b") != 0) return QRUN_ST_OPEN_FAILED;
  size_t length = qrun_strlen(text);
  int32_t status = write_open(file, text == nullptr ? "" : text, length);
  if (status != 0) return status;
  // The editor gets a text that ends its last line; an empty text becomes a single newline.
  if ((length == 0 || text[length - 1] != '\n') && fputc('\n', file->fp) == EOF) return QRUN_ST_WRITE_FAILED;
  // The editor is another process and sees only what has left this stream's buffer, so the flush
  // and close must succeed before it starts.
  if (fflush(file->fp) != 0) return QRUN_ST_WRITE_FAILED;
  if (qrun_file_close(file) != 0) return QRUN_ST_CLOSE_FAILED;
  const char *editor = qrun_editor_command();
  if (editor == nullptr || editor[0] == '\0') return QRUN_ST_NO_EDITOR;
  // The 2 covers the space and the terminator: "vi" and "01XXXXXX" need 2 + 8 + 2 = 12 bytes.
  size_t size = strlen(editor) + strlen(file->name) + 2;
  char *command = static_cast<char *>(checked_calloc(size));
  if (command == nullptr) return QRUN_ST_NO_EDITOR;
  snprintf(command, size, "%s %s", editor, file->name);
  // Starts just past the space, so only the file name is converted and the editor command stays as
  // it was set.
  os_native_path(command + strlen(editor) + 1);
  int editor_status = qrun_shell(command);
  qrun_free(command);
  // An editor that fails (vi's :cq among them) leaves the history as it was,
  // whatever it left in the file.
  if (editor_status != 0) {
    char line[80];
    // Tested before the wait macros, which would decode -1 as if a process had ended.
    if (editor_status == -1) {
      snprintf(line, sizeof line, "The editor could not be started.\n");
    } else if (WIFSIGNALED(editor_status)) {
      snprintf(line, sizeof line, "The editor ended on signal %d.\n", WTERMSIG(editor_status));
    } else {
      snprintf(line, sizeof line, "The editor ended with exit status %d.\n", WEXITSTATUS(editor_status));
    }
    qrun_print(line, 0);
    return QRUN_ST_NOT_ADDED;
  }
  // Opened again by name, because an editor may save by putting a new file in place of the old
  // one.
  if (qrun_file_open(file, "r") != 0) return QRUN_ST_OPEN_FAILED;
  size_t n = 0;
  status = qrun_file_read(file, QRUN_FILE_TEXT_MAX, 1, out, &n);
  if (status == QRUN_ST_EMPTY_FILE || status == QRUN_ST_OPEN_FAILED) return status;
  return QRUN_ST_OK;
}

static FILE *no_stream() {
  fputs("assign_fp: Can't open temp file\n", qrun_errfp);
  fflush(qrun_errfp);
  // The exit may return under a test's hook; callers then get null.
  os_program_exit(1);
  return nullptr;
}

FILE *assign_fp(qrun_file_t *file, FILE **stream, const char *mode) {
  if (file->fp != nullptr) {
    rewind(file->fp);
  } else {
    os_native_name_t native(file->name);
    // freopen closes the old stream even when it fails, so *stream must take the result either
    // way. On success both pointers name one stream, and closing the file closes it for both.
    file->fp = native.name == nullptr || *stream == nullptr ? nullptr : freopen(native.name, mode, *stream);
  }
  *stream = file->fp;
  if (file->fp == nullptr) return no_stream();
  return file->fp;
}

// An open stream is reopened rather than rewound, so mode takes effect on it too.
FILE *assign_fp_reopen(qrun_file_t *file, FILE **stream, const char *mode) {
  FILE *target = file->fp != nullptr ? file->fp : *stream;
  os_native_name_t native(file->name);
  file->fp = native.name == nullptr || target == nullptr ? nullptr : freopen(native.name, mode, target);
  *stream = file->fp;
  if (file->fp == nullptr) return no_stream();
  return file->fp;
}

const char *qrun_make_temp_name(qrun_file_t *file) {
  file->fp = nullptr;
  int32_t major = 0, minor = 0;
  os_get_version(&major, &minor);
  int32_t fixed = 0;  // the number used when the system is not version 6
  // A hundred tries meet each two-digit number once. On version 6 a fresh process starts at 01 and
  // reaches 00 after 99; elsewhere every call starts at 00 and moves on only past taken names.
  for (int32_t tries = 0; tries < 100; tries++) {
    int32_t number;
    if (major == 6) {
      qrun_temp_counter++;
      if (qrun_temp_counter >= 100) qrun_temp_counter = 0;
      number = qrun_temp_counter;
    } else {
      number = fixed++;
    }
    snprintf(file->name, sizeof file->name, "%02dXXXXXX", number);
    // A planted link or a user's file of that name must not be replaced:
    // the name is only ours when we create it.
    int fd = open(file->name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      // Only a taken name is worth another number; other errors end the search.
      if (errno == EEXIST || errno == ELOOP) continue;
      break;
    }
    file->fp = fdopen(fd, "w+b");
    // Without a stream nothing else owns the descriptor or the new file, so both are given up
    // here.
    if (file->fp == nullptr) {
      close(fd);
      os_unlink(file->name);
      break;
    }
    return file->name;
  }
  // An empty name keeps a later release from unlinking a file that was not created here.
  file->name[0] = '\0';
  return nullptr;
}

// The caller owns the object and its open stream. delete_on_release stays 0, so the file remains
// until it is removed explicitly.
qrun_file_t *qrun_file_new_temp() {
  qrun_file_t *file = new qrun_file_t;
  if (file == nullptr) return nullptr;
  if (qrun_make_temp_name(file) == nullptr) {
    delete file;
    return nullptr;
  }
  return file;
}

int qrun_feof(FILE *fp) { return feof(fp); }
FILE *qrun_fopen(const char *name, const char *mode) { return os_fopen(name, mode); }
int qrun_fclose(FILE *fp) { return fclose(fp); }
size_t qrun_fread(void *buffer, size_t size, size_t count, FILE *fp) {
  return fread(buffer, size, count, fp);
}
void qrun_rewind(FILE *fp) { rewind(fp); }
char *qrun_fgets(char *buffer, int size, FILE *fp) { return fgets(buffer, size, fp); }

FILE *qrun_freopen(const char *name, const char *mode, FILE *fp) {
  char path[QRUN_PATH_MAX + 2];
  // The name is converted in a local copy. One that does not fit gives null before freopen runs,
  // so fp stays open.
  if (snprintf(path, sizeof path, "%s", name) >= static_cast<int>(sizeof path)) return nullptr;
  os_native_path(path);
  return freopen(path, mode, fp);
}

char *qrun_strncpy(char *to, const char *from, size_t n) {
  // A bounded copy that always ends its text, unlike strncpy's.
  if (n == 0) return to;
  snprintf(to, n, "%s", from);
  return to;
}

char *qrun_copy_or_empty(char *to, const char *text, size_t size) {
  // With no room even for the terminator nothing is written; a size of 4 turns "report" into
  // "rep".
  if (size == 0) return to;
  snprintf(to, size, "%s", text == nullptr ? "" : text);
  return to;
}
