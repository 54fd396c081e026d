// The 68-byte message header as the receiver checks it: any 68 bytes are
// accepted with a body length of 0 or more, or refused with one of the
// receiver's codes; a name is never longer than 32 characters.
#include <cstring>

#include "fuzz/fuzz_util.h"
#include "net/dnw_msghdr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::input_t in(data, size);
  int32_t request_id = static_cast<int32_t>(in.pick(3)) - 1;
  if (in.left() < static_cast<size_t>(DNW_HDR_SIZE)) return 0;
  const uint8_t *msg = in.pos;

  dnw_msghdr_t hdr;
  int32_t body = -7;
  int32_t rc = msghdr_accept(msg, request_id, &hdr, &body);
  switch (rc) {
    case 0:
      if (body < 0 || body != hdr.total - DNW_HDR_SIZE || hdr.request_id != request_id)
        fuzz::fail("accepted header", body, hdr.total);
      break;
    case DNW_HDR_SKIP:
      if (hdr.status != DSN_ERR_INTERRUPTED) fuzz::fail("skipped header", hdr.status, 0);
      break;
    case DSN_ERR_IFACE:
    case DSN_ERR_WIDECHAR:
    case DSN_ERR_REPLY:
      break;
    default:
      fuzz::fail("msghdr_accept result", rc, 0);
  }
  if (strlen(hdr.name) > static_cast<size_t>(DNW_NAME_MAX)) fuzz::fail("name length", 0, 0);

  // What was read must survive a write and a second read unchanged.
  if (rc == 0) {
    int32_t flag = msghdr_flag_of(msg);
    uint8_t again[DNW_HDR_SIZE] = {};
    msghdr_put(again + DNW_HDR_OFFSET, &hdr, flag);
    dnw_msghdr_t back;
    if (msghdr_get(again + DNW_HDR_OFFSET, &back, flag) != 0 || back.total != hdr.total ||
        back.status != hdr.status || back.op != hdr.op || strcmp(back.name, hdr.name) != 0)
      fuzz::fail("header round trip", back.total, hdr.total);
  }
  return 0;
}
