// The replier's side of the RPC layer: a registry that maps (interface name,
// version, operation) to the function serving it, the call context of a
// served call, and the initialisers and releasers of the records a served
// call decodes.
//
// A registry is a cell holding the tail of a circular singly linked list of
// entries (the tail's link is the first entry; empty = null). Registration
// refuses names over 31 characters and operations above 99 (-30003), and an
// entry that cannot be allocated (-30011), instead of writing past the entry.
// One thread uses a registry at a time.
#pragma once

#include <cstdint>

#include "public/os/tpe_errcode.h"

class dnw_hdl_t;
struct dnw_msghdr_t;
struct hm_hdl_t;
struct sqlda_t;
struct sn_iosqlda_t;
struct sn_fst_t;
struct sn_fst2_t;
struct sn_desc;
struct adm_info;
struct sn_getdata_t;
struct sn_putdata_t;

constexpr int32_t IFACE_NAME_SIZE = 32;  // 31 characters and a terminator
constexpr int32_t IFACE_OPS = 100;       // operations 0..99

// Codes of the registry; they travel to users: never renumber them.
constexpr int32_t IFACE_ERR_INVALID = -30003;               // Invalid Interface
constexpr int32_t IFACE_ERR_PROCESS = TPE_ERR_BAD_PROCESS;  // Invalid Process
constexpr int32_t IFACE_ERR_REG = -30005;                   // the registry refused the interface
constexpr int32_t IFACE_ERR_NOT_FOUND = -30006;             // INTERFACE entry not found
constexpr int32_t IFACE_ERR_DUPLICATE = -30007;             // INTERFACE is already registered
constexpr int32_t IFACE_ERR_NO_REGISTRY = -30009;

// A served operation: the request (header included, `request_len` bytes,
// units in the byte order of `flag`) in, the answer body written from offset
// 68 of `answer` (capacity bytes in all) and its total length (68 + body) in
// *answer_len. Returns the answer's status.
typedef int32_t (*dnw_iface_fn_t)(dnw_hdl_t *conn, const uint8_t *request, int32_t request_len, uint8_t flag,
                                  uint8_t *answer, int32_t capacity, int32_t *answer_len);

// A node of the list: its link and the data it carries.
struct iface_node_t {
  iface_node_t *next = nullptr;
  void *data = nullptr;
};

struct dnw_iface_entry_t {
  iface_node_t link;
  dnw_iface_entry_t *self = nullptr;  // the list's data pointer
  char name[IFACE_NAME_SIZE] = {};
  int32_t version = 0;
  int32_t highest = 0;
  dnw_iface_fn_t fns[IFACE_OPS] = {};
};

// What registration takes.
struct dnw_iface_desc_t {
  const char *name = nullptr;
  int32_t version = 0;
  int16_t highest = 0;
  const dnw_iface_fn_t *fns = nullptr;  // highest + 1 entries
};

// The registry cell: the tail, or null.
struct iface_reg_t {
  iface_node_t *tail = nullptr;
};

struct iface_iter_t {
  iface_node_t *current = nullptr;
  iface_node_t *first = nullptr;
};

// --- list ------------------------------------------------------------------------------
void iface_list_append(iface_reg_t *list, iface_node_t *node, void *data);

// Kept for callers outside the tool; no road of qrun calls these.
int32_t iface_list_count(const iface_reg_t *list);
void *iface_list_get(const iface_reg_t *list, int32_t i);

void iface_list_remove(iface_reg_t *list, void *data);
iface_iter_t iface_list_iter(const iface_reg_t *list);
void *iface_list_next(iface_iter_t *it);

// --- registry --------------------------------------------------------------------------
// 0, or -30011 when the cell cannot be allocated (*out null).
int32_t iface_reg_create(iface_reg_t **out);
void iface_reg_free(iface_reg_t *reg);
// 0, -30007 (same name and version registered), -30003 (a name over 31
// characters, an operation above 99, no name), -30011 (no memory).
int32_t iface_reg_add(iface_reg_t *reg, const dnw_iface_desc_t *desc);

// Kept for callers outside the tool; no road of qrun calls this.
// 0 or -30006.
int32_t iface_reg_remove(iface_reg_t *reg, const char *name, int32_t version);

// 0 with *fn, or -30004: an operation above 100 (as unsigned 16 bits) leaves
// *fn untouched; otherwise a miss gives a null *fn.
int32_t iface_reg_lookup(const iface_reg_t *reg, const char *name, int32_t version, int16_t op,
                         dnw_iface_fn_t *fn);

// Kept for callers outside the tool; no road of qrun calls this.
dnw_iface_fn_t iface_reg_lookup_hdr(const iface_reg_t *reg, const dnw_msghdr_t *hdr);

// 0 when both match, else -30003.
int32_t iface_reg_match(const char *name, int32_t version, const dnw_iface_entry_t *entry);
// Copies the descriptor into the entry; the highest operation. The caller
// has checked the descriptor (iface_reg_add does).
int32_t iface_entry_fill(const dnw_iface_desc_t *desc, dnw_iface_entry_t *entry);

// Kept for callers outside the tool; no road of qrun calls these.
// The connection module's entry points: -30005 for a refused registration,
// -30003 for a failed removal, -30009 without a registry.
int32_t dnw_reg_add(iface_reg_t *reg, const dnw_iface_desc_t *desc);
int32_t dnw_reg_remove(iface_reg_t *reg, const char *name, int32_t version);

// --- call context ----------------------------------------------------------------------
struct rpc_ctx_t {
  hm_hdl_t *heap = nullptr;
};
// Kept for callers outside the tool; no road of qrun calls these.
// A zero-filled context with a new chunked request heap, or null.
rpc_ctx_t *rpc_ctx_create();
void rpc_ctx_free(rpc_ctx_t *ctx);

// --- records of a served call: initialisers and releasers ----------------------------------
// Kept for callers outside the tool; no road of qrun calls these.
// Releasers give blocks back through the connection's pool.
void rpc_sqlda_init(sqlda_t **area);
void rpc_sqlda_release(dnw_hdl_t *conn, sqlda_t **area);
void rpc_iosqlda_init(sn_iosqlda_t *rec);
void rpc_iosqlda_release(dnw_hdl_t *conn, sn_iosqlda_t *rec);
void rpc_fst_init(sn_fst_t *rec);
void rpc_fst2_init(sn_fst2_t *rec);
// Side 1: the area goes to the connection's prefetch release, 0; else 1.
int32_t rpc_fst_release(dnw_hdl_t *conn, sn_fst_t *rec);
int32_t rpc_fst2_release(dnw_hdl_t *conn, sn_fst2_t *rec);
void rpc_desc_init(sn_desc *rec);
void rpc_desc_release(dnw_hdl_t *conn, sn_desc *rec);
void rpc_adm_init(adm_info *rec);
void rpc_adm_release(dnw_hdl_t *conn, adm_info *rec);
void rpc_getdata_init(sn_getdata_t *rec);
void rpc_getdata_release(dnw_hdl_t *conn, sn_getdata_t *rec);
void rpc_putdata_init(sn_putdata_t *rec);
void rpc_putdata_release(dnw_hdl_t *conn, sn_putdata_t *rec);
void rpc_ptr_init(void **p);
void rpc_ptr_release(dnw_hdl_t *conn, void **p);
