// The primitive first-fit heap manager. Kept for callers outside the tool; no
// road of qrun calls it.
//
// A table of free ranges {pointer; size} with a high mark (the entries in
// use), grown by 2,048 entries when full, over chunks of memory taken in
// multiples of 51,200 bytes and kept for the life of the process. Blocks are
// not aligned: a block is exactly the bytes asked for. With the per-thread
// switch on, both operations hold the "hm_mutex" lock of hm_init; without
// hm_init they then refuse to work (reported "phm_alloc" / "phm_free" "1").
#pragma once

#include <cstdint>

#include "public/generic/hm_heap.h"

constexpr uint32_t PHM_CHUNK_SIZE = 51200;
constexpr int32_t PHM_TABLE_STEP = 2048;

// Kept for callers outside the tool; no road of qrun calls these.
// The first bytes of the first free range that is large enough; null for
// size 0 and on failure (reported "phm_alloc" with "1" lock or table, "2"
// chunk, "4" table growth).
void *phm_alloc(uint32_t size);
// Gives the range back, merged with the free ranges it touches.
void phm_free(void *block, uint32_t size);

struct phm_stat_t {
  int32_t high_mark = 0;
  int32_t capacity = 0;
  int32_t single_merges = 0;
  int32_t double_merges = 0;
  int32_t big_chunks = 0;
};
// Kept for callers outside the tool; no road of qrun calls these.
phm_stat_t phm_stats();
// Entry i of the free table (0 <= i < high mark), or null.
const hm_range_t *phm_entry(int32_t i);

// When set, both operations print their requests and the table, and
// phm_alloc the statistics, on standard output.
extern int32_t phm_debug;

// Kept for callers outside the tool; no road of qrun calls these.
void phm_print_table(const char *where);
void phm_print_stats();
