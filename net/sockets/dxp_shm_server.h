// The server half of the same-host channel: the listener, the handshake
// reply and a channel whose window and growth work as the client's do (the
// same send, receive and wait with the roles of the semaphores swapped).
//
// A server accepts on the listener, runs dxp_shm_accept on the accepted
// socket, and then serves the channel with a replier transport built on it
// (dxp_rqtcphdl_t or dxp_rptcphdl_t with the same-host set).
#pragma once

#include <cstdint>

#include "net/sockets/dxp_shm.h"

// Listens on the abstract name "VAZAV_<port>" -> the socket, or -1.
int32_t dxp_shm_listen(int32_t port, int32_t backlog);

// How dxp_shm_accept answers (test peers refuse on purpose).
enum dxp_shm_refuse_t : int32_t { DXP_SHM_ACCEPT = 0, DXP_SHM_REFUSE_FIRST = 1, DXP_SHM_REFUSE_SECOND = 2 };

// Runs both exchanges of the handshake on an accepted socket -> the channel,
// which keeps the socket for the client's cancels (dxp_shm_cancel_seen), or
// null when the client goes away, a name cannot be opened, or `refuse` says
// so (the reply then carries status 1); the socket is then closed.
dxp_shm_t *dxp_shm_accept(int32_t fd, int32_t refuse);
