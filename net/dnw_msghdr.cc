// message := flag:u8 byte_order:u8 wide:u8 unused:u8      (offset 0)
//            transport:u32                                 (offset 4, not ours)
//            total:unit protocol:unit request_id:unit      (offset 8)
//            name_len:unit name[name_len] unwritten[32 - name_len]
//            version:unit op:unit(int16, sign-extended) status:unit
//            body                                          (offset 68)
#include "net/dnw_msghdr.h"

#include <cstdio>
#include <cstring>

#include "net/dnw_hdl.h"
#include "net/dsn_msh.h"
#include "public/generic/tpe_log.h"

// Offsets inside the 60 header bytes.
enum : int32_t {
  HDR_TOTAL = 0,
  HDR_PROTOCOL = 4,
  HDR_REQUEST_ID = 8,
  HDR_NAME = 12,
  HDR_VERSION = HDR_NAME + DNW_NAME_SLOT,  // 48
  HDR_OP = HDR_VERSION + 4,                // 52
  HDR_STATUS = HDR_OP + 4,                 // 56
};
static_assert(HDR_STATUS + 4 == DNW_HDR_BODY_SIZE, "the header is 60 bytes");
static_assert(DNW_HDR_OFFSET + DNW_HDR_BODY_SIZE == DNW_HDR_SIZE, "the body starts at 68");

// Drops the `obj` pointer without deleting it, so a header that owns an object has to pass through
// `msghdr_release` first. Only the first name byte is zeroed, which is enough for code that reads
// the name as a C string.
dnw_msghdr_t *msghdr_clear(dnw_msghdr_t *hdr) {
  hdr->obj = nullptr;
  hdr->total = 0;
  hdr->protocol = 0;
  hdr->request_id = 0;
  hdr->name[0] = 0;
  hdr->version = 0;
  hdr->op = 0;
  hdr->status = 0;
  return hdr;
}

void msghdr_release(dnw_msghdr_t *hdr) {
  if (hdr == nullptr) return;
  // Deleting null does nothing, and clearing the pointer afterwards makes a second release
  // harmless.
  delete hdr->obj;
  hdr->obj = nullptr;
}

int32_t msghdr_put(uint8_t *out, const dnw_msghdr_t *hdr, int32_t flag) {
  msh_int(nullptr, out + HDR_TOTAL, &hdr->total, flag);
  msh_int(nullptr, out + HDR_PROTOCOL, &hdr->protocol, flag);
  msh_int(nullptr, out + HDR_REQUEST_ID, &hdr->request_id, flag);
  // The name may be shorter than its slot, but the units behind it stay at fixed offsets: the slot
  // covers 12 to 47, so the version lands at 48 for a name of any length.
  msh_bytes_len(nullptr, out + HDR_NAME, hdr->name, static_cast<int32_t>(strlen(hdr->name)), flag);
  msh_int(nullptr, out + HDR_VERSION, &hdr->version, flag);
  msh_short(nullptr, out + HDR_OP, &hdr->op, flag);
  msh_int(nullptr, out + HDR_STATUS, &hdr->status, flag);
  return 0;
}

int32_t msghdr_get_name(const uint8_t *in, char *out, int32_t *len, int32_t flag) {
  uint32_t n = dsn_get32(in, flag);
  *len = static_cast<int32_t>(n);
  // The length is compared unsigned, so 0xFFFFFFFF counts as a huge value and not as -1, and is
  // refused before the copy. `*len` already holds the refused length.
  if (n > static_cast<uint32_t>(DNW_NAME_MAX)) return DSN_ERR_IFACE;
  memcpy(out, in + DSN_UNIT, n);
  out[n] = 0;
  return 0;
}

int32_t msghdr_get(const uint8_t *in, dnw_msghdr_t *hdr, int32_t flag) {
  hdr->total = static_cast<int32_t>(dsn_get32(in + HDR_TOTAL, flag));
  hdr->protocol = static_cast<int32_t>(dsn_get32(in + HDR_PROTOCOL, flag));
  hdr->request_id = static_cast<int32_t>(dsn_get32(in + HDR_REQUEST_ID, flag));
  int32_t len = 0;
  if (msghdr_get_name(in + HDR_NAME, hdr->name, &len, flag) != 0) return DSN_ERR_IFACE;
  hdr->version = static_cast<int32_t>(dsn_get32(in + HDR_VERSION, flag));
  // Only the low 16 bits count: 0x0000FFFF and 0xFFFFFFFF both give operation -1.
  hdr->op = static_cast<int16_t>(dsn_get32(in + HDR_OP, flag));
  hdr->status = static_cast<int32_t>(dsn_get32(in + HDR_STATUS, flag));
  // A total below the header's own size would make the body length negative.
  if (hdr->total < DNW_HDR_SIZE) return DSN_ERR_IFACE;
  return 0;
}

void msghdr_prefix_put(uint8_t *msg, const uint8_t *flag) {
  msg[0] = *flag;
  msg[1] = DNW_BYTE_ORDER_LOCAL;
  msg[2] = DNW_WIDE_LOCAL;
}

int32_t msghdr_choose_flag(int32_t peer_version, uint8_t peer_byte_order, bool cancel) {
  // A peer of version 1400 with byte-order code 1 gets flag 1 for an ordinary message, but 0 for a
  // cancel, which skips this test.
  if (!cancel && peer_version < DNW_PROTOCOL_VERSION) return DSN_FLAG_BIG_ENDIAN;
  return peer_byte_order == DNW_BYTE_ORDER_LOCAL ? 0 : DSN_FLAG_BIG_ENDIAN;
}

void msghdr_request(dnw_msghdr_t *hdr, const char *iface, int32_t version, int16_t op, int32_t body_len) {
  msghdr_clear(hdr);
  hdr->total = DNW_HDR_SIZE + body_len;
  hdr->protocol = DNW_PROTOCOL_WORD;
  hdr->request_id = DNW_REQUEST_ID;
  // Every request passes here: a copy cut as "%s" would, not a formatted print.
  if (iface != nullptr) {
    // At most 32 characters are taken, so a 40-character name loses its last 8 and the terminator
    // still fits in the 33 bytes. A null name keeps the empty string left by `msghdr_clear`.
    size_t n = strnlen(iface, sizeof hdr->name - 1);
    memcpy(hdr->name, iface, n);
    hdr->name[n] = '\0';
  }
  hdr->version = version;
  hdr->op = op;
  hdr->status = 0;
}

void msghdr_write(uint8_t *msg, const dnw_msghdr_t *hdr, int32_t flag, int32_t peer_version) {
  // Bytes 3 to 7 are written by neither this call nor the prefix code below, so they keep what the
  // buffer held.
  msghdr_put(msg + DNW_HDR_OFFSET, hdr, flag);
  uint8_t f = static_cast<uint8_t>(flag);
  if (peer_version >= DNW_PROTOCOL_VERSION) {
    msghdr_prefix_put(msg, &f);
  } else {
    msg[0] = f;
    msg[1] = 0;
    msg[2] = 0;
  }
}

void msghdr_cancel(uint8_t *msg, int32_t flag) {
  dnw_msghdr_t hdr;
  msghdr_request(&hdr, "  ", 0, 0, 0);
  // This has to follow `msghdr_request`, which sets the status to 0.
  hdr.status = DSN_ERR_INTERRUPTED;
  msghdr_write(msg, &hdr, flag, DNW_PROTOCOL_VERSION);
}

int32_t msghdr_accept(const uint8_t *msg, int32_t request_id, dnw_msghdr_t *hdr, int32_t *body_len) {
  // The flag comes first because no unit of the header can be decoded without it.
  int32_t flag = msghdr_flag_of(msg);
  if (msghdr_get(msg + DNW_HDR_OFFSET, hdr, flag) != 0) return DSN_ERR_IFACE;
  *body_len = hdr->total - DNW_HDR_SIZE;
  // By this point `hdr` and `*body_len` are filled, so a caller can still use the header's fields
  // after this refusal.
  if (msghdr_wide_of(msg) != DNW_WIDE_LOCAL) return DSN_ERR_WIDECHAR;
  if (hdr->request_id == request_id) return 0;
  // With `request_id` 5, a header of id 0 and status -30101 is skipped, while the same id with
  // status 0 is an error. A cancel that carries the expected id has already been accepted above.
  if (hdr->status != DSN_ERR_INTERRUPTED) return DSN_ERR_REPLY;
  tpe_log(0, "recv'd intr packet with wrong id \n ");
  fflush(stdout);
  return DNW_HDR_SKIP;
}
