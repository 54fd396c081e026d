// A CHAR value that fills its column slot exactly is a whole value, in the
// unit form as in the raw form; only a longer text is refused.
#include <gtest/gtest.h>

#include <cstring>

#include "esql/sqlda.h"
#include "net/dnw_hdl.h"
#include "net/dsn_fetch.h"
#include "public/generic/sql_types.h"
#include "tests/net/wire_test_util.h"

using wire_test::golden;

namespace {

std::vector<uint8_t> bytes_of(const char *text) {
  std::vector<uint8_t> out;
  for (int b : golden(text)) out.push_back(static_cast<uint8_t>(b));
  return out;
}

// One CHAR column of a single row whose slot is declared as 4 bytes inside an array of 8. The four
// '#' are a guard behind the slot, and the indicator starts at 7 so that a test can see the reader
// set it to 0.
struct char4_t {
  sqlda_t *area = sqlda_alloc(1, 0);
  char slot[8] = {'.', '.', '.', '.', '#', '#', '#', '#'};
  int16_t ind[1] = {7};
  char4_t() {
    area->rows = 1;
    area->type[0] = SQL_CHAR;
    area->length[0] = 4;
    area->data[0] = slot;
    area->indicator[0] = ind;
  }
  ~char4_t() { sqlda_free(area); }
};

}  // namespace

TEST(FullChar, FetchUnitFormTakesAValueThatFillsItsSlot) {
  // status 0, answer side, 1 row, 1 column, indicator 0, "C001"
  const std::vector<uint8_t> fits =
      bytes_of("00 00 00 00 00 00 00 00 00 00 00 01 00 00 00 01 00 00 00 00 00 00 00 04 'C001'");
  // The count is 5 against a slot of 4, and the text is padded to 8 bytes. The message is
  // complete, so only the length can be the cause of the refusal.
  const std::vector<uint8_t> longer =
      bytes_of("00 00 00 00 00 00 00 00 00 00 00 01 00 00 00 01 00 00 00 00 00 00 00 05 'C0012' 00 00 00");
  // Both readers run under flag 1, so they face the same bytes and must give the same result.
  for (int form = 0; form < 2; ++form) {
    SCOPED_TRACE(form == 0 ? "sn_fst_t" : "sn_fst2_t");
    {
      char4_t a;
      dnw_hdl_t c;
      dsn_in_t in(fits.data(), fits.size());
      int32_t rc = 0;
      if (form == 0) {
        sn_fst_t rec;
        rec.area = a.area;
        rc = fst_umsh(&c, &in, &rec, 1);
      } else {
        sn_fst2_t rec;
        rec.area = a.area;
        rc = dsn_umsh_sn_fst2_t(&c, &in, &rec, 1);
      }
      EXPECT_EQ(rc, static_cast<int32_t>(fits.size()));
      EXPECT_EQ(c.status, 0);
      // All 8 bytes are compared: a terminator after "C001" would replace the first '#'.
      EXPECT_EQ(memcmp(a.slot, "C001####", 8), 0) << "no terminator written past the slot";
      EXPECT_EQ(a.ind[0], 0);
    }
    {
      char4_t a;
      dnw_hdl_t c;
      dsn_in_t in(longer.data(), longer.size());
      if (form == 0) {
        sn_fst_t rec;
        rec.area = a.area;
        fst_umsh(&c, &in, &rec, 1);
      } else {
        sn_fst2_t rec;
        rec.area = a.area;
        dsn_umsh_sn_fst2_t(&c, &in, &rec, 1);
      }
      EXPECT_EQ(c.status, DSN_ERR_SIZE);
      // Only the guard is checked; what the slot itself holds after a refusal is left open.
      EXPECT_EQ(memcmp(a.slot + 4, "####", 4), 0);
    }
  }
}
