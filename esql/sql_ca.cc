// Reset, completion, GET DIAGNOSTICS and printers of the SQL communication area.
#include "esql/sql_ca.h"

#include <cstring>

#include "esql/sql_errtab.h"
#include "esql/sqlda.h"
#include "public/generic/sql_types.h"
#include "public/generic/tpe_log.h"
#include "public/os/tpe_errcode.h"

namespace {

// Cuts the text to size - 1 bytes and zero-fills the rest, so the field is terminated and keeps no
// tail of a longer earlier text: "00000" in a six-byte state field is five characters and one
// zero. size must be at least 1, since size - 1 would wrap at 0.
void set_text(char *field, size_t size, const char *text) {
  const size_t n = strnlen(text, size - 1);
  memcpy(field, text, n);
  memset(field + n, 0, size - n);
}

}  // namespace

int32_t tpe_clear_sqlca(sql_ca_t *ca) {
  if (ca == nullptr) return 0;
  ca->sqlcode = 0;
  ca->msg_len = 0;
  // Ending the text at its first byte is enough: the completion tests only this byte to decide
  // whether a message is present. Older bytes stay behind it.
  ca->msg[0] = 0;
  memset(ca->err_flags, 0, sizeof ca->err_flags);
  memset(ca->sqlerrd, 0, sizeof ca->sqlerrd);
  memset(ca->warn_flags, ' ', sizeof ca->warn_flags);
  memset(ca->ext_flags, 0, sizeof ca->ext_flags);
  ca->cost = 0;
  ca->cardinality = 0;
  // Together with the condition number and state "00000" below, a cleared area reads as one
  // successful condition.
  ca->number = 1;
  ca->more = 'Y';
  ca->command_function[0] = 0;
  ca->dynamic_function[0] = 0;
  ca->condition_number = 1;
  set_text(ca->returned_sqlstate, sizeof ca->returned_sqlstate, "00000");
  set_text(ca->class_origin, sizeof ca->class_origin, "ISO 9075");
  set_text(ca->subclass_origin, sizeof ca->subclass_origin, "ISO 9075");
  ca->server_name[0] = 0;
  ca->connection_name[0] = 0;
  return 0;
}

int32_t tpe_sqlca_set_errmsg(sql_ca_t *ca) {
  if (ca == nullptr) return 0;
  // These two codes return before the message and its length are touched, so both keep whatever
  // the area held.
  if (ca->sqlcode == 0 || ca->sqlcode == TPE_SQL_NO_MORE_ROWS) return ca->sqlcode;
  // The lookup runs only when the message is empty; with a message present, SQLSTATE and class
  // origin stay as they are. A nonzero result means the code was not found, and the return then
  // skips the length.
  if (ca->msg[0] == 0 &&
      tpe_error_lookup(ca->sqlcode, SQLCA_MSG_SIZE, ca->returned_sqlstate, ca->class_origin, ca->msg) != 0)
    return ca->sqlcode;
  // A server message may fill all 512 bytes; the first error flag ends it.
  ca->msg_len = static_cast<int16_t>(strnlen(ca->msg, sizeof ca->msg));
  return ca->sqlcode;
}

// --- GET DIAGNOSTICS ---------------------------------------------------------------

namespace {

// Items 13 and 14 belong to neither kind, and cost (15) stands apart from the condition range. Any
// kind other than statement is taken as condition here, so the caller must reject unknown kinds
// itself.
bool item_of_kind(int32_t item, int32_t kind) {
  if (kind == TPE_DIAG_STATEMENT) return item >= TPE_DIAG_NUMBER && item <= TPE_DIAG_ROW_COUNT;
  return (item >= TPE_DIAG_CONDITION_NUMBER && item <= TPE_DIAG_MESSAGE_LENGTH) || item == TPE_DIAG_COST;
}

// Bytes an item needs at least: texts one (the terminator), MORE one, numbers four.
int32_t item_size(int32_t item) {
  // A text can be cut down to its terminator, but a number cannot be shortened, so it needs its
  // full int32.
  switch (item) {
    case TPE_DIAG_MORE:
    case TPE_DIAG_COMMAND_FUNCTION:
    case TPE_DIAG_DYNAMIC_FUNCTION:
    case TPE_DIAG_RETURNED_SQLSTATE:
    case TPE_DIAG_CLASS_ORIGIN:
    case TPE_DIAG_SUBCLASS_ORIGIN:
    case TPE_DIAG_SERVER_NAME:
    case TPE_DIAG_CONNECTION_NAME:
    case TPE_DIAG_MESSAGE_TEXT:
      return 1;
    default:
      return 4;
  }
}

// memcpy lets the caller's buffer have any alignment.
void put_int(sqlda_t *out, int32_t i, int32_t value) { memcpy(out->data[i], &value, sizeof value); }

// Bytes the column's buffer holds: its length, else its buffer length; 0 when
// the area tells neither.
int32_t room_of(const sqlda_t *out, int32_t i) {
  // The length wins over the buffer length: length 0 with buffer length 32 gives 32. An absent
  // array is passed over like a zero entry.
  if (out->length != nullptr && out->length[i] > 0) return out->length[i];
  if (out->buflen != nullptr && out->buflen[i] > 0) return out->buflen[i];
  return 0;
}

// A terminated text cut to the column's room when the area tells it; the
// source field bounds it in any case.
void put_text(sqlda_t *out, int32_t i, const char *field, size_t field_size) {
  size_t n = strnlen(field, field_size);
  const int32_t room = room_of(out, i);
  // One byte is held back for the terminator: "ISO 9075" in a room of 6 becomes "ISO 9". With room
  // 0 nothing is cut, so the buffer must take the whole text plus one byte.
  if (room > 0 && n > static_cast<size_t>(room - 1)) n = static_cast<size_t>(room - 1);
  char *dest = static_cast<char *>(out->data[i]);
  memcpy(dest, field, n);
  dest[n] = 0;
  // Only texts set the column type; numbers and MORE leave it as the caller had it.
  out->type[i] = SQL_CATCHAR;
}

// Writes without checking the item or the buffer; tpe_get_diagnostics must have validated both.
void put_item(const sql_ca_t *ca, int32_t item, sqlda_t *out, int32_t i) {
  // Server and connection names are given out for any nonzero code, 100 included. After success
  // they read as empty, whatever the fields hold.
  const bool has_names = ca->sqlcode != 0;
  switch (item) {
    case TPE_DIAG_NUMBER:
      put_int(out, i, ca->number);
      break;
    case TPE_DIAG_MORE:
      *static_cast<char *>(out->data[i]) = ca->more;
      break;
    case TPE_DIAG_COMMAND_FUNCTION:
      put_text(out, i, ca->command_function, sizeof ca->command_function);
      break;
    case TPE_DIAG_DYNAMIC_FUNCTION:
      put_text(out, i, ca->dynamic_function, sizeof ca->dynamic_function);
      break;
    case TPE_DIAG_ROW_COUNT:
      put_int(out, i, ca->sqlerrd[2]);
      break;
    case TPE_DIAG_CONDITION_NUMBER:
      put_int(out, i, ca->condition_number);
      break;
    case TPE_DIAG_RETURNED_SQLSTATE:
      put_text(out, i, ca->returned_sqlstate, sizeof ca->returned_sqlstate);
      break;
    case TPE_DIAG_CLASS_ORIGIN:
      put_text(out, i, ca->class_origin, sizeof ca->class_origin);
      break;
    case TPE_DIAG_SUBCLASS_ORIGIN:
      put_text(out, i, ca->subclass_origin, sizeof ca->subclass_origin);
      break;
    case TPE_DIAG_SERVER_NAME:
      // The bound drops to 1 along with the empty literal, which is only one byte long; the
      // field's 128 would not describe it.
      put_text(out, i, has_names ? ca->server_name : "", has_names ? sizeof ca->server_name : 1);
      break;
    case TPE_DIAG_CONNECTION_NAME:
      put_text(out, i, has_names ? ca->connection_name : "", has_names ? sizeof ca->connection_name : 1);
      break;
    case TPE_DIAG_MESSAGE_TEXT:
      put_text(out, i, ca->msg, sizeof ca->msg);
      break;
    case TPE_DIAG_MESSAGE_LENGTH:
      put_int(out, i, ca->msg_len);
      break;
    case TPE_DIAG_COST: {
      // Truncation of a cost outside the int32 range is undefined: saturate.
      const double c = ca->cost;
      put_int(out, i,
              c >= 2147483647.0    ? INT32_MAX
              : c <= -2147483648.0 ? INT32_MIN
                                   : static_cast<int32_t>(c));
      break;
    }
    default:
      break;
  }
}

}  // namespace

// Checks everything first and writes items only in the last loop, so a failed call leaves the
// output area untouched. The order of the checks decides which code is reported: 20 items of an
// unknown kind give the item error, not the kind error.
int32_t tpe_get_diagnostics(const sql_ca_t *ca, const int32_t *items, int32_t count, int32_t kind,
                            char *sqlstate, sqlda_t *out) {
  // Sets the state and passes the code through; the success return uses it too. A null sqlstate is
  // allowed.
  auto fail = [sqlstate](const char *state, int32_t code) {
    if (sqlstate != nullptr) set_text(sqlstate, SQLCA_STATE_SIZE, state);
    return code;
  };
  if (count >= TPE_DIAG_MAX_ITEMS) return fail("m0m01", TPE_ERR_DIAG_ITEM);
  if (kind != TPE_DIAG_STATEMENT && kind != TPE_DIAG_CONDITION) return fail("0a000", TPE_ERR_NOT_IMPLEMENTED);
  // Zero items may come with a null item list, but the areas are still checked below.
  if (count < 0 || (count > 0 && items == nullptr)) return fail("m0m01", TPE_ERR_DIAG_ITEM);
  for (int32_t i = 0; i < count; ++i) {
    if (!item_of_kind(items[i], kind)) return fail("m0m01", TPE_ERR_DIAG_ITEM);
  }
  if (ca == nullptr || out == nullptr || out->data == nullptr || out->type == nullptr || out->columns < count)
    return fail("m0m01", TPE_ERR_BAD_SQLDA);
  for (int32_t i = 0; i < count; ++i) {
    if (out->data[i] == nullptr) return fail("m0m01", TPE_ERR_BAD_SQLDA);
    const int32_t room = room_of(out, i);
    // A number with room 2 is refused, while a text with room 1 passes and comes out empty. A room
    // of 0 means unknown and is not checked.
    if (room > 0 && room < item_size(items[i])) return fail("m0m01", TPE_ERR_BAD_SQLDA);
  }
  for (int32_t i = 0; i < count; ++i) put_item(ca, items[i], out, i);
  out->used = static_cast<int16_t>(count);
  return fail("00000", 0);
}

// --- printers ------------------------------------------------------------------------

int32_t tpe_print_error(int32_t code, const char *label) {
  if (code == 0 || code == TPE_SQL_NO_MORE_ROWS) return code;
  char state[SQLCA_STATE_SIZE] = {};
  char cls[SQLCA_TEXT_SIZE] = {};
  char msg[SQLCA_MSG_SIZE] = {};
  tpe_log(0, "\n");
  if (label != nullptr) tpe_log(0, "%s\t", label);
  if (tpe_error_lookup(code, SQLCA_MSG_SIZE - 1, state, cls, msg) != 0) {
    tpe_log(0, "(%d)\n", code);
  } else {
    tpe_log(0, "(%d): %s\n%s\n%s\n", code, state, cls, msg);
  }
  return code;
}

void tpe_sqlca_print(const char *stmt, const sql_ca_t *ca, FILE *stream) {
  if (ca == nullptr || ca->sqlcode == 0 || ca->sqlcode == TPE_SQL_NO_MORE_ROWS) return;
  FILE *fp = stream != nullptr ? stream : stdout;
  const char *text = stmt != nullptr ? stmt : "";
  const int32_t at = ca->sqlerrd[4];
  const size_t len = strlen(text);
  // The sign is tested before the cast, which would turn a negative offset into a huge one. With
  // offset 7, "select x from t" prints "select ", the marker, then "x from t"; an offset at or
  // past the end prints the text unsplit.
  if (at >= 0 && static_cast<size_t>(at) < len) {
    fprintf(fp, "%.*s\t<ERROR @ %d>\t%s", at, text, at, text + at);
  } else {
    fprintf(fp, "%s", text);
  }
  fprintf(fp, "\n");
  // The precision stops at the eight bytes of the identification, which need not be terminated.
  fprintf(fp, "\nSQLCA ID [%.8s]\tBC %d\n", ca->id, ca->byte_count);
  char state[SQLCA_STATE_SIZE] = {};
  char cls[SQLCA_TEXT_SIZE] = {};
  char msg[SQLCA_MSG_SIZE] = {};
  // The text comes from the client table by code; the message held in the area is not printed.
  if (tpe_error_lookup(ca->sqlcode, SQLCA_MSG_SIZE, state, cls, msg) == 0) {
    fprintf(fp, "(%d): %s\n", ca->sqlcode, msg);
  } else {
    fprintf(fp, "(%d)\n", ca->sqlcode);
  }
  fprintf(fp, "\tERROR:\t\tWARNING:\tEXTENSION:\n");
  for (int i = 0; i < 8; ++i) {
    fprintf(fp, "%1d/ %d\t", i, ca->sqlerrd[i]);
    fprintf(fp, "%d <%c>\t\t", ca->err_flags[i], ca->err_flags[i]);
    fprintf(fp, "%d <%c>\t\t", ca->warn_flags[i], ca->warn_flags[i]);
    fprintf(fp, "%d <%c>\n", ca->ext_flags[i], ca->ext_flags[i]);
  }
  fprintf(fp, "\n\n");
}

int32_t tpe_print_rowcount(const char *kind, const sql_ca_t *ca, FILE *stream) {
  if (ca == nullptr || kind == nullptr) return 1;
  FILE *fp = stream != nullptr ? stream : stdout;
  // The singular covers 0 as well as 1.
  fprintf(fp, ca->sqlerrd[2] < 2 ? "\nTuple " : "\nTuples ");
  const char *verb = nullptr;
  // Only the first letter counts, and it must be upper case: "S" and "SELECT" both give
  // "selected".
  switch (kind[0]) {
    case 'C':
      verb = "returned";
      break;
    case 'D':
      verb = "deleted";
      break;
    case 'I':
      verb = "inserted";
      break;
    case 'S':
      verb = "selected";
      break;
    case 'U':
      verb = "updated";
      break;
    default:
      break;
  }
  // The "Tuple" heading is already written here, so the kind text follows it on the same line,
  // without count or newline.
  if (verb == nullptr) {
    fprintf(fp, "%s", kind);
    return 1;
  }
  fprintf(fp, "%s = %d\n\n", verb, ca->sqlerrd[2]);
  return 0;
}
