// Circular linked lists: the doubly linked dls_* lists that chain a request
// heap's items, and the singly linked sls_* lists.
//
// A dls list head is a node whose next and prev point to itself when the list
// is empty; its data field is unused. A node is linked only when its data is
// not null (a null data is what marks the end of an iteration). Nothing here
// allocates; the caller owns every node and no list is locked.
#pragma once

#include <cstdint>

struct hm_hdl_t;

// --- doubly linked ----------------------------------------------------------
struct dls_node_t {
  dls_node_t *next = nullptr;
  dls_node_t *prev = nullptr;
  void *data = nullptr;
};

// Starts at the head; each step answers the data of the node it reaches, or
// null when it is back at the head.
struct dls_iter_t {
  dls_node_t *head = nullptr;
  dls_node_t *current = nullptr;
};

void dls_init(dls_node_t *head);
// The node becomes the last. A node without data is refused: PANIC
// "dls_append" "1", nothing linked, -1.
int32_t dls_append(dls_node_t *head, dls_node_t *node);

// Kept for callers outside the tool; no road of qrun calls this.
// The node becomes the first; the same refusal, reported as "dls_insert".
int32_t dls_insert(dls_node_t *head, dls_node_t *node);

// Joins the node's neighbours (each only when set), clears its links and
// answers its data.
void *dls_unlink(dls_node_t *node);
void *dls_unlink_last(dls_node_t *head);  // null for an empty list

// Kept for callers outside the tool; no road of qrun calls these.
void *dls_unlink_first(dls_node_t *head);  // null for an empty list
void dls_iter_init(dls_iter_t *it, dls_node_t *head);
void *dls_iter_prev(dls_iter_t *it);
void *dls_iter_next(dls_iter_t *it);
// Unlinks the current node, moving current to its prev; null at the head.
void *dls_iter_unlink(dls_iter_t *it);

// --- singly linked ----------------------------------------------------------
// Circular: the tail's next is the first node. Nodes released by the list
// (sls_clear, sls_truncate) must come from os_calloc or operator new.
struct sls_node_t {
  sls_node_t *next = nullptr;
  void *data = nullptr;
};

// The cache remembers the node of the last positional access, so a walk in
// order costs one step per position. Every change that moves positions or
// releases nodes clears it.
struct sls_list_t {
  sls_node_t *tail = nullptr;
  int32_t count = 0;
  int32_t cache_pos = 0;
  sls_node_t *cache_node = nullptr;
};

// Yields the tail's data first, then the others from the first node on.
struct sls_iter_t {
  sls_node_t *current = nullptr;
  sls_node_t *tail = nullptr;
};

// Kept for callers outside the tool; no road of qrun calls these.
void sls_list_init(sls_list_t *list);  // an empty list
void sls_node_init(sls_node_t *node, void *data);
void sls_iter_init(sls_iter_t *it, const sls_list_t *list);
// The list holds exactly this node.
void sls_init(sls_list_t *list, sls_node_t *node, void *data);
void sls_append(sls_list_t *list, sls_node_t *node, void *data);
// Links the node after the first node holding `after`: 0, or -1 when no
// node holds it.
int32_t sls_insert_after(sls_list_t *list, void *after, sls_node_t *node, void *data);
// Unlinks the first node holding the data (the node is not released): 0 or -1.
int32_t sls_remove(sls_list_t *list, void *data);
// The data at a position 0..count-1, or null.
void *sls_at(sls_list_t *list, int32_t pos);
void *sls_next(sls_iter_t *it);
// Releases every node and empties the list.
void sls_clear(sls_list_t *list);
// Hands every node to hmh_itm_free of the heap and empties the list.
void sls_clear_heap(sls_list_t *list, hm_hdl_t *heap);
// Releases the node holding the data and every node after it; the node
// before it becomes the tail. 0, or -1 when no node holds the data.
int32_t sls_truncate(sls_list_t *list, void *data);
int32_t sls_count(const sls_list_t *list);
int32_t sls_is_empty(const sls_list_t *list);
sls_node_t *sls_tail(const sls_list_t *list);
void *sls_node_data(const sls_node_t *node);
