// The front end's file object: every file it reads or writes by name (the
// -s script, the spool file, the temporary files of EDIT and RUN, the files
// of SAVE, GET, START and @, the help files) goes through a qrun_file_t,
// which opens its stream on first use and reports failures as small status
// codes whose texts stand in qrun_status_msg.
//
// Contract: a file object never owns the memory it lives in; its user
// releases it (qrun_file_release) and then frees it. Temporary files are
// created exclusively, so they never replace or follow a user's file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr int32_t QRUN_PATH_MAX = 254;         // longest accepted file name
constexpr int32_t QRUN_FILE_TEXT_MAX = 35000;  // bytes a script or history text holds
constexpr int32_t QRUN_STATUS_COUNT = 28;
constexpr int32_t QRUN_STATUS_TEXT_SIZE = 50;

// Status codes of file and history operations; qrun_status_msg holds their
// texts. Never renumber: callers print qrun_status_msg[code].
enum : int32_t {
  QRUN_ST_OK = 0,
  QRUN_ST_HIST_TOO_BIG = 1,
  QRUN_ST_HIST_TOO_SMALL = 2,
  QRUN_ST_TOO_LONG = 3,
  QRUN_ST_BAD_NUMBER = 4,
  QRUN_ST_EMPTY_FILE = 5,
  QRUN_ST_NOT_ADDED = 6,
  QRUN_ST_HIST_EMPTY = 7,
  QRUN_ST_NO_FILE = 8,
  QRUN_ST_NAME_TOO_LONG = 9,     // a file name over QRUN_PATH_MAX characters
  QRUN_ST_NESTED_TOO_DEEP = 10,  // an @ file inside QRUN_ATTA_DEPTH_MAX others
  QRUN_ST_NO_EDITOR = 20,
  QRUN_ST_CLOSE_FAILED = 21,
  QRUN_ST_CREATE_FAILED = 22,
  QRUN_ST_OPEN_FAILED = 23,
  QRUN_ST_READ_FAILED = 24,
  QRUN_ST_WRITE_FAILED = 25,
  QRUN_ST_BAD_NAME = 26,
  QRUN_ST_BAD_LINES = 27,
};

extern const char qrun_status_msg[QRUN_STATUS_COUNT][QRUN_STATUS_TEXT_SIZE];

// The text of a status; "" for a code outside the table.
const char *qrun_status_text(int32_t status);
// Writes a nonzero status's text through the pager (mode 0); nothing for 0.
void qrun_print_status(int32_t status);

struct qrun_file_t {
  FILE *fp = nullptr;                 // null while the file is not open
  char name[QRUN_PATH_MAX + 2] = {};  // the path as given ('\' kept)
  uint8_t delete_on_release = 0;      // releasing the object deletes the file
};

// fp := null; an empty or null name gives 26, a name over 254 characters 9
// (the name stays empty in both cases).
int32_t qrun_file_init(qrun_file_t *file, const char *name, uint8_t delete_on_release);

// Reads at most count elements of size bytes (opening with "r" first: 23).
// REQUIRES: buffer holds count * size + 1 bytes; it is terminated after the
// elements read. *n := elements read. None: 5; more data after count
// elements: 3 (the buffer holds the first count); else 0. The stream stays open.
int32_t qrun_file_read(qrun_file_t *file, size_t count, size_t size, void *buffer, size_t *n);
// Writes length bytes of text (opening with "w+b" first: 23). 25 when length
// is not the text's length or when the write fails. The stream stays open.
int32_t qrun_file_write(qrun_file_t *file, const char *text, size_t length);
// Writes text into the file, runs the editor on it and reads the result back
// into out (at least QRUN_FILE_TEXT_MAX + 1 bytes); 0 or a status. An editor
// that does not end with status 0 gives 6, after a line that says how it
// ended. The stream is left open for the caller, who closes and deletes the
// file.
int32_t qrun_file_edit(qrun_file_t *file, const char *text, char *out);
// Closes an open stream: 0, or 21 with fp kept when the close fails.
int32_t qrun_file_close(qrun_file_t *file);
// Closes an open stream and deletes the file by name; the deletion's result.
int32_t qrun_file_close_remove(qrun_file_t *file);
// Flushes and closes an open stream; deletes the file when delete_on_release.
void qrun_file_release(qrun_file_t *file);
// Flushes an open stream: 0, or 25.
int32_t qrun_file_flush(qrun_file_t *file);

// Makes *stream read the file: its open stream rewound, else *stream
// reopened on the name with mode. Returns the stream; when none results,
// "assign_fp: Can't open temp file\n" on qrun_errfp and the process ends (1).
FILE *assign_fp(qrun_file_t *file, FILE **stream, const char *mode);

// Kept for callers outside the tool; no road of qrun calls this.
// The same, but always reopens (fp when set, else *stream) on the name.
FILE *assign_fp_reopen(qrun_file_t *file, FILE **stream, const char *mode);

// A fresh temporary name in the current directory ("01XXXXXX" .. "99XXXXXX",
// "00XXXXXX", "01XXXXXX" ...), written into file->name. The file is created
// exclusively (never through a link) and left open as file->fp; a name that
// is taken makes it try the next number. Returns the name, or null (name
// empty, fp null) when no file could be created.
const char *qrun_make_temp_name(qrun_file_t *file);
// The process-wide counter behind the temporary names (0 at start).
extern int32_t qrun_temp_counter;
// A fresh file object (operator new) on a temporary name, no delete on
// release; null when memory or the file cannot be had.
qrun_file_t *qrun_file_new_temp();

// Length of a text, 0 for null.
size_t qrun_strlen(const char *text);

int32_t qrun_file_open(qrun_file_t *file, const char *mode);  // 0 or 23

// Operations kept for completeness of the object: kept for callers outside
// the tool; no road of qrun calls these.
int32_t qrun_file_read2(qrun_file_t *file, size_t count, size_t size, void *buffer, size_t *n);
// As qrun_file_write, but a file it opens starts with the bytes FF FE.
int32_t qrun_file_write_wide(qrun_file_t *file, const char *text, size_t length);
// Closes and deletes the file, then releases the object.
void qrun_file_destroy(qrun_file_t *file);
// Deleting forms: release (or close, delete and release), then free.
void qrun_file_delete(qrun_file_t *file);
void qrun_file_delete_remove(qrun_file_t *file);

// Kept for callers outside the tool; no road of qrun calls these.
// One-line wrappers of the C library that the file object's callers were
// meant to share; the path-taking ones see the name as the file system does.
int qrun_feof(FILE *fp);
FILE *qrun_fopen(const char *name, const char *mode);
int qrun_fclose(FILE *fp);
size_t qrun_fread(void *buffer, size_t size, size_t count, FILE *fp);
FILE *qrun_freopen(const char *name, const char *mode, FILE *fp);
void qrun_rewind(FILE *fp);
char *qrun_strncpy(char *to, const char *from, size_t n);
char *qrun_fgets(char *buffer, int size, FILE *fp);
// Copies text into to (size bytes, terminated), or empties to for a null text.
char *qrun_copy_or_empty(char *to, const char *text, size_t size);
