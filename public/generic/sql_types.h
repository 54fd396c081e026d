// SQL type codes and the in-memory layouts of the simple value types.
//
// A value travels as (type code, length, pointer). The codes are the ones that
// travel on the wire: never renumber them. Records here are byte layouts that
// are copied to and from buffers and the wire: their sizes are checked below.
#pragma once

#include <cstdint>

enum sql_type_t : int32_t {
  SQL_CHAR = 1,
  SQL_NUMERIC = 2,
  SQL_SMALLINT = 3,
  SQL_INTEGER = 4,
  SQL_REAL = 5,
  SQL_DOUBLE = 6,
  SQL_DATE = 7,
  SQL_MONEY = 8,
  SQL_TIME = 9,
  SQL_TIMESTAMP = 10,
  SQL_TINYINT = 11,
  SQL_BINARY = 12,
  SQL_BIT = 13,
  SQL_LVARCHAR = 14,
  SQL_LVARBINARY = 15,
  SQL_BIGINT = 16,
  SQL_CATCHAR = 17,     // catalog character type, travels as text
  SQL_CATVARCHAR = 18,  // catalog variable character type, travels as text
  SQL_TYPE19 = 19,      // no storage size of its own; never converted
  SQL_TYPE20 = 20,      // no storage size of its own; never converted
  SQL_VARCHAR = 21,
  SQL_BLOB = 22,
  SQL_CLOB = 23,
  SQL_NLVARCHAR = 24,
  SQL_NCLOB = 25,
  SQL_VARBINARY = 26,
};

constexpr int32_t SQL_TYPE_MIN = 1;
constexpr int32_t SQL_TYPE_MAX = 26;

// Storage size of a value of `code` declared with `length` (0 for 19, 20 and
// codes outside 1..26). A constant expression, so that the value decoder
// can build its per-type table from it.
constexpr int32_t sql_type_size(int32_t code, int32_t length) {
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

// 1 for the long types 14, 15 and 22..25, else 0.
int sql_type_is_long(int32_t code);

#pragma pack(push, 1)
// NUMERIC and MONEY: base-100 decimal floating point, 0.d1d2... x 100^e.
// len counts the exponent byte and the digit bytes in use (1..17); exp has
// bit 7 set for zero and positive values with e + 64 in the low bits (its ones'
// complement for negative values); negative digits are stored complemented.
struct tpe_numeric_t {
  int16_t len = 0;
  uint8_t exp = 0;
  uint8_t digits[16] = {};
  uint8_t pad = 0;  // not part of the value; written as 0, copied with it
};

// Also passed by value as one 32-bit word: year in the low 16 bits, month in
// bits 16..23, day in bits 24..31.
struct tpe_date_t {
  int16_t year = 0;   // 1..9999
  uint8_t month = 0;  // 1..12
  uint8_t day = 0;
};

struct tpe_time_t {
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
  uint8_t pad = 0;
  uint16_t ms = 0;  // 0..999
};

struct tpe_timestamp_t {
  tpe_date_t date;
  tpe_time_t time;
};
#pragma pack(pop)

static_assert(sizeof(tpe_numeric_t) == 20, "NUMERIC storage is 20 bytes");
static_assert(sizeof(tpe_date_t) == 4, "DATE storage is 4 bytes");
static_assert(sizeof(tpe_time_t) == 6, "TIME storage is 6 bytes");
static_assert(sizeof(tpe_timestamp_t) == 10, "TIMESTAMP storage is 10 bytes");
