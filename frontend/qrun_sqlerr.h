// The error display of the front end: one line per SQL error, through the
// pager, counted in qrun_error_count. An sqlcode of -20217 (the server went
// away) ends the process with status 1.
#pragma once

#include <cstdint>

// Shows the error in qrun_sqlca; returns 0.
int32_t qrun_show_sql_error();
