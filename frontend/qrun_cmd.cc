#include "frontend/qrun_cmd.h"

#include <cstdio>
#include <cstring>

#include "frontend/qrun_state.h"
#include "public/os/os_mem.h"
#include "public/os/os_timer.h"

qrun_cmd_t::qrun_cmd_t(int32_t type_code, const char *command_text, int32_t count, char *const *args,
                       int32_t *status) {
  *status = -1;
  type = type_code;
  if (type_code == 0 || command_text == nullptr || command_text[0] == '\0' || count > QRUN_CMD_ARGS_MAX ||
      count < 0) {
    return;
  }
  text = os_strdup(command_text);
  if (text == nullptr) return;
  argc = count;
  for (int32_t i = 0; i < count; i++) {
    if (args == nullptr || args[i] == nullptr) continue;
    argv[i] = os_strdup(args[i]);
    if (argv[i] == nullptr) return;
  }
  *status = 0;
}

qrun_cmd_t::~qrun_cmd_t() {
  os_free(text);
  for (int32_t i = 0; i < argc && i < QRUN_CMD_ARGS_MAX; i++) os_free(argv[i]);
}

int32_t qrun_cmd_t::get_type() { return type; }

int32_t qrun_cmd_t::get_text(char *buffer) {
  if (text == nullptr || text[0] == '\0') return -1;
  size_t n = strnlen(text, QRUN_CMD_BUF_SIZE - 1);
  memcpy(buffer, text, n);
  buffer[n] = '\0';
  return 0;
}

int32_t qrun_cmd_t::execute(bool *) { return -1; }

int32_t qrun_make_command(int32_t, const char *, int32_t, char **) {
  qrun_text_reset();
  return 0;
}

int32_t qrun_run_command(qrun_cmd_t *command, bool *result) {
  char *buffer = static_cast<char *>(os_calloc(QRUN_CMD_BUF_SIZE));
  if (buffer == nullptr) return -1;
  int32_t rc = command->get_text(buffer);
  os_free(buffer);
  if (rc != 0) return -1;
  return command->execute(result);
}

void qrun_cmd_install_hooks() {}

void qrun_flush_terminal_input() {
  if (qrun_main_input != nullptr && qrun_is_terminal(qrun_main_input)) qrun_purge_input(qrun_main_input);
}

void qrun_format_time_taken(double seconds, char *buf, size_t size) {
  snprintf(buf, size, "Time taken: %d:%d:%lf\n", 0, 0, seconds);
}

static double timer_seconds(hr_timer_t *timer) { return timer != nullptr ? timer->total / 1000000.0 : 0.0; }
double (*qrun_timer_seconds)(hr_timer_t *timer) = timer_seconds;
