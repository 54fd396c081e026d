// Process-wide settings and paths drawn from the environment (through the
// os_getenv cache): the per-thread switch, the client character set, the
// two-digit-year cutoff, the installation root and the directories below it,
// the database name, the current date and time, and connect-option lookup.
//
// Most answers are read once and kept for the life of the process; returned
// paths point into static buffers that the caller copies and never releases.
// Paths keep '\' as separator (os_native_path converts them for the file
// system); every directory except the OS source directory ends with one '\'.
// Nothing is locked: only the main thread reads these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "public/generic/sql_types.h"

enum : int32_t {
  TPE_ROOT_CACHE_SIZE = 512,
  TPE_DIR_CACHE_SIZE = 256,  // a path of 255 characters or more is refused
  TPE_OPTIONS_MAX = 511,     // longest options text tpe_get_option_value reads
};

// YV_SQL_THREAD, read once: a value beginning with 'N' or 'n' turns the switch
// off; anything else, and an unset variable, leave it on (1).
uint8_t tpe_sql_thread_enabled();

// Kept for callers outside the tool; no road of qrun calls this.
void tpe_sql_thread_disable();

// YV_CHARSET_NAME without leading blanks, tabs and line feeds, cut to fit
// `size` bytes with its terminator; empty when unset.
void tpe_get_charset_name(char *out, size_t size);

// An argument other than -1 stores it. -1 asks: the first time YV_Y2K_CUTOFF
// is read (0..100 kept; another or an empty value stores -1; unset keeps the
// stored value, -1 at start). Returns the stored value.
int32_t tpe_y2k_cutoff(int32_t cutoff);

// Collapses each run of backslashes into one, except the first two characters
// of a path that begins with two (a network path). In place; -1 for null.
int32_t os_normalize_path(char *path);

// The installation root: TPEROOT, else the registry's DEFAULT_DIR, else ".";
// with one trailing '\'. Read once, never recomputed. A root too long for the
// cache counts as unset.
const char *tpe_get_tperoot();
// TPE_DATADIR + '\', else root + dbname + ".dbs\"; rebuilt at every call.
const char *tpe_get_datadir(const char *dbname);
// Cached directories: each variable's value + '\' when set and not empty
// (TPE_INCDIR also when empty), else the root's own subfolder; a value too long
// for the cache counts as unset.
const char *tpe_get_tmpdir();   // TPE_TMPDIR, else the root
const char *tpe_get_helpdir();  // TPE_HELPDIR, else root + "help_qrun\"

// Kept for callers outside the tool; no road of qrun calls these.
const char *tpe_get_rdsdir();  // TPE_RDSDIR, else root + "src\sql\rds\"
const char *tpe_get_bindir();  // TPE_BINDIR, else root + "bin\"
const char *tpe_get_incdir();  // TPE_INCDIR, else root + "include\"
const char *tpe_get_libdir();  // TPE_LIBDIR, else root + "lib\"
const char *tpe_get_osdir();   // TPE_OSDIR, else root + "src\public\os\winnt" (no '\')
// Fills the root and the source, program, library, include, OS source and
// temporary directory caches, once per process.
void tpe_prime_dirs();

// The given name when not null and not empty; else TPEDBSEG, else DB_NAME
// (each when set and not empty); else "Please specify database name\n" on
// standard error and the program exit with status 1 (null when a test's exit
// hook returns).
const char *tpe_get_dbname(const char *name);

// Local date and time; 0, or -1 with the output untouched when the clock fails.
int32_t tpe_get_current_date(tpe_date_t *out);
int32_t tpe_get_current_time(tpe_time_t *out);  // milliseconds 0

// Kept for callers outside the tool; no road of qrun calls these.
int32_t tpe_get_current_timestamp(tpe_timestamp_t *out);
// localtime of the value into the fields (year since 1900); null on failure.
const struct tm *os_localtime_fields(time_t value, int32_t *year, int16_t *month, int16_t *day, int16_t *hour,
                                     int16_t *minute, int16_t *second);

// Finds `key` (with its '=', e.g. "SSL=") in the first 511 characters of the
// options text and copies its value up to the next ':' into out (at least
// TPE_OPTIONS_MAX + 1 bytes): 1 when found, else 0 and out untouched.
int32_t tpe_get_option_value(const char *options, const char *key, char *out);

// Kept for callers outside the tool; no road of qrun calls this.
// Removes the first occurrence of key and its value, in place; returns 0.
int32_t tpe_remove_option(char *options, const char *key);

// Defaults of configuration items 35 and 36.
double tpe_default_ext_buffer_mem();
double tpe_default_real_mem_size();

// Kept for callers outside the tool; no road of qrun calls these.
// Returns the process-wide "started" flag and marks the "requested" flag.
uint8_t tpe_start_flag_mark();
struct tm *tpe_localtime(const time_t *value);
time_t tpe_time(time_t *out);
time_t tpe_time2(time_t *out);

// For tests: forgets every read-once setting and every cached path.
void tpe_env_reset();
