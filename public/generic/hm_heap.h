// The reference-counted request heap.
//
// A heap record (hm_data_t) chains its items on a dls list; every item is one
// allocation of a 48-byte header followed by the block handed out. Holders
// (hm_hdl_t) share a record and count references: when the last holder goes,
// every item and the record are released. A heap belongs to one remote call on
// one thread and is not locked. Blocks may be returned one by one with
// hmh_itm_free, which accepts only blocks of that heap's own items.
#pragma once

#include <cstddef>
#include <cstdint>

#include "public/generic/tpe_list.h"
#include "public/os/os_mutex.h"

constexpr uint32_t HM_ITEM_HEADER_SIZE = 48;
constexpr int32_t HM_TREE_SIZE_DEFAULT = 1024;  // flag-1 heaps
constexpr int32_t HM_PARAM_SIZE_DEFAULT = 256;  // flag-0 heaps

// The header in front of every block.
struct heap_item_t {
  dls_node_t node;       // data = the item itself
  void *data = nullptr;  // the block behind the header, once handed out
  uint64_t cursor = 0;   // next free offset of a chunked item
  uint32_t end = 0;      // usable bytes behind the header
  uint32_t header_size = 0;

  // Fills a header as hmh_alloc does, with the given header size.
  explicit heap_item_t(uint32_t header_size);
  // Items are never made with a plain new: it reports and answers null.
  static void *operator new(size_t) noexcept;
  static void *operator new(size_t, void *at) noexcept { return at; }
  static void operator delete(void *block) noexcept;  // os_free
  static void operator delete(void *, void *) noexcept {}
};
static_assert(sizeof(heap_item_t) == HM_ITEM_HEADER_SIZE, "item header layout");

struct hm_stat_t {
  int32_t chunk_size = 0;
  int32_t bytes = 0;            // chunk size + 48 per live item
  int32_t items = 0;            // live items
  int32_t items_allocated = 0;  // items ever made
  int32_t items_freed = 0;      // items released one by one
  int32_t bytes_requested = 0;  // sum of the sizes asked for (saturates)
};

struct hm_data_t {
  int16_t refs = 0;
  dls_node_t items;
  hm_stat_t stat;
  dls_iter_t print_iter;  // walk of the item printout
  heap_item_t *print_item = nullptr;

  hm_data_t() = default;
  // As hm_data_init, for a record made in place.
  hm_data_t(void *ignored, int32_t mode);
};
static_assert(sizeof(hm_data_t) == 80, "heap record layout");

// An 8-byte holder of a heap record; copies share the record.
struct hm_hdl_t {
  hm_data_t *data = nullptr;

  // Flag 1 takes the tree chunk size, flag 0 the parameter chunk size. When
  // the record cannot be allocated the holder stays empty (and every
  // allocation from it answers null).
  explicit hm_hdl_t(int32_t flag);
  hm_hdl_t(const hm_hdl_t &other);
  hm_hdl_t &operator=(const hm_hdl_t &) = delete;
  ~hm_hdl_t();

  static void *operator new(size_t size) noexcept;
  static void operator delete(void *block) noexcept;
};
static_assert(sizeof(hm_hdl_t) == 8, "a holder is one pointer");

// Once per process: the chunk sizes from HM_TREE_SIZE and HM_PARAM_SIZE, and
// with the per-thread switch on the "hm_mutex" spin lock. 0.
int32_t hm_init(const char *name);

// Kept for callers outside the tool; no road of qrun calls this.
void hm_init_reset();

int32_t hm_chunk_size(int32_t flag);

// Kept for callers outside the tool; no road of qrun calls this.
os_mutex_t *hm_mutex();

// A zero-filled block of the heap; null for a null or empty holder, for size
// 0 (an empty item still joins the heap) and when memory runs out.
void *hmh_alloc(hm_hdl_t *heap, size_t size, int32_t flag = 0);

// Kept for callers outside the tool; no road of qrun calls this.
void *hmh_alloc1(hm_hdl_t *heap, size_t size);  // flag 1

// Releases one block of this heap: 0. A null holder reports "!this"; a null
// block or one that is not this heap's reports "2"; both answer -1 and
// release nothing.
int32_t hmh_itm_free(hm_hdl_t *heap, void *block);
// Releases every item, the last first; the record stays. 0.
int32_t hmh_hdl_free(hm_hdl_t *heap);

// --- operations kept for callers outside the tool; no road of qrun calls these ---
int32_t hm_hdl_t_stat(hm_hdl_t *heap, hm_stat_t *out);
// The item table through tpe_log at level 0.
int32_t hmh_print_items(hm_hdl_t *heap);

// The process-wide default heap of hm_alloc and hm_free; nothing creates it.
extern hm_hdl_t *hm_default_heap;

void *hm_alloc(size_t size);
void hm_free(void *block);

// Makes the record's list head; mode 3 is refused ("hm_data_t_Ctor" "1", -1),
// other modes clear the counters (0).
int32_t hm_data_init(hm_data_t *record, void *ignored, int32_t mode);

// A chunked item: one item of the tree chunk size from which hi_alloc carves
// blocks at multiples of 8. Released with os_free.
heap_item_t *hi_new_chunk();
// Null when the cursor is not a multiple of 8 (reported "hi_alloc" "1") or
// the chunk has fewer than size bytes left.
void *hi_alloc(heap_item_t *item, uint32_t size, int32_t zero);

// Small helpers over {pointer; size} ranges.
struct hm_range_t {
  char *ptr = nullptr;
  uint32_t size = 0;
};
// Takes size bytes from the front of the range; null when fewer remain.
void *hm_range_take(hm_range_t *range, uint32_t size);
// a grows by b (the caller has checked that b follows a).
void hm_range_merge(hm_range_t *a, const hm_range_t *b);
// 1 when a ends where b begins.
int32_t hm_range_ends_at(const hm_range_t *a, const hm_range_t *b);
// 1 when a begins where b ends.
int32_t hm_range_begins_at(const hm_range_t *a, const hm_range_t *b);
void *hm_identity(void *block);
void hm_release(void *block);
