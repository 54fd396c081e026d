// Socket layer: thin wrappers of the socket calls, the timed connect, the
// wait over handle lists, address resolution and the same-host test.
//
// Contract: a wrapper reports the system's result unchanged (-1 on failure)
// and leaves the reason in the thread's last error (os_error.h numbering);
// the transports classify it. Sends never raise SIGPIPE (MSG_NOSIGNAL).
// Address blocks are DXP_ADDR_SIZE zero-filled bytes holding a sockaddr_in
// or sockaddr_in6.
#pragma once

#include <netinet/in.h>

#include <cstdint>

#include "net/sockets/dxp_hdl.h"

constexpr int32_t DXP_ADDR_SIZE = 128;
constexpr uint16_t DXP_DEFAULT_PORT = 6597;
constexpr int32_t DXP_WAIT_LIST_MAX = 64;  // handles of one wait list beyond this are ignored
constexpr int32_t DXP_ERR_HOSTNAME = -20215;

// --- the socket set of the operations table ------------------------------------
int32_t dxp_tcp_setopt(dxp_handle_t s, int32_t level, int32_t option, const void *value, int32_t len);
// SO_REUSEADDR on, then no linger -> -1 when either fails, else the second's result.
int32_t dxp_tcp_reuse(dxp_handle_t s);
dxp_handle_t dxp_tcp_socket(int32_t family);
int32_t dxp_tcp_close(dxp_handle_t s);
int32_t dxp_tcp_connect(dxp_handle_t s, const void *addr, int32_t len);
// Connect on a non-blocking socket, waiting up to `seconds` -> 0 or -1. After
// the wait the socket's pending error becomes the last error (refused: 10061);
// a time-out leaves 10060. With 0 seconds a connect that does not complete at
// once fails.
int32_t dxp_connect_timeout(dxp_handle_t s, const void *addr, int32_t len, int32_t seconds);

// Kept for callers outside the tool; no road of qrun calls these.
// The process-wide I/O time-out of send and recv, in seconds (negative: 0).
// While it is nonzero they first wait that long for the socket to be ready
// and fail with -1 (last error 10054 when the wait ran out); at 0, which
// nothing in the system changes, they go straight to the system call.
void dxp_tcp_set_io_timeout(int32_t seconds);
int32_t dxp_tcp_io_timeout();

int32_t dxp_tcp_send(dxp_handle_t s, const void *bytes, int32_t len, int32_t flags);
int32_t dxp_tcp_recv(dxp_handle_t s, void *buf, int32_t len, int32_t flags);
// Waits until a handle of the read list is readable, of the write list
// writable or of the exception list has urgent data, at most `seconds`
// (negative: no limit) -> the number of ready entries, 0 on time-out, -1.
// Each list counts its first 64 handles, duplicates once. When some are
// ready and the first handle of the exception list is among them, 0.
int32_t dxp_tcp_wait(const dxp_handle_t *rd, int32_t nrd, const dxp_handle_t *wr, int32_t nwr,
                     const dxp_handle_t *ex, int32_t nex, int32_t seconds);

// --- the connect road ------------------------------------------------------------
int32_t dxp_tcp_nonblock(dxp_handle_t s, int32_t on);

// Kept for callers outside the tool; no road of qrun calls these.
int32_t dxp_tcp_nonblock_on(dxp_handle_t s);
int32_t dxp_tcp_nonblock_off(dxp_handle_t s);
int32_t dxp_addr_size();

// The port of a service text: its number's low 16 bits, 6597 for 0 or a
// service that is no number (in host order).
uint16_t dxp_service_port(const char *service);
// Resolves host and service into the address block (DXP_ADDR_SIZE bytes) ->
// 0, -20215, or the gate's DXP_ERR_TIMEDOUT or DXP_ERR_INTERRUPTED when the
// running episode (dxp_wait.h) ended the lookup: a name that needs a name
// server is looked up on a thread of its own and waited for through the
// gate. An empty host or "localhost" stands for this machine's name, not the
// loopback address. Only the first address found is kept. A host with ':' is
// looked up as IPv6; else VAZAV_IPV4_ONLY (set to anything) asks for IPv4
// only.
int32_t dxp_resolve_addr(const char *service, const char *host, void *addr_block, int32_t *family);
// 1 when the host is this machine: empty, 127.0.0.1, or the same first IPv4
// address as this machine's name; never an IPv6-only host.
int32_t dxp_is_local_host(const char *host);
// The first IPv4 address of the host in network order, or -1 (also when the
// running episode ended the lookup, which is waited for as above).
int64_t dxp_host_ipv4(const char *host);

// --- functions kept for callers outside the tool; no road of qrun calls these ---
uint32_t dxp_htonl(uint32_t v);
uint32_t dxp_ntohl(uint32_t v);
uint16_t dxp_htons(uint16_t v);
uint16_t dxp_ntohs(uint16_t v);
int32_t dxp_tcp_listen(dxp_handle_t s, int32_t backlog);
dxp_handle_t dxp_tcp_accept(dxp_handle_t s, void *addr, int32_t *len);
int32_t dxp_tcp_bind(dxp_handle_t s, const void *addr, int32_t len);
int32_t dxp_tcp_shutdown(dxp_handle_t s, int32_t how);
int32_t dxp_tcp_getsockname(dxp_handle_t s, void *addr, int32_t *len);
int32_t dxp_tcp_getpeername(dxp_handle_t s, void *addr, int32_t *len);
int32_t dxp_gethostname(char *buf, int32_t len);
uint32_t dxp_wsa_last_error();
int32_t dxp_ipv4_addr_size();  // 16

struct dxp_host_addr_t {
  int32_t family = 0;  // AF_INET or AF_INET6; on entry the hint (anything else: either)
  uint8_t addr[16] = {};
};
// The first address of the host into rec -> rec, or null (family 0).
dxp_host_addr_t *dxp_host_addr(const char *host, dxp_host_addr_t *rec);
// Text of an address -> buf or null (unknown family, or no room).
char *dxp_addr_ntop(int32_t family, const void *addr, char *buf, int32_t size);
// An IPv4 address for port (host order) and host (null: any) -> 1 or -20215.
int32_t dxp_ipv4_sockaddr(uint16_t port, const char *host, sockaddr_in *out);
// The port of a service text in network order.
uint16_t dxp_port_of(const char *service);
// The same, also kept in a process-wide IPv4 address that is returned.
const sockaddr_in *dxp_port_addr(const char *service);
// The text of a WinSock-numbered error, in a process-wide buffer.
const char *dxp_wsa_error_text(int32_t code);
