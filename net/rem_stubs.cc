// Every stub follows one pattern (stub_call_t below):
//   message := header[68] request fields in table order      (send buffer)
//   answer  := header[68] answer fields in table order       (send buffer, or
//              a block of its own when longer than the buffer)
// The request's size is computed from the fields first; a request that does
// not come out at that size, a failed cycle and an answer whose fields do not
// add up to its total length each end the stub with a dump.
//
// netfns 1..15: see rem_stubs.h; the statement fields travel as
//   type:ushort tm stmt_id cursor:str flags:uchar [inout:int] text:str session:int
// (describe-param sends no cursor and no session; getdata and putdata no
// session), answers begin with tm [inout:int] and end with sqlca int.
#include "net/rem_stubs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "esql/sql_ca.h"
#include "esql/sql_stmt.h"
#include "esql/tm_hdl.h"
#include "net/dnw_dbg.h"
#include "net/dnw_hdl.h"
#include "net/dsn_desc.h"
#include "net/dsn_fetch.h"
#include "net/dsn_long.h"
#include "net/dsn_msh.h"
#include "net/dsn_sqlca.h"
#include "net/dsn_value.h"
#include "public/generic/hm_heap.h"

namespace {

// Chooses the suffix refuse() gives the dump name, " recv" or " rsvp"; the check itself is the
// same for both.
enum class recv_tag_t { recv, rsvp };

// One stub's exchange: marshal, cycle, decode, check.
class stub_call_t {
 public:
  // `body` counts the request's field bytes without the header, so a body of 0 gives a request of
  // 68 bytes. A negative `flag` takes the handle's own byte order; a stub whose field sizes depend
  // on the flag passes the one it measured with.
  stub_call_t(dnw_hdl_t *c, const char *name, int32_t body, int32_t flag = -1)
      : c_(c), name_(name), size_(DNW_HDR_SIZE + body) {
    // Cleared first so that a code found later was recorded during this call; fail_code() and
    // refuse() prefer such a code to the general size error.
    dnw_set_status(c_, 0);
    flag_ = static_cast<uint8_t>(flag < 0 ? c_->msh_flag() : flag);
    buf_ = c_->get_sendbuf(size_);
    if (buf_ == nullptr) {
      dnw_set_status(c_, DSN_ERR_NOMEM);
      // pos_ stays 0 and ok() turns false. A stub must test ok() before it marshals, since out()
      // would otherwise build on a null pointer.
      return;
    }
    // Fields start behind the header, whose bytes are not written by this class.
    pos_ = DNW_HDR_SIZE;
  }
  // Frees a separate answer block on every way out of a stub. Pointers into the answer, such as
  // those taken from in(), end with this object, so whatever must outlive the stub has to be
  // copied first.
  ~stub_call_t() {
    if (ans_ != nullptr) c_->free_buf(ans_);
  }

  bool ok() const { return buf_ != nullptr; }
  // Changes meaning during the call: the request's flag up to exchange(), the answer's conversion
  // flag after it. Decoders must therefore ask for it again rather than reuse a value read while
  // marshalling.
  int32_t flag() const { return flag_; }
  // Where the next field goes. The buffer was requested for size_ bytes, so the size functions
  // behind the constructor's `body` must count exactly what the marshalling functions write.
  uint8_t *out() { return buf_ + pos_; }
  void put(int32_t n) { pos_ += n; }

  // Checks the request's size and runs the cycle. False after a failure,
  // which is then in the status word and the dump.
  bool exchange(const dnw_iface_t *iface, int16_t op) {
    if (!ok()) return false;
    // Catches a size function and its marshalling function that disagree before anything is sent.
    // With a body of 12, size_ is 80; if the fields came to 8 bytes, pos_ is 76 and the dump shows
    // 80 expected against 76.
    if (pos_ != size_) {
      // pos_ can lie beyond the buffer when too much was counted, so the dumped length is capped
      // at the buffer's size.
      fail_code(DSN_ERR_SIZE, " send", buf_, size_, pos_, std::min(pos_, c_->sendbuf_size()));
      return false;
    }
    // Goes in as the room for the answer and comes back as the answer's length when the answer
    // fits the send buffer.
    int32_t cap = c_->sendbuf_size();
    int32_t ans_len = 0;
    // The send buffer serves for both directions, so the request's bytes must be taken as gone
    // after this call. flag_ goes in with the request's byte order and comes back with the
    // answer's.
    int32_t rc = c_->send_rq_await_rp(iface, op, buf_, size_, buf_, &cap, &ans_, &ans_len, &flag_);
    if (rc != 0) {
      dnw_set_status(c_, rc);
      dump(" rsvp", rc, buf_, size_, pos_, pos_);
      return false;
    }
    // A non-null ans_ means the answer got its own block, and then ans_len is its length;
    // otherwise it lies in the send buffer and cap holds the length.
    msg_ = ans_ != nullptr ? ans_ : buf_;
    total_ = ans_ != nullptr ? ans_len : cap;
    // The reader covers the body alone: a total of 80 leaves it 12 bytes.
    in_ = dsn_in_t(msg_ + DNW_HDR_SIZE, static_cast<size_t>(total_ - DNW_HDR_SIZE));
    return true;
  }

  // Sends the request now, ahead of the call that will make it; the status
  // word stays as it is.
  void send_ahead(const dnw_iface_t *iface, int16_t op) {
    // A request that did not come out at its size is dropped without a dump. The later regular
    // call builds it again and reports the mismatch itself.
    if (ok() && pos_ == size_) c_->send_ahead(iface, op, buf_, size_, flag_);
  }

  dsn_in_t *in() { return &in_; }
  // Body bytes read so far, without the header; refuse() adds the header back so that the dump
  // compares whole message lengths.
  int32_t consumed() const { return static_cast<int32_t>(in_.pos - (msg_ + DNW_HDR_SIZE)); }

  // The answer must have been read to its end without a decoder failing.
  bool finish(recv_tag_t tag = recv_tag_t::recv, bool keep_status = true) {
    // Both tests are needed: decoders can all succeed and still leave bytes unread, which means
    // the two sides disagree about the layout.
    if (in_.err != 0 || in_.pos != in_.end) {
      refuse(tag, keep_status);
      return false;
    }
    // Wipes whatever the status word held, so a stub that reports a result from the answer must
    // set it after finish().
    dnw_set_status(c_, 0);
    return true;
  }

  // An answer that does not add up: the decoder's code when it recorded one.
  void refuse(recv_tag_t tag = recv_tag_t::recv, bool keep_status = true) {
    // With keep_status false, a code left by a decoder is ignored and the size error is reported
    // in every case.
    int32_t code = keep_status && dnw_get_status(c_) != 0 ? dnw_get_status(c_) : DSN_ERR_SIZE;
    dnw_set_status(c_, code);
    const uint32_t total = static_cast<uint32_t>(total_);
    // The first number is the answer's full length, the second how far reading got: 80 bytes with
    // 8 body bytes read shows 80 and 76, and the whole answer is dumped.
    dump(tag == recv_tag_t::recv ? " recv" : " rsvp", code, msg_, total,
         static_cast<uint32_t>(DNW_HDR_SIZE + consumed()), total);
  }

  const uint8_t *answer() const { return msg_; }

 private:
  void fail_code(int32_t fallback, const char *tag, const uint8_t *msg, int32_t expected, int32_t actual,
                 int32_t bytes) {
    // A marshalling function may already have recorded why it stopped short; that code says more
    // than the size mismatch it caused, so it wins.
    int32_t code = dnw_get_status(c_) != 0 ? dnw_get_status(c_) : fallback;
    dnw_set_status(c_, code);
    dump(tag, code, msg, expected, actual, bytes);
  }
  void dump(const char *tag, int32_t code, const uint8_t *msg, uint32_t expected, uint32_t actual,
            uint32_t bytes) {
    char full[64];
    // snprintf cuts at 63 characters and terminates, so a long stub name would shorten the tag but
    // not overrun the array.
    snprintf(full, sizeof full, "%s%s", name_, tag);
    dnw_dbg_comm(c_, full, code, msg, expected, actual, bytes);
  }

  dnw_hdl_t *c_;
  // Borrowed, not copied: the string must outlive the call. The stubs pass literals.
  const char *name_;
  int32_t size_;
  uint8_t flag_ = 0;
  uint8_t *buf_ = nullptr;
  // Offset from the start of buf_, header included; compared with size_, which counts the same
  // way.
  int32_t pos_ = 0;
  // Owned, and null when the answer fitted the send buffer.
  uint8_t *ans_ = nullptr;
  // Borrowed: points at ans_ or buf_, and is null until exchange() has succeeded. refuse() and
  // consumed() depend on it.
  const uint8_t *msg_ = nullptr;
  int32_t total_ = 0;
  dsn_in_t in_;
};

// The cursor name as it travels: its first 64 characters.
struct cursor_t {
  // One byte longer than the limit and zeroed, because strncpy writes no terminator when the name
  // fills all 64 characters. A null name travels as the empty string.
  char text[STUB_CURSOR_MAX + 1] = {};
  explicit cursor_t(const char *name) {
    if (name != nullptr) strncpy(text, name, STUB_CURSOR_MAX);
  }
};

// Which statement fields a request carries.
enum : uint32_t {
  // Separate bits, combined by each stub into one mask. The same mask must go to stmt_size() and
  // stmt_put().
  F_CURSOR = 1,
  F_SESSION = 2,
  F_INOUT = 4,
};

// Counts what stmt_put() writes, field by field and under the same conditions. A field added to
// one must be added to the other, or exchange() refuses every request that carries it. The cursor
// is cut here too, so a name of 70 characters is measured as the 64 that are sent.
int32_t stmt_size(const stub_stmt_t *s, uint32_t fields) {
  cursor_t cur(s->cursor);
  int32_t n = get_size_short() + get_size_tm_hdl(s->tm) + get_size_stmt_id();
  if (fields & F_CURSOR) n += get_size_str(cur.text);
  n += get_size_char();
  if (fields & F_INOUT) n += get_size_int();
  n += get_size_str(s->text);
  if (fields & F_SESSION) n += get_size_int();
  return n;
}

// Writes the fields in wire order; each put() moves out() on to the next one, so the calls cannot
// be reordered. `inout` is read only with F_INOUT, which is why stubs without that field pass
// null.
void stmt_put(dnw_hdl_t *c, stub_call_t *call, const stub_stmt_t *s, uint32_t fields, const int32_t *inout) {
  cursor_t cur(s->cursor);
  const int32_t f = call->flag();
  call->put(msh_ushort(c, call->out(), &s->type, f));
  call->put(dsn_msh_tm_hdl(c, call->out(), s->tm, f));
  call->put(dsn_msh_stmt_id(c, call->out(), s->id, f));
  if (fields & F_CURSOR) call->put(msh_string(c, call->out(), cur.text, f));
  call->put(msh_uchar(c, call->out(), &s->flags, f));
  if (fields & F_INOUT) call->put(msh_int(c, call->out(), inout, f));
  call->put(msh_string(c, call->out(), s->text, f));
  if (fields & F_SESSION) call->put(msh_int(c, call->out(), &s->session, f));
}

// tm ... sqlca int: the common tail of every SQL answer.
void answer_tail(dnw_hdl_t *c, stub_call_t *call, sql_ca_t *ca, int32_t *out) {
  // Must follow the decoding of everything that stands before the SQLCA, as the reader simply
  // continues where it is. A failure here is not returned; it shows when finish() tests the
  // reader.
  dsn_umsh_sqlca(c, call->in(), ca, call->flag());
  umsh_int(c, call->in(), out, call->flag());
}

}  // namespace

// --- netfns -------------------------------------------------------------------------

void rem_sqlexec_cs(dnw_hdl_t *c, const stub_stmt_t *s, sqlda_t *da, sql_ca_t *ca, int32_t *out) {
  const uint32_t fl = F_CURSOR | F_SESSION;
  stub_call_t call(c, "rem_sqlexec_cs", stmt_size(s, fl) + get_size_sqlda(da));
  if (!call.ok()) return;
  stmt_put(c, &call, s, fl, nullptr);
  call.put(dsn_msh_sqlda(c, call.out(), &da, call.flag()));
  // On failure the stub ends before any answer field is decoded, so the caller must look at the
  // status word before it trusts the SQLCA or the int.
  if (!call.exchange(&netfns, NETFNS_SQLEXEC)) return;
  // The statement is const but the handle it points to is not: the answer's state is decoded back
  // into the caller's handle.
  dsn_umsh_tm_hdl(c, call.in(), s->tm, call.flag());
  answer_tail(c, &call, ca, out);
  // The SQLCA and the int have been handed to the decoders by now, so they may be filled even when
  // this check fails; the status word decides whether they count.
  call.finish();
}

// The sqlda travels out only; the answer brings back the fst record, which is decoded into the
// same object the request was built from.
void rem_sqlselect_cs(dnw_hdl_t *c, const stub_stmt_t *s, sqlda_t *in_da, sn_fst_t *fst, sql_ca_t *ca,
                      int32_t *out) {
  const uint32_t fl = F_CURSOR | F_SESSION;
  stub_call_t call(c, "rem_sqlselect_cs", stmt_size(s, fl) + get_size_sqlda(in_da) + get_size_sn_fst(fst));
  if (!call.ok()) return;
  stmt_put(c, &call, s, fl, nullptr);
  call.put(dsn_msh_sqlda(c, call.out(), &in_da, call.flag()));
  call.put(dsn_msh_sn_fst(c, call.out(), fst, call.flag()));
  if (!call.exchange(&netfns, NETFNS_SQLSELECT)) return;
  dsn_umsh_tm_hdl(c, call.in(), s->tm, call.flag());
  fst_umsh(c, call.in(), fst, call.flag());
  answer_tail(c, &call, ca, out);
  call.finish();
}

void rem_sqlgetdata_cs(dnw_hdl_t *c, const stub_stmt_t *s, sn_getdata_t *rec, sql_ca_t *ca, int32_t *out) {
  const uint32_t fl = F_CURSOR;
  stub_call_t call(c, "rem_sqlgetdata_cs", stmt_size(s, fl) + get_size_sn_getdata_t(rec));
  if (!call.ok()) return;
  stmt_put(c, &call, s, fl, nullptr);
  call.put(dsn_msh_sn_getdata_t(c, call.out(), rec, call.flag()));
  if (!call.exchange(&netfns, NETFNS_GETDATA)) return;
  dsn_umsh_tm_hdl(c, call.in(), s->tm, call.flag());
  // The record is decoded in place over the one that was sent, and has to be read before the SQLCA
  // that follows it.
  unmsh_getdata_t(c, call.in(), rec, call.flag());
  answer_tail(c, &call, ca, out);
  call.finish();
}

void rem_sqlfetch_cs(dnw_hdl_t *c, const stub_stmt_t *s, sn_fst_t *fst, sql_ca_t *ca, int32_t *out) {
  const uint32_t fl = F_CURSOR | F_SESSION;
  stub_call_t call(c, "rem_sqlfetch_cs", stmt_size(s, fl) + get_size_sn_fst(fst));
  if (!call.ok()) return;
  stmt_put(c, &call, s, fl, nullptr);
  call.put(dsn_msh_sn_fst(c, call.out(), fst, call.flag()));
  if (!call.exchange(&netfns, NETFNS_FETCH)) return;
  dsn_umsh_tm_hdl(c, call.in(), s->tm, call.flag());
  fst_umsh(c, call.in(), fst, call.flag());
  answer_tail(c, &call, ca, out);
  call.finish();
}

void rem_sqldescribe_cs(dnw_hdl_t *c, const stub_stmt_t *s, sn_desc *desc, sql_ca_t *ca, int32_t *out) {
  const uint32_t fl = F_CURSOR | F_SESSION;
  stub_call_t call(c, "rem_sqldescribe_cs", stmt_size(s, fl) + get_size_sn_desc(desc));
  if (!call.ok()) return;
  stmt_put(c, &call, s, fl, nullptr);
  call.put(dsn_msh_sn_desc(c, call.out(), desc, call.flag()));
  if (!call.exchange(&netfns, NETFNS_DESCRIBE)) return;
  dsn_umsh_tm_hdl(c, call.in(), s->tm, call.flag());
  dsn_umsh_sn_desc(c, call.in(), desc, call.flag());
  answer_tail(c, &call, ca, out);
  call.finish();
}

void rem_sqldescribe_param_cs(dnw_hdl_t *c, const stub_stmt_t *s, sn_desc *desc, sql_ca_t *ca, int32_t *out) {
  // An empty mask leaves type, tm, statement id, flags and text.
  const uint32_t fl = 0;
  stub_call_t call(c, "rem_sqldescribe_param_cs", stmt_size(s, fl) + get_size_sn_desc(desc));
  if (!call.ok()) return;
  stmt_put(c, &call, s, fl, nullptr);
  call.put(dsn_msh_sn_desc(c, call.out(), desc, call.flag()));
  if (!call.exchange(&netfns, NETFNS_DESCRIBE_PARAM)) return;
  dsn_umsh_tm_hdl(c, call.in(), s->tm, call.flag());
  dsn_umsh_sn_desc(c, call.in(), desc, call.flag());
  answer_tail(c, &call, ca, out);
  call.finish();
}

void rem_tmexec_cs(dnw_hdl_t *c, uint16_t type, tm_hdl_t *tm, sql_ca_t *ca, int32_t *out) {
  stub_call_t call(c, "rem_tmexec_cs", get_size_short() + get_size_tm_hdl(tm));
  if (!call.ok()) return;
  call.put(msh_ushort(c, call.out(), &type, call.flag()));
  call.put(dsn_msh_tm_hdl(c, call.out(), tm, call.flag()));
  if (!call.exchange(&netfns, NETFNS_TMEXEC)) return;
  dsn_umsh_tm_hdl(c, call.in(), tm, call.flag());
  answer_tail(c, &call, ca, out);
  call.finish();
}

// The request is built from `rq` and the answer decoded into `rp`. This answer has neither a tm
// nor an SQLCA, so the int is read directly instead of through answer_tail().
void rem_admexec_cs(dnw_hdl_t *c, uint16_t type, const adm_info *rq, adm_info *rp, int32_t *out) {
  stub_call_t call(c, "rem_admexec_cs", get_size_short() + get_size_adm_info(rq));
  if (!call.ok()) return;
  call.put(msh_ushort(c, call.out(), &type, call.flag()));
  call.put(dsn_msh_adm_info(c, call.out(), rq, call.flag()));
  if (!call.exchange(&netfns, NETFNS_ADMEXEC)) return;
  dsn_umsh_adm_info(c, call.in(), rp, call.flag());
  umsh_int(c, call.in(), out, call.flag());
  call.finish();
}

void rem_sqlexec_11_cs(dnw_hdl_t *c, const stub_stmt_t *s, sn_iosqlda_t *io, sql_ca_t *ca, int32_t *out) {
  const uint32_t fl = F_CURSOR | F_SESSION;
  stub_call_t call(c, "rem_sqlexec_11_cs", stmt_size(s, fl) + get_size_sn_iosqlda_t(c, io));
  if (!call.ok()) return;
  stmt_put(c, &call, s, fl, nullptr);
  call.put(dsn_msh_sn_iosqlda_t(c, call.out(), io, call.flag()));
  if (!call.exchange(&netfns, NETFNS_SQLEXEC_11)) return;
  dsn_umsh_tm_hdl(c, call.in(), s->tm, call.flag());
  // The SQLCA behind a record that could not be read means nothing.
  if (dsn_umsh_sn_iosqlda_t(c, call.in(), io, call.flag()) <= 0) {
    // Refuses even if the reader happens to stand at the end without an error, a case finish()
    // would accept. `ca` and `out` are left unwritten.
    call.refuse();
    return;
  }
  answer_tail(c, &call, ca, out);
  call.finish();
}

void rem_sqlputdata_cs(dnw_hdl_t *c, const stub_stmt_t *s, sn_putdata_t *rec, sql_ca_t *ca, int32_t *out) {
  const uint32_t fl = F_CURSOR;
  stub_call_t call(c, "rem_sqlputdata_cs", stmt_size(s, fl) + get_size_sn_putdata_t(rec));
  if (!call.ok()) return;
  stmt_put(c, &call, s, fl, nullptr);
  call.put(dsn_msh_sn_putdata_t(c, call.out(), rec, call.flag()));
  if (!call.exchange(&netfns, NETFNS_PUTDATA)) return;
  dsn_umsh_tm_hdl(c, call.in(), s->tm, call.flag());
  unmsh_putdata_t(c, call.in(), rec, call.flag());
  answer_tail(c, &call, ca, out);
  call.finish();
}

void rem_sqlfetch2_cs(dnw_hdl_t *c, const stub_stmt_t *s, sn_fst2_t *fst, sql_ca_t *ca, int32_t *out) {
  const uint32_t fl = F_CURSOR | F_SESSION;
  // The record's size depends on the byte order flag, so the flag is read once and used for both
  // measuring and marshalling.
  const int32_t flag = c->msh_flag();
  stub_call_t call(c, "rem_sqlfetch2_cs", stmt_size(s, fl) + get_size_sn_fst2_t(fst, flag), flag);
  if (!call.ok()) return;
  stmt_put(c, &call, s, fl, nullptr);
  call.put(dsn_msh_sn_fst2_t(c, call.out(), fst, call.flag()));
  if (!call.exchange(&netfns, NETFNS_FETCH2)) return;
  dsn_umsh_tm_hdl(c, call.in(), s->tm, call.flag());
  dsn_umsh_sn_fst2_t(c, call.in(), fst, call.flag());
  answer_tail(c, &call, ca, out);
  call.finish();
}

void rem_sqlfetch2_ahead_cs(dnw_hdl_t *c, const stub_stmt_t *s, const sn_fst2_t *fst) {
  const uint32_t fl = F_CURSOR | F_SESSION;
  const int32_t flag = c->msh_flag();
  // Saved before the stub_call_t is built, since its constructor clears the status word. The
  // restore at the end covers a failed buffer request too, so a request sent ahead leaves no trace
  // in the status.
  const int32_t status = dnw_get_status(c);
  stub_call_t call(c, "rem_sqlfetch2_cs", stmt_size(s, fl) + get_size_sn_fst2_t(fst, flag), flag);
  if (call.ok()) {
    // Same mask, same fields and same order as in rem_sqlfetch2_cs, whose request this is meant to
    // be; change the two together.
    stmt_put(c, &call, s, fl, nullptr);
    call.put(dsn_msh_sn_fst2_t(c, call.out(), fst, call.flag()));
    call.send_ahead(&netfns, NETFNS_FETCH2);
  }
  dnw_set_status(c, status);
}

void rem_sqldescribe2_cs(dnw_hdl_t *c, const stub_stmt_t *s, sn_desc *desc, sql_ca_t *ca, int32_t *out) {
  const uint32_t fl = F_CURSOR | F_SESSION;
  const int32_t flag = c->msh_flag();
  stub_call_t call(c, "rem_sqldescribe2_cs", stmt_size(s, fl) + get_size_sn_desc2(desc, flag), flag);
  if (!call.ok()) return;
  stmt_put(c, &call, s, fl, nullptr);
  call.put(dsn_msh_sn_desc2(c, call.out(), desc, call.flag()));
  if (!call.exchange(&netfns, NETFNS_DESCRIBE2)) return;
  dsn_umsh_tm_hdl(c, call.in(), s->tm, call.flag());
  dsn_umsh_sn_desc2(c, call.in(), desc, call.flag());
  answer_tail(c, &call, ca, out);
  call.finish();
}

namespace {

// Shared by fetch34() and rem_sqlfetch4_ahead_cs, so the request sent ahead and the regular one
// are laid out by the same code.
void put_fetch34(dnw_hdl_t *c, stub_call_t *call, const stub_stmt_t *s, const int32_t *inout,
                 const sn_fst2_t *fst) {
  stmt_put(c, call, s, F_CURSOR | F_SESSION | F_INOUT, inout);
  call->put(dsn_msh_sn_fst2_t(c, call->out(), fst, call->flag()));
}

// Fetch 3 and fetch 4 have the same request and answer layout; they differ in the operation number
// and in the name shown in dumps.
void fetch34(dnw_hdl_t *c, const char *name, int16_t op, const stub_stmt_t *s, int32_t *inout, sn_fst2_t *fst,
             sql_ca_t *ca, int32_t *out) {
  const uint32_t fl = F_CURSOR | F_SESSION | F_INOUT;
  const int32_t flag = c->msh_flag();
  stub_call_t call(c, name, stmt_size(s, fl) + get_size_sn_fst2_t(fst, flag), flag);
  if (!call.ok()) return;
  put_fetch34(c, &call, s, inout, fst);
  if (!call.exchange(&netfns, op)) return;
  dsn_umsh_tm_hdl(c, call.in(), s->tm, call.flag());
  // The int stands between the tm and the record in the answer as well, and replaces the caller's
  // value.
  umsh_int(c, call.in(), inout, call.flag());
  dsn_umsh_sn_fst2_t(c, call.in(), fst, call.flag());
  answer_tail(c, &call, ca, out);
  call.finish(recv_tag_t::rsvp);
}

}  // namespace

void rem_sqlfetch3_cs(dnw_hdl_t *c, const stub_stmt_t *s, int32_t *inout, sn_fst2_t *fst, sql_ca_t *ca,
                      int32_t *out) {
  fetch34(c, "rem_sqlfetch3_cs", NETFNS_FETCH3, s, inout, fst, ca, out);
}

void rem_sqlfetch4_cs(dnw_hdl_t *c, const stub_stmt_t *s, int32_t *inout, sn_fst2_t *fst, sql_ca_t *ca,
                      int32_t *out) {
  fetch34(c, "rem_sqlfetch4_cs", NETFNS_FETCH4, s, inout, fst, ca, out);
}

void rem_sqlfetch4_ahead_cs(dnw_hdl_t *c, const stub_stmt_t *s, const int32_t *inout, const sn_fst2_t *fst) {
  const uint32_t fl = F_CURSOR | F_SESSION | F_INOUT;
  const int32_t flag = c->msh_flag();
  const int32_t status = dnw_get_status(c);
  stub_call_t call(c, "rem_sqlfetch4_cs", stmt_size(s, fl) + get_size_sn_fst2_t(fst, flag), flag);
  if (call.ok()) {
    put_fetch34(c, &call, s, inout, fst);
    call.send_ahead(&netfns, NETFNS_FETCH4);
  }
  dnw_set_status(c, status);
}

// --- vdfns --------------------------------------------------------------------------

void rem_vd_poolclose_cs(dnw_hdl_t *c, int32_t *out) {
  // No fields: the request is the bare header, so pos_ equals size_ from the start and the size
  // check passes without a put().
  stub_call_t call(c, "rem_vd_poolclose_cs", 0);
  if (!call.ok() || !call.exchange(&vdfns, VDFNS_POOLCLOSE)) return;
  umsh_int(c, call.in(), out, call.flag());
  call.finish();
}

namespace {

// Procedure requests always travel big-endian.
constexpr int32_t STP_FLAG = DSN_FLAG_BIG_ENDIAN;

// The procedure's flags share the kind field above its 16 travelling bits.
uint32_t stp_take_flags(stp_info *rec) {
  // Splits the kind field: a kind of 0x00030001 is returned whole and left in the record as
  // 0x0001. It must run before the record is measured or marshalled. The upper bits are not put
  // back, so the return value is the caller's remaining copy of them.
  if (rec == nullptr || rec->proc == nullptr) return 0;
  const uint32_t old = static_cast<uint32_t>(rec->proc->kind);
  rec->proc->kind = static_cast<int32_t>(old & 0xFFFF);
  return old;
}

}  // namespace

void rem_vd_stpdump_cs(dnw_hdl_t *c, tm_hdl_t *tm, stp_info *rec, int32_t *out) {
  *out = 0;
  const uint32_t old = stp_take_flags(rec);
  stub_call_t call(c, "rem_vd_stpdump_cs", get_size_tm_hdl(tm) + get_size_stp_info(rec), STP_FLAG);
  if (!call.ok()) return;
  call.put(dsn_msh_tm_hdl(c, call.out(), tm, call.flag()));
  call.put(dsn_msh_stp_info(c, call.out(), rec, call.flag()));
  if (!call.exchange(&vdfns, VDFNS_STPDUMP)) return;
  dsn_umsh_tm_hdl(c, call.in(), tm, call.flag());
  // Remembers where the record starts, because decoding moves the reader on. It points into the
  // answer and is good only while `call` lives.
  const uint8_t *raw = call.in()->pos;
  const int32_t used = dsn_umsh_stp_info(c, call.in(), rec, call.flag());
  // Nothing from the record is used until the whole answer has added up.
  if (!call.finish()) return;
  stp_proc_t *pr = rec->proc;
  // The undecoded bytes are kept when the caller asked for them, the procedure holds no dump yet
  // and the decoder reports a positive length.
  if (pr != nullptr && (old & STP_KEEP_RAW) != 0 && pr->dump == nullptr && used > 0) {
    // Taken from the procedure's own heap and handed to the procedure through pr->dump, so this
    // stub does not free it.
    void *copy = hmh_alloc(pr->heap, static_cast<size_t>(used));
    if (copy == nullptr) {
      // Returns here so that the procedure's own status, set at the end, does not replace the
      // out-of-memory code.
      dnw_set_status(c, DSN_ERR_NOMEM);
      return;
    }
    memcpy(copy, raw, static_cast<size_t>(used));
    pr->dump = copy;
    pr->dump_len = used;
  } else if (pr != nullptr) {
    pr->dump_len = 0;
  }
  // Has to come after finish(), which sets the word to 0 on success.
  dnw_set_status(c, rec->status);
}

void rem_vd_stpdeploy_cs(dnw_hdl_t *c, tm_hdl_t *tm, stp_info *rec, int32_t *out) {
  const uint32_t old = stp_take_flags(rec);
  // Raw mode needs both the flag and a kept dump; without either, the record is marshalled from
  // its fields.
  const bool raw = (old & STP_KEEP_RAW) != 0 && rec->proc != nullptr && rec->proc->dump != nullptr;
  // The size must come from the same source as the bytes written below: the dump's length in raw
  // mode, the size function otherwise.
  const int32_t rec_size = raw ? rec->proc->dump_len : get_size_stp_info(rec);
  stub_call_t call(c, "rem_vd_stpdeploy_cs", get_size_tm_hdl(tm) + rec_size, STP_FLAG);
  if (!call.ok()) return;
  call.put(dsn_msh_tm_hdl(c, call.out(), tm, call.flag()));
  if (raw) {
    // Kept bytes, such as those stored by rem_vd_stpdump_cs, go out as they are. Changes made to
    // the decoded fields since then do not travel in this mode.
    memcpy(call.out(), rec->proc->dump, static_cast<size_t>(rec_size));
    call.put(rec_size);
  } else {
    call.put(dsn_msh_stp_info(c, call.out(), rec, call.flag()));
  }
  if (!call.exchange(&vdfns, VDFNS_STPDEPLOY)) return;
  int32_t result = 0;
  dsn_umsh_tm_hdl(c, call.in(), tm, call.flag());
  umsh_int(c, call.in(), &result, call.flag());
  if (!call.finish()) return;
  // The server's result is reported through the status word, after finish() has cleared it. `out`
  // is written only when the answer added up, and then as 0 whatever the result.
  dnw_set_status(c, result);
  *out = 0;
}

// --- netinit ------------------------------------------------------------------------

namespace {

// The lookup answers are the bare header.
void expect_bare(stub_call_t *call) {
  // A body of even one byte is refused, always with the size error; an empty one goes through
  // finish(), which clears the status word.
  if (call->in()->left() != 0)
    call->refuse(recv_tag_t::recv, false);
  else
    call->finish(recv_tag_t::recv, false);
}

// Takes the flag from its caller rather than from the handle, so that an earlier answer on the
// connection cannot change the byte order of this request.
void find_svr1_plain(dnw_hdl_t *c, const char *dbname, const char *user, int32_t flag) {
  stub_call_t call(c, "find_svr1_cs", get_size_str(dbname) + get_size_str(user), flag);
  if (!call.ok()) return;
  call.put(msh_string(c, call.out(), dbname, call.flag()));
  call.put(msh_string(c, call.out(), user, call.flag()));
  if (!call.exchange(&netinit, NETINIT_FIND_SVR1)) return;
  expect_bare(&call);
}

}  // namespace

void find_svr_cs(dnw_hdl_t *c, const char *name) {
  stub_call_t call(c, "find_svr_cs", get_size_str(name));
  if (!call.ok()) return;
  call.put(msh_string(c, call.out(), name, call.flag()));
  if (!call.exchange(&netinit, NETINIT_FIND_SVR)) return;
  expect_bare(&call);
}

void pool_svr_cs(dnw_hdl_t *c, int32_t value, int32_t *out) {
  stub_call_t call(c, "pool_svr_cs", get_size_int());
  if (!call.ok()) return;
  call.put(msh_int(c, call.out(), &value, call.flag()));
  if (!call.exchange(&netinit, NETINIT_POOL_SVR)) return;
  umsh_int(c, call.in(), out, call.flag());
  call.finish(recv_tag_t::recv, false);
}

void get_socket_info_cs(dnw_hdl_t *c, int32_t value, stub_socket_info_t *rec, int32_t *out) {
  // Two ints and the bytes, where each byte fills a whole unit on the wire; the factor DSN_UNIT
  // therefore applies to the byte count too.
  stub_call_t call(c, "get_socket_info_cs", (2 + STUB_SOCKET_INFO_BYTES) * DSN_UNIT);
  if (!call.ok()) return;
  call.put(msh_int(c, call.out(), &value, call.flag()));
  // The record's present contents are part of the request, so the caller must have set them before
  // the call.
  call.put(msh_int(c, call.out(), &rec->first, call.flag()));
  for (int32_t i = 0; i < STUB_SOCKET_INFO_BYTES; ++i)
    call.put(msh_uchar(c, call.out(), &rec->bytes[i], call.flag()));
  if (!call.exchange(&netinit, NETINIT_SOCKET_INFO)) return;
  // The answer repeats the request's layout from `first` on, with the result int last.
  umsh_int(c, call.in(), &rec->first, call.flag());
  for (int32_t i = 0; i < STUB_SOCKET_INFO_BYTES; ++i) umsh_uchar(c, call.in(), &rec->bytes[i], call.flag());
  umsh_int(c, call.in(), out, call.flag());
  call.finish(recv_tag_t::rsvp, false);
}

// The TLS lookup opens with a probe: "" and the byte 0x01 in clear; the
// answer is not examined.
void find_svr1_probe(dnw_hdl_t *c, int32_t flag) {
  // Spelled out as bytes with its own terminator, since it is measured and sent as a string of
  // length one.
  static const char probe[2] = {0x01, 0x00};
  stub_call_t call(c, "find_svr1_cs", get_size_str("") + get_size_str(probe), flag);
  if (!call.ok()) return;
  call.put(msh_string(c, call.out(), "", call.flag()));
  call.put(msh_string(c, call.out(), probe, call.flag()));
  if (!call.exchange(&netinit, NETINIT_FIND_SVR1)) return;
  // Done without finish(), so unread bytes in the answer are no error. A failed exchange has
  // returned above with its code still in the status word, which is what find_svr1_cs tests.
  dnw_set_status(c, 0);
}

// The byte order is chosen once, before any answer: the probe's answer would
// otherwise switch the lookup through TLS to the peer's order.
void find_svr1_cs(dnw_hdl_t *c, const char *dbname, const char *user, const char *tls) {
  const int32_t flag = c->msh_flag();
  if (tls != nullptr) {
    find_svr1_probe(c, flag);
    // The names are sent only once both the probe and the TLS start have succeeded; either failure
    // ends the lookup before dbname and user go out. With a null `tls` they are sent directly,
    // without a probe.
    if (dnw_get_status(c) != 0) return;
    if (find_svr1_tls_start(c, tls) != 0) return;
  }
  find_svr1_plain(c, dbname, user, flag);
}
