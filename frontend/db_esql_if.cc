#include "frontend/db_esql_if.h"

// Simplest bodies until the runtime behind them lands.
int32_t db_esql_if_create(db_if_t **out) {
  if (out != nullptr) *out = nullptr;
  return -20001;
}

int32_t qrun_get_isolation() { return 0; }
