// The reference-counted request heap.
#include "public/generic/hm_heap.h"

#include <climits>
#include <cstring>
#include <new>

#include "public/generic/tpe_config.h"
#include "public/generic/tpe_env.h"
#include "public/generic/tpe_log.h"
#include "public/os/os_mem.h"

// --- process-wide settings --------------------------------------------------

static int32_t hm_tree_size = HM_TREE_SIZE_DEFAULT;
static int32_t hm_param_size = HM_PARAM_SIZE_DEFAULT;
static os_mutex_t *hm_lock = nullptr;
static bool hm_init_done = false;

int32_t hm_init(const char *) {
  // The flag is set before the settings are read and the lock is made, so a nonzero status is
  // returned once. A later call answers 0 at once unless hm_init_reset came between.
  if (hm_init_done) return 0;
  hm_init_done = true;
  // Unset variables leave the sizes as they are.
  tpe_get_config(" ", TPE_CFG_HM_TREE_SIZE, sizeof hm_tree_size, &hm_tree_size);
  tpe_get_config(" ", TPE_CFG_HM_PARAM_SIZE, sizeof hm_param_size, &hm_param_size);
  int32_t status = 0;
  // The lock lives until the process ends; a second hm_init after a reset
  // keeps the one it has.
  if (tpe_sql_thread_enabled() && !hm_lock) hm_lock = os_mutex_create("hm_mutex", &status);
  return status;
}

// Clears the flag only. The sizes and the lock stay as they are until the next hm_init, which
// reads the settings again.
void hm_init_reset() { hm_init_done = false; }

// Any flag other than 1 gets the parameter size. A holder only records the figure in its counters;
// just hi_new_chunk allocates by the tree size.
int32_t hm_chunk_size(int32_t flag) { return flag == 1 ? hm_tree_size : hm_param_size; }

os_mutex_t *hm_mutex() { return hm_lock; }

// --- items ------------------------------------------------------------------

void *heap_item_t::operator new(size_t) noexcept {
  // Being noexcept, a null answer makes the new expression yield null without running the
  // constructor.
  tpe_panic(-1, "heap_item_t:: new operator", "cannot allocate", 0);
  return nullptr;
}

void heap_item_t::operator delete(void *block) noexcept { os_free(block); }

// The node points back at its own item, which lets a list walk turn a node into the item without
// knowing the node's offset.
heap_item_t::heap_item_t(uint32_t size) : header_size(size) { node.data = this; }

static char *item_block(heap_item_t *item) { return reinterpret_cast<char *>(item) + HM_ITEM_HEADER_SIZE; }

// One zero-filled allocation of the header and `size` bytes behind it.
static heap_item_t *item_new(size_t size) {
  // Keeps the sum below from wrapping round to a small allocation with a huge size recorded for
  // it.
  if (size > SIZE_MAX - HM_ITEM_HEADER_SIZE) return nullptr;
  void *raw = os_calloc(size + HM_ITEM_HEADER_SIZE);
  if (!raw) return nullptr;
  // The global placement form constructs in the memory just obtained. The header fits exactly
  // because its sizeof is asserted to be 48.
  auto *item = ::new (raw) heap_item_t(HM_ITEM_HEADER_SIZE);
  // The header field has 32 bits, so a larger block is recorded with the highest value. The byte
  // counter in hmh_alloc then adds this capped figure, not the true size.
  item->end = size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
  return item;
}

static void stat_add(int32_t *counter, int64_t amount) {
  // The sum is made in 64 bits so that it can pass INT32_MAX and be cut back, instead of
  // overflowing the counter.
  int64_t v = *counter + amount;
  *counter = v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

// Unlinks and releases every item, the last first.
static void release_items(hm_data_t *rec) {
  // Unlinking comes first because the node lies inside the memory being freed. The items_freed
  // counter is left alone here; it counts single releases only.
  while (void *item = dls_unlink_last(&rec->items)) {
    os_free(item);
    rec->stat.items--;
    rec->stat.bytes -= HM_ITEM_HEADER_SIZE;
  }
}

// --- holders ----------------------------------------------------------------

void *hm_hdl_t::operator new(size_t size) noexcept {
  void *block = os_calloc(size);
  if (!block) tpe_panic(-1, "hm_hdl_t_operator new", "1", 0);
  return block;
}

void hm_hdl_t::operator delete(void *block) noexcept { os_free(block); }

hm_hdl_t::hm_hdl_t(int32_t flag) {
  auto *rec = new hm_data_t;
  if (!rec) {
    tpe_panic(-1, "hm_hdl_t_Ctor", "1", 0);
    return;
  }
  dls_init(&rec->items);
  rec->stat.chunk_size = hm_chunk_size(flag);
  rec->stat.bytes = rec->stat.chunk_size;
  rec->refs = 1;
  data = rec;
}

// Copying an empty holder gives another empty one, with nothing to count. Otherwise both see the
// same items, so releasing them through one holder also ends the blocks known to the other.
hm_hdl_t::hm_hdl_t(const hm_hdl_t &other) : data(other.data) {
  if (data) data->refs++;
}

hm_hdl_t::~hm_hdl_t() {
  hm_data_t *rec = data;
  data = nullptr;
  // An empty holder has nothing to give back. With two holders the count goes from 2 to 1 and the
  // record stays; the second destructor brings it to 0 and goes on.
  if (!rec || --rec->refs > 0) return;
  release_items(rec);
  delete rec;
}

// --- allocation -------------------------------------------------------------

void *hmh_alloc(hm_hdl_t *heap, size_t size, int32_t) {
  // The third parameter is unnamed, so the flag has no effect on the allocation. Each call makes
  // an item of its own; nothing is carved from a shared chunk.
  if (!heap) {
    tpe_panic(-1, "hmh_alloc", "!this", 0);
    return nullptr;
  }
  hm_data_t *rec = heap->data;
  if (!rec) return nullptr;
  heap_item_t *item = item_new(size);
  if (!item) {
    tpe_panic(-1, "heap_item_t_C", "2", 0);
    tpe_panic(-1, "hmh_alloc", "!tmp", 0);
    return nullptr;
  }
  // Linking happens before the test for size 0, which is why an empty item still shows in the
  // counters and is released with the others.
  dls_append(&rec->items, &item->node);
  // Only the header is counted, whatever the block's size: a heap with chunk size 1024 and two
  // items shows 1024 + 2 * 48 = 1120.
  rec->stat.bytes += HM_ITEM_HEADER_SIZE;
  rec->stat.items++;
  stat_add(&rec->stat.items_allocated, 1);
  stat_add(&rec->stat.bytes_requested, static_cast<int64_t>(item->end));
  // An empty item stays linked until the heap is released.
  if (size == 0) return nullptr;
  item->data = item_block(item);
  return item->data;
}

void *hmh_alloc1(hm_hdl_t *heap, size_t size) { return hmh_alloc(heap, size, 1); }

// The block is looked for among the heap's own items instead of trusting the
// bytes in front of it: a pointer that did not come from this heap may have
// no readable header at all. The search starts at the newest item, which is
// the one released most often.
int32_t hmh_itm_free(hm_hdl_t *heap, void *block) {
  if (!heap) {
    tpe_panic(-1, "hmh_itm_free", "!this", 0);
    return -1;
  }
  hm_data_t *rec = heap->data;
  // The null test matters to the search: an empty item keeps a null data pointer, and a null block
  // would otherwise match it.
  if (block && rec) {
    // The list is circular with its head in the record, so the walk ends on coming back to the
    // head, at once when the list is empty.
    for (dls_node_t *n = rec->items.prev; n != &rec->items; n = n->prev) {
      auto *item = static_cast<heap_item_t *>(n->data);
      if (item->data != block) continue;
      dls_unlink(&item->node);
      os_free(item);
      rec->stat.items--;
      rec->stat.bytes -= HM_ITEM_HEADER_SIZE;
      stat_add(&rec->stat.items_freed, 1);
      return 0;
    }
  }
  // Reached for a null block, an empty holder and a block not found, which includes one already
  // released and a pointer into the middle of a block.
  tpe_panic(-1, "hmh_itm_free", "2", 0);
  return -1;
}

int32_t hmh_hdl_free(hm_hdl_t *heap) {
  if (!heap) return tpe_panic(-1, "hmh_hdl_free", "!this", 0);
  // The record and its reference count survive, so the holders can allocate again. Every block
  // handed out before is gone.
  if (heap->data) release_items(heap->data);
  return 0;
}

// --- operations kept for callers outside the tool; no road of qrun calls these ---

int32_t hm_hdl_t_stat(hm_hdl_t *heap, hm_stat_t *out) {
  if (!heap) return tpe_panic(-1, "hm_hdl_t_stat", "!this", 0);
  if (!heap->data || !out) return -1;
  *out = heap->data->stat;
  return 0;
}

// Addresses are shown in the table's 32-bit columns, cut to their low half.
static int32_t low32(const void *p) { return static_cast<int32_t>(reinterpret_cast<uintptr_t>(p)); }

int32_t hmh_print_items(hm_hdl_t *heap) {
  if (!heap) return tpe_panic(-1, "hmh_print_items", "!this", 0);
  hm_data_t *rec = heap->data;
  if (!rec) return -1;
  tpe_log(0, "=================== Item stats==================\n\n");
  tpe_log(0, "Item id     Start Pointer  End pointer   Item Size  Free Sp\n\n");
  tpe_log(0, "-------     -------------  -----------   ---------  -------\n\n");
  // The iterator is kept in the record, so one record supports one printout at a time.
  dls_iter_init(&rec->print_iter, &rec->items);
  int32_t id = 0;
  while (void *p = dls_iter_next(&rec->print_iter)) {
    rec->print_item = static_cast<heap_item_t *>(p);
    char *start = item_block(rec->print_item);
    uint32_t size = rec->print_item->end;
    // Only a chunked item has space left behind its cursor.
    uint64_t used = rec->print_item->cursor;
    // A cursor of 40 in a 1024-byte item shows 984 free. An item never carved has cursor 0 and
    // shows 0, as does one whose rounded cursor has reached or passed the end.
    int32_t free_space = used && used < size ? static_cast<int32_t>(size - used) : 0;
    tpe_log(0, "%7d     %11d   %11d   %10d  %10d\n", id++, low32(start), low32(start + size),
            static_cast<int32_t>(size), free_space);
  }
  rec->print_item = nullptr;
  tpe_log(0, "\n");
  return 0;
}

hm_hdl_t *hm_default_heap = nullptr;

void *hm_alloc(size_t size) {
  if (!hm_default_heap) {
    tpe_panic(-1, "hm_alloc", "1", 0);
    return nullptr;
  }
  return hmh_alloc(hm_default_heap, size);
}

void hm_free(void *block) {
  if (!hm_default_heap) {
    tpe_panic(-1, "hm_free", "1", 0);
    return;
  }
  hmh_itm_free(hm_default_heap, block);
}

hm_data_t::hm_data_t(void *ignored, int32_t mode) { hm_data_init(this, ignored, mode); }

int32_t hm_data_init(hm_data_t *record, void *, int32_t mode) {
  // The list head is made before the mode is looked at, so even a refused record has a valid empty
  // list. The reference count is not set in either case.
  dls_init(&record->items);
  if (mode == 3) {
    tpe_panic(-1, "hm_data_t_Ctor", "1", 0);
    return -1;
  }
  record->stat = hm_stat_t{};
  return 0;
}

heap_item_t *hi_new_chunk() {
  int32_t size = hm_tree_size;
  // The size comes from the settings and may be negative; the cast would turn that into an
  // enormous request.
  heap_item_t *item = size >= 0 ? item_new(static_cast<size_t>(size)) : nullptr;
  if (!item) {
    tpe_panic(-1, "heap_item_t_C", "2", 0);
    tpe_panic(-1, "hm_hdl_t_operator new", "1", 0);
    return nullptr;
  }
  // hi_alloc refuses an item without a data pointer, so it is set here. The chunk joins no heap's
  // list, and its owner must release it.
  item->data = item_block(item);
  return item;
}

void *hi_alloc(heap_item_t *item, uint32_t size, int32_t zero) {
  if (!item || !item->data) return nullptr;
  if (item->cursor % 8 != 0) {
    tpe_panic(-1, "hi_alloc", "1", 0);
    return nullptr;
  }
  // The first test keeps the subtraction from wrapping. With end 1024 and cursor 1000, a size of
  // 24 still fits and 25 does not.
  if (size > item->end || item->cursor > item->end - size) return nullptr;
  char *block = static_cast<char *>(item->data) + item->cursor;
  if (zero == 1) memset(block, 0, size);
  // Rounds up to the next multiple of 8, so 13 bytes move the cursor by 16. The cursor may thereby
  // pass the end; the range test above then refuses later requests.
  uint64_t step = (static_cast<uint64_t>(size) + 7) & ~static_cast<uint64_t>(7);
  item->cursor += step;
  return block;
}

void *hm_range_take(hm_range_t *range, uint32_t size) {
  // Taking exactly what is left succeeds and leaves size 0, with the pointer just past the block.
  if (range->size < size) return nullptr;
  char *block = range->ptr;
  range->ptr += size;
  range->size -= size;
  return block;
}

// Only the size changes, so b must start exactly where a ends. A range in front of a cannot be
// joined this way.
void hm_range_merge(hm_range_t *a, const hm_range_t *b) { a->size += b->size; }

int32_t hm_range_ends_at(const hm_range_t *a, const hm_range_t *b) {
  return a->ptr + a->size == b->ptr ? 1 : 0;
}

int32_t hm_range_begins_at(const hm_range_t *a, const hm_range_t *b) {
  return b->ptr + b->size == a->ptr ? 1 : 0;
}

void *hm_identity(void *block) { return block; }

void hm_release(void *block) { os_free(block); }
