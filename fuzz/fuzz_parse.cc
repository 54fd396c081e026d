// The command language: any input is scanned and parsed as the main loop
// parses a script, with a factory that records each command instead of
// running it. Every command the parser hands over must carry a text of
// bounded length and its arguments; IF blocks are built, filled and run as
// the command module would. A process exit on the way returns here.
#include <cstdio>
#include <cstring>
#include <vector>

#include "frontend/lang/qrun_actions.h"
#include "frontend/lang/qrun_lex.h"
#include "frontend/lang/qrun_parse.h"
#include "frontend/qrun_state.h"
#include "fuzz/fuzz_util.h"
#include "public/os/os_sys.h"

namespace {

struct node_t {
  int32_t type = 0;
  std::vector<node_t *> then_list, else_list;
  bool has_else = false;
};

node_t *as_node(qrun_cmd_t *c) { return reinterpret_cast<node_t *>(c); }

void free_node(node_t *n) {
  for (node_t *d : n->then_list) free_node(d);
  for (node_t *d : n->else_list) free_node(d);
  delete n;
}

int commands = 0;

int record_make(qrun_cmd_type_t type, const char *text, int32_t argc, char **argv) {
  if (type < QRUN_CMD_SQL || type > QRUN_CMD_ATTA) fuzz::fail("command type", type, 0);
  if (text == nullptr || strnlen(text, QRUN_CMD_TEXT_MAX + 2) > static_cast<size_t>(QRUN_CMD_TEXT_MAX))
    fuzz::fail("command text", type, 0);
  if (argc < 0 || argc > QRUN_ARG_MAX) fuzz::fail("argument count", argc, 0);
  for (int32_t i = 0; i < argc; ++i)
    if (argv[i] != nullptr) (void)strlen(argv[i]);
  ++commands;
  if (qrun_if_depth > 0) {
    node_t *top = as_node(qrun_if_stack[qrun_if_depth - 1]);
    std::vector<node_t *> &list = top->has_else ? top->else_list : top->then_list;
    if (list.size() >= 250) {
      qrun_syntax_error(" ");
      return -1;
    }
    node_t *n = new node_t;
    n->type = type;
    list.push_back(n);
  }
  qrun_text_reset();
  return type == QRUN_CMD_EXIT ? -2 : 0;
}

qrun_cmd_t *record_if(uint8_t, const char *condition) {
  if (condition == nullptr) fuzz::fail("IF without condition", 0, 0);
  node_t *n = new node_t;
  n->type = QRUN_CMD_IF;
  return reinterpret_cast<qrun_cmd_t *>(n);
}

int record_push(qrun_cmd_t *outer, qrun_cmd_t *inner) {
  node_t *o = as_node(outer);
  std::vector<node_t *> &list = o->has_else ? o->else_list : o->then_list;
  if (list.size() >= 250) return -1;
  list.push_back(as_node(inner));
  return 0;
}

int record_else(qrun_cmd_t *c) {
  node_t *n = as_node(c);
  if (n->then_list.empty() || n->has_else) return -1;
  n->has_else = true;
  return 0;
}

int record_run(qrun_cmd_t *) { return 0; }
int record_text(qrun_cmd_t *, char *buffer) {
  strcpy(buffer, "IF");
  return 0;
}
void record_delete(qrun_cmd_t *c) { free_node(as_node(c)); }
int record_run_text(const char *text, int32_t) {
  (void)strlen(text);
  return 0;
}
void record_fold(char *name, bool) { (void)strlen(name); }
void record_clear(int32_t) {}

const qrun_parse_hooks_t hooks = {record_make, record_if,     record_push,     record_else, record_run,
                                  record_text, record_delete, record_run_text, record_fold, record_clear};

void no_exit(int) {}

// Output goes nowhere without a system call: prompts and syntax errors are
// written and flushed many times per input.
ssize_t discard(void *, const char *, size_t n) { return static_cast<ssize_t>(n); }

FILE *sink() {
  static FILE *null_stream =
      fopencookie(nullptr, "w", cookie_io_functions_t{nullptr, discard, nullptr, nullptr});
  return null_stream;
}

// The script stream reads through a buffer of its own, so that opening it
// costs no allocation per input.
char script_buffer[4096];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FILE *in = fmemopen(const_cast<uint8_t *>(data), size == 0 ? 1 : size, "r");
  if (in == nullptr) return 0;
  setvbuf(in, script_buffer, _IOFBF, sizeof script_buffer);
  if (size == 0) fgetc(in);  // fmemopen needs a size; an empty input is at its end
  os_set_program_exit(no_exit);
  qrun_lex_reset();
  qrun_parse_hooks = hooks;
  qrun_pending_run = nullptr;
  qrun_outfp = QRUN_out = sink();
  qrun_errfp = sink();
  qrun_is_terminal = [](FILE *) { return 0; };
  qrun_purge_input = [](FILE *) {};
  QRUN_in = in;
  qrun_main_input = in;
  commands = 0;
  // As the main loop: parse again after each stop until the input ends.
  for (int calls = 0; calls < 1000 && !feof(in); ++calls) {
    qrun_pending_run = nullptr;
    if (QRUN_parse() == -2) break;
  }
  qa_if_stack_clear();
  qrun_lex_forget_stream(in);
  fclose(in);
  QRUN_in = stdin;
  qrun_main_input = nullptr;
  qrun_parse_hooks = qrun_parse_default_hooks;
  qrun_lex_reset();
  os_set_program_exit(nullptr);
  return 0;
}
