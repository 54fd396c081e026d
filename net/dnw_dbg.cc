/*
 * Appends a failed message to a log file named after the connection's transport, provided the
 * debug variable is set. The variable is tested first, so an ordinary run neither asks the
 * transport nor touches a file.
 */
#include "net/dnw_dbg.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "net/dnw_hdl.h"
#include "net/sockets/dxp_hdl.h"
#include "public/os/os_mem.h"
#include "public/os/os_private_file.h"

namespace {

// The transport's handle in decimal, as the transport itself writes it.
void handle_text(dnw_hdl_t *conn, char *out, size_t size) {
  // Stays in place when the connection or transport is missing or describe fails; the dump then
  // goes to dbgcomm-1.log.
  snprintf(out, size, "%" PRId64, int64_t{-1});
  if (conn == nullptr || conn->get_xp() == nullptr) return;
  char text[64] = {};
  if (conn->get_xp()->describe(text) == 0) snprintf(out, size, "%s", text);
}

}  // namespace

void dnw_dbg_comm(dnw_hdl_t *conn, const char *tag, int32_t code, const uint8_t *msg, uint32_t expected,
                  uint32_t actual, uint32_t bytes) {
  if (os_getenv("DEBUG_COMM") == nullptr) return;
  char handle[64];
  handle_text(conn, handle, sizeof handle);
  char name[96];
  snprintf(name, sizeof name, "dbgcomm%s.log", handle);
  FILE *f = os_open_private_append(name);
  if (f == nullptr) return;
  if (expected == actual)
    fprintf(f, "\n%s %d length %u\n", tag, code, expected);
  else
    fprintf(f, "\n%s %d expected %u actual %u\n", tag, code, expected, actual);
  // With a null msg or zero bytes the line above stands alone.
  if (msg != nullptr && bytes > 0) fwrite(msg, 1, bytes, f);
  fclose(f);
}
