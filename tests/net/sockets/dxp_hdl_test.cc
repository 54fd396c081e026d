// The transport classes over a scripted operations table: every read and
// send result (pieces, would-block, interrupted, end of data, reset) comes
// from the script, so each classification is shown without a peer.
#include "net/sockets/dxp_hdl.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "net/dnw_hdl.h"
#include "net/dnw_msghdr.h"
#include "net/sockets/dxp_shm.h"
#include "public/os/os_error.h"
#include "tests/support/fd_capture.h"

namespace {

// One scripted result: bytes to hand out (at most `piece` per call), or a
// failure with its last error, or end of data.
struct step_t {
  // A step with bytes stays at the front until they are all handed out, so one step can feed
  // several reads.
  std::vector<uint8_t> bytes;
  int32_t piece = 0;  // 0: as many as asked
  uint32_t err = 0;   // with no bytes: -1 and this last error
  // Checked first, so it wins over bytes and err.
  bool eof = false;
};

// rx is used up front to back by fake_recv and tx by fake_send. sent gathers the bytes that were
// accepted, and an empty tx means that each send takes everything.
struct script_t {
  std::deque<step_t> rx;
  std::vector<uint8_t> sent;
  std::deque<int32_t> tx;  // per send call: >0 max bytes taken, <0 -1 with error -n
};
// The operations are plain functions with no context argument, so they reach the current test's
// script through this pointer. It must be set before a transport reads or sends.
script_t *the_script = nullptr;
int32_t recv_calls = 0;

// Hands out the smallest of what the step still holds, its piece size and the room the caller
// offers. Ten bytes with a piece of 3 therefore arrive as 3, 3, 3 and 1.
int32_t fake_recv(dxp_handle_t, void *buf, int32_t len, int32_t) {
  recv_calls++;
  if (the_script->rx.empty()) {
    // Running past the script is an error and not end of data, so a read too many cannot pass for
    // a peer that closed.
    os_set_last_error(99);
    return -1;
  }
  step_t &s = the_script->rx.front();
  if (s.eof) {
    the_script->rx.pop_front();
    return 0;
  }
  if (s.bytes.empty()) {
    os_set_last_error(s.err);
    the_script->rx.pop_front();
    return -1;
  }
  int32_t n = static_cast<int32_t>(s.bytes.size());
  if (s.piece > 0 && n > s.piece) n = s.piece;
  if (n > len) n = len;
  memcpy(buf, s.bytes.data(), static_cast<size_t>(n));
  s.bytes.erase(s.bytes.begin(), s.bytes.begin() + n);
  if (s.bytes.empty()) the_script->rx.pop_front();
  return n;
}

// Takes one entry of tx per call. With {10, -e} the first call accepts 10 bytes and the second
// fails with last error e, leaving nothing of its data in sent.
int32_t fake_send(dxp_handle_t, const void *bytes, int32_t len, int32_t) {
  int32_t n = len;
  if (!the_script->tx.empty()) {
    int32_t t = the_script->tx.front();
    the_script->tx.pop_front();
    if (t < 0) {
      os_set_last_error(static_cast<uint32_t>(-t));
      return -1;
    }
    // The entry is only an upper limit; one larger than the message accepts the message whole.
    if (t < n) n = t;
  }
  const uint8_t *p = static_cast<const uint8_t *>(bytes);
  the_script->sent.insert(the_script->sent.end(), p, p + n);
  return n;
}

int32_t fake_setopt(dxp_handle_t, int32_t, int32_t, const void *, int32_t) { return 0; }
int32_t closes = 0;
int32_t fake_close(dxp_handle_t) {
  closes++;
  return 0;
}

// Starts from the real socket table, so operations not replaced here stay real. With close and
// set_option replaced, made-up handles such as 7 or 9 do not touch the process's own descriptors
// under those numbers.
dxp_ops_t fake_ops() {
  dxp_ops_t o = *dxp_socket_ops();
  o.recv = fake_recv;
  o.send = fake_send;
  o.set_option = fake_setopt;
  o.close = fake_close;
  return o;
}

// A 68-byte answer header (plus body bytes) as a server writes it.
std::vector<uint8_t> answer(int32_t body_len, int32_t request_id = 0, int32_t status = 0, uint8_t order = 1,
                            uint8_t wide = 0) {
  std::vector<uint8_t> m(static_cast<size_t>(DNW_HDR_SIZE + body_len));
  dnw_msghdr_t h;
  msghdr_request(&h, "netfns", 1, 10, body_len);
  h.request_id = request_id;
  h.status = status;
  msghdr_write(m.data(), &h, 0, DNW_PROTOCOL_VERSION);
  // These two bytes are set after msghdr_write, which fills the header itself. Order 1 is this
  // machine's byte order, as the conversion test shows, and a nonzero wide makes the reader refuse
  // the answer.
  m[1] = order;
  m[2] = wide;
  // The pattern differs from byte to byte, so shifted or repeated data fails the memcmp. It wraps
  // at 256: byte 37 is 259 - 256 = 3.
  for (int32_t i = 0; i < body_len; i++)
    m[static_cast<size_t>(DNW_HDR_SIZE + i)] = static_cast<uint8_t>(i * 7);
  return m;
}

// Copies the half-open range from..to, so slice(m, 0, 30) and slice(m, 30, m.size()) share no
// byte.
std::vector<uint8_t> slice(const std::vector<uint8_t> &v, size_t from, size_t to) {
  return std::vector<uint8_t>(v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(to));
}

// Gives each test a requester whose operations follow the script member. A test fills script.rx,
// calls read_hdr() and then read_body(), and looks at the members the two calls share.
class DxpScripted : public ::testing::Test {
 protected:
  void SetUp() override {
    the_script = &script;
    closes = 0;
    xp.set_ops(fake_ops());
    xp.set_socket(7);
  }
  // Takes the made-up handle away before the members are destroyed, so the transport's destructor
  // has nothing to close.
  void TearDown() override { xp.set_socket(DXP_NO_HANDLE); }

  int32_t read_hdr() { return xp.recv_hdr(&conn, &hdr, DNW_HDR_SIZE, buf, &cap, &ans, &ans_len); }
  int32_t read_body() { return xp.recv_body(&conn, &hdr, DNW_HDR_SIZE, buf, &cap, &ans, &ans_len); }

  script_t script;
  dxp_rqtcphdl_t xp;
  dnw_hdl_t conn;
  dnw_msghdr_t hdr;
  uint8_t buf[256] = {};
  // In and out: it goes in as the room in buf and comes back as the length of the message there,
  // or as 0 when the read failed or the answer got its own block. Tests must set it again before
  // the next answer.
  int32_t cap = sizeof buf;
  uint8_t *ans = nullptr;
  // Starts at -1 so that a result nobody wrote cannot pass for an empty body.
  int32_t ans_len = -1;
};

TEST_F(DxpScripted, HeaderInOneBytePiecesAcrossWouldBlockAndInterrupt) {
  std::vector<uint8_t> m = answer(10);
  for (size_t i = 0; i < DNW_HDR_SIZE; i++) {
    script.rx.push_back({{m[i]}, 0, 0, false});
    // Each of the 68 header bytes is followed by a failure, interrupted after the even ones and
    // would-block after the odd ones. Neither may end the read or lose the bytes gathered so far.
    script.rx.push_back({{}, 0, i % 2 ? OS_ERR_WOULDBLOCK : OS_ERR_INTERRUPTED, false});
  }
  script.rx.push_back({slice(m, DNW_HDR_SIZE, m.size()), 3, 0, false});  // body in pieces of 3
  ASSERT_EQ(read_hdr(), 0);
  // After the header ans_len is the length of the body alone, while total counts the header too:
  // 68 + 10 = 78. After the body cap holds that 78.
  EXPECT_EQ(ans_len, 10);
  EXPECT_EQ(hdr.total, 78);
  EXPECT_TRUE(xp.needs_conversion());  // no answer body read yet
  ASSERT_EQ(read_body(), 0);
  EXPECT_EQ(cap, 78);
  // A null ans tells the caller that the answer fitted into its own buffer.
  EXPECT_EQ(ans, nullptr);
  EXPECT_EQ(0, memcmp(buf, m.data(), m.size()));
  EXPECT_FALSE(xp.needs_conversion());  // the server's byte order is this one
}

TEST_F(DxpScripted, NeedsConversionFollowsThePeersByteOrder) {
  // The matching order comes last, so the flag must also go back to false after two foreign
  // answers.
  for (uint8_t order : {0, 2, 1}) {
    std::vector<uint8_t> m = answer(0, 0, 0, order);
    script.rx.push_back({m, 0, 0, false});
    ASSERT_EQ(read_hdr(), 0);
    cap = sizeof buf;
    ASSERT_EQ(read_body(), 0);  // a header-only answer reads nothing more
    EXPECT_EQ(xp.needs_conversion(), order != 1) << int(order);
  }
}

// The same three failures are tried in the middle of the header and in the middle of the body. The
// code must not depend on the place, and both lengths must come back as 0, so no caller uses half
// an answer.
TEST_F(DxpScripted, ReadFailuresAreClassified) {
  struct {
    step_t fail;
    int32_t code;
  } cases[] = {
      {{{}, 0, 0, true}, -30033},                  // the peer closed
      {{{}, 0, OS_ERR_CONNRESET, false}, -30034},  // reset
      {{{}, 0, OS_ERR_TIMEDOUT, false}, -30032},   // any other error
  };
  std::vector<uint8_t> m = answer(20);
  for (const auto &c : cases) {
    // In the header...
    script.rx.clear();
    // 30 of the 68 header bytes arrive before the failure.
    script.rx.push_back({slice(m, 0, 30), 0, 0, false});
    script.rx.push_back(c.fail);
    cap = sizeof buf;
    ans_len = -1;
    EXPECT_EQ(read_hdr(), c.code);
    EXPECT_EQ(cap, 0);
    EXPECT_EQ(ans, nullptr);
    EXPECT_EQ(ans_len, 0);
    // ...and in the body.
    script.rx.clear();
    // 75 bytes are the whole header and 7 of the 20 body bytes, so read_hdr() succeeds and only
    // read_body() meets the failure.
    script.rx.push_back({slice(m, 0, 75), 0, 0, false});
    script.rx.push_back(c.fail);
    cap = sizeof buf;
    ASSERT_EQ(read_hdr(), 0);
    EXPECT_EQ(read_body(), c.code);
    EXPECT_EQ(cap, 0);
    EXPECT_EQ(ans_len, 0);
  }
}

TEST_F(DxpScripted, EndOfDataIsNotReadAgainForAStaleInterrupt) {
  // The last error still says "interrupted" from an earlier call; a read of
  // 0 bytes must not take that as a reason to read again.
  script.rx.push_back({{}, 0, 0, true});
  os_set_last_error(OS_ERR_INTERRUPTED);
  EXPECT_EQ(read_hdr(), -30033);
}

TEST_F(DxpScripted, AnswerOverTheCapacityGetsABlockOfItsExactSize) {
  // 68 + 1000 = 1068 bytes do not fit into the 256 of buf, so the reader allocates a block. ans
  // and ans_len then describe the whole message, and the caller must free it.
  std::vector<uint8_t> m = answer(1000);
  script.rx.push_back({m, 100, 0, false});
  ASSERT_EQ(read_hdr(), 0);
  ASSERT_EQ(read_body(), 0);
  ASSERT_NE(ans, nullptr);
  EXPECT_EQ(ans_len, 1068);
  EXPECT_EQ(cap, 0);
  EXPECT_EQ(0, memcmp(ans, m.data(), m.size()));  // the header bytes are copied to its start
  free(ans);                                      // no pool lent: from the heap
}

TEST_F(DxpScripted, AnswerBlockIsGivenBackWhenTheBodyFails) {
  std::vector<uint8_t> m = answer(1000);
  // Of the 1068 bytes only the header and 432 body bytes arrive, so the failure comes when the
  // block is already in use.
  script.rx.push_back({slice(m, 0, 500), 0, 0, false});
  script.rx.push_back({{}, 0, 0, true});
  ASSERT_EQ(read_hdr(), 0);
  EXPECT_EQ(read_body(), -30033);  // a leak here fails the sanitizer run
  EXPECT_EQ(ans, nullptr);
  EXPECT_EQ(ans_len, 0);
}

// The transport expects request id 0. A message with id 5 is passed over, with a line on stdout,
// if its status is -30101; with any other status the read fails.
TEST_F(DxpScripted, ForeignCancelIsSkippedOtherForeignAnswersRefused) {
  fd_capture_t log(STDOUT_FILENO);
  std::vector<uint8_t> cancel = answer(0, 5, -30101);
  std::vector<uint8_t> mine = answer(4);
  script.rx.push_back({cancel, 0, 0, false});
  script.rx.push_back({mine, 0, 0, false});
  EXPECT_EQ(read_hdr(), 0);
  EXPECT_EQ(log.text(), "recv'd intr packet with wrong id \n ");
  EXPECT_EQ(ans_len, 4);
  EXPECT_EQ(hdr.request_id, 0);

  script.rx.clear();
  script.rx.push_back({answer(0, 5, 0), 0, 0, false});
  EXPECT_EQ(read_hdr(), -30010);
  // The id is right this time, so the refusal comes from the wide byte alone.
  script.rx.push_back({answer(0, 0, 0, 1, 1), 0, 0, false});
  EXPECT_EQ(read_hdr(), -30102);
  std::vector<uint8_t> bad(DNW_HDR_SIZE);
  dnw_msghdr_t h;
  msghdr_request(&h, "netfns", 1, 10, 0);
  // A total smaller than the 68-byte header would make the body length negative, so the reader
  // must reject it before working with it.
  h.total = 10;  // below a header
  msghdr_write(bad.data(), &h, 0, DNW_PROTOCOL_VERSION);
  script.rx.push_back({bad, 0, 0, false});
  EXPECT_EQ(read_hdr(), -30067);
}

TEST_F(DxpScripted, AnAnswerThatArrivesWholeIsReadInOneCall) {
  std::vector<uint8_t> m = answer(100);
  script.rx.push_back({m, 0, 0, false});
  // The counter is global and still holds the calls of earlier tests.
  recv_calls = 0;
  ASSERT_EQ(read_hdr(), 0);
  ASSERT_EQ(read_body(), 0);
  // Reading the header therefore has to ask for more than 68 bytes and keep the surplus for
  // read_body().
  EXPECT_EQ(recv_calls, 1);
  EXPECT_EQ(cap, 168);
  EXPECT_EQ(0, memcmp(buf, m.data(), m.size()));
}

// Bytes read together with one answer that belong to the next messages
// (a skipped cancel, an answer over the buffer, a header-only one) are
// handed out in order: the stream never loses its step.
TEST_F(DxpScripted, BytesReadPastAMessageStayInTheStream) {
  fd_capture_t log(STDOUT_FILENO);
  std::vector<uint8_t> first = answer(20), cancel = answer(0, 5, -30101), big = answer(1000, 0, 7),
                       last = answer(0, 0, 9), stream;
  // The four messages take 88 + 68 + 1068 + 68 = 1292 bytes, far more than buf holds, with message
  // borders in the middle of what a read returns.
  for (const auto *m : {&first, &cancel, &big, &last}) stream.insert(stream.end(), m->begin(), m->end());
  script.rx.push_back({stream, 0, 0, false});

  ASSERT_EQ(read_hdr(), 0);
  ASSERT_EQ(read_body(), 0);
  // Only the first message is counted, 68 + 20, whatever else was read along with it.
  EXPECT_EQ(cap, 88);
  EXPECT_EQ(0, memcmp(buf, first.data(), first.size()));

  cap = sizeof buf;
  ASSERT_EQ(read_hdr(), 0);  // past the foreign cancel
  EXPECT_EQ(hdr.status, 7);
  ASSERT_EQ(read_body(), 0);
  ASSERT_NE(ans, nullptr);
  EXPECT_EQ(ans_len, 1068);
  EXPECT_EQ(0, memcmp(ans, big.data(), big.size()));
  free(ans);
  ans = nullptr;

  cap = sizeof buf;
  ASSERT_EQ(read_hdr(), 0);
  EXPECT_EQ(hdr.status, 9);
  ASSERT_EQ(read_body(), 0);
  EXPECT_EQ(cap, 68);
  EXPECT_TRUE(script.rx.empty());
  EXPECT_EQ(log.text(), "recv'd intr packet with wrong id \n ");

  // Nothing is left over: the next read goes to the socket.
  script.rx.push_back({{}, 0, 0, true});
  EXPECT_EQ(read_hdr(), -30033);
}

TEST_F(DxpScripted, MessageSendLoopsOverShortSends) {
  std::vector<uint8_t> m = answer(200);
  // The message has 268 bytes. The sends take 1, 50 and 7 with a failure after each of the first
  // two, and the remaining 210 go out in one call. Each try must go on at the right offset, or
  // sent would differ from m.
  script.tx = {1, -static_cast<int32_t>(OS_ERR_WOULDBLOCK), 50, -static_cast<int32_t>(OS_ERR_INTERRUPTED), 7};
  EXPECT_EQ(xp.send_msg(&conn, nullptr, DNW_HDR_SIZE, m.data(), static_cast<int32_t>(m.size())), 0);
  EXPECT_EQ(script.sent, m);

  struct {
    uint32_t err;
    int32_t code;
  } cases[] = {{OS_ERR_CONNRESET, -30034}, {OS_ERR_TIMEDOUT, -30031}};
  for (const auto &c : cases) {
    // The failure comes after 10 bytes are gone, so the send must report it and not treat the
    // partial message as sent.
    script.tx = {10, -static_cast<int32_t>(c.err)};
    EXPECT_EQ(xp.send_msg(&conn, nullptr, DNW_HDR_SIZE, m.data(), static_cast<int32_t>(m.size())), c.code);
  }
}

TEST_F(DxpScripted, CloseLingersAndClosesOnce) {
  {
    dxp_rqtcphdl_t *t = new dxp_rqtcphdl_t(9);
    t->set_ops(fake_ops());
    delete t;
  }
  EXPECT_EQ(closes, 1);
  // Without a handle there is nothing to close, so the count stays at 1.
  dxp_rqtcphdl_t *t = new dxp_rqtcphdl_t(DXP_NO_HANDLE);
  t->set_ops(fake_ops());
  delete t;
  EXPECT_EQ(closes, 1);
}

// The base class can be used as it stands: its message calls return 1 and touch none of their null
// arguments. raw_send and notify return 0 instead, so a caller cannot tell from them that nothing
// happened.
TEST(DxpHdl, BaseDefaultsAndQueries) {
  struct plain_t : dxp_hdl_t {};
  plain_t b;
  char text[DXP_DESCRIBE_SIZE] = {};
  EXPECT_EQ(b.describe(text), 1);
  EXPECT_EQ(b.get_tls(), nullptr);
  EXPECT_EQ(b.set_socket(3), 1);
  EXPECT_EQ(b.raw_send("x", 1), 0);
  EXPECT_EQ(b.send_msg(nullptr, nullptr, 68, nullptr, 0), 1);
  EXPECT_EQ(b.recv_hdr(nullptr, nullptr, 68, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(b.recv_body(nullptr, nullptr, 68, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_FALSE(b.needs_conversion());
  EXPECT_EQ(b.xport_bytes(), 0);
  EXPECT_FALSE(b.intr_pending());
  EXPECT_EQ(b.notify(1, 2, 3), 0);

  // The handle does not fit into 32 bits, so describe() must print it at full width.
  dxp_rqtcphdl_t t(1234567890123LL);
  EXPECT_EQ(t.describe(text), 0);
  EXPECT_STREQ(text, "1234567890123");
  EXPECT_EQ(t.xport_bytes(), 4);
  EXPECT_TRUE(t.needs_conversion());
  EXPECT_FALSE(t.is_shm());
  // This object keeps the real operations, so the handle must be gone before its destructor would
  // close it.
  t.set_socket(DXP_NO_HANDLE);

  dxp_rqtcphdl_t shm(DXP_NO_HANDLE, 1);
  EXPECT_TRUE(shm.is_shm());
}

TEST(DxpHdl, RawSendOnTheSameHostChannelSendsNothing) {
  // Its handle is a pointer; truncated to a descriptor it could be any open
  // file of the process. The cancel goes on the channel's handshake socket,
  // which a channel without a handshake does not have.
  script_t s;
  the_script = &s;
  dxp_rqtcphdl_t t(DXP_NO_HANDLE, 1);
  t.init_ops(1);
  dxp_shm_t *ch = dxp_shm_new();
  t.set_socket(reinterpret_cast<dxp_handle_t>(ch));
  uint8_t msg[68] = {};
  // The call must report a transmit error here, not the 0 that would mean the cancel went out.
  EXPECT_EQ(t.raw_send(msg, sizeof msg), -30031);
  EXPECT_TRUE(s.sent.empty());
  // The test closes the channel itself, so the transport must let go of it first or it would be
  // closed twice.
  t.set_socket(DXP_NO_HANDLE);
  dxp_shm_close(ch);
}

// --- the replier ---------------------------------------------------------------------

class DxpReplier : public DxpScripted {
 protected:
  void SetUp() override {
    // The base goes first because it sets the_script, which the replier's operations use as well.
    // Both transports share one script, buffer and header, so a test should read through one of
    // them at a time.
    DxpScripted::SetUp();
    rp.set_ops(fake_ops());
    rp.set_socket(8);
  }
  void TearDown() override {
    rp.set_socket(DXP_NO_HANDLE);
    DxpScripted::TearDown();
  }
  int32_t rp_hdr() { return rp.recv_hdr(&conn, &hdr, DNW_HDR_SIZE, buf, &cap, &ans, &ans_len); }
  dxp_rptcphdl_t rp;
};

TEST_F(DxpReplier, RequestHeaderSplitAcrossReadsIsAssembled) {
  std::vector<uint8_t> m = answer(12);
  // The header is cut at byte 30 with a would-block in between. The last step holds the other 38
  // header bytes and the 12 body bytes, handed out 5 at a time at most.
  script.rx.push_back({slice(m, 0, 30), 0, 0, false});
  script.rx.push_back({{}, 0, OS_ERR_WOULDBLOCK, false});
  script.rx.push_back({slice(m, 30, m.size()), 5, 0, false});
  EXPECT_EQ(rp_hdr(), 0);
  EXPECT_EQ(ans_len, 12);
  EXPECT_EQ(rp.recv_body(&conn, &hdr, DNW_HDR_SIZE, buf, &cap, &ans, &ans_len), 0);
  EXPECT_EQ(0, memcmp(buf, m.data(), m.size()));
}

TEST_F(DxpReplier, CancelMessagesAreSkippedFailuresClassified) {
  fd_capture_t err(STDERR_FILENO);
  // Unlike the requester, the replier skips a cancel that carries the id 0 as well, and notes it
  // on stderr.
  script.rx.push_back({answer(0, 0, -30101), 0, 0, false});
  script.rx.push_back({answer(3), 0, 0, false});
  EXPECT_EQ(rp_hdr(), 0);
  EXPECT_EQ(ans_len, 3);
  EXPECT_EQ(err.text(), "cancel pkt recv'd in peek \n");

  struct {
    step_t fail;
    int32_t code;
  } cases[] = {{{{}, 0, 0, true}, -30033},
               {{{}, 0, OS_ERR_INTERRUPTED, false}, -30101},
               {{{}, 0, OS_ERR_CONNRESET, false}, -30032}};
  for (const auto &c : cases) {
    script.rx.clear();
    script.rx.push_back({slice(answer(0), 0, 10), 0, 0, false});
    script.rx.push_back(c.fail);
    EXPECT_EQ(rp_hdr(), c.code);
  }
  // The replier's send reports a reset as a transmit error.
  script.tx = {-static_cast<int32_t>(OS_ERR_CONNRESET)};
  uint8_t m[68] = {};
  EXPECT_EQ(rp.send_msg(&conn, nullptr, 68, m, 68), -30031);
}

std::deque<int32_t> wait_results;
int32_t wait_calls = 0;
// Plays back wait_results one per call and returns -1 for ever once they run out, which is how the
// last case gets its ten failed rounds.
int32_t fake_wait(const dxp_handle_t *, int32_t, const dxp_handle_t *, int32_t, const dxp_handle_t *, int32_t,
                  int32_t seconds) {
  wait_calls++;
  EXPECT_EQ(seconds, 50);
  int32_t r = wait_results.empty() ? -1 : wait_results.front();
  if (!wait_results.empty()) wait_results.pop_front();
  return r;
}

// A positive result means data and ends the wait with 0. A 0 or a -2 fails at once, while a -1 is
// tried again, ten rounds at most: {-1, -1, 3} succeeds on the third call.
TEST(DxpReplierWait, RoundsBeforeAHeaderRead) {
  struct {
    std::deque<int32_t> results;
    int32_t code;
    int32_t calls;
  } cases[] = {
      {{1}, 0, 1},           {{-1, -1, 3}, 0, 3}, {{0}, -30067, 1},
      {{-1, -2}, -30067, 2}, {{}, -30067, 10},  // ten failed rounds
  };
  for (auto &c : cases) {
    dxp_rptcphdl_t rp(4);
    dxp_ops_t o = *dxp_socket_ops();
    o.wait = fake_wait;
    rp.set_ops(o);
    wait_results = c.results;
    wait_calls = 0;
    EXPECT_EQ(rp.wait_data(), c.code);
    EXPECT_EQ(wait_calls, c.calls);
    // Only wait was replaced, so the destructor would close descriptor 4 of the process for real.
    rp.set_socket(DXP_NO_HANDLE);
  }
}

// Options are read in order, and a later h, q or s replaces an earlier one: h 5 followed by q
// leaves no handle and fails, while q followed by h 5 gives handle 5. A lower-case s also marks
// the same-host channel. S only sets option_no, and the unknown x is passed over.
TEST(DxpReplierFactory, TheLastOfHQSDecides) {
  auto opt = [](int32_t letter, const char *value) {
    dxp_opt_t o;
    o.letter = letter;
    snprintf(o.value, sizeof o.value, "%s", value);
    return o;
  };
  struct {
    std::vector<dxp_opt_t> opts;
    int32_t code;
    dxp_handle_t handle;
    bool shm;
    int32_t option_no;
  } cases[] = {
      {{}, -20024, 0, false, 0},
      {{opt('S', "12")}, -20024, 0, false, 0},
      {{opt('h', "5"), opt('q', "")}, -20024, 0, false, 0},
      {{opt('q', ""), opt('h', "5"), opt('S', "12")}, 0, 5, false, 12},
      {{opt('s', "6"), opt('x', "?")}, 0, 6, true, 0},
  };
  for (auto &c : cases) {
    // Starts as a non-null value so that the test can see the factory clear it on failure.
    dxp_hdl_t *out = reinterpret_cast<dxp_hdl_t *>(1);
    EXPECT_EQ(dxp_rp_create(static_cast<int32_t>(c.opts.size()), c.opts.data(), nullptr, &out), c.code);
    if (c.code != 0) {
      EXPECT_EQ(out, nullptr);
      continue;
    }
    auto *rp = static_cast<dxp_rptcphdl_t *>(out);
    EXPECT_EQ(rp->get_handle(), c.handle);
    EXPECT_EQ(rp->is_shm(), c.shm);
    EXPECT_EQ(rp->option_no, c.option_no);
    // 5 and 6 are only numbers from the options, not something this test opened, so they are taken
    // away before the delete can close them.
    rp->set_socket(DXP_NO_HANDLE);
    delete rp;
  }
}

int64_t owner_seen[3] = {};
void owner_cb(int64_t a, int64_t b, int64_t c) {
  owner_seen[0] = a;
  owner_seen[1] = b;
  owner_seen[2] = c;
}

// The owner's callback gets the three values of notify() unchanged. Deleting the transport calls
// it once more with -1 first, so the callback must still be valid at that time.
TEST(DxpReplierFactory, OwnerHearsNotifyAndTheEnd) {
  auto *rp = new dxp_rptcphdl_t(0, nullptr, owner_cb, nullptr);
  EXPECT_EQ(rp->notify(4, 5, 6), 0);
  EXPECT_EQ(owner_seen[2], 6);
  delete rp;
  EXPECT_EQ(owner_seen[0], -1);
}

}  // namespace
