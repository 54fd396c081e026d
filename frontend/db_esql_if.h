// The embedded-SQL implementation of db_if_t: one statement record through
// which every statement of the front end runs, on the runtime's current
// connection and transaction. One object per process; only the main thread
// calls it.
#pragma once

#include <cstdint>

#include "frontend/db_if.h"

// Creates the object into *out: 0, or -20001 with *out null.
int32_t db_esql_if_create(db_if_t **out);

// The isolation level of the current transaction handle (SHOW).
int32_t qrun_get_isolation();
