#include "frontend/qrun_spool_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "frontend/qrun_exit.h"
#include "frontend/qrun_file.h"
#include "frontend/qrun_settings.h"
#include "frontend/qrun_state.h"

namespace {

const char *reason(int err) { return strerror(err != 0 ? err : EIO); }

// The rest of the spool would be lost as silently: it is said once, here,
// and the spool ends. Closing flushes what is left, which fails again and is
// no longer reported.
void spool_failed(int err) {
  qrun_file_t *file = qrun_spool_file;
  fprintf(qrun_errfp, "Cannot write spool file %s: %s; SPOOL is OFF\n", file->name, reason(err));
  fflush(qrun_errfp);
  qrun_spool_file = nullptr;
  qrun_output_forget(file->fp);
  qrun_file_release(file);
  delete file;
  if (qrun_settings != nullptr) {
    qrun_settings->spool_state = QRUN_SPOOL_OFF;
    qrun_settings->spool_name[0] = '\0';
  }
}

}  // namespace

int32_t qrun_spool_open(qrun_file_t *file) {
  if (qrun_file_open(file, "w+b") == QRUN_ST_OK) {
    qrun_output_keep(file->fp);
    return QRUN_ST_OK;
  }
  int err = errno;
  fprintf(qrun_errfp, "Cannot open spool file %s: %s\n", file->name, reason(err));
  fflush(qrun_errfp);
  return QRUN_ST_CREATE_FAILED;
}

// The pieces of a cut report line are not terminated texts, so they go to
// the stream directly. A file object handed in unopened opens on first use.
void qrun_spool_write(const char *text, size_t length) {
  qrun_file_t *file = qrun_spool_file;
  if (file == nullptr || length == 0) return;
  if (file->fp == nullptr) {
    if (qrun_file_open(file, "w+b") != QRUN_ST_OK) {
      spool_failed(errno);
      return;
    }
    qrun_output_keep(file->fp);
  }
  if (fwrite(text, 1, length, file->fp) != length) spool_failed(errno);
}

void qrun_spool_flush() {
  qrun_file_t *file = qrun_spool_file;
  if (file != nullptr && file->fp != nullptr && fflush(file->fp) != 0) spool_failed(errno);
}
