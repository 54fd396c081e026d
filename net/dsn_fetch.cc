// request part (side 0) := status:unit 1:unit n:unit types[n] rows_per_transfer:unit lengths[n]
// answer part (side 1)  := status:unit 0:unit [status 0: r:unit n:unit
//                          indicators[n][r] values[n][rows whose indicator is not -1]]
//
// sn_fst_t and sn_fst2_t under flag 1: every item above is a unit, values in
// the form of their type. sn_fst2_t under any other flag (raw form): status,
// side, n, rows per transfer and r stay units; types are packed int16 (2n
// bytes), lengths packed int32 (4n), indicators packed int16 (2r per column)
// and the values of a column its whole buffer, r x length bytes, NULL rows
// included. Nothing in the raw form is padded.
#include "net/dsn_fetch.h"

#include <cstring>

#include "esql/sqlda.h"
#include "net/dnw_hdl.h"
#include "net/dsn_value.h"
#include "public/generic/sql_types.h"
#include "public/generic/tpe_log.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the raw forms are copied in the host's order");

namespace {

// Which record and which form: the differences between the two fetch sets.
struct form_t {
  bool raw;         // sn_fst2_t under a flag other than 1
  bool zero_nulls;  // a NULL row's slot reads back as zero bytes (sn_fst2_t)
  bool fast;        // sn_fst_t may copy whole fixed-size columns under flag 0
  const char *put_func;
  const char *get_func;
};

form_t fst_form(int32_t flag) {
  return {false, false, flag != DSN_FLAG_BIG_ENDIAN, "dsn_msh_sn_fst", "fst_umsh"};
}

form_t fst2_form(int32_t flag) {
  return {flag != DSN_FLAG_BIG_ENDIAN, true, false, "dsn_msh_sn_fst2_t", "dsn_umsh_sn_fst2_t"};
}

const dsn_alloc_names_t fst_names = {"sn_fst_t", "no mem", "insqlda", "no mem -3", "sn_fst", "no mem"};

int32_t columns_of(const sqlda_t *a) { return a == nullptr || a->columns < 0 ? 0 : a->columns; }

// Rows the answer carries: the record's count, never more than the area holds.
int32_t answer_rows(int16_t rows, const sqlda_t *a) {
  if (a == nullptr || rows < 0) return 0;
  return rows < a->rows ? rows : (a->rows > 0 ? a->rows : 0);
}

int16_t ind_of(const sqlda_t *a, int32_t j, int32_t row) {
  return a->indicator != nullptr && a->indicator[j] != nullptr ? a->indicator[j][row] : 0;
}

uint8_t *slot_of(const sqlda_t *a, int32_t j, int32_t row) {
  return static_cast<uint8_t *>(a->data[j]) + int64_t{row} * a->length[j];
}

// A column the unit form of sn_fst_t may copy whole: its values are units of
// exactly its length, so the copy is the same bytes as value by value.
bool whole_column(const form_t &f, const sqlda_t *a, int32_t j, int32_t r) {
  if (!f.fast || j >= DSN_FST_FAST_COLUMNS || a->data[j] == nullptr) return false;
  int32_t type = a->type[j];
  if (type < SQL_INTEGER || type > SQL_DOUBLE || a->length[j] != dsn_value_fixed_size(type)) return false;
  for (int32_t row = 0; row < r; ++row)
    if (ind_of(a, j, row) == -1) return false;
  return true;
}

// --- sizes ----------------------------------------------------------------------------

int32_t size_of(const form_t &f, int32_t status, int32_t side, int16_t rows, const sqlda_t *a) {
  const int32_t n = columns_of(a);
  const int32_t w16 = f.raw ? 2 : DSN_UNIT, w32 = DSN_UNIT;
  if (side == 0) return 4 * DSN_UNIT + n * w16 + n * w32;
  if (side != 1) return DSN_UNIT;
  if (status != 0) return 2 * DSN_UNIT;
  const int32_t r = answer_rows(rows, a);
  int64_t size = 4 * DSN_UNIT + int64_t{n} * r * w16;
  for (int32_t j = 0; j < n; ++j) {
    if (f.raw) {
      size += int64_t{r} * (a->length[j] > 0 ? a->length[j] : 0);
      continue;
    }
    for (int32_t row = 0; row < r; ++row)
      if (ind_of(a, j, row) != -1 && a->data[j] != nullptr)
        size += get_size_value(slot_of(a, j, row), a->type[j]);
  }
  return static_cast<int32_t>(size);
}

// --- encoder ----------------------------------------------------------------------------

int32_t put_request(const form_t &f, dnw_hdl_t *ctx, uint8_t *p, const sqlda_t *a, int32_t flag) {
  uint8_t *start = p;
  const int32_t n = columns_of(a);
  dsn_put32(p, static_cast<uint32_t>(n), flag);
  p += DSN_UNIT;
  for (int32_t j = 0; j < n; ++j) {
    if (f.raw) {
      dsn_set_mem16(p, a->type[j]);
      p += 2;
    } else {
      p += msh_ushort(ctx, p, &a->type[j], flag);
    }
  }
  int16_t rows = a == nullptr ? 0 : a->rows;
  p += msh_short(ctx, p, &rows, flag);
  if (f.raw) {
    if (n > 0) memcpy(p, a->length, 4 * static_cast<size_t>(n));
    p += 4 * n;
  } else {
    for (int32_t j = 0; j < n; ++j) p += msh_int(ctx, p, &a->length[j], flag);
  }
  return static_cast<int32_t>(p - start);
}

int32_t put_answer(const form_t &f, dnw_hdl_t *ctx, uint8_t *p, int16_t rows, const sqlda_t *a,
                   int32_t flag) {
  uint8_t *start = p;
  const int32_t n = columns_of(a), r = answer_rows(rows, a);
  dsn_put32(p, static_cast<uint32_t>(r), flag);
  dsn_put32(p + DSN_UNIT, static_cast<uint32_t>(n), flag);
  p += 2 * DSN_UNIT;
  for (int32_t j = 0; j < n; ++j) {
    if (f.raw) {
      const size_t bytes = 2 * static_cast<size_t>(r);
      if (a->indicator != nullptr && a->indicator[j] != nullptr)
        memcpy(p, a->indicator[j], bytes);
      else
        memset(p, 0, bytes);
      p += bytes;
      continue;
    }
    for (int32_t row = 0; row < r; ++row) {
      int16_t ind = ind_of(a, j, row);
      p += msh_short(ctx, p, &ind, flag);
    }
  }
  for (int32_t j = 0; j < n; ++j) {
    if (f.raw) {
      const size_t bytes = static_cast<size_t>(r) * static_cast<size_t>(a->length[j] > 0 ? a->length[j] : 0);
      if (a->data[j] != nullptr)
        memcpy(p, a->data[j], bytes);
      else
        memset(p, 0, bytes);
      p += bytes;
      continue;
    }
    if (whole_column(f, a, j, r)) {
      const size_t bytes = static_cast<size_t>(r) * static_cast<size_t>(a->length[j]);
      memcpy(p, a->data[j], bytes);
      p += bytes;
      continue;
    }
    for (int32_t row = 0; row < r; ++row) {
      if (ind_of(a, j, row) == -1) continue;
      if (a->data[j] == nullptr) {
        tpe_panic(DSN_MODULE_COMM, f.put_func, "invalid buf", 0);
        dnw_set_status(ctx, DSN_ERR_SQLDA);
        return -1;
      }
      p += msh_value(ctx, p, slot_of(a, j, row), flag, a->type[j], DSN_SMALLINT_16);
    }
  }
  return static_cast<int32_t>(p - start);
}

template <typename rec_t>
int32_t put_record(const form_t &f, dnw_hdl_t *ctx, uint8_t *out, const rec_t *rec, int32_t flag) {
  if (dnw_get_status(ctx) != 0) return -1;
  uint8_t *p = out;
  p += msh_int(ctx, p, &rec->status, flag);
  int32_t w = 0;
  if (rec->side == 0) {
    dsn_put32(p, 1, flag);
    p += DSN_UNIT;
    w = put_request(f, ctx, p, rec->area, flag);
  } else if (rec->side == 1) {
    dsn_put32(p, 0, flag);
    p += DSN_UNIT;
    if (rec->status == 0) w = put_answer(f, ctx, p, rec->rows, rec->area, flag);
  }
  if (w < 0) return -1;
  return static_cast<int32_t>(p + w - out);
}

// --- decoder ----------------------------------------------------------------------------

// The answer, into the client's own area.
void get_answer(const form_t &f, dnw_hdl_t *ctx, dsn_in_t *in, int16_t *rows, sqlda_t *a, int32_t flag) {
  const int32_t r = dsn_in_count(ctx, in, a == nullptr || a->rows < 0 ? 0 : a->rows, flag);
  const int32_t n = dsn_in_count(ctx, in, dsn_area_limit(a), flag);
  if (in->err != 0) return;
  *rows = static_cast<int16_t>(r);
  if (a == nullptr) return;
  a->columns = static_cast<int16_t>(n);
  const size_t w16 = f.raw ? 2 : DSN_UNIT;
  if (!dsn_in_need(ctx, in, uint64_t{w16} * r * n)) return;
  const uint8_t *inds = in->pos;  // the values are read by walking these a second time
  for (int32_t j = 0; j < n; ++j) {
    int16_t *dst = a->indicator != nullptr ? a->indicator[j] : nullptr;
    if (dst == nullptr) continue;
    const uint8_t *src = inds + w16 * r * j;
    if (f.raw) {
      memcpy(dst, src, 2 * static_cast<size_t>(r));
    } else {
      for (int32_t row = 0; row < r; ++row) dst[row] = dsn_unit_ind(src, row, flag);
    }
  }
  in->pos += w16 * r * n;
  for (int32_t j = 0; j < n && in->err == 0; ++j) {
    const int32_t len = a->length[j] > 0 ? a->length[j] : 0;
    if (f.raw) {
      dsn_in_raw(ctx, in, a->data[j], uint64_t{static_cast<uint32_t>(r)} * static_cast<uint32_t>(len));
      continue;
    }
    if (a->data[j] == nullptr) {
      dsn_in_panic(ctx, in, f.get_func, "invalid null buffer", DSN_ERR_SQLDA);
      return;
    }
    const uint8_t *col = inds + size_t{DSN_UNIT} * r * j;
    for (int32_t row = 0; row < r && in->err == 0; ++row) {
      uint8_t *slot = slot_of(a, j, row);
      if (dsn_unit_ind(col, row, flag) != -1)
        umsh_column_value(ctx, in, slot, len, flag, a->type[j]);
      else if (f.zero_nulls)
        memset(slot, 0, static_cast<size_t>(len));
    }
  }
}

// The request, read by a server into a fresh area.
sqlda_t *get_request(const form_t &f, dnw_hdl_t *ctx, dsn_in_t *in, int32_t flag) {
  const int32_t n = dsn_in_count(ctx, in, INT16_MAX, flag);
  if (in->err != 0 || n == 0) return nullptr;
  if (!dsn_in_need(ctx, in, uint64_t{f.raw ? 6u : 8u} * n + DSN_UNIT)) return nullptr;
  sqlda_t *a = dsn_new_area(ctx, in, static_cast<int16_t>(n), 0, fst_names);
  if (a == nullptr) return nullptr;
  for (int32_t j = 0; j < n; ++j) {
    if (f.raw) {
      a->type[j] = dsn_mem16(in->pos);
      in->pos += 2;
    } else {
      a->type[j] = static_cast<uint16_t>(dsn_in_u32(ctx, in, flag));
    }
  }
  a->rows = static_cast<int16_t>(dsn_in_count(ctx, in, INT16_MAX, flag));
  for (int32_t j = 0; j < n; ++j) {
    if (f.raw) {
      if (!dsn_in_need(ctx, in, 4)) return nullptr;
      a->length[j] = static_cast<int32_t>(dsn_mem32(in->pos));
      in->pos += 4;
      if (a->length[j] < 0) dsn_in_fail(ctx, in, DSN_ERR_SIZE);
    } else {
      a->length[j] = dsn_in_count(ctx, in, INT32_MAX, flag);
    }
  }
  if (in->err != 0 || !dsn_area_buffers(ctx, in, a, fst_names)) return nullptr;
  return a;
}

template <typename rec_t>
int32_t get_record(const form_t &f, dnw_hdl_t *ctx, dsn_in_t *in, rec_t *rec, int32_t flag) {
  const uint8_t *start = in->pos;
  if (!dsn_in_head(ctx, in, &rec->status, &rec->side, flag)) return -1;
  if (rec->side == 0) {
    if (rec->status == 0) get_answer(f, ctx, in, &rec->rows, rec->area, flag);
  } else if (rec->side == 1) {
    rec->area = get_request(f, ctx, in, flag);
  } else {
    dsn_in_panic(ctx, in, f.get_func, "client or server", DSN_ERR_INTERNAL);
  }
  return dsn_in_done(in, start);
}

}  // namespace

int32_t dsn_msh_sn_fst(dnw_hdl_t *ctx, uint8_t *out, const sn_fst_t *rec, int32_t flag) {
  return put_record(fst_form(flag), ctx, out, rec, flag);
}

int32_t fst_umsh(dnw_hdl_t *ctx, dsn_in_t *in, sn_fst_t *rec, int32_t flag) {
  return get_record(fst_form(flag), ctx, in, rec, flag);
}

int32_t get_size_sn_fst(const sn_fst_t *rec) {
  return size_of(fst_form(DSN_FLAG_BIG_ENDIAN), rec->status, rec->side, rec->rows, rec->area);
}

int32_t dsn_msh_sn_fst2_t(dnw_hdl_t *ctx, uint8_t *out, const sn_fst2_t *rec, int32_t flag) {
  return put_record(fst2_form(flag), ctx, out, rec, flag);
}

int32_t dsn_umsh_sn_fst2_t(dnw_hdl_t *ctx, dsn_in_t *in, sn_fst2_t *rec, int32_t flag) {
  return get_record(fst2_form(flag), ctx, in, rec, flag);
}

int32_t get_size_sn_fst2_t(const sn_fst2_t *rec, int32_t flag) {
  return size_of(fst2_form(flag), rec->status, rec->side, rec->rows, rec->area);
}
