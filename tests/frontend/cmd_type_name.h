// Test helper: the name of each command type code, so that the tests that
// record what reaches the command factory write "HISTORY:[]" rather than a
// bare number.
#pragma once

#include <string>

#include "frontend/qrun_cmd.h"

// No default: a type added to qrun_cmd_type_t without its name here is a
// compiler warning. A code outside the enum shows as its number.
inline std::string cmd_type_name(qrun_cmd_type_t type) {
  switch (type) {
#define CMD_TYPE_NAME(name) \
  case QRUN_CMD_##name:     \
    return #name;
    CMD_TYPE_NAME(SQL)
    CMD_TYPE_NAME(IF)
    CMD_TYPE_NAME(ECHO)
    CMD_TYPE_NAME(CONNECT)
    CMD_TYPE_NAME(DISCONNECT)
    CMD_TYPE_NAME(SHOW)
    CMD_TYPE_NAME(HISTORY)
    CMD_TYPE_NAME(LIST)
    CMD_TYPE_NAME(EDIT)
    CMD_TYPE_NAME(RUN)
    CMD_TYPE_NAME(SAVE)
    CMD_TYPE_NAME(GET)
    CMD_TYPE_NAME(START)
    CMD_TYPE_NAME(TABLE)
    CMD_TYPE_NAME(INDEXES)
    CMD_TYPE_NAME(HELP)
    CMD_TYPE_NAME(HOST)
    CMD_TYPE_NAME(BREAK)
    CMD_TYPE_NAME(COMPUTE)
    CMD_TYPE_NAME(DEFINE)
    CMD_TYPE_NAME(CLEAR)
    CMD_TYPE_NAME(COLUMN)
    CMD_TYPE_NAME(TITLE)
    CMD_TYPE_NAME(DISPLAY)
    CMD_TYPE_NAME(EXIT)
    CMD_TYPE_NAME(SET)
    CMD_TYPE_NAME(SPOOL)
    CMD_TYPE_NAME(ROLLBACK)
    CMD_TYPE_NAME(COMMIT)
    CMD_TYPE_NAME(ATTA)
#undef CMD_TYPE_NAME
  }
  return std::to_string(static_cast<int32_t>(type));
}
