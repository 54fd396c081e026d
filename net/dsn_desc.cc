// request part (side 0) := status:unit 1:unit columns:unit name_len:unit
// answer part (side 1)  := status:unit 0:unit [status 0:
//     columns:unit used:unit                         c = used, or columns when used < 0
//     type[c] A[c] B[c] C[c] length[c]
//     (1:unit names | 0:unit)
//     buflen[c] D[c] flags[c] E[c] F[c] G[c] H[c] I[c] J[c]
//     texts: text1[c] text2[c] text4[c] text3[c] text5[c]]
//
// version 1: arrays are units, names c counted strings, texts counted strings.
// version 2 under flag 1: the same arrays and names; texts by markers.
// version 2 under any other flag (raw): arrays packed (int16 entries 2 bytes,
//     int32 entries 4), names the block of c x name_len bytes; texts by markers.
// text by markers, per array, column i:
//     empty:        0:mark
//     i = 0:        1:mark str
//     i > 0:        1:mark (1:mark (same as column i - 1) | 0:mark str)
//     only the first byte of a marker unit is written and read.
// A = item 5 (int32), B = 6, C = 9, D = 4 (int32), E..J = 7, 8, 19, 21, 22, 25.
#include "net/dsn_desc.h"

#include <cstddef>
#include <cstring>

#include "esql/sqlda.h"
#include "net/dnw_hdl.h"
#include "net/dsn_value.h"

namespace {

// One row per column array of the area. `arrays_size`, `put_arrays` and `get_arrays` walk the same
// rows, which keeps size, encoder and decoder in step.
struct desc_array_t {
  size_t field;   // offset of the array pointer in sqlda_t
  int32_t width;  // bytes of one entry in memory and in the raw form
  bool is_type;
};

// Row order is wire order. The row counts 5 and 9 are written out as literals in `desc_size`,
// `put_desc` and `get_answer`, so a new row means changing all three. A column takes 20 bytes here
// as units, or 14 in the raw form.
const desc_array_t first_arrays[] = {
    {offsetof(sqlda_t, type), 2, true},    {offsetof(sqlda_t, attr5), 4, false},
    {offsetof(sqlda_t, attr6), 2, false},  {offsetof(sqlda_t, attr9), 2, false},
    {offsetof(sqlda_t, length), 4, false},
};

// These follow the names on the wire. A column takes 36 bytes as units, or 22 in the raw form.
const desc_array_t second_arrays[] = {
    {offsetof(sqlda_t, buflen), 4, false}, {offsetof(sqlda_t, attr4), 4, false},
    {offsetof(sqlda_t, flags), 2, false},  {offsetof(sqlda_t, attr7), 2, false},
    {offsetof(sqlda_t, attr8), 2, false},  {offsetof(sqlda_t, attr19), 2, false},
    {offsetof(sqlda_t, attr21), 2, false}, {offsetof(sqlda_t, attr22), 2, false},
    {offsetof(sqlda_t, attr25), 2, false},
};

// Wire order, not numeric order: `text4` goes before `text3`.
const size_t text_arrays[] = {offsetof(sqlda_t, text1), offsetof(sqlda_t, text2), offsetof(sqlda_t, text4),
                              offsetof(sqlda_t, text3), offsetof(sqlda_t, text5)};

constexpr int32_t TEXT_MAX = SQLDA_TEXT_SIZE - 1;  // characters a text field keeps

uint8_t *array_of(const sqlda_t *a, size_t field) {
  // Fetches the pointer stored at that offset. The `const` of the area does not reach the array
  // behind it, so the decoder writes through the same helper.
  return *reinterpret_cast<uint8_t *const *>(reinterpret_cast<const char *>(a) + field);
}

char **texts_of(const sqlda_t *a, size_t field) {
  return *reinterpret_cast<char **const *>(reinterpret_cast<const char *>(a) + field);
}

// The columns an answer describes; never more than the area holds.
int32_t described(const sqlda_t *a) {
  // With columns 10, used -3 and a limit of 8 the result is 8; with used 4 it is 4.
  int32_t c = a->used < 0 ? a->columns : a->used;
  int32_t limit = dsn_area_limit(a);
  if (c < 0) return 0;
  return c < limit ? c : limit;
}

bool has_names(const sqlda_t *a) { return a->names != nullptr && a->name_len > 0; }

const char *text_at(const sqlda_t *a, size_t field, int32_t i) {
  char **t = texts_of(a, field);
  return t != nullptr && t[i] != nullptr ? t[i] : "";
}

// Sizing, comparing and encoding all measure texts here, so an overlong text is cut at the same
// place in each.
int32_t text_len(const char *t) { return static_cast<int32_t>(strnlen(t, TEXT_MAX)); }

// Texts that differ only beyond `TEXT_MAX` characters count as equal, as those characters are not
// sent.
bool same_text(const char *a, const char *b) {
  int32_t n = text_len(a);
  return n == text_len(b) && memcmp(a, b, static_cast<size_t>(n)) == 0;
}

// An entry of an array, widened as its unit carries it.
uint32_t entry(const sqlda_t *a, const desc_array_t &d, int32_t i, const dnw_hdl_t *ctx) {
  const uint8_t *arr = array_of(a, d.field);
  // A missing array is sent as zeros, so the receiver still finds an entry for each column.
  if (arr == nullptr) return 0;
  if (d.is_type) return static_cast<uint32_t>(dsn_wire_type(ctx, dsn_mem16(arr + 2 * i)));
  if (d.width == 4) return dsn_mem32(arr + 4 * i);
  // Sign extension lets a negative entry survive in a 32-bit unit: -1 becomes 0xFFFFFFFF. The raw
  // form cuts it back to 16 bits.
  return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(dsn_mem16(arr + 2 * i))));
}

// --- sizes ----------------------------------------------------------------------------

int32_t texts_size(const sqlda_t *a, int32_t c, bool markers) {
  // Has to take the same branches as `put_texts`, or the computed size will not match the bytes
  // written. With markers, "AB", "AB", "" cost one unit plus the counted string, then two units,
  // then one.
  int32_t size = 0;
  for (size_t field : text_arrays) {
    for (int32_t i = 0; i < c; ++i) {
      const char *t = text_at(a, field, i);
      if (!markers) {
        size += get_size_bytes(text_len(t));
      } else if (text_len(t) == 0) {
        size += DSN_UNIT;
      } else if (i > 0 && same_text(t, text_at(a, field, i - 1))) {
        size += 2 * DSN_UNIT;
      } else {
        size += (i > 0 ? 2 * DSN_UNIT : DSN_UNIT) + get_size_bytes(text_len(t));
      }
    }
  }
  return size;
}

int32_t arrays_size(const desc_array_t *arrays, size_t count, int32_t c, bool raw) {
  int32_t size = 0;
  for (size_t k = 0; k < count; ++k) size += c * (raw ? arrays[k].width : DSN_UNIT);
  return size;
}

// Mirrors `put_desc` branch by branch, so a change to either belongs in both. The early returns
// are the short forms: four units for a request, status alone for an unknown side, and status plus
// the part word when there is no description to send.
int32_t desc_size(const sn_desc *rec, int32_t version, int32_t flag) {
  if (rec->side == 0) return 4 * DSN_UNIT;
  if (rec->side != 1) return DSN_UNIT;
  if (rec->status != 0) return 2 * DSN_UNIT;
  const sqlda_t *a = rec->area;
  if (a == nullptr) return 2 * DSN_UNIT;
  const bool raw = version == 2 && flag != DSN_FLAG_BIG_ENDIAN;
  const int32_t c = described(a);
  // Status, part word, columns and used make four units; the fifth says whether names follow.
  int32_t size = 4 * DSN_UNIT + DSN_UNIT;
  size += arrays_size(first_arrays, 5, c, raw) + arrays_size(second_arrays, 9, c, raw);
  if (has_names(a)) {
    if (raw) {
      size += c * a->name_len;
    } else {
      for (int32_t i = 0; i < c; ++i)
        size += get_size_bytes(static_cast<int32_t>(strnlen(a->names[i], a->name_len)));
    }
  }
  return size + texts_size(a, c, version == 2);
}

// --- encoder ----------------------------------------------------------------------------

uint8_t *put_arrays(const desc_array_t *arrays, size_t count, const sqlda_t *a, int32_t c, bool raw,
                    const dnw_hdl_t *ctx, uint8_t *p, int32_t flag) {
  for (size_t k = 0; k < count; ++k) {
    const desc_array_t &d = arrays[k];
    const uint8_t *arr = array_of(a, d.field);
    // Raw entries are already in memory form and can be copied as a block. Type entries cannot,
    // since each one goes through `dsn_wire_type`; a missing array also takes the loop, which
    // writes its zeros.
    if (raw && !d.is_type && arr != nullptr) {
      memcpy(p, arr, static_cast<size_t>(c) * d.width);
      p += static_cast<size_t>(c) * d.width;
      continue;
    }
    for (int32_t i = 0; i < c; ++i) {
      uint32_t v = entry(a, d, i, ctx);
      if (!raw) {
        dsn_put32(p, v, flag);
        p += DSN_UNIT;
      } else if (d.width == 2) {
        dsn_set_mem16(p, static_cast<uint16_t>(v));
        p += 2;
      } else {
        dsn_set_mem32(p, v);
        p += 4;
      }
    }
  }
  return p;
}

uint8_t *put_texts(const sqlda_t *a, int32_t c, bool markers, uint8_t *p, int32_t flag) {
  for (size_t field : text_arrays) {
    for (int32_t i = 0; i < c; ++i) {
      const char *t = text_at(a, field, i);
      const int32_t n = text_len(t);
      if (markers) {
        *p = n == 0 ? DSN_MARK_EMPTY : DSN_MARK_TEXT;
        p += DSN_UNIT;
        if (n == 0) continue;
        if (i > 0) {
          // Only the column directly before is compared: "A", "B", "A" sends all three texts in
          // full. Column 0 has no predecessor and therefore no second marker.
          const bool repeat = same_text(t, text_at(a, field, i - 1));
          *p = repeat ? DSN_MARK_REPEAT : 0;
          p += DSN_UNIT;
          if (repeat) continue;
        }
      }
      p += msh_bytes_len(nullptr, p, t, n, flag);
    }
  }
  return p;
}

int32_t put_desc(dnw_hdl_t *ctx, uint8_t *out, const sn_desc *rec, int32_t version, int32_t flag) {
  uint8_t *p = out;
  const sqlda_t *a = rec->area;
  p += msh_int(ctx, p, &rec->status, flag);
  // The encoder writes 1 for side 0 and 0 for side 1, and `get_desc` branches on that received
  // word. A side value therefore means the opposite in the two directions: the replier reads 1 and
  // builds an area, the client reads 0 and fills its own.
  if (rec->side == 0) {
    dsn_put32(p, 1, flag);
    dsn_put32(p + 4, a == nullptr ? 0 : static_cast<uint32_t>(static_cast<int32_t>(a->columns)), flag);
    dsn_put32(p + 8, a == nullptr ? 0 : static_cast<uint32_t>(static_cast<int32_t>(a->name_len)), flag);
    return static_cast<int32_t>(p + 12 - out);
  }
  if (rec->side != 1) return static_cast<int32_t>(p - out);
  dsn_put32(p, 0, flag);
  p += DSN_UNIT;
  if (rec->status != 0 || a == nullptr) return static_cast<int32_t>(p - out);
  // The same test stands in `desc_size` and `get_answer`; the three must agree or the layouts
  // part. Version 1 is never raw, whatever the flag.
  const bool raw = version == 2 && flag != DSN_FLAG_BIG_ENDIAN;
  const int32_t c = described(a);
  p += msh_short(ctx, p, &a->columns, flag);
  p += msh_short(ctx, p, &a->used, flag);
  p = put_arrays(first_arrays, 5, a, c, raw, ctx, p, flag);
  dsn_put32(p, has_names(a) ? 1 : 0, flag);
  p += DSN_UNIT;
  if (has_names(a)) {
    for (int32_t i = 0; i < c; ++i) {
      if (raw) {
        // Copies the full `name_len` bytes, whatever follows the terminator included, because the
        // raw block has no lengths from which the reader could find the next name.
        memcpy(p, a->names[i], static_cast<size_t>(a->name_len));
        p += a->name_len;
      } else {
        p +=
            msh_bytes_len(ctx, p, a->names[i], static_cast<int32_t>(strnlen(a->names[i], a->name_len)), flag);
      }
    }
  }
  p = put_arrays(second_arrays, 9, a, c, raw, ctx, p, flag);
  p = put_texts(a, c, version == 2, p, flag);
  return static_cast<int32_t>(p - out);
}

// --- decoder ----------------------------------------------------------------------------

void get_arrays(const desc_array_t *arrays, size_t count, sqlda_t *a, int32_t c, bool raw, dnw_hdl_t *ctx,
                dsn_in_t *in, int32_t flag) {
  for (size_t k = 0; k < count && in->err == 0; ++k) {
    const desc_array_t &d = arrays[k];
    uint8_t *arr = array_of(a, d.field);
    const size_t w = raw ? static_cast<size_t>(d.width) : DSN_UNIT;
    // The whole array is checked before any entry is read, with the product taken in 64 bits so
    // that it cannot wrap.
    if (!dsn_in_need(ctx, in, uint64_t{w} * c)) return;
    if (arr != nullptr && raw) {
      memcpy(arr, in->pos, static_cast<size_t>(c) * w);
    } else if (arr != nullptr) {
      for (int32_t i = 0; i < c; ++i) {
        uint32_t v = dsn_get32(in->pos + DSN_UNIT * i, flag);
        if (d.width == 4)
          dsn_set_mem32(arr + 4 * i, v);
        else
          dsn_set_mem16(arr + 2 * i, static_cast<uint16_t>(v));
      }
    }
    // The position moves even when the local area lacks this array; otherwise the next array would
    // be read from the wrong place.
    in->pos += w * c;
  }
}

void get_names(sqlda_t *a, int32_t c, bool raw, dnw_hdl_t *ctx, dsn_in_t *in, int32_t flag) {
  // A zero means that the peer sent no names; the local ones are then left as they are.
  if (dsn_in_u32(ctx, in, flag) == 0 || in->err != 0) return;
  if (raw) {
    // The block's size is the name length this client sent with its request.
    if (!has_names(a)) {
      dsn_in_fail(ctx, in, DSN_ERR_SIZE);
      return;
    }
    for (int32_t i = 0; i < c && in->err == 0; ++i) {
      if (dsn_in_raw(ctx, in, a->names[i], static_cast<uint64_t>(a->name_len)))
        a->names[i][a->name_len - 1] = 0;
    }
    return;
  }
  char scratch[1];
  for (int32_t i = 0; i < c && in->err == 0; ++i) {
    // Names with no place in the local area still have to be read, since the second group of
    // arrays comes after them.
    if (has_names(a))
      umsh_string_field(ctx, in, a->names[i], a->name_len, a->name_len, flag);
    else
      umsh_string_field(ctx, in, scratch, 1, 0, flag);
  }
}

// The first byte of a marker unit, which must be 0 or 1.
int32_t get_marker(dnw_hdl_t *ctx, dsn_in_t *in) {
  if (!dsn_in_need(ctx, in, DSN_UNIT)) return -1;
  uint8_t m = in->pos[0];
  if (m > 1) return dsn_in_fail(ctx, in, DSN_ERR_SIZE);
  // Steps over the whole unit although only its first byte was looked at; the other bytes may hold
  // anything.
  in->pos += DSN_UNIT;
  return m;
}

void get_texts(sqlda_t *a, int32_t c, bool markers, dnw_hdl_t *ctx, dsn_in_t *in, int32_t flag) {
  char scratch[SQLDA_TEXT_SIZE];
  for (size_t field : text_arrays) {
    char **t = texts_of(a, field);
    for (int32_t i = 0; i < c && in->err == 0; ++i) {
      // A text without a local slot is decoded into `scratch`, so the input is consumed in the
      // same way.
      char *dst = t != nullptr && t[i] != nullptr ? t[i] : scratch;
      if (markers) {
        int32_t m = get_marker(ctx, in);
        if (m < 0) return;
        if (m == DSN_MARK_EMPTY) {
          dst[0] = 0;
          continue;
        }
        if (i > 0) {
          int32_t r = get_marker(ctx, in);
          if (r < 0) return;
          if (r == DSN_MARK_REPEAT) {
            // A repeat is taken from the neighbouring slot, which the previous turn has just
            // filled, so a run of repeats passes one text along from column to column. If that
            // slot is missing, the text becomes empty.
            const char *prev = t != nullptr ? t[i - 1] : nullptr;
            if (prev == nullptr)
              dst[0] = 0;
            else if (dst != prev)
              memcpy(dst, prev, SQLDA_TEXT_SIZE);
            continue;
          }
        }
      }
      umsh_string_field(ctx, in, dst, SQLDA_TEXT_SIZE, DSN_DESC_TEXT_LIMIT, flag);
    }
  }
}

const dsn_alloc_names_t desc_names = {"sn_desc", "no mem", "sn_desc", "no mem", "sn_desc", "no mem"};

void get_answer(sn_desc *rec, int32_t version, dnw_hdl_t *ctx, dsn_in_t *in, int32_t flag) {
  sqlda_t *a = rec->area;
  const int32_t limit = dsn_area_limit(a);
  // Both counts are narrowed to 16 bits before the range checks, so 0x0000FFFF is seen as -1. For
  // `columns` that is refused; for `used` it means that all columns are described.
  const int32_t columns = static_cast<int16_t>(dsn_in_u32(ctx, in, flag));
  const int32_t used = static_cast<int16_t>(dsn_in_u32(ctx, in, flag));
  if (in->err != 0) return;
  const int32_t c = used < 0 ? columns : used;
  // Both counts must fit the local area before anything is stored in it, because the readers below
  // write `c` entries without checking again. With columns 5 and used -7, `c` is 5; a refused
  // answer leaves the area's counts unchanged.
  if (a == nullptr || columns < 0 || columns > limit || c < 0 || c > limit) {
    dsn_in_fail(ctx, in, DSN_ERR_SIZE);
    return;
  }
  a->columns = static_cast<int16_t>(columns);
  a->used = static_cast<int16_t>(used);
  const bool raw = version == 2 && flag != DSN_FLAG_BIG_ENDIAN;
  // These four calls follow the order in which `put_desc` writes. No check stands between them
  // because an error stays in `in->err`, which stops the loops of the later ones.
  get_arrays(first_arrays, 5, a, c, raw, ctx, in, flag);
  get_names(a, c, raw, ctx, in, flag);
  get_arrays(second_arrays, 9, a, c, raw, ctx, in, flag);
  get_texts(a, c, version == 2, ctx, in, flag);
}

int32_t get_desc(dnw_hdl_t *ctx, dsn_in_t *in, sn_desc *rec, int32_t version, int32_t flag) {
  const uint8_t *start = in->pos;
  if (!dsn_in_head(ctx, in, &rec->status, &rec->side, flag)) return -1;
  if (rec->side == 0) {
    // An answer with a nonzero status ends after its two head units, so the area is left
    // untouched.
    if (rec->status == 0) get_answer(rec, version, ctx, in, flag);
  } else if (rec->side == 1) {
    // On the replier's side the request carries only the dimensions. The limit of INT16_MAX keeps
    // the casts below lossless, and the area is created only if both counts were read without
    // error.
    int32_t columns = dsn_in_count(ctx, in, INT16_MAX, flag);
    int32_t name_len = dsn_in_count(ctx, in, INT16_MAX, flag);
    if (in->err == 0)
      rec->area =
          dsn_new_area(ctx, in, static_cast<int16_t>(columns), static_cast<int16_t>(name_len), desc_names);
  } else {
    dsn_in_panic(ctx, in, version == 2 ? "dsn_umsh_sn_desc2" : "dsn_umsh_sn_desc", "client or server",
                 DSN_ERR_INTERNAL);
  }
  return dsn_in_done(in, start);
}

}  // namespace

int32_t dsn_msh_sn_desc(dnw_hdl_t *ctx, uint8_t *out, const sn_desc *rec, int32_t flag) {
  return put_desc(ctx, out, rec, 1, flag);
}

int32_t dsn_umsh_sn_desc(dnw_hdl_t *ctx, dsn_in_t *in, sn_desc *rec, int32_t flag) {
  return get_desc(ctx, in, rec, 1, flag);
}

// The flag passed here does not affect the result, since version 1 has no raw form.
int32_t get_size_sn_desc(const sn_desc *rec) { return desc_size(rec, 1, DSN_FLAG_BIG_ENDIAN); }

int32_t dsn_msh_sn_desc2(dnw_hdl_t *ctx, uint8_t *out, const sn_desc *rec, int32_t flag) {
  // Nothing is written once the connection carries an error status. The version 1 entry point has
  // no such test.
  if (dnw_get_status(ctx) != 0) return -1;
  return put_desc(ctx, out, rec, 2, flag);
}

int32_t dsn_umsh_sn_desc2(dnw_hdl_t *ctx, dsn_in_t *in, sn_desc *rec, int32_t flag) {
  return get_desc(ctx, in, rec, 2, flag);
}

// Must be given the flag later passed to `dsn_msh_sn_desc2`: the arrays take 56 bytes per column
// under flag 1 but 36 in the raw form.
int32_t get_size_sn_desc2(const sn_desc *rec, int32_t flag) { return desc_size(rec, 2, flag); }
