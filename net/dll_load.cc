/*
 * Resolves a record's list of functions in a shared library, all the required ones or none, and
 * reports failure as a code and usually as text. A caller loads a record, may look up further
 * symbols through its handle, and passes the same record back to unload it. The key-exchange table
 * works apart from this: it searches the running process and opens no library.
 */
#include "net/dll_load.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The index here is also the index in kex_ops_t::fns, so the order must stay as the header lists
// it.
const char *const KEX_NAMES[KEX_OPS_COUNT] = {
    "BIO_free",
    "BIO_new_file",
    "BN_bin2bn",
    "BN_bn2bin",
    "BN_dup",
    "BN_free",
    "BN_num_bits",
    "DH_compute_key",
    "DH_free",
    "DH_generate_key",
    "DH_new",
    "ERR_get_error",
    "PEM_read_bio_DHparams",
};

constexpr size_t NAME_MAX_LEN = 255;  // a converted name must stay below this

void set_error(char *buf, int32_t size, const std::string &text) {
  if (buf == nullptr || size <= 0) return;
  snprintf(buf, static_cast<size_t>(size), "%s", text.c_str());
}

std::string fmt(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char *format, ...) {
  char out[1024];
  va_list ap;
  va_start(ap, format);
  vsnprintf(out, sizeof out, format, ap);
  va_end(ap);
  return out;
}

// dlerror forgets its message once read, so call this once per failure, before another dl call can
// replace the text.
const char *last_error() {
  const char *e = dlerror();
  return e != nullptr ? e : "unknown error";
}

}  // namespace

int32_t dll_load(dll_load_t *rec) {
  if (rec == nullptr || rec->name == nullptr) return DLL_ERR_ARG;
  if (rec->size != DLL_RECORD_SIZE) return DLL_ERR_SIZE;
  std::string name = rec->name;
  if (name[0] == '^') {
    name = name.substr(1) + ".so";
    // The suffix counts: '^' with 251 characters behind it gives 254 and passes, 252 gives 255 and
    // is refused.
    if (name.size() >= NAME_MAX_LEN) {
      set_error(rec->errbuf, DLL_ERRBUF_SIZE,
                fmt("BQDLL_LOAD: Failed to convert library name %s to standard format: %d", rec->name,
                    DLL_ERR_NAME));
      return DLL_ERR_NAME;
    }
  }
  if (rec->flags & DLL_FLAG_SEARCH) {
    const size_t cut = name.find_last_of('/');
    if (cut != std::string::npos) name = name.substr(cut + 1);
    if (name.size() >= NAME_MAX_LEN + 1) return DLL_ERR_PATH;
  }
  dlerror();
  void *h = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) {
    set_error(rec->errbuf, DLL_ERRBUF_SIZE,
              fmt("BQDLL_LOAD: Failed to load module %.128s: %.256s", name.c_str(), last_error()));
    return DLL_ERR_LOAD;
  }
  for (int32_t i = 0; i < rec->count; ++i) {
    const char *fn = rec->names[i];
    const bool optional = fn[0] == '?';
    if (optional) ++fn;
    dlerror();
    void *addr = dlsym(h, fn);
    rec->addrs[i] = addr;
    // A missing optional function leaves null in its slot, which the caller must test before
    // calling it.
    if (addr == nullptr && !optional) {
      // The text is built before dlclose, which could replace the pending dlerror message.
      set_error(rec->errbuf, DLL_ERRBUF_SIZE,
                fmt("BQDLL_LOAD: Failed to resolve function %.64s in module %.128s: %.256s", fn, name.c_str(),
                    last_error()));
      dlclose(h);
      return DLL_ERR_SYM;
    }
  }
  // Stored only once every required name is resolved, so unloading a fresh record whose load
  // failed does nothing.
  rec->handle = h;
  return 0;
}

int32_t dll_getsym(void *handle, const char *name, void **out, char *errbuf, int32_t buflen) {
  if (handle == nullptr || name == nullptr || out == nullptr) return DLL_ERR_ARG;
  dlerror();
  *out = dlsym(handle, name);
  if (*out != nullptr) return 0;
  set_error(errbuf, buflen,
            fmt("BQDLL_GETSYM: Failed to resolve function %.64s: %.256s", name, last_error()));
  return DLL_ERR_SYM;
}

int32_t dll_unload(dll_load_t *rec) {
  if (rec == nullptr || rec->handle == nullptr) return 0;
  if (rec->size != DLL_RECORD_SIZE) return DLL_ERR_SIZE;
  dlclose(rec->handle);
  rec->handle = nullptr;
  // These addresses pointed into the library just closed; a second unload stops at the null
  // handle.
  for (int32_t i = 0; i < rec->count; ++i) rec->addrs[i] = nullptr;
  return 0;
}

int32_t dll_error_text(int32_t code, char *buf, int32_t size) {
  if (buf == nullptr || size <= 0) return 0;
  char tmp[512];
  // This variant returns the text's address, which need not be tmp, so only the result is read.
  const char *text = strerror_r(code, tmp, sizeof tmp);
  if (text == nullptr || text[0] == '\0' || strncmp(text, "Unknown error", 13) == 0)
    snprintf(buf, static_cast<size_t>(size), "system error code %d.", code);
  else
    snprintf(buf, static_cast<size_t>(size), "%s", text);
  size_t n = strlen(buf);
  while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == '\r')) buf[--n] = '\0';
  return static_cast<int32_t>(n);
}

int32_t kex_ops_init(kex_ops_t *ops) {
  if (ops == nullptr) return DLL_ERR_ARG;
  ops->loaded = 1;
  // The process is linked with libcrypto: its functions are found in the
  // global scope without opening a library of our own.
  for (int32_t i = 0; i < KEX_OPS_COUNT; ++i) ops->fns[i] = dlsym(RTLD_DEFAULT, KEX_NAMES[i]);
  return 0;
}

int32_t kex_ops_free(kex_ops_t *ops) {
  if (ops == nullptr) return DLL_ERR_ARG;
  // kex_ops_init never sets lib, so after it alone the addresses stay and only the mark is
  // cleared.
  if (ops->lib != nullptr) {
    dlclose(ops->lib);
    ops->lib = nullptr;
    for (void *&f : ops->fns) f = nullptr;
  }
  ops->loaded = 0;
  return 0;
}
