// Same-host channel: a handshake over a local stream socket, then one
// shared-memory window per direction switch, each side waking the other with
// a semaphore.
//
// Handles are 64-bit names, h = pid << 32 | counter: a mapping is the POSIX
// shared memory object "/vazav_%016llx", a semaphore "/vazav_sem_%016llx"; a
// process handle is its pid, watched through a pidfd. A name is unlinked as
// soon as both sides hold the object, and by a handshake that fails; what a
// process killed during a handshake leaves, the next handshake or server
// start removes (dxp_shm_sweep). The handshake socket lives in the abstract
// namespace under "VAZAV_<port>"; it stays open beside the window and carries
// the client's cancels (below). Window header and hello messages are fixed
// layouts (below) shared with the server.
//
// The client talks same-host only to a listener of root or of its own user
// (read from the socket's peer credentials): any local user can listen on an
// abstract name, and a stranger's listener must not see the logon. The whole
// handshake has a short bound of its own; a listener that is refused, fails
// or stays silent costs at most that, and the connect goes on over TCP.
//
// Threads: a channel is used by one thread, except dxp_shm_cancel, which the
// interrupt may call from another while that thread waits for an answer.
#pragma once

#include <semaphore.h>

#include <atomic>
#include <cstdint>

#include "net/sockets/dxp_hdl.h"

constexpr int32_t DXP_SHM_WINDOW = 4096;  // capacity of the first window
constexpr int32_t DXP_SHM_HDR_SIZE = 24;  // window header
constexpr int32_t DXP_SHM_HELLO_SIZE = 40;
constexpr int32_t DXP_SHM_PIPE_WAITS = 60;      // busy-listener waits per handshake
constexpr int32_t DXP_SHM_HANDSHAKE_MS = 2000;  // the whole handshake, busy waits included
// The last error of a send whose larger window /dev/shm has no room for
// (ERROR_OUTOFMEMORY): nothing of the message went, the channel is intact.
constexpr uint32_t DXP_SHM_ERR_NO_ROOM = 14;

// Window header, 24 bytes at the start of every mapping.
constexpr int32_t DXP_WIN_HANDLE = 0;    // u64: a larger mapping's handle (state 1)
constexpr int32_t DXP_WIN_CAPACITY = 8;  // u32: bytes of message room
constexpr int32_t DXP_WIN_LENGTH = 12;   // u32: bytes of the message not yet read
constexpr int32_t DXP_WIN_STATE = 16;    // u8: 0 data, 1 a larger mapping follows, 2 closed
enum : uint8_t { DXP_WIN_DATA = 0, DXP_WIN_MOVED = 1, DXP_WIN_CLOSED = 2 };

// Hello, 40 bytes: u64 semaphore, u64 mapping (or, in a reply, the server's
// semaphore), u64 process, i32 1, i32 pid, i16 status (0 = accepted), 6 zero.
constexpr int32_t DXP_HELLO_SEM = 0;
constexpr int32_t DXP_HELLO_MAP = 8;
constexpr int32_t DXP_HELLO_PROC = 16;
constexpr int32_t DXP_HELLO_ONE = 24;
constexpr int32_t DXP_HELLO_PID = 28;
constexpr int32_t DXP_HELLO_STATUS = 32;

// Cancel, 8 bytes on the handshake socket from client to server: u32 the
// number of the client's message it cancels (its messages count from 1 on
// the channel, the server lookup's included), u32 DXP_SHM_CANCEL_KIND. It
// travels beside the window, so the server sees it while it works on the
// request; the number tells a cancel of the request in hand from a late one.
constexpr int32_t DXP_SHM_CANCEL_SIZE = 8;
constexpr uint32_t DXP_SHM_CANCEL_KIND = 1;

struct dxp_shm_state_t {
  uint8_t *view = nullptr;  // current mapping, or null
  uint32_t view_size = 0;
  uint64_t map_h = 0;        // current mapping's handle
  sem_t *own_sem = nullptr;  // posted by the peer when a message is in
  uint64_t own_sem_h = 0;
  sem_t *peer_sem = nullptr;  // posted by this side
  uint64_t peer_sem_h = 0;
  int32_t peer_pid = 0;
  int32_t pidfd = -1;                          // readable once the peer has ended
  bool own_names = false;                      // this side created own_sem (the client)
  uint64_t moved_h = 0;                        // the last larger mapping this side made for the peer
  int32_t side_fd = -1;                        // the handshake socket, kept for cancels
  uint8_t side_buf[DXP_SHM_CANCEL_SIZE] = {};  // a cancel read in part (server)
  int32_t side_have = 0;
  uint32_t cancel_no = 0;  // the message the last cancel read meant (server); 0: none
};

struct dxp_shm_t {
  dxp_shm_state_t *state = nullptr;  // owned
  uint16_t window_size = DXP_SHM_WINDOW;
  int32_t read_off = 0;           // bytes of the current message already taken
  uint8_t signalled = 0;          // a wait saw data: the next receive does not wait
  std::atomic<uint32_t> sent{0};  // messages this side has put into the window
  uint32_t received = 0;          // messages this side has begun to read
};

// --- the same-host set of the operations table ------------------------------------
dxp_shm_t *dxp_shm_new();
// Marks the window closed, releases everything and frees the channel -> 0.
// Values 0 and 1 are ignored.
int32_t dxp_shm_close(dxp_shm_t *ch);
// The client handshake with the server listening for `addr`'s port -> 1, or
// -1 (the caller falls back to TCP and frees the channel).
int32_t dxp_shm_connect(dxp_shm_t *ch, const void *addr, int32_t len, int32_t seconds);
// Puts one message into the window and wakes the peer -> len, -1 or -2.
int32_t dxp_shm_send(dxp_shm_t *ch, const void *bytes, int32_t len, int32_t flags);
// Takes up to len bytes of the current message, waiting for one when none is
// begun -> count (0: nothing left), or -1 closed, -3 peer gone, -4, -5 bad
// mapping. Every failure sets the last error.
int32_t dxp_shm_recv(dxp_shm_t *ch, void *buf, int32_t len, int32_t flags);
// Waits up to `seconds` for a message -> 1 data, 0 time-out, -2 closed or
// peer gone.
int32_t dxp_shm_wait(dxp_shm_t *ch, int32_t seconds);

// Client, any thread: sends a cancel of the last message this side sent,
// without waiting -> 0, or -1 (no handshake socket, or it takes nothing).
int32_t dxp_shm_cancel(dxp_shm_t *ch);
// Server, without waiting: whether a cancel of the message it is working on
// (the last one it began to read) has come. A yes is given once; cancels of
// earlier messages are dropped.
bool dxp_shm_cancel_seen(dxp_shm_t *ch);

// --- windows, handles ------------------------------------------------------------
uint64_t dxp_shm_next_handle();
// Creates and maps a mapping of `size` bytes named by a fresh handle -> 1/0.
// Its room is reserved when it is made: a full /dev/shm fails here, never
// later as a bus error when a page is first touched.
int32_t dxp_map_anon(const char *name, uint64_t *handle, uint32_t size, uint8_t **view);
// Maps an existing mapping whole (by name, or by *handle when name is null)
// -> 1/0; *size gets its size.
int32_t dxp_map_named(const char *name, uint64_t *handle, uint8_t **view, uint32_t *size);
void dxp_unmap(uint8_t *view, uint32_t size);
void dxp_shm_unlink_map(uint64_t handle);
void dxp_shm_unlink_sem(uint64_t handle);
// Writes the request and reads the reply over the handshake socket, each of
// exactly its length, within `ms` milliseconds (-1: the running wait
// episode's bound only) -> 1/0.
int32_t dxp_pipe_transact(int32_t pipe, const void *rq, int32_t rq_len, void *rp, int32_t rp_len,
                          int32_t *got, int32_t ms);
// Handles are names valid in every process: the duplicate is the handle.
int32_t dxp_dup_handle(uint64_t handle, int32_t target_pid, uint64_t *out);
int32_t dxp_shm_mark_closed(dxp_shm_t *ch);

// Kept for callers outside the tool; no road of qrun calls these.
// Passing sockets between processes is not offered here: -1.
int32_t dxp_sock_export(dxp_handle_t s, dxp_handle_t channel, int32_t pid);
dxp_handle_t dxp_sock_import(dxp_handle_t channel);

// Removes the same-host names (mappings, semaphores) that a process which has
// ended left in /dev/shm (one killed during a handshake), or with `own` those
// of this process (on its way out) -> how many it removed. Names of other
// users that this process may not remove stay.
int32_t dxp_shm_sweep(int32_t own);

// The handshake socket's abstract name for a port (a sockaddr_un); *len
// covers "VAZAV_<port>" exactly, no terminator.
void dxp_shm_pipe_addr(int32_t port, void *sun, uint32_t *len);

// Test knobs: the length of one receive round (5,000 ms) and of one wait for
// a busy listener (1,000 ms); the waits of the last handshake.
void dxp_shm_set_waits(int32_t round_ms, int32_t busy_ms);
int32_t dxp_shm_last_busy_waits();
