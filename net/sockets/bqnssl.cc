// TLS 1.2 client on OpenSSL 3. The debug log is opened for each set of
// lines and closed after it, so an operator can move or remove it at any
// time; its name is read from the process environment at every use.
#include "net/sockets/bqnssl.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <poll.h>
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "net/sockets/dxp_wait.h"
#include "public/os/os_mutex.h"
#include "public/os/os_private_file.h"
#include "public/os/tpe_errcode.h"

namespace {

// Runs a client TLS handshake on a connected non-blocking socket, then passes reads and writes
// through the resulting session. bqnssl_connect builds a context and loads the CA file into its
// store, then alternates SSL_connect with waits on the socket. Afterwards the transport calls
// bqnssl_read or bqnssl_write and hands any result of 0 or less to bqnssl_io_code, with
// bqnssl_want naming the event to poll for. OpenSSL's per-thread error queue is the shared state
// to watch: it is emptied before each operation whose result depends on it. The lock table belongs
// to init, term and the lock callback alone; a handshake does not read it.
constexpr int32_t NAME_LINE = 256;
constexpr int32_t CHAIN_LINE = 512;
constexpr int32_t CIPHER_LIST = 512;

os_mutex_t **lock_table = nullptr;
int32_t lock_count = 0;

// Null means logging is off, and callers then skip their output. Otherwise the caller owns the
// stream and must fclose it.
FILE *debug_log() {
  const char *name = getenv("BQSSL_DEBUG_LOG");
  if (name == nullptr || name[0] == '\0') return nullptr;
  // The session summary holds the master key.
  return os_open_private_append(name);
}

// Every certificate the file holds, added to the store -> their number, 0
// when the file cannot be read, holds none, or ends in anything but "no
// further PEM block".
int32_t load_ca(X509_STORE *store, const char *file) {
  BIO *in = BIO_new_file(file, "r");
  if (in == nullptr) {
    // Queued behind what BIO_new_file has already recorded. bqnssl_error reports the earliest
    // entry, so the caller still sees the reason the open failed.
    ERR_raise(ERR_LIB_X509, ERR_R_SYS_LIB);
    return 0;
  }
  int32_t count = 0;
  for (;;) {
    X509 *cert = PEM_read_bio_X509(in, nullptr, nullptr, nullptr);
    // Null covers both the normal end of the file and a damaged block; the error queue checked
    // after the loop tells them apart.
    if (cert == nullptr) break;
    int ok = X509_STORE_add_cert(store, cert);
    // The store holds its own reference, so this one is released whether or not the add succeeded.
    X509_free(cert);
    if (!ok) {
      count = 0;
      break;
    }
    count++;
  }
  unsigned long e = ERR_peek_error();
  // Running out of PEM blocks is itself queued as an error, so success looks like "no start line".
  // With two certificates, the third read returns null with that reason and the result is 2. The
  // peek takes the earliest entry, so the queue has to be empty when load_ca starts.
  if (count > 0 && ERR_GET_REASON(e) == PEM_R_NO_START_LINE) {
    ERR_clear_error();
  } else {
    ERR_raise(ERR_LIB_X509, ERR_R_PEM_LIB);
    count = 0;
  }
  BIO_free(in);
  return count;
}

// fmt must hold exactly one %s, and size may not exceed CHAIN_LINE, the size of buf. Longer names
// are cut to fit.
void print_name_line(FILE *log, const char *fmt, X509_NAME *name, int size) {
  char buf[CHAIN_LINE] = {};
  X509_NAME_oneline(name, buf, size);
  fprintf(log, fmt, buf);
}

// The shared-cipher list in columns, three to a line.
void print_shared_ciphers(FILE *log, SSL *ssl) {
  char list[CIPHER_LIST] = {};
  if (SSL_get_shared_ciphers(ssl, list, sizeof list) == nullptr || list[0] == '\0') return;
  fputs("---\nCiphers common between both SSL endpoints:\n", log);
  int i = 0;
  for (char *p = list; p != nullptr && *p != '\0'; i++) {
    char *colon = strchr(p, ':');
    int len = colon != nullptr ? static_cast<int>(colon - p) : static_cast<int>(strlen(p));
    fprintf(log, "%.*s", len, p);
    // A 10-character name gets 5 spaces. A 20-character name gives -5, so the loop adds none and
    // only the separator follows.
    int pad = 15 - (len % 25);
    for (int j = 0; j < pad; j++) fputc(' ', log);
    fputc(i % 3 == 2 ? '\n' : ' ', log);
    p = colon != nullptr ? colon + 1 : nullptr;
  }
  fputc('\n', log);
}

}  // namespace

os_mutex_t **bqnssl_lock_table() { return lock_table; }
int32_t bqnssl_lock_count() { return lock_count; }

// Publishes the table before filling it, so bqnssl_term can release whatever was created if a
// mutex fails half way. calloc leaves the unfilled slots null, and bqnssl_term skips those.
int32_t bqnssl_init() {
  int32_t count = CRYPTO_num_locks();
  os_mutex_t **table =
      static_cast<os_mutex_t **>(calloc(static_cast<size_t>(count > 0 ? count : 1), sizeof *table));
  if (table == nullptr) return BQNSSL_ERR_NOMEM;
  lock_table = table;
  lock_count = count;
  for (int32_t i = 0; i < count; i++) {
    char name[16];
    snprintf(name, sizeof name, "openssl%02d", i);
    int32_t status = 0;
    table[i] = os_mutex_create(name, &status);
    if (table[i] == nullptr) return 0;
  }
  // OpenSSL 3 locks for itself: the callbacks are kept for form only. The
  // library itself is set up by the first handshake (tls_setup): a session
  // without TLS never pays for it.
  CRYPTO_set_locking_callback(bqnssl_lock_cb);
  CRYPTO_set_id_callback(bqnssl_thread_id);
  return 0;
}

// Detaches the callbacks before freeing the table they use. Clearing the pointer and the count
// makes a second call harmless, which matters because both netlib_cleanup and the exit hook end up
// here.
int32_t bqnssl_term() {
  CRYPTO_set_locking_callback(nullptr);
  CRYPTO_set_id_callback(nullptr);
  if (lock_table != nullptr) {
    for (int32_t i = 0; i < lock_count; i++)
      if (lock_table[i] != nullptr) os_mutex_destroy(lock_table[i]);
    free(lock_table);
    lock_table = nullptr;
    lock_count = 0;
  }
  return 0;
}

void netlib_atexit_cleanup() { bqnssl_term(); }

void bqnssl_lock_cb(int mode, int n, const char *, int) {
  if (lock_table == nullptr || n < 0 || n >= lock_count) return;
  // Bit 0 of mode asks for the lock; without it the call is an unlock.
  if (mode & 1)
    os_mutex_lock(lock_table[n], 0);
  else
    os_mutex_unlock(lock_table[n]);
}

uint64_t bqnssl_thread_id() { return os_get_thread_id(); }

namespace {

// call_once lets several threads start their first handshake together: one does the set-up and the
// others wait for it. The loaded strings give the debug log readable error text.
void tls_setup() {
  static std::once_flag once;
  std::call_once(once, [] {
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
  });
}

}  // namespace

int32_t bqnssl_connect(int64_t s, bqnssl_sess_t **out, const char *ca) {
  *out = nullptr;
  tls_setup();
  // Null and "" differ here: null selects the default file, while "" skips CA loading and
  // certificate checks.
  const char *file = ca != nullptr ? ca : BQNSSL_DEFAULT_CA;
  bqnssl_sess_t *sess = new bqnssl_sess_t;
  if (sess == nullptr) return BQNSSL_ERR_NOMEM;
  // What an earlier failure left queued must not pass for this handshake's.
  ERR_clear_error();
  // Stays false when the context cannot be made or the CA file yields no certificate; the code
  // then drops to the common failure exit without touching the socket.
  bool ok = false;
  sess->ctx = SSL_CTX_new(TLS_client_method());
  if (sess->ctx != nullptr) {
    // Equal minimum and maximum pin the handshake to one protocol version.
    SSL_CTX_set_min_proto_version(sess->ctx, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(sess->ctx, TLS1_2_VERSION);
    // SSL_OP_IGNORE_UNEXPECTED_EOF makes a peer that closes without close_notify look like an
    // orderly end, so bqnssl_io_code reports TPE_ERR_NET_NO_DATA for it.
    SSL_CTX_set_options(sess->ctx, SSL_OP_ALL | SSL_OP_NO_SSLv2 | SSL_OP_NO_SSLv3 | SSL_OP_NO_COMPRESSION |
                                       SSL_OP_IGNORE_UNEXPECTED_EOF);
    if (file[0] == '\0') {
      SSL_CTX_set_verify(sess->ctx, SSL_VERIFY_NONE, nullptr);
      ok = true;
    } else if (load_ca(SSL_CTX_get_cert_store(sess->ctx), file) > 0) {
      SSL_CTX_set_verify(sess->ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, bqnssl_verify_cb);
      ok = true;
    }
  }
  if (ok) {
    sess->ssl = SSL_new(sess->ctx);
    sess->bio = BIO_new_socket(static_cast<int>(s), BIO_NOCLOSE);
    if (sess->ssl != nullptr && sess->bio != nullptr) {
      // From here the SSL object owns the BIO, which serves both directions on a single reference.
      // SSL_free releases it; sess->bio is only a borrowed pointer and must not be freed
      // separately.
      SSL_set_bio(sess->ssl, sess->bio, sess->bio);
      // Records are read as they come, several to a system call: whatever
      // waits in the session (SSL_has_pending) is looked at before the socket.
      SSL_set_read_ahead(sess->ssl, 1);
      // The client's socket does not block: each step of the handshake
      // waits within the connect's bound, and an interrupt ends it.
      int32_t waited = 0;
      int rc = SSL_connect(sess->ssl);
      // A result of 0 or less is final unless OpenSSL wants more I/O. For example, -1 with
      // WANT_READ waits for POLLIN, then calls SSL_connect again, which resumes where it stopped.
      while (rc <= 0) {
        int err = SSL_get_error(sess->ssl, rc);
        if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE) break;
        do {
          waited = dxp_wait_fd(static_cast<int>(s), err == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN, -1);
        } while (waited == DXP_WAIT_AGAIN);
        // waited keeps the code that ended the wait, and it becomes the return value below.
        if (waited != DXP_WAIT_READY) break;
        // Reset so that a later failure of SSL_connect itself is reported from the error queue and
        // not mistaken for an ended wait.
        waited = 0;
        rc = SSL_connect(sess->ssl);
      }
      if (rc > 0) {
        bqnssl_print_session(sess->ssl, 1);
        *out = sess;
        return 0;
      }
      // The wait ended the handshake, not OpenSSL, so its code is returned as it is and the error
      // queue is not logged.
      if (waited != 0) {
        SSL_free(sess->ssl);
        SSL_CTX_free(sess->ctx);
        delete sess;
        ERR_clear_error();
        return waited;
      }
    } else if (sess->bio != nullptr) {
      // SSL_new failed, so nothing took ownership of the BIO and it has to be freed here.
      BIO_free(sess->bio);
    }
  }
  // Must come before the clean-up, since the code is read from the queue that is emptied below.
  // The frees accept null, so this exit serves every stage of failure.
  int32_t code = bqnssl_error();
  SSL_free(sess->ssl);
  SSL_CTX_free(sess->ctx);
  delete sess;
  // The queue is the thread's, not the session's: left behind, it would turn
  // another connection's "would block" into a failure.
  ERR_clear_error();
  return code;
}

// SSL_get_error reads the thread's error queue, so it must be empty before
// each read and write for their result to be judged right.
int32_t bqnssl_write(bqnssl_sess_t *sess, const void *bytes, int32_t len) {
  if (sess == nullptr) return -1;
  ERR_clear_error();
  return SSL_write(sess->ssl, bytes, len);
}

int32_t bqnssl_read(bqnssl_sess_t *sess, void *buf, int32_t len) {
  if (sess == nullptr) return -1;
  ERR_clear_error();
  return SSL_read(sess->ssl, buf, len);
}

// SSL_has_pending also counts raw record bytes not yet decrypted, which SSL_pending would miss. A
// 1 may therefore stand for an incomplete record, and the read can still ask for more.
int32_t bqnssl_pending(bqnssl_sess_t *sess) { return sess != nullptr && SSL_has_pending(sess->ssl) ? 1 : 0; }

// Relies on the state left by the session's last OpenSSL call, so ask before starting another
// operation. A read can wait for POLLOUT and a write for POLLIN.
int16_t bqnssl_want(bqnssl_sess_t *sess) {
  return sess != nullptr && SSL_want_write(sess->ssl) ? POLLOUT : POLLIN;
}

// Clears the caller's pointer, so closing twice does nothing. SSL_free also releases the BIO.
void bqnssl_close(bqnssl_sess_t **field, int64_t) {
  bqnssl_sess_t *sess = *field;
  if (sess == nullptr) return;
  SSL_shutdown(sess->ssl);
  SSL_free(sess->ssl);
  SSL_CTX_free(sess->ctx);
  delete sess;
  *field = nullptr;
  ERR_clear_error();
}

// Call it straight after the failed operation, on the same thread: the verdict depends on errno
// and on that thread's error queue.
int32_t bqnssl_io_code(bqnssl_sess_t *sess, int32_t rc, bool sending) {
  if (sess == nullptr) return sending ? TPE_ERR_NET_SEND : TPE_ERR_NET_RECV;
  if (sending && rc == 0) return TPE_ERR_NET_SEND;
  // Saved first because the OpenSSL calls that follow may change errno.
  int saved = errno;
  int err = SSL_get_error(sess->ssl, rc);
  ERR_clear_error();
  switch (err) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
      return 0;
    case SSL_ERROR_ZERO_RETURN:
      return TPE_ERR_NET_NO_DATA;
    case SSL_ERROR_SYSCALL:
      if (saved == ECONNRESET || saved == EPIPE) return TPE_ERR_NET_SERVER;
      if (saved == 0 && !sending) return TPE_ERR_NET_NO_DATA;
      return sending ? TPE_ERR_NET_SEND : TPE_ERR_NET_RECV;
    default:
      return sending ? TPE_ERR_NET_SEND : TPE_ERR_NET_RECV;
  }
}

// Only observes: preverify is returned unchanged, so OpenSSL's own verdict stands whether or not a
// log is open.
int bqnssl_verify_cb(int preverify, X509_STORE_CTX *store) {
  FILE *log = debug_log();
  if (log == nullptr) return preverify;
  X509 *cert = X509_STORE_CTX_get_current_cert(store);
  int err = X509_STORE_CTX_get_error(store);
  int depth = X509_STORE_CTX_get_error_depth(store);
  char subject[NAME_LINE] = {};
  char issuer[NAME_LINE] = {};
  if (cert != nullptr) {
    X509_NAME_oneline(X509_get_subject_name(cert), subject, sizeof subject);
    X509_NAME_oneline(X509_get_issuer_name(cert), issuer, sizeof issuer);
  }
  fprintf(log, "depth=%d %s\n", depth, subject);
  fprintf(log, "subject=[%s]\n", subject);
  fprintf(log, "issuer=[%s]\n", issuer);
  if (!preverify) fprintf(log, "verify error:num=%d:%s\n", err, X509_verify_cert_error_string(err));
  // Lets ASN1_TIME_print write to the same stream. BIO_NOCLOSE leaves the stream to the fclose
  // below.
  BIO *out = BIO_new_fp(log, BIO_NOCLOSE);
  switch (err) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
      fprintf(log, "issuer= %s\n", issuer);
      break;
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
      fputs("notBefore=", log);
      fflush(log);
      if (cert != nullptr && out != nullptr) ASN1_TIME_print(out, X509_get0_notBefore(cert));
      BIO_flush(out);
      fputs("\n", log);
      break;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
      fputs("notAfter=", log);
      fflush(log);
      if (cert != nullptr && out != nullptr) ASN1_TIME_print(out, X509_get0_notAfter(cert));
      BIO_flush(out);
      fputs("\n", log);
      break;
    default:
      break;
  }
  BIO_free(out);
  fprintf(log, "verify return:%d\n", preverify);
  fclose(log);
  return preverify;
}

int32_t bqnssl_error() {
  // Peeked before printing, because ERR_print_errors_fp empties the queue.
  unsigned long e = ERR_peek_error();
  FILE *log = debug_log();
  if (log != nullptr) {
    fputs("=====\n", log);
    ERR_print_errors_fp(log);
    fclose(log);
  }
  // OpenSSL 3 marks system errors with the top bit; masking it keeps the code positive in an
  // int32_t. A missing CA file on Linux queues 0x80000002, which comes back as 2 (ENOENT).
  return e != 0 ? static_cast<int32_t>(e & 0x7fffffff) : BQNSSL_ERR_NOERROR;
}

void bqnssl_print_session(SSL *ssl, int32_t full) {
  FILE *log = debug_log();
  if (log == nullptr) return;
  // This call takes a reference, released at the end. The chain, public key, cipher and session
  // fetched below are borrowed and must not be freed.
  X509 *peer = SSL_get1_peer_certificate(ssl);
  if (full) {
    STACK_OF(X509) *chain = SSL_get_peer_cert_chain(ssl);
    if (chain != nullptr) {
      fputs("---\nCertificate chain\n", log);
      for (int i = 0; i < sk_X509_num(chain); i++) {
        X509 *c = sk_X509_value(chain, i);
        char subject[CHAIN_LINE] = {};
        X509_NAME_oneline(X509_get_subject_name(c), subject, sizeof subject);
        fprintf(log, "%2d s:%s\n", i, subject);
        print_name_line(log, "   i:%s\n", X509_get_issuer_name(c), CHAIN_LINE);
      }
    }
    fputs("---\n", log);
    if (peer != nullptr) {
      fputs("Server certificate\n", log);
      PEM_write_X509(log, peer);
      print_name_line(log, "subject=%s\n", X509_get_subject_name(peer), CHAIN_LINE);
      print_name_line(log, "issuer=%s\n", X509_get_issuer_name(peer), CHAIN_LINE);
    } else {
      fputs("no peer certificate available\n", log);
    }
    // On a client these are the CA names the server sent with its request for a client
    // certificate.
    STACK_OF(X509_NAME) *cas = SSL_get_client_CA_list(ssl);
    if (cas != nullptr && sk_X509_NAME_num(cas) > 0) {
      fputs("---\nAcceptable client certificate CA names\n", log);
      for (int i = 0; i < sk_X509_NAME_num(cas); i++)
        print_name_line(log, "%s\n", sk_X509_NAME_value(cas, i), CHAIN_LINE);
    } else {
      fputs("---\nNo client certificate CA names sent\n", log);
    }
    print_shared_ciphers(log, ssl);
    fprintf(log, "---\nSSL handshake has read %d bytes and written %d bytes\n",
            static_cast<int>(BIO_number_read(SSL_get_rbio(ssl))),
            static_cast<int>(BIO_number_written(SSL_get_wbio(ssl))));
  }
  fputs(SSL_session_reused(ssl) ? "---\nReused, " : "---\nNew, ", log);
  const SSL_CIPHER *cipher = SSL_get_current_cipher(ssl);
  fprintf(log, "%s, Cipher is %s\n", SSL_CIPHER_get_version(cipher), SSL_CIPHER_get_name(cipher));
  if (peer != nullptr) {
    EVP_PKEY *key = X509_get0_pubkey(peer);
    if (key != nullptr) fprintf(log, "Server public key is %d bit\n", EVP_PKEY_get_bits(key));
  }
  SSL_SESSION *session = SSL_get_session(ssl);
  if (session != nullptr) SSL_SESSION_print_fp(log, session);
  fputs("---\n", log);
  X509_free(peer);
  fclose(log);
}

// --- functions kept for callers outside the tool; no road of qrun calls these ---

int32_t bqnssl_load_ca_file(X509_STORE *store, const char *file) {
  if (file == nullptr) return 1;
  // The error queue is not emptied here as bqnssl_connect does, so an older entry left by the
  // caller would make load_ca return 0.
  return load_ca(store, file);
}

int32_t bqnssl_default_ca(const char **out) {
  if (out != nullptr) *out = BQNSSL_DEFAULT_CA;
  return 0;
}

// The pointer refers to the environment's own storage: do not free it, and copy it if the variable
// may change.
int32_t bqnssl_debug_log_name(const char **out) {
  if (out == nullptr) return BQNSSL_ERR_NOARG;
  *out = getenv("BQSSL_DEBUG_LOG");
  return 0;
}

int32_t bqnssl_dll_name(const char *name, int32_t flag, char *buf, int32_t size) {
  if (name == nullptr || buf == nullptr) return BQNSSL_ERR_NOARG;
  size_t len = strlen(name);
  // The name must be longer than the extension, so ".dll" alone does not count as having one and
  // becomes ".dll.dll".
  bool has_ext = len > 4 && strcasecmp(name + len - 4, ".dll") == 0;
  // Counts the terminator: "net" needs 3 + 4 + 1 = 8 bytes. "a.dll" needs 6 with flag 0, but 10
  // with any other flag, giving "a.dll.dll".
  size_t need = len + ((flag == 0 && has_ext) ? 0 : 4) + 1;
  // The sign is tested first because a negative size would turn into a huge size_t. Nothing has
  // been written to buf at this point.
  if (size < 0 || need > static_cast<size_t>(size)) return BQNSSL_ERR_SMALLBUF;
  memcpy(buf, name, len + 1);
  if (!(flag == 0 && has_ext)) memcpy(buf + len, ".dll", 5);
  return 0;
}

int32_t netlib_startup_plain() { return 0; }

int32_t netlib_startup_noexit() { return bqnssl_init(); }

int32_t netlib_cleanup() {
  bqnssl_term();
  return 0;
}
