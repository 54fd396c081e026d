#include "public/generic/hm_phm.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/fd_capture.h"

namespace {

struct clean_env_t {
  clean_env_t() { unsetenv("YV_SQL_THREAD"); }
} clean_env;

// Runs first (declaration order, or alone in its own process): with the
// per-thread switch on and hm_init not yet run there is no lock to hold.
TEST(PhmNoInit, NothingIsHandedOutWithoutTheLock) {
  ASSERT_EQ(hm_mutex(), nullptr);
  fd_capture_t out(1);
  EXPECT_EQ(phm_alloc(16), nullptr);
  std::string text = out.text();
  EXPECT_NE(text.find(":\tERROR -  - TPL error 1 errno "), std::string::npos) << text;
  EXPECT_NE(text.find("phm_alloc"), std::string::npos);
  EXPECT_EQ(phm_stats().high_mark, 0);
}

class Phm : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(hm_init("phm"), 0); }
};

// The manager is process-wide, so this one test walks through its states in
// order rather than assuming a fresh table.
TEST_F(Phm, FirstFitMergesAndNewChunks) {
  char *a = static_cast<char *>(phm_alloc(100));
  ASSERT_NE(a, nullptr);
  phm_stat_t s = phm_stats();
  EXPECT_EQ(s.high_mark, 1);
  EXPECT_EQ(s.big_chunks, 1);
  EXPECT_EQ(phm_entry(0)->ptr, a + 100);
  EXPECT_EQ(phm_entry(0)->size, PHM_CHUNK_SIZE - 100);

  char *b = static_cast<char *>(phm_alloc(50));
  char *c = static_cast<char *>(phm_alloc(50));
  EXPECT_EQ(b, a + 100);
  EXPECT_EQ(c, a + 150);
  memset(a, 1, 200);

  // b alone: no free neighbour, a new entry.
  phm_free(b, 50);
  EXPECT_EQ(phm_stats().high_mark, 2);
  EXPECT_EQ(phm_entry(1)->ptr, b);
  // a joins b from the left (b's entry begins where a ends).
  phm_free(a, 100);
  EXPECT_EQ(phm_entry(1)->ptr, a);
  EXPECT_EQ(phm_entry(1)->size, 150u);
  // c fills the gap: all three merge into the left entry (b's), and the
  // right one (the chunk's rest, entry 0) is emptied.
  int32_t doubles = phm_stats().double_merges;
  phm_free(c, 50);
  EXPECT_EQ(phm_stats().double_merges, doubles + 1);
  EXPECT_EQ(phm_stats().high_mark, 2);
  EXPECT_EQ(phm_entry(0)->size, 0u);
  EXPECT_EQ(phm_entry(1)->ptr, a);
  EXPECT_EQ(phm_entry(1)->size, PHM_CHUNK_SIZE);

  // Too big for the chunk: a chunk of two units, recorded in the first empty
  // entry.
  char *big = static_cast<char *>(phm_alloc(60000));
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(phm_stats().big_chunks, 2);
  memset(big, 2, 60000);
  EXPECT_EQ(phm_entry(0)->ptr, big + 60000);
  EXPECT_EQ(phm_entry(0)->size, 2 * PHM_CHUNK_SIZE - 60000);
  // First fit: the first entry with room serves, whichever chunk it is in.
  EXPECT_EQ(phm_alloc(8), big + 60000);
  EXPECT_EQ(phm_alloc(50000), a);
  phm_free(a, 50000);
  phm_free(big + 60000, 8);
  phm_free(big, 60000);
  EXPECT_EQ(phm_alloc(0), nullptr);
}

TEST_F(Phm, TableGrowsPastItsCapacity) {
  const int n = 5000;
  std::vector<char *> blocks(n);
  for (auto &b : blocks) {
    b = static_cast<char *>(phm_alloc(8));
    ASSERT_NE(b, nullptr);
  }
  // Every other block back: as many separate free ranges.
  for (int i = 0; i < n; i += 2) phm_free(blocks[i], 8);
  EXPECT_GE(phm_stats().capacity, PHM_TABLE_STEP * 2);
  EXPECT_GT(phm_stats().high_mark, PHM_TABLE_STEP);
  // The rest joins them up again.
  for (int i = 1; i < n; i += 2) phm_free(blocks[i], 8);
  uint64_t free_bytes = 0;
  for (int32_t i = 0; i < phm_stats().high_mark; i++) free_bytes += phm_entry(i)->size;
  EXPECT_GE(free_bytes, uint64_t{n} * 8);
  EXPECT_EQ(phm_entry(phm_stats().high_mark), nullptr);
}

TEST_F(Phm, DebugSwitchPrintsRequestsAndTable) {
  phm_debug = 1;
  fd_capture_t out(1);
  void *p = phm_alloc(16);
  phm_free(p, 16);
  phm_debug = 0;
  std::string text = out.text();
  for (const char *want :
       {"In phm_alloc :reqd chunk sz = 16\n", "In phm_alloc :allocated ptr = ",
        "\n\n==================================\nPHM table in phm_alloc :pool_high_mark = ",
        "count =   0 ,itm ptr = ", "P r i m i t i v e   H e a p  M a n a g e r   S t a t s\n\n",
        "In phm_free :freed item sz = 16\n",
        "In phm_free :freed item ptr= ", "PHM table in phm_free :pool_high_mark = "})
    EXPECT_NE(text.find(want), std::string::npos) << want;
}

}  // namespace
