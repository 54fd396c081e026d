#include "frontend/qrun_sqlerr.h"

#include <cstdio>
#include <cstring>

#include "esql/sql_ca.h"
#include "esql/sql_errtab.h"
#include "frontend/qrun_exit.h"
#include "frontend/qrun_print.h"
#include "frontend/qrun_state.h"
#include "public/os/os_mem.h"
#include "public/os/tpe_errcode.h"

namespace {

// What an error line says when neither the server nor the client's own table
// gave a text: the main table may still know the code (a damaged answer
// header, say); a code nobody knows came from an answer that made no sense.
const char NOT_UNDERSTOOD[] = "the server's answer was not understood";

// The area's own text, else the main table's, else NOT_UNDERSTOOD, into
// `out` (which has room for the area's message and a terminator).
void error_text(char *out, size_t size) {
  size_t n = strnlen(qrun_sqlca.msg, sizeof qrun_sqlca.msg);
  if (n != 0) {
    memcpy(out, qrun_sqlca.msg, n);
    out[n] = 0;
    return;
  }
  char state[SQLCA_STATE_SIZE] = {};
  char origin[SQLCA_TEXT_SIZE] = {};
  if (tpe_error_message(qrun_sqlca.sqlcode, static_cast<int32_t>(size), state, origin, out) == 0 &&
      out[0] != 0)
    return;
  snprintf(out, size, "%s", NOT_UNDERSTOOD);
}

bool sqlstate_wanted() {
  const char *v = os_getenv("YV_ENABLE_SQLSTATE");
  return v != nullptr && (v[0] == 'y' || v[0] == 'Y');
}

}  // namespace

int32_t qrun_show_sql_error() {
  if (qrun_sqlca.sqlcode == TPE_ERR_SERVER_EXIT) {
    fputs("unexpected exit of sql server, self exiting \n", qrun_errfp);
    fflush(qrun_errfp);
    program_exit(1);
    return 0;
  }
  // The message is the area's own text; a full area holds no terminator.
  char text[sizeof qrun_sqlca.msg + 1];
  error_text(text, sizeof text);
  char line[qrun_visible_size(sizeof qrun_sqlca.msg) + sizeof qrun_sqlca.returned_sqlstate +
            sizeof qrun_sqlca.class_origin + 64];
  // The message often quotes the statement, which may hold any byte typed.
  char shown[qrun_visible_size(sizeof qrun_sqlca.msg)];
  const char *msg = text;
  int msg_len = static_cast<int>(strlen(text));
  if (qrun_output_is_terminal()) {
    msg_len = static_cast<int>(qrun_visible_copy(shown, text, static_cast<size_t>(msg_len)));
    msg = shown;
  }
  if (sqlstate_wanted()) {
    int state_len =
        static_cast<int>(strnlen(qrun_sqlca.returned_sqlstate, sizeof qrun_sqlca.returned_sqlstate));
    int origin_len = static_cast<int>(strnlen(qrun_sqlca.class_origin, sizeof qrun_sqlca.class_origin));
    snprintf(line, sizeof line, "error(%.*s): %.*s  , %.*s\n", state_len, qrun_sqlca.returned_sqlstate,
             origin_len, qrun_sqlca.class_origin, msg_len, msg);
  } else {
    snprintf(line, sizeof line, "error(%d): %.*s\n", qrun_sqlca.sqlcode, msg_len, msg);
  }
  qrun_print(line, 0);
  fflush(qrun_outfp);
  qrun_error_count++;
  return 0;
}
