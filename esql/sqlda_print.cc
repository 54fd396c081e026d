// Printers of descriptor-area values, names and rows.
#include <cstring>
#include <memory>

#include "esql/sql_ca.h"
#include "esql/sqlda.h"
#include "public/generic/sql_types.h"
#include "public/generic/tpconv.h"
#include "public/os/tpe_errcode.h"

namespace {
// Size of the conversion buffer, terminator included; every scratch pointer passed to print_one
// must have this many bytes or be null.
constexpr int32_t kTextBufSize = 65501;

// The text form of the types that only the converter knows, and the word
// printed when it fails.
const char *converted_type_name(int32_t type) {
  switch (type) {
    case SQL_NUMERIC:
      return "NUMERIC";
    case SQL_DATE:
      return "DATE";
    case SQL_MONEY:
      return "MONEY";
    case SQL_TIME:
      return "TIME";
    case SQL_TIMESTAMP:
      return "TIMESTAMP";
    case SQL_BINARY:
      return "BINARY";
    case SQL_BIT:
      return "BIT";
    case SQL_BIGINT:
      return "BIGINT";
    case SQL_VARBINARY:
      return "VARBINARY";
    // Null makes print_one write "INVALID TYPE" with the number and return 0, so an unknown type
    // does not count as a failure.
    default:
      return nullptr;
  }
}

// Prints one value; `scratch` holds kTextBufSize bytes (null: allocated here
// when a conversion needs it). Returns 0 or the conversion's code.
int32_t print_one(FILE *fp, const void *value, bool is_null, int32_t type, int32_t length, char *scratch) {
  // The null flag is tested before the pointer, so a NULL value may come with a null address.
  if (is_null) {
    fputs("NULL", fp);
    return 0;
  }
  if (value == nullptr) {
    fputs("NULLPTR", fp);
    return 0;
  }
  const char *text = static_cast<const char *>(value);
  // A negative length counts as 0 and prints an empty text. The bound also stops the scan in texts
  // that fill their column without a terminator.
  const size_t bound = length > 0 ? static_cast<size_t>(length) : 0;
  switch (type) {
    case SQL_CHAR:
    case SQL_VARCHAR:
      fwrite(text, 1, strnlen(text, bound), fp);
      return 0;
    case SQL_SMALLINT: {
      int16_t v;
      // Copied out because the address is the column's base plus row * length, which need not be
      // aligned for the type.
      memcpy(&v, value, sizeof v);
      fprintf(fp, "%d", v);
      return 0;
    }
    case SQL_TINYINT:
      // The cast fixes the sign whatever the platform's char is: byte 0xFF prints -1.
      fprintf(fp, "%d", static_cast<int8_t>(text[0]));
      return 0;
    case SQL_INTEGER: {
      int32_t v;
      memcpy(&v, value, sizeof v);
      fprintf(fp, "%d", v);
      return 0;
    }
    case SQL_REAL: {
      float v;
      memcpy(&v, value, sizeof v);
      fprintf(fp, "%f", static_cast<double>(v));
      return 0;
    }
    case SQL_DOUBLE: {
      double v;
      memcpy(&v, value, sizeof v);
      fprintf(fp, "%lf", v);
      return 0;
    }
    case SQL_LVARCHAR:
    case SQL_LVARBINARY:
    case SQL_NLVARCHAR:
      fprintf(fp, "'%.*s'", static_cast<int>(strnlen(text, bound)), text);
      return 0;
    case SQL_CATCHAR:
    case SQL_TYPE19:
    case SQL_TYPE20: {
      // The text follows an 8-byte prefix.
      const size_t rest = bound > 8 ? bound - 8 : 0;
      // With length 20, at most 12 characters are printed from offset 8. With 8 or less the
      // pointer stays at the start and the precision is 0, so nothing past the value is read.
      fprintf(fp, "%.*s", static_cast<int>(strnlen(text + (rest > 0 ? 8 : 0), rest)),
              text + (rest > 0 ? 8 : 0));
      return 0;
    }
    default:
      break;
  }
  const char *name = converted_type_name(type);
  if (name == nullptr) {
    fprintf(fp, "INVALID TYPE %d", type);
    return 0;
  }
  std::unique_ptr<char[]> own;
  if (scratch == nullptr) {
    own.reset(new char[kTextBufSize]);
    if (own == nullptr) return TPE_ERR_NO_MEMORY;
    scratch = own.get();
  }
  // If the converter succeeds without writing, an empty text is printed instead of the previous
  // cell's.
  scratch[0] = 0;
  const int32_t rc = tpe_dt_convert_entry(type, length, value, nullptr, SQL_CHAR, kTextBufSize, scratch);
  if (rc != 0) {
    fprintf(fp, "%s:error", name);
  } else {
    scratch[kTextBufSize - 1] = 0;
    fputs(scratch, fp);
  }
  return rc;
}

// The indicator array is optional and is not tested; an entry of data may still be null, which
// print_one reports as "NULLPTR".
bool in_area(const sqlda_t *area, int32_t col, int32_t row) {
  return area != nullptr && area->type != nullptr && area->length != nullptr && area->data != nullptr &&
         col >= 0 && col < area->columns && row >= 0 && row < area->rows;
}

int32_t print_cell(const sqlda_t *area, FILE *fp, int32_t col, int32_t row, char *scratch) {
  if (!in_area(area, col, row)) return TPE_ERR_BAD_SQLDA;
  const int16_t *ind = area->indicator != nullptr ? area->indicator[col] : nullptr;
  // Without an indicator array the value counts as present, and indicators other than -1 do not
  // suppress it.
  const bool is_null = ind != nullptr && ind[row] == -1;
  const int32_t length = area->length[col];
  const char *base = static_cast<const char *>(area->data[col]);
  // Row 2 of a column with length 10 starts at base + 20. A length of 0 or less puts every row at
  // base.
  const void *value =
      base == nullptr ? nullptr : base + static_cast<ptrdiff_t>(row) * (length > 0 ? length : 0);
  return print_one(fp, value, is_null, area->type[col], length, scratch);
}

int32_t print_rows(const sqlda_t *area, FILE *fp, int32_t rows) {
  if (area == nullptr || fp == nullptr) return TPE_ERR_BAD_SQLDA;
  // One buffer serves all cells, so converted values do not allocate again for each cell.
  std::unique_ptr<char[]> scratch(new char[kTextBufSize]);
  if (scratch == nullptr) return TPE_ERR_NO_MEMORY;
  int32_t first_rc = 0;
  // used can exceed columns, for instance after sqlda_copy_layout takes it from a wider model, so
  // the smaller one bounds the loop.
  const int32_t cols = area->used < area->columns ? area->used : area->columns;
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < cols; ++c) {
      if (c > 0) fputs(",\t", fp);
      const int32_t rc = print_cell(area, fp, c, r, scratch.get());
      // A failing cell does not stop the output; the first nonzero code is kept and returned at
      // the end.
      if (first_rc == 0) first_rc = rc;
    }
    fputs("\n", fp);
  }
  return first_rc;
}

void print_list(FILE *fp, char *const *list, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    if (i > 0) fputs(",\t", fp);
    // A missing list or entry leaves its place empty but keeps the separators, so positions still
    // match the columns.
    if (list != nullptr && list[i] != nullptr) fputs(list[i], fp);
  }
  fputs("\n", fp);
}

}  // namespace

int32_t sqlda_print_value(const sqlda_t *area, FILE *stream, int32_t col, int32_t row) {
  if (stream == nullptr) return TPE_ERR_BAD_SQLDA;
  return print_cell(area, stream, col, row, nullptr);
}

// The row count is fixed at 1, so for an area with rows 0 each cell fails in in_area while
// separators and the newline are still written.
int32_t sqlda_print_row(const sqlda_t *area, FILE *stream) { return print_rows(area, stream, 1); }

int32_t sqlda_print_rows(const sqlda_t *area, FILE *stream) {
  // Needed here because area->rows is read before print_rows makes its own check.
  if (area == nullptr) return TPE_ERR_BAD_SQLDA;
  const int32_t rc = print_rows(area, stream, area->rows);
  if (stream != nullptr) fflush(stream);
  return rc;
}

int32_t sqlda_print_names(const sqlda_t *area, FILE *stream) {
  if (area == nullptr || stream == nullptr) return TPE_ERR_BAD_SQLDA;
  const int32_t cols = area->used < area->columns ? area->used : area->columns;
  print_list(stream, area->name_len > 0 ? area->names : nullptr, cols);
  print_list(stream, area->labels, cols);
  return 0;
}

int32_t tpe_print_value(const void *value, int null_flag, int32_t type, int32_t length, FILE *stream,
                        sql_ca_t *ca) {
  if (ca == nullptr) return TPE_ERR_INTERNAL;
  ca->sqlcode = 0;
  // A null stream means standard output here, whereas the sqlda_ printers reject it.
  if (stream == nullptr) stream = stdout;
  ca->sqlcode = print_one(stream, value, null_flag != 0, type, length, nullptr);
  return ca->sqlcode;
}
