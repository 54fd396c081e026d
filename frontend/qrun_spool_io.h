// The pager's writes to the open spool file (qrun_spool_file), kept apart so
// that the hot path of report output takes no detour through the settings.
//
// The file is opened when SPOOL runs. A write or flush that fails (a full
// disk, the file-size limit) is reported once on qrun_errfp, naming the file
// and the system's reason, and turns the spool OFF: the session goes on
// without it; the file object, made with operator new, is then freed.
#pragma once

#include <cstddef>
#include <cstdint>

struct qrun_file_t;

// Opens file for the spool ("w+b"): 0, or 22 after "Cannot open spool file
// %s: %s\n" on qrun_errfp.
int32_t qrun_spool_open(qrun_file_t *file);
void qrun_spool_write(const char *text, size_t length);
void qrun_spool_flush();
