// The attach and secure logon against a scripted server: up to three
// answers come from the input, the client's requests go nowhere.
// Layout: one choice byte (answer byte order, password, user info, which
// answer carries a failing header status), then the first answer's body
// (20 bytes: a refusal; 68: a challenge; else a length byte and that many
// bytes), for a key-exchange challenge a 2-byte length and the second
// answer's body, and the rest as the final answer's body.
//
// Whatever the server says, the logon ends with a status word or a logon
// error and never reads outside an answer. A key-exchange challenge whose
// parameter length gives fewer than 2 bytes per number, or a second answer
// shorter than the 1 + 2n bytes it announces, ends with -17082.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "esql/sql_ca.h"
#include "fuzz/fuzz_util.h"
#include "net/rem_stubs.h"
#include "tests/support/fake_dxp.h"

namespace {

using fake_dxp::bytes_t;

constexpr int32_t NO_OBJECT = -17082;
constexpr uint32_t KEX_MAX_BYTES = 1250;  // the client's bound on n

bytes_t take(fuzz::input_t *in, size_t n) {
  n = std::min(n, in->left());
  bytes_t b(in->pos, in->pos + n);
  in->pos += n;
  return b;
}

const char *const passwords[] = {nullptr, "", "secret",
                                 "0123456789012345678901234567890123456789012345678901234567890123456789"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::input_t input(data, size);
  const uint8_t choice = input.byte();
  const uint8_t flag = choice & 1;
  const char *password = passwords[(choice >> 1) & 3];
  const int32_t user_info_len = (choice & 8) != 0 ? 10 : 0;
  const int failing_round = (choice >> 4) & 3;  // 1..3: that answer's header status is -30101

  std::vector<bytes_t> bodies;
  const uint8_t first = input.byte();
  size_t first_len = (first % 3 == 0) ? 20 : (first % 3 == 1) ? 68 : input.byte();
  bodies.push_back(take(&input, first_len));
  const bytes_t c = bodies[0];
  const bool kex = c.size() == 68 && c[0] == 2 && (c[1] & 0x08) == 0 && (c[1] & 0x10) == 0 &&
                   (c[1] & 0x20) != 0 && c[5] == 2;
  if (kex) {
    size_t n2 = input.byte();
    n2 |= static_cast<size_t>(input.byte()) << 8;
    bodies.push_back(take(&input, n2));
  }
  bodies.push_back(take(&input, input.left()));

  auto *xp = new fake_dxp::fake_dxp_t;
  xp->peer_order = 1;
  dnw_hdl_t *conn = nullptr;
  if (dnw_hdl_create(xp, 0, &conn) != 0) return 0;
  // The first send buffer is lent, cleared as far as an input can write:
  // zero-filling 50,000 fresh bytes per input cost more than the logon.
  static uint8_t *const lent = static_cast<uint8_t *>(calloc(1, DNW_SENDBUF_SIZE));
  memset(lent, 0, std::min<size_t>(DNW_SENDBUF_SIZE, 2 * size + 8192));
  conn->sendbuf = lent;
  conn->sendbuf_cap = DNW_SENDBUF_SIZE;
  size_t round = 0;
  xp->responder = [&](const bytes_t &, fake_dxp::fake_dxp_t *self) {
    if (round >= bodies.size()) {
      self->in.clear();  // the server says nothing more: the read fails
    } else {
      const int32_t status = static_cast<int>(round) + 1 == failing_round ? -30101 : 0;
      self->in = fake_dxp::answer(bodies[round], status, flag, DNW_PROTOCOL_WORD, 0, flag == 0 ? 1 : 0);
    }
    self->pos = 0;
    ++round;
  };

  const char user_info[10] = {'u', 's', 'e', 'r', '-', 'i', 'n', 'f', 'o', '!'};
  sql_ca_t ca;
  int32_t out = 0;
  {
    dnw_pool_scope_t pool(conn);
    rem_attach_cs(conn, "db", "user", password, "YV_CHARSET_NAME=:LS=2:LS=1PID=1:", &ca, &out, user_info,
                  user_info_len);
  }
  const int32_t status = dnw_get_status(conn);
  if (fuzz::tracing())
    fprintf(stderr, "logon: status %d, out %d, sqlcode %d, %zu rounds, peer %d\n", status, out, ca.sqlcode,
            round, conn->peer_version);
  if (strnlen(ca.msg, sizeof ca.msg) == sizeof ca.msg) fuzz::fail("unterminated logon message", out, 0);
  // The logon's own errors go into the SQLCA too. (The final answer's int
  // is the server's word and may be any value, a logon code included.)
  if (status == 0 && failing_round != 1) {
    if (c.size() == 20 && (out != (c[0] == 1 ? -17959 : -17128) || ca.sqlcode != out))
      fuzz::fail("refusal not reported", out, ca.sqlcode);
    if (c.size() != 20 && c.size() != 68 && (out != -17942 || ca.sqlcode != out))
      fuzz::fail("logon without a challenge not refused", out, ca.sqlcode);
  }

  // The work values of a key exchange come from the server unchecked.
  if (kex && failing_round != 1 && failing_round != 2) {
    uint32_t l = static_cast<uint32_t>(c[6]) | static_cast<uint32_t>(c[7]) << 8 |
                 static_cast<uint32_t>(c[8]) << 16 | static_cast<uint32_t>(c[9]) << 24;
    if (c[4] == 1) l = __builtin_bswap32(l);
    const uint32_t n = (l - 1u) / 2u;
    const bool bad = n < 2 || n > KEX_MAX_BYTES || bodies[1].size() < 1 + 2 * uint64_t{n};
    if (bad && (status != 0 || out != NO_OBJECT)) fuzz::fail("key exchange not refused", out, status);
  }
  if (conn->sendbuf == lent) {
    conn->sendbuf = nullptr;
    conn->sendbuf_cap = 0;
  }
  dnw_hdl_delete(conn);
  return 0;
}
