// The interface registry, its list and the call context.
#include "net/iface_reg.h"

#include <gtest/gtest.h>

#include <string>

#include "net/dnw_msghdr.h"

namespace {

int32_t op_a(dnw_hdl_t *, const uint8_t *, int32_t, uint8_t, uint8_t *, int32_t, int32_t *) { return 1; }
int32_t op_b(dnw_hdl_t *, const uint8_t *, int32_t, uint8_t, uint8_t *, int32_t, int32_t *) { return 2; }

// op_b stands at index 15, the highest operation desc() declares, so a lookup of 15 that gives
// op_b proves the last slot is reached and not one beside it.
const dnw_iface_fn_t FNS[16] = {op_a, op_a, op_a, op_a, op_a, op_a, op_a, op_a,
                                op_a, op_a, op_a, op_a, op_a, op_a, op_a, op_b};

// `highest` is the largest valid index, not a count: 15 goes with the 16 entries of FNS. A test
// that passes more must put its own table in d.fns. The name is kept as a pointer, so the string
// has to outlive the descriptor.
dnw_iface_desc_t desc(const char *name, int32_t version, int16_t highest = 15) {
  dnw_iface_desc_t d;
  d.name = name;
  d.version = version;
  d.highest = highest;
  d.fns = FNS;
  return d;
}

}  // namespace

TEST(Registry, RegistersLooksUpAndRemoves) {
  iface_reg_t *reg = nullptr;
  ASSERT_EQ(iface_reg_create(&reg), 0);
  dnw_iface_desc_t netfns10 = desc("netfns", 10), netfns11 = desc("netfns", 11);
  EXPECT_EQ(iface_reg_add(reg, &netfns10), 0);
  EXPECT_EQ(iface_reg_add(reg, &netfns10), IFACE_ERR_DUPLICATE);
  EXPECT_EQ(iface_reg_add(reg, &netfns11), 0);
  EXPECT_EQ(iface_list_count(reg), 2);

  // Starting from op_b tells an untouched output (101) from one that the lookup sets to null (16,
  // one past the highest).
  dnw_iface_fn_t fn = op_b;
  EXPECT_EQ(iface_reg_lookup(reg, "netfns", 10, 101, &fn), IFACE_ERR_PROCESS);
  EXPECT_EQ(fn, op_b) << "an operation above 100 leaves the output alone";
  EXPECT_EQ(iface_reg_lookup(reg, "netfns", 10, 16, &fn), IFACE_ERR_PROCESS);
  EXPECT_EQ(fn, nullptr);
  EXPECT_EQ(iface_reg_lookup(reg, "netfns", 10, 15, &fn), 0);
  EXPECT_EQ(fn, op_b);
  EXPECT_EQ(iface_reg_lookup(reg, "netfns", 12, 1, &fn), IFACE_ERR_PROCESS);
  EXPECT_EQ(iface_reg_lookup(reg, "netfns", 10, -1, &fn), IFACE_ERR_PROCESS);  // 65535

  dnw_msghdr_t h;
  msghdr_request(&h, "netfns", 11, 3, 0);
  EXPECT_EQ(iface_reg_lookup_hdr(reg, &h), op_a);

  EXPECT_EQ(iface_reg_remove(reg, "netfns", 12), IFACE_ERR_NOT_FOUND);
  EXPECT_EQ(iface_reg_remove(reg, "netfns", 10), 0);
  EXPECT_EQ(iface_reg_remove(reg, "netfns", 11), 0);
  EXPECT_EQ(reg->tail, nullptr);
  // The dnw_ calls report the same outcomes under other codes: a duplicate is IFACE_ERR_REG, not
  // IFACE_ERR_DUPLICATE, and an unknown name IFACE_ERR_INVALID, not IFACE_ERR_NOT_FOUND.
  EXPECT_EQ(dnw_reg_add(nullptr, &netfns10), IFACE_ERR_NO_REGISTRY);
  EXPECT_EQ(dnw_reg_add(reg, &netfns10), 0);
  EXPECT_EQ(dnw_reg_add(reg, &netfns10), IFACE_ERR_REG);
  EXPECT_EQ(dnw_reg_remove(reg, "x", 1), IFACE_ERR_INVALID);
  iface_reg_free(reg);
}

// The entry holds 31 characters and 100 operations: nothing larger goes in.
TEST(Registry, RefusesWhatTheEntryCannotHold) {
  iface_reg_t *reg = nullptr;
  ASSERT_EQ(iface_reg_create(&reg), 0);
  const std::string n31(31, 'n'), n32(32, 'n');
  // A highest of 99 needs exactly these 100 slots. With 100 the table would need 101, so the
  // refusal has to come before anything reads fns[100].
  dnw_iface_fn_t many[100] = {};
  dnw_iface_desc_t d = desc(n31.c_str(), 1);
  EXPECT_EQ(iface_reg_add(reg, &d), 0);
  d = desc(n32.c_str(), 1);
  EXPECT_EQ(iface_reg_add(reg, &d), IFACE_ERR_INVALID);
  d = desc("x", 1, 99);
  d.fns = many;
  EXPECT_EQ(iface_reg_add(reg, &d), 0);
  d = desc("y", 1, 100);
  d.fns = many;
  EXPECT_EQ(iface_reg_add(reg, &d), IFACE_ERR_INVALID);
  d = desc(nullptr, 1);
  EXPECT_EQ(iface_reg_add(reg, &d), IFACE_ERR_INVALID);
  EXPECT_EQ(iface_list_count(reg), 2);
  iface_reg_free(reg);
}

TEST(Registry, CircularListKeepsItsTail) {
  iface_reg_t list;
  // The nodes live in this array, so the list links them without owning them, and removal must not
  // free them.
  iface_node_t nodes[3];
  int data[3] = {1, 2, 3};
  for (int i = 0; i < 3; ++i) iface_list_append(&list, &nodes[i], &data[i]);
  EXPECT_EQ(iface_list_count(&list), 3);
  EXPECT_EQ(iface_list_get(&list, 0), &data[0]);
  EXPECT_EQ(iface_list_get(&list, 2), &data[2]);
  EXPECT_EQ(iface_list_get(&list, 3), nullptr);
  iface_iter_t it = iface_list_iter(&list);
  int seen = 0;
  while (void *d = iface_list_next(&it)) seen = seen * 10 + *static_cast<int *>(d);
  // Each value shifts the earlier ones one decimal place: 1, 12, 123. A wrap round the circle or a
  // wrong order would give another number.
  EXPECT_EQ(seen, 123);
  iface_list_remove(&list, &data[2]);  // the tail: its predecessor becomes the tail
  EXPECT_EQ(list.tail, &nodes[1]);
  iface_list_remove(&list, &seen);  // unknown: nothing changes
  EXPECT_EQ(iface_list_count(&list), 2);
  iface_list_remove(&list, &data[0]);
  // The last node is its own neighbour in the circle; removing it has to clear the tail, or the
  // iterator below would start from a node no longer in the list.
  iface_list_remove(&list, &data[1]);
  EXPECT_EQ(list.tail, nullptr);
  iface_iter_t empty = iface_list_iter(&list);
  EXPECT_EQ(iface_list_next(&empty), nullptr);
}

TEST(Registry, CallContextHasItsOwnHeap) {
  rpc_ctx_t *ctx = rpc_ctx_create();
  ASSERT_NE(ctx, nullptr);
  ASSERT_NE(ctx->heap, nullptr);
  rpc_ctx_free(ctx);
}
