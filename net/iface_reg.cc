/*
 * Keeps served interfaces in a circular list whose nodes sit inside the entries, so registering
 * costs one allocation and an entry must be unlinked before it is deleted. Adding checks the
 * descriptor, rejects duplicates, copies the function table and links the entry; lookup walks the
 * list in registration order and picks a function by operation number. The later part creates and
 * frees the call context, and pairs initialisers with releasers for decoded records. An
 * initialiser nulls the pointer that its releaser later frees, so it has to run before decoding
 * can fail.
 */
#include "net/iface_reg.h"

#include <cstdlib>
#include <cstring>

#include "esql/sqlda.h"
#include "net/dnw_hdl.h"
#include "net/dnw_msghdr.h"
#include "net/dsn_desc.h"
#include "net/dsn_fetch.h"
#include "net/dsn_long.h"
#include "net/dsn_msh.h"
#include "net/dsn_value.h"
#include "public/generic/hm_heap.h"

// --- list ------------------------------------------------------------------------------

void iface_list_append(iface_reg_t *list, iface_node_t *node, void *data) {
  node->data = data;
  if (list->tail == nullptr) {
    // A lone node links to itself, so tail->next is the first entry even in a list of one.
    node->next = node;
  } else {
    // The new node takes over the link to the first entry before the old tail is redirected. With
    // A, B and tail C, appending D gives D->A, then C->D, then tail D.
    node->next = list->tail->next;
    list->tail->next = node;
  }
  list->tail = node;
}

int32_t iface_list_count(const iface_reg_t *list) {
  if (list->tail == nullptr) return 0;
  int32_t n = 0;
  const iface_node_t *first = list->tail->next;
  const iface_node_t *p = first;
  do {
    // A node without data ends the count early, just as it ends a walk with iface_list_next.
    if (p->data == nullptr) break;
    ++n;
    p = p->next;
  } while (p != first);
  return n;
}

void *iface_list_get(const iface_reg_t *list, int32_t i) {
  if (list->tail == nullptr || i < 0) return nullptr;
  const iface_node_t *first = list->tail->next;
  const iface_node_t *p = first;
  for (int32_t k = 0; k < i; ++k) {
    if (p->data == nullptr) return nullptr;
    p = p->next;
    // Coming back to the first node means i is past the end: with three entries, i = 3 wraps on
    // its third step and gives null, while i = 2 stops on the last entry.
    if (p == first) return nullptr;
  }
  return p->data;
}

void iface_list_remove(iface_reg_t *list, void *data) {
  if (list->tail == nullptr) return;
  // Starting with the tail as predecessor lets the first entry be unlinked like any other. The
  // walk ends once prev is the tail again, when every node has been compared; data that is not
  // found changes nothing.
  iface_node_t *prev = list->tail;
  iface_node_t *p = prev->next;
  do {
    if (p->data == data) {
      if (p == prev) {
        list->tail = nullptr;  // the only node
      } else {
        prev->next = p->next;
        // Removing the last entry moves the tail back to its predecessor, which already links to
        // the first entry.
        if (p == list->tail) list->tail = prev;
      }
      p->next = nullptr;
      return;
    }
    prev = p;
    p = p->next;
  } while (prev != list->tail);
}

iface_iter_t iface_list_iter(const iface_reg_t *list) {
  iface_iter_t it;
  if (list->tail != nullptr) it.first = list->tail->next;
  return it;
}

// A null current means the walk has not started. Callers must stop at the first null: the iterator
// then stands on the first entry, and another call would go on with the second. The current node
// must stay linked, since its link is read on the next call.
void *iface_list_next(iface_iter_t *it) {
  if (it->first == nullptr) return nullptr;
  if (it->current == nullptr) {
    it->current = it->first;
  } else {
    it->current = it->current->next;
    if (it->current == it->first) return nullptr;
  }
  return it->current->data;
}

// --- registry --------------------------------------------------------------------------

int32_t iface_reg_create(iface_reg_t **out) {
  *out = new iface_reg_t;
  return *out == nullptr ? DSN_ERR_NOMEM : 0;
}

void iface_reg_free(iface_reg_t *reg) {
  if (reg == nullptr) return;
  while (reg->tail != nullptr) {
    auto *e = static_cast<dnw_iface_entry_t *>(reg->tail->next->data);
    // Unlinking comes first because the node is part of the entry. Each pass takes the first
    // entry, and removing the last one nulls the tail, which ends the loop.
    iface_list_remove(reg, e);
    delete e;
  }
  delete reg;
}

// Zero means a match, so callers compare with 0 instead of testing for truth. A null name matches
// no entry.
int32_t iface_reg_match(const char *name, int32_t version, const dnw_iface_entry_t *entry) {
  return name != nullptr && strcmp(entry->name, name) == 0 && entry->version == version ? 0
                                                                                        : IFACE_ERR_INVALID;
}

namespace {

dnw_iface_entry_t *find(const iface_reg_t *reg, const char *name, int32_t version) {
  iface_iter_t it = iface_list_iter(reg);
  while (void *d = iface_list_next(&it)) {
    auto *e = static_cast<dnw_iface_entry_t *>(d);
    if (iface_reg_match(name, version, e) == 0) return e;
  }
  return nullptr;
}

}  // namespace

int32_t iface_entry_fill(const dnw_iface_desc_t *desc, dnw_iface_entry_t *entry) {
  snprintf(entry->name, sizeof entry->name, "%s", desc->name);
  entry->version = desc->version;
  entry->highest = desc->highest;
  // The highest operation is inclusive: highest = 2 copies fns[0] to fns[2]. Later slots keep the
  // null they were created with.
  for (int32_t i = 0; i <= desc->highest && i < IFACE_OPS; ++i) entry->fns[i] = desc->fns[i];
  return desc->highest;
}

int32_t iface_reg_add(iface_reg_t *reg, const dnw_iface_desc_t *desc) {
  // The entry holds 31 characters and 100 operations: nothing larger is copied.
  if (desc == nullptr || desc->name == nullptr ||
      strlen(desc->name) >= static_cast<size_t>(IFACE_NAME_SIZE) || desc->highest < 0 ||
      desc->highest >= IFACE_OPS || desc->fns == nullptr)
    return IFACE_ERR_INVALID;
  // The same name with another version is not a duplicate, so versions of an interface can be
  // registered side by side.
  if (find(reg, desc->name, desc->version) != nullptr) return IFACE_ERR_DUPLICATE;
  auto *e = new dnw_iface_entry_t;
  if (e == nullptr) return DSN_ERR_NOMEM;
  e->self = e;
  iface_entry_fill(desc, e);
  // The list stores the address of the embedded link, so the entry must not move or be copied
  // while registered.
  iface_list_append(reg, &e->link, e);
  return 0;
}

int32_t iface_reg_remove(iface_reg_t *reg, const char *name, int32_t version) {
  dnw_iface_entry_t *e = find(reg, name, version);
  if (e == nullptr) return IFACE_ERR_NOT_FOUND;
  iface_list_remove(reg, e);
  delete e;
  return 0;
}

int32_t iface_reg_lookup(const iface_reg_t *reg, const char *name, int32_t version, int16_t op,
                         dnw_iface_fn_t *fn) {
  // As unsigned, a negative operation becomes large: -1 turns into 65535 and is refused by the
  // first test.
  const uint16_t uop = static_cast<uint16_t>(op);
  if (uop > IFACE_OPS) return IFACE_ERR_PROCESS;
  dnw_iface_entry_t *e = find(reg, name, version);
  // Operation 100 passes the test above and is stopped here, before it could index past fns[99]. A
  // zero result can still carry a null function if the descriptor had a null in that slot.
  if (e == nullptr || e->highest < uop || uop >= IFACE_OPS) {
    *fn = nullptr;
    return IFACE_ERR_PROCESS;
  }
  *fn = e->fns[uop];
  return 0;
}

dnw_iface_fn_t iface_reg_lookup_hdr(const iface_reg_t *reg, const dnw_msghdr_t *hdr) {
  // Must start as null, because the lookup leaves it untouched for operations above 100.
  dnw_iface_fn_t fn = nullptr;
  iface_reg_lookup(reg, hdr->name, hdr->version, hdr->op, &fn);
  return fn;
}

int32_t dnw_reg_add(iface_reg_t *reg, const dnw_iface_desc_t *desc) {
  if (reg == nullptr) return IFACE_ERR_NO_REGISTRY;
  // Every refusal becomes one code, so a caller that must tell a duplicate from a bad descriptor
  // needs iface_reg_add.
  return iface_reg_add(reg, desc) == 0 ? 0 : IFACE_ERR_REG;
}

int32_t dnw_reg_remove(iface_reg_t *reg, const char *name, int32_t version) {
  if (reg == nullptr) return IFACE_ERR_NO_REGISTRY;
  return iface_reg_remove(reg, name, version) == 0 ? 0 : IFACE_ERR_INVALID;
}

// --- call context ----------------------------------------------------------------------

rpc_ctx_t *rpc_ctx_create() {
  auto *ctx = new rpc_ctx_t;
  if (ctx == nullptr) return nullptr;
  ctx->heap = new hm_hdl_t(1);
  if (ctx->heap == nullptr || ctx->heap->data == nullptr) {
    delete ctx->heap;
    delete ctx;
    return nullptr;
  }
  return ctx;
}

void rpc_ctx_free(rpc_ctx_t *ctx) {
  if (ctx == nullptr) return;
  // The heap's contents go first, while the handle that leads to them still exists.
  hmh_hdl_free(ctx->heap);
  delete ctx->heap;
  delete ctx;
}

// --- records of a served call ---------------------------------------------------------------

namespace {

// Hands back column 0's indicator and data pointers, then the area. This fits areas whose columns
// share one block of each kind, starting at column 0; separately allocated column buffers would
// not be freed here.
void release_area(dnw_hdl_t *conn, sqlda_t *area) {
  if (area == nullptr) return;
  // With no columns there is no element 0 to read.
  if (area->columns > 0) {
    conn->free_buf(area->indicator[0]);
    conn->free_buf(area->data[0]);
  }
  conn->free_buf(area);
}

}  // namespace

void rpc_sqlda_init(sqlda_t **area) { *area = nullptr; }
void rpc_sqlda_release(dnw_hdl_t *conn, sqlda_t **area) {
  release_area(conn, *area);
  *area = nullptr;
}

// The record starts as an answer part with no column flagged. The flags lie inside the record, so
// its release has just the area to free.
void rpc_iosqlda_init(sn_iosqlda_t *rec) {
  rec->status = 0;
  rec->side = 1;
  rec->flag_count = 0;
  memset(rec->col_flags, 0, sizeof rec->col_flags);
  rec->area = nullptr;
}
void rpc_iosqlda_release(dnw_hdl_t *conn, sn_iosqlda_t *rec) {
  release_area(conn, rec->area);
  rec->area = nullptr;
}

// Side is not set here, yet rpc_fst_release decides by it, so it must hold a value before the
// release.
void rpc_fst_init(sn_fst_t *rec) { rec->area = nullptr; }
void rpc_fst2_init(sn_fst2_t *rec) { rec->area = nullptr; }

// There is no do-ahead store in this build: the prefetch release frees the rows.
int32_t rpc_fst_release(dnw_hdl_t *conn, sn_fst_t *rec) {
  // For any other side the area stays allocated and linked in the record, and the 1 tells the
  // caller so.
  if (rec->side != 1) return 1;
  release_area(conn, rec->area);
  rec->area = nullptr;
  return 0;
}
int32_t rpc_fst2_release(dnw_hdl_t *conn, sn_fst2_t *rec) {
  if (rec->side != 1) return 1;
  release_area(conn, rec->area);
  rec->area = nullptr;
  return 0;
}

void rpc_desc_init(sn_desc *rec) { rec->area = nullptr; }
void rpc_desc_release(dnw_hdl_t *conn, sn_desc *rec) {
  // The description goes back as a single block, without a walk over its columns.
  conn->free_buf(rec->area);
  rec->area = nullptr;
}

void rpc_adm_init(adm_info *rec) { rec->data = nullptr; }
void rpc_adm_release(dnw_hdl_t *conn, adm_info *rec) {
  conn->free_buf(rec->data);
  rec->data = nullptr;
}

void rpc_getdata_init(sn_getdata_t *rec) { rec->piece = nullptr; }
void rpc_getdata_release(dnw_hdl_t *conn, sn_getdata_t *rec) {
  if (rec->piece != nullptr) {
    // The data and locator pointers are read from the piece, so both go back before the piece
    // itself.
    conn->free_buf(rec->piece->data);
    conn->free_buf(rec->piece->locator);
    conn->free_buf(rec->piece);
  }
  rec->piece = nullptr;
}
void rpc_putdata_init(sn_putdata_t *rec) { rec->piece = nullptr; }
void rpc_putdata_release(dnw_hdl_t *conn, sn_putdata_t *rec) {
  if (rec->piece != nullptr) {
    conn->free_buf(rec->piece->data);
    conn->free_buf(rec->piece->locator);
    conn->free_buf(rec->piece);
  }
  rec->piece = nullptr;
}

void rpc_ptr_init(void **p) { *p = nullptr; }
// Takes the pointer's address so that the caller's copy is nulled too and cannot be used after the
// block is given back.
void rpc_ptr_release(dnw_hdl_t *conn, void **p) {
  conn->free_buf(*p);
  *p = nullptr;
}
