// Registry reads, service name and mode, and the event log.
//
// The registry is a stand-in: an in-memory table that holds no key at all
// unless a test injects one (with or without values), so every branch of the
// readers can be reached without inventing a file format. Key paths are those
// below HKEY_LOCAL_MACHINE, with '\' separators. The event log is the system
// log (syslog) while the process runs in service mode, else standard error.
// Only the installation-root lookup (tpe_get_reg_default_dir) is on a live road.
#pragma once

#include <cstdint>

enum os_reg_root_t : int32_t { OS_HKEY_LOCAL_MACHINE = 0 };
enum : uint32_t {
  OS_REG_SZ = 1,            // the one value type the stand-in holds
  OS_REG_VALUE_SIZE = 512,  // value size of the installation-root lookup
  OS_REG_MAX_ENTRIES = 32,
};

// --- stand-in control -------------------------------------------------------

// Kept for callers outside the tool; no road of qrun calls these.
// Adds key (created when missing) and, when name and value are both given, the
// string value name = value. 0, or -1 when the table is full or a text is too long.
int32_t os_reg_inject(const char *key, const char *name, const char *value);
// Forgets every key, the service name and the service mode.
void os_reg_reset();

// --- readers ----------------------------------------------------------------

// Kept for callers outside the tool; no road of qrun calls this.
// Reads the string value `name` of root\subkey into buf. *size is the buffer's
// size on entry and the bytes stored (terminator included) on success. Null
// buf or zero size: 0 at once. Else buf is emptied; key not found: 0, silent;
// value missing or too large: *size := 0, the error reported on standard
// error ("GetRegValue(): Unable to RegQueryValueEx() ..."), 0. 1 on success.
int32_t GetRegValue(os_reg_root_t root, const char *subkey, const char *name, uint32_t *type, char *buf,
                    uint32_t *size);

// The installation root from DEFAULT_DIR: first under the service's key when a
// service name is set, then under SOFTWARE\<product key>. out holds
// OS_REG_VALUE_SIZE bytes; *status := -1. 0 when read, else -1.
int32_t tpe_get_reg_default_dir(const char *ignored, char *out, int32_t *status);

// Kept for callers outside the tool; no road of qrun calls these.
// DEFAULT_DIR under SYSTEM\CurrentControlSet\Services\<name> or SOFTWARE\<name>,
// with the rules of GetRegValue.
int32_t os_get_service_default_dir(const char *name, char *buf, uint32_t *size);
int32_t os_get_software_default_dir(const char *name, char *buf, uint32_t *size);
// TCPIP_ServiceName of the product's service key: 1 ok, 0 error.
int32_t os_get_tcpip_service_name(char *out, uint32_t *len);
// ListenerLogDirectory (at most 63 bytes) of the listener's event-log source,
// in a static buffer; null on any failure.
const char *os_get_listener_log_dir();

// --- service ----------------------------------------------------------------

// Kept for callers outside the tool; no road of qrun calls these.
// Replaces the service name (a heap copy; null clears it).
void os_set_service_name(const char *name);
const char *os_get_service_name();
void os_set_service_mode();

// --- event log --------------------------------------------------------------

// Kept for callers outside the tool; no road of qrun calls these.
// Event type by the id's top two bits: 0 or 1 -> 4 (information), 2 -> 2
// (warning), 3 -> 1 (error).
int32_t os_event_type(uint32_t event_id);
// Outside service mode: "event %x[ %s...]\n" on standard error, true. In
// service mode: one system-log record under `source`; true when reported.
bool os_report_event(uint32_t event_id, const char *s1, const char *s2, const char *s3, const char *source);

bool os_report_event(uint32_t event_id, const char *s1, const char *s2, const char *source);
bool os_report_event(uint32_t event_id, const char *source);
bool os_report_event(uint32_t event_id, const char *s1, const char *source);
