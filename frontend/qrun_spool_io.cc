#include "frontend/qrun_spool_io.h"

#include <cstdio>

#include "frontend/qrun_file.h"
#include "frontend/qrun_state.h"

// The file object opens its stream on the first write; the pieces of a cut
// report line are not terminated texts, so they go to the stream directly.
void qrun_spool_write(const char *text, size_t length) {
  qrun_file_t *file = qrun_spool_file;
  if (file == nullptr) return;
  if (file->fp == nullptr) qrun_file_write(file, "", 0);
  if (file->fp == nullptr || length == 0) return;
  fwrite(text, 1, length, file->fp);
}

void qrun_spool_flush() {
  if (qrun_spool_file != nullptr) qrun_file_flush(qrun_spool_file);
}
