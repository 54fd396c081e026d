// The one reader of configuration items. Each item code (0..41) has exactly one
// source: an environment variable, a key of the installation's sql_conf file
// (root + "lib\sql_conf"), a path built from the installation directories, or a
// fixed text. Nothing is cached: every call recomputes its item and the
// sql_conf items read the file again.
//
// sql_conf: a line counts when it holds at least three words separated by white
// space, the second is exactly "=" and the first equals the key (case matters);
// the third is the value. Booleans are true only for exactly "Y" or "ON".
#pragma once

#include <cstddef>
#include <cstdint>

// Item codes. Output forms: T text, I int32, S int16, B uint8, D double.
enum tpe_config_item_t : int32_t {
  TPE_CFG_BACKEND_PATH = 0,               // T  TPEBIN_DIR dir + SQL_BE (or "sql_be")
  TPE_CFG_GATEWAY_PATH = 1,               // T  TPEBIN_DIR dir + "gtwy"
  TPE_CFG_SERVER_NAME = 2,                // T  "SQL SERVER"
  TPE_CFG_SQL_DEBUG = 3,                  // T  TPESQLDBG or ""
  TPE_CFG_SQL_OUT_LOG = 4,                // T  TPESQLOUT or the data dir, + "sql_server.log"
  TPE_CFG_SQL_ERR_LOG = 5,                // T  TPESQLERR or the data dir, + "sqlerr.log"
  TPE_CFG_HELP_DIR = 6,                   // T  HELPDIRENV or root, + "help_qrun"
  TPE_CFG_CACHED_STATEMENTS = 7,          // I  0 when unset
  TPE_CFG_OPEN_CURSORS = 8,               // I
  TPE_CFG_SQL_SERVERS = 9,                // I
  TPE_CFG_COST_LIMIT = 10,                // I
  TPE_CFG_COST_FILE = 11,                 // T  root + "lib\tpe_cost_conf" when TUNE_COSTS is Y..; else -1
  TPE_CFG_MAX_TRANS_TIME = 12,            // I
  TPE_CFG_HM_TREE_SIZE = 13,              // I  unset: output untouched
  TPE_CFG_HM_PARAM_SIZE = 14,             // I  unset: output untouched
  TPE_CFG_ESQL_DEFAULT_ISOLATION = 17,    // I  sql_conf, 0..3 else 1
  TPE_CFG_QRUN_DEFAULT_ISOLATION = 18,    // I  sql_conf, 0..3 else 1
  TPE_CFG_QRUN_AUTOCOMMIT = 19,           // I  true -> 0, else 1; default 1
  TPE_CFG_QRUN_HISTORY = 20,              // I  1..250 else 250
  TPE_CFG_QRUN_CMD_LINES = 21,            // I  1 or more else 20
  TPE_CFG_QRUN_PAUSE = 22,                // I  true -> 1, else 0; default 1
  TPE_CFG_QRUN_TIME = 23,                 // I  true -> 0, else 1; default 1
  TPE_CFG_QRUN_REPORT = 24,               // I  true -> 0, else 1; default 1
  TPE_CFG_QRUN_LINESIZE = 25,             // I  default 78
  TPE_CFG_QRUN_PAGESIZE = 26,             // I  default 72
  TPE_CFG_QRUN_ECHO = 27,                 // I  true -> 1, else 0; default 0
  TPE_CFG_BIN_DIR = 28,                   // T
  TPE_CFG_LIB_DIR = 29,                   // T
  TPE_CFG_INC_DIR = 30,                   // T
  TPE_CFG_TMP_DIR = 31,                   // T
  TPE_CFG_DEFAULT_USER = 32,              // T  "admin"
  TPE_CFG_ERROR_FILE = 33,                // T  root + "lib\yverrors"
  TPE_CFG_DATE_ORDER = 34,                // B  TPE_DFLT_DATE: "uk.." 1, "iso.." 2, else 0
  TPE_CFG_EXT_BUFFER_MEM = 35,            // D  default 0.01
  TPE_CFG_REAL_MEM_SIZE = 36,             // D  default 16777216
  TPE_CFG_NEW_BASETBLS_REQ = 37,          // S  unset 1, Y.. 0, N.. 1, else -20155
  TPE_CFG_YV_CACHED_STATEMENTS = 38,      // S
  TPE_CFG_YV_DYN_CACHED_STATEMENTS = 39,  // S
  TPE_CFG_QRUN_OUTPUT = 40,               // I  0 once a line says N or OFF; default 1
  TPE_CFG_CUSTOM_ERROR_FILE = 41,         // T  root + "lib\yverrors_cust"
  TPE_CFG_ITEM_COUNT = 42,
};

enum : int32_t {
  TPE_CFG_ERR_NO_FIT = -40001,    // a text item does not fit the buffer
  TPE_CFG_ERR_NO_COSTS = -1,      // item 11 with TUNE_COSTS not Y..
  TPE_CFG_ERR_BASETBLS = -20155,  // item 37 with a value not Y.. or N..
  TPE_CFG_TEXT_MAX = 1007,        // longest text item
  TPE_SQL_CONF_LINE = 257,        // sql_conf lines are read in pieces of this size
};

// Reads one item into out. `name` (a database name) is used only by items 4
// and 5; `buflen` is tested only by text items: a text needs its length + 1
// bytes, else -40001 and out untouched. Numeric outputs must hold the item's
// form. A code outside 0..41 returns 0 and leaves out untouched; items 15 and
// 16 do the same. Returns 0 or a code above.
int32_t tpe_get_config(const char *name, int32_t item, size_t buflen, void *out);
