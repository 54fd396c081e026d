// Registry stand-in, registry readers, service state and event log.
#include "public/os/os_service.h"

#include <syslog.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "public/os/os_error.h"
#include "public/os/os_mem.h"
#include "public/os/os_sys.h"

// --- stand-in table ---------------------------------------------------------

struct reg_entry_t {
  bool used = false;
  // False marks a row that only records that its key exists; such a row never matches a value
  // lookup.
  bool has_value = false;
  char key[256] = {};
  char name[64] = {};
  char value[OS_REG_VALUE_SIZE] = {};
};

// Each value takes a row of its own, so a key with three values fills three rows and its text is
// repeated in them.
static reg_entry_t reg_table[OS_REG_MAX_ENTRIES];

// A row counts whether or not it has a value, and case is ignored in the comparison, as in the
// real registry.
static bool reg_key_exists(const char *key) {
  for (const reg_entry_t &e : reg_table)
    if (e.used && strcasecmp(e.key, key) == 0) return true;
  return false;
}

static const reg_entry_t *reg_find_value(const char *key, const char *name) {
  // Rows fill from the lowest free slot, so when the same key and name are injected twice the
  // earlier value is the one found.
  for (const reg_entry_t &e : reg_table)
    if (e.used && e.has_value && strcasecmp(e.key, key) == 0 && strcasecmp(e.name, name) == 0) return &e;
  return nullptr;
}

int32_t os_reg_inject(const char *key, const char *name, const char *value) {
  if (!key || strlen(key) >= sizeof reg_table[0].key) return -1;
  // A name without a value, or a value without a name, injects the key alone.
  bool with_value = name && value;
  if (with_value && (strlen(name) >= sizeof reg_table[0].name || strlen(value) >= sizeof reg_table[0].value))
    return -1;
  // A bare key that is already present needs no second row, so this succeeds even when the table
  // is full.
  if (!with_value && reg_key_exists(key)) return 0;
  for (reg_entry_t &e : reg_table) {
    if (e.used) continue;
    e.used = true;
    e.has_value = with_value;
    // The length checks above leave room for each terminator, which is what lets these plain
    // copies fit: at most 255 characters of key, 63 of name and 511 of value.
    strcpy(e.key, key);
    strcpy(e.name, with_value ? name : "");
    strcpy(e.value, with_value ? value : "");
    return 0;
  }
  return -1;
}

static char *service_name = nullptr;
static bool service_mode = false;

void os_reg_reset() {
  for (reg_entry_t &e : reg_table) e = reg_entry_t();
  os_set_service_name(nullptr);
  service_mode = false;
}

// --- readers ----------------------------------------------------------------

static const char services_key[] = "SYSTEM\\CurrentControlSet\\Services\\";
static const char eventlog_key[] = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";

// The two failures are kept apart because get_reg_value treats them differently: a missing key
// stays silent and leaves the size alone, a missing value is reported and sets the size to 0.
enum reg_result_t { REG_OK, REG_NO_KEY, REG_NO_VALUE };

// The stand-in's RegOpenKeyEx + RegQueryValueEx.
static reg_result_t reg_read(os_reg_root_t root, const char *subkey, const char *name, uint32_t *type,
                             char *buf, uint32_t *size) {
  if (root != OS_HKEY_LOCAL_MACHINE || !subkey || !reg_key_exists(subkey)) {
    os_set_last_error(ENOENT);
    return REG_NO_KEY;
  }
  const reg_entry_t *e = name ? reg_find_value(subkey, name) : nullptr;
  if (!e) {
    os_set_last_error(ENOENT);
    return REG_NO_VALUE;
  }
  // The terminator counts, so the value "abc" needs a buffer of 4. One that is too small ends as
  // REG_NO_VALUE, just like an absent value, and only the last error tells them apart.
  size_t need = strlen(e->value) + 1;
  if (need > *size) {
    os_set_last_error(EOVERFLOW);
    return REG_NO_VALUE;
  }
  memcpy(buf, e->value, need);
  *size = static_cast<uint32_t>(need);
  if (type) *type = OS_REG_SZ;
  return REG_OK;
}

static reg_result_t get_reg_value(os_reg_root_t root, const char *subkey, const char *name, uint32_t *type,
                                  char *buf, uint32_t *size) {
  // Written without a check, so callers must pass a buffer of at least one byte; GetRegValue tests
  // for that before it calls.
  buf[0] = '\0';
  reg_result_t r = reg_read(root, subkey, name, type, buf, size);
  if (r == REG_NO_VALUE) {
    *size = 0;
    buf[0] = '\0';
    // The message ends with the text of the last error, which reg_read has just set.
    os_report_error("GetRegValue()", "Unable to RegQueryValueEx()");
  }
  return r;
}

int32_t GetRegValue(os_reg_root_t root, const char *subkey, const char *name, uint32_t *type, char *buf,
                    uint32_t *size) {
  if (!buf || !size || *size == 0) return 0;
  return get_reg_value(root, subkey, name, type, buf, size) == REG_OK ? 1 : 0;
}

// Joins prefix and name into out; false when it does not fit.
static bool key_path(char *out, size_t n, const char *prefix, const char *name) {
  int len = snprintf(out, n, "%s%s", prefix, name ? name : "");
  // snprintf returns the length the full text needs, without its terminator, so a length equal to
  // n already means the text was cut. A null name yields the bare prefix.
  return len >= 0 && static_cast<size_t>(len) < n;
}

int32_t tpe_get_reg_default_dir(const char *, char *out, int32_t *status) {
  // Set before anything is read and not changed afterwards, so success shows only in the return
  // value.
  if (status) *status = -1;
  uint32_t size = OS_REG_VALUE_SIZE;
  char key[320];
  if (service_name && out) {
    if (key_path(key, sizeof key, services_key, service_name)) {
      reg_result_t r = get_reg_value(OS_HKEY_LOCAL_MACHINE, key, "DEFAULT_DIR", nullptr, out, &size);
      if (r == REG_OK) return 0;
    }
  }
  // The size tells how the service lookup ended. A missing service key leaves it at 512 and the
  // search goes on under SOFTWARE; a service key without a usable DEFAULT_DIR has set it to 0, and
  // the search stops here with -1.
  if (!out || size == 0) return -1;
  key_path(key, sizeof key, "SOFTWARE\\", os_product_reg_path());
  return get_reg_value(OS_HKEY_LOCAL_MACHINE, key, "DEFAULT_DIR", nullptr, out, &size) == REG_OK ? 0 : -1;
}

int32_t os_get_service_default_dir(const char *name, char *buf, uint32_t *size) {
  char key[320];
  if (!key_path(key, sizeof key, services_key, name)) return 0;
  return GetRegValue(OS_HKEY_LOCAL_MACHINE, key, "DEFAULT_DIR", nullptr, buf, size);
}

int32_t os_get_software_default_dir(const char *name, char *buf, uint32_t *size) {
  char key[320];
  if (!key_path(key, sizeof key, "SOFTWARE\\", name)) return 0;
  return GetRegValue(OS_HKEY_LOCAL_MACHINE, key, "DEFAULT_DIR", nullptr, buf, size);
}

int32_t os_get_tcpip_service_name(char *out, uint32_t *len) {
  if (!out || !len || *len == 0) return 0;
  char key[320];
  key_path(key, sizeof key, services_key, os_product_text());
  return GetRegValue(OS_HKEY_LOCAL_MACHINE, key, "TCPIP_ServiceName", nullptr, out, len);
}

const char *os_get_listener_log_dir() {
  // One buffer serves every call, so the next call overwrites the text returned by this one.
  static char dir[64];
  char key[320];
  key_path(key, sizeof key, eventlog_key, os_product_text());
  uint32_t size = sizeof dir;
  if (get_reg_value(OS_HKEY_LOCAL_MACHINE, key, "ListenerLogDirectory", nullptr, dir, &size) != REG_OK)
    return nullptr;
  return dir;
}

// --- service ----------------------------------------------------------------

void os_set_service_name(const char *name) {
  os_free(service_name);
  service_name = os_strdup(name);
}

// The pointer is to the module's own copy and goes stale at the next os_set_service_name or
// os_reg_reset.
const char *os_get_service_name() { return service_name; }
void os_set_service_mode() { service_mode = true; }

// --- event log --------------------------------------------------------------

int32_t os_event_type(uint32_t event_id) {
  // For example 0xC0000005 has top bits 3 and gives 1, while 0x40000001 has top bits 1 and falls
  // to the default, 4.
  switch (event_id >> 30) {
    case 2:
      return 2;
    case 3:
      return 1;
    default:
      return 4;
  }
}

// strings may be null when count is 0, since neither loop then touches it.
static bool log_event(uint32_t id, const char *const *strings, int count, const char *source) {
  if (!service_mode) {
    fprintf(stderr, "event %x", id);
    for (int i = 0; i < count; i++) fprintf(stderr, " %s", strings[i] ? strings[i] : "(null)");
    fprintf(stderr, "\n");
    return true;
  }
  int priority = LOG_INFO;
  switch (os_event_type(id)) {
    case 2:
      priority = LOG_WARNING;
      break;
    case 1:
      priority = LOG_ERR;
      break;
  }
  char text[1024];
  int n = snprintf(text, sizeof text, "event %x", id);
  // snprintf returns the length it wanted, so n can pass 1024 once the text is cut; the test ends
  // the loop before text + n could point outside the buffer.
  for (int i = 0; i < count && n >= 0 && static_cast<size_t>(n) < sizeof text; i++)
    n += snprintf(text + n, sizeof text - n, " %s", strings[i] ? strings[i] : "");
  openlog(source ? source : "qrun", LOG_PID, LOG_USER);
  // The text goes through "%s" so that percent signs inside the event strings are not read as
  // formats.
  syslog(priority, "%s", text);
  closelog();
  return true;
}

// In all four overloads the last text is the source, so the number of texts picks the meaning:
// (id, "a", "b") logs the string "a" under the source "b".
bool os_report_event(uint32_t event_id, const char *s1, const char *s2, const char *s3, const char *source) {
  const char *s[] = {s1, s2, s3};
  return log_event(event_id, s, 3, source);
}

bool os_report_event(uint32_t event_id, const char *s1, const char *s2, const char *source) {
  const char *s[] = {s1, s2};
  return log_event(event_id, s, 2, source);
}

bool os_report_event(uint32_t event_id, const char *source) {
  return log_event(event_id, nullptr, 0, source);
}

bool os_report_event(uint32_t event_id, const char *s1, const char *source) {
  const char *s[] = {s1};
  return log_event(event_id, s, 1, source);
}
