// The attach and secure logon, netfns operation 1, in up to three round trips:
//
//   request 1 := db:str user:str "":str options:str
//   answer 1  := body of 20 bytes (refusal; byte 0 == 1: -17959, else -17128)
//              | body of 68 bytes (challenge, raw bytes):
//                  version:u8(2) flags:u8 pad[2] salt1[32] salt2[32]
//                  (key exchange: byte 4 L's byte order, 1 = big-endian;
//                   byte 5 kind, 2 = Diffie-Hellman; bytes 6..9 L)
//              | anything else (no secure logon: taken as the final answer)
//   SHA-512:      proof := H[64] 20 01 00 01 0C 00 00 00 user_info[U]
//                 H = SHA-512(SHA-512(salt1 password) salt2)
//   key exchange: request 2 := (U + 72):int        answer 2 := g:u8 p[n] y[n]
//                 proof := A[n] E(block padded to 16) E(SHA-512 of the padded block)
//                 block = password cut and zero-padded to 64, then as above
//   final     := sqlca int; the protocol word's low 24 bits are the peer version.
//
// Logon errors go into the SQLCA and the out int with the status word 0; a
// failed exchange or an answer that does not add up goes into the status word.
#include <openssl/bn.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "esql/sql_ca.h"
#include "esql/sql_errtab.h"
#include "net/bq_aes_cipher.h"
#include "net/bq_crypto_bytes.h"
#include "net/bq_rng.h"
#include "net/bq_sha2.h"
#include "net/dnw_dbg.h"
#include "net/dnw_hdl.h"
#include "net/dsn_msh.h"
#include "net/dsn_sqlca.h"
#include "net/rem_stubs.h"

namespace {

// Logon error codes; shown to users: never renumber them.
enum : int32_t {
  LOGON_REFUSED = -17959,
  LOGON_REFUSED_OTHER = -17128,
  LOGON_MD5 = -18160,
  LOGON_KEX_KIND1 = -18161,
  LOGON_KEX_KIND = -17941,
  LOGON_NO_OBJECT = -17082,
  LOGON_KEY = -17980,
  LOGON_NOT_SECURE = -17942,
};

constexpr int32_t REFUSAL_BODY = 20;
constexpr int32_t CHALLENGE_BODY = 68;
constexpr uint8_t CHALLENGE_VERSION = 2;
constexpr uint8_t FLAG_USER_INFO = 0x80;
constexpr uint8_t FLAG_SHA512 = 0x08;
constexpr uint8_t FLAG_MD5 = 0x10;
constexpr uint8_t FLAG_KEX = 0x20;
constexpr uint8_t KEX_DH = 2;
constexpr uint8_t KEX_KIND1 = 1;
constexpr int32_t SALT_LEN = 32;
constexpr int32_t PROOF_LEN = 64;
constexpr int32_t BLOCK_FIXED = 72;       // proof or password, then the two constants
constexpr uint32_t KEX_MIN_BYTES = 2;     // p of at least 16 bits
constexpr uint32_t KEX_MAX_BYTES = 1250;  // p of at most 10,000 bits
constexpr int32_t AES_BLOCK = 16;
constexpr int32_t AES_CBC_PLAIN_IV = 8;

// The two constants behind the proof, in the client's little-endian order.
constexpr uint8_t BLOCK_TAIL[8] = {0x20, 0x01, 0x00, 0x01, 0x0C, 0x00, 0x00, 0x00};

void logon_error(sql_ca_t *ca, int32_t *out, int32_t code) {
  ca->sqlcode = code;
  ca->msg[0] = '\0';
  tpe_error_message(code, SQLCA_MSG_SIZE, ca->returned_sqlstate, ca->class_origin, ca->msg);
  ca->msg_len = static_cast<int16_t>(strnlen(ca->msg, SQLCA_MSG_SIZE));
  *out = code;
}

// One round trip on operation 1; the answer stays valid until the next
// request is built in the send buffer or `release` runs.
struct round_t {
  dnw_hdl_t *c = nullptr;
  uint8_t *own = nullptr;  // a separate answer buffer
  const uint8_t *msg = nullptr;
  int32_t total = 0;
  uint8_t flag = 0;  // the answer's conversion flag

  ~round_t() { release(); }
  void release() {
    if (own != nullptr) c->free_buf(own);
    own = nullptr;
  }
  int32_t body_len() const { return total - DNW_HDR_SIZE; }
  const uint8_t *body() const { return msg + DNW_HDR_SIZE; }

  // False after a failure, then in the status word and the dump.
  bool run(uint8_t *buf, int32_t size, uint8_t send_flag, const char *tag) {
    release();
    int32_t cap = c->sendbuf_size();
    int32_t len = 0;
    flag = send_flag;
    int32_t rc = c->send_rq_await_rp(&netfns, NETFNS_ATTACH, buf, size, buf, &cap, &own, &len, &flag);
    if (rc != 0) {
      dnw_set_status(c, rc);
      dnw_dbg_comm(c, tag, rc, buf, static_cast<uint32_t>(size), static_cast<uint32_t>(size),
                   static_cast<uint32_t>(size));
      return false;
    }
    msg = own != nullptr ? own : buf;
    total = own != nullptr ? len : cap;
    return true;
  }
};

bool size_fail(dnw_hdl_t *c, const uint8_t *buf, int32_t expected, int32_t actual) {
  if (expected == actual) return false;
  const int32_t code = dnw_get_status(c) != 0 ? dnw_get_status(c) : DSN_ERR_SIZE;
  dnw_set_status(c, code);
  dnw_dbg_comm(c, "rem_attach_cs send", code, buf, static_cast<uint32_t>(expected),
               static_cast<uint32_t>(actual), static_cast<uint32_t>(std::min(expected, actual)));
  return true;
}

void put_block_tail(uint8_t *p, const void *user_info, int32_t u) {
  memcpy(p, BLOCK_TAIL, sizeof BLOCK_TAIL);
  if (u > 0) memcpy(p + sizeof BLOCK_TAIL, user_info, static_cast<size_t>(u));
}

// SHA-512 proof: H in the first 64 bytes of the logon block.
void sha512_proof(const uint8_t *challenge, const char *password, uint8_t *h) {
  sha2_ctx_t ctx;
  uint8_t h1[SHA512_DIGEST_LEN];
  sha2_init(&ctx, SHA512_DIGEST_LEN);
  sha2_update(&ctx, challenge + 4, SALT_LEN);
  sha2_update(&ctx, password, static_cast<uint32_t>(strlen(password)));
  sha2_final(h1, &ctx);
  sha2_init(&ctx, SHA512_DIGEST_LEN);
  sha2_update(&ctx, h1, SHA512_DIGEST_LEN);
  sha2_update(&ctx, challenge + 4 + SALT_LEN, SALT_LEN);
  sha2_final(h, &ctx);
  crypto_wipe(h1, sizeof h1);
}

// The numbers of one key exchange, freed together.
struct kex_t {
  BIGNUM *g = nullptr, *p = nullptr, *y = nullptr, *x = nullptr, *a = nullptr, *s = nullptr;
  BN_CTX *ctx = nullptr;
  ~kex_t() {
    BN_free(g);
    BN_free(p);
    BN_free(y);
    BN_clear_free(x);
    BN_free(a);
    BN_clear_free(s);
    BN_CTX_free(ctx);
  }
};

// x: n - 1 generator bytes in an n-byte area, bit 7 of byte n - 2 cleared,
// byte n - 1 zero, read big-endian. A failing system source fails the logon
// rather than leave x predictable.
int32_t make_private(kex_t *k, uint32_t n) {
  std::vector<uint8_t> area(n, 0);
  uint8_t key[X931_KEY_LEN];
  x931_rng_t rng;
  int ok = os_random_bytes(key, sizeof key);
  if (ok) ok = aes_set_key(&rng.sched, key, X931_KEY_LEN);
  crypto_wipe(key, sizeof key);
  if (ok) ok = x931_rng_generate(&rng, area.data(), static_cast<int32_t>(n - 1));
  x931_rng_wipe(&rng);
  if (!ok) {
    crypto_wipe(area.data(), n);
    return LOGON_KEY;
  }
  area[n - 2] &= 0x7F;
  area[n - 1] = 0;
  k->x = BN_bin2bn(area.data(), static_cast<int>(n), nullptr);
  crypto_wipe(area.data(), n);
  return k->x == nullptr ? LOGON_NO_OBJECT : 0;
}

// g, p and y from the second answer, then x, A = g^x and s = y^x (mod p).
int32_t kex_compute(kex_t *k, const uint8_t *body, int32_t body_len, uint32_t n) {
  if (body_len < 0 || static_cast<uint64_t>(body_len) < 1 + 2 * uint64_t{n}) return LOGON_NO_OBJECT;
  k->ctx = BN_CTX_new();
  k->g = BN_bin2bn(body, 1, nullptr);
  k->p = BN_bin2bn(body + 1, static_cast<int>(n), nullptr);
  k->y = BN_bin2bn(body + 1 + n, static_cast<int>(n), nullptr);
  k->a = BN_new();
  k->s = BN_new();
  if (k->ctx == nullptr || k->g == nullptr || k->p == nullptr || k->y == nullptr || k->a == nullptr ||
      k->s == nullptr)
    return LOGON_NO_OBJECT;
  if (int32_t rc = make_private(k, n); rc != 0) return rc;
  // A public value outside 2..p-2 would give a secret that an eavesdropper knows.
  BIGNUM *pm2 = BN_dup(k->p);
  bool bad = pm2 == nullptr || !BN_sub_word(pm2, 2) || BN_cmp(k->y, BN_value_one()) <= 0 ||
             BN_cmp(k->y, pm2) > 0 || BN_is_zero(k->p) || !BN_is_odd(k->p);
  BN_free(pm2);
  if (bad) return LOGON_KEY;
  if (!BN_mod_exp(k->a, k->g, k->x, k->p, k->ctx) || !BN_mod_exp(k->s, k->y, k->x, k->p, k->ctx))
    return LOGON_KEY;
  return 0;
}

// The proof body of the key exchange into `out` (n + padded + 64 bytes).
void kex_proof(const kex_t *k, uint32_t n, const char *password, const void *user_info, int32_t u,
               uint8_t *out) {
  uint8_t *p = out;
  BN_bn2binpad(k->a, p, static_cast<int>(n));
  p += n;

  const int32_t block_len = BLOCK_FIXED + u;
  const int32_t padded = (block_len + AES_BLOCK - 1) / AES_BLOCK * AES_BLOCK;
  memset(p, 0, static_cast<size_t>(padded));
  strncpy(reinterpret_cast<char *>(p), password, PROOF_LEN);
  put_block_tail(p + PROOF_LEN, user_info, u);

  std::vector<uint8_t> secret(static_cast<size_t>(BN_num_bytes(k->s)) + 1);
  const int s_len = BN_bn2bin(k->s, secret.data());
  uint8_t key[SHA256_DIGEST_LEN];
  sha2_ctx_t sha;
  sha2_init(&sha, SHA256_DIGEST_LEN);
  sha2_update(&sha, secret.data(), static_cast<uint32_t>(s_len));
  sha2_final(key, &sha);
  crypto_wipe(secret.data(), secret.size());

  aes_cipher_t aes;
  aes_cipher_init(&aes, AES_CBC_PLAIN_IV, AES_CIPHER_MODE_CBC, key, SHA256_DIGEST_LEN, nullptr, 0);
  crypto_wipe(key, sizeof key);
  sha2_init(&sha, SHA512_DIGEST_LEN);
  sha2_update(&sha, p, static_cast<uint32_t>(padded));
  aes_cbc_encrypt(&aes, p, padded);
  p += padded;
  sha2_final(p, &sha);
  aes_cbc_encrypt(&aes, p, SHA512_DIGEST_LEN);
  aes_cipher_free(&aes);
}

// The logon's proof, sent: a SHA-512 proof of the password, or (after a key
// exchange round) the password sealed under the shared key; built in the
// send buffer once it has its size.
// False when the logon ends here (error or status already set).
bool prove(dnw_hdl_t *c, round_t *rt, const uint8_t *challenge, const char *password, const void *user_info,
           int32_t u, uint8_t flag, sql_ca_t *ca, int32_t *out) {
  const uint8_t flags = challenge[1];
  kex_t kex;
  uint32_t n = 0;
  int32_t body = 0;
  if (flags & FLAG_SHA512) {
    body = BLOCK_FIXED + u;
  } else {
    uint32_t l = static_cast<uint32_t>(challenge[6]) | static_cast<uint32_t>(challenge[7]) << 8 |
                 static_cast<uint32_t>(challenge[8]) << 16 | static_cast<uint32_t>(challenge[9]) << 24;
    if (challenge[4] == 1) l = __builtin_bswap32(l);
    n = (l - 1u) / 2u;
    if (n < KEX_MIN_BYTES || n > KEX_MAX_BYTES) {
      logon_error(ca, out, LOGON_NO_OBJECT);
      return false;
    }
    uint8_t *buf = c->get_sendbuf(DNW_HDR_SIZE + DSN_UNIT);
    if (buf == nullptr) {
      dnw_set_status(c, DSN_ERR_NOMEM);
      return false;
    }
    const int32_t block_len = BLOCK_FIXED + u;
    const int32_t written = msh_int(c, buf + DNW_HDR_SIZE, &block_len, flag);
    if (size_fail(c, buf, DNW_HDR_SIZE + DSN_UNIT, DNW_HDR_SIZE + written)) return false;
    if (!rt->run(buf, DNW_HDR_SIZE + DSN_UNIT, flag, "rem_attach_cs rsvp 2")) return false;
    if (int32_t rc = kex_compute(&kex, rt->body(), rt->body_len(), n); rc != 0) {
      logon_error(ca, out, rc);
      return false;
    }
    rt->release();
    body = static_cast<int32_t>(n) + (BLOCK_FIXED + u + AES_BLOCK - 1) / AES_BLOCK * AES_BLOCK + PROOF_LEN;
  }
  const int32_t size = DNW_HDR_SIZE + body;
  uint8_t *buf = c->get_sendbuf(size);
  if (buf == nullptr) {
    dnw_set_status(c, DSN_ERR_NOMEM);
    return false;
  }
  uint8_t *p = buf + DNW_HDR_SIZE;
  if (flags & FLAG_SHA512) {
    sha512_proof(challenge, password, p);
    put_block_tail(p + PROOF_LEN, user_info, u);
  } else {
    kex_proof(&kex, n, password, user_info, u, p);
  }
  return rt->run(buf, size, flag, "rem_attach_cs rsvp 3");
}

// The method the challenge asks for: 0 to go on, else a logon error.
int32_t choose_method(const uint8_t *challenge) {
  if (challenge[0] != CHALLENGE_VERSION) return LOGON_REFUSED;
  const uint8_t flags = challenge[1];
  if (flags & FLAG_SHA512) return 0;
  if (flags & FLAG_MD5) return LOGON_MD5;
  if (flags & FLAG_KEX) {
    if (challenge[5] == KEX_DH) return 0;
    return challenge[5] == KEX_KIND1 ? LOGON_KEX_KIND1 : LOGON_KEX_KIND;
  }
  return LOGON_REFUSED;
}

// The logon's last round: the final answer's SQLCA and int; the peer version
// from its header.
bool final_answer(dnw_hdl_t *c, const round_t &rt, sql_ca_t *ca, int32_t *out) {
  const uint8_t flag = rt.flag;
  dnw_msghdr_t hdr;
  if (msghdr_get(rt.msg + DNW_HDR_OFFSET, &hdr, flag) == 0) c->peer_version = hdr.protocol & 0xFFFFFF;
  dsn_in_t in(rt.body(), static_cast<size_t>(rt.body_len()));
  dsn_umsh_sqlca(c, &in, ca, flag);
  umsh_int(c, &in, out, flag);
  if (in.err == 0 && in.pos == in.end) return true;
  const int32_t code = dnw_get_status(c) != 0 ? dnw_get_status(c) : DSN_ERR_SIZE;
  dnw_set_status(c, code);
  const uint32_t consumed = static_cast<uint32_t>(DNW_HDR_SIZE + (in.pos - rt.body()));
  dnw_dbg_comm(c, "rem_attach_cs recv", code, rt.msg, static_cast<uint32_t>(rt.total), consumed,
               static_cast<uint32_t>(rt.total));
  return false;
}

}  // namespace

void rem_attach_cs(dnw_hdl_t *c, const char *dbname, const char *user, const char *password,
                   const char *options, sql_ca_t *ca, int32_t *out, const void *user_info,
                   int32_t user_info_len) {
  dnw_set_status(c, 0);
  if (password == nullptr) password = "";
  if (user_info_len < 0 || user_info == nullptr) user_info_len = 0;
  uint8_t flag = static_cast<uint8_t>(c->msh_flag());

  const int32_t size =
      DNW_HDR_SIZE + get_size_str(dbname) + get_size_str(user) + get_size_str("") + get_size_str(options);
  uint8_t *buf = c->get_sendbuf(size + user_info_len);
  if (buf == nullptr) {
    dnw_set_status(c, DSN_ERR_NOMEM);
    return;
  }
  int32_t pos = DNW_HDR_SIZE;
  pos += msh_string(c, buf + pos, dbname, flag);
  pos += msh_string(c, buf + pos, user, flag);
  pos += msh_string(c, buf + pos, "", flag);
  pos += msh_string(c, buf + pos, options, flag);
  if (size_fail(c, buf, size, pos)) return;

  round_t rt;
  rt.c = c;
  if (!rt.run(buf, size, flag, "rem_attach_cs rsvp")) return;
  // Every later request of the logon goes out with the first answer's flag.
  flag = rt.flag;

  const bool challenged = rt.body_len() == CHALLENGE_BODY;
  if (rt.body_len() == REFUSAL_BODY) {
    logon_error(ca, out, rt.body()[0] == 1 ? LOGON_REFUSED : LOGON_REFUSED_OTHER);
    return;
  }
  if (challenged) {
    uint8_t challenge[CHALLENGE_BODY];
    memcpy(challenge, rt.body(), sizeof challenge);
    if (int32_t rc = choose_method(challenge); rc != 0) {
      logon_error(ca, out, rc);
      return;
    }
    const int32_t u = (challenge[1] & FLAG_USER_INFO) ? user_info_len : 0;
    if (!prove(c, &rt, challenge, password, user_info, u, flag, ca, out)) return;
  }
  if (!final_answer(c, rt, ca, out)) return;
  rt.release();
  if (!challenged) logon_error(ca, out, LOGON_NOT_SECURE);
  dnw_set_status(c, 0);
}
