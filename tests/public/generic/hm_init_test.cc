// The request heap's settings from the environment. They are read once per
// process, so this program has its own environment.
#include <gtest/gtest.h>

#include <cstdlib>

#include "public/generic/hm_heap.h"

namespace {

struct env_t {
  env_t() {
    setenv("YV_SQL_THREAD", "N", 1);
    setenv("HM_TREE_SIZE", "4096", 1);
    unsetenv("HM_PARAM_SIZE");
  }
} env;

TEST(HmInit, EnvironmentSetsChunkSizesAndSwitchesTheLockOff) {
  EXPECT_EQ(hm_chunk_size(1), 1024);  // before hm_init: the built-in sizes
  EXPECT_EQ(hm_init("qrun"), 0);
  EXPECT_EQ(hm_chunk_size(1), 4096);
  EXPECT_EQ(hm_chunk_size(0), 256);  // unset: the preset stays
  EXPECT_EQ(hm_mutex(), nullptr);
  hm_hdl_t heap(1);
  hm_stat_t st;
  hm_hdl_t_stat(&heap, &st);
  EXPECT_EQ(st.chunk_size, 4096);
}

}  // namespace
