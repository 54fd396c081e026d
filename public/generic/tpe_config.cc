// The configuration getter and the sql_conf reader.
#include "public/generic/tpe_config.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "public/generic/tpe_env.h"
#include "public/os/os_mem.h"
#include "public/os/os_sys.h"

namespace {

// Answers one configuration item per call. tpe_get_config asks build_text first, then the
// conf_items table, then its own switch over the numeric environment items, and the first source
// that knows the code ends the call. Texts are put together in a local buffer of kWorkSize bytes,
// terminator included, and copied out only when they fit whole. Numeric results are written
// without looking at buflen, so the caller must know the form of the item it asks for.
constexpr size_t kWorkSize = TPE_CFG_TEXT_MAX + 1;

// --- output forms -----------------------------------------------------------

void put_i32(void *out, int32_t v) { memcpy(out, &v, sizeof v); }
// The value is copied as bytes, so out needs no alignment, but exactly 2 bytes are written; a
// wider variable keeps its other bytes.
void put_i16(void *out, int16_t v) { memcpy(out, &v, sizeof v); }
void put_f64(void *out, double v) { memcpy(out, &v, sizeof v); }

// Copies a finished text item out when it fits the caller's buffer.
int32_t put_text(const char *text, size_t buflen, void *out) {
  size_t n = strlen(text);
  // The terminator counts: "admin" needs a buflen of 6, and 5 is refused before anything is
  // copied.
  if (n + 1 > buflen) return TPE_CFG_ERR_NO_FIT;
  memcpy(out, text, n + 1);
  return 0;
}

// Formats a text item into work and normalizes it; false when it would pass
// the work buffer (the item is then refused as not fitting).
bool work_text(char *work, const char *a, const char *b, const char *c) {
  int n = snprintf(work, kWorkSize, "%s%s%s", a ? a : "", b ? b : "", c ? c : "");
  // snprintf returns the length the full text would have had, so a result of kWorkSize or more
  // means it was cut. A text of 1007 characters passes, one of 1008 is refused.
  if (n < 0 || static_cast<size_t>(n) >= kWorkSize) return false;
  os_normalize_path(work);
  return true;
}

// A directory from an environment variable (taken when set, also when empty)
// with one trailing '\', else root + sub; normalized.
bool env_dir(char *work, const char *var, const char *sub) {
  const char *v = os_getenv(var);
  // A variable that is set but empty still counts, and the text before normalization is then just
  // "\".
  if (v) return work_text(work, v, "\\", nullptr);
  return work_text(work, tpe_get_tperoot(), sub, nullptr);
}

// An unset variable and one set to 0 give the same result; a caller cannot tell them apart.
int32_t env_long(const char *var) {
  const char *v = os_getenv(var);
  return v ? os_atol(v) : 0;
}

// --- sql_conf ---------------------------------------------------------------

bool conf_true(const char *v) { return strcmp(v, "Y") == 0 || strcmp(v, "ON") == 0; }

// How one sql_conf item folds its matching lines into a value.
enum conf_rule_t {
  RULE_ISOLATION,  // last value; outside 0..3 gives 1
  RULE_TRUE_0,     // true -> 0, else 1
  RULE_TRUE_1,     // true -> 1, else 0
  RULE_HISTORY,    // 1..250 kept, else 250
  RULE_CMD_LINES,  // 1 or more kept, else 20
  RULE_NUMBER,     // any integer
  RULE_OUTPUT,     // 0 once N or OFF is seen
};

// One sql_conf key: the item code it answers, the exact spelling looked for in the file, and how
// its values are read.
struct conf_item_t {
  int32_t item;
  const char *key;
  conf_rule_t rule;
  // The result when the file cannot be opened or when no line names the key.
  int32_t dflt;
};

// Two items with a true/false value can have opposite senses: ON gives 0 for QRUN_AUTOCOMMIT but 1
// for QRUN_ECHO. The search takes the first entry with a matching code, so a second entry for the
// same code would have no effect.
const conf_item_t conf_items[] = {
    {TPE_CFG_ESQL_DEFAULT_ISOLATION, "ESQL_DEFAULT_ISOLATION", RULE_ISOLATION, 1},
    {TPE_CFG_QRUN_DEFAULT_ISOLATION, "QRUN_DEFAULT_ISOLATION", RULE_ISOLATION, 1},
    {TPE_CFG_QRUN_AUTOCOMMIT, "QRUN_AUTOCOMMIT", RULE_TRUE_0, 1},
    {TPE_CFG_QRUN_HISTORY, "QRUN_HISTORY", RULE_HISTORY, 250},
    {TPE_CFG_QRUN_CMD_LINES, "QRUN_CMD_LINES", RULE_CMD_LINES, 20},
    {TPE_CFG_QRUN_PAUSE, "QRUN_PAUSE", RULE_TRUE_1, 1},
    {TPE_CFG_QRUN_TIME, "QRUN_TIME", RULE_TRUE_0, 1},
    {TPE_CFG_QRUN_REPORT, "QRUN_REPORT", RULE_TRUE_0, 1},
    {TPE_CFG_QRUN_LINESIZE, "QRUN_LINESIZE", RULE_NUMBER, 78},
    {TPE_CFG_QRUN_PAGESIZE, "QRUN_PAGESIZE", RULE_NUMBER, 72},
    {TPE_CFG_QRUN_ECHO, "QRUN_ECHO", RULE_TRUE_1, 0},
    {TPE_CFG_QRUN_OUTPUT, "QRUN_OUTPUT", RULE_OUTPUT, 1},
};

const conf_item_t *find_conf_item(int32_t item) {
  for (const conf_item_t &c : conf_items)
    if (c.item == item) return &c;
  return nullptr;
}

// Splits the next white-space word off *p into word (size bytes); false when
// there is none.
bool next_word(const char **p, char *word, size_t size) {
  const char *s = *p;
  while (*s && isspace(static_cast<unsigned char>(*s))) s++;
  // *p is moved only when a word was found.
  if (!*s) return false;
  size_t n = 0;
  while (*s && !isspace(static_cast<unsigned char>(*s))) {
    // A word too long for the buffer is cut to size - 1 characters, but s still runs to its end,
    // so the next call starts at the following word and not in the middle of this one.
    if (n + 1 < size) word[n++] = *s;
    s++;
  }
  word[n] = '\0';
  *p = s;
  return true;
}

// Returns the item's new value after one matching line. Every rule except RULE_OUTPUT ignores the
// old value, so the last matching line wins.
int32_t apply_rule(const conf_item_t &c, int32_t value, const char *word) {
  switch (c.rule) {
    // The isolation range is not tested here but after the whole file is read: lines with 2 and
    // then 9 end at 1, not at 2.
    case RULE_ISOLATION:
    case RULE_NUMBER:
      return os_atol(word);
    case RULE_TRUE_0:
      return conf_true(word) ? 0 : 1;
    case RULE_TRUE_1:
      return conf_true(word) ? 1 : 0;
    case RULE_HISTORY: {
      int32_t n = os_atol(word);
      // An out-of-range number is replaced, not clamped to the nearer limit: 0 gives 250, just as
      // 300 does.
      return (n >= 1 && n <= 250) ? n : 250;
    }
    case RULE_CMD_LINES: {
      int32_t n = os_atol(word);
      return n >= 1 ? n : 20;
    }
    // The old value is returned for any other word, so a line with N followed by one with Y still
    // leaves 0.
    case RULE_OUTPUT:
      if (strcmp(word, "N") == 0 || strcmp(word, "OFF") == 0) return 0;
      return value;
  }
  return value;
}

int32_t read_conf_item(const conf_item_t &c, void *out) {
  char path[kWorkSize];
  int32_t value = c.dflt;
  FILE *fp = nullptr;
  // A path that does not fit or a file that cannot be opened is no error: fp stays null and the
  // item gets its default.
  if (work_text(path, tpe_get_tperoot(), "\\lib\\", "sql_conf")) fp = os_fopen(path, "r");
  if (fp) {
    char line[TPE_SQL_CONF_LINE];
    char key[TPE_SQL_CONF_LINE];
    char eq[TPE_SQL_CONF_LINE];
    char val[TPE_SQL_CONF_LINE];
    bool first = true;
    // The tail of a line longer than the buffer comes back from the next fgets and is parsed as a
    // line of its own.
    while (fgets(line, sizeof line, fp)) {
      // The isolation items start from an invalid value once the file has a
      // line, so that no matching line still ends at the default.
      if (first && c.rule == RULE_ISOLATION) value = 4;
      first = false;
      const char *p = line;
      // The "=" must stand apart: "QRUN_HISTORY=100" is a single word, so that line is skipped.
      // Words after the third are ignored.
      if (!next_word(&p, key, sizeof key) || !next_word(&p, eq, sizeof eq) || !next_word(&p, val, sizeof val))
        continue;
      if (strcmp(eq, "=") != 0 || strcmp(key, c.key) != 0) continue;
      value = apply_rule(c, value, val);
    }
    fclose(fp);
  }
  // Also turns the marker 4, left when no line matched, into 1.
  if (c.rule == RULE_ISOLATION && (value < 0 || value > 3)) value = 1;
  put_i32(out, value);
  return 0;
}

// Item 34: "uk..." 1, "iso..." 2 (letters compared without case), else 0.
uint8_t date_order(const char *v) {
  if (!v) return 0;
  if (strncasecmp(v, "uk", 2) == 0) return 1;
  if (strncasecmp(v, "iso", 3) == 0) return 2;
  return 0;
}

// Builds text item `item` into work; returns 1 for a text, 0 when the item is
// not a text item, or a negative code.
int32_t build_text(const char *name, int32_t item, char *work) {
  bool ok = true;
  switch (item) {
    case TPE_CFG_BACKEND_PATH:
    case TPE_CFG_GATEWAY_PATH: {
      char dir[kWorkSize];
      // dir already ends with a separator, so the tail is appended directly. Only the directory
      // part has been normalized; the tail is taken as it is.
      if (!env_dir(dir, "TPEBIN_DIR", "bin\\")) return TPE_CFG_ERR_NO_FIT;
      const char *tail = "gtwy";
      if (item == TPE_CFG_BACKEND_PATH) {
        // When SQL_BE is set but empty, the result is the directory alone; "sql_be" is used only
        // when it is unset.
        tail = os_getenv("SQL_BE");
        if (!tail) tail = "sql_be";
      }
      int n = snprintf(work, kWorkSize, "%s%s", dir, tail);
      ok = n >= 0 && static_cast<size_t>(n) < kWorkSize;
      break;
    }
    case TPE_CFG_SERVER_NAME:
      strcpy(work, "SQL SERVER");
      break;
    // The value does not go through os_normalize_path, so it is returned exactly as set.
    case TPE_CFG_SQL_DEBUG: {
      const char *v = os_getenv("TPESQLDBG");
      int n = snprintf(work, kWorkSize, "%s", v ? v : "");
      ok = n >= 0 && static_cast<size_t>(n) < kWorkSize;
      break;
    }
    case TPE_CFG_SQL_OUT_LOG:
    case TPE_CFG_SQL_ERR_LOG: {
      const char *v = os_getenv(item == TPE_CFG_SQL_OUT_LOG ? "TPESQLOUT" : "TPESQLERR");
      // Here an empty variable counts as unset and the data directory is used, unlike the
      // directory items that go through env_dir.
      const char *dir = (v && *v) ? v : tpe_get_datadir(name);
      ok = work_text(work, dir, "\\", item == TPE_CFG_SQL_OUT_LOG ? "sql_server.log" : "sqlerr.log");
      break;
    }
    case TPE_CFG_HELP_DIR: {
      const char *v = os_getenv("HELPDIRENV");
      ok = work_text(work, v ? v : tpe_get_tperoot(), "\\", "help_qrun");
      break;
    }
    case TPE_CFG_COST_FILE: {
      const char *v = os_getenv("TUNE_COSTS");
      // Only the first letter counts, so "yes" and "Y" both pass. Otherwise the caller gets a
      // negative code and no text.
      if (!v || (v[0] != 'Y' && v[0] != 'y')) return TPE_CFG_ERR_NO_COSTS;
      ok = work_text(work, tpe_get_tperoot(), "\\lib\\", "tpe_cost_conf");
      break;
    }
    case TPE_CFG_BIN_DIR:
      ok = env_dir(work, "TPEBIN_DIR", "bin\\");
      break;
    case TPE_CFG_LIB_DIR:
      ok = env_dir(work, "TPELIB_DIR", "lib\\");
      break;
    case TPE_CFG_INC_DIR:
      ok = env_dir(work, "TPEINC_DIR", "include\\");
      break;
    case TPE_CFG_TMP_DIR:
      ok = work_text(work, tpe_get_tmpdir(), nullptr, nullptr);
      break;
    case TPE_CFG_DEFAULT_USER:
      strcpy(work, "admin");
      break;
    case TPE_CFG_ERROR_FILE:
    case TPE_CFG_CUSTOM_ERROR_FILE: {
      char dir[kWorkSize];
      if (!work_text(dir, tpe_get_tperoot(), "lib\\", nullptr)) return TPE_CFG_ERR_NO_FIT;
      int n =
          snprintf(work, kWorkSize, "%s%s", dir, item == TPE_CFG_ERROR_FILE ? "yverrors" : "yverrors_cust");
      ok = n >= 0 && static_cast<size_t>(n) < kWorkSize;
      break;
    }
    default:
      // 0 is not a failure: it sends tpe_get_config on to its other sources.
      return 0;
  }
  return ok ? 1 : TPE_CFG_ERR_NO_FIT;
}

}  // namespace

int32_t tpe_get_config(const char *name, int32_t item, size_t buflen, void *out) {
  // A null out also returns 0. A result of 0 therefore does not prove that out was written, and a
  // caller that needs to know must preset it.
  if (item < 0 || item >= TPE_CFG_ITEM_COUNT || !out) return 0;

  char work[kWorkSize];
  int32_t text = build_text(name, item, work);
  // A negative code ends the call here, before the caller's buffer has been touched.
  if (text < 0) return text;
  if (text == 1) return put_text(work, buflen, out);

  if (const conf_item_t *c = find_conf_item(item)) return read_conf_item(*c, out);

  switch (item) {
    case TPE_CFG_CACHED_STATEMENTS:
      put_i32(out, env_long("CACHED_STATEMENTS"));
      return 0;
    case TPE_CFG_OPEN_CURSORS:
      put_i32(out, env_long("YV_OPEN_CURSORS"));
      return 0;
    case TPE_CFG_SQL_SERVERS:
      put_i32(out, env_long("SQL_SERVERS"));
      return 0;
    case TPE_CFG_COST_LIMIT:
      put_i32(out, env_long("COST_LIMIT"));
      return 0;
    case TPE_CFG_MAX_TRANS_TIME:
      put_i32(out, env_long("MAX_TRANS_TIME"));
      return 0;
    case TPE_CFG_HM_TREE_SIZE:
    case TPE_CFG_HM_PARAM_SIZE: {
      // Unset leaves the caller's preset in place.
      const char *v = os_getenv(item == TPE_CFG_HM_TREE_SIZE ? "HM_TREE_SIZE" : "HM_PARAM_SIZE");
      if (v) put_i32(out, os_atol(v));
      return 0;
    }
    // Writes a single byte; a caller that passes a wider integer must have cleared it first.
    case TPE_CFG_DATE_ORDER:
      *static_cast<uint8_t *>(out) = date_order(os_getenv("TPE_DFLT_DATE"));
      return 0;
    case TPE_CFG_EXT_BUFFER_MEM:
    case TPE_CFG_REAL_MEM_SIZE: {
      bool ext = item == TPE_CFG_EXT_BUFFER_MEM;
      const char *v = os_getenv(ext ? "MEM_FOR_EXT_BUFFERS" : "REAL_MEM_SIZE");
      // The defaults are asked for only when the variable is unset; a variable that is set always
      // goes through os_atof.
      put_f64(out, v ? os_atof(v) : (ext ? tpe_default_ext_buffer_mem() : tpe_default_real_mem_size()));
      return 0;
    }
    case TPE_CFG_NEW_BASETBLS_REQ: {
      const char *v = os_getenv("YV_NEW_BASETBLS_REQ");
      int16_t r = 1;
      if (v) {
        // Only the first letter is tested. A variable that is set but empty matches neither letter
        // and so gives the error code, with out unwritten.
        if (v[0] == 'Y' || v[0] == 'y')
          r = 0;
        else if (v[0] != 'N' && v[0] != 'n')
          return TPE_CFG_ERR_BASETBLS;
      }
      put_i16(out, r);
      return 0;
    }
    // Unlike CACHED_STATEMENTS, these two items have the 16-bit form, so out receives only 2
    // bytes.
    case TPE_CFG_YV_CACHED_STATEMENTS:
    case TPE_CFG_YV_DYN_CACHED_STATEMENTS: {
      const char *v = os_getenv(item == TPE_CFG_YV_CACHED_STATEMENTS ? "YV_CACHED_STATEMENTS"
                                                                     : "YV_DYN_CACHED_STATEMENTS");
      put_i16(out, static_cast<int16_t>(v ? os_atol(v) : 0));
      return 0;
    }
    default:  // 15, 16: nothing
      return 0;
  }
}
