// The client stubs: each request against the bytes it must carry, answers
// decoded into the caller's records, answers that do not add up, the dump.
#include "net/rem_stubs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "esql/sql_ca.h"
#include "esql/sql_stmt.h"
#include "esql/sqlda.h"
#include "esql/tm_hdl.h"
#include "net/cm_rq_nethdl.h"
#include "net/dsn_desc.h"
#include "net/dsn_fetch.h"
#include "net/dsn_long.h"
#include "net/dsn_sqlca.h"
#include "net/dsn_value.h"
#include "public/generic/sql_types.h"
#include "public/os/os_mem.h"
#include "tests/support/fake_dxp.h"

using fake_dxp::answer;
using fake_dxp::bytes_t;
using fake_dxp::fake_dxp_t;

namespace {

// An independent writer of the request framing: units little-endian (flag 0).
struct wire_t {
  bytes_t b;
  // Lowest byte first: 0x1234 goes out as 34 12 00 00. A negative number is cast to uint32_t by
  // the caller and keeps its bit pattern.
  wire_t &unit(uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  // The length counts the characters without the fill. The fill is reckoned on the whole buffer,
  // so it is right only while earlier pieces end on a multiple of 4: c1 becomes 2 0 0 0 c 1 0 0.
  wire_t &str(const std::string &s) {
    unit(static_cast<uint32_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
    while (b.size() % 4 != 0) b.push_back(0);
    return *this;
  }
  // A record or value written by its own (separately tested) codec.
  wire_t &codec(const std::function<int32_t(uint8_t *)> &put, size_t room = 4096) {
    // The codec returns the number of bytes it wrote, and just these are kept; `room` has to hold
    // the largest record, since `put` is not told the size.
    bytes_t tmp(room, 0);
    int32_t n = put(tmp.data());
    b.insert(b.end(), tmp.begin(), tmp.begin() + n);
    return *this;
  }
};

struct fixture_t {
  dnw_hdl_t *c = nullptr;
  fake_dxp_t *xp = nullptr;
  // Read when a request arrives, not when the fixture is built, so a test can change body and
  // status between two calls on one handle.
  bytes_t reply_body;
  int32_t reply_status = 0;
  fixture_t() {
    xp = new fake_dxp_t;
    xp->peer_order = 1;  // as after a first answer of a little-endian peer: flag 0
    dnw_hdl_create(xp, 0, &c);
    // The lambda keeps `this`: a fixture_t must not be copied or moved. Each request replaces the
    // pending input and rewinds it, so an unread rest of the previous answer cannot reach the next
    // call.
    xp->responder = [this](const bytes_t &, fake_dxp_t *self) {
      self->in = answer(reply_body, reply_status);
      self->pos = 0;
    };
  }
  ~fixture_t() { dnw_hdl_delete(c); }
  // Looks at the last message sent; back() needs at least one, which is why the tests assert
  // sent.size() before they use the request_ helpers.
  bytes_t request_body() const {
    const bytes_t &m = xp->sent.back();
    return bytes_t(m.begin() + DNW_HDR_SIZE, m.end());
  }
  int16_t request_op() const {
    dnw_msghdr_t h;
    // The first byte of a message is its byte order flag, so the header is read correctly for a
    // big-endian request too.
    msghdr_get(xp->sent.back().data() + DNW_HDR_OFFSET, &h, xp->sent.back()[0]);
    return h.op;
  }
  std::string request_iface() const {
    dnw_msghdr_t h;
    msghdr_get(xp->sent.back().data() + DNW_HDR_OFFSET, &h, xp->sent.back()[0]);
    return h.name;
  }
};

// The statement every SQL stub carries in these tests.
struct stmt_t {
  // `s` points to the tm and id beside it, so a stmt_t must not be copied or moved, and a stub
  // that decodes an answer writes the new handle here.
  tm_hdl_t tm;
  sql_stmt_id_t id;
  stub_stmt_t s;
  stmt_t(uint16_t type) {
    tm.isolation = 1;
    tm.txn.a = 77;
    id.number = 5;
    id.process = 0x1234;
    id.kind = 2;
    id.one = 1;
    s.type = type;
    s.tm = &tm;
    s.id = &id;
    s.cursor = "c1";
    s.flags = 3;
    s.text = "select 1";
    s.session = 42;
  }
  // type tm id [cursor] flags [inout] text [session]
  wire_t head(bool cursor, bool session, const int32_t *inout = nullptr) {
    // The literals repeat the cursor, flags, text and session of the constructor; change both
    // together.
    wire_t w;
    w.unit(s.type).codec([&](uint8_t *o) { return dsn_msh_tm_hdl(nullptr, o, &tm, 0); });
    w.codec([&](uint8_t *o) { return dsn_msh_stmt_id(nullptr, o, &id, 0); });
    if (cursor) w.str("c1");
    w.unit(3);
    if (inout != nullptr) w.unit(static_cast<uint32_t>(*inout));
    w.str("select 1");
    if (session) w.unit(42);
    return w;
  }
};

// The tail every SQL answer ends with.
bytes_t sqlca_int(int32_t sqlcode, int32_t trailing) {
  sql_ca_t ca;
  ca.sqlcode = sqlcode;
  wire_t w;
  w.codec([&](uint8_t *o) { return dsn_msh_sqlca(nullptr, o, &ca, 0); });
  w.unit(static_cast<uint32_t>(trailing));
  return w.b;
}

bytes_t tm_bytes(uint32_t txn) {
  tm_hdl_t tm;
  tm.txn.a = txn;
  wire_t w;
  w.codec([&](uint8_t *o) { return dsn_msh_tm_hdl(nullptr, o, &tm, 0); });
  return w.b;
}

// One SQL_INTEGER column of ten rows. The area points into vals and ind of the same object, so the
// object must stay in place while a stub uses the area.
struct one_int_col_t {
  sqlda_t *area = sqlda_alloc(1, 0);
  int32_t vals[10] = {};
  int16_t ind[10] = {};
  one_int_col_t() {
    area->rows = 10;
    area->used = 1;
    area->type[0] = SQL_INTEGER;
    area->length[0] = 4;
    area->data[0] = vals;
    area->indicator[0] = ind;
  }
  ~one_int_col_t() { sqlda_free(area); }
};

}  // namespace

namespace {

// The dump goes to dbgcomm7.log in the current directory, so each instance moves the process into
// a fresh temporary directory and back. DEBUG_COMM is process-wide too; the destructor unsets it
// so that the next test starts without a dump.
class dump_dir_t {
 public:
  dump_dir_t() {
    // mkdtemp writes the chosen name over the six X's, which needs an array and not a literal.
    char tmpl[] = "/tmp/qrun_dump_XXXXXX";
    dir_ = mkdtemp(tmpl);
    old_ = getcwd(nullptr, 0);
    EXPECT_EQ(chdir(dir_.c_str()), 0);
  }
  ~dump_dir_t() {
    // The order matters: rmdir removes only an empty directory, so the log goes first, and the
    // process steps out before the directory is removed.
    unlink((dir_ + "/dbgcomm7.log").c_str());
    EXPECT_EQ(chdir(old_), 0);
    free(old_);
    rmdir(dir_.c_str());
    unsetenv("DEBUG_COMM");
    os_getenv_release();
  }
  // Binary, because raw message bytes follow the text line. A missing log also reads as an empty
  // string; exists() tells the two apart.
  std::string read() const {
    std::ifstream in(dir_ + "/dbgcomm7.log", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool exists() const { return access((dir_ + "/dbgcomm7.log").c_str(), F_OK) == 0; }

 private:
  std::string dir_;
  char *old_ = nullptr;
};

}  // namespace

// Each stub on the tool's roads: its request bytes, then an answer cut after
// its first unit, which must fail with -30008 and nothing read past it.
TEST(Stubs, RequestsCarryTheirFieldsInOrder) {
  one_int_col_t col;
  sn_piece_t piece;
  char piece_buf[16];
  piece.data = piece_buf;
  piece.length = sizeof piece_buf;
  piece.type = SQL_CHAR;
  int32_t inout = 9;
  struct case_t {
    const char *name;
    const char *iface;
    int16_t op;
    std::function<void(dnw_hdl_t *, stmt_t *, sql_ca_t *, int32_t *)> call;
    std::function<bytes_t(stmt_t *)> body;
  } cases[] = {
      {"rem_sqlexec_cs", "netfns", 2,
       [&](dnw_hdl_t *c, stmt_t *st, sql_ca_t *ca, int32_t *out) {
         rem_sqlexec_cs(c, &st->s, col.area, ca, out);
       },
       [&](stmt_t *st) {
         return st->head(true, true)
             .codec([&](uint8_t *o) { return dsn_msh_sqlda(nullptr, o, &col.area, 0); })
             .b;
       }},
      {"rem_sqlgetdata_cs", "netfns", 4,
       [&](dnw_hdl_t *c, stmt_t *st, sql_ca_t *ca, int32_t *out) {
         // Each lambda builds a record of its own: whatever the stub does to this one cannot alter
         // the expected bytes.
         sn_getdata_t r;
         r.piece = &piece;
         rem_sqlgetdata_cs(c, &st->s, &r, ca, out);
       },
       [&](stmt_t *st) {
         sn_getdata_t r;
         r.piece = &piece;
         // The head has the cursor here but no session.
         return st->head(true, false)
             .codec([&](uint8_t *o) { return dsn_msh_sn_getdata_t(nullptr, o, &r, 0); })
             .b;
       }},
      {"rem_sqlfetch_cs", "netfns", 5,
       [&](dnw_hdl_t *c, stmt_t *st, sql_ca_t *ca, int32_t *out) {
         sn_fst_t r;
         r.area = col.area;
         rem_sqlfetch_cs(c, &st->s, &r, ca, out);
       },
       [&](stmt_t *st) {
         sn_fst_t r;
         r.area = col.area;
         return st->head(true, true).codec([&](uint8_t *o) { return dsn_msh_sn_fst(nullptr, o, &r, 0); }).b;
       }},
      {"rem_sqldescribe_param_cs", "netfns", 7,
       [&](dnw_hdl_t *c, stmt_t *st, sql_ca_t *ca, int32_t *out) {
         sn_desc r;
         r.area = col.area;
         rem_sqldescribe_param_cs(c, &st->s, &r, ca, out);
       },
       [&](stmt_t *st) {
         sn_desc r;
         r.area = col.area;
         // Neither cursor nor session, whereas describe2 below carries both and writes the record
         // with dsn_msh_sn_desc2.
         return st->head(false, false)
             .codec([&](uint8_t *o) { return dsn_msh_sn_desc(nullptr, o, &r, 0); })
             .b;
       }},
      {"rem_tmexec_cs", "netfns", 8,
       [&](dnw_hdl_t *c, stmt_t *st, sql_ca_t *ca, int32_t *out) { rem_tmexec_cs(c, 11, &st->tm, ca, out); },
       [&](stmt_t *st) {
         // No statement head at all: the number 11 and the transaction handle are the whole body.
         return wire_t().unit(11).codec([&](uint8_t *o) { return dsn_msh_tm_hdl(nullptr, o, &st->tm, 0); }).b;
       }},
      {"rem_sqlexec_11_cs", "netfns", 10,
       [&](dnw_hdl_t *c, stmt_t *st, sql_ca_t *ca, int32_t *out) {
         sn_iosqlda_t r;
         r.area = col.area;
         rem_sqlexec_11_cs(c, &st->s, &r, ca, out);
       },
       [&](stmt_t *st) {
         sn_iosqlda_t r;
         r.area = col.area;
         return st->head(true, true)
             .codec([&](uint8_t *o) { return dsn_msh_sn_iosqlda_t(nullptr, o, &r, 0); })
             .b;
       }},
      {"rem_sqlfetch2_cs", "netfns", 12,
       [&](dnw_hdl_t *c, stmt_t *st, sql_ca_t *ca, int32_t *out) {
         sn_fst2_t r;
         r.area = col.area;
         rem_sqlfetch2_cs(c, &st->s, &r, ca, out);
       },
       [&](stmt_t *st) {
         sn_fst2_t r;
         r.area = col.area;
         return st->head(true, true)
             .codec([&](uint8_t *o) { return dsn_msh_sn_fst2_t(nullptr, o, &r, 0); })
             .b;
       }},
      {"rem_sqldescribe2_cs", "netfns", 13,
       [&](dnw_hdl_t *c, stmt_t *st, sql_ca_t *ca, int32_t *out) {
         sn_desc r;
         r.area = col.area;
         rem_sqldescribe2_cs(c, &st->s, &r, ca, out);
       },
       [&](stmt_t *st) {
         sn_desc r;
         r.area = col.area;
         return st->head(true, true).codec([&](uint8_t *o) { return dsn_msh_sn_desc2(nullptr, o, &r, 0); }).b;
       }},
      {"rem_sqlfetch3_cs", "netfns", 14,
       [&](dnw_hdl_t *c, stmt_t *st, sql_ca_t *ca, int32_t *out) {
         sn_fst2_t r;
         r.area = col.area;
         rem_sqlfetch3_cs(c, &st->s, &inout, &r, ca, out);
       },
       [&](stmt_t *st) {
         sn_fst2_t r;
         r.area = col.area;
         // The in-out int stands between the flags and the text; fetch 4 has the same body and
         // differs in its operation number, 15 instead of 14.
         return st->head(true, true, &inout)
             .codec([&](uint8_t *o) { return dsn_msh_sn_fst2_t(nullptr, o, &r, 0); })
             .b;
       }},
      {"rem_sqlfetch4_cs", "netfns", 15,
       [&](dnw_hdl_t *c, stmt_t *st, sql_ca_t *ca, int32_t *out) {
         sn_fst2_t r;
         r.area = col.area;
         rem_sqlfetch4_cs(c, &st->s, &inout, &r, ca, out);
       },
       [&](stmt_t *st) {
         sn_fst2_t r;
         r.area = col.area;
         return st->head(true, true, &inout)
             .codec([&](uint8_t *o) { return dsn_msh_sn_fst2_t(nullptr, o, &r, 0); })
             .b;
       }},
      {"find_svr1_cs", "netinit", 2,
       [&](dnw_hdl_t *c, stmt_t *, sql_ca_t *, int32_t *) { find_svr1_cs(c, "db1", "scott", nullptr); },
       [&](stmt_t *) { return wire_t().str("db1").str("scott").b; }},
  };
  for (const case_t &k : cases) {
    SCOPED_TRACE(k.name);
    // A new directory for each case keeps the tag checked below at the very start of the log.
    dump_dir_t d;
    setenv("DEBUG_COMM", "1", 1);
    os_getenv_release();
    fixture_t f;
    stmt_t st(30);
    sql_ca_t ca;
    int32_t out = 0;
    // One whole unit and three bytes of the next. With the 68-byte header the message is 75 bytes,
    // the number in the tag below.
    f.reply_body = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF};  // cut inside the answer
    const bytes_t want = k.body(&st);               // before the answer overwrites the handle
    k.call(f.c, &st, &ca, &out);
    ASSERT_EQ(f.xp->sent.size(), 1u);
    EXPECT_EQ(f.request_op(), k.op);
    EXPECT_EQ(f.request_iface(), k.iface);
    EXPECT_EQ(f.request_body(), want);
    EXPECT_EQ(dnw_get_status(f.c), DSN_ERR_SIZE);
    // The answer's dump: fetch 3 and 4 tag it " rsvp", the others " recv".
    const std::string name = k.name;
    const bool rsvp = name == "rem_sqlfetch3_cs" || name == "rem_sqlfetch4_cs";
    const std::string tag = "\n" + name + (rsvp ? " rsvp" : " recv") + " -30008 expected 75 actual ";
    EXPECT_EQ(d.read().rfind(tag, 0), 0u) << d.read().substr(0, 80);
  }
}

TEST(Stubs, TransactionAnswerIsDecodedExactly) {
  fixture_t f;
  stmt_t st(11);
  // The answer in its order: handle, SQLCA, int. `out` starts at -7 and the handle at 77, so the 1
  // and the 99 checked below must come from the answer.
  f.reply_body = tm_bytes(99);
  bytes_t tail = sqlca_int(100, 1);
  f.reply_body.insert(f.reply_body.end(), tail.begin(), tail.end());
  sql_ca_t ca;
  int32_t out = -7;
  rem_tmexec_cs(f.c, 11, &st.tm, &ca, &out);
  EXPECT_EQ(dnw_get_status(f.c), 0);
  EXPECT_EQ(st.tm.txn.a, 99u);
  EXPECT_EQ(ca.sqlcode, 100);
  EXPECT_EQ(out, 1);
  // One unit more than the fields: the answer does not add up.
  f.reply_body.insert(f.reply_body.end(), {1, 2, 3, 4});
  rem_tmexec_cs(f.c, 11, &st.tm, &ca, &out);
  EXPECT_EQ(dnw_get_status(f.c), DSN_ERR_SIZE);
  // A server status passes through.
  f.reply_body.clear();
  // An answer without a body would not add up either; the server's status has to win over that
  // size check.
  f.reply_status = -30004;
  rem_tmexec_cs(f.c, 11, &st.tm, &ca, &out);
  EXPECT_EQ(dnw_get_status(f.c), -30004);
}

TEST(Stubs, FetchAnswerFillsTheAreaAndTheInOutInt) {
  // srv stands for the server's area and cli for the client's. Both have ten rows, but cli starts
  // at zero, so 100 to 109 there must have come through the answer.
  one_int_col_t srv;
  for (int32_t r = 0; r < 10; ++r) srv.vals[r] = 100 + r;
  sn_fst2_t ans;
  ans.side = 1;
  ans.rows = 10;
  ans.area = srv.area;
  wire_t w;
  w.b = tm_bytes(5);
  w.unit(17);
  w.codec([&](uint8_t *o) { return dsn_msh_sn_fst2_t(nullptr, o, &ans, 0); });
  bytes_t tail = sqlca_int(0, 0);
  w.b.insert(w.b.end(), tail.begin(), tail.end());

  fixture_t f;
  f.reply_body = w.b;
  stmt_t st(30);
  one_int_col_t cli;
  sn_fst2_t rec;
  rec.area = cli.area;
  int32_t inout = 3;
  sql_ca_t ca;
  int32_t out = -1;
  rem_sqlfetch4_cs(f.c, &st.s, &inout, &rec, &ca, &out);
  ASSERT_EQ(dnw_get_status(f.c), 0);
  EXPECT_EQ(inout, 17);
  EXPECT_EQ(out, 0);
  for (int32_t r = 0; r < 10; ++r) EXPECT_EQ(cli.vals[r], 100 + r);
}

TEST(Stubs, LookupAnswerMustBeTheBareHeader) {
  fixture_t f;
  // The fixture's reply_body is still empty here, so the answer is the header alone; one extra
  // unit is already an error.
  find_svr1_cs(f.c, "db", "u", nullptr);
  EXPECT_EQ(dnw_get_status(f.c), 0);
  f.reply_body = {0, 0, 0, 0};
  find_svr1_cs(f.c, "db", "u", nullptr);
  EXPECT_EQ(dnw_get_status(f.c), DSN_ERR_SIZE);
}

TEST(Stubs, StoredProcedureRequestsAreBigEndian) {
  fixture_t f;
  // The handle would write little-endian (flag 0), so the 1 in the first byte of the message shows
  // that this stub sets the order itself.
  ASSERT_EQ(f.c->msh_flag(), 0);
  tm_hdl_t tm;
  stp_proc_t proc;
  stp_info rec;
  rec.side = 1;
  rec.proc = &proc;
  int32_t out = 5;
  rem_vd_stpdeploy_cs(f.c, &tm, &rec, &out);
  ASSERT_EQ(f.xp->sent.size(), 1u);
  EXPECT_EQ(f.xp->sent[0][0], 1);
  EXPECT_EQ(f.request_iface(), "vdfns");
}

// --- the dump ------------------------------------------------------------------------------

namespace {

// A complete transaction answer plus four bytes: the fields decode, but their sum is 4 short of
// the message, which gives DSN_ERR_SIZE. The answer stays in f->xp->in for comparison with the
// dump.
void failing_tmexec(fixture_t *f) {
  stmt_t st(11);
  f->reply_body = tm_bytes(1);
  bytes_t tail = sqlca_int(0, 0);
  f->reply_body.insert(f->reply_body.end(), tail.begin(), tail.end());
  f->reply_body.insert(f->reply_body.end(), {1, 2, 3, 4});  // one unit too many
  sql_ca_t ca;
  int32_t out = 0;
  rem_tmexec_cs(f->c, 11, &st.tm, &ca, &out);
}

}  // namespace

TEST(Dump, UnsetWritesNothing) {
  dump_dir_t d;
  unsetenv("DEBUG_COMM");
  os_getenv_release();
  fixture_t f;
  failing_tmexec(&f);
  EXPECT_EQ(dnw_get_status(f.c), DSN_ERR_SIZE);
  EXPECT_FALSE(d.exists());
}

TEST(Dump, EachFailureAppendsItsLineAndTheMessage) {
  dump_dir_t d;
  setenv("DEBUG_COMM", "", 1);
  os_getenv_release();
  fixture_t f;
  failing_tmexec(&f);
  // `expected` is the size of the message received, header included, and `actual` what the fields
  // used: 4 less, for the unit failing_tmexec adds.
  const size_t total = f.xp->in.size();
  std::string want = "\nrem_tmexec_cs recv -30008 expected " + std::to_string(total) + " actual " +
                     std::to_string(total - 4) + "\n";
  std::string got = d.read();
  ASSERT_EQ(got.size(), want.size() + total) << got.substr(0, 60);
  EXPECT_EQ(got.substr(0, want.size()), want);
  EXPECT_EQ(bytes_t(got.begin() + want.size(), got.end()), f.xp->in);
  // A failed exchange: the "length" line, and a second dump behind the first.
  f.xp->send_fail = -30031;
  stmt_t st(11);
  sql_ca_t ca;
  int32_t out = 0;
  rem_tmexec_cs(f.c, 11, &st.tm, &ca, &out);
  got = d.read();
  const std::string second = "\nrem_tmexec_cs rsvp -30031 length ";
  EXPECT_NE(got.find(second, want.size() + total), std::string::npos);
  // Searching from 1 skips the first line; the next match right behind the first dump shows that
  // the log is appended to, with no bytes between.
  EXPECT_EQ(got.find("\nrem_tmexec_cs", 1), want.size() + total);
}

// With a TLS parameter the lookup first sends one request in clear: the empty
// string and the 1-byte string 0x01; a TLS start that fails gives -18104.
TEST(Stubs, LookupWithTlsProbesInClearFirst) {
  dump_dir_t d;
  setenv("DEBUG_COMM", "1", 1);
  os_getenv_release();
  fixture_t f;
  f.reply_body = {9, 9, 9, 9};  // the probe's answer is not examined
  find_svr1_cs(f.c, "db", "scott", "");
  ASSERT_EQ(f.xp->sent.size(), 1u) << "nothing more once TLS cannot start";
  EXPECT_EQ(f.request_iface(), "netinit");
  EXPECT_EQ(f.request_op(), 2);
  // Neither db nor scott is in this body: with TLS asked for, the names must not go out in clear.
  EXPECT_EQ(f.request_body(), wire_t().str("").str("\x01").b);
  EXPECT_EQ(dnw_get_status(f.c), TLS_START_FAILED);
  EXPECT_EQ(d.read().rfind("\nfind_svr1_cs sslconn -18104 length 0\n", 0), 0u);
}

// Every cut of a good fetch answer, and garbage of every small length, ends in
// a code: nothing is read past the answer (the sanitizer build watches).
TEST(Stubs, CutAndGarbledAnswersEndInACode) {
  one_int_col_t srv;
  sn_fst2_t ans;
  ans.side = 1;
  ans.rows = 10;
  ans.area = srv.area;
  wire_t w;
  w.b = tm_bytes(5);
  w.unit(17);
  w.codec([&](uint8_t *o) { return dsn_msh_sn_fst2_t(nullptr, o, &ans, 0); });
  bytes_t tail = sqlca_int(0, 0);
  w.b.insert(w.b.end(), tail.begin(), tail.end());

  fixture_t f;
  stmt_t st(30);
  one_int_col_t cli;
  uint32_t seed = 12345;
  // The first w.b.size() rounds send each proper prefix, from 0 bytes up; the last 40 send garbage
  // of 0 to 39 bytes, the same on each run because the seed is fixed.
  for (size_t cut = 0; cut < w.b.size() + 40; ++cut) {
    if (cut < w.b.size()) {
      f.reply_body.assign(w.b.begin(), w.b.begin() + cut);
    } else {
      f.reply_body.resize(cut - w.b.size());
      // uint32_t arithmetic wraps by definition; the byte is taken from bits 16 to 23 because the
      // low bits of such a generator repeat quickly.
      for (uint8_t &b : f.reply_body) b = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
    }
    sn_fst2_t rec;
    rec.area = cli.area;
    int32_t inout = 0, out = 0;
    sql_ca_t ca;
    rem_sqlfetch4_cs(f.c, &st.s, &inout, &rec, &ca, &out);
    EXPECT_NE(dnw_get_status(f.c), 0) << cut;
  }
  // The same handle and area after the failures: a good decode here shows that the codes above
  // came from the answers and not from the setup.
  f.reply_body = w.b;
  sn_fst2_t rec;
  rec.area = cli.area;
  int32_t inout = 0, out = 0;
  sql_ca_t ca;
  rem_sqlfetch4_cs(f.c, &st.s, &inout, &rec, &ca, &out);
  EXPECT_EQ(dnw_get_status(f.c), 0) << "the whole answer still decodes";
}
