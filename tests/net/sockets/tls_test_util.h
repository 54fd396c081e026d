// Test certificates (RSA 2048, SHA-256, self-signed) made at test time, and an
// in-process TLS server on one accepted loopback socket.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdio>
#include <string>

namespace tlstest {

struct cert_t {
  EVP_PKEY *key = nullptr;
  X509 *cert = nullptr;
  std::string pem;  // the certificate in PEM form
  ~cert_t() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
};

inline void make_cert(cert_t *c, const char *cn) {
  c->key = EVP_RSA_gen(2048);
  c->cert = X509_new();
  X509_set_version(c->cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c->cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(c->cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(c->cert), 86400);
  X509_set_pubkey(c->cert, c->key);
  X509_NAME *name = X509_get_subject_name(c->cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(cn), -1, -1,
                             0);
  X509_set_issuer_name(c->cert, name);
  X509_sign(c->cert, c->key, EVP_sha256());
  BIO *mem = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(mem, c->cert);
  char *data = nullptr;
  long n = BIO_get_mem_data(mem, &data);
  c->pem.assign(data, static_cast<size_t>(n));
  BIO_free(mem);
}

inline void write_file(const std::string &path, const std::string &text) {
  FILE *f = fopen(path.c_str(), "w");
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}

inline std::string read_file(const std::string &path) {
  std::string out;
  FILE *f = fopen(path.c_str(), "r");
  if (f == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  fclose(f);
  return out;
}

// A server context on the certificate; max_version TLS1_1_VERSION with
// security level 0 makes a server that offers only TLS 1.1.
inline SSL_CTX *server_ctx(const cert_t &c, int max_version = 0) {
  SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate(ctx, c.cert);
  SSL_CTX_use_PrivateKey(ctx, c.key);
  if (max_version != 0) {
    SSL_CTX_set_security_level(ctx, 0);
    SSL_CTX_set_min_proto_version(ctx, 0);
    SSL_CTX_set_max_proto_version(ctx, max_version);
    SSL_CTX_set_cipher_list(ctx, "ALL:@SECLEVEL=0");
  }
  return ctx;
}

}  // namespace tlstest
