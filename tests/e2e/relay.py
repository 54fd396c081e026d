"""A recording relay between qrun and the test server, with fault injection.

It listens on 127.0.0.1, connects each client it accepts to the server, and
passes whole messages both ways: it reads the 68-byte header, checks it with
its own field table (written from the protocol's description, not from the
C++ code), reads the body the header announces, records the message, and
forwards it, or does to it what a fault asks.

Message header (offsets from the start of the message; units are 4 bytes,
big-endian when byte 0 is 1, little-endian otherwise):
  0 conversion flag | 1 sender's byte-order code | 2 wide-character marker |
  3 unused | 4..7 transport bytes | 8 total length (68 included) |
  12 protocol word (low 24 bits: version) | 16 request id |
  20 interface name length (0..32) | 24 name (32-byte slot, the rest unwritten) |
  56 interface version | 60 operation | 64 status
Unwritten bytes (3, 4..7 and the name slot behind the name) are never checked.

Every message is also walked field by field by the body dissector (dissect.py)
in the order the connection carried it; what either table finds lands in
`problems`, what could not be dissected (TLS records) in `notes`.

Faults act on the answer to a chosen request: `op` is the request's operation
(with `iface`, default "netfns") and `nth` counts such requests from 1. The
"stall" fault lets only the header and the first `arg` bytes of the body
through and then holds the rest, the connection open, until the relay stops:
a server that stops in the middle of its answer. Under TLS, whose records the
relay cannot read, stall_next_answer(n) does the same to the bytes the
server sends next.
"""

import socket
import struct
import threading
import time

import dissect

HDR = 68
CANCEL_STATUS = -30101


class header_t:
    FIELDS = ("total", "protocol", "request_id", "name_len")

    def __init__(self, raw):
        self.raw = bytes(raw)
        self.flag, self.order, self.wide = raw[0], raw[1], raw[2]
        e = ">" if self.flag == 1 else "<"
        self.e = e
        self.total, self.protocol, self.request_id, self.name_len = struct.unpack(e + "iiii", raw[8:24])
        n = max(0, min(self.name_len, 32))
        self.name = raw[24:24 + n].decode("latin-1")
        self.version, op, self.status = struct.unpack(e + "iii", raw[56:68])
        self.op = ((op & 0xFFFF) ^ 0x8000) - 0x8000  # a 16-bit value, sign-extended on the wire
        self.op_unit = op

    def problems(self):
        """What a well-formed header would not show."""
        p = []
        if self.total < HDR:
            p.append("total %d below 68" % self.total)
        if not 0 <= self.name_len <= 32:
            p.append("name length %d" % self.name_len)
        if self.op_unit != self.op:
            p.append("operation unit %d is not a sign-extended 16-bit value" % self.op_unit)
        if self.wide != 0:
            p.append("wide-character marker %d" % self.wide)
        if self.flag not in (0, 1):
            p.append("conversion flag %d" % self.flag)
        return p

    def with_fields(self, **kw):
        """The same 68 bytes with some fields replaced (in the header's own byte order)."""
        raw = bytearray(self.raw)
        e = self.e
        if "total" in kw:
            raw[8:12] = struct.pack(e + "i", kw["total"])
        if "request_id" in kw:
            raw[16:20] = struct.pack(e + "i", kw["request_id"])
        if "status" in kw:
            raw[64:68] = struct.pack(e + "i", kw["status"])
        if "wide" in kw:
            raw[2] = kw["wide"]
        if "name" in kw:
            name = kw["name"].encode()
            raw[20:24] = struct.pack(e + "i", len(name))
            raw[24:24 + len(name)] = name
        if "op" in kw:
            raw[60:64] = struct.pack(e + "i", kw["op"])
        if "version" in kw:
            raw[56:60] = struct.pack(e + "i", kw["version"])
        return bytes(raw)


class message_t:
    def __init__(self, direction, conn, number, hdr, body):
        self.direction = direction  # "rq" client to server, "rp" server to client
        self.conn = conn
        self.number = number
        self.hdr = hdr
        self.body = body

    def __repr__(self):
        h = self.hdr
        return "%s#%d %s/%d op=%d status=%d total=%d flag=%d" % (
            self.direction, self.number, h.name, h.version, h.op, h.status, h.total, h.flag)


class fault_t:
    """What to do to the answer of the nth request of (iface, op), counted from
    the first request whose body holds the bytes `after` (from the start when
    it is None): a statement's text marks where a user's statement begins.
    With `op` None, the answer to the nth request of any kind (the message
    number of the request on its connection when `after` is None)."""

    def __init__(self, kind, op, nth=1, iface="netfns", arg=None, after=None):
        self.kind, self.op, self.nth, self.iface, self.arg = kind, op, nth, iface, arg
        self.after = after
        self.armed = after is None
        self.seen = 0
        self.fired = False

    def matches(self, request):
        if not self.armed and self.after in request.body:
            self.armed = True
        if not self.armed or self.fired:
            return False
        if self.op is not None and (request.hdr.name != self.iface or request.hdr.op != self.op):
            return False
        self.seen += 1
        return self.seen == self.nth


def recv_exact(sock, n):
    buf = bytearray()
    while len(buf) < n:
        chunk = sock.recv(n - len(buf))
        if not chunk:
            return None
        buf += chunk
    return bytes(buf)


class relay_t:
    def __init__(self, server_port, faults=(), raw=False):
        self.server_port = server_port
        self.faults = list(faults)
        self.raw = raw  # pass bytes through unparsed (TLS needs no such switch: it is seen starting)
        self.messages = []
        self.problems = []
        self.notes = []
        self.dissected = 0
        self.lock = threading.Lock()
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(8)
        self.listener.settimeout(0.2)
        self.port = self.listener.getsockname()[1]
        self.stopping = False
        self.stopped = threading.Event()
        self.raw_stall = None  # bytes of the server's next data still let through
        self.sockets = []
        self.conns = 0
        self.thread = threading.Thread(target=self.accept_loop, daemon=True)
        self.thread.start()

    def target(self, db="test"):
        return "%d@127.0.0.1:%s" % (self.port, db)

    def stall_next_answer(self, n):
        """Under TLS: the server's next n bytes pass, then nothing more."""
        with self.lock:
            self.raw_stall = n

    def stop(self):
        self.stopping = True
        self.stopped.set()
        self.thread.join(5)
        self.listener.close()
        with self.lock:
            for s in self.sockets:
                try:
                    s.close()
                except OSError:
                    pass

    def accept_loop(self):
        while not self.stopping:
            try:
                client, _ = self.listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            server = socket.create_connection(("127.0.0.1", self.server_port), timeout=10)
            server.settimeout(None)
            client.settimeout(None)
            with self.lock:
                self.sockets += [client, server]
                self.conns += 1
                conn = self.conns
            state = {"last_request": None, "closed": False, "tls": False,
                     "conv": dissect.conversation_t("connection %d" % conn)}
            for args in ((client, server, "rq"), (server, client, "rp")):
                threading.Thread(target=self.pump, args=args + (conn, state), daemon=True).start()

    def record(self, m, state):
        with self.lock:
            self.messages.append(m)
            found = m.hdr.problems()
            conv = state["conv"]
            if m.hdr.total >= HDR:
                before = (conv.dissected, len(conv.notes))
                try:
                    found += (conv.request if m.direction == "rq" else conv.answer)(m.hdr, m.body)
                except Exception as e:  # a slip of the dissector must not stop the traffic
                    found.append("the dissector failed: %r" % e)
                self.dissected += conv.dissected - before[0]
                self.notes += conv.notes[before[1]:]
            for p in found:
                self.problems.append("%r: %s" % (m, p))

    def shut(self, a, b, state):
        state["closed"] = True
        for s in (a, b):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def pump(self, src, dst, direction, conn, state):
        number = 0
        try:
            if self.raw:
                self.pass_through(src, dst, direction)
                return
            while True:
                head = recv_exact(src, HDR)
                if head is None:
                    break
                hdr = header_t(head)
                body_len = hdr.total - HDR
                if body_len < 0:
                    self.record(message_t(direction, conn, number + 1, hdr, b""), state)
                    break
                body = recv_exact(src, body_len) if body_len else b""
                if body is None:
                    break
                number += 1
                m = message_t(direction, conn, number, hdr, body)
                self.record(m, state)
                if direction == "rq":
                    if not (hdr.status == CANCEL_STATUS and hdr.name == "  "):
                        state["last_request"] = m
                    if (state["conv"].pending or {}).get("tls_start"):
                        state["tls"] = True  # set before the server can answer
                    dst.sendall(head + body)
                    if state["tls"]:
                        self.pass_through(src, dst, direction)
                        return
                    continue
                fault = None
                if state["last_request"] is not None:
                    for f in self.faults:
                        if f.matches(state["last_request"]):
                            f.fired = True
                            fault = f
                            break
                    state["last_request"] = None
                again = state.pop("again", None)
                if again is not None:
                    dst.sendall(again)
                if fault is None:
                    dst.sendall(head + body)
                elif not self.inject(fault, hdr, head, body, src, dst, state):
                    break
                if state["tls"]:
                    self.pass_through(src, dst, direction)
                    return
        except OSError:
            pass
        finally:
            if not state["closed"]:
                self.shut(src, dst, state)

    def pass_through(self, src, dst, direction):
        while True:
            data = src.recv(65536)
            if not data:
                break
            if direction == "rp":
                with self.lock:
                    n, self.raw_stall = self.raw_stall, None
                if n is not None:
                    dst.sendall(data[:n])
                    self.stopped.wait()
                    break
            dst.sendall(data)

    def inject(self, f, hdr, head, body, src, dst, state):
        """Delivers one answer with a fault; False ends the connection."""
        k = f.kind
        if k == "split":  # the header in 1-byte pieces, then the body
            for b in head:
                dst.sendall(bytes([b]))
                time.sleep(0.002)
            dst.sendall(body)
        elif k == "delay":
            time.sleep((f.arg or 500) / 1000.0)
            dst.sendall(head + body)
        elif k == "close":
            self.shut(src, dst, state)
            return False
        elif k == "reset":
            # Linger 0 makes the last close send a reset; the read side is shut
            # first so the other direction's blocked read lets go of the socket.
            state["closed"] = True
            dst.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            dst.shutdown(socket.SHUT_RD)
            dst.close()
            src.shutdown(socket.SHUT_RDWR)
            return False
        elif k == "foreign_cancel":  # a cancel header with request id 5 first
            dst.sendall(hdr.with_fields(total=HDR, request_id=5, status=CANCEL_STATUS, name="  ", op=0, version=0))
            dst.sendall(head + body)
        elif k == "wrong_id":
            dst.sendall(hdr.with_fields(request_id=5) + body)
        elif k == "wide":
            dst.sendall(hdr.with_fields(wide=1) + body)
        elif k == "truncate":  # total and body cut alike
            cut = (len(body) // 2) & ~3
            dst.sendall(hdr.with_fields(total=HDR + cut) + body[:cut])
        elif k == "overlong":  # 4 body bytes more, counted in the total
            dst.sendall(hdr.with_fields(total=hdr.total + 4) + body + b"\0\0\0\0")
        elif k == "short_total":
            dst.sendall(hdr.with_fields(total=60) + body)
        elif k == "flip_status":  # the status word's second byte inverted
            raw = bytearray(head)
            raw[65 if hdr.e == "<" else 66] ^= 0xFF
            dst.sendall(bytes(raw) + body)
        elif k == "receiver":  # a fetch answer whose receiving side is neither side
            r = dissect.reader_t(body, hdr.flag)
            dissect.tm_hdl(r)
            if hdr.op in (14, 15):
                r.unit("in/out int")
            r.unit("status")
            raw = bytearray(body)
            raw[r.pos:r.pos + 4] = struct.pack(hdr.e + "I", 2)
            dst.sendall(head + bytes(raw))
        elif k == "duplicate":  # the answer, and again ahead of the next answer
            dst.sendall(head + body)
            state["again"] = head + body
        elif k == "stall":  # the header promises the whole body; part of it comes
            dst.sendall(head + body[:f.arg or 0])
            self.stopped.wait()
            return False
        else:
            raise ValueError(k)
        return True

    def requests(self, conn=None):
        with self.lock:
            return [m for m in self.messages if m.direction == "rq" and (conn is None or m.conn == conn)]
