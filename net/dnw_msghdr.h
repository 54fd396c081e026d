// The 68 bytes that begin every message, request or answer.
//
// A 4-byte prefix (conversion flag, sender's byte-order code, wide-character
// marker, one unused byte), 4 transport bytes this module never touches, and
// the 60-byte header at offset 8 that names the interface, its version and
// the operation and carries the total length and the status. The conversion
// flag in byte 0 decides the byte order of every unit of the message. The
// writer checks nothing (interface names are at most 32 characters); the
// reader refuses a header that could not have been written (-30067).
#pragma once

#include <cstdint>

constexpr int32_t DNW_PREFIX_SIZE = 4;
constexpr int32_t DNW_XPORT_SIZE = 4;      // the transport's bytes at offset 4
constexpr int32_t DNW_HDR_OFFSET = 8;      // the 60-byte header
constexpr int32_t DNW_HDR_BODY_SIZE = 60;  // total, protocol, id, name slot (4 + 32), version, op, status
constexpr int32_t DNW_HDR_SIZE = 68;       // prefix + transport + header; the body starts here
constexpr int32_t DNW_NAME_MAX = 32;
constexpr int32_t DNW_NAME_SLOT = 36;  // name length unit + 32 name bytes
constexpr uint8_t DNW_BYTE_ORDER_LOCAL = 1;
constexpr uint8_t DNW_WIDE_LOCAL = 0;
constexpr int32_t DNW_PROTOCOL_WORD = 0x39000579;  // low 24 bits: protocol version 1401
constexpr int32_t DNW_REQUEST_ID = 0;
constexpr int32_t DNW_HDR_SKIP = 1;  // msghdr_accept: a foreign cancel, read the next

// An object a header may own; none in this system.
class dnw_msghdr_obj_t {
 public:
  virtual ~dnw_msghdr_obj_t() = default;
};

struct dnw_msghdr_t {
  dnw_msghdr_obj_t *obj = nullptr;  // owned
  int32_t total = 0;                // bytes of the whole message, these 68 included
  int32_t protocol = 0;
  int32_t request_id = 0;
  char name[DNW_NAME_MAX + 1] = {};
  int32_t version = 0;
  int16_t op = 0;
  int32_t status = 0;
};

dnw_msghdr_t *msghdr_clear(dnw_msghdr_t *hdr);

// Kept for callers outside the tool; no road of qrun calls this.
// Deletes the owned object, if any, and clears the pointer.
void msghdr_release(dnw_msghdr_t *hdr);

// Writes the 60 header bytes at `out` (offset 8 of a message). The 32 - n
// bytes of the name slot behind the name are not written. 0.
int32_t msghdr_put(uint8_t *out, const dnw_msghdr_t *hdr, int32_t flag);
// Reads the 60 header bytes at `in` -> 0 or -30067: a name longer than 32
// (the name, version, operation and status are then not read) or a total
// below 68 (which would give a negative body).
int32_t msghdr_get(const uint8_t *in, dnw_msghdr_t *hdr, int32_t flag);
// A counted interface name alone (at most 32 characters into 33 bytes);
// *len gets the length -> 0 or -30067. `in` must hold 36 bytes.
int32_t msghdr_get_name(const uint8_t *in, char *out, int32_t *len, int32_t flag);
// Bytes 0..2 of a message: flag, local byte-order code 1, wide marker 0.
void msghdr_prefix_put(uint8_t *msg, const uint8_t *flag);

inline uint8_t msghdr_flag_of(const uint8_t *msg) { return msg[0]; }
inline uint8_t msghdr_byte_order_of(const uint8_t *msg) { return msg[1]; }
inline uint8_t msghdr_wide_of(const uint8_t *msg) { return msg[2]; }

// --- the sender's rules ------------------------------------------------------------

// Kept for callers outside the tool; no road of qrun calls this.
// The conversion flag of an outgoing message: 1 below protocol 1401, else 0
// when the peer's byte-order code is 1 and 1 otherwise. A cancel message
// always takes the byte-order rule.
int32_t msghdr_choose_flag(int32_t peer_version, uint8_t peer_byte_order, bool cancel);

// A cleared header for a request: total 68 + body, the protocol word,
// request id 0, the interface, its version, the operation, status 0.
void msghdr_request(dnw_msghdr_t *hdr, const char *iface, int32_t version, int16_t op, int32_t body_len);
// Writes the header at offset 8 and the prefix: towards a peer of 1401 or
// later the local prefix, else the flag and two zero bytes.
void msghdr_write(uint8_t *msg, const dnw_msghdr_t *hdr, int32_t flag, int32_t peer_version);
// The 68-byte cancel message: name "  ", version 0, operation 0, status
// -30101, with the local prefix.
void msghdr_cancel(uint8_t *msg, int32_t flag);

// --- the receiver's rules ----------------------------------------------------------

// Checks the 68 bytes just read for the transport whose request id is
// `request_id` -> 0 (accepted: *body_len is total - 68), DNW_HDR_SKIP (a
// cancel message of a foreign request, logged: read the next header), -30067
// (header refused), -30102 (the peer's wide-character marker) or -30010
// (another request's answer). After a negative result the stream is out of
// step: the caller marks the connection broken.
int32_t msghdr_accept(const uint8_t *msg, int32_t request_id, dnw_msghdr_t *hdr, int32_t *body_len);
