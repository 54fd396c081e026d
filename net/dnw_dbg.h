// The DEBUG_COMM dump of a message that failed to marshal, to be answered or
// to decode.
//
// With DEBUG_COMM set (any value, even empty) each failure appends one line
// and the message bytes to "dbgcomm<n>.log" in the current directory, n being
// the transport's handle; the file is opened and closed per dump, as the
// caller's private file (os_private_file.h). Unset, or when the file cannot
// be opened, nothing happens. The caller says how many
// message bytes to write and guarantees they lie inside the message's buffer.
#pragma once

#include <cstdint>

class dnw_hdl_t;

// "\n<tag> <code> length <expected>\n" when the lengths agree, else
// "\n<tag> <code> expected <expected> actual <actual>\n", then `bytes` bytes
// from `msg` (the message's first byte).
void dnw_dbg_comm(dnw_hdl_t *conn, const char *tag, int32_t code, const uint8_t *msg, uint32_t expected,
                  uint32_t actual, uint32_t bytes);
