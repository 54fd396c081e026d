"""A dissector of qrun's wire messages, with field tables of its own.

It walks each message body field by field as the protocol lays it out, in the
byte order the message's conversion flag names, and checks that the fields
add up to the header's total exactly (68 + consumed), that receiver units,
markers and presence units hold their few allowed values, that widened 8- and
16-bit values were widened the right way, and that texts stay within the
limits the reader applies. Bytes the protocol leaves unwritten (padding of
counted strings and byte arrays, the last three bytes of marker units, the
transaction id's and statement id's raw tails) are skipped, never compared.

An answer is read with what its request said: the column types and lengths of
a fetch, the name length of a describe area, the rows per transfer of an
execute. So a conversation is dissected in order, one `conversation_t` per
connection. Once a connection starts TLS the rest of it cannot be read; the
conversation says so once and skips every later message.

Nothing here is shared with the C++ code: a misreading that both sides made
the same way would pass every other test.
"""

import struct

HDR = 68
PROTOCOL_WORD = 0x39000579
CANCEL_STATUS = -30101

# Value type codes by wire form.
STRING_TYPES = {1, 14, 15, 17, 18, 19, 20, 21, 22, 23, 24, 25}
LVARBINARY = 15
NUMERIC_TYPES = {2, 8}
BINARY_TYPES = {12, 26}
VARBINARY = 26


class fault(Exception):
    """A message that does not follow its field table."""


def pad4(n):
    return (n + 3) & ~3


class reader_t:
    """A cursor over one body; every read is bounded by the body's end."""

    def __init__(self, body, flag):
        self.b = body
        self.pos = 0
        self.big = flag == 1
        self.e = ">" if self.big else "<"

    def left(self):
        return len(self.b) - self.pos

    def take(self, n, what):
        if n < 0 or self.pos + n > len(self.b):
            raise fault("%s: needs %d bytes at offset %d, the body has %d" % (what, n, self.pos, len(self.b)))
        v = self.b[self.pos:self.pos + n]
        self.pos += n
        return v

    def unit(self, what):
        return struct.unpack(self.e + "i", self.take(4, what))[0]

    def uunit(self, what):
        return struct.unpack(self.e + "I", self.take(4, what))[0]

    def int64(self, what):
        return struct.unpack(self.e + "q", self.take(8, what))[0]

    def u16(self, what):
        v = self.uunit(what)
        if v > 0xFFFF:
            raise fault("%s: 0x%08x is not a zero-extended 16-bit value" % (what, v))
        return v

    def s16(self, what):
        v = self.unit(what)
        if not -0x8000 <= v <= 0x7FFF:
            raise fault("%s: %d is not a sign-extended 16-bit value" % (what, v))
        return v

    def u8(self, what):
        v = self.uunit(what)
        if v > 0xFF:
            raise fault("%s: 0x%08x is not a zero-extended 8-bit value" % (what, v))
        return v

    def receiver(self, want, what):
        v = self.u16(what + " receiver unit")
        if v != want:
            raise fault("%s: receiver unit %d, expected %d (%s)" % (what, v, want, "server" if want else "client"))

    def marker(self, what, allowed=(0, 1)):
        """A unit of which only the first byte means something."""
        raw = self.take(4, what)
        if raw[0] not in allowed:
            raise fault("%s: marker byte %d" % (what, raw[0]))
        return raw[0]

    def counted(self, what, limit=None):
        """A counted string or byte array: its bytes; padding skipped unread."""
        n = self.uunit(what + " length")
        if limit is not None and n > limit:
            raise fault("%s: %d bytes, over the reader's limit of %d" % (what, n, limit))
        if n > self.left():
            raise fault("%s: length %d at offset %d runs past the body's end (%d)" % (what, n, self.pos - 4, len(self.b)))
        v = self.b[self.pos:self.pos + n]
        self.pos += pad4(4 + n) - 4
        if self.pos > len(self.b):
            raise fault("%s: padding runs past the body's end" % what)
        return v

    def packed16(self, n, what):
        return list(struct.unpack("<%dh" % n, self.take(2 * n, what))) if n else []

    def packed32(self, n, what):
        return list(struct.unpack("<%di" % n, self.take(4 * n, what))) if n else []


# ---------------------------------------------------------------- common items

def value(r, t, what):
    """One SQL value of type code t."""
    if t in STRING_TYPES:
        r.counted(what)
    elif t in NUMERIC_TYPES:
        b = r.counted(what)
        if len(b) > 17:
            raise fault("%s: NUMERIC of %d bytes (at most 17)" % (what, len(b)))
    elif t in BINARY_TYPES:
        r.counted(what)
    elif t == 13:
        b = r.counted(what)
        if len(b) != 1:
            raise fault("%s: BIT of %d bytes" % (what, len(b)))
    elif t == 3:
        r.s16(what)
    elif t == 11:
        r.u8(what)
    elif t in (4, 5, 7):
        r.unit(what)
    elif t == 6:
        r.int64(what)
    elif t == 9:
        ms = r.uunit(what + " milliseconds")
        if ms > 0xFFFF:
            raise fault("%s: milliseconds unit 0x%x not zero-extended" % (what, ms))
        r.take(4, what + " hour/minute/second")
    elif t == 10:
        r.unit(what + " date")
        value(r, 9, what)
    elif t == 16:
        r.take(8, what)
    # 0 and codes above 26 carry nothing


def tm_hdl(r, what="tm_hdl"):
    r.counted(what + " name", 65)
    r.unit(what + " isolation")
    r.s16(what + " flags")
    r.s16(what + " flags 2")
    r.uunit(what + " transaction id")
    r.u16(what + " transaction id 16-bit part 1")
    r.u16(what + " transaction id 16-bit part 2")
    r.take(4, what + " transaction id raw bytes")


def stmt_id(r):
    r.uunit("statement id number")
    r.u16("statement id process")
    r.u16("statement id extra")
    r.take(4, "statement id raw bytes")


def sqlca(r):
    code = r.unit("SQLCA sqlcode")
    if code < 0:
        ml = r.u16("SQLCA message length")
        msg = r.counted("SQLCA message", 512)
        if ml != len(msg):
            raise fault("SQLCA message length unit %d, message of %d characters" % (ml, len(msg)))
        r.counted("SQLCA RETURNED_SQLSTATE", 6)
        for f in ("CLASS_ORIGIN", "SUBCLASS_ORIGIN", "SERVER_NAME", "CONNECTION_NAME"):
            r.counted("SQLCA " + f, 128)
    for i in range(8):
        r.unit("SQLCA sqlerrd[%d]" % i)
    w = r.counted("SQLCA warning flags", 10)
    if not (len(w) <= 1 or (len(w) == 8 and w[:1] == b"W")):
        raise fault("SQLCA warning text %r: one flag, or eight beginning with W" % w)
    r.int64("SQLCA cost")
    r.int64("SQLCA cardinality")
    r.unit("SQLCA tree size")
    r.counted("SQLCA COMMAND_FUNCTION", 128)
    r.counted("SQLCA DYNAMIC_FUNCTION", 128)
    return code


def sqlca_and_int(r):
    code = sqlca(r)
    r.unit("trailing int")
    return code


# ---------------------------------------------------------------- request records

def wire_type(t, peer, what):
    if t == VARBINARY and peer < 1400:
        raise fault("%s: type 26 sent to a peer of protocol %d (must travel as 12)" % (what, peer))


def sqlda_args(r, peer):
    n = r.s16("SQLDA columns")
    if n <= 0:
        if n < 0:
            raise fault("SQLDA columns %d" % n)
        return
    types = [r.u16("SQLDA type %d" % j) for j in range(n)]
    for j, t in enumerate(types):
        wire_type(t, peer, "SQLDA type %d" % j)
    rows = r.unit("SQLDA rows")
    if rows != 1:
        raise fault("SQLDA rows %d (always 1)" % rows)
    for j in range(n):
        r.unit("SQLDA length %d" % j)
    inds = [r.s16("SQLDA indicator %d" % j) for j in range(n)]
    for j in range(n):
        if inds[j] != -1:
            value(r, types[j], "SQLDA value %d" % j)


def iosqlda_request(r, peer, ctx):
    if r.unit("in/out SQLDA status") != 0:
        raise fault("in/out SQLDA request status is not 0")
    r.receiver(1, "in/out SQLDA request")
    n = r.unit("in/out SQLDA columns")
    if n == 0:
        ctx["area"] = None
        return
    if n < 0 or n > 0x7FFF:
        raise fault("in/out SQLDA columns %d" % n)
    r.s16("in/out SQLDA used")
    types = [r.u16("in/out SQLDA type %d" % j) for j in range(n)]
    for j, t in enumerate(types):
        wire_type(t, peer, "in/out SQLDA type %d" % j)
    p = r.unit("in/out SQLDA attribute A presence")
    if p not in (0, 1):
        raise fault("in/out SQLDA attribute A presence unit %d" % p)
    if p:
        for j in range(n):
            r.unit("in/out SQLDA attribute A %d" % j)
    p = r.unit("in/out SQLDA attribute B presence")
    if p not in (0, 1):
        raise fault("in/out SQLDA attribute B presence unit %d" % p)
    if p:
        for j in range(n):
            r.s16("in/out SQLDA attribute B %d" % j)
    rows = r.s16("in/out SQLDA rows")
    for j in range(n):
        r.unit("in/out SQLDA length %d" % j)
    inds = [[r.s16("in/out SQLDA indicator %d/%d" % (j, i)) for i in range(rows)] for j in range(n)]
    for j in range(n):
        for i in range(rows):
            if inds[j][i] != -1:
                value(r, types[j], "in/out SQLDA value %d/%d" % (j, i))
    ctx["area"] = {"types": types, "rows": rows}


def fetch_request(r, raw, peer, ctx, what):
    if r.unit(what + " status") != 0:
        raise fault(what + " request status is not 0")
    r.receiver(1, what + " request")
    n = r.s16(what + " columns")
    if n < 0:
        raise fault("%s columns %d" % (what, n))
    if raw:
        types = r.packed16(n, what + " packed types")
    else:
        types = [r.u16("%s type %d" % (what, j)) for j in range(n)]
    for j, t in enumerate(types):
        wire_type(t, peer, "%s type %d" % (what, j))
    rows = r.s16(what + " rows per transfer")
    lengths = r.packed32(n, what + " packed lengths") if raw else [r.unit("%s length %d" % (what, j)) for j in range(n)]
    ctx.update(types=types, lengths=lengths, rows=rows)


def desc_request(r, ctx, what):
    if r.unit(what + " status") != 0:
        raise fault(what + " request status is not 0")
    r.receiver(1, what + " request")
    ctx["columns"] = r.s16(what + " columns")
    ctx["name_len"] = r.s16(what + " name length")


def getdata_request(r, ctx):
    if r.unit("get-data status") != 0:
        raise fault("get-data request status is not 0")
    r.receiver(1, "get-data request")
    ctx["type"] = r.s16("get-data type")
    r.unit("get-data length")
    r.unit("get-data position")
    r.counted("get-data locator")


def putdata_request(r):
    if r.unit("put-data status") != 0:
        raise fault("put-data request status is not 0")
    r.receiver(1, "put-data request")
    t = r.s16("put-data type")
    length = r.unit("put-data length")
    r.unit("put-data position")
    if length >= 0:
        if t in (LVARBINARY, 1, 17):
            r.counted("put-data bytes")
        else:
            value(r, t, "put-data value")
    r.counted("put-data locator")


# ---------------------------------------------------------------- answer records

def desc_answer(r, raw_form, ctx, version, what):
    if r.unit(what + " status") != 0:
        r.receiver(0, what + " answer")
        return
    r.receiver(0, what + " answer")
    columns = r.s16(what + " columns")
    used = r.s16(what + " used")
    c = columns if used < 0 else used
    if c < 0:
        raise fault("%s: %d columns to read" % (what, c))
    raw = version == 2 and raw_form

    def arr(kind, name):
        if raw:
            return r.packed16(c, what + " packed " + name) if kind == 16 else r.packed32(c, what + " packed " + name)
        read = {16: r.s16, 32: r.unit, "u16": r.u16}[kind]
        return [read("%s %s %d" % (what, name, j)) for j in range(c)]

    arr(16 if raw else "u16", "type")
    arr(32, "attribute A")
    arr(16, "attribute B")
    arr(16, "attribute C")
    arr(32, "length")
    names = r.unit(what + " names presence")
    if names not in (0, 1):
        raise fault("%s: names presence unit %d" % (what, names))
    if names:
        nl = ctx.get("name_len", 0)
        if raw:
            r.take(c * max(nl, 0), what + " name block")
        else:
            for j in range(c):
                r.counted("%s name %d" % (what, j), nl if nl > 0 else None)
    arr(32, "buffer length")
    arr(32, "attribute D")
    arr(16, "flags")
    for a in "EFGHIJ":
        arr(16, "attribute " + a)
    for text in ("text 1", "text 2", "text 4", "text 3", "text 5"):
        for j in range(c):
            w = "%s %s of column %d" % (what, text, j)
            if version == 1:
                r.counted(w, 65)
                continue
            if not r.marker(w + " marker"):
                continue
            if j > 0 and r.marker(w + " repeat marker"):
                continue
            r.counted(w, 65)


def fetch_answer(r, raw, fast_path, ctx, what):
    status = r.unit(what + " status")
    r.receiver(0, what + " answer")
    if status != 0:
        return status
    rows = r.s16(what + " rows")
    n = r.s16(what + " columns")
    types, lengths = ctx["types"], ctx["lengths"]
    if n != len(types):
        raise fault("%s: %d columns, the request described %d" % (what, n, len(types)))
    if not 0 <= rows <= ctx["rows"]:
        raise fault("%s: %d rows, the request asked for at most %d" % (what, rows, ctx["rows"]))
    if raw:
        for j in range(n):
            r.packed16(rows, "%s packed indicators of column %d" % (what, j))
        for j in range(n):
            r.take(rows * lengths[j], "%s buffer of column %d (%d x %d bytes)" % (what, j, rows, lengths[j]))
        return status
    inds = [[r.s16("%s indicator %d/%d" % (what, j, i)) for i in range(rows)] for j in range(n)]
    for j in range(n):
        if fast_path and j < 25 and types[j] in (4, 5, 6) and -1 not in inds[j]:
            r.take(rows * lengths[j], "%s copied column %d" % (what, j))
            continue
        for i in range(rows):
            if inds[j][i] != -1:
                value(r, types[j], "%s value %d/%d" % (what, j, i))
    return status


def iosqlda_answer(r, ctx):
    status = r.unit("in/out SQLDA status")
    r.receiver(0, "in/out SQLDA answer")
    if status not in (0, 100):
        return
    m = r.s16("in/out SQLDA flag count")
    if m < 0:
        raise fault("in/out SQLDA flag count %d" % m)
    area = ctx.get("area")
    if area is None:
        r.unit("in/out SQLDA columns (no area)")
        return
    n = r.s16("in/out SQLDA columns")
    flags = [r.u16("in/out SQLDA flag %d" % k) for k in range(m)]
    if m == 0:
        return
    flagged = [j for j in range(min(n, m)) if flags[j] == 1]
    for j in flagged:
        if j >= len(area["types"]):
            raise fault("in/out SQLDA answer flags column %d of an area of %d" % (j, len(area["types"])))
    inds = {j: [r.s16("in/out SQLDA indicator %d/%d" % (j, i)) for i in range(area["rows"])] for j in flagged}
    for j in flagged:
        for i in range(area["rows"]):
            if inds[j][i] != -1:
                value(r, area["types"][j], "in/out SQLDA value %d/%d" % (j, i))


def getdata_answer(r):
    status = r.unit("get-data status")
    r.receiver(0, "get-data answer")
    if status != 0:
        return
    t = r.s16("get-data type")
    r.unit("get-data position")
    if t == LVARBINARY:
        r.counted("get-data bytes")
    else:
        value(r, t, "get-data value")


# ---------------------------------------------------------------- operations

def common(r, cursor=True, session=False, inout=False):
    """type, tm, stmt id, [cursor], flags, [int], text[, session id]"""
    r.u16("request type")
    tm_hdl(r)
    stmt_id(r)
    if cursor:
        r.counted("cursor name", 64)
    r.u8("flags")
    if inout:
        r.unit("in/out int")
    r.counted("statement text")
    if session:
        r.unit("session id")


def netfns_request(op, r, peer, raw, ctx):
    if op == 1:
        raise AssertionError("the logon has a table of its own")
    if op == 8:
        r.u16("request type")
        tm_hdl(r)
    elif op == 2:
        common(r, session=True)
        sqlda_args(r, peer)
    elif op == 3:
        common(r, session=True)
        sqlda_args(r, peer)
        fetch_request(r, False, peer, ctx, "select set")
    elif op == 4:
        common(r)
        getdata_request(r, ctx)
    elif op == 5:
        common(r, session=True)
        fetch_request(r, False, peer, ctx, "fetch set")
    elif op == 7:
        common(r, cursor=False)
        desc_request(r, ctx, "describe-input record")
    elif op == 10:
        common(r, session=True)
        iosqlda_request(r, peer, ctx)
    elif op == 11:
        common(r)
        putdata_request(r)
    elif op == 12:
        common(r, session=True)
        fetch_request(r, raw, peer, ctx, "fetch set v2")
    elif op == 13:
        common(r, session=True)
        desc_request(r, ctx, "describe record")
    elif op in (14, 15):
        common(r, session=True, inout=True)
        fetch_request(r, raw, peer, ctx, "fetch set v2")
    else:
        raise fault("netfns operation %d: qrun sends no such request" % op)


def netfns_answer(op, r, raw, ctx):
    tm_hdl(r)
    if op in (2, 8):
        pass
    elif op == 3 or op == 5:
        fetch_answer(r, False, not r.big, ctx, "fetch set")
    elif op == 4:
        getdata_answer(r)
    elif op == 7:
        desc_answer(r, raw, ctx, 1, "describe-input record")
    elif op == 10:
        iosqlda_answer(r, ctx)
    elif op == 11:
        r.unit("put-data status")
        r.receiver(0, "put-data answer")
    elif op == 12:
        fetch_answer(r, raw, False, ctx, "fetch set v2")
    elif op == 13:
        desc_answer(r, raw, ctx, 2, "describe record")
    elif op in (14, 15):
        r.unit("in/out int")
        fetch_answer(r, raw, False, ctx, "fetch set v2")
    sqlca_and_int(r)


# ---------------------------------------------------------------- conversation

class conversation_t:
    """One connection's messages in order. `request` and `answer` take the
    header fields the relay decoded and the body, and return a list of
    findings (empty when the message follows its table); `notes` holds what
    was skipped and why."""

    def __init__(self, name="conn"):
        self.name = name
        self.peer = 1401  # the client's assumption until the logon's last answer
        # The server's byte-order code, byte 1 of the last answer whose body was
        # read on this transport; 0 (so big-endian requests) before the first.
        self.peer_code = 0
        self.answer_flag = None
        self.pending = None
        self.logon = None
        self.tls = False
        self.notes = []
        self.dissected = 0

    # -- helpers
    def _check_total(self, r, hdr, what):
        if r.pos != len(r.b):
            raise fault("%s: 68 + %d consumed = %d, the header's total is %d" % (what, r.pos, HDR + r.pos, hdr.total))

    def _client_header(self, hdr):
        p = []
        raw = hdr.raw
        cancel = hdr.status == CANCEL_STATUS and hdr.name == "  "
        if hdr.protocol != PROTOCOL_WORD:
            p.append("protocol word 0x%08x" % (hdr.protocol & 0xFFFFFFFF))
        if hdr.request_id != 0:
            p.append("request id %d" % hdr.request_id)
        if cancel:
            # Whatever the peer's version: the full prefix, and the flag from the byte-order code alone.
            want = (HDR, 0, 0, 1, 0, 0 if self.peer_code == 1 else 1)
            got = (hdr.total, hdr.version, hdr.op, raw[1], raw[2], hdr.flag)
            if got != want:
                p.append("cancel message: total, version, op, prefix bytes 1 and 2, flag = %s, expected %s" % (got, want))
            return p
        if hdr.version != 10:
            p.append("interface version %d" % hdr.version)
        if hdr.status != 0:
            p.append("request status %d" % hdr.status)
        # Towards an old peer the prefix carries no codes.
        want = (1, 0) if self.peer >= 1401 else (0, 0)
        if (raw[1], raw[2]) != want:
            p.append("prefix bytes 1, 2 = %d, %d towards a peer of protocol %d" % (raw[1], raw[2], self.peer))
        if self.logon is not None and not self.logon.get("done"):
            # The later requests of a logon take the flag of the answer before them.
            want_flag, why = self.answer_flag, "the flag of the logon's last answer"
        elif self.peer < 1401:
            want_flag, why = 1, "peer protocol %d" % self.peer
        else:
            want_flag, why = (0 if self.peer_code == 1 else 1), "peer's byte-order code %d" % self.peer_code
        if hdr.flag != want_flag:
            p.append("conversion flag %d, expected %d (%s)" % (hdr.flag, want_flag, why))
        return p

    # -- requests
    def request(self, hdr, body):
        if self.tls:
            return []
        problems = ["request header: " + x for x in self._client_header(hdr)]
        if hdr.status == CANCEL_STATUS and hdr.name == "  ":
            if body:
                problems.append("cancel message with a body of %d bytes" % len(body))
            else:
                self.dissected += 1
            return problems
        r = reader_t(body, hdr.flag)
        ctx = {"iface": hdr.name, "op": hdr.op, "flag": hdr.flag}
        what = "%s op %d request" % (hdr.name, hdr.op)
        try:
            if hdr.name == "netfns" and hdr.op == 1:
                self._logon_request(r, ctx)
            elif hdr.name == "netfns":
                netfns_request(hdr.op, r, self.peer, hdr.flag != 1, ctx)
            elif hdr.name == "netinit" and hdr.op == 2:
                db = r.counted("database name")
                user = r.counted("user name")
                ctx["tls_start"] = db == b"" and user == b"\x01"
            else:
                raise fault("%s operation %d: qrun sends no such request" % (hdr.name, hdr.op))
            self._check_total(r, hdr, what)
            self.dissected += 1
        except fault as e:
            problems.append("%s: %s" % (what, e))
            ctx["broken"] = True
        self.pending = ctx
        return problems

    def _logon_request(self, r, ctx):
        lg = self.logon
        if lg is None or lg.get("done"):
            for w in ("database name", "user name", "empty text", "options text"):
                s = r.counted("attach " + w)
                if w == "empty text" and s:
                    raise fault("attach: third string %r, expected empty" % s)
            self.logon = {"step": "attach"}
            ctx["logon"] = "attach"
            return
        step = lg["step"]
        if step == "sha512":
            block = r.take(r.left(), "logon block")
            self._logon_block(block, lg)
            ctx["logon"] = "proof"
        elif step == "dh":
            u72 = r.unit("logon block length")
            if u72 < 72 or (u72 != 72 and not lg["user_info"]):
                raise fault("key exchange: logon block length %d (72 + user info)" % u72)
            lg["block_len"] = u72
            lg["step"] = "dh2"
            ctx["logon"] = "exchange"
        elif step == "dh_proof":
            n, blen = lg["n"], (lg["block_len"] + 15) // 16 * 16
            r.take(n, "client public value")
            r.take(blen, "encrypted logon block")
            r.take(64, "encrypted digest")
            ctx["logon"] = "proof"
        else:
            raise fault("logon request in step %s" % step)

    def _logon_block(self, block, lg):
        if len(block) < 72:
            raise fault("logon block of %d bytes (at least 72)" % len(block))
        if block[64:72] != b"\x20\x01\x00\x01\x0c\x00\x00\x00":
            raise fault("logon block constants %s" % block[64:72].hex())
        if len(block) > 72 and not lg["user_info"]:
            raise fault("logon block carries %d user-info bytes the challenge did not ask for" % (len(block) - 72))

    # -- answers
    def answer(self, hdr, body):
        if self.tls:
            return []
        if hdr.status == CANCEL_STATUS and hdr.name == "  ":
            return ["cancel message from the server with a body of %d bytes" % len(body)] if body else []
        self.answer_flag = hdr.flag
        # The server lookup runs on a transport of its own, which is then dropped.
        self.peer_code = 0 if hdr.name == "netinit" else hdr.raw[1]
        ctx, self.pending = self.pending, None
        if ctx is None:
            return ["answer %s op %d with no request before it" % (hdr.name, hdr.op)]
        what = "%s op %d answer" % (ctx["iface"], ctx["op"])
        problems = []
        if (hdr.name, hdr.op) != (ctx["iface"], ctx["op"]):
            problems.append("%s: header names %s op %d" % (what, hdr.name, hdr.op))
        if ctx.get("broken"):
            self.notes.append("%s: not dissected, its request could not be read" % what)
            return problems
        if ctx.get("tls_start"):
            # The first, clear exchange of a TLS connection; everything after it is TLS records.
            self.tls = True
            self.notes.append("%s: TLS starts here; the rest of the connection is not dissected" % self.name)
            self.dissected += 1  # its length is not checked: nothing more to read
            return problems
        if hdr.status != 0 and not (ctx["iface"] == "netfns" and ctx["op"] == 1):
            # The client reads no body of an answer with a status; neither do we.
            self.notes.append("%s: header status %d, body (%d bytes) not read" % (what, hdr.status, len(body)))
            return problems
        r = reader_t(body, hdr.flag)
        try:
            if ctx["iface"] == "netinit":
                pass  # must be the bare header
            elif ctx["op"] == 1:
                self._logon_answer(r, hdr, ctx)
            else:
                netfns_answer(ctx["op"], r, hdr.flag != 1, ctx)
            self._check_total(r, hdr, what)
            self.dissected += 1
        except fault as e:
            problems.append("%s: %s" % (what, e))
        return problems

    def _logon_answer(self, r, hdr, ctx):
        lg = self.logon
        step = ctx.get("logon")
        n = len(r.b)
        if step == "attach" and n == 20:
            r.take(20, "refusal")
            lg["done"] = True
            return
        if step == "attach" and n == HDR:
            ch = r.take(HDR, "challenge")
            if ch[0] != 2:
                lg["done"] = True  # refused by the client; nothing follows
                return
            lg["user_info"] = bool(ch[1] & 0x80)
            if ch[1] & 0x08:
                lg["step"] = "sha512"
            elif ch[1] & 0x20 and ch[5] == 2:
                L = struct.unpack(">I" if ch[4] == 1 else "<I", ch[6:10])[0]
                lg["n"] = ((L - 1) & 0xFFFFFFFF) // 2
                lg["step"] = "dh"
            else:
                lg["done"] = True
            return
        if step == "exchange":
            want = 1 + 2 * lg["n"]
            r.take(want, "key-exchange parameters g, p, y")
            lg["step"] = "dh_proof"
            return
        # The last answer of the logon: it sets the protocol version from here on.
        sqlca_and_int(r)
        lg["done"] = True
        self.peer = hdr.protocol & 0xFFFFFF
