// The fetch machinery: one pool carved into each result's column buffers, a
// batch of rows walked one at a time, and the copy of the last printed row
// that the BREAK output reads. Every result the front end reads goes through it.
#include <cstdio>
#include <cstring>

#include "esql/sql_ca.h"
#include "esql/sqlda.h"
#include "frontend/qrun_exec.h"
#include "frontend/qrun_exec_int.h"
#include "frontend/qrun_state.h"
#include "frontend/qrun_tools.h"
#include "frontend/report/report_format.h"
#include "public/generic/sql_types.h"
#include "public/os/os_mem.h"
#include "public/os/tpe_errcode.h"

sqlda_t *qrun_prev_row = nullptr;
int16_t *qrun_prev_ind = nullptr;

namespace {

constexpr int32_t OWN_BLOCK_MIN = 65500;

// The batch machinery's state: where each column's rows lie, which blocks
// are the columns' own, and the walk through the last fetch.
struct exec_batch_t {
  bool laid_out = false;  // buffers of the current result exist
  int32_t rows = 0;       // rows per fetch
  int32_t next = 0;       // index of the next row of the batch
  int32_t left = 0;       // rows of the batch not yet walked
  bool held = false;      // the last fetch's code is held back
  int32_t held_code = 0;  // ... and this is it
  int16_t columns = 0;    // columns laid out
  void **base = nullptr;  // per column, the start of its value rows
  int16_t **ind_base = nullptr;
  void **own = nullptr;  // per column, its own block (long VARCHAR and binary columns), or null
  int16_t capacity = 0;  // entries in base, ind_base and own
};

exec_batch_t batch;
char *pool = nullptr;
int64_t pool_offset = 0;

int64_t type_size(const sqlda_t *area, int i) {
  int64_t s = sql_type_size(area->type[i], area->length[i]);
  return s > 0 ? s : 0;
}

// Bytes a column's buffer needs per row: its storage size, and never less
// than the stride the fetch writes with.
int64_t slot_size(const sqlda_t *area, int i) {
  int64_t s = type_size(area, i);
  int64_t stride = area->length[i] > 0 ? area->length[i] : 0;
  return s > stride ? s : stride;
}

void ensure_batch_capacity(int16_t n) {
  if (n <= batch.capacity) return;
  os_free(batch.base);
  os_free(batch.ind_base);
  os_free(batch.own);
  size_t k = static_cast<size_t>(n);
  batch.base = static_cast<void **>(checked_calloc(k * sizeof(void *)));
  batch.ind_base = static_cast<int16_t **>(checked_calloc(k * sizeof(int16_t *)));
  batch.own = static_cast<void **>(checked_calloc(k * sizeof(void *)));
  batch.capacity = n;
}

// Long VARCHAR and binary columns get a block of their own; all others share the pool.
bool has_own_block(const sqlda_t *area, int i) {
  int t = area->type[i];
  return (t == SQL_BINARY || t == SQL_VARCHAR || t == SQL_VARBINARY) && type_size(area, i) > OWN_BLOCK_MIN;
}

// The pool a batch of `rows` rows fills, laid out as qrun_fetch_alloc and
// qrun_pool_alloc lay it out.
int64_t pool_need(const sqlda_t *area, int64_t rows) {
  auto block = [](int64_t bytes) { return (bytes & ~static_cast<int64_t>(7)) + 8; };
  int64_t need = 8;
  for (int i = 0; i < area->columns; i++) {
    if (!has_own_block(area, i)) need += block(rows * slot_size(area, i));
    need += block(rows * 2);
  }
  return need;
}

int32_t rows_per_fetch(const sqlda_t *area) {
  int64_t rows = qrun_exec_settings() ? qrun_exec_settings()->fetch_rows : -1;
  if (rows <= 0) {
    int64_t sum = 0;
    for (int i = 0; i < area->columns; i++) sum += report_declared_length(area, i);
    sum += area->columns;
    rows = sum > 0 ? 5000 / sum : QRUN_FETCH_MAX_ROWS;
  }
  if (rows > QRUN_FETCH_MAX_ROWS) rows = QRUN_FETCH_MAX_ROWS;
  if (rows < 1) rows = 1;
  // Fewer rows per fetch rather than a pool overflow; a row too wide even
  // alone is refused before the first fetch (qrun_exec_pool_refusal).
  while (rows > 1 && pool_need(area, rows) > QRUN_FETCH_POOL_SIZE) rows--;
  return static_cast<int32_t>(rows);
}

void free_own_blocks() {
  for (int16_t i = 0; i < batch.columns && batch.own; i++) {
    os_free(batch.own[i]);
    batch.own[i] = nullptr;
  }
}

void reset_batch_state() {
  free_own_blocks();
  batch.laid_out = false;
  batch.rows = batch.next = batch.left = 0;
  batch.held = false;
  batch.held_code = 0;
  batch.columns = 0;
}

}  // namespace

// --- the pool ---------------------------------------------------------------------------

int32_t qrun_exec_pool_refusal(const sqlda_t *area) {
  int64_t need = pool_need(area, 1);
  if (need <= QRUN_FETCH_POOL_SIZE) return 0;
  qrun_sqlca.sqlcode = TPE_ERR_BUFLEN_TOO_HIGH;
  qrun_sqlca.msg[0] = 0;
  tpe_sqlca_set_errmsg(&qrun_sqlca);
  snprintf(qrun_sqlca.msg, sizeof qrun_sqlca.msg,
           "SQLDA buffer length too high: a row of this result needs %lld bytes, the fetch buffers hold %d",
           static_cast<long long>(need), QRUN_FETCH_POOL_SIZE);
  qrun_sqlca.msg_len = static_cast<int16_t>(strlen(qrun_sqlca.msg));
  return qrun_sqlca.sqlcode;
}

void *qrun_pool_alloc(int64_t bytes) {
  if (!pool) {
    pool = static_cast<char *>(os_calloc(QRUN_FETCH_POOL_SIZE));
    if (!pool) {
      qrun_exec_fatal(qrun_errfp, "No Mem.\n");
      return nullptr;
    }
  }
  if (pool_offset == 0) pool_offset = 8;
  int64_t block = (bytes & ~static_cast<int64_t>(7)) + 8;
  if (bytes < 0 || pool_offset + block > QRUN_FETCH_POOL_SIZE) {
    qrun_exec_fatal(qrun_errfp, "Tuple size too high\n");
    return nullptr;
  }
  void *p = pool + pool_offset;
  pool_offset += block;
  return p;
}

// --- the batches of a result ----------------------------------------------------------

int32_t qrun_fetch_alloc(sqlda_t *area) {
  if (!batch.laid_out) {
    reset_batch_state();
    int16_t n = area->columns;
    ensure_batch_capacity(n);
    batch.rows = rows_per_fetch(area);
    pool_offset = 0;
    for (int16_t i = 0; i < n; i++) {
      int64_t s = slot_size(area, i);
      void *block;
      if (has_own_block(area, i)) {
        block = os_calloc(static_cast<size_t>(batch.rows * s));
        if (!block) {
          qrun_exec_fatal(qrun_errfp, "No Mem.\n");
          return 0;
        }
        batch.own[i] = block;
      } else {
        block = qrun_pool_alloc(batch.rows * s);
        if (!block) return 0;
      }
      batch.base[i] = block;
      batch.ind_base[i] = static_cast<int16_t *>(qrun_pool_alloc(batch.rows * 2));
      if (!batch.ind_base[i]) return 0;
      area->data[i] = batch.base[i];
      area->indicator[i] = batch.ind_base[i];
    }
    batch.columns = n;
    area->rows = static_cast<int16_t>(batch.rows);
    batch.laid_out = true;
    return 1;
  }
  if (batch.left > 0) return 0;
  if (batch.held && batch.held_code != 0) {
    qrun_sqlca.sqlcode = batch.held_code;
    return 0;
  }
  batch.held = false;
  for (int16_t i = 0; i < batch.columns && i < area->columns; i++) {
    area->data[i] = batch.base[i];
    area->indicator[i] = batch.ind_base[i];
  }
  return 1;
}

int32_t qrun_fetch_next(sqlda_t *area) {
  if (!batch.held) {
    batch.held = true;
    batch.held_code = qrun_sqlca.sqlcode;
    qrun_sqlca.sqlcode = 0;
    int32_t got = qrun_sqlca.sqlerrd[3];
    // A batch can never hold more rows than its buffers.
    if (got > batch.rows) got = batch.rows;
    batch.left = got > 0 ? got : 0;
    batch.next = 0;
  }
  if (batch.left <= 0 || !batch.laid_out) {
    qrun_sqlca.sqlcode = batch.held_code;
    return 0;
  }
  // The counts in locals: the stores through the area's arrays could
  // otherwise be taken to change them, and each column would read them again.
  const int64_t next = batch.next;
  const int16_t columns = batch.columns < area->columns ? batch.columns : area->columns;
  void **data = area->data;
  int16_t **indicator = area->indicator;
  const int32_t *length = area->length;
  for (int16_t i = 0; i < columns; i++) {
    int64_t stride = length[i] > 0 ? length[i] : 0;
    data[i] = static_cast<char *>(batch.base[i]) + next * stride;
    indicator[i] = batch.ind_base[i] + next;
  }
  batch.next++;
  batch.left--;
  return 1;
}

void qrun_fetch_free() {
  os_free(qrun_prev_ind);
  qrun_prev_ind = nullptr;
  if (qrun_prev_row) {
    for (int i = 0; i < qrun_prev_row->columns; i++) os_free(qrun_prev_row->data[i]);
    sqlda_free(qrun_prev_row);
  }
  // The next result builds its own; freeing this one again would be a double free.
  qrun_prev_row = nullptr;
  report_unbind_columns();
  reset_batch_state();
}

void qrun_fetch_reset() {
  qrun_row_count = 0;
  qrun_quit_flag = 0;
  qrun_page_lines = 0;
  qrun_fetch_free();
}

// --- the last printed row ---------------------------------------------------------------

int32_t qrun_exec_build_prev_row(const sqlda_t *out) {
  if (qrun_prev_row) {
    for (int i = 0; i < qrun_prev_row->columns; i++) os_free(qrun_prev_row->data[i]);
    sqlda_free(qrun_prev_row);
    qrun_prev_row = nullptr;
  }
  os_free(qrun_prev_ind);
  qrun_prev_ind = nullptr;
  int16_t n = out->columns;
  qrun_prev_row = sqlda_alloc(n, QRUN_EXEC_NAME_LEN);
  if (!qrun_prev_row) return TPE_ERR_NO_MEMORY;
  qrun_prev_ind = static_cast<int16_t *>(checked_calloc(static_cast<size_t>(n) * sizeof(int16_t)));
  qrun_prev_row->used = n;
  qrun_prev_row->rows = 1;
  for (int i = 0; i < n; i++) {
    qrun_prev_row->type[i] = out->type[i];
    qrun_prev_row->length[i] = out->length[i];
    if (out->attr5) qrun_prev_row->attr5[i] = out->attr5[i];
    if (out->attr6) qrun_prev_row->attr6[i] = out->attr6[i];
    if (out->names && out->names[i])
      snprintf(qrun_prev_row->names[i], QRUN_EXEC_NAME_LEN, "%s", out->names[i]);
    if (out->text1 && out->text1[i]) snprintf(qrun_prev_row->text1[i], SQLDA_TEXT_SIZE, "%s", out->text1[i]);
    if (out->text2 && out->text2[i]) snprintf(qrun_prev_row->text2[i], SQLDA_TEXT_SIZE, "%s", out->text2[i]);
    qrun_prev_row->data[i] = checked_calloc(static_cast<size_t>(type_size(out, i)) + 1);
    qrun_prev_row->indicator[i] = &qrun_prev_ind[i];
  }
  return 0;
}

void qrun_copy_prev_row(const sqlda_t *area) {
  if (!qrun_prev_row) return;
  for (int i = 0; i < area->columns && i < qrun_prev_row->columns; i++) {
    int64_t s = type_size(area, i);
    if (s > 0 && area->data[i]) memcpy(qrun_prev_row->data[i], area->data[i], static_cast<size_t>(s));
    qrun_prev_ind[i] = area->indicator[i] ? area->indicator[i][0] : 0;
  }
}
