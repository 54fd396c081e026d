/*
 * Exercises the request heap through its handles, checking returned blocks, item statistics and
 * the exact panic text written to descriptor 1. A handle points to a shared, reference-counted
 * record whose list gains one item per successful allocation, and a block starts right behind its
 * item's 48-byte header. The expected byte count is therefore the chunk size plus 48 per item,
 * whatever sizes were asked for. The settings are process-wide, so the variables are cleared
 * during static initialization, before any test calls hm_init. Later tests cover what works beside
 * the handles: the default heap pointer, a chunk carved into blocks, and address ranges.
 */
#include "public/generic/hm_heap.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "public/os/os_mem.h"
#include "tests/support/fd_capture.h"

namespace {

// This program runs with the default settings whatever the caller's
// environment says.
struct clean_env_t {
  clean_env_t() {
    unsetenv("HM_TREE_SIZE");
    unsetenv("HM_PARAM_SIZE");
    unsetenv("YV_SQL_THREAD");
  }
} clean_env;

// Builds the exact line a failed call prints, its parts right-aligned to widths 16, 128 and 256,
// so "TPEUTIL" gets 9 leading blanks. The padding is unsigned: an argument longer than its width
// would wrap to a huge count, so keep the texts shorter.
std::string panic_line(const std::string &func, const std::string &text) {
  auto right = [](const std::string &s, size_t w) { return std::string(w - s.size(), ' ') + s; };
  return ":\tPANIC - " + right("TPEUTIL", 16) + " " + right(func, 128) + " " + right(text, 256) + " PID " +
         std::to_string(getpid()) + "\n";
}

// Returns a copy, so counts taken before and after an operation can be compared.
hm_stat_t stat_of(hm_hdl_t *h) {
  hm_stat_t st;
  EXPECT_EQ(hm_hdl_t_stat(h, &st), 0);
  return st;
}

TEST(HmHeap, InitReadsDefaultsAndCreatesTheLockOnce) {
  EXPECT_EQ(hm_init("qrun"), 0);
  EXPECT_EQ(hm_chunk_size(1), 1024);
  EXPECT_EQ(hm_chunk_size(0), 256);
  os_mutex_t *lock = hm_mutex();
  EXPECT_NE(lock, nullptr);
  EXPECT_EQ(hm_init("again"), 0);
  // Even with a reset between two hm_init calls the lock has to be the same object, or a holder of
  // the earlier pointer would no longer exclude users of the new one.
  hm_init_reset();
  EXPECT_EQ(hm_init("after reset"), 0);
  EXPECT_EQ(hm_mutex(), lock);
}

TEST(HmHeap, HoldersShareTheRecordUntilTheLastGoes) {
  auto *own = new hm_hdl_t(1);
  ASSERT_NE(own, nullptr);
  ASSERT_NE(own->data, nullptr);
  EXPECT_EQ(own->data->refs, 1);
  EXPECT_EQ(stat_of(own).chunk_size, hm_chunk_size(1));
  // Copying a handle shares the record instead of duplicating its list: both data pointers are
  // equal and refs goes from 1 to 2.
  auto *lent = new hm_hdl_t(*own);
  ASSERT_NE(lent, nullptr);
  EXPECT_EQ(lent->data, own->data);
  EXPECT_EQ(own->data->refs, 2);

  char *a = static_cast<char *>(hmh_alloc(lent, 100));
  char *b = static_cast<char *>(hmh_alloc(lent, 7));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  for (int i = 0; i < 100; i++) EXPECT_EQ(a[i], 0);
  delete own;  // the blocks stay usable
  EXPECT_EQ(lent->data->refs, 1);
  // Writing both blocks in full after the delete would make AddressSanitizer report them if they
  // had gone with the first handle.
  memset(a, 'a', 100);
  memset(b, 'b', 7);
  hm_stat_t st = stat_of(lent);
  EXPECT_EQ(st.items, 2);
  // 1024 + 2 * 48 = 1120; the requested 100 and 7 bytes do not enter the count.
  EXPECT_EQ(st.bytes, hm_chunk_size(1) + 2 * 48);
  delete lent;  // every item and the record go (the leak checker would tell)
}

TEST(HmHeap, ZeroSizeGivesNullButAddsAnItem) {
  hm_hdl_t heap(0);
  EXPECT_EQ(stat_of(&heap).chunk_size, 256);
  EXPECT_EQ(hmh_alloc(&heap, 0), nullptr);
  hm_stat_t st = stat_of(&heap);
  EXPECT_EQ(st.items, 1);
  // An allocation that returns null still costs a header: 256 + 48 = 304.
  EXPECT_EQ(st.bytes, 256 + 48);
  // The empty item cannot be returned on its own; releasing the heap takes it.
  fd_capture_t out(1);
  EXPECT_EQ(hmh_itm_free(&heap, nullptr), -1);
  EXPECT_EQ(out.text(), panic_line("hmh_itm_free", "2"));
  EXPECT_EQ(stat_of(&heap).items, 1);
  EXPECT_EQ(hmh_hdl_free(&heap), 0);
  EXPECT_EQ(stat_of(&heap).items, 0);
}

TEST(HmHeap, ItemFreeReleasesOnlyItsOwnBlocks) {
  hm_hdl_t heap(1), other(1);
  char *a = static_cast<char *>(hmh_alloc(&heap, 32));
  char *b = static_cast<char *>(hmh_alloc(&heap, 32));
  char *c = static_cast<char *>(hmh_alloc(&heap, 32));
  char *theirs = static_cast<char *>(hmh_alloc(&other, 32));
  ASSERT_TRUE(a && b && c && theirs);

  // A block whose 48 bytes in front forge a header that names it.
  alignas(16) char forged[48 + 16] = {};
  // The three fields agree with each other just as in a real item, so a check that looked only at
  // the bytes in front of the block would accept this one.
  heap_item_t *fake = reinterpret_cast<heap_item_t *>(forged);
  fake->node.data = fake;
  fake->data = forged + 48;
  fake->header_size = 48;

  struct {
    const char *what;
    void *block;
  } foreign[] = {{"null", nullptr},
                 {"forged header", forged + 48},
                 {"other heap", theirs},
                 {"inside a block", b + 8},
                 {"stack", &heap}};
  for (auto &f : foreign) {
    fd_capture_t out(1);
    EXPECT_EQ(hmh_itm_free(&heap, f.block), -1) << f.what;
    EXPECT_EQ(out.text(), panic_line("hmh_itm_free", "2")) << f.what;
  }
  // The refused calls must leave both heaps as they were, including the one that really owns the
  // foreign block.
  EXPECT_EQ(stat_of(&heap).items, 3);
  EXPECT_EQ(stat_of(&other).items, 1);

  // The capture starts before the two good frees, so the single expected line also proves that
  // those printed nothing.
  fd_capture_t out(1);
  EXPECT_EQ(hmh_itm_free(&heap, b), 0);
  EXPECT_EQ(hmh_itm_free(&heap, a), 0);
  EXPECT_EQ(hmh_itm_free(&heap, a), -1);  // twice
  EXPECT_EQ(out.text(), panic_line("hmh_itm_free", "2"));
  hm_stat_t st = stat_of(&heap);
  EXPECT_EQ(st.items, 1);
  EXPECT_EQ(st.items_freed, 2);
  // Three items made 1024 + 3 * 48 = 1168; two frees take 96 off, leaving 1072.
  EXPECT_EQ(st.bytes, 1024 + 48);
  EXPECT_EQ(hmh_itm_free(&heap, c), 0);
  // Nothing left: releasing the heap has nothing to do.
  EXPECT_EQ(hmh_hdl_free(&heap), 0);
  // The list head is a sentinel inside the record; an empty list is a head that points to itself.
  EXPECT_EQ(heap.data->items.next, &heap.data->items);
  // The record stays usable after hmh_hdl_free.
  EXPECT_NE(hmh_alloc(&heap, 1), nullptr);
}

TEST(HmHeap, NullHolderIsReported) {
  struct {
    const char *func;
    int32_t rc;
  } cases[] = {{"hmh_alloc", 0}, {"hmh_itm_free", -1}, {"hmh_hdl_free", -1}, {"hm_hdl_t_stat", -1}};
  for (auto &c : cases) {
    fd_capture_t out(1);
    std::string f = c.func;
    // hmh_alloc returns a pointer, so it is mapped to 1 or 0 to share the table. Taking the
    // address of rc inside its own initializer is legal and merely supplies a non-null block,
    // which leaves the null handle as the cause of the failure.
    int32_t rc = f == "hmh_alloc"      ? (hmh_alloc(nullptr, 8) ? 1 : 0)
                 : f == "hmh_itm_free" ? hmh_itm_free(nullptr, &rc)
                 : f == "hmh_hdl_free" ? hmh_hdl_free(nullptr)
                                       : hm_hdl_t_stat(nullptr, nullptr);
    EXPECT_EQ(rc, c.rc) << f;
    EXPECT_EQ(out.text(), panic_line(f, "!this"));
  }
}

TEST(HmHeap, AllocationFailureIsReportedAndLeavesTheHeapAlone) {
  hm_hdl_t heap(1);
  // With the 48 header bytes added, SIZE_MAX wraps to 47 and SIZE_MAX - 47 wraps to 0, so an
  // unchecked sum would ask for a tiny block. The third size does not wrap but is 128 TiB, too
  // much to get.
  for (size_t size : {SIZE_MAX, SIZE_MAX - 47, size_t{1} << 47}) {
    fd_capture_t out(1);
    EXPECT_EQ(hmh_alloc(&heap, size), nullptr);
    // The item constructor's helper reports first, then hmh_alloc reports that it got no item, so
    // the order of the two lines matters.
    EXPECT_EQ(out.text(), panic_line("heap_item_t_C", "2") + panic_line("hmh_alloc", "!tmp")) << size;
  }
  EXPECT_EQ(stat_of(&heap).items, 0);
}

TEST(HmHeap, ItemsAreReleasedNewestFirst) {
  hm_hdl_t heap(1);
  void *blocks[4];
  for (auto &b : blocks) b = hmh_alloc1(&heap, 16);
  dls_iter_t it;
  // A fresh iterator stepped backwards starts at the tail. New items are appended there, so the
  // walk meets blocks[3] first and blocks[0] last.
  dls_iter_init(&it, &heap.data->items);
  for (int i = 3; i >= 0; i--) {
    auto *item = static_cast<heap_item_t *>(dls_iter_prev(&it));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->data, blocks[i]);
    EXPECT_EQ(item->header_size, 48u);
    EXPECT_EQ(reinterpret_cast<char *>(item) + 48, blocks[i]);
  }
}

// --- operations that nothing in the system calls --------------------------------

TEST(HmHeap, ItemPrintout) {
  hm_hdl_t heap(1);
  hmh_alloc(&heap, 10);
  hmh_alloc(&heap, 20);
  fd_capture_t out(1);
  EXPECT_EQ(hmh_print_items(&heap), 0);
  std::string text = out.text();
  EXPECT_EQ(text.rfind("=================== Item stats==================\n\n"
                       "Item id     Start Pointer  End pointer   Item Size  Free Sp\n\n"
                       "-------     -------------  -----------   ---------  -------\n\n",
                       0),
            0u);
  // Addresses are printed as decimal ints, so the check relies on their difference, which must
  // equal the item size.
  int id, start, end, size, free_sp, n = 0;
  const char *p = strstr(text.c_str(), "-------\n\n");
  ASSERT_NE(p, nullptr);
  // Skips the 7 dashes and 2 newlines that end the heading, landing on the first row.
  p += 9;
  while (sscanf(p, "%d %d %d %d %d\n", &id, &start, &end, &size, &free_sp) == 5) {
    EXPECT_EQ(id, n);
    EXPECT_EQ(size, n ? 20 : 10);
    EXPECT_EQ(end - start, size);
    EXPECT_EQ(free_sp, 0);
    n++;
    // sscanf does not move p, so the step to the next row is made by hand; the loop ends at the
    // closing blank line.
    p = strchr(p, '\n') + 1;
  }
  EXPECT_EQ(n, 2);
  EXPECT_STREQ(p, "\n");
}

TEST(HmHeap, DefaultHeapEntryPoints) {
  {
    fd_capture_t out(1);
    // No default heap is set yet, so both calls must report it instead of following a null
    // pointer.
    EXPECT_EQ(hm_alloc(8), nullptr);
    hm_free(&out);
    EXPECT_EQ(out.text(), panic_line("hm_alloc", "1") + panic_line("hm_free", "1"));
  }
  hm_hdl_t heap(1);
  hm_default_heap = &heap;
  void *b = hm_alloc(8);
  EXPECT_NE(b, nullptr);
  EXPECT_EQ(stat_of(&heap).items, 1);
  hm_free(b);
  EXPECT_EQ(stat_of(&heap).items, 0);
  // The heap lives on this stack frame; leaving the global set would hand later calls a dangling
  // pointer.
  hm_default_heap = nullptr;
}

TEST(HmHeap, RecordInitAndItemOperatorNew) {
  hm_data_t rec;
  rec.stat.items = 9;
  EXPECT_EQ(hm_data_init(&rec, nullptr, 0), 0);
  EXPECT_EQ(rec.items.next, &rec.items);
  EXPECT_EQ(rec.stat.items, 0);
  // Spoils the count again, so the 9 found after the refused call shows that a failed init leaves
  // the record alone.
  rec.stat.items = 9;
  {
    fd_capture_t out(1);
    EXPECT_EQ(hm_data_init(&rec, nullptr, 3), -1);
    EXPECT_EQ(out.text(), panic_line("hm_data_t_Ctor", "1"));
  }
  EXPECT_EQ(rec.stat.items, 9);
  hm_data_t made(nullptr, 0);
  EXPECT_EQ(made.items.next, &made.items);
  EXPECT_EQ(made.items.prev, &made.items);
  fd_capture_t out(1);
  // A null result without a crash needs a non-throwing operator new: only then does the language
  // skip the constructor when no memory is returned.
  heap_item_t *item = new heap_item_t(48);
  EXPECT_EQ(item, nullptr);
  EXPECT_EQ(out.text(), panic_line("heap_item_t:: new operator", "cannot allocate"));
}

TEST(HmHeap, ChunkedItemCarvesAlignedBlocks) {
  heap_item_t *chunk = hi_new_chunk();
  ASSERT_NE(chunk, nullptr);
  EXPECT_EQ(chunk->end, static_cast<uint32_t>(hm_chunk_size(1)));
  char *base = static_cast<char *>(chunk->data);
  char *a = static_cast<char *>(hi_alloc(chunk, 5, 1));
  // The first request of 5 bytes was rounded up to 8, so this block starts at offset 8 and the
  // cursor ends at 16.
  char *b = static_cast<char *>(hi_alloc(chunk, 8, 0));
  EXPECT_EQ(a, base);
  EXPECT_EQ(b, base + 8);
  EXPECT_EQ(chunk->cursor, 16u);
  memset(b, 'x', 8);
  EXPECT_EQ(hi_alloc(chunk, chunk->end - 16 + 1, 1), nullptr);  // one byte too many
  // 1024 - 16 = 1008 bytes fit exactly. Getting base + 16 also shows that the refused request for
  // 1009 did not move the cursor.
  char *last = static_cast<char *>(hi_alloc(chunk, chunk->end - 16, 1));
  EXPECT_EQ(last, base + 16);
  EXPECT_EQ(hi_alloc(chunk, 1, 0), nullptr);  // full
  // Rounded sizes keep the cursor a multiple of 8, so 3 stands for a damaged chunk and must be
  // reported.
  chunk->cursor = 3;
  fd_capture_t out(1);
  EXPECT_EQ(hi_alloc(chunk, 1, 0), nullptr);
  EXPECT_EQ(out.text(), panic_line("hi_alloc", "1"));
  os_free(chunk);
}

TEST(HmHeap, RangeHelpers) {
  char buf[64];
  hm_range_t r{buf, 10};
  EXPECT_EQ(hm_range_take(&r, 4), buf);
  EXPECT_EQ(r.ptr, buf + 4);
  EXPECT_EQ(r.size, 6u);
  // Asking for 7 of the remaining 6 bytes fails without changing the range, so the next take of 6
  // still succeeds.
  EXPECT_EQ(hm_range_take(&r, 7), nullptr);
  EXPECT_EQ(hm_range_take(&r, 6), buf + 4);
  EXPECT_EQ(r.size, 0u);

  // a covers offsets 0 to 8 and b starts at 8, so they touch; c starts at 20 and leaves a gap.
  hm_range_t a{buf, 8}, b{buf + 8, 4}, c{buf + 20, 4};
  EXPECT_EQ(hm_range_ends_at(&a, &b), 1);
  EXPECT_EQ(hm_range_ends_at(&a, &c), 0);
  EXPECT_EQ(hm_range_begins_at(&b, &a), 1);
  EXPECT_EQ(hm_range_begins_at(&c, &a), 0);
  hm_range_merge(&a, &b);
  EXPECT_EQ(a.size, 12u);
  EXPECT_EQ(hm_identity(buf), buf);
  hm_release(os_calloc(4));
}

}  // namespace
