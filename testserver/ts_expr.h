// The types of a query's expression columns. SQLite declares no type for an
// expression, so the server learns one from the declared types of the columns
// the expression reads, as a server that types its expressions would answer:
//   - SUM, MIN and MAX of a NUMERIC(p,s) keep its scale s (SUM at the widest
//     precision the wire form holds), AVG widens the scale to at least 6,
//     COUNT is an INTEGER, SUM of integers a BIGINT;
//   - arithmetic over integers only is a BIGINT, over decimals a NUMERIC wide
//     enough for the result (a remainder no longer than either operand), and
//     a DOUBLE once a floating value, a division of decimals or an operand of
//     unknown type takes part;
//   - comparisons are BIGINT, CAST takes its target's declared type, CASE,
//     COALESCE and their kin join the types of their branches;
//   - a decimal literal is a NUMERIC of its own digits, an integer a BIGINT;
//   - a text is a VARCHAR as long as the longest text its operands give (a
//     literal its bytes, || their sum, UPPER or SUBSTR its argument's), and
//     a CLOB when nothing bounds it.
// The result columns are read from each SELECT of the text at its top level
// with a small tokenizer, and the columns they name get their declared types
// from SQLite itself: the SELECT is prepared once more with those names as
// extra result columns, never stepped, so no runtime error or wait moves from
// OPEN to DESCRIBE; a compound's column joins the types of its SELECTs. An
// expression that cannot be read this way (a subquery, an unknown function)
// stays untyped.
//
// Arithmetic itself is SQLite's, but for / and % over decimals, which the
// text SQLite runs spells out (ts_expr_decimal_ops).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testserver/ts_wire.h"

struct sqlite3;

// For each of the `ncols` result columns of `sql` (the text as compiled):
// true with (*cols)[i] set to its type when column i's expression could be
// typed. Names, schema texts and nullability are the caller's. *compound
// (when given) tells whether the text is a compound SELECT.
void ts_expr_types(sqlite3 *db, const std::string &sql, size_t ncols, std::vector<ts_col_t> *cols,
                   std::vector<bool> *typed, bool *compound = nullptr);

// Registers the functions the rewritten texts below call.
void ts_expr_register(sqlite3 *db);

// The text SQLite runs for `sql`: a / whose operands read a NUMERIC,
// DECIMAL or MONEY column divides as decimals whatever SQLite stored (a
// whole value is an integer there), and such a %, or one over a REAL or
// DOUBLE column or a decimal literal, takes the decimal remainder. Columns
// are known by name, from those SQLite reads for the statement and the
// result names of its subqueries and common tables. Integer operands keep
// SQLite's integer division; a view, trigger or index, whose text is
// stored, and a text the rewrite would break stay as written. When the text
// changes, `names` receives the result columns' names as it was written.
std::string ts_expr_decimal_ops(sqlite3 *db, const std::string &sql, std::vector<std::string> *names);
