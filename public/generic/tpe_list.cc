// Circular linked lists.
#include "public/generic/tpe_list.h"

#include "public/generic/hm_heap.h"
#include "public/generic/tpe_log.h"
#include "public/os/os_mem.h"

// --- doubly linked ----------------------------------------------------------

void dls_init(dls_node_t *head) { head->next = head->prev = head; }

// The list is circular, so the slot just before the head is its end. The node's old links are
// overwritten without being followed, so it must not still be on a list.
int32_t dls_append(dls_node_t *head, dls_node_t *node) {
  if (!node || !node->data) {
    tpe_panic(-1, "dls_append", "1", 0);
    return -1;
  }
  node->next = head;
  node->prev = head->prev;
  // This has to come before head->prev changes, because it reaches the old last node through it.
  // On an empty list that node is the head itself, so head->next becomes the new node.
  head->prev->next = node;
  head->prev = node;
  return 0;
}

int32_t dls_insert(dls_node_t *head, dls_node_t *node) {
  if (!node || !node->data) {
    tpe_panic(-1, "dls_insert", "1", 0);
    return -1;
  }
  node->prev = head;
  node->next = head->next;
  // The old first node is still reached through head->next here, so the next line must stay last.
  head->next->prev = node;
  head->next = node;
  return 0;
}

// Once the links are null, a second call on the same node touches no neighbour and just answers
// the data again.
void *dls_unlink(dls_node_t *node) {
  if (node->prev) node->prev->next = node->next;
  if (node->next) node->next->prev = node->prev;
  node->next = node->prev = nullptr;
  return node->data;
}

// Emptiness is recognised by the head pointing to itself, so the head must have gone through
// dls_init first.
void *dls_unlink_last(dls_node_t *head) { return head->prev == head ? nullptr : dls_unlink(head->prev); }

void *dls_unlink_first(dls_node_t *head) { return head->next == head ? nullptr : dls_unlink(head->next); }

void dls_iter_init(dls_iter_t *it, dls_node_t *head) { it->head = it->current = head; }

// After a null result current rests on the head, so one more call starts a new round from the last
// node.
void *dls_iter_prev(dls_iter_t *it) {
  it->current = it->current->prev;
  return it->current == it->head ? nullptr : it->current->data;
}

void *dls_iter_next(dls_iter_t *it) {
  it->current = it->current->next;
  return it->current == it->head ? nullptr : it->current->data;
}

void *dls_iter_unlink(dls_iter_t *it) {
  // The head is never unlinked: that would leave the list without one.
  dls_node_t *node = it->current;
  if (node == it->head) return nullptr;
  // Step back before unlinking, since dls_unlink clears the node's links. A following
  // dls_iter_next then reaches the node that came after the removed one.
  it->current = node->prev;
  return dls_unlink(node);
}

// --- singly linked ----------------------------------------------------------

static void sls_forget_cache(sls_list_t *list) {
  list->cache_pos = 0;
  list->cache_node = nullptr;
}

void sls_list_init(sls_list_t *list) { *list = sls_list_t{}; }

void sls_node_init(sls_node_t *node, void *data) {
  node->next = nullptr;
  node->data = data;
}

void sls_iter_init(sls_iter_t *it, const sls_list_t *list) {
  it->current = nullptr;
  // The tail is copied, so an iterator started before the list's tail changes goes on using the
  // old one.
  it->tail = list->tail;
}

// The single node points to itself, which makes it both the tail and the first node. Nodes the
// list held before are dropped without being released.
void sls_init(sls_list_t *list, sls_node_t *node, void *data) {
  node->data = data;
  node->next = node;
  list->tail = node;
  list->count = 1;
  sls_forget_cache(list);
}

// The cache may stay as it is: a node added at the end moves no existing position.
void sls_append(sls_list_t *list, sls_node_t *node, void *data) {
  if (!list->tail) return sls_init(list, node, data);
  node->data = data;
  node->next = list->tail->next;
  list->tail->next = node;
  list->tail = node;
  list->count++;
}

// The node holding the data and the one before it (the tail for the first).
static sls_node_t *sls_find(const sls_list_t *list, void *data, sls_node_t **before) {
  // Starting from the tail makes the first node examined tail->next and gives it a predecessor
  // too. Data is compared by address, not by content.
  if (!list->tail) return nullptr;
  sls_node_t *prev = list->tail;
  do {
    sls_node_t *node = prev->next;
    if (node->data == data) {
      if (before) *before = prev;
      return node;
    }
    prev = node;
  } while (prev != list->tail);
  return nullptr;
}

int32_t sls_insert_after(sls_list_t *list, void *after, sls_node_t *node, void *data) {
  sls_node_t *at = sls_find(list, after, nullptr);
  if (!at) return -1;
  node->data = data;
  node->next = at->next;
  at->next = node;
  // Without this a node linked behind the tail would be taken for the first one, since the first
  // is whatever follows the tail.
  if (at == list->tail) list->tail = node;
  list->count++;
  // Every position after the new node moved by one.
  sls_forget_cache(list);
  return 0;
}

int32_t sls_remove(sls_list_t *list, void *data) {
  sls_node_t *before = nullptr;
  sls_node_t *node = sls_find(list, data, &before);
  if (!node) return -1;
  // A node is its own predecessor only when it is the sole node.
  if (node == before) {
    list->tail = nullptr;
  } else {
    before->next = node->next;
    if (node == list->tail) list->tail = before;
  }
  node->next = nullptr;
  list->count--;
  sls_forget_cache(list);
  return 0;
}

void *sls_at(sls_list_t *list, int32_t pos) {
  if (!list->tail || pos < 0 || pos >= list->count) return nullptr;
  sls_node_t *node = list->tail->next;
  int32_t at = 0;
  // The links run forward only, so the cache helps just for its own position or later ones. With
  // the cache at 2, position 4 takes two steps, while position 1 starts again from the first node.
  if (list->cache_node && pos >= list->cache_pos) {
    node = list->cache_node;
    at = list->cache_pos;
  }
  for (; at < pos; at++) node = node->next;
  list->cache_pos = pos;
  list->cache_node = node;
  return node->data;
}

// A null current means not started. For A, B, C with tail C the calls yield C, A, B and then null;
// current stays on the tail, so later calls yield null as well.
void *sls_next(sls_iter_t *it) {
  if (!it->tail) return nullptr;
  if (!it->current) {
    it->current = it->tail;
  } else if (it->current == it->tail) {
    return nullptr;
  }
  void *data = it->current->data;
  it->current = it->current->next;
  return data;
}

// Releases the nodes from `first` up to and including the tail.
static int32_t sls_release_to_tail(sls_list_t *list, sls_node_t *first, hm_hdl_t *heap) {
  int32_t released = 0;
  sls_node_t *node = first;
  for (;;) {
    // Both the link and the last-node test are read before the node is released, because neither
    // can be read afterwards.
    sls_node_t *next = node->next;
    bool last = node == list->tail;
    if (heap)
      hmh_itm_free(heap, node);
    else
      os_free(node);
    released++;
    if (last) break;
    node = next;
  }
  return released;
}

void sls_clear(sls_list_t *list) {
  if (list->tail) sls_release_to_tail(list, list->tail->next, nullptr);
  sls_list_init(list);
}

void sls_clear_heap(sls_list_t *list, hm_hdl_t *heap) {
  if (list->tail) sls_release_to_tail(list, list->tail->next, heap);
  sls_list_init(list);
}

int32_t sls_truncate(sls_list_t *list, void *data) {
  sls_node_t *before = nullptr;
  sls_node_t *node = sls_find(list, data, &before);
  if (!node) return -1;
  // The first node is kept in hand because the old tail, which links to it, is about to be
  // released.
  sls_node_t *first = list->tail->next;
  if (node == first) {
    sls_clear(list);
    return 0;
  }
  // For A, B, C, D cut at C, two nodes are released, the count goes from 4 to 2, and B becomes the
  // tail and links back to A.
  list->count -= sls_release_to_tail(list, node, nullptr);
  before->next = first;
  list->tail = before;
  // The cached node may be one of those just released.
  sls_forget_cache(list);
  return 0;
}

int32_t sls_count(const sls_list_t *list) { return list->count; }
int32_t sls_is_empty(const sls_list_t *list) { return list->tail ? 0 : 1; }
sls_node_t *sls_tail(const sls_list_t *list) { return list->tail; }
void *sls_node_data(const sls_node_t *node) { return node ? node->data : nullptr; }
