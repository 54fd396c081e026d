// A raw client of the test server, for its tests and its benchmark: it
// writes requests byte by byte, runs the logon, and hands back whole answers
// (header and body) for the caller to decode. Nothing here is qrun's client:
// tests decode the answers with qrun's own record decoders, so the two
// halves check each other.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testserver/ts_wire.h"

struct dxp_shm_t;

struct ts_answer_t {
  std::vector<uint8_t> msg;  // the whole answer, header included
  int32_t flag = 0;
  int32_t status = 0;
  int32_t protocol = 0;
  const uint8_t *body() const { return msg.data() + 68; }
  size_t body_size() const { return msg.size() - 68; }
};

class ts_rawcli_t {
 public:
  ts_rawcli_t() = default;
  ts_rawcli_t(const ts_rawcli_t &) = delete;
  ts_rawcli_t &operator=(const ts_rawcli_t &) = delete;
  ~ts_rawcli_t();

  // Connects to 127.0.0.1 (or ::1) at `port` with a receive time limit.
  bool connect(int32_t port, bool v6 = false);
  // Connects over the same-host channel of the server at `port` instead:
  // requests and answers then travel through its shared-memory window (no
  // cancel can be sent there). Same receive time limit.
  bool connect_same_host(int32_t port);
  void close();
  int fd() const { return fd_; }
  dxp_shm_t *channel() const { return shm_; }
  // The flag of outgoing requests: 0 native, 1 big-endian.
  void set_flag(int32_t flag) { flag_ = flag; }
  int32_t flag() const { return flag_; }

  // Sends one request whose body the callback writes -> true.
  bool send(const char *iface, int16_t op, const ts_out_t &body);
  bool recv(ts_answer_t *ans);
  bool call(const char *iface, int16_t op, const ts_out_t &body, ts_answer_t *ans) {
    return send(iface, op, body) && recv(ans);
  }
  // Writes the 68-byte cancel message.
  bool send_cancel();

  // netinit 2 and the logon by the method of the challenge. *sqlcode gets
  // the final answer's sqlcode, *final its trailing int; false when the
  // exchange itself failed. `first` receives the first answer.
  bool netinit(const std::string &db, const std::string &user);
  bool logon(const std::string &db, const std::string &user, const std::string &password, int32_t *sqlcode,
             int32_t *final = nullptr, ts_answer_t *first = nullptr);

  // The SQL requests, with a zeroed transaction handle; statement ids are
  // numbers. Answers are returned whole.
  ts_out_t sql_head(int32_t type, uint32_t stmt, const std::string &cursor, const std::string &text,
                    bool with_cursor = true, bool with_session = true, const int32_t *inout = nullptr);
  bool exec(int32_t type, uint32_t stmt, const std::string &text, ts_answer_t *ans);
  bool describe(uint32_t stmt, const std::string &text, int32_t room, ts_answer_t *ans);
  ts_out_t fetch_request(uint32_t stmt, const std::vector<ts_fetch_col_t> &cols, int32_t rows,
                         int16_t op = 15);
  bool fetch(uint32_t stmt, const std::vector<ts_fetch_col_t> &cols, int32_t rows, ts_answer_t *ans,
             int16_t op = 15);
  bool tm(int32_t type, int16_t flags, ts_answer_t *ans);

 private:
  bool put(const uint8_t *p, size_t n);
  bool get(uint8_t *p, size_t n, bool first);

  int fd_ = -1;
  dxp_shm_t *shm_ = nullptr;
  int32_t flag_ = 0;
};

// Runs a request through the connected client and checks only that an
// answer came: for loops that need speed, not decoding.
