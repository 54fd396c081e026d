// The value converters: any text (with or without a date/time format model
// or a decimals selector) into every type code, and any bytes taken as a
// value of a fixed-size type into text and into every other type; results
// must stay within their destinations and texts must end inside them.
// Choice bytes: mode, destination type, destination length, source type;
// then, for a model, its text up to a NUL; the rest is the source.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "public/generic/sql_types.h"
#include "public/generic/tpconv.h"

namespace {

const char *const models[] = {nullptr,
                              ".2",
                              ".4",
                              "mm/dd/yyyy",
                              "yyyy-mm-dd HH24:MI:SS:MLS",
                              "Day, DD Month YYYY A.D.",
                              "J SSSSS",
                              "HH12:MI P.M.",
                              "Y,YYY DDD WW W Q CC SCC SYYYY",
                              "DDTH \"of\" MON yy"};
constexpr uint32_t model_count = sizeof models / sizeof models[0];

// Exact-size destination for a type: text and binary lengths are what the
// caller says, fixed types their storage size.
size_t dest_size(int32_t type, int32_t dst_len) {
  switch (type) {
    case SQL_BINARY:
    case SQL_VARBINARY:
      return 4 + static_cast<size_t>(dst_len);
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_CATCHAR:
    case SQL_CATVARCHAR:
    case SQL_LVARCHAR:
    case SQL_NLVARCHAR:
    case SQL_CLOB:
    case SQL_NCLOB:
    case SQL_BLOB:
    case SQL_LVARBINARY:
      return static_cast<size_t>(dst_len);
    default: {
      int32_t n = sql_type_size(type, 0);
      return n > 0 ? static_cast<size_t>(n) : 32;
    }
  }
}

bool is_text(int32_t type) {
  return type == SQL_CHAR || type == SQL_VARCHAR || type == SQL_CATCHAR || type == SQL_CATVARCHAR;
}

void convert(int32_t src_type, int32_t src_len, const void *src, const char *fmt, int32_t dst_type,
             int32_t dst_len) {
  const size_t n = dest_size(dst_type, dst_len);
  std::vector<uint8_t> dst(n == 0 ? 0 : n);
  int rc = tpe_dt_convert(src_type, src_len, src, fmt, dst_type, dst_len, dst.empty() ? nullptr : dst.data());
  if (rc > 0) fuzz::fail("positive conversion result", rc, dst_type);
  if (rc == 0 && is_text(dst_type) && dst_len > 0 && memchr(dst.data(), 0, n) == nullptr)
    fuzz::fail("text result without its end", src_type, dst_type);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::input_t input(data, size);
  const uint8_t mode = input.byte();
  const int32_t dst_type = static_cast<int32_t>(1 + input.pick(27));  // 1..27
  const int32_t dst_len = static_cast<int32_t>(input.pick(96));
  const int32_t src_type = static_cast<int32_t>(1 + input.pick(26));

  // The model: one of the list, or the input's own text up to a NUL.
  std::string own_model;
  const char *fmt = models[(mode >> 2) % model_count];
  if ((mode & 2) != 0) {
    const uint8_t *nul = static_cast<const uint8_t *>(memchr(input.pos, 0, input.left()));
    if (nul == nullptr) return 0;
    own_model.assign(reinterpret_cast<const char *>(input.pos), static_cast<size_t>(nul - input.pos));
    input.pos = nul + 1;
    fmt = own_model.c_str();
  }

  if ((mode & 1) == 0) {
    // Text into every type; lengths as callers pass them: 0, the text's, or with its end.
    std::string text(reinterpret_cast<const char *>(input.pos), input.left());
    text = text.c_str();
    const int32_t len = static_cast<int32_t>(text.size());
    const int32_t src_len = ((mode >> 6) & 1) != 0 ? len + 1 : ((mode >> 7) != 0 ? len : 0);
    convert(SQL_CHAR, src_len, text.c_str(), fmt, dst_type, dst_len);
    return 0;
  }

  // Bytes as a value of a fixed-size type (as a decoder may leave them in a slot).
  const int32_t size_of_src = sql_type_size(src_type, 0);
  if (size_of_src <= 0 || is_text(src_type) || src_type == SQL_BINARY || src_type == SQL_VARBINARY) return 0;
  if (input.left() < static_cast<size_t>(size_of_src)) return 0;
  std::vector<uint8_t> value(input.pos, input.pos + size_of_src);
  convert(src_type, size_of_src, value.data(), fmt, dst_type, dst_len);
  return 0;
}
