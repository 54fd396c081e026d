// Which SQL type codes are long types.
#include "public/generic/sql_types.h"

int sql_type_is_long(int32_t code) {
  return code == SQL_LVARCHAR || code == SQL_LVARBINARY || (code >= SQL_BLOB && code <= SQL_NCLOB);
}
