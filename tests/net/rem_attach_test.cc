// The secure logon against a peer that computes with OpenSSL's own digests,
// cipher and big numbers (never the client's crypto module).
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/evp.h>

#include <cstring>
#include <string>

#include "esql/sql_ca.h"
#include "net/bq_rng.h"
#include "net/cm_rq_nethdl.h"
#include "net/dsn_sqlca.h"
#include "net/rem_stubs.h"
#include "tests/support/fake_dxp.h"

using fake_dxp::answer;
using fake_dxp::bytes_t;
using fake_dxp::fake_dxp_t;

namespace {

bytes_t digest(const EVP_MD *md, const bytes_t &data) {
  bytes_t out(EVP_MD_get_size(md));
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), out.data(), &n, md, nullptr);
  return out;
}

bytes_t cat(bytes_t a, const bytes_t &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

bytes_t aes256_cbc_decrypt(const bytes_t &key, const bytes_t &data) {
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  uint8_t iv[16] = {};
  EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), iv);
  // Padding is off so that the zero fill and the hash at the end of the plaintext come back as
  // they were sent; the input must then be a multiple of 16 bytes.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  bytes_t out(data.size() + 16);
  int n = 0, m = 0;
  EVP_DecryptUpdate(ctx, out.data(), &n, data.data(), static_cast<int>(data.size()));
  EVP_DecryptFinal_ex(ctx, out.data() + n, &m);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<size_t>(n + m));
  return out;
}

// With `pad` the number gets leading zeros up to that width, as the peer sends p and y. Without it
// leading zero bytes are dropped, which is the form the key is hashed from.
bytes_t bn_bytes(const BIGNUM *v, int pad = 0) {
  bytes_t out(pad > 0 ? pad : BN_num_bytes(v));
  if (pad > 0)
    BN_bn2binpad(v, out.data(), pad);
  else
    BN_bn2bin(v, out.data());
  return out;
}

// The final answer: SQLCA and int, with the protocol word of `version`.
bytes_t final_answer(int32_t out, int32_t version = 1401) {
  sql_ca_t ca;
  bytes_t body(2048);
  int32_t n = dsn_msh_sqlca(nullptr, body.data(), &ca, 0);
  body.resize(static_cast<size_t>(n));
  dsn_put32(&body[0], 0, 0);
  bytes_t tail(4);
  dsn_put32(tail.data(), static_cast<uint32_t>(out), 0);
  // The version replaces the low three bytes of the protocol word and the top byte stays; 1400
  // sent this way comes back as peer_version.
  return answer(cat(body, tail), 0, 0, (DNW_PROTOCOL_WORD & ~0xFFFFFF) | version);
}

const bytes_t kTail = {0x20, 0x01, 0x00, 0x01, 0x0C, 0x00, 0x00, 0x00};

// A logon peer: answers each request from a script of steps.
struct peer_t {
  fake_dxp_t *xp = nullptr;
  dnw_hdl_t *c = nullptr;
  std::vector<bytes_t> bodies;  // request bodies, in order
  // Must be set before logon(): calling an empty std::function throws. `step` is 0 for the first
  // request and equals the index of `body` in `bodies`.
  std::function<bytes_t(size_t step, const bytes_t &body)> next;

  peer_t() {
    xp = new fake_dxp_t;
    xp->peer_order = 1;
    dnw_hdl_create(xp, 0, &c);
    // The lambda keeps `this`, so a peer_t must stay where it was built. It records the request
    // first, which makes the step bodies.size() - 1, then replaces the pending input and rewinds
    // the read position.
    xp->responder = [this](const bytes_t &msg, fake_dxp_t *self) {
      bytes_t body(msg.begin() + DNW_HDR_SIZE, msg.end());
      bodies.push_back(body);
      self->in = next(bodies.size() - 1, body);
      self->pos = 0;
    };
  }
  ~peer_t() { dnw_hdl_delete(c); }

  struct result_t {
    int32_t status, out, sqlcode;
  };
  result_t logon(const char *password, const char *user_info = nullptr, int32_t ui_len = 0) {
    sql_ca_t ca;
    int32_t out = 12345;
    rem_attach_cs(c, "db1", "scott", password, "OPTS", &ca, &out, user_info, ui_len);
    return {dnw_get_status(c), out, ca.sqlcode};
  }
};

// Byte 0 is the version, byte 1 the flags; two 32-byte values follow at 4 and 36, 1 to 32 and 0xA0
// to 0xBF. They differ so that hashing them in the wrong order changes the proof.
bytes_t sha_challenge(uint8_t flags, uint8_t version = 2) {
  bytes_t ch(68, 0);
  ch[0] = version;
  ch[1] = flags;
  for (int i = 0; i < 32; ++i) ch[4 + i] = static_cast<uint8_t>(i + 1);
  for (int i = 0; i < 32; ++i) ch[36 + i] = static_cast<uint8_t>(0xA0 + i);
  return ch;
}

// `l` goes to bytes 6 to 9 in the order that byte 4 announces: 1 is stored in byte 9 for order 1
// and in byte 6 for order 0. It counts the second answer, one byte plus two numbers of n bytes, so
// l = 2n + 1 and 257 means n = 128.
bytes_t kex_challenge(uint32_t l, uint8_t kind = 2, uint8_t order = 1) {
  bytes_t ch(68, 0);
  ch[0] = 2;
  ch[1] = 0x20;
  ch[4] = order;
  ch[5] = kind;
  if (order == 1) {
    ch[6] = static_cast<uint8_t>(l >> 24), ch[7] = static_cast<uint8_t>(l >> 16);
    ch[8] = static_cast<uint8_t>(l >> 8), ch[9] = static_cast<uint8_t>(l);
  } else {
    ch[9] = static_cast<uint8_t>(l >> 24), ch[8] = static_cast<uint8_t>(l >> 16);
    ch[7] = static_cast<uint8_t>(l >> 8), ch[6] = static_cast<uint8_t>(l);
  }
  return ch;
}

// The counter runs on across calls and tests and wraps after 255, so no test may expect particular
// bytes. A source returns 1 for success and 0 for failure.
int counting_source(uint8_t *buf, uint32_t len) {
  static uint8_t n = 0;
  for (uint32_t i = 0; i < len; ++i) buf[i] = n++;
  return 1;
}
int failing_source(uint8_t *, uint32_t) { return 0; }

// Restores the former source in the destructor, so that a failed ASSERT, which returns early, does
// not leave the test source in place for later tests.
struct source_scope_t {
  os_random_source_fn old;
  explicit source_scope_t(os_random_source_fn fn) : old(os_random_set_source(fn)) {}
  ~source_scope_t() { os_random_set_source(old); }
};

}  // namespace

TEST(Logon, AttachRequestCarriesDatabaseUserEmptyAndOptions) {
  peer_t p;
  p.next = [](size_t, const bytes_t &) { return answer(bytes_t(20, 0)); };
  p.logon("pw");
  bytes_t want;
  for (const char *s : {"db1", "scott", "", "OPTS"}) {
    size_t n = strlen(s);
    // Each string is its length as a 4-byte unit, the characters, then zeros to a multiple of 4:
    // db1 becomes 3 0 0 0 d b 1 0.
    bytes_t u(4);
    dsn_put32(u.data(), static_cast<uint32_t>(n), 0);
    want = cat(want, u);
    want.insert(want.end(), s, s + n);
    while (want.size() % 4) want.push_back(0);
  }
  ASSERT_EQ(p.bodies.size(), 1u);
  EXPECT_EQ(p.bodies[0], want);
}

// The proof of the SHA-512 method: H, the two constants, the user info when
// the server asks for it.
TEST(Logon, Sha512ProofForEachFlagSet) {
  struct case_t {
    // 0x08 alone sends no user info, 0x88 adds it. 0x28 also has the key exchange bit 0x20, yet
    // the SHA-512 proof is expected; its null password hashes as an empty one.
    uint8_t flags;
    const char *password;
    size_t user_info;
  } cases[] = {{0x08, "secret", 0}, {0x88, "secret", 10}, {0x28, nullptr, 0}};
  for (const case_t &k : cases) {
    SCOPED_TRACE(k.flags);
    peer_t p;
    const bytes_t ch = sha_challenge(k.flags);
    p.next = [&](size_t step, const bytes_t &) { return step == 0 ? answer(ch) : final_answer(0, 1400); };
    const char ui[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    peer_t::result_t r = p.logon(k.password, ui, 10);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, 0);
    EXPECT_EQ(p.c->peer_version, 1400);
    ASSERT_EQ(p.bodies.size(), 2u);
    const std::string pw = k.password != nullptr ? k.password : "";
    bytes_t h1 =
        digest(EVP_sha512(), cat(bytes_t(ch.begin() + 4, ch.begin() + 36), bytes_t(pw.begin(), pw.end())));
    bytes_t h = digest(EVP_sha512(), cat(h1, bytes_t(ch.begin() + 36, ch.end())));
    bytes_t want = cat(h, kTail);
    if (k.user_info > 0) want.insert(want.end(), ui, ui + 10);
    EXPECT_EQ(p.bodies[1], want);
  }
}

TEST(Logon, KeyExchangeWithTheRfc2409Group) {
  source_scope_t src(counting_source);
  BN_CTX *ctx = BN_CTX_new();
  BIGNUM *prime = BN_get_rfc2409_prime_1024(nullptr);
  BIGNUM *g = BN_new();
  BN_set_word(g, 2);
  BIGNUM *b = BN_new();
  BN_rand(b, 512, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY);
  // The test plays the server: b is its secret exponent and y = g^b mod p goes out in the second
  // answer. The client sends a, and a^b mod p is then the secret both sides share.
  BIGNUM *y = BN_new();
  BN_mod_exp(y, g, b, prime, ctx);
  const size_t n = 128;
  const std::string password(70, 'p');  // cut to 64 in the block

  peer_t p;
  p.next = [&](size_t step, const bytes_t &) {
    if (step == 0) return answer(kex_challenge(257));
    if (step == 1) return answer(cat(cat(bytes_t{2}, bn_bytes(prime, n)), bn_bytes(y, n)));
    return final_answer(0);
  };
  peer_t::result_t r = p.logon(password.c_str());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, 0);
  ASSERT_EQ(p.bodies.size(), 3u);
  EXPECT_EQ(p.bodies[1], (bytes_t{72, 0, 0, 0})) << "request 2: the block's length";
  // This is the whole message, 68 bytes of header and 4 of body; the 72 inside the body is 64
  // password bytes plus the 8 of kTail. The third message is 68 + 128 + 144 = 340.
  EXPECT_EQ(p.xp->sent[1].size(), 72u);
  ASSERT_EQ(p.xp->sent[2].size(), 340u);
  const bytes_t &proof = p.bodies[2];
  BIGNUM *a = BN_bin2bn(proof.data(), static_cast<int>(n), nullptr);
  BIGNUM *s = BN_new();
  BN_mod_exp(s, a, b, prime, ctx);
  const bytes_t key = digest(EVP_sha256(), bn_bytes(s));  // unpadded, as computed
  const bytes_t plain = aes256_cbc_decrypt(key, bytes_t(proof.begin() + n, proof.end()));
  ASSERT_EQ(plain.size(), 144u);
  // 64 password bytes and 8 of kTail make 72, filled with zeros to 80, a multiple of the cipher
  // block. The 64-byte hash of these 80 bytes brings the plaintext to 144.
  bytes_t block(password.begin(), password.begin() + 64);
  block = cat(block, kTail);
  block.resize(80, 0);
  EXPECT_EQ(bytes_t(plain.begin(), plain.begin() + 80), block);
  EXPECT_EQ(bytes_t(plain.begin() + 80, plain.end()), digest(EVP_sha512(), block));
  for (BIGNUM *v : {prime, g, b, y, a, s}) BN_free(v);
  BN_CTX_free(ctx);
}

// Every refusal and method code arrives in the SQLCA and the out int with the
// status word 0.
TEST(Logon, RefusalsAndMethodCodes) {
  BIGNUM *prime = BN_get_rfc2409_prime_1024(nullptr);
  // y = 1 makes the shared secret 1, and y = p - 1 makes it 1 or p - 1, whatever exponent the
  // client picks; so both are refused.
  BIGNUM *pm1 = BN_dup(prime);
  BN_sub_word(pm1, 1);
  const bytes_t p_bytes = bn_bytes(prime, 128);
  bytes_t refusal1(20, 0), refusal0(20, 0);
  refusal1[0] = 1;
  // An empty `first` answers with a plain final answer, an empty `second` ends the script after
  // the challenge, and a null source means counting_source. `want` is expected in both out and
  // sqlcode.
  struct case_t {
    const char *what;
    bytes_t first;
    bytes_t second;
    os_random_source_fn source;
    int32_t want;
  } cases[] = {
      {"refusal, byte 0 is 1", refusal1, {}, nullptr, -17959},
      {"refusal, other byte 0", refusal0, {}, nullptr, -17128},
      {"challenge version 3", sha_challenge(0x08, 3), {}, nullptr, -17959},
      {"no method", sha_challenge(0x40), {}, nullptr, -17959},
      {"MD5", sha_challenge(0x10), {}, nullptr, -18160},
      {"exchange kind 1", kex_challenge(257, 1), {}, nullptr, -18161},
      {"exchange kind 3", kex_challenge(257, 3), {}, nullptr, -17941},
      {"L = 3 (n = 1)", kex_challenge(3), {}, nullptr, -17082},
      {"L = 0", kex_challenge(0), {}, nullptr, -17082},
      {"L = 1 little-endian", kex_challenge(1, 2, 0), {}, nullptr, -17082},
      {"n above 1,250", kex_challenge(2503), {}, nullptr, -17082},
      {"short second answer", kex_challenge(257), cat(bytes_t{2}, p_bytes), nullptr, -17082},
      {"y = 1", kex_challenge(257), cat(cat(bytes_t{2}, p_bytes), bn_bytes(BN_value_one(), 128)), nullptr,
       -17980},
      {"y = p - 1", kex_challenge(257), cat(cat(bytes_t{2}, p_bytes), bn_bytes(pm1, 128)), nullptr, -17980},
      {"random source fails", kex_challenge(257), cat(cat(bytes_t{2}, p_bytes), bytes_t(128, 7)),
       failing_source, -17980},
      {"not a secure logon", {}, {}, nullptr, -17942},
  };
  for (const case_t &k : cases) {
    SCOPED_TRACE(k.what);
    source_scope_t src(k.source != nullptr ? k.source : counting_source);
    peer_t p;
    const bool plain = k.first.empty();
    p.next = [&](size_t step, const bytes_t &) {
      if (plain) return final_answer(5);
      if (step == 0) return answer(k.first);
      if (step == 1 && !k.second.empty()) return answer(k.second);
      return final_answer(0);
    };
    peer_t::result_t r = p.logon("pw");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, k.want);
    EXPECT_EQ(r.sqlcode, k.want);
  }
  BN_free(prime);
  BN_free(pm1);
}

TEST(Logon, FailedExchangeGoesToTheStatusWord) {
  peer_t p;
  p.next = [](size_t step, const bytes_t &) {
    // Thirty bytes are fewer than the 68 of the header, so the exchange itself fails: the code
    // goes to the status word and out keeps the 12345 that logon() gave it.
    return step == 0 ? answer(sha_challenge(0x08)) : bytes_t(30, 0);
  };
  peer_t::result_t r = p.logon("pw");
  EXPECT_EQ(r.status, -30033);  // the proof's answer ends inside its header
  EXPECT_EQ(r.out, 12345);
}
