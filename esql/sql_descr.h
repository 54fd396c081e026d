// Named descriptors and the descriptor-item operations over an area: the
// owner record `sql_da_t`, ALLOCATE / DEALLOCATE DESCRIPTOR, GET SQLDA
// POINTER, GET and SET DESCRIPTOR, and the statement block `heap_stmt_t`.
//
// Kept for callers outside the tool; no road of qrun calls these: only the
// runtime's descriptor entries and the environment's descriptor list use
// them. Every failure is reported once
// in the caller's `sql_ca_t`: sqlcode, the main table's texts, the message
// length and the statement name in both function fields. Item values are
// read and written by their own size; text items hold SQLDA_TEXT_SIZE bytes
// (names: the area's name length) and are always bounded and terminated.
#pragma once

#include <cstddef>
#include <cstdint>

#include "public/generic/tpe_list.h"

struct hm_hdl_t;
struct sqlda_t;
struct sql_ca_t;

// Kept for callers outside the tool; no road of qrun calls this.
// An area of n columns and name length L taken from a request heap.
sqlda_t *sqlda_alloc_heap(int16_t n, int16_t name_len, hm_hdl_t *heap);

// --- sql_da_t ------------------------------------------------------------------------
enum : int32_t {
  SQL_DA_OWNS_BUFFERS = 1,  // release frees the column buffers too
};

// Owners are zero-filled: from the allocator with a plain new, or from a
// request heap with new (heap). Destroying an owner releases what it holds
// (`release`); `delete` frees an owner that came from the allocator, while one
// that came from a heap is destroyed in place and goes with its heap (or
// hmh_itm_free).
struct sql_da_t {
  hm_hdl_t *heap = nullptr;  // null: the allocator
  sqlda_t *area = nullptr;
  int32_t available = 0;  // 1 until taken
  int32_t kind = 0;

  sql_da_t() = default;
  // An owner over the heap behind `heap_ref`; the allocator for a null pointer.
  explicit sql_da_t(hm_hdl_t *const *heap_ref) : heap(heap_ref != nullptr ? *heap_ref : nullptr) {}
  sql_da_t(const sql_da_t &) = delete;
  sql_da_t &operator=(const sql_da_t &) = delete;
  ~sql_da_t() { release(); }

  static void *operator new(size_t size) noexcept;                    // os_calloc
  static void *operator new[](size_t size) noexcept;                  // os_calloc
  static void *operator new(size_t size, hm_hdl_t *from) noexcept;    // hmh_alloc, flag 0
  static void operator delete(void *block) noexcept;                  // os_free
  static void operator delete[](void *block) noexcept;                // os_free
  static void operator delete(void *block, hm_hdl_t *from) noexcept;  // hmh_itm_free

  // Kept for callers outside the tool; no road of qrun calls these.
  // An area of n columns with name length 65, in place of any area held. 0;
  // -20066 for n < 1; -20001 when memory runs out (logged, with a PANIC report).
  int32_t make(int16_t n, hm_hdl_t *from, int32_t owner_kind);
  // The area once; a second take logs "Already used" and answers null.
  sqlda_t *take();

  sqlda_t *get() const { return area; }
  // The column buffers first (kind 1), then the area.
  void release();
};

// --- heap_stmt_t -----------------------------------------------------------------------
struct heap_stmt_t {
  hm_hdl_t *heap = nullptr;  // null: the allocator
  void *block = nullptr;
  int32_t size = 0;

  // Kept for callers outside the tool; no road of qrun calls these.
  // A zero-filled block in place of any block held; null (logged, with a PANIC
  // report) when memory runs out.
  void *alloc(int32_t bytes);
  void clear();
  void free();

  void *get() const { return block; }
};

// --- named descriptors ---------------------------------------------------------------
constexpr int32_t TPE_DESCR_NAME_SIZE = 64;  // 63 characters and a terminator

struct tpe_descr_t {
  char name[TPE_DESCR_NAME_SIZE] = {};
  sql_da_t *da = nullptr;
  hm_hdl_t *heap = nullptr;
  dls_node_t link;  // data = the descriptor
};

// Kept for callers outside the tool; no road of qrun calls these.
// The list head is created on first use. A name in use, an empty name or one
// of more than 63 characters, or n < 1: -20066.
int32_t tpe_allocate_descriptor(dls_node_t **list, const char *name, int16_t n, hm_hdl_t *heap, sql_ca_t *ca);
int32_t tpe_deallocate_descriptor(dls_node_t **list, const char *name, sql_ca_t *ca);
// The named descriptor, or its area; null and -20066 when absent.
tpe_descr_t *tpe_get_descriptor_pointer(dls_node_t **list, const char *name, sql_ca_t *ca);
sqlda_t *tpe_get_sqlda_pointer(dls_node_t **list, const char *name, sql_ca_t *ca);

// Frees every descriptor and the list head (the environment's clean-up).
void tpe_free_descriptors(dls_node_t **list);

// --- GET and SET DESCRIPTOR -------------------------------------------------------------
constexpr int32_t TPE_DESCR_MAX_ITEMS = 28;

// Item codes: 1 type, 2 and 3 length, 4..9 attributes, 10 name, 11 flag bit 2,
// 12 and 13 texts 1 and 2, 14 the first row's value, 15 its indicator, 16 and
// 17 texts 3 and 4, 18 flag bit 3, 19 attribute, 20 flag bit 1, 21 and 22
// attributes, 23 text 5, 24 flag bit 0, 25 attribute.
struct tpe_descr_items_t {
  int32_t code[TPE_DESCR_MAX_ITEMS] = {};
  void *value[TPE_DESCR_MAX_ITEMS] = {};
  uint8_t is_text[TPE_DESCR_MAX_ITEMS] = {};  // SET: the value is given as text
};

// Item 1 reads a column type through this map, indexed by type codes 0..23
// (later codes read 0).
constexpr int32_t TPE_DESCR_TYPE_MAP_SIZE = 24;
extern const int32_t tpe_descr_type_map[TPE_DESCR_TYPE_MAP_SIZE];

// Kept for callers outside the tool; no road of qrun calls these.
// Index 0 reads COUNT; 1..columns read the items of that column. int32 items
// are written as int32, int16 items as int16, flags as int32 0 or 1, texts
// terminated. -20066 no area or a missing array; -20070 index outside
// 0..columns; -20069 unknown item; -20068 bad item list; -20114 when item 14
// was asked without item 15.
int32_t tpe_get_descriptor(void *unused, sqlda_t *area, int32_t index, const tpe_descr_items_t *items,
                           int32_t count, sql_ca_t *ca);
// Index 0 sets COUNT (0..capacity); 1..capacity set the items of that column.
int32_t tpe_set_descriptor(void *unused, sqlda_t *area, int32_t index, const tpe_descr_items_t *items,
                           int32_t count, sql_ca_t *ca);
