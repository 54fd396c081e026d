// The '?' parameters of a statement: their area, the questions that fill it
// from standard input (or a script), and the OUT and INOUT values a call
// gives back.
#include <cstdio>
#include <cstring>

#include "esql/sql_ca.h"
#include "esql/sqlda.h"
#include "frontend/db_if.h"
#include "frontend/qrun_cmd.h"
#include "frontend/qrun_conn.h"
#include "frontend/qrun_edit.h"
#include "frontend/qrun_exec.h"
#include "frontend/qrun_exec_int.h"
#include "frontend/qrun_interrupt.h"
#include "frontend/qrun_state.h"
#include "frontend/qrun_tools.h"
#include "frontend/report/report_format.h"
#include "public/generic/sql_types.h"
#include "public/generic/tpconv.h"
#include "public/generic/tpe_numfmt.h"
#include "public/os/os_mem.h"
#include "public/os/tpe_errcode.h"

FILE *qrun_param_input = nullptr;

// --- the answers ----------------------------------------------------------------------

namespace {

FILE *answer_input() { return qrun_param_input ? qrun_param_input : stdin; }

void chomp(char *s) {
  size_t n = strlen(s);
  while (n > 0 && (s[n - 1] == '\n' || s[n - 1] == '\r')) s[--n] = '\0';
}

bool yes(const char *answer) { return answer[0] == 'Y' || answer[0] == 'y'; }

char *answer_buffer() {
  static char *buf = nullptr;
  if (!buf) buf = static_cast<char *>(checked_calloc(QRUN_PARAM_VALUE_MAX + 2));
  return buf;
}

// At a terminal the answer is typed through the line editor, like any line;
// a terminal that no editor reads is waited for, so that an interrupt ends
// the wait. Null at the end of input or after an interrupt.
char *read_answer_line(char *out, int32_t size, FILE *in) {
  if (qrun_edit_reads(in)) return qrun_edit_answer(out, size);
  if (qrun_is_terminal(in) && !qrun_wait_terminal_fd(fileno(in))) return nullptr;
  return qrun_read_answer_line(out, size, in);
}

// The statement ends at an interrupt as a request that it stopped would.
void answers_interrupted(sql_ca_t *ca) {
  ca->sqlcode = TPE_ERR_ABORTED;
  ca->msg[0] = '\0';
  ca->msg_len = 0;
  tpe_sqlca_set_errmsg(ca);
}

// Asks the question and reads its answer -> false when an interrupt came
// (before the question, which is then not asked, or while it was answered):
// the answer, whatever was typed, is then empty, and the questions end.
bool ask(const char *question, char *out, int32_t size) {
  out[0] = '\0';
  if (qrun_command_interrupted()) return false;
  FILE *in = answer_input();
  qrun_edit_question(in, question);
  if (qrun_read_answer(out, size)) return true;
  out[0] = '\0';
  // The editor ends an interrupted line itself.
  if (!qrun_edit_reads(in)) qrun_exec_write("\n");
  return false;
}

}  // namespace

namespace {

// The answer line without its newline; an empty line is answered by the
// next one, whose newline goes back to the input. End of input answers
// empty.
void read_answer_into(char *out, int32_t size) {
  out[0] = '\0';
  FILE *in = answer_input();
  if (!read_answer_line(out, size, in)) {
    out[0] = '\0';
    return;
  }
  chomp(out);
  if (out[0] != '\0') return;
  if (!read_answer_line(out, size, in)) {
    out[0] = '\0';
    return;
  }
  chomp(out);
  ungetc('\n', in);
}

}  // namespace

bool qrun_read_answer(char *out, int32_t size) {
  if (size > 0) read_answer_into(out, size);
  return !qrun_command_interrupted();
}

bool qrun_ask_null(bool *is_null) {
  char answer[128];
  bool answered = ask("Is null (Y/N): ", answer, sizeof answer);
  *is_null = answered && yes(answer);
  return answered;
}

// --- the area -------------------------------------------------------------------------

namespace {

// An area of n parameters with names of name_len, as the describe fills it;
// null, with the code in qrun_sqlca, when it cannot be had.
sqlda_t *described_params(int16_t n, int16_t name_len) {
  sqlda_t *area = sqlda_alloc(n, name_len);
  if (!area) {
    qrun_sqlca.sqlcode = TPE_ERR_NO_MEMORY;
    return nullptr;
  }
  if (qrun_db_if->describe_param(qrun_cur_conn, area, &qrun_sqlca)) {
    sqlda_free(area);
    return nullptr;
  }
  return area;
}

}  // namespace

int32_t qrun_build_input_sqlda(sqlda_t **area) {
  tpe_clear_sqlca(&qrun_sqlca);
  *area = nullptr;
  // A one-entry describe tells how many parameters there are.
  sqlda_t *probe = described_params(1, 0);
  if (!probe) return -1;
  int16_t n = probe->used < 0 ? static_cast<int16_t>(-probe->used) : probe->used;
  sqlda_free(probe);
  if (n == 0) return 0;
  sqlda_t *in = described_params(n, QRUN_EXEC_NAME_LEN);
  if (!in) return -1;
  in->columns = n;
  for (int i = 0; i < n; i++) {
    int t = in->type[i];
    if (t < SQL_TYPE_MIN || t > SQL_TYPE_MAX || t == SQL_TYPE19 || t == SQL_TYPE20) {
      qrun_exec_write("Found invalid parameter data type\n");
      // An error the caller can show, not an empty "error(0)" and success.
      qrun_sqlca.sqlcode = TPE_ERR_BAD_SQLDA;
      qrun_free_param_sqlda(in);
      return -1;
    }
    int32_t size = report_param_size(t);
    in->data[i] = os_calloc(static_cast<size_t>(size));
    in->indicator[i] = static_cast<int16_t *>(os_calloc(2));
    if (!in->data[i] || !in->indicator[i]) {
      qrun_sqlca.sqlcode = TPE_ERR_NO_MEMORY;
      qrun_free_param_sqlda(in);
      return -1;
    }
    in->length[i] = size;
  }
  in->rows = 1;
  *area = in;
  return 0;
}

void qrun_free_param_sqlda(sqlda_t *area) {
  if (!area) return;
  // An execute answer rewrites `columns` (an open answers 0 for an area
  // without output), so the buffers are found by the columns laid out.
  int n = area->capacity > area->columns ? area->capacity : area->columns;
  for (int i = 0; i < n; i++) {
    os_free(area->data[i]);
    area->data[i] = nullptr;
    os_free(area->indicator[i]);
    area->indicator[i] = nullptr;
  }
  sqlda_free(area);
}

// --- the questions ----------------------------------------------------------------------

namespace {

// The mode of a parameter that only the call fills: it is not asked for.
constexpr int16_t PARAM_MODE_OUT = 4;

// Where one parameter's questions leave the questions of the statement.
enum prompt_step_t {
  PROMPT_NEXT,         // on to the next parameter
  PROMPT_STOP,         // a value was refused at a terminal: no more questions
  PROMPT_INTERRUPTED,  // an interrupt ended the questions, and so the statement
};

// The questions over one area, as they stand.
struct prompt_run_t {
  char *value = nullptr;  // the answer buffer; value[0] stays free for a hex literal's 'x'
  bool drain = false;     // a refusal leaves the later answers to be read and dropped
  int refused = 0;        // the first refused value's code, or 0
};

struct type_line_t {
  sql_type_t type;
  const char *line;
};

const type_line_t type_lines[] = {
    {SQL_NUMERIC, "Type: NUMERIC \n"},
    {SQL_MONEY, "Type: MONEY\n"},
    {SQL_TIMESTAMP, "Type: TIMESTAMP\n"},
    {SQL_SMALLINT, "Type: SMALLINT \n"},
    {SQL_INTEGER, "Type: INTEGER\n"},
    {SQL_REAL, "Type: REAL\n"},
    {SQL_DOUBLE, "Type: DOUBLE PRECSION\n"},
    {SQL_DATE, "Type: DATE\n"},
    {SQL_TIME, "Type: TIME\n"},
    {SQL_TINYINT, "Type: TINYINT\n"},
    {SQL_BINARY, "Type: BINARY\n"},
    {SQL_BIT, "Type: BIT\n"},
    {SQL_LVARCHAR, "Type: LVARCHAR\n"},
    {SQL_LVARBINARY, "Type: LVARBINARY\n"},
    {SQL_BIGINT, "Type: BIGINT\n"},
    {SQL_BLOB, "Type: BLOB\n"},
    {SQL_CLOB, "Type: CLOB\n"},
    {SQL_NLVARCHAR, "Type: NLVARCHAR\n"},
    {SQL_NCLOB, "Type: NCLOB\n"},
    {SQL_VARBINARY, "Type: VARBINARY\n"},
    {SQL_CHAR, "Type: CHAR \n"},
    {SQL_CATCHAR, "Type: CHAR \n"},
    {SQL_CATVARCHAR, "Type: CHAR \n"},
    {SQL_VARCHAR, "Type: CHAR \n"},
};

const char *type_line(int t) {
  for (const auto &l : type_lines)
    if (l.type == t) return l.line;
  return "";
}

// A refused answer: the converter's code, with the one message every refusal shows.
void conversion_failed(sql_ca_t *ca, int code) {
  ca->sqlcode = code ? code : TPE_ERR_BAD_TYPES;
  snprintf(ca->msg, sizeof ca->msg, "Inconsistent types");
  ca->msg_len = static_cast<int16_t>(strlen(ca->msg));
}

// The types whose value may be typed in hexadecimal.
bool is_binary(int t) {
  return t == SQL_BINARY || t == SQL_LVARBINARY || t == SQL_BLOB || t == SQL_VARBINARY;
}

// The types whose answer is converted to the type itself, at its storage
// size; 0 for the others, whose answer goes as text or binary.
int32_t fixed_length(int t) {
  switch (t) {
    case SQL_NUMERIC:
    case SQL_MONEY:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_REAL:
    case SQL_DATE:
    case SQL_DOUBLE:
    case SQL_BIGINT:
    case SQL_TIME:
    case SQL_TIMESTAMP:
    case SQL_TINYINT:
    case SQL_BIT:
      return sql_type_size(t, 0);
    default:
      return 0;
  }
}

// What the user is asked for: the parameter's number, its type and its size.
void show_param_heading(const sqlda_t *area, int i) {
  char buf[128];
  int t = area->type[i];
  qrun_exec_write("\nEnter value for: ");
  snprintf(buf, sizeof buf, "\nParameter: %d\n", i + 1);
  qrun_exec_write(buf);
  qrun_exec_write(type_line(t));
  int32_t prec = area->attr5 ? area->attr5[i] : 0;
  int32_t scale = area->attr6 ? area->attr6[i] : 0;
  if (t == SQL_NUMERIC || t == SQL_MONEY || t == SQL_TIMESTAMP)
    snprintf(buf, sizeof buf, "Maximum size: (%d,%d)\n", prec, scale);
  else if (t == SQL_CHAR || t == SQL_CATCHAR || t == SQL_CATVARCHAR || t == SQL_VARCHAR)
    snprintf(buf, sizeof buf, "Maxmum size: %d\n", prec);
  else
    snprintf(buf, sizeof buf, "Maximum size: %d\n", prec);
  qrun_exec_write(buf);
}

// A binary parameter is first asked whether its value comes in hexadecimal;
// then the value is read into value + 1. False when an interrupt came.
bool ask_value(int t, char *value, bool *hex) {
  if (is_binary(t)) {
    char answer[128];
    if (!ask("Is value in hexadecimal (Y/N): ", answer, sizeof answer)) return false;
    *hex = yes(answer);
  }
  if (!ask("Value: ", value + 1, QRUN_PARAM_VALUE_MAX + 1)) return false;
  qrun_exec_write("\n");
  return true;
}

// The answer converted to the parameter's own type: 0 or the converter's code.
int store_fixed(sqlda_t *area, int i, const char *text, int32_t n, int32_t fixed) {
  char conv[32] = {};
  int rc = tpe_dt_convert(SQL_CHAR, n + 1, text, nullptr, area->type[i], fixed, conv);
  if (rc) return rc;
  area->length[i] = fixed;
  memcpy(area->data[i], conv, static_cast<size_t>(fixed));
  return 0;
}

// A hexadecimal answer becomes a BINARY value; the literal the converter
// reads is the answer behind an 'x'. 0 or the converter's code.
int store_hex(sqlda_t *area, int i, char *value, int32_t n) {
  value[0] = 'x';
  int32_t cap = QRUN_LONG_PIECE;
  memcpy(area->data[i], &cap, 4);
  int rc = tpe_binary_literal(n + 1, value, area->data[i]);
  if (rc) return rc;
  area->type[i] = SQL_BINARY;
  area->length[i] = QRUN_LONG_BLOCK;
  return 0;
}

// Every other answer goes as CHAR text. The buffer of this parameter may be
// smaller than the answer (BINARY answered N keeps its 65,504 bytes; texts
// get 65,501).
void store_text(sqlda_t *area, int i, const char *text, int32_t n) {
  int32_t cap = report_param_size(area->type[i]) - 1;
  if (n > cap) n = cap;
  area->type[i] = SQL_CHAR;
  area->length[i] = n + 1;
  memcpy(area->data[i], text, static_cast<size_t>(n));
  static_cast<char *>(area->data[i])[n] = '\0';
}

// The answer in value + 1 into the parameter's buffer: 0, or the code that refused it.
int store_value(sqlda_t *area, int i, char *value, bool hex) {
  int32_t n = static_cast<int32_t>(strlen(value + 1));
  int32_t fixed = fixed_length(area->type[i]);
  if (fixed) return store_fixed(area, i, value + 1, n, fixed);
  if (hex) return store_hex(area, i, value, n);
  store_text(area, i, value + 1, n);
  return 0;
}

// One parameter: its questions, then its answer stored.
prompt_step_t prompt_param(sqlda_t *area, int i, prompt_run_t *run) {
  if (area->attr22 && area->attr22[i] == PARAM_MODE_OUT) {
    area->length[i] = 65501;
    return PROMPT_NEXT;
  }
  show_param_heading(area, i);
  bool is_null = false;
  if (area->attr9 && area->attr9[i] != 0 && !qrun_ask_null(&is_null)) return PROMPT_INTERRUPTED;
  if (is_null) {
    area->indicator[i][0] = -1;
    return PROMPT_NEXT;
  }
  area->indicator[i][0] = 0;
  bool hex = false;
  if (!ask_value(area->type[i], run->value, &hex)) return PROMPT_INTERRUPTED;
  // After a refusal the answer was only read, so that it runs as no command.
  if (run->refused != 0) return PROMPT_NEXT;
  int rc = store_value(area, i, run->value, hex);
  if (rc == 0) return PROMPT_NEXT;
  run->refused = rc;
  return run->drain ? PROMPT_NEXT : PROMPT_STOP;
}

}  // namespace

void qrun_prompt_params(sqlda_t *area, sql_ca_t *ca) {
  prompt_run_t run;
  run.value = answer_buffer();
  // A value refused in a script or piped input still has the answers of the
  // later parameters behind it: they are read (and dropped) so that none of
  // them runs as a command. At a terminal the refusal shows at once.
  run.drain = !qrun_is_terminal(answer_input());
  for (int i = 0; i < area->columns; i++) {
    prompt_step_t step = prompt_param(area, i, &run);
    // An interrupt ends the statement as it ends a request, refusal or not.
    if (step == PROMPT_INTERRUPTED) {
      answers_interrupted(ca);
      return;
    }
    if (step == PROMPT_STOP) break;
  }
  // One error for the statement, that of the first value refused.
  if (run.refused != 0) conversion_failed(ca, run.refused);
}

// --- what a call gives back ------------------------------------------------------------

int32_t qrun_print_out_params(sqlda_t *area) {
  char *text = answer_buffer();
  char head[64];
  for (int i = 0; i < area->columns; i++) {
    int16_t mode = area->attr22 ? area->attr22[i] : 1;
    if (mode != 2 && mode != 4) continue;
    int t = area->type[i];
    if (area->indicator && area->indicator[i] && area->indicator[i][0] == -1) {
      // A NULL has no value to convert: its buffer holds nothing the server sent.
      snprintf(text, QRUN_PARAM_VALUE_MAX + 2, "NULL");
    } else if (t == SQL_REAL) {
      float v;
      memcpy(&v, area->data[i], 4);
      tpe_real_to_text(&v, 4, 11, 0, text);
    } else if (t == SQL_DOUBLE) {
      double v;
      memcpy(&v, area->data[i], 8);
      tpe_double_to_text(&v, 8, 19, 0, text);
    } else if (tpe_dt_convert(t, area->length[i], area->data[i], nullptr, SQL_CHAR, 65501, text) != 0) {
      qrun_exec_write("\nError converting\n");
      return -1;
    }
    snprintf(head, sizeof head,
             mode == 2 ? "\nValue of INOUT param %d = " : "\nValue of OUT param %d = ", i + 1);
    qrun_exec_write(head);
    qrun_exec_write(text);
  }
  qrun_exec_write("\n");
  return 0;
}
