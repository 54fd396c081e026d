// Storage sizes of the SQL type codes.
#include "public/generic/sql_types.h"

int32_t sql_type_size(int32_t code, int32_t length) {
  switch (code) {
    case SQL_NUMERIC:
    case SQL_MONEY:
      return 20;
    case SQL_SMALLINT:
      return 2;
    case SQL_INTEGER:
    case SQL_REAL:
    case SQL_DATE:
      return 4;
    case SQL_DOUBLE:
    case SQL_BIGINT:
      return 8;
    case SQL_TIME:
      return 6;
    case SQL_TIMESTAMP:
      return 10;
    case SQL_TINYINT:
    case SQL_BIT:
      return 1;
    case SQL_BINARY:
    case SQL_VARBINARY:
      return 2 * length;
    case SQL_CHAR:
    case SQL_LVARCHAR:
    case SQL_LVARBINARY:
    case SQL_CATCHAR:
    case SQL_CATVARCHAR:
    case SQL_VARCHAR:
    case SQL_BLOB:
    case SQL_CLOB:
    case SQL_NLVARCHAR:
    case SQL_NCLOB:
      return length;
    default:
      return 0;
  }
}

int sql_type_is_long(int32_t code) {
  return code == SQL_LVARCHAR || code == SQL_LVARBINARY || (code >= SQL_BLOB && code <= SQL_NCLOB);
}
