#include "frontend/qrun_spool_io.h"

#include "frontend/qrun_state.h"

void qrun_spool_write(const char *text, size_t length) {
  (void)text;
  (void)length;
}

void qrun_spool_flush() {}
