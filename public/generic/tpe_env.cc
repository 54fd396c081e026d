// Environment settings, installation root and directories.
#include "public/generic/tpe_env.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "public/os/os_mem.h"
#include "public/os/os_service.h"
#include "public/os/os_sys.h"

// --- read-once settings -----------------------------------------------------

static uint8_t sql_thread_on = 1;
static bool sql_thread_read = false;
// The pointer from os_getenv is kept as it came, without a copy, so its text must stay valid until
// tpe_env_reset. Null stands for an unset variable.
static const char *charset_value = nullptr;
static bool charset_read = false;
static int32_t y2k_cutoff = -1;
static bool y2k_read = false;
static uint8_t start_flag = 0;
static uint8_t start_requested = 0;

uint8_t tpe_sql_thread_enabled() {
  if (!sql_thread_read) {
    const char *v = os_getenv("YV_SQL_THREAD");
    if (v && (v[0] == 'N' || v[0] == 'n')) sql_thread_on = 0;
    sql_thread_read = true;
  }
  return sql_thread_on;
}

// Sets the read flag along with the value, so later queries answer 0 without a lookup. Nothing but
// tpe_env_reset turns the switch on again.
void tpe_sql_thread_disable() {
  sql_thread_on = 0;
  sql_thread_read = true;
}

void tpe_get_charset_name(char *out, size_t size) {
  if (!out || size == 0) return;
  if (!charset_read) {
    charset_value = os_getenv("YV_CHARSET_NAME");
    charset_read = true;
  }
  const char *v = charset_value ? charset_value : "";
  while (*v == ' ' || *v == '\t' || *v == '\n') v++;
  size_t n = strlen(v);
  // Room is left for the terminator: with size 4, "UTF-8" becomes "UTF". The early return for size
  // 0 keeps size - 1 from wrapping to a huge count.
  if (n > size - 1) n = size - 1;
  memcpy(out, v, n);
  out[n] = '\0';
}

int32_t tpe_y2k_cutoff(int32_t cutoff) {
  // A caller's value is stored unchecked; the 0..100 range applies only to the variable's text.
  // Because -1 means "ask", it cannot be used to clear a cutoff.
  if (cutoff != -1) {
    y2k_cutoff = cutoff;
    y2k_read = true;
    return y2k_cutoff;
  }
  if (!y2k_read) {
    y2k_read = true;
    if (const char *v = os_getenv("YV_Y2K_CUTOFF")) {
      int32_t n = os_atol(v);
      // "50" stores 50 and "101" stores -1. Empty text is tested separately so that it can never
      // pass for a cutoff, whatever number os_atol makes of it.
      y2k_cutoff = (*v != '\0' && n >= 0 && n <= 100) ? n : -1;
    }
  }
  return y2k_cutoff;
}

// --- paths ------------------------------------------------------------------

int32_t os_normalize_path(char *path) {
  if (!path) return -1;
  char *w = path;
  const char *r = path;
  // Both pointers step over a leading pair, so the loop never collapses it. The loop then treats
  // what follows as a fresh run: four leading backslashes end as three.
  if (r[0] == '\\' && r[1] == '\\') {
    w += 2;
    r += 2;
  }
  // A backslash is dropped when another follows it, so the last of a run survives. The writer
  // never gets ahead of the reader, which is what allows the work in place.
  for (; *r; r++)
    if (!(r[0] == '\\' && r[1] == '\\')) *w++ = *r;
  *w = '\0';
  return 0;
}

// Joins the parts into out (size bytes) and normalizes it; false when the
// result does not fit.
static bool build_path(char *out, size_t size, const char *a, const char *b, const char *c) {
  // snprintf returns the full length even when it cuts the text, so n >= size detects a cut. The
  // test precedes normalization: a path that would fit only after collapsing is refused too. The
  // parts must not overlap `out`.
  int n = snprintf(out, size, "%s%s%s", a ? a : "", b ? b : "", c ? c : "");
  if (n < 0 || static_cast<size_t>(n) >= size) {
    out[0] = '\0';
    return false;
  }
  // Callers can append '\' without looking at the end of the value, since a doubled separator
  // collapses here: "C:\tpe\" plus "\" stays "C:\tpe\".
  os_normalize_path(out);
  return true;
}

static char root_cache[TPE_ROOT_CACHE_SIZE];
static bool root_filled = false;

const char *tpe_get_tperoot() {
  if (root_filled) return root_cache;
  const char *chosen = os_getenv("TPEROOT");
  // Lives outside the branch because `chosen` may point into it until build_path has copied the
  // text.
  char reg[512] = {};
  if (!chosen || !*chosen) {
    int32_t status = 0;
    // Set before the registry is asked, so a failed call or an empty entry leaves the current
    // directory as root.
    chosen = ".";
    if (tpe_get_reg_default_dir(nullptr, reg, &status) != -1 && reg[0]) {
      reg[sizeof reg - 1] = '\0';
      chosen = reg;
    }
  }
  // The root is normalized through a buffer of TPE_DIR_CACHE_SIZE bytes: a
  // longer one is refused as if it were unset.
  if (!build_path(root_cache, TPE_DIR_CACHE_SIZE, chosen, "\\", nullptr))
    build_path(root_cache, TPE_DIR_CACHE_SIZE, ".", "\\", nullptr);
  root_filled = true;
  return root_cache;
}

// One buffer serves every call: a second tpe_get_datadir overwrites the path the first one
// returned.
static char datadir[TPE_DIR_CACHE_SIZE];

const char *tpe_get_datadir(const char *dbname) {
  const char *v = os_getenv("TPE_DATADIR");
  if (v && *v && build_path(datadir, sizeof datadir, v, "\\", nullptr)) return datadir;
  char name[TPE_DIR_CACHE_SIZE];
  snprintf(name, sizeof name, "%s.dbs", dbname ? dbname : "");
  // With root ".\" and dbname "demo" this gives ".\demo.dbs\". A name cut to 255 characters above
  // cannot slip through, because root and separator push the total past the buffer and the result
  // is empty.
  if (!build_path(datadir, sizeof datadir, tpe_get_tperoot(), name, "\\")) datadir[0] = '\0';
  return datadir;
}

// One cached directory: `var` + '\' when set (and not empty unless
// `empty_counts`), else root + `sub`.
struct dir_cache_t {
  const char *var;
  const char *sub;
  bool empty_counts;
  bool filled;
  char path[TPE_DIR_CACHE_SIZE];
};

static dir_cache_t tmp_dir = {"TPE_TMPDIR", "", false, false, {}};
static dir_cache_t help_dir = {"TPE_HELPDIR", "help_qrun\\", false, false, {}};
static dir_cache_t rds_dir = {"TPE_RDSDIR", "src\\sql\\rds\\", false, false, {}};
static dir_cache_t bin_dir = {"TPE_BINDIR", "bin\\", false, false, {}};
// With empty_counts true, a TPE_INCDIR that is set but empty yields "\" alone instead of the
// root's subfolder.
static dir_cache_t inc_dir = {"TPE_INCDIR", "include\\", true, false, {}};
static dir_cache_t lib_dir = {"TPE_LIBDIR", "lib\\", false, false, {}};
// The default has no final '\', but a TPE_OSDIR value gets one from cached_dir, so callers cannot
// count on either form.
static dir_cache_t os_dir = {"TPE_OSDIR", "src\\public\\os\\winnt", false, false, {}};

static const char *cached_dir(dir_cache_t *d) {
  if (d->filled) return d->path;
  const char *v = os_getenv(d->var);
  bool use = v && (*v || d->empty_counts);
  if (!use || !build_path(d->path, sizeof d->path, v, "\\", nullptr)) {
    if (!build_path(d->path, sizeof d->path, tpe_get_tperoot(), d->sub, nullptr)) d->path[0] = '\0';
  }
  // Set even when both attempts failed, so an empty path is also kept until tpe_env_reset.
  d->filled = true;
  return d->path;
}

const char *tpe_get_tmpdir() { return cached_dir(&tmp_dir); }
const char *tpe_get_helpdir() { return cached_dir(&help_dir); }
const char *tpe_get_rdsdir() { return cached_dir(&rds_dir); }
const char *tpe_get_bindir() { return cached_dir(&bin_dir); }
const char *tpe_get_incdir() { return cached_dir(&inc_dir); }
const char *tpe_get_libdir() { return cached_dir(&lib_dir); }
const char *tpe_get_osdir() { return cached_dir(&os_dir); }

static bool dirs_primed = false;

void tpe_prime_dirs() {
  if (dirs_primed) return;
  dirs_primed = true;
  // The order of these calls is free: cached_dir fetches the root itself whenever it needs it.
  tpe_get_tperoot();
  tpe_get_rdsdir();
  tpe_get_bindir();
  tpe_get_libdir();
  tpe_get_incdir();
  tpe_get_osdir();
  tpe_get_tmpdir();
}

// The result is the caller's own pointer or the one from os_getenv, never a copy, so it lives only
// as long as that text.
const char *tpe_get_dbname(const char *name) {
  if (name && *name) return name;
  const char *v = os_getenv("TPEDBSEG");
  if (v && *v) return v;
  v = os_getenv("DB_NAME");
  if (v && *v) return v;
  fprintf(stderr, "Please specify database name\n");
  os_program_exit(1);
  return nullptr;
}

// --- date and time ----------------------------------------------------------

static bool local_now(struct tm *out) {
  time_t now = time(nullptr);
  return now != static_cast<time_t>(-1) && localtime_r(&now, out) != nullptr;
}

int32_t tpe_get_current_date(tpe_date_t *out) {
  struct tm tm;
  if (!out || !local_now(&tm)) return -1;
  // struct tm counts years from 1900 and months from 0: tm_year 124 with tm_mon 1 is February
  // 2024.
  out->year = static_cast<int16_t>(tm.tm_year + 1900);
  out->month = static_cast<uint8_t>(tm.tm_mon + 1);
  out->day = static_cast<uint8_t>(tm.tm_mday);
  return 0;
}

int32_t tpe_get_current_time(tpe_time_t *out) {
  struct tm tm;
  if (!out || !local_now(&tm)) return -1;
  out->hour = static_cast<uint8_t>(tm.tm_hour);
  out->minute = static_cast<uint8_t>(tm.tm_min);
  out->second = static_cast<uint8_t>(tm.tm_sec);
  out->pad = 0;
  out->ms = 0;
  return 0;
}

int32_t tpe_get_current_timestamp(tpe_timestamp_t *out) {
  struct tm tm;
  // The clock is read once for both halves. Combining tpe_get_current_date and
  // tpe_get_current_time instead could pair one day with the next day's time around midnight.
  if (!out || !local_now(&tm)) return -1;
  out->date.year = static_cast<int16_t>(tm.tm_year + 1900);
  out->date.month = static_cast<uint8_t>(tm.tm_mon + 1);
  out->date.day = static_cast<uint8_t>(tm.tm_mday);
  out->time.hour = static_cast<uint8_t>(tm.tm_hour);
  out->time.minute = static_cast<uint8_t>(tm.tm_min);
  out->time.second = static_cast<uint8_t>(tm.tm_sec);
  out->time.pad = 0;
  out->time.ms = 0;
  return 0;
}

const struct tm *os_localtime_fields(time_t value, int32_t *year, int16_t *month, int16_t *day, int16_t *hour,
                                     int16_t *minute, int16_t *second) {
  // The returned pointer refers to this per-thread buffer, so the next call on the same thread
  // overwrites it.
  static thread_local struct tm tm;
  if (!localtime_r(&value, &tm)) return nullptr;
  if (year) *year = tm.tm_year;
  if (month) *month = static_cast<int16_t>(tm.tm_mon + 1);
  if (day) *day = static_cast<int16_t>(tm.tm_mday);
  if (hour) *hour = static_cast<int16_t>(tm.tm_hour);
  if (minute) *minute = static_cast<int16_t>(tm.tm_min);
  if (second) *second = static_cast<int16_t>(tm.tm_sec);
  return &tm;
}

// --- connect options --------------------------------------------------------

int32_t tpe_get_option_value(const char *options, const char *key, char *out) {
  char buf[TPE_OPTIONS_MAX + 1];
  size_t n = options ? strnlen(options, TPE_OPTIONS_MAX) : 0;
  if (n) memcpy(buf, options, n);
  buf[n] = '\0';
  if (!key || !out) return 0;
  char *at = strstr(buf, key);
  if (!at) return 0;
  char *eq = strchr(at, '=');
  if (!eq) return 0;
  // A value ends at the first ':' and so cannot contain one: "UID=a:SSL=1:X=2" with key "SSL="
  // gives "1". The cut is made in the local copy, leaving the caller's options intact.
  char *end = strchr(eq + 1, ':');
  if (end) *end = '\0';
  memcpy(out, eq + 1, strlen(eq + 1) + 1);
  return 1;
}

int32_t tpe_remove_option(char *options, const char *key) {
  if (!options || !key || !*key) return 0;
  char *at = strstr(options, key);
  if (!at) return 0;
  char *end = strchr(at + strlen(key), ':');
  // A key after another option takes the ':' before it along; a key at the
  // start leaves the ':' that followed its value in front.
  char *from = (at > options && at[-1] == ':') ? at - 1 : at;
  // Removing "B=" from "A=1:B=2:C=3" moves ":C=3" over ":B=2" and leaves "A=1:C=3". The ranges may
  // overlap, hence memmove. Without a later ':' the option is the last one, and the text is simply
  // ended at `from`.
  if (end)
    memmove(from, end, strlen(end) + 1);
  else
    *from = '\0';
  return 0;
}

// --- small constant and alias entries ---------------------------------------

double tpe_default_ext_buffer_mem() { return 0.01; }
double tpe_default_real_mem_size() { return 16777216.0; }

uint8_t tpe_start_flag_mark() {
  start_requested = 1;
  return start_flag;
}

struct tm *tpe_localtime(const time_t *value) {
  // localtime hands back storage shared by the process, so a later call may overwrite the result;
  // copy it before converting another time.
  return localtime(value);
}
time_t tpe_time(time_t *out) { return os_time(out); }
time_t tpe_time2(time_t *out) { return os_time(out); }

// Paths handed out earlier point into the buffers emptied here, so they read as empty until
// refilled. datadir needs no reset because every call rebuilds it.
void tpe_env_reset() {
  sql_thread_on = 1;
  sql_thread_read = false;
  charset_value = nullptr;
  charset_read = false;
  y2k_cutoff = -1;
  y2k_read = false;
  root_filled = false;
  root_cache[0] = '\0';
  // A new dir_cache_t must be added to this list, or its old path survives the reset.
  dir_cache_t *dirs[] = {&tmp_dir, &help_dir, &rds_dir, &bin_dir, &inc_dir, &lib_dir, &os_dir};
  for (dir_cache_t *d : dirs) {
    d->filled = false;
    d->path[0] = '\0';
  }
  dirs_primed = false;
  start_flag = 0;
  start_requested = 0;
}
