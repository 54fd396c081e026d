// TLS 1.2 client layer between the transports and OpenSSL.
//
// bqnssl_init runs once at start-up and bqnssl_term (through
// netlib_atexit_cleanup) at exit; OpenSSL itself is set up by the first
// handshake. bqnssl_connect runs the handshake on an
// already connected socket and hands out a session that the transport owns;
// closing the session never closes the socket. When BQSSL_DEBUG_LOG names a
// file (read with getenv at every use), certificate checks, the session
// summary and OpenSSL's error queue are appended to it. A session is used by
// one thread at a time.
#pragma once

#include <cstdint>

#include "public/os/os_mutex.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct bio_st BIO;
typedef struct x509_store_st X509_STORE;
typedef struct x509_store_ctx_st X509_STORE_CTX;

struct bqnssl_sess_t {
  BIO *bio = nullptr;  // socket BIO, does not close the socket
  SSL *ssl = nullptr;
  SSL_CTX *ctx = nullptr;  // each session has its own context
};

constexpr int32_t BQNSSL_ERR_NOMEM = 82;
constexpr int32_t BQNSSL_ERR_NOERROR = 1104;  // handshake failed with an empty error queue
constexpr int32_t BQNSSL_ERR_NOARG = 540;
constexpr int32_t BQNSSL_ERR_SMALLBUF = 153;
constexpr const char *BQNSSL_DEFAULT_CA = "bqsrvr.pem";

// Kept for callers outside the tool; no road of qrun calls these.
// The lock table OpenSSL once asked for; null outside init..term.
os_mutex_t **bqnssl_lock_table();
int32_t bqnssl_lock_count();

// 0, or 82 when the lock table cannot be allocated.
int32_t bqnssl_init();
int32_t bqnssl_term();
void netlib_atexit_cleanup();

// The handshake on connected socket s. ca: null ("bqsrvr.pem"), "" (no
// certificate check) or a CA file name -> 0 and *out, or the earliest code of
// OpenSSL's error queue (1104 when it is empty), or 82; or -30012 or -30101
// when the connect's wait ended (dxp_wait.h) during the handshake.
int32_t bqnssl_connect(int64_t s, bqnssl_sess_t **out, const char *ca);
// SSL_write / SSL_read results; -1 without a session.
int32_t bqnssl_write(bqnssl_sess_t *sess, const void *bytes, int32_t len);
int32_t bqnssl_read(bqnssl_sess_t *sess, void *buf, int32_t len);
// Sends close_notify once (the peer's is not awaited), frees the session and
// clears *field. The socket is not touched.
void bqnssl_close(bqnssl_sess_t **field, int64_t s);
// 1 when the session holds bytes read from the socket already (decrypted or
// not, with read-ahead on): a read may find them without the socket being
// readable. 0 otherwise.
int32_t bqnssl_pending(bqnssl_sess_t *sess);
// What a failed read or write (rc <= 0) means: 0 to try again (the library
// wants more I/O), -30033 (the peer ended the session), -30034 (reset), else
// -30031 for a send or -30032 for a read. A write of 0 bytes is -30031.
int32_t bqnssl_io_code(bqnssl_sess_t *sess, int32_t rc, bool sending);
// After a try again: the poll events the session waits for on its socket
// (POLLIN or POLLOUT; POLLIN when it says nothing).
int16_t bqnssl_want(bqnssl_sess_t *sess);

int bqnssl_verify_cb(int preverify, X509_STORE_CTX *store);
// Dumps the error queue to the debug log -> its earliest code, or 1104.
int32_t bqnssl_error();
void bqnssl_print_session(SSL *ssl, int32_t full);

// Kept for callers outside the tool; no road of qrun calls these.
void bqnssl_lock_cb(int mode, int n, const char *file, int line);
uint64_t bqnssl_thread_id();

// --- functions kept for callers outside the tool; no road of qrun calls these ---
// Adds the certificates of a PEM file to the store -> their number, 0 on
// failure, 1 for a null name.
int32_t bqnssl_load_ca_file(X509_STORE *store, const char *file);
int32_t bqnssl_default_ca(const char **out);
// BQSSL_DEBUG_LOG's value (or null) -> 0, 540 for a null out.
int32_t bqnssl_debug_log_name(const char **out);
// Copies name to buf, with ".dll" appended unless flag is 0 and the name
// already ends in it -> 0, 540 (no name or buffer), 153 (too small).
int32_t bqnssl_dll_name(const char *name, int32_t flag, char *buf, int32_t size);
// The network start-up variants: the version check cannot fail here.
int32_t netlib_startup_plain();
int32_t netlib_startup_noexit();
int32_t netlib_cleanup();
