// The cipher object over the own AES and over OpenSSL's EVP ciphers.
#include "net/bq_aes_cipher.h"

#include <openssl/evp.h>

#include <cstring>

#include "net/bq_crypto_bytes.h"

namespace {

// Runs ECB, CBC and OFB in place over a caller's buffer, either with the AES from net/bq_aes.h or
// through an OpenSSL context. aes_cipher_init picks the engine; aes_cipher_encrypt and
// aes_cipher_decrypt dispatch on that choice and then on the mode. The own engine keeps its
// running state in chain, ofb_out and ofb_pos, so a message can be split over several calls. The
// EVP engine reads chain only as a starting value, when aes_cipher_evp_prepare makes a context or
// hands over a pending IV; after that the context carries the state.
constexpr int32_t kModeMask = ~AES_CIPHER_MODE_EVP;

bool valid_key_len(int len) { return len == 16 || len == 24 || len == 32; }

// A block through the block function, byte-reversed around it unless the
// object works in memory order. A hand-built object without block functions
// gets the own ones rather than a jump through null.
inline void run_block(const aes_cipher_t *c, aes_block_fn_t fn, aes_block_fn_t fallback, const uint8_t *in,
                      uint8_t *out) {
  if (fn == nullptr) fn = fallback;
  if (c->flags & AES_CIPHER_MEMORY_ORDER) {
    fn(&c->sched, in, out);
    return;
  }
  uint8_t t[16];
  for (int i = 0; i < 16; ++i) t[i] = in[15 - i];
  // Input and output are the same buffer here, and the ECB and CBC bodies pass equal pointers too,
  // so a block function put into the object must work in place.
  fn(&c->sched, t, t);
  for (int i = 0; i < 16; ++i) out[i] = t[15 - i];
}

inline void encrypt_one(const aes_cipher_t *c, const uint8_t *in, uint8_t *out) {
  run_block(c, c->encrypt_fn, aes_encrypt_block, in, out);
}

inline void decrypt_one(const aes_cipher_t *c, const uint8_t *in, uint8_t *out) {
  run_block(c, c->decrypt_fn, aes_decrypt_block, in, out);
}

// Checks shared by the ECB and CBC bodies: the whole length is refused before
// a single byte changes.
int block_mode_check(const aes_cipher_t *c, const uint8_t *data, int len) {
  if (c == nullptr) return AES_CIPHER_ERR_NO_OBJECT;
  if (data == nullptr) return AES_CIPHER_ERR_NO_DATA;
  // Zero and partial blocks are both refused: 32 passes, while 20 fails because 20 % 16 is 4.
  if (len < 1 || len % AES_BLOCK_LEN != 0) return AES_CIPHER_ERR_LENGTH;
  return 0;
}

// Maps a key length to a table column, so 24 gives i = 1 and an AES-192 cipher. The EVP getters
// return shared constant objects that the caller must not free. Null means a bad length or an
// unknown mode; callers that need to tell them apart check the length first.
const EVP_CIPHER *evp_cipher_for(int32_t mode, int key_len) {
  int i = key_len == 16 ? 0 : key_len == 24 ? 1 : key_len == 32 ? 2 : -1;
  if (i < 0) return nullptr;
  switch (mode) {
    case AES_CIPHER_MODE_ECB: {
      const EVP_CIPHER *t[] = {EVP_aes_128_ecb(), EVP_aes_192_ecb(), EVP_aes_256_ecb()};
      return t[i];
    }
    case AES_CIPHER_MODE_CBC: {
      const EVP_CIPHER *t[] = {EVP_aes_128_cbc(), EVP_aes_192_cbc(), EVP_aes_256_cbc()};
      return t[i];
    }
    case AES_CIPHER_MODE_OFB: {
      const EVP_CIPHER *t[] = {EVP_aes_128_ofb(), EVP_aes_192_ofb(), EVP_aes_256_ofb()};
      return t[i];
    }
    default:
      return nullptr;
  }
}

void evp_drop_context(aes_cipher_t *c) {
  // EVP_CIPHER_CTX_free accepts null, so this works without a context. Clearing the pointer makes
  // the next prepare build a new one and prevents a second free.
  EVP_CIPHER_CTX_free(c->evp_ctx);
  c->evp_ctx = nullptr;
}

int evp_run(aes_cipher_t *c, uint8_t *data, int len, int encrypt) {
  if (c == nullptr) return AES_CIPHER_ERR_NO_OBJECT;
  if (data == nullptr) return AES_CIPHER_ERR_NO_DATA;
  if (len < 1) return AES_CIPHER_ERR_LENGTH;
  // Prepare comes first because it creates the context or applies a pending IV. If it fails, the
  // data has not been touched.
  int rc = aes_cipher_evp_prepare(c, encrypt);
  if (rc == 0) rc = aes_cipher_evp_update(c, data, len);
  return rc;
}

}  // namespace

int aes_cipher_init(aes_cipher_t *c, int32_t type, int32_t mode, const uint8_t *key, int key_len,
                    const uint8_t *iv, int iv_len) {
  if (c == nullptr) return AES_CIPHER_ERR_NO_OBJECT;
  if (key == nullptr) return AES_CIPHER_ERR_KEY;
  if (type != AES_CIPHER_TYPE_REVERSED_IV && type != AES_CIPHER_TYPE_PLAIN_IV) return AES_CIPHER_ERR_TYPE;
  const int32_t plain_mode = mode & kModeMask;
  // Negative modes are refused here as well; they would only fail later.
  if (plain_mode < AES_CIPHER_MODE_ECB || plain_mode > AES_CIPHER_MODE_CBC) return AES_CIPHER_ERR_MODE;

  // Frees the old context and wipes the object, so evp_ctx must be null or live on entry, and key
  // and iv must lie outside the object. The checks above leave an existing object as it was; a
  // wrong key length is found only after this point, when the old state is gone.
  aes_cipher_free(c);
  c->type = type;
  c->mode = plain_mode;
  c->ofb_pos = -1;

  // The EVP flag takes effect only with the plain-IV type. With the other type it has been masked
  // out of the mode and the own AES below does the work.
  if ((mode & AES_CIPHER_MODE_EVP) && type == AES_CIPHER_TYPE_PLAIN_IV) {
    c->flags = AES_CIPHER_USE_EVP;
    c->block_words = 4;
    c->evp_cipher = evp_cipher_for(plain_mode, key_len);
    // With evp_cipher left null, later calls on this object end in AES_CIPHER_ERR_KEY from the
    // prepare step.
    if (c->evp_cipher == nullptr) return AES_CIPHER_ERR_KEY;
    c->evp_key_len = key_len;
    memcpy(c->evp_key, key, size_t(key_len));
    if (iv != nullptr && iv_len > 0) {
      // A short IV is padded with zeros, since the wipe cleared chain; bytes past 16 are ignored.
      memcpy(c->chain, iv, size_t(iv_len < AES_BLOCK_LEN ? iv_len : AES_BLOCK_LEN));
    }
    return 0;
  }

  if (!valid_key_len(key_len)) return AES_CIPHER_ERR_KEY;
  c->block_words = 4;
  aes_set_key(&c->sched, key, key_len);
  c->encrypt_fn = aes_encrypt_block;
  c->decrypt_fn = aes_decrypt_block;
  c->flags = AES_CIPHER_MEMORY_ORDER;
  if (iv != nullptr) {
    // Unlike the EVP branch, this one needs a full block: 15 / 4 is 3, less than 4, and is
    // refused. The key is already set by then. A null iv leaves chain at zero.
    if (iv_len / 4 < c->block_words) return AES_CIPHER_ERR_IV;
    memcpy(c->chain, iv, AES_BLOCK_LEN);
  }
  return 0;
}

int aes_cipher_encrypt(aes_cipher_t *c, uint8_t *data, int len) {
  if (c == nullptr) return AES_CIPHER_ERR_NO_OBJECT;
  if (data == nullptr) return AES_CIPHER_ERR_NO_DATA;
  if (len < 1) return AES_CIPHER_ERR_LENGTH;
  if (c->flags & AES_CIPHER_USE_EVP) return evp_run(c, data, len, 1);
  switch (c->mode) {
    case AES_CIPHER_MODE_ECB:
      return aes_ecb_encrypt(c, data, len);
    case AES_CIPHER_MODE_CBC:
      return aes_cbc_encrypt(c, data, len);
    case AES_CIPHER_MODE_OFB:
      // OFB XORs with a keystream, so both directions share one function, and any length from 1
      // byte up is accepted.
      return aes_ofb_crypt(c, data, len);
    default:
      return AES_CIPHER_ERR_MODE;
  }
}

int aes_cipher_decrypt(aes_cipher_t *c, uint8_t *data, int len) {
  if (c == nullptr) return AES_CIPHER_ERR_NO_OBJECT;
  if (data == nullptr) return AES_CIPHER_ERR_NO_DATA;
  if (len < 1) return AES_CIPHER_ERR_LENGTH;
  if (c->flags & AES_CIPHER_USE_EVP) return evp_run(c, data, len, 0);
  switch (c->mode) {
    case AES_CIPHER_MODE_ECB:
      return aes_ecb_decrypt(c, data, len);
    case AES_CIPHER_MODE_CBC:
      return aes_cbc_decrypt(c, data, len);
    case AES_CIPHER_MODE_OFB:
      return aes_ofb_crypt(c, data, len);
    default:
      return AES_CIPHER_ERR_MODE;
  }
}

int aes_ecb_encrypt(aes_cipher_t *c, uint8_t *data, int len) {
  if (int rc = block_mode_check(c, data, len)) return rc;
  for (int off = 0; off < len; off += AES_BLOCK_LEN) encrypt_one(c, data + off, data + off);
  return 0;
}

int aes_ecb_decrypt(aes_cipher_t *c, uint8_t *data, int len) {
  if (int rc = block_mode_check(c, data, len)) return rc;
  for (int off = 0; off < len; off += AES_BLOCK_LEN) decrypt_one(c, data + off, data + off);
  return 0;
}

int aes_cbc_encrypt(aes_cipher_t *c, uint8_t *data, int len) {
  if (int rc = block_mode_check(c, data, len)) return rc;
  for (int off = 0; off < len; off += AES_BLOCK_LEN) {
    uint8_t *block = data + off;
    for (int i = 0; i < AES_BLOCK_LEN; ++i) block[i] ^= c->chain[i];
    encrypt_one(c, block, block);
    // The ciphertext becomes the next block's chaining value and stays in the object, so two calls
    // of 16 bytes give the same result as one of 32.
    memcpy(c->chain, block, AES_BLOCK_LEN);
  }
  return 0;
}

int aes_cbc_decrypt(aes_cipher_t *c, uint8_t *data, int len) {
  if (int rc = block_mode_check(c, data, len)) return rc;
  uint8_t cipher_block[AES_BLOCK_LEN];
  for (int off = 0; off < len; off += AES_BLOCK_LEN) {
    uint8_t *block = data + off;
    // Decryption overwrites the block in place, but its ciphertext is still needed to chain into
    // the next one, so it is saved first.
    memcpy(cipher_block, block, AES_BLOCK_LEN);
    decrypt_one(c, block, block);
    for (int i = 0; i < AES_BLOCK_LEN; ++i) block[i] ^= c->chain[i];
    memcpy(c->chain, cipher_block, AES_BLOCK_LEN);
  }
  return 0;
}

int aes_ofb_crypt(aes_cipher_t *c, uint8_t *data, int len) {
  if (c == nullptr) return AES_CIPHER_ERR_NO_OBJECT;
  if (data == nullptr) return AES_CIPHER_ERR_NO_DATA;
  for (int i = 0; i < len; ++i) {
    // Position 0 means that a new keystream block is due, both at the start (-1 after init) and
    // when the index wraps after byte 15. After a 5-byte call the position is 5, and the next call
    // goes on with the 11 bytes left in ofb_out.
    if (c->ofb_pos <= 0 || c->ofb_pos >= AES_BLOCK_LEN) {
      // The keystream block is both output and next cipher input. The block function is the
      // encrypting one even when decrypting, as both sides need the same keystream.
      encrypt_one(c, c->chain, c->ofb_out);
      memcpy(c->chain, c->ofb_out, AES_BLOCK_LEN);
      c->ofb_pos = 0;
    }
    data[i] ^= c->ofb_out[c->ofb_pos];
    c->ofb_pos = (c->ofb_pos + 1) % AES_BLOCK_LEN;
  }
  return 0;
}

void aes_cipher_set_iv(aes_cipher_t *c, const uint8_t *iv, int len) {
  if (c == nullptr || iv == nullptr) return;
  const int n = len < 0 ? 0 : len > AES_BLOCK_LEN ? AES_BLOCK_LEN : len;
  // A nonzero length marks the IV as pending, so that aes_cipher_evp_prepare hands it to a context
  // that already exists.
  c->evp_iv_len = n;
  uint8_t block[AES_BLOCK_LEN] = {};
  if (c->type == AES_CIPHER_TYPE_PLAIN_IV) {
    memcpy(block, iv, size_t(n));
    memcpy(c->chain, block, AES_BLOCK_LEN);
    return;
  }
  // Type 7 takes the IV as a big-endian number and keeps it as words, least
  // significant first: in memory that is the bytes in reverse order.
  memcpy(block + AES_BLOCK_LEN - n, iv, size_t(n));
  uint32_t words[4];
  crypto_be_bytes_to_words(block, words, 4);
  crypto_words_to_le_bytes(words, c->chain, 4);
}

int aes_cipher_free(aes_cipher_t *c) {
  if (c == nullptr) return AES_CIPHER_ERR_NO_OBJECT;
  // A context made through the EVP steps alone has no engine flag: free it too.
  evp_drop_context(c);
  crypto_wipe(c, sizeof *c);
  return 0;
}

// --- EVP engine ---------------------------------------------------------------

int aes_cipher_evp_key(aes_cipher_t *c, const uint8_t *key, int key_len, const uint8_t *iv, int use_iv) {
  if (c == nullptr) return AES_CIPHER_ERR_NO_OBJECT;
  if (c->type != AES_CIPHER_TYPE_PLAIN_IV) return AES_CIPHER_ERR_TYPE;
  if (key == nullptr || !valid_key_len(key_len)) return AES_CIPHER_ERR_KEY;
  // The mode comes from the object, so it has to be set beforehand. The key length has passed its
  // check, so null can only mean the mode here. Refusals up to this point leave the object
  // unchanged.
  const EVP_CIPHER *cipher = evp_cipher_for(c->mode, key_len);
  if (cipher == nullptr) return AES_CIPHER_ERR_MODE;
  // A context keyed earlier would go on with the old key.
  evp_drop_context(c);
  c->block_words = 4;
  c->evp_cipher = cipher;
  c->evp_key_len = key_len;
  // Clears the full buffer first so that a 16-byte key does not leave the tail of an earlier
  // 32-byte one behind.
  crypto_wipe(c->evp_key, sizeof c->evp_key);
  memcpy(c->evp_key, key, size_t(key_len));
  // Copies a whole block without a length to check, so iv must point to at least 16 readable
  // bytes.
  if (iv != nullptr && use_iv) memcpy(c->chain, iv, AES_BLOCK_LEN);
  return 0;
}

int aes_cipher_evp_encrypt(aes_cipher_t *c, uint8_t *data, int len) { return evp_run(c, data, len, 1); }

int aes_cipher_evp_decrypt(aes_cipher_t *c, uint8_t *data, int len) { return evp_run(c, data, len, 0); }

int aes_cipher_evp_free(aes_cipher_t *c) {
  if (c == nullptr) return AES_CIPHER_ERR_NO_OBJECT;
  // Only the context goes; key, cipher and chain stay, so the next EVP call builds a new context
  // from them.
  evp_drop_context(c);
  return 0;
}

int aes_cipher_evp_prepare(aes_cipher_t *c, int encrypt) {
  if (c == nullptr) return AES_CIPHER_ERR_NO_OBJECT;
  // Reduced to 0 or 1 so that it can be compared with what OpenSSL reports for the context.
  const int want = encrypt ? 1 : 0;
  // A context runs one direction only; turning round starts a fresh one from
  // the object's chaining value.
  if (c->evp_ctx != nullptr && EVP_CIPHER_CTX_is_encrypting(c->evp_ctx) != want) evp_drop_context(c);
  if (c->evp_ctx != nullptr) {
    int rc = 0;
    // Without a pending IV the context is kept as it is, which continues the chain from the
    // previous call.
    if (c->evp_iv_len > 0) {
      rc = aes_cipher_evp_iv(c->evp_ctx, c->chain, c->evp_iv_len, c->type != AES_CIPHER_TYPE_PLAIN_IV);
    }
    c->evp_iv_len = 0;
    return rc;
  }
  if (c->evp_cipher == nullptr) return AES_CIPHER_ERR_KEY;

  c->evp_ctx = EVP_CIPHER_CTX_new();
  if (c->evp_ctx == nullptr) return AES_CIPHER_ERR_EVP_CONTEXT;
  int rc = 0;
  // Set up in three steps: cipher and direction, then key length, then key and IV. The length can
  // only be set once the cipher is known, and has to be settled before the key is read.
  if (EVP_CipherInit_ex(c->evp_ctx, c->evp_cipher, nullptr, nullptr, nullptr, want) != 1) {
    rc = AES_CIPHER_ERR_EVP;
  } else if (c->evp_key_len > 0 && EVP_CIPHER_CTX_set_key_length(c->evp_ctx, c->evp_key_len) != 1) {
    rc = AES_CIPHER_ERR_KEY;
  } else if (EVP_CipherInit_ex(c->evp_ctx, nullptr, nullptr, c->evp_key, c->chain, want) != 1) {
    rc = AES_CIPHER_ERR_EVP;
  }
  if (rc != 0) {
    evp_drop_context(c);
    return rc;
  }
  // With padding on, decrypting 16 bytes would hold the block back and return 0, failing the
  // out_len test in aes_cipher_evp_update, and encryption would add a block at the end.
  EVP_CIPHER_CTX_set_padding(c->evp_ctx, 0);
  // The fresh context started from the chaining value: a pending IV is used up,
  // and handing it over again later would restart the chain mid-message.
  c->evp_iv_len = 0;
  return 0;
}

int aes_cipher_evp_iv(EVP_CIPHER_CTX *ctx, const uint8_t *iv, int len, int reverse) {
  if (ctx == nullptr) return AES_CIPHER_ERR_EVP_CONTEXT;
  if (len <= 0 || iv == nullptr) return 0;
  const int n = len > AES_BLOCK_LEN ? AES_BLOCK_LEN : len;
  uint8_t block[AES_BLOCK_LEN] = {};
  memcpy(block, iv, size_t(n));
  if (reverse) crypto_reverse_bytes(block, size_t(n));
  // OpenSSL reads as many bytes as the cipher's IV length: 16 for CBC and OFB, so a shorter one is
  // refused, and 0 for ECB, where any length passes.
  if (n < EVP_CIPHER_CTX_get_iv_length(ctx)) return AES_CIPHER_ERR_IV;
  // Null cipher and key keep those already in the context, and -1 keeps its direction; only the IV
  // changes.
  if (EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, block, -1) != 1) return AES_CIPHER_ERR_EVP;
  return 0;
}

int aes_cipher_evp_update(aes_cipher_t *c, uint8_t *data, int len) {
  if (c == nullptr) return AES_CIPHER_ERR_NO_OBJECT;
  if (c->evp_ctx == nullptr) return AES_CIPHER_ERR_EVP_CONTEXT;
  if (data == nullptr) return AES_CIPHER_ERR_NO_DATA;
  const int block = EVP_CIPHER_CTX_get_block_size(c->evp_ctx);
  // The block size is 16 for ECB and CBC but 1 for OFB, so OFB takes any positive length.
  if (len < 1 || block < 1 || len % block != 0) return AES_CIPHER_ERR_LENGTH;
  int rc = 0;
  // Each chunk is copied to the stage and written back over the data. The stage length must stay a
  // multiple of 16, or a block mode would hold back a partial block and out_len would differ from
  // n. On an error, earlier chunks have already been replaced.
  for (int off = 0; off < len && rc == 0; off += AES_CIPHER_EVP_STAGE_LEN) {
    const int n = len - off < AES_CIPHER_EVP_STAGE_LEN ? len - off : AES_CIPHER_EVP_STAGE_LEN;
    memcpy(c->evp_stage, data + off, size_t(n));
    int out_len = 0;
    if (EVP_CipherUpdate(c->evp_ctx, data + off, &out_len, c->evp_stage, n) != 1 || out_len != n) {
      rc = AES_CIPHER_ERR_EVP;
    }
  }
  int tail = 0;
  // With padding off this call writes no bytes; it fails if a partial block is left in the
  // context.
  if (rc == 0 && EVP_CipherFinal_ex(c->evp_ctx, c->evp_stage, &tail) != 1) rc = AES_CIPHER_ERR_EVP;
  // The stage holds a copy of the input, which is plaintext when encrypting, so it is cleared on
  // success and on failure.
  crypto_wipe(c->evp_stage, sizeof c->evp_stage);
  return rc;
}
