/*
 * Pins the 68-byte message header byte for byte, then checks how a received one is accepted or
 * refused. A header is made in two steps: msghdr_request fills a dnw_msghdr_t, and msghdr_write
 * lays it out in a buffer prefilled with FILL, so that bytes left unwritten can be told apart. The
 * first 8 bytes are a prefix, and its first byte is the flag by which the integers behind it are
 * read, 1 for big-endian and 0 for little-endian.
 */
#include "net/dnw_msghdr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/dsn_msh.h"
#include "tests/net/wire_test_util.h"
#include "tests/support/fd_capture.h"

using namespace wire_test;

namespace {

// 26 bytes of the name slot behind a 6-character name are never written.
const std::string unwritten26 =
    "?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ??";

// The result is 68 bytes long whatever body_len is: the body is counted in the header's total but
// not appended.
std::vector<uint8_t> request_message(int32_t flag, int32_t peer_version, const char *iface, int16_t op,
                                     int32_t body_len) {
  std::vector<uint8_t> msg(DNW_HDR_SIZE, FILL);
  dnw_msghdr_t hdr;
  msghdr_request(&hdr, iface, 10, op, body_len);
  msghdr_write(msg.data(), &hdr, flag, peer_version);
  return msg;
}

// The total is 68 + 100 = 168, or 0xA8. The low three bytes of the protocol word hold 0x579 =
// 1401. The name is its length and a 32-byte slot, with no terminator written behind it.
TEST(MessageHeader, Operation13WithA100ByteBodyUnderFlag1) {
  std::vector<uint8_t> msg = request_message(1, 1401, "netfns", 13, 100);
  EXPECT_TRUE(
      matches(msg.data(), msg.size(),
              golden("01 01 00 ?? | ?? ?? ?? ?? | 00 00 00 A8 | 39 00 05 79 | 00 00 00 00 | 00 00 00 06"
                     "'netfns'" +
                     unwritten26 + "| 00 00 00 0A | 00 00 00 0D | 00 00 00 00")));
}

TEST(MessageHeader, TheSameUnderFlag0IsLittleEndian) {
  std::vector<uint8_t> msg = request_message(0, 1401, "netfns", 13, 100);
  EXPECT_TRUE(
      matches(msg.data(), msg.size(),
              golden("00 01 00 ?? | ?? ?? ?? ?? | A8 00 00 00 | 79 05 00 39 | 00 00 00 00 | 06 00 00 00"
                     "'netfns'" +
                     unwritten26 + "| 0A 00 00 00 | 0D 00 00 00 | 00 00 00 00")));
}

// A peer of 1400 gets 0 in the second byte, where 1401 gets 1. Byte 3 still holds FILL because the
// writer skips it.
TEST(MessageHeader, OldPeerGetsZeroPrefixBytesAndBigEndian) {
  int32_t flag = msghdr_choose_flag(1400, 1, false);
  EXPECT_EQ(flag, 1);
  std::vector<uint8_t> msg = request_message(flag, 1400, "netfns", 2, 0);
  EXPECT_EQ(msg[0], 1);
  EXPECT_EQ(msg[1], 0);
  EXPECT_EQ(msg[2], 0);
  EXPECT_EQ(msg[3], FILL);
}

// Flag 0 needs byte order 1 together with either a peer of at least 1401 or a cancel: 1400 with
// order 1 gives 1, but gives 0 once the cancel argument is true.
TEST(MessageHeader, FlagChoice) {
  struct case_t {
    int32_t peer;
    uint8_t order;
    bool cancel;
    int32_t flag;
  } cases[] = {{1400, 1, false, 1}, {1401, 1, false, 0}, {1401, 0, false, 1},
               {1500, 1, false, 0}, {1400, 1, true, 0},  {1399, 0, true, 1}};
  for (const case_t &c : cases)
    EXPECT_EQ(msghdr_choose_flag(c.peer, c.order, c.cancel), c.flag) << c.peer << "/" << int(c.order);
}

// FF FF 8A 6B is the status -30101. Accepting the message returns 0 all the same, so a caller has
// to look for the cancel in hdr.status and not in the result.
TEST(MessageHeader, CancelMessageIs68Bytes) {
  std::vector<uint8_t> msg(DNW_HDR_SIZE, FILL);
  msghdr_cancel(msg.data(), 1);
  std::string unwritten30;
  for (int i = 0; i < 30; ++i) unwritten30 += "?? ";
  EXPECT_TRUE(
      matches(msg.data(), msg.size(),
              golden("01 01 00 ?? | ?? ?? ?? ?? | 00 00 00 44 | 39 00 05 79 | 00 00 00 00 | 00 00 00 02"
                     "'  '" +
                     unwritten30 + "| 00 00 00 00 | 00 00 00 00 | FF FF 8A 6B")));
  dnw_msghdr_t hdr;
  int32_t body = -1;
  EXPECT_EQ(msghdr_accept(msg.data(), 0, &hdr, &body), 0);
  EXPECT_EQ(body, 0);
  EXPECT_EQ(hdr.status, DSN_ERR_INTERRUPTED);
  EXPECT_STREQ(hdr.name, "  ");
}

// The netinit request that finds the server: header and the two counted
// strings of its body.
TEST(MessageHeader, FindServerRequestForMydbAndSysadm) {
  for (int32_t flag : {1, 0}) {
    // A string is a 4-byte length and its characters, padded to a multiple of 4: 8 bytes for
    // "mydb", 4 + 6 + 2 = 12 for "SYSADM". The total is 68 + 20 = 88, or 0x58.
    const int32_t body = get_size_str("mydb") + get_size_str("SYSADM");
    std::vector<uint8_t> msg(DNW_HDR_SIZE + body, FILL);
    dnw_msghdr_t hdr;
    msghdr_request(&hdr, "netinit", 10, 2, body);
    msghdr_write(msg.data(), &hdr, flag, 1401);
    int32_t n = msh_string(nullptr, msg.data() + DNW_HDR_SIZE, "mydb", flag);
    n += msh_string(nullptr, msg.data() + DNW_HDR_SIZE + n, "SYSADM", flag);
    ASSERT_EQ(n, 20);
    std::string unwritten25;
    for (int i = 0; i < 25; ++i) unwritten25 += "?? ";
    const std::string be =
        "01 01 00 ?? | ?? ?? ?? ?? | 00 00 00 58 | 39 00 05 79 | 00 00 00 00 | 00 00 00 07 'netinit'" +
        unwritten25 +
        "| 00 00 00 0A | 00 00 00 02 | 00 00 00 00 | 00 00 00 04 'mydb' | 00 00 00 06 'SYSADM' ?? ??";
    const std::string le =
        "00 01 00 ?? | ?? ?? ?? ?? | 58 00 00 00 | 79 05 00 39 | 00 00 00 00 | 07 00 00 00 'netinit'" +
        unwritten25 +
        "| 0A 00 00 00 | 02 00 00 00 | 00 00 00 00 | 04 00 00 00 'mydb' | 06 00 00 00 'SYSADM' ?? ??";
    EXPECT_TRUE(matches(msg.data(), msg.size(), golden(flag == 1 ? be : le))) << flag;
  }
}

TEST(MessageHeader, PutAndGetRoundTrip) {
  // msghdr_put starts at the total, without the prefix, so the flag must be handed to both calls.
  // The negative op and status show that signs survive.
  for (int32_t flag : {0, 1}) {
    dnw_msghdr_t out;
    msghdr_request(&out, "vdfns", 10, -3, 40);
    out.request_id = 9;
    out.status = -12345;
    uint8_t buf[DNW_HDR_BODY_SIZE];
    EXPECT_EQ(msghdr_put(buf, &out, flag), 0);
    dnw_msghdr_t in;
    EXPECT_EQ(msghdr_get(buf, &in, flag), 0);
    EXPECT_EQ(in.total, 108);
    EXPECT_EQ(in.protocol, DNW_PROTOCOL_WORD);
    EXPECT_EQ(in.request_id, 9);
    EXPECT_STREQ(in.name, "vdfns");
    EXPECT_EQ(in.version, 10);
    EXPECT_EQ(in.op, -3);
    EXPECT_EQ(in.status, -12345);
  }
}

// A received header: the receiver's rules in their order.
TEST(MessageHeader, ReceiverRules) {
  // A foreign request id alone does not decide: with status -30101 the message is skipped, with
  // status 0 it is an error.
  struct case_t {
    const char *what;
    int32_t request_id, status, total, name_len;
    uint8_t wide;
    int32_t result;
  } cases[] = {
      {"accepted", 0, 0, 100, 6, 0, 0},
      {"server status passes", 0, -20066, 68, 6, 0, 0},
      {"foreign cancel skipped", 5, -30101, 68, 2, 0, DNW_HDR_SKIP},
      {"foreign answer", 5, 0, 68, 6, 0, DSN_ERR_REPLY},
      {"wide peer", 0, 0, 68, 6, 1, DSN_ERR_WIDECHAR},
      {"name of 33", 0, 0, 68, 33, 0, DSN_ERR_IFACE},
      {"total below 68", 0, 0, 67, 6, 0, DSN_ERR_IFACE},
      {"total 0", 0, 0, 0, 6, 0, DSN_ERR_IFACE},
      {"negative total", 0, 0, -4, 6, 0, DSN_ERR_IFACE},
  };
  for (const case_t &c : cases) {
    for (int32_t flag : {0, 1}) {
      // Each case starts from a valid message and overwrites fields at their offsets behind the
      // prefix; the wide-character mark lies in the prefix itself.
      std::vector<uint8_t> msg = request_message(flag, 1401, "netfns", 5, 0);
      uint8_t *h = msg.data() + DNW_HDR_OFFSET;
      dsn_put32(h + 0, static_cast<uint32_t>(c.total), flag);
      dsn_put32(h + 8, static_cast<uint32_t>(c.request_id), flag);
      dsn_put32(h + 12, static_cast<uint32_t>(c.name_len), flag);
      dsn_put32(h + 56, static_cast<uint32_t>(c.status), flag);
      msg[2] = c.wide;
      dnw_msghdr_t hdr;
      int32_t body = -1;
      fd_capture_t out(1);
      EXPECT_EQ(msghdr_accept(msg.data(), 0, &hdr, &body), c.result) << c.what << " flag " << flag;
      std::string logged = out.text();
      if (c.result == DNW_HDR_SKIP)
        EXPECT_EQ(logged, "recv'd intr packet with wrong id \n ") << c.what;
      else
        EXPECT_EQ(logged, "") << c.what;
      if (c.result == 0) {
        EXPECT_EQ(body, c.total - 68) << c.what;
      }
    }
  }
}

TEST(MessageHeader, NameReaderAlone) {
  uint8_t slot[DNW_NAME_SLOT] = {};
  dsn_put32(slot, 7, 1);
  memcpy(slot + 4, "netinit", 7);
  char name[DNW_NAME_MAX + 1];
  int32_t len = 0;
  EXPECT_EQ(msghdr_get_name(slot, name, &len, 1), 0);
  EXPECT_STREQ(name, "netinit");
  // A length of 40 exceeds the slot's 32 characters and is refused, yet it is still reported.
  dsn_put32(slot, 40, 1);
  EXPECT_EQ(msghdr_get_name(slot, name, &len, 1), DSN_ERR_IFACE);
  EXPECT_EQ(len, 40);
}

TEST(MessageHeader, ReleaseDeletesTheOwnedObject) {
  // Static because a member function of a local struct cannot use an automatic variable of the
  // enclosing function.
  static int deleted = 0;
  struct owned_t : dnw_msghdr_obj_t {
    ~owned_t() override { ++deleted; }
  };
  dnw_msghdr_t hdr;
  hdr.obj = new owned_t;
  msghdr_release(&hdr);
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(hdr.obj, nullptr);
  msghdr_release(&hdr);
  EXPECT_EQ(deleted, 1);
}

}  // namespace
