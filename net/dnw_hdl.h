// The handle of one server connection, as far as the wire codecs need it.
//
// This is the start of the connection object: the status word in which every
// codec and stub leaves its outcome (0 for success), the request heap lent for
// one remote call (allocating decoders take their blocks from it), and the
// peer's protocol version that picks old wire forms. The transport, the send
// buffer and the request/answer cycle join this class later. Objects start
// zero-filled; one call at a time uses the status word and the heap.
#pragma once

#include <cstdint>

struct hm_hdl_t;

constexpr int32_t DNW_PROTOCOL_VERSION = 1401;  // the version this client speaks

class dnw_hdl_t {
 public:
  dnw_hdl_t() = default;
  dnw_hdl_t(const dnw_hdl_t &) = delete;
  dnw_hdl_t &operator=(const dnw_hdl_t &) = delete;
  virtual ~dnw_hdl_t() = default;

  hm_hdl_t *get_pool() const { return pool; }
  int32_t set_pool(hm_hdl_t *holder) {
    pool = holder;
    return 0;
  }

  int32_t status = 0;                           // outcome of the last exchange or codec
  hm_hdl_t *pool = nullptr;                     // lent request heap, or null
  int32_t peer_version = DNW_PROTOCOL_VERSION;  // from the logon's final answer
};

// 0, or 1 for a null connection.
int32_t dnw_set_status(dnw_hdl_t *conn, int32_t status);
// 0 for a null connection.
int32_t dnw_get_status(const dnw_hdl_t *conn);
// The peer's protocol version; this client's own for a null connection.
int32_t dnw_peer_version(const dnw_hdl_t *conn);
// The lent request heap, or null.
hm_hdl_t *dnw_get_pool(const dnw_hdl_t *conn);
