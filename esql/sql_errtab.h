// The error tables of the runtime and their lookups.
//
// `tpe_client_errtab` holds the client-side codes that the runtime and the
// network layer set themselves; `tpe_errtab` is the main table of every code
// the system knows. Both are constant, searched from the first row, and end
// with a row of code 0 that is never returned. Messages are delivered cut to
// `length` - 1 characters and terminated, so a caller passes its buffer size.
// SQLSTATE outputs receive five characters and no terminator; class outputs
// receive a terminated text of at most SQLCA_TEXT_SIZE bytes. A lookup that
// finds nothing writes nothing. The codes that several modules set are named
// in public/os/tpe_errcode.h.
#pragma once

#include <array>
#include <cstdint>

struct tpe_errmsg_t {
  int32_t sqlcode;           // 0 ends the table
  int32_t msg_limit;         // 511 (0 in the client table's end row); not read
  const char *sqlstate;      // five characters (two dblayer rows have four)
  const char *class_origin;  // may be null
  const char *message;       // may be null; some hold "%s" placeholders
};

constexpr int32_t TPE_CLIENT_ERRTAB_ROWS = 77;  // without the end row
constexpr int32_t TPE_ERRTAB_ROWS = 1474;       // without the end row

extern const tpe_errmsg_t tpe_client_errtab[TPE_CLIENT_ERRTAB_ROWS + 1];
extern const std::array<tpe_errmsg_t, TPE_ERRTAB_ROWS + 1> tpe_errtab;

// Client-table lookup with providers and appending. An empty `message`
// receives the text; a non-empty one receives ":" and the text behind its own,
// all within `length` bytes (-1 when no character would fit). Codes of 10,000
// or more, or of -500,000 or less, return -1 at once. 0 when found.
int32_t tpe_error_lookup(int32_t code, int32_t length, char *sqlstate, char *class_origin, char *message);

// Main-table lookup; the message is replaced, not appended to. 0 when found.
int32_t tpe_error_message(int32_t code, int32_t length, char *sqlstate, char *class_origin, char *message);

// Kept for callers outside the tool; no road of qrun calls these.
// `tpe_error_message`, then, with a positive `argc`, the row's message used as
// a printf format with the further arguments (cut to 255 characters and to the
// caller's length).
int32_t tpe_error_format(int32_t code, int32_t length, char *sqlstate, char *class_origin, char *message,
                         int32_t argc, ...);

// Kept for callers outside the tool; no road of qrun calls this.
// Client-table lookup without providers and without appending.
int32_t tpe_error_lookup_client(int32_t code, int32_t length, char *sqlstate, char *class_origin,
                                char *message);

// --- message providers ----------------------------------------------------------
// A provider answers for the codes of one family (index = |code| / 10,000)
// that the client table lacks. It fills the record and returns 0.
struct tpe_errprov_rec_t {
  int32_t code = 0;
  int32_t limit = 511;
  char *sqlstate = nullptr;      // 6 bytes
  char *class_origin = nullptr;  // SQLCA_TEXT_SIZE bytes
  char *message = nullptr;       // `limit` + 1 bytes
};
typedef int32_t (*tpe_errprov_fn_t)(tpe_errprov_rec_t *rec, int32_t rows_scanned, int32_t code);

constexpr int32_t TPE_ERROR_PROVIDERS = 51;
struct tpe_errprov_t {
  int32_t index = 0;
  tpe_errprov_fn_t fn = nullptr;
};
extern tpe_errprov_t tpe_error_providers[TPE_ERROR_PROVIDERS];

// Kept for callers outside the tool; no road of qrun calls this.
// Index above 50 (or negative) gives -1; else the entry takes the function; 0.
int32_t tpe_error_register_provider(int32_t index, void *unused, tpe_errprov_fn_t fn);
