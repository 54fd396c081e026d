// The transaction handle that every connection owns and that travels with
// each SQL request of the connection.
//
// The server keeps the transaction; the client keeps the isolation level, the
// abort mark and the transaction identifier that the answers write into the
// handle. An all-zero identifier means no transaction is open. Handles are
// allocated zero-filled; the state is zeroed when a transaction ends.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t TM_NAME_SIZE = 65;  // at most 64 characters and a terminator
constexpr int32_t TM_STATE_SIZE = 224;

enum : int16_t {
  TM_FLAG_ABORT = 1,  // the transaction is marked aborted
};

struct tm_txn_id_t {
  uint32_t a = 0;
  uint16_t b = 0;
  uint16_t c = 0;
  uint8_t d[8] = {};  // only the first 4 bytes travel; the rest is zeroed on receipt
};

struct tm_hdl_t {
  char name[TM_NAME_SIZE] = {};  // the client never sets it
  int32_t isolation = 0;         // 0..3
  int16_t flags = 0;             // TM_FLAG_ABORT
  int16_t flags2 = 0;            // travels with the handle; the client never sets it
  tm_txn_id_t txn;               // identifier of the open transaction
  uint8_t state[TM_STATE_SIZE] = {};
};

static_assert(sizeof(tm_txn_id_t) == 16, "the transaction identifier is 16 bytes");
static_assert(offsetof(tm_hdl_t, isolation) == 68 && offsetof(tm_hdl_t, flags) == 72 &&
                  offsetof(tm_hdl_t, txn) == 76 && offsetof(tm_hdl_t, state) == 92,
              "transaction handle field positions");
static_assert(sizeof(tm_hdl_t) == 316, "the transaction handle is 316 bytes");
