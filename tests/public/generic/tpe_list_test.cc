/*
 * Checks two linked lists that store pointers to data: a two-way list closed through a head node,
 * and a one-way ring reached through its tail, with a count and a remembered position. Tests build
 * a list from the shared integers, change it, then read it back by iterator or index and compare
 * the numbers. Nodes come from the stack, from new or from a heap, and the way a list is emptied
 * has to match. Refused calls are checked by return value and, for the two-way list, by the line
 * printed to standard output.
 */
#include "public/generic/tpe_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "public/generic/hm_heap.h"
#include "public/os/os_mem.h"
#include "tests/support/fd_capture.h"

namespace {

// Rebuilds the expected line with its fields padded on the left to 16, 128 and 256 characters. A
// text must not be longer than its field, because the unsigned subtraction would wrap to a huge
// length.
std::string panic_line(const std::string &func, const std::string &text) {
  auto right = [](const std::string &s, size_t w) { return std::string(w - s.size(), ' ') + s; };
  return ":\tPANIC - " + right("TPEUTIL", 16) + " " + right(func, 128) + " " + right(text, 256) + " PID " +
         std::to_string(getpid()) + "\n";
}

// The value equals the index, so a test can name an element by its address, &vals[3], and still
// compare the result as the number 3.
int vals[8] = {0, 1, 2, 3, 4, 5, 6, 7};

// The data of a dls list from first to last, checked both ways round.
std::vector<int> dls_contents(dls_node_t *head) {
  // The backward walk inserts at the front, so intact links give two equal vectors; a wrong prev
  // link shows up as a difference. Both loops stop at the first null, which is why a node without
  // data could not be told from the end of the list.
  std::vector<int> fwd, back;
  dls_iter_t it;
  dls_iter_init(&it, head);
  while (void *d = dls_iter_next(&it)) fwd.push_back(*static_cast<int *>(d));
  dls_iter_init(&it, head);
  while (void *d = dls_iter_prev(&it)) back.insert(back.begin(), *static_cast<int *>(d));
  EXPECT_EQ(fwd, back);
  return fwd;
}

TEST(DlsList, AppendInsertAndUnlink) {
  dls_node_t head, n[5];
  dls_init(&head);
  EXPECT_EQ(dls_contents(&head), std::vector<int>{});
  for (int i = 0; i < 5; i++) n[i].data = &vals[i];
  EXPECT_EQ(dls_append(&head, &n[1]), 0);
  EXPECT_EQ(dls_append(&head, &n[2]), 0);
  // Insert puts the node directly behind the head and append puts it at the end, so 1, 2, then
  // insert 0, then append 3 reads 0, 1, 2, 3.
  EXPECT_EQ(dls_insert(&head, &n[0]), 0);
  EXPECT_EQ(dls_append(&head, &n[3]), 0);
  EXPECT_EQ(dls_contents(&head), (std::vector<int>{0, 1, 2, 3}));

  // No head is passed: the node's own links are enough to join its neighbours. Its links are then
  // cleared, so it no longer points into the list.
  EXPECT_EQ(dls_unlink(&n[1]), &vals[1]);
  EXPECT_EQ(n[1].next, nullptr);
  EXPECT_EQ(n[1].prev, nullptr);
  EXPECT_EQ(dls_unlink_last(&head), &vals[3]);
  EXPECT_EQ(dls_unlink_first(&head), &vals[0]);
  EXPECT_EQ(dls_contents(&head), std::vector<int>{2});
  EXPECT_EQ(dls_unlink_last(&head), &vals[2]);
  EXPECT_EQ(dls_unlink_last(&head), nullptr);
  EXPECT_EQ(dls_unlink_first(&head), nullptr);
  // An empty list is a head linked to itself in both directions, the state to which the last
  // unlink must return it.
  EXPECT_EQ(head.next, &head);
  EXPECT_EQ(head.prev, &head);
  // A node that was never linked unlinks without touching anything.
  EXPECT_EQ(dls_unlink(&n[4]), &vals[4]);
}

TEST(DlsList, NodeWithoutDataIsRefused) {
  dls_node_t head, a, empty;
  dls_init(&head);
  a.data = &vals[1];
  dls_append(&head, &a);
  for (auto which : {"dls_append", "dls_insert"}) {
    // Opened inside the loop so that the text of one call is not mixed with that of the other; 1
    // is standard output.
    fd_capture_t out(1);
    int32_t rc = std::string(which) == "dls_append" ? dls_append(&head, &empty) : dls_insert(&head, &empty);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(out.text(), panic_line(which, "1"));
    // The refusal has to come before any link is changed, so the list still holds its one element
    // and the refused node stays unlinked.
    EXPECT_EQ(dls_contents(&head), std::vector<int>{1});
    EXPECT_EQ(empty.next, nullptr);
  }
}

TEST(DlsList, IteratorUnlinkStepsBack) {
  dls_node_t head, n[4];
  dls_init(&head);
  for (int i = 0; i < 4; i++) {
    n[i].data = &vals[i];
    dls_append(&head, &n[i]);
  }
  dls_iter_t it;
  dls_iter_init(&it, &head);
  // Before the first step the iterator rests on the head, which carries no data and cannot be
  // removed.
  EXPECT_EQ(dls_iter_unlink(&it), nullptr);  // the head stays
  // Remove the odd ones while walking forward.
  while (void *d = dls_iter_next(&it)) {
    if (*static_cast<int *>(d) % 2) {
      // Removal returns the data and moves the iterator to the node before. After 1 is removed it
      // rests on 0, so the next step yields 2 and nothing is skipped.
      EXPECT_EQ(dls_iter_unlink(&it), d);
    }
  }
  EXPECT_EQ(dls_contents(&head), (std::vector<int>{0, 2}));
}

// --- singly linked ------------------------------------------------------------

std::vector<int> sls_contents(sls_list_t *list) {
  std::vector<int> out;
  // Reads by index, so each check also runs through the remembered position in sls_at; a stale one
  // would show up as wrong data.
  for (int32_t i = 0; i < sls_count(list); i++) out.push_back(*static_cast<int *>(sls_at(list, i)));
  return out;
}

// Nodes made here go into lists that end in sls_clear or are cut by sls_truncate, which release
// them. Stack nodes are used where neither call will meet them.
sls_node_t *new_node() { return new sls_node_t; }

TEST(SlsList, BuildAndReadInOrder) {
  sls_list_t list;
  sls_list_init(&list);
  EXPECT_EQ(sls_is_empty(&list), 1);
  EXPECT_EQ(sls_at(&list, 0), nullptr);
  sls_append(&list, new_node(), &vals[1]);  // an empty list takes its first node
  sls_append(&list, new_node(), &vals[2]);
  sls_append(&list, new_node(), &vals[4]);
  EXPECT_EQ(sls_insert_after(&list, &vals[2], new_node(), &vals[3]), 0);
  EXPECT_EQ(sls_insert_after(&list, &vals[4], new_node(), &vals[5]), 0);  // after the tail: new tail
  // A stack node will do because the anchor &vals[7] is not in the list: the call is refused and
  // the node is never linked, so sls_clear below does not reach it.
  sls_node_t spare;
  EXPECT_EQ(sls_insert_after(&list, &vals[7], &spare, &vals[6]), -1);
  EXPECT_EQ(sls_contents(&list), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(sls_node_data(sls_tail(&list)), &vals[5]);
  EXPECT_EQ(sls_at(&list, -1), nullptr);
  EXPECT_EQ(sls_at(&list, 5), nullptr);
  EXPECT_EQ(sls_is_empty(&list), 0);

  // The iterator yields the tail first, then the rest in order.
  sls_iter_t it;
  sls_iter_init(&it, &list);
  std::vector<int> seen;
  while (void *d = sls_next(&it)) seen.push_back(*static_cast<int *>(d));
  EXPECT_EQ(seen, (std::vector<int>{5, 1, 2, 3, 4}));
  sls_clear(&list);
  EXPECT_EQ(sls_count(&list), 0);
  EXPECT_EQ(sls_is_empty(&list), 1);
  // On an empty list there is no tail to begin with, so the first step already gives null.
  sls_iter_init(&it, &list);
  EXPECT_EQ(sls_next(&it), nullptr);
}

TEST(SlsList, RemoveKeepsTheRingWhole) {
  // Covers the first, middle and last element and one that is absent. Removing 3 takes away the
  // very node remembered by the sls_at call below, and the tail has to move back to 2.
  struct {
    int remove;
    std::vector<int> left;
  } cases[] = {{1, {2, 3}}, {2, {1, 3}}, {3, {1, 2}}, {7, {1, 2, 3}}};
  for (auto &c : cases) {
    sls_list_t list;
    sls_node_t n[3];
    sls_init(&list, &n[0], &vals[1]);
    sls_append(&list, &n[1], &vals[2]);
    sls_append(&list, &n[2], &vals[3]);
    sls_at(&list, 2);  // fill the cache
    EXPECT_EQ(sls_remove(&list, &vals[c.remove]), c.remove == 7 ? -1 : 0);
    EXPECT_EQ(sls_contents(&list), c.left) << c.remove;
    EXPECT_EQ(sls_node_data(sls_tail(&list)), &vals[c.left.back()]);
  }
  sls_list_t one;
  sls_node_t only;
  sls_init(&one, &only, &vals[4]);
  // The last node of a ring is its own neighbour, so its removal has to empty the list rather than
  // relink it.
  EXPECT_EQ(sls_remove(&one, &vals[4]), 0);
  EXPECT_EQ(sls_is_empty(&one), 1);
  EXPECT_EQ(sls_count(&one), 0);
}

TEST(SlsList, CachedPositionFollowsInsertAfter) {
  sls_list_t list;
  sls_init(&list, new_node(), &vals[0]);
  for (int i : {1, 2, 4}) sls_append(&list, new_node(), &vals[i]);
  EXPECT_EQ(sls_at(&list, 3), &vals[4]);  // caches position 3
  // The positions hold 0, 1, 2, 4. Putting 3 behind 2 moves 4 from position 3 to position 4, so
  // the remembered node no longer fits its index.
  ASSERT_EQ(sls_insert_after(&list, &vals[2], new_node(), &vals[3]), 0);
  // Position 3 is now the inserted node, not the one remembered before.
  EXPECT_EQ(sls_at(&list, 3), &vals[3]);
  EXPECT_EQ(sls_at(&list, 4), &vals[4]);
  sls_clear(&list);
}

TEST(SlsList, TruncateReleasesTheRestAndForgetsTheCache) {
  // The named element goes together with everything after it: cutting at 2 leaves 0 and 1, cutting
  // at 0 leaves nothing. 7 is not in the list, so the call returns -1 and all five stay.
  struct {
    int at;
    std::vector<int> left;
  } cases[] = {{0, {}}, {2, {0, 1}}, {4, {0, 1, 2, 3}}, {7, {0, 1, 2, 3, 4}}};
  for (auto &c : cases) {
    sls_list_t list;
    sls_init(&list, new_node(), &vals[0]);
    for (int i = 1; i < 5; i++) sls_append(&list, new_node(), &vals[i]);
    EXPECT_EQ(sls_at(&list, 4), &vals[4]);  // the cache points at the tail
    EXPECT_EQ(sls_truncate(&list, &vals[c.at]), c.at == 7 ? -1 : 0);
    EXPECT_EQ(sls_count(&list), static_cast<int32_t>(c.left.size()));
    if (c.left.empty()) {
      EXPECT_EQ(sls_is_empty(&list), 1);
      continue;
    }
    // Grow the list back past the remembered position: reading there must
    // not reach a released node (the sanitizer build catches it) and must
    // see the new tail.
    std::vector<int> want = c.left;
    // Six elements put the last index at 5, one past the remembered 4. After a cut at 2, two are
    // kept and four are appended.
    while (want.size() < 6) {
      sls_append(&list, new_node(), &vals[6]);
      want.push_back(6);
    }
    EXPECT_EQ(sls_at(&list, 5), &vals[6]) << c.at;
    EXPECT_EQ(sls_contents(&list), want) << c.at;
    sls_clear(&list);
  }
}

TEST(SlsList, ClearThroughAHeap) {
  hm_hdl_t heap(1);
  sls_list_t list;
  sls_list_init(&list);
  // The nodes are raw heap memory on which no constructor has run, so append itself has to set the
  // fields the list relies on.
  for (int i = 0; i < 3; i++)
    sls_append(&list, static_cast<sls_node_t *>(hmh_alloc(&heap, sizeof(sls_node_t))), &vals[i]);
  hm_stat_t st;
  hm_hdl_t_stat(&heap, &st);
  EXPECT_EQ(st.items, 3);
  fd_capture_t out(1);
  // The nodes belong to this heap, so they must go back through it and not through sls_clear. The
  // item count falling from 3 to 0 proves that none was left behind.
  sls_clear_heap(&list, &heap);
  EXPECT_EQ(out.text(), "");  // every node was the heap's own
  hm_hdl_t_stat(&heap, &st);
  EXPECT_EQ(st.items, 0);
  EXPECT_EQ(sls_is_empty(&list), 1);
}

}  // namespace
