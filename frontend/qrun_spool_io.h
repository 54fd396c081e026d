// The pager's writes to the open spool file (qrun_spool_file), kept apart so
// that the hot path of report output takes no detour through the settings.
// Write errors are not reported: the screen output goes on regardless.
#pragma once

#include <cstddef>

void qrun_spool_write(const char *text, size_t length);
void qrun_spool_flush();
