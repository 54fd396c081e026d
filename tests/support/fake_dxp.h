// A scripted transport for the connection tests: the answer bytes come from a
// script in pieces of a chosen size, the stream can close or reset at a chosen
// offset, the header read can stall until a cancel message arrives, and every
// message sent is kept. Reads follow the requester's rules (68-byte header
// with its checks, a large answer in a block of its own).
#pragma once

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "net/dnw_hdl.h"
#include "net/dnw_msghdr.h"
#include "net/dsn_msh.h"
#include "net/sockets/dxp_hdl.h"

namespace fake_dxp {

using bytes_t = std::vector<uint8_t>;

// One answer: the 68-byte header (flag, byte order `order`, wide marker
// `wide`) and the body.
inline bytes_t answer(const bytes_t &body, int32_t status = 0, uint8_t flag = 0,
                      int32_t protocol = DNW_PROTOCOL_WORD, int32_t request_id = 0, uint8_t order = 1,
                      uint8_t wide = 0, const char *name = "netfns") {
  bytes_t m(DNW_HDR_SIZE + body.size(), 0);
  dnw_msghdr_t h;
  h.total = static_cast<int32_t>(m.size());
  h.protocol = protocol;
  h.request_id = request_id;
  snprintf(h.name, sizeof h.name, "%s", name);
  h.version = 10;
  h.status = status;
  msghdr_put(m.data() + DNW_HDR_OFFSET, &h, flag);
  m[0] = flag;
  m[1] = order;
  m[2] = wide;
  if (!body.empty()) memcpy(m.data() + DNW_HDR_SIZE, body.data(), body.size());
  return m;
}

class fake_dxp_t : public dxp_hdl_t {
 public:
  enum cut_t { CUT_CLOSE, CUT_RESET };

  bytes_t in;  // what the server says, in order
  size_t pos = 0;
  size_t piece = SIZE_MAX;   // bytes per read
  size_t cut_at = SIZE_MAX;  // the stream ends here
  cut_t cut = CUT_CLOSE;
  bool stall_for_cancel = false;  // the header read waits for a raw send
  int32_t send_fail = 0;          // send_msg's code, when nonzero
  int32_t raw_fail = 0;
  int64_t handle = 7;
  uint8_t peer_order = 0;
  // Called with each message sent; may append the answer to `in`.
  std::function<void(const bytes_t &msg, fake_dxp_t *self)> responder;

  std::vector<bytes_t> sent;

  std::vector<bytes_t> raw_sent() {
    std::lock_guard<std::mutex> g(mu_);
    return raw_;
  }
  // Blocks until the main thread waits in a header read (or 5 s pass).
  bool wait_until_reading() {
    std::unique_lock<std::mutex> g(mu_);
    return cv_.wait_for(g, std::chrono::seconds(5), [&] { return reading_; });
  }

  int32_t describe(char *buf) override {
    snprintf(buf, DXP_DESCRIBE_SIZE, "%" PRId64, handle);
    return 0;
  }
  int32_t raw_send(const void *bytes, int32_t len) override {
    std::lock_guard<std::mutex> g(mu_);
    if (raw_fail != 0) return raw_fail;
    const uint8_t *b = static_cast<const uint8_t *>(bytes);
    raw_.emplace_back(b, b + len);
    cv_.notify_all();
    return 0;
  }
  int32_t send_msg(dnw_hdl_t *, dnw_msghdr_t *, int32_t, uint8_t *buf, int32_t total) override {
    if (send_fail != 0) return send_fail;
    sent.emplace_back(buf, buf + total);
    if (responder) responder(sent.back(), this);
    return 0;
  }
  int32_t recv_hdr(dnw_hdl_t *, dnw_msghdr_t *hdr, int32_t hdr_len, uint8_t *buf, int32_t *capacity,
                   uint8_t **answer_out, int32_t *answer_len) override {
    *answer_out = nullptr;
    *answer_len = 0;
    if (stall_for_cancel) {
      std::unique_lock<std::mutex> g(mu_);
      reading_ = true;
      cv_.notify_all();
      cv_.wait_for(g, std::chrono::seconds(5), [&] { return !raw_.empty(); });
      reading_ = false;
    }
    for (;;) {
      int32_t rc = read_exact(buf, hdr_len);
      if (rc != 0) {
        *capacity = 0;
        return rc;
      }
      if (msghdr_get(buf + DNW_HDR_OFFSET, hdr, buf[0]) != 0) return DSN_ERR_IFACE;
      *answer_len = hdr->total - DNW_HDR_SIZE;
      if (buf[2] != 0) return DSN_ERR_WIDECHAR;
      if (hdr->request_id == request_id) return 0;
      if (hdr->status != DSN_ERR_INTERRUPTED) return DSN_ERR_REPLY;
    }
  }
  int32_t recv_body(dnw_hdl_t *conn, dnw_msghdr_t *hdr, int32_t, uint8_t *buf, int32_t *capacity,
                    uint8_t **answer_out, int32_t *answer_len) override {
    *answer_len = 0;
    const int32_t total = hdr->total;
    uint8_t *dst = buf + DNW_HDR_SIZE;
    uint8_t *block = nullptr;
    if (total > *capacity) {
      block = static_cast<uint8_t *>(conn->alloc(total));
      if (block == nullptr) return DSN_ERR_NOMEM;
      *capacity = 0;
      *answer_out = block;
      *answer_len = total;
      memcpy(block, buf, DNW_HDR_SIZE);
      dst = block + DNW_HDR_SIZE;
    } else {
      *capacity = total;
    }
    peer_order = buf[1];
    int32_t rc = read_exact(dst, total - DNW_HDR_SIZE);
    if (rc != 0) {
      conn->free_buf(block);
      *answer_out = nullptr;
      *answer_len = 0;
      *capacity = 0;
    }
    return rc;
  }
  bool needs_conversion() override { return !(peer_order != 0 && peer_order == 1); }
  // A stalled header read has nothing to read yet.
  bool answer_ready() override { return pos < in.size() && !stall_for_cancel; }
  int32_t xport_bytes() override { return DXP_XPORT_BYTES; }

 private:
  int32_t read_exact(uint8_t *dst, int32_t n) {
    size_t want = static_cast<size_t>(n);
    while (want > 0) {
      if (pos >= cut_at) return cut == CUT_RESET ? -30034 : -30033;
      if (pos >= in.size()) return -30033;
      size_t k = std::min({want, piece, in.size() - pos, cut_at - pos});
      memcpy(dst, in.data() + pos, k);
      dst += k;
      pos += k;
      want -= k;
    }
    return 0;
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<bytes_t> raw_;
  bool reading_ = false;
};

}  // namespace fake_dxp
