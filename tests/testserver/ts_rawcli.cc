/*
 * Speaks the server's protocol from the client side, over either a TCP socket or the same-host
 * channel. A connect call opens one of the two and closes whatever was open; put and get then pick
 * the transport by whether shm_ is set. Requests pass through send, which puts a 68-byte header
 * before the body, and answers through recv, which learns the body's length from the header. A
 * session runs connect, netinit, logon and then the SQL requests, one answer read per call. flag_
 * decides how outgoing numbers are written, so it must not change between building a body and
 * sending it.
 */
#include "tests/testserver/ts_rawcli.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "net/dnw_msghdr.h"
#include "net/sockets/dxp_shm.h"
#include "testserver/ts_logon.h"

ts_rawcli_t::~ts_rawcli_t() { close(); }

namespace {

constexpr int32_t RAWCLI_RECV_SECONDS = 10;

}  // namespace

// Resets both handles, so a second call, or the destructor after an explicit close, finds nothing
// left to release.
void ts_rawcli_t::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (shm_ != nullptr) dxp_shm_close(shm_);
  shm_ = nullptr;
}

bool ts_rawcli_t::connect_same_host(int32_t port) {
  close();
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  shm_ = dxp_shm_new();
  if (shm_ == nullptr) return false;
  // Any result but 1 is a failure. The handle is dropped then, because a non-null shm_ tells put
  // and get that the channel is open.
  if (dxp_shm_connect(shm_, &a, sizeof a, RAWCLI_RECV_SECONDS) != 1) {
    dxp_shm_close(shm_);
    shm_ = nullptr;
  }
  return shm_ != nullptr;
}

// The channel must take the whole message in one call, whereas a TCP send may accept part of it
// and is repeated for the rest. MSG_NOSIGNAL turns a closed connection into a false result instead
// of a SIGPIPE that would kill the test process.
bool ts_rawcli_t::put(const uint8_t *p, size_t n) {
  if (shm_ != nullptr) return dxp_shm_send(shm_, p, static_cast<int32_t>(n), 0) == static_cast<int32_t>(n);
  size_t off = 0;
  while (off < n) {
    ssize_t got = ::send(fd_, p + off, n - off, MSG_NOSIGNAL);
    if (got <= 0) return false;
    off += static_cast<size_t>(got);
  }
  return true;
}

// `first`: the start of an answer, which may still have to come.
bool ts_rawcli_t::get(uint8_t *p, size_t n, bool first) {
  if (shm_ != nullptr) {
    // The wait bounds the time; the receive then takes the message at once.
    if (first && dxp_shm_wait(shm_, RAWCLI_RECV_SECONDS) != 1) return false;
    while (n > 0) {
      int32_t got = dxp_shm_recv(shm_, p, static_cast<int32_t>(n), 0);
      if (got <= 0) return false;
      p += got;
      n -= static_cast<size_t>(got);
    }
    return true;
  }
  while (n > 0) {
    // A stream may deliver an answer in pieces. Zero means the server closed the connection, and a
    // negative result includes the receive timeout; both fail the read.
    ssize_t got = ::recv(fd_, p, n, 0);
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

bool ts_rawcli_t::connect(int32_t port, bool v6) {
  close();
  fd_ = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  timeval tv{10, 0};
  // Without a limit, an answer that never comes would hang the test.
  setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  int one = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  int rc;
  if (v6) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET6, "::1", &a.sin6_addr);
    rc = ::connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a);
  } else {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    rc = ::connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a);
  }
  // Closing sets fd_ back to -1, which is what the return value tests.
  if (rc != 0) close();
  return fd_ >= 0;
}

bool ts_rawcli_t::send(const char *iface, int16_t op, const ts_out_t &body) {
  // Layout: flag in byte 0, the encoded header from byte 8, the body from byte 68. A 9-byte body
  // thus makes a 77-byte message.
  std::vector<uint8_t> msg(68 + body.size(), 0);
  if (body.size() > 0) memcpy(msg.data() + 68, body.bytes().data(), body.size());
  msg[0] = static_cast<uint8_t>(flag_);
  msg[1] = 1;
  dnw_msghdr_t h;
  msghdr_request(&h, iface, 10, op, static_cast<int32_t>(body.size()));
  msghdr_put(msg.data() + 8, &h, flag_);
  return put(msg.data(), msg.size());
}

bool ts_rawcli_t::send_cancel() {
  uint8_t msg[68] = {};
  msghdr_cancel(msg, flag_);
  if (shm_ != nullptr) return false;  // the window carries requests and answers only
  return ::send(fd_, msg, sizeof msg, MSG_NOSIGNAL) == 68;
}

// Reads the fixed 68 bytes first, then as many more as the header announces. The byte order comes
// from the answer's own first byte, not from flag_.
bool ts_rawcli_t::recv(ts_answer_t *ans) {
  ans->msg.assign(68, 0);
  if (!get(ans->msg.data(), 68, true)) return false;
  ans->flag = ans->msg[0] == 1 ? 1 : 0;
  dnw_msghdr_t h;
  msghdr_clear(&h);
  if (msghdr_get(ans->msg.data() + 8, &h, ans->flag) != 0) return false;
  ans->status = h.status;
  ans->protocol = h.protocol;
  // The total counts the header too: 100 means 32 more bytes, and 68 means no body. A smaller
  // total would wrap around in the unsigned subtraction below.
  if (h.total < 68) return false;
  ans->msg.resize(static_cast<size_t>(h.total));
  return get(ans->msg.data() + 68, static_cast<size_t>(h.total) - 68, false);
}

bool ts_rawcli_t::netinit(const std::string &db, const std::string &user) {
  ts_out_t b(flag_);
  b.str(db);
  b.str(user);
  ts_answer_t a;
  return call("netinit", 2, b, &a) && a.status == 0 && a.msg.size() == 68;
}

// Asks for a challenge, answers it by the method its second byte names, and reads the verdict. A
// refused password still returns true, with the refusal in *sqlcode.
bool ts_rawcli_t::logon(const std::string &db, const std::string &user, const std::string &password,
                        int32_t *sqlcode, int32_t *final, ts_answer_t *first) {
  ts_out_t b(flag_);
  b.str(db);
  b.str(user);
  b.str(std::string());
  b.str("YV_CHARSET_NAME=utf8:LS=2:LS=1PID=1:");
  ts_answer_t a;
  if (!call("netfns", 1, b, &a)) return false;
  if (first != nullptr) *first = a;
  // This 68 is the size of the challenge body. It keeps the reads below in range, the last being
  // 32 bytes from offset 36.
  if (a.body_size() != 68) return false;
  const uint8_t *c = a.body();
  ts_out_t proof(flag_);
  if ((c[1] & 0x08) != 0) {
    uint8_t h1[64], h[64];
    // The first digest covers 32 challenge bytes and the password, the second covers that digest
    // and the other 32 challenge bytes. Only the second one is sent.
    ts_sha512(c + 4, 32, password.data(), password.size(), h1);
    ts_sha512(h1, 64, c + 36, 32, h);
    proof.raw(h, 64);
    const uint8_t tail[8] = {0x20, 0x01, 0x00, 0x01, 0x0C, 0x00, 0x00, 0x00};
    proof.raw(tail, 8);
  } else if ((c[1] & 0x20) != 0) {
    uint32_t l = c[4] == 1 ? (uint32_t{c[6]} << 24 | uint32_t{c[7]} << 16 | uint32_t{c[8]} << 8 | c[9])
                           : (uint32_t{c[9]} << 24 | uint32_t{c[8]} << 16 | uint32_t{c[7]} << 8 | c[6]);
    // The next answer holds a one-byte generator, then the prime and the server's public value of
    // n bytes each. A length of 513 gives n = 256, and the size check below confirms it.
    size_t n = (l - 1) / 2;
    ts_out_t r2(flag_);
    r2.i32(72);
    if (!call("netfns", 1, r2, &a) || a.body_size() != 1 + 2 * n) return false;
    const uint8_t *pb = a.body();
    BIGNUM *g = BN_bin2bn(pb, 1, nullptr), *p = BN_bin2bn(pb + 1, static_cast<int>(n), nullptr),
           *y = BN_bin2bn(pb + 1 + n, static_cast<int>(n), nullptr);
    BIGNUM *x = BN_new(), *pub = BN_new(), *s = BN_new();
    BN_CTX *ctx = BN_CTX_new();
    BN_rand(x, 255, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY);
    BN_mod_exp(pub, g, x, p, ctx);
    BN_mod_exp(s, y, x, p, ctx);
    std::vector<uint8_t> secret(n), pubb(n);
    // BN_bn2bin drops leading zero bytes, so slen can be below n and the key is hashed over slen
    // bytes. The public value is padded instead, because it must fill exactly n bytes of the
    // proof.
    int slen = BN_bn2bin(s, secret.data());
    BN_bn2binpad(pub, pubb.data(), static_cast<int>(n));
    BN_CTX_free(ctx);
    for (BIGNUM *v : {g, p, y, x, pub, s}) BN_free(v);
    uint8_t key[32];
    ts_sha256(secret.data(), static_cast<size_t>(slen), key);
    // The password lies in the first 64 bytes, cut if longer and followed by zeros if shorter; the
    // 8 tail bytes follow at 64.
    uint8_t block[80] = {};
    memcpy(block, password.data(), password.size() < 64 ? password.size() : 64);
    const uint8_t tail[8] = {0x20, 0x01, 0x00, 0x01, 0x0C, 0x00, 0x00, 0x00};
    memcpy(block + 64, tail, 8);
    uint8_t plain[144];
    memcpy(plain, block, 80);
    ts_sha512(block, 80, nullptr, 0, plain + 80);
    uint8_t enc[144 + 16];
    uint8_t iv[16] = {};
    int outl = 0;
    EVP_CIPHER_CTX *cc = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(cc, EVP_aes_256_cbc(), nullptr, key, iv);
    // 80 bytes of block and 64 of digest make 144, exactly nine AES blocks, so no padding is
    // needed and the output is 144 bytes as well.
    EVP_CIPHER_CTX_set_padding(cc, 0);
    EVP_EncryptUpdate(cc, enc, &outl, plain, 144);
    EVP_CIPHER_CTX_free(cc);
    proof.raw(pubb.data(), n);
    proof.raw(enc, 144);
  } else {
    return false;
  }
  if (!call("netfns", 1, proof, &a)) return false;
  dsn_in_t in(a.body(), a.body_size());
  int32_t code = static_cast<int32_t>(dsn_in_u32(nullptr, &in, a.flag));
  if (sqlcode != nullptr) *sqlcode = code;
  // The trailing int is the last four bytes; in a four-byte body these are the same bytes as the
  // sqlcode.
  if (final != nullptr && a.body_size() >= 4)
    *final = static_cast<int32_t>(dsn_get32(a.body() + a.body_size() - 4, a.flag));
  return true;
}

// Builds the start shared by the SQL requests. Fields are known by position, so an optional part
// is left out entirely, and inout has its place between the flags and the text.
ts_out_t ts_rawcli_t::sql_head(int32_t type, uint32_t stmt, const std::string &cursor,
                               const std::string &text, bool with_cursor, bool with_session,
                               const int32_t *inout) {
  ts_out_t b(flag_);
  b.u32(static_cast<uint32_t>(type) & 0xFFFF);
  b.str(std::string());  // tm: name
  b.i32(1);              // isolation
  b.i32(0);
  b.i32(0);
  b.u32(0);
  b.u32(0);
  b.u32(0);
  b.grow(4);
  b.u32(stmt);  // statement id: number, process, extra, 4 raw bytes
  b.u32(1);
  b.u32(0);
  uint8_t *tail = b.grow(4);
  tail[0] = 2;
  tail[1] = 1;
  if (with_cursor) b.str(cursor);
  b.u32(1);  // flags
  if (inout != nullptr) b.i32(*inout);
  b.str(text);
  if (with_session) b.i32(0);
  return b;
}

bool ts_rawcli_t::exec(int32_t type, uint32_t stmt, const std::string &text, ts_answer_t *ans) {
  ts_out_t b = sql_head(type, stmt, "c1", text);
  b.i32(0);  // in/out record: status, receiver 1, no area
  b.u32(1);
  b.u32(0);
  return call("netfns", 10, b, ans);
}

// Ends with the same kind of record as exec, but passes room where exec sends zero for no area.
bool ts_rawcli_t::describe(uint32_t stmt, const std::string &text, int32_t room, ts_answer_t *ans) {
  ts_out_t b = sql_head(3, stmt, "c1", text);
  b.i32(0);
  b.u32(1);
  b.i32(room);
  b.i32(65);
  return call("netfns", 13, b, ans);
}

ts_out_t ts_rawcli_t::fetch_request(uint32_t stmt, const std::vector<ts_fetch_col_t> &cols, int32_t rows,
                                    int16_t op) {
  int32_t inout = -1;
  bool v3 = op == 14 || op == 15;
  ts_out_t b = sql_head(op == 5    ? 5
                        : op == 12 ? 24
                                   : 30,
                        stmt, "c1", std::string(), true, true, v3 ? &inout : nullptr);
  // Types and lengths go out raw, the types cut to 16 bits, when op is not 5 and the flag is not
  // 1. So op 15 is raw with flag 0 but uses i32 with flag 1.
  bool raw = op != 5 && flag_ != 1;
  b.i32(0);
  b.u32(1);
  b.i32(static_cast<int32_t>(cols.size()));
  for (const auto &c : cols) raw ? b.raw16(static_cast<int16_t>(c.type)) : b.i32(c.type);
  b.i32(rows);
  for (const auto &c : cols) raw ? b.raw32(c.length) : b.i32(c.length);
  return b;
}

bool ts_rawcli_t::fetch(uint32_t stmt, const std::vector<ts_fetch_col_t> &cols, int32_t rows,
                        ts_answer_t *ans, int16_t op) {
  // The same op goes into the body builder and the header, since the body's layout depends on it.
  return call("netfns", op, fetch_request(stmt, cols, rows, op), ans);
}

// Repeats the opening fields of sql_head without a statement, and places flags where sql_head
// writes its first zero.
bool ts_rawcli_t::tm(int32_t type, int16_t flags, ts_answer_t *ans) {
  ts_out_t b(flag_);
  b.u32(static_cast<uint32_t>(type));
  b.str(std::string());
  b.i32(1);
  b.i32(flags);
  b.i32(0);
  b.u32(0);
  b.u32(0);
  b.u32(0);
  b.grow(4);
  return call("netfns", 8, b, ans);
}
