// Statement records of the runtime: the 16-byte statement identifier that
// travels with every request of a statement, and the statement record that
// holds the caller's identifier, flags and text, the cursor name, the SQLDA
// saved by DECLARE, the cost values of the last request and the cursor state.
//
// The identifier is a wire record: its layout is packed and fixed. The
// statement record is allocated zero-filled; it does not own its identifier
// or text.
#pragma once

#include <cstddef>
#include <cstdint>

struct sqlda_t;

#pragma pack(push, 1)
struct sql_stmt_id_t {
  uint32_t number = 0;   // statement number
  uint16_t process = 0;  // low 16 bits of the process id
  uint16_t extra = 0;    // 0
  uint8_t kind = 0;      // 2
  uint32_t one = 0;      // 1; follows the kind byte directly
  uint8_t rest[3] = {};  // 0
};
#pragma pack(pop)

static_assert(sizeof(sql_stmt_id_t) == 16, "the statement identifier is 16 bytes");
static_assert(offsetof(sql_stmt_id_t, kind) == 8 && offsetof(sql_stmt_id_t, one) == 9,
              "the 32-bit value follows the kind byte");

constexpr int32_t SQL_STMT_CURSOR_SIZE = 64;

// Flag bits of a statement.
enum : int32_t {
  SQL_STMT_NO_TEXT = 1,       // send no text with GET/PUT DATA and slot 3; no declared-SQLDA
                              // fallback at OPEN; only this bit to old servers at FETCH
  SQL_STMT_EOD_NOT_KEPT = 2,  // end of data is not remembered
};

struct sql_stmt_t {
  sql_stmt_id_t *id = nullptr;  // the caller's identifier
  int32_t flags = 0;
  char *text = nullptr;         // the caller's SQL text
  sqlda_t *declared = nullptr;  // copy made by DECLARE; owned
  double cost = 0;              // from the last request that returns cost values
  double cardinality = 0;
  uint32_t tree_size = 0;
  int32_t tree_extra = 0;                  // the value after the tree size
  char cursor[SQL_STMT_CURSOR_SIZE] = {};  // a 64-character name is ended by name_end
  int32_t name_end = 0;
  sqlda_t *fetch_buf = nullptr;  // 10-row buffer; null on every road of the system
  uint8_t for_update = 0;        // the last OPEN reported a SELECT FOR UPDATE
  int32_t fetched = 0;           // 1 after OPEN and every FETCH request
  int32_t rows = 0;              // rows of the last FETCH request
  int32_t eod = 0;               // 100 when the cursor reached end of data
  uint8_t reopen = 0;            // the first FETCH after OPEN opens again
  uint8_t first_fetch = 0;       // 1 from initialisation or CLOSE to the next FETCH
  uint8_t long_cols = 0;         // the result has a column of type 14, 15 or 22..25
  int32_t exchange = 0;          // handed to every FETCH request by address
};

static_assert(offsetof(sql_stmt_t, name_end) == offsetof(sql_stmt_t, cursor) + SQL_STMT_CURSOR_SIZE,
              "a 64-character cursor name is ended by the field after it");
