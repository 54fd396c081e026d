// The primitive first-fit heap manager.
#include "public/generic/hm_phm.h"

#include <cstdio>

#include "public/generic/tpe_env.h"
#include "public/generic/tpe_log.h"
#include "public/os/os_mem.h"

// Serves blocks cut exactly to size from large chunks and keeps the free memory as address ranges
// in one table. phm_alloc takes the first range big enough, or adds a chunk and cuts from that;
// phm_free joins a returned block to the ranges touching it, or gives it an entry of its own.
// Blocks carry no header, so the caller must return each with the size it asked for. An entry of
// size 0 is an empty slot, and a noted chunk stays for the life of the process. With the
// per-thread switch on, both calls work under hm_mutex.
int32_t phm_debug = 0;

static hm_range_t *phm_table = nullptr;
// Holds the planned size before the table exists; the first allocation makes the table with this
// many entries.
static int32_t phm_capacity = PHM_TABLE_STEP;
// One past the last entry in use. Entries below it may be empty, and searches stop here.
static int32_t phm_high = 0;
static int32_t phm_single_merges = 0;
static int32_t phm_double_merges = 0;
// Every chunk ever taken, for the statistics.
static hm_range_t *phm_chunks = nullptr;
static int32_t phm_chunk_count = 0;
static int32_t phm_chunk_room = 0;

// Addresses are printed in the tables' 32-bit columns, cut to their low half.
static int32_t low32(const void *p) { return static_cast<int32_t>(reinterpret_cast<uintptr_t>(p)); }

// Holds "hm_mutex" for the scope when the per-thread switch is on.
struct phm_guard_t {
  os_mutex_t *lock = nullptr;
  int32_t rc = 0;
  explicit phm_guard_t(const char *who) {
    if (!tpe_sql_thread_enabled()) return;
    lock = hm_mutex();
    rc = os_mutex_lock(lock, 0);
    if (rc != 0) {
      // Forgetting the lock keeps the destructor from unlocking what was never taken. The caller
      // must test rc and leave without touching the table.
      lock = nullptr;
      tpe_panic(-1, who, "1", rc);
    }
  }
  ~phm_guard_t() {
    if (lock) os_mutex_unlock(lock);
  }
};

// One more block of PHM_TABLE_STEP entries, the new part zeroed.
static bool phm_grow_table() {
  int64_t want = static_cast<int64_t>(phm_capacity) + PHM_TABLE_STEP;
  // Keeps the table's size in bytes within INT32_MAX, and with it the 32-bit capacity.
  if (want > INT32_MAX / static_cast<int64_t>(sizeof(hm_range_t))) return false;
  auto *bigger = static_cast<hm_range_t *>(os_calloc(static_cast<size_t>(want) * sizeof(hm_range_t)));
  if (!bigger) return false;
  // Entries from the high mark on hold no ranges, so they need no copy. The old table is freed
  // only after this, and a failed allocation leaves it in use.
  for (int32_t i = 0; i < phm_high; i++) bigger[i] = phm_table[i];
  os_free(phm_table);
  phm_table = bigger;
  phm_capacity = static_cast<int32_t>(want);
  return true;
}

// The index of a free entry for a new range: the first empty one below the
// high mark, else the one at the high mark (growing the table). -1 when the
// table cannot grow.
static int32_t phm_free_slot() {
  for (int32_t i = 0; i < phm_high; i++)
    if (phm_table[i].size == 0) return i;
  if (phm_high == phm_capacity && !phm_grow_table()) return -1;
  // An entry emptied earlier may lie here with its old pointer, so it is reset. The mark then
  // covers a slot of size 0, which the caller must fill.
  phm_table[phm_high] = hm_range_t{};
  return phm_high++;
}

static bool phm_note_chunk(char *start, uint32_t size) {
  if (phm_chunk_count == phm_chunk_room) {
    // Room goes 16, 32, 64 and so on. If the larger array cannot be had, the old one stays valid
    // and the chunk is not noted.
    int32_t room = phm_chunk_room ? phm_chunk_room * 2 : 16;
    auto *more = static_cast<hm_range_t *>(os_calloc(static_cast<size_t>(room) * sizeof(hm_range_t)));
    if (!more) return false;
    for (int32_t i = 0; i < phm_chunk_count; i++) more[i] = phm_chunks[i];
    os_free(phm_chunks);
    phm_chunks = more;
    phm_chunk_room = room;
  }
  phm_chunks[phm_chunk_count++] = hm_range_t{start, size};
  return true;
}

// A chunk of at least `size` bytes, in multiples of PHM_CHUNK_SIZE.
static char *phm_new_chunk(uint32_t size, uint32_t *chunk_size) {
  // The sum is made in 64 bits, so a size near UINT32_MAX cannot wrap. One byte more than
  // PHM_CHUNK_SIZE gives two units; an exact multiple is not rounded further.
  uint64_t want = size <= PHM_CHUNK_SIZE
                      ? PHM_CHUNK_SIZE
                      : (size + uint64_t{PHM_CHUNK_SIZE} - 1) / PHM_CHUNK_SIZE * PHM_CHUNK_SIZE;
  if (want > UINT32_MAX) return nullptr;
  char *chunk = static_cast<char *>(os_calloc(static_cast<size_t>(want)));
  if (!chunk) return nullptr;
  if (!phm_note_chunk(chunk, static_cast<uint32_t>(want))) {
    os_free(chunk);
    return nullptr;
  }
  *chunk_size = static_cast<uint32_t>(want);
  return chunk;
}

// Takes the block from entry i; an emptied last entry lowers the high mark
// past the empty entries before it.
static void *phm_take(int32_t i, uint32_t size) {
  void *block = hm_range_take(&phm_table[i], size);
  // With sizes 40, 0 and 16, taking 16 from the last entry lowers the mark from 3 to 1. An entry
  // emptied in the middle stays as a slot for phm_free_slot.
  if (phm_table[i].size == 0 && i == phm_high - 1)
    while (phm_high > 0 && phm_table[phm_high - 1].size == 0) phm_high--;
  return block;
}

static void *phm_alloc_locked(uint32_t size) {
  if (!phm_table) {
    phm_table = static_cast<hm_range_t *>(os_calloc(static_cast<size_t>(phm_capacity) * sizeof(hm_range_t)));
    if (!phm_table) {
      tpe_panic(-1, "phm_alloc", "1", 0);
      return nullptr;
    }
  }
  // Empty entries cannot match, because phm_alloc has already turned size 0 away. A block from a
  // reused range keeps its earlier bytes; nothing clears it here.
  for (int32_t i = 0; i < phm_high; i++)
    if (phm_table[i].size >= size) return phm_take(i, size);

  uint32_t chunk_size = 0;
  char *chunk = phm_new_chunk(size, &chunk_size);
  if (!chunk) {
    tpe_panic(-1, "phm_alloc", "2", 0);
    return nullptr;
  }
  // The slot is asked for after the chunk is there, since asking may raise the high mark over an
  // entry that must then be filled.
  int32_t slot = phm_free_slot();
  if (slot < 0) {
    // The chunk stays noted (and reachable) for the statistics.
    tpe_panic(-1, "phm_alloc", "4", 0);
    return nullptr;
  }
  phm_table[slot] = hm_range_t{chunk, chunk_size};
  return phm_take(slot, size);
}

void *phm_alloc(uint32_t size) {
  if (size == 0) return nullptr;
  phm_guard_t guard("phm_alloc");
  if (guard.rc != 0) return nullptr;
  if (phm_debug) printf("In phm_alloc :reqd chunk sz = %d\n", static_cast<int32_t>(size));
  void *block = phm_alloc_locked(size);
  if (phm_debug) {
    printf("In phm_alloc :allocated ptr = %d\n", low32(block));
    // The printers take no lock themselves, so they can run here while the guard still holds it.
    phm_print_table("phm_alloc");
    phm_print_stats();
  }
  return block;
}

static void phm_free_locked(char *block, uint32_t size) {
  int32_t left = -1, right = -1;
  for (int32_t i = 0; i < phm_high && (left < 0 || right < 0); i++) {
    const hm_range_t &e = phm_table[i];
    // An emptied entry can keep its old pointer, which might equal one of the addresses compared
    // below.
    if (e.size == 0) continue;
    if (left < 0 && e.ptr + e.size == block) left = i;
    if (right < 0 && e.ptr == block + size) right = i;
  }
  hm_range_t freed{block, size};
  // With free ranges of 20 bytes at 100 and 10 at 150, freeing 30 bytes at 120 leaves one range of
  // 60 at 100. The block is merged before the right range, so each piece follows directly on the
  // last. This counts as one double merge.
  if (left >= 0 && right >= 0) {
    hm_range_merge(&phm_table[left], &freed);
    hm_range_merge(&phm_table[left], &phm_table[right]);
    phm_table[right] = hm_range_t{};
    if (right == phm_high - 1) phm_high--;
    phm_double_merges++;
  } else if (left >= 0) {
    hm_range_merge(&phm_table[left], &freed);
    phm_single_merges++;
  } else if (right >= 0) {
    // The range grows downwards, so its start moves too; hm_range_merge only extends the end.
    phm_table[right].ptr = block;
    phm_table[right].size += size;
    phm_single_merges++;
  } else {
    // Without a table nothing was ever allocated, and phm_free_slot would write through a null
    // pointer.
    int32_t slot = phm_table ? phm_free_slot() : -1;
    if (slot < 0) {
      tpe_panic(-1, "phm_free", "1", 0);
      return;
    }
    phm_table[slot] = freed;
  }
}

void phm_free(void *block, uint32_t size) {
  if (!block || size == 0) return;
  phm_guard_t guard("phm_free");
  if (guard.rc != 0) return;
  if (phm_debug) {
    printf("In phm_free :freed item sz = %d\n", static_cast<int32_t>(size));
    printf("In phm_free :freed item ptr= %d\n", low32(block));
  }
  phm_free_locked(static_cast<char *>(block), size);
  if (phm_debug) phm_print_table("phm_free");
}

phm_stat_t phm_stats() {
  phm_stat_t s;
  // This is the extent of the table in use, not the number of free ranges, as empty entries below
  // the mark are included.
  s.high_mark = phm_high;
  s.capacity = phm_capacity;
  s.single_merges = phm_single_merges;
  s.double_merges = phm_double_merges;
  s.big_chunks = phm_chunk_count;
  return s;
}

// The pointer goes into the live table. A later phm_alloc or phm_free may change the entry, or
// move the table when it grows, so it must not be kept across them.
const hm_range_t *phm_entry(int32_t i) { return i >= 0 && i < phm_high ? &phm_table[i] : nullptr; }

void phm_print_table(const char *where) {
  printf("\n\n");
  printf("==================================\n");
  printf("PHM table in %s :", where);
  printf("pool_high_mark = %d\n", phm_high);
  for (int32_t i = 0; i < phm_high; i++) {
    printf("count = %3d ,", i);
    printf("itm ptr = %10d , itm_size = %10d   \n", low32(phm_table[i].ptr),
           static_cast<int32_t>(phm_table[i].size));
  }
}

void phm_print_stats() {
  printf("P r i m i t i v e   H e a p  M a n a g e r   S t a t s\n\n");
  printf("High Mark  Single merges    Double merges   No:Of Big Chunks \n");
  printf("--------- ---------------  ---------------  ----------------- \n");
  printf("%7d   %11d   %11d   %10d \n", phm_high, phm_single_merges, phm_double_merges, phm_chunk_count);
  printf(" Chunk Start Addr.  Chunk End Addr. Total free_mem  No:Of Free entries \n");
  printf(" -----------------  --------------- -------------- ------------------- \n");
  // Counted once over the whole table, so every chunk's row shows the same number.
  int32_t empty = 0;
  for (int32_t i = 0; i < phm_high; i++)
    if (phm_table[i].size == 0) empty++;
  for (int32_t c = 0; c < phm_chunk_count; c++) {
    const hm_range_t &chunk = phm_chunks[c];
    uint64_t free_bytes = 0;
    for (int32_t i = 0; i < phm_high; i++) {
      const hm_range_t &e = phm_table[i];
      // A range belongs to the chunk in which it starts. Merging goes by address alone, so a range
      // running over two adjoining chunks is counted in full for the first.
      if (e.size && e.ptr >= chunk.ptr && e.ptr < chunk.ptr + chunk.size) free_bytes += e.size;
    }
    printf("%10d     %10d    %10d      %10d\n", low32(chunk.ptr), low32(chunk.ptr + chunk.size),
           static_cast<int32_t>(free_bytes), empty);
  }
}
