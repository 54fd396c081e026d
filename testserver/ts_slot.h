// Between SQLite's values and the client's value slots: a fetch fills each
// row's slot of a column from a stepped statement, and an input parameter's
// slot is bound as the value SQLite then stores.
//
// A value arrives as SQLite holds it or not at all. One that its column's
// described type cannot hold (a number past its range or digits, a text or
// byte string longer than the column, a text in a numeric column) is refused,
// and the caller fails the statement with the refusal's sqlcode; a date or
// time text that does not read, or names a day that does not exist, arrives
// as NULL. Long values (BLOB, CLOB) travel as locators and are not filled here.
#pragma once

#include <cstdint>

#include "testserver/ts_wire.h"

struct sqlite3_stmt;
struct sqlite3_value;

// One result column as a fetch fills it: the type and slot length the client
// asked for, and the precision and scale its description gave (NUMERIC and
// MONEY; a scale below 0 keeps every digit the wire form holds).
struct ts_slot_col_t {
  int32_t type = 0;
  int32_t length = 0;
  int32_t prec = 0;
  int32_t scale = 0;
};

// What ts_put_slot made of a value.
constexpr int32_t TS_PUT_VALUE = 0;
constexpr int32_t TS_PUT_NULL = 1;
constexpr int32_t TS_PUT_RANGE = -1;  // a number past its type's range or digits
constexpr int32_t TS_PUT_LONG = -2;   // a text or byte string longer than its column
constexpr int32_t TS_PUT_TYPE = -3;   // no value of the type at all (a word in a numeric column)

// Fills `slot` (col.length bytes, zero-filled by the caller) from `val`.
int32_t ts_put_slot(uint8_t *slot, const ts_slot_col_t &col, sqlite3_value *val);

// The SQLCA of a refusal of column `number` (from 1).
void ts_slot_refusal(int32_t put, int32_t number, const ts_slot_col_t &col, ts_ca_t *ca);

// Binds parameter `number` (from 1) of `st` from its slot. A NUMERIC, MONEY,
// DATE, TIME or TIMESTAMP goes in as its text. Returns SQLite's code, or -1
// after filling `ca` when the slot holds no valid value of its type.
int ts_bind_slot(sqlite3_stmt *st, int number, const ts_param_t &p, ts_ca_t *ca);
