#include "frontend/lang/qrun_parse.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frontend/lang/qrun_actions.h"
#include "frontend/lang/qrun_lex.h"
#include "frontend/qrun_state.h"
#include "tests/frontend/cmd_type_name.h"

namespace {

// A recording stand-in for the command module: every command the parser
// hands over is written down as "TYPE:[arg|arg]" ("-" for an absent
// argument), SQL as "SQL:{text}"; IF blocks collect what the parser queues in
// them and are written down when they run.
struct fake_cmd_t {
  int32_t type = 0;
  std::string line;
  std::string file;  // an @file to parse when the block runs it
  uint8_t negate = 0;
  std::string condition;
  std::vector<fake_cmd_t *> then_list, else_list;
  bool has_else = false;
};

std::vector<std::string> events;
std::vector<std::string> texts;  // the command text of each top-level command
int exit_result = -2;            // what EXIT returns
bool run_pending = false;        // RUN leaves a file pending
std::vector<std::string> inner_files;
std::string run_file;  // what a pending RUN file holds

fake_cmd_t *as_fake(qrun_cmd_t *c) { return reinterpret_cast<fake_cmd_t *>(c); }
qrun_cmd_t *as_cmd(fake_cmd_t *c) { return reinterpret_cast<qrun_cmd_t *>(c); }

std::string render(const fake_cmd_t *c) {
  if (c->type != QRUN_CMD_IF) return c->line;
  std::string s = std::string(c->negate ? "IFNOT(" : "IF(") + c->condition + "){";
  for (size_t i = 0; i < c->then_list.size(); i++) s += (i ? ";" : "") + render(c->then_list[i]);
  s += "}";
  if (c->has_else) {
    s += "ELSE{";
    for (size_t i = 0; i < c->else_list.size(); i++) s += (i ? ";" : "") + render(c->else_list[i]);
    s += "}";
  }
  return s;
}

void free_fake(fake_cmd_t *c) {
  for (fake_cmd_t *d : c->then_list) free_fake(d);
  for (fake_cmd_t *d : c->else_list) free_fake(d);
  delete c;
}

int parse_file(const std::string &content);

int fake_make(qrun_cmd_type_t type, const char *text, int32_t argc, char **argv) {
  fake_cmd_t *c = new fake_cmd_t;
  c->type = type;
  if (type == QRUN_CMD_SQL) {
    c->line = "SQL:{" + std::string(text) + "}";
  } else {
    c->line = cmd_type_name(type) + ":[";
    for (int32_t i = 0; i < argc; i++) c->line += (i ? "|" : "") + std::string(argv[i] ? argv[i] : "-");
    c->line += "]";
  }
  if (type == QRUN_CMD_ATTA && argc == 1) c->file = argv[0];
  if (qrun_if_depth > 0) {
    // As the command module does: a full list refuses with the report.
    fake_cmd_t *top = as_fake(qrun_if_stack[qrun_if_depth - 1]);
    std::vector<fake_cmd_t *> &list = top->has_else ? top->else_list : top->then_list;
    if (list.size() >= 250) {
      delete c;
      qrun_syntax_error(" ");
      return -1;
    }
    list.push_back(c);
    qrun_text_reset();
    qrun_show_prompt();
    return 0;
  }
  events.push_back(c->line);
  texts.push_back(text);
  qrun_text_reset();
  int rc = type == QRUN_CMD_EXIT ? exit_result : 0;
  if (type == QRUN_CMD_RUN && run_pending) qrun_pending_run = reinterpret_cast<qrun_file_t *>(&run_pending);
  if (!c->file.empty() && c->file.rfind("inner", 0) == 0) parse_file(inner_files.at(c->file.back() - '0'));
  delete c;
  return rc;
}

qrun_cmd_t *fake_if(uint8_t negate, const char *condition) {
  fake_cmd_t *c = new fake_cmd_t;
  c->type = QRUN_CMD_IF;
  c->negate = negate;
  c->condition = condition;
  return as_cmd(c);
}

int fake_push(qrun_cmd_t *outer, qrun_cmd_t *inner) {
  fake_cmd_t *o = as_fake(outer);
  std::vector<fake_cmd_t *> &list = o->has_else ? o->else_list : o->then_list;
  if (list.size() >= 250) return -1;
  list.push_back(as_fake(inner));
  return 0;
}

int fake_else(qrun_cmd_t *c) {
  fake_cmd_t *f = as_fake(c);
  if (f->then_list.empty() || f->has_else) return -1;
  f->has_else = true;
  return 0;
}

// Runs the THEN list of a block: an @file in it is parsed then and there.
int fake_run(qrun_cmd_t *c) {
  fake_cmd_t *f = as_fake(c);
  events.push_back(render(f));
  for (fake_cmd_t *d : f->then_list) {
    if (d->type == QRUN_CMD_ATTA) parse_file(inner_files.at(d->file.back() - '0'));
    if (d->type == QRUN_CMD_EXIT) return exit_result;
    if (d->type == QRUN_CMD_RUN && run_pending)
      qrun_pending_run = reinterpret_cast<qrun_file_t *>(&run_pending);
  }
  return 0;
}

int fake_text(qrun_cmd_t *c, char *buffer) {
  strcpy(buffer, render(as_fake(c)).c_str());
  return 0;
}

void fake_delete(qrun_cmd_t *c) { free_fake(as_fake(c)); }

int fake_run_text(const char *text, int32_t mode) {
  events.push_back((mode == 2 ? "BODY{" : "FAIL{") + std::string(text) + "}");
  return 0;
}

// Stands in for the server's identifier case: unquoted names in capitals.
void fake_fold(char *name, bool quoted) {
  if (quoted) return;
  for (char *p = name; *p; p++) *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
}

void fake_clear(int32_t which) { events.push_back("CLEAR_TITLES " + std::to_string(which)); }

const qrun_parse_hooks_t fake_hooks = {fake_make, fake_if,     fake_push,     fake_else, fake_run,
                                       fake_text, fake_delete, fake_run_text, fake_fold, fake_clear};

std::vector<int> inner_results;

// Parses another file as @file does: the scanner reads it, then the outer
// input again.
int parse_file(const std::string &content) {
  FILE *saved = QRUN_in;
  QRUN_in = tmpfile();
  fwrite(content.data(), 1, content.size(), QRUN_in);
  rewind(QRUN_in);
  int rc = QRUN_parse();
  qrun_lex_forget_stream(QRUN_in);
  fclose(QRUN_in);
  QRUN_in = saved;
  inner_results.push_back(rc);
  events.push_back("inner=" + std::to_string(rc));
  return rc;
}

bool terminal = false;

class ParseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qrun_lex_reset();
    events.clear();
    texts.clear();
    inner_files.clear();
    inner_results.clear();
    run_file.clear();
    exit_result = -2;
    terminal = false;
    qrun_parse_hooks = fake_hooks;
    qrun_pending_run = nullptr;
    out_ = open_memstream(&out_buf_, &out_len_);
    err_ = open_memstream(&err_buf_, &err_len_);
    qrun_outfp = QRUN_out = out_;
    qrun_errfp = err_;
    qrun_is_terminal = [](FILE *fp) { return terminal && fp == QRUN_in ? 1 : 0; };
    qrun_purge_input = [](FILE *) {};
  }
  void TearDown() override {
    EXPECT_EQ(qrun_if_depth, 0) << "an IF block was left open";
    qa_if_stack_clear();
    if (QRUN_in != stdin) fclose(QRUN_in);
    QRUN_in = stdin;
    qrun_main_input = nullptr;
    qrun_outfp = QRUN_out = stdout;
    qrun_errfp = stderr;
    fclose(out_);
    fclose(err_);
    free(out_buf_);
    free(err_buf_);
    qrun_parse_hooks = qrun_parse_default_hooks;
    qrun_lex_reset();
  }
  // Parses the whole input the way the main loop does; the results of the
  // parser calls are kept.
  void run(const std::string &input) {
    if (QRUN_in != stdin) fclose(QRUN_in);
    QRUN_in = tmpfile();
    fwrite(input.data(), 1, input.size(), QRUN_in);
    rewind(QRUN_in);
    qrun_main_input = QRUN_in;
    results_.clear();
    for (int calls = 0; calls < 50 && !feof(QRUN_in); calls++) {
      // The main loop reads the pending file, when there is one, and drops it.
      if (qrun_pending_run != nullptr && !run_file.empty()) parse_file(run_file);
      qrun_pending_run = nullptr;
      int rc = QRUN_parse();
      results_.push_back(rc);
      if (rc == -2) break;
    }
  }
  std::string log() const {
    std::string s;
    for (const std::string &e : events) s += (s.empty() ? "" : "\n") + e;
    return s;
  }
  std::string out() {
    fflush(out_);
    return std::string(out_buf_, out_len_);
  }
  std::string err() {
    fflush(err_);
    return std::string(err_buf_, err_len_);
  }

  std::vector<int> results_;
  FILE *out_ = nullptr, *err_ = nullptr;
  char *out_buf_ = nullptr, *err_buf_ = nullptr;
  size_t out_len_ = 0, err_len_ = 0;
};

struct case_t {
  const char *input;
  const char *commands;  // what the factory saw, one per line
};

// Every command form and short form, and what reaches the factory.
TEST_F(ParseTest, CommandForms) {
  const std::vector<case_t> cases = {
      // history and files
      {"HISTORY\n", "HISTORY:[]"},
      {"hi;\n", "HISTORY:[]"},
      {"LIST\nL 3\nlist -2;\n", "LIST:[-1]\nLIST:[3]\nLIST:[-2]"},
      {"EDIT\ne 4\n", "EDIT:[-1]\nEDIT:[4]"},
      {"RUN\nr 2\n", "RUN:[-1]\nRUN:[2]"},
      {"SAVE my file.sql  \ns x\n", "SAVE:[my file.sql]\nSAVE:[x]"},
      {"GET f.sql;\ng f\n", "GET:[f.sql]\nGET:[f]"},
      {"START f.sql a 'b c'\nst f\n", "START:[f.sql|a|'b|c']\nSTART:[f]"},
      {"START abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijXYZ\n",
       "START:[abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijXYZ]"},
      {"START f a b c d e f g h i j k l m n\n", "START:[f|a|b|c|d|e|f|g|h|i|j|k|l|m|n]"},
      {"@ script.sql;\n@x\natta y\n", "ATTA:[script.sql]\nATTA:[x]\nATTA:[y]"},
      // help, host, echo
      {"HELP select into\nhe\n", "HELP:[select into]\nHELP:[]"},
      {"HELP a\\\\b\n", "HELP:[a\\b]"},
      {"HOST ls -l\n! ls\nsh pwd\n", "HOST:[ls -l]\nHOST:[ls]\nHOST:[pwd]"},
      {"ECHO hello  world;\n  echo x\n", "ECHO:[hello  world]\nECHO:[x]"},
      // catalog
      {"TABLE\nTABLE emp\nt own.emp;\nTABLE \"Emp\"\n",
       "TABLE:[|]\nTABLE:[|EMP]\nTABLE:[OWN|EMP]\nTABLE:[|Emp]"},
      {"INDEXES 'Own'.x\nI\ni a.\"b\"\n", "INDEXES:[Own|X]\nINDEXES:[|]\nINDEXES:[A|b]"},
      // connections
      {"CONNECT TO 'db1'\n", "CONNECT:[db1|-|-|-]"},
      {"connect to 'db1' as 'c1' user 'u' using 'p';\n", "CONNECT:[db1|c1|u|p]"},
      {"CONNECT TO DEFAULT USING 'p'\n", "CONNECT:[-|-|-|p]"},
      {"DISCONNECT 'c1'\nDISCONNECT c2;\nDISCONNECT ALL\nDISCONNECT CURRENT\nDISCONNECT DEFAULT\n",
       "DISCONNECT:[0|c1]\nDISCONNECT:[0|c2]\nDISCONNECT:[1|-]\nDISCONNECT:[3|-]\nDISCONNECT:[2|-]"},
      // SHOW
      {"SHOW\nSHOW PAGESIZE\nshow linesize;\nSHOW REPORT\nSHOW PAUSE\nSHOW TIME\nSHOW DISPLAY COST\n"
       "SHOW AUTOCOMMIT\nSHOW TRANSACTION ISOLATION LEVEL\nSHOW HISTORY\nSHOW CONNECTION\nSHOW SPOOL\n"
       "SHOW COMMAND LINES\nSHOW ECHO\n",
       "SHOW:[260]\nSHOW:[343]\nSHOW:[331]\nSHOW:[350]\nSHOW:[344]\nSHOW:[376]\nSHOW:[285]\n"
       "SHOW:[265]\nSHOW:[324]\nSHOW:[320]\nSHOW:[283]\nSHOW:[371]\nSHOW:[330]\nSHOW:[303]"},
      // report layout
      {"BREAK\nBREAK ON dept, job SKIP 2\nBREAK ON ROW\nBREAK ON PAGE SKIP -1;\nBREAK ON REPORT\n",
       "BREAK:[]\nBREAK:[2|2|2|dept|job]\nBREAK:[1|0|0]\nBREAK:[3|0|0]\nBREAK:[4|0|0]"},
      {"COMPUTE MAXIMUM OF a IN b ON ROW\nCOMPUTE MIN OF a IN b ON ROW\nCOMPUTE AVG OF a IN b ON ROW\n",
       "COMPUTE:[3|1|1|1|a|b]\nCOMPUTE:[2|1|1|1|a|b]\nCOMPUTE:[4|1|1|1|a|b]"},
      {"COMPUTE\nCOMPUTE SUM OF sal IN total ON dept\nCOMPUTE AVERAGE OF sal, bonus IN a, b ON REPORT\n"
       "COMPUTE MAX OF sal IN m ON dept, job\nCOMPUTE minimum OF x IN y ON ROW\nCOMPUTE COUNT OF x IN y ON "
       "PAGE\n",
       "COMPUTE:[]\nCOMPUTE:[1|2|1|1|sal|total|dept]\nCOMPUTE:[4|4|2|2|sal|bonus|a|b]\n"
       "COMPUTE:[3|2|2|1|sal|dept|m|job]\nCOMPUTE:[2|1|1|1|x|y]\nCOMPUTE:[5|3|1|1|x|y]"},
      {"DEFINE\nDEFINE x = 1.05, y = 'abc', z = 007\nDEFINE n = -3;\n",
       "DEFINE:[]\nDEFINE:[x|1.05|y|abc|z|7]\nDEFINE:[n|-3]"},
      {"CLEAR BREAK\nCLEAR HISTORY\nCLEAR COMPUTE\nCLEAR COLUMN\nCLEAR TITLE\nCLEAR TITLE TOP\n"
       "CLEAR TITLE BOTTOM\nCLEAR DISPLAY\nCLEAR DEFINE;\n",
       "CLEAR:[1|0]\nCLEAR:[2|0]\nCLEAR:[3|0]\nCLEAR:[4|0]\nCLEAR:[5|0]\nCLEAR:[5|1]\nCLEAR:[5|2]\n"
       "CLEAR:[6|0]\nCLEAR:[7|0]"},
      {"CLEAR BREAKS\nclear computes\nCLEAR Columns;\nCLEAR DISPLAYS\n",
       "CLEAR:[1|0]\nCLEAR:[3|0]\nCLEAR:[4|0]\nCLEAR:[6|0]"},
      {"COLUMN\nCOLUMN sal FORMAT '9999.99' HEADING 'Salary'\nCOLUMN sal\nCOLUMN c HEADING 'H';\n"
       "COLUMN d FORMAT 'a10'\n",
       "COLUMN:[]\nCOLUMN:[sal|9999.99|Salary]\nCOLUMN:[sal||]\nCOLUMN:[c||H]\nCOLUMN:[d|a10|]"},
      {"TITLE\nTITLE 'Report'\nTITLE BOTTOM COL 10 'Page' SKIP 1 RIGHT\nTITLE TOP LEFT 'a' CENTER 'b'\n",
       "TITLE:[]\nCLEAR_TITLES 1\nTITLE:[1|5|0|Report]\nCLEAR_TITLES 2\nTITLE:[2|3|10|Page|2|4|1| |2|6|0| ]\n"
       "CLEAR_TITLES 1\nTITLE:[1|5|0|a|1|7|0|b]"},
      {"DISPLAY\nDISPLAY 'Total:', COL 20 total, @sal 'x' ON dept, job\nDISPLAY v ON REPORT\n"
       "DISPLAY 'p' ON PAGE;\n",
       "DISPLAY:[]\nDISPLAY:[2|3|dept|0|Total:|||20||total||0|x||sal]\nDISPLAY:[4|1||0||v|]\n"
       "DISPLAY:[3|1||0|p||]"},
      // settings
      {"SET PAGESIZE 30\nSET PAGESIZE\nSET PAGESIZE -3\nSET LINESIZE\nSET LINESIZE 0\nSET LINESIZE 100;\n",
       "SET:[343|30]\nSET:[343|24]\nSET:[343|0]\nSET:[331|132]\nSET:[331|1]\nSET:[331|100]"},
      {"SET REPORT OFF\nSET PAUSE ON\nSET TIME ON\nSET DISPLAY COST OFF\nSET AUTOCOMMIT ON\nSET ECHO OFF\n"
       "SET HISTORY 50\nSET COMMAND LINES 5\nSET CONNECTION 'c1'\nSET CONNECTION c2\nSET CONNECTION "
       "DEFAULT\n",
       "SET:[350|1]\nSET:[344|0]\nSET:[376|0]\nSET:[285|1]\nSET:[265|0]\nSET:[303|1]\nSET:[320|50]\n"
       "SET:[330|5]\nSET:[283|c1]\nSET:[283|c2]\nSET:[283|-]"},
      {"SET TRANSACTION ISOLATION LEVEL READ UNCOMMITTED;\nSET TRANSACTION ISOLATION LEVEL READ COMMITTED;\n"
       "SET TRANSACTION ISOLATION LEVEL REPEATABLE READ;\nSET TRANSACTION ISOLATION LEVEL SERIALIZABLE\n;\n"
       "SET TRANSACTION ISOLATION LEVEL 2;\n",
       "SET:[324|0]\nSET:[324|1]\nSET:[324|2]\nSET:[324|3]\nSET:[324|2]"},
      // transactions
      {"BEGIN TRANSACTION;\nEND TRANSACTION;\nROLLBACK TRANSACTION;\n",
       "SET:[265|1]\nCOMMIT:[]\nROLLBACK:[]"},
      {"COMMIT;\nCOMMIT WORK;\nCOMMIT\n\n;\nROLLBACK; more\nROLLBACK WORK\n;\nROLLBACK\n;\n",
       "COMMIT:[]\nCOMMIT:[]\nCOMMIT:[]\nROLLBACK:[]\nROLLBACK:[]\nROLLBACK:[]"},
      // spool
      {"SPOOL out\nSPOOL OUT\nSPOOL OFF\nSPOOL off\nSPOOL rep ON\nSPOOL 'my.lst'\nSPOOL report.txt\n",
       "SPOOL:[1|out]\nSPOOL:[3|]\nSPOOL:[2|]\nSPOOL:[2|]\nSPOOL:[1|rep]\nSPOOL:[1|my.lst]\n"
       "SPOOL:[1|report.txt]"},
      // exit
      {"EXIT\n", "EXIT:[]"},
      {"QUIT;\n", "EXIT:[]"},
      {"q\n", "EXIT:[]"},
      {"exit", "EXIT:[]"},
      // SQL
      {"SELECT * FROM t;\n", "SQL:{SELECT * FROM t}"},
      {"SELECT a\n  FROM t\n WHERE x = 'a;b';\n", "SQL:{SELECT a\n  FROM t\n WHERE x = 'a;b'}"},
      {"SELECT 1 -- note\nFROM t;\n", "SQL:{SELECT 1 -- note\nFROM t}"},
      {"INSERT INTO t VALUES (1);", "SQL:{INSERT INTO t VALUES (1)}"},
      {"UPDATE t SET a = 1", "SQL:{UPDATE t SET a = 1}"},
      {"DROP TABLE IF EXISTS t;\n", "SQL:{DROP TABLE IF_EXISTS t}"},
      {"? = CALL p(1);\n", "SQL:{? = CALL p(1)}"},
      {"SET SCHEMA s;\nSET TIMING ON;\n", "SQL:{SET SCHEMA s}\nSQL:{SET TIMING ON}"},
      {"(SELECT 1);\n{call p};\n", "SQL:{(SELECT 1)}\nSQL:{{call p}}"},
      {"CREATE TABLE t (a int);\nCREATE\nINDEX i ON t(a);\n",
       "SQL:{CREATE TABLE t (a int)}\nSQL:{CREATE\nINDEX i ON t(a)}"},
      {"WITH x AS (SELECT 1) SELECT * FROM x;\nSTART DATABASE db1;\n",
       "SQL:{WITH x AS (SELECT 1) SELECT * FROM x}\nSQL:{START DATABASE db1}"},
      {"SELECT 1; SELECT 2;\n", "SQL:{SELECT 1}\nSQL:{ SELECT 2}"},
      // A first word and ';' alone make no statement; keywords count again after it.
      {"SET;\nCREATE ;\nHISTORY\nSET; SELECT 1;\n", "HISTORY:[]\nSQL:{ SELECT 1}"},
      // comments and empty lines
      {"-- a comment\n\nHISTORY\n", "HISTORY:[]"},
      // bodies
      {"CREATE PROCEDURE p()\nBEGIN\n  INSERT INTO t VALUES (1);\n  END IF;\nEND\nHISTORY\n",
       "BODY{CREATE PROCEDURE p()\nBEGIN\n  INSERT INTO t VALUES (1);\n  END IF;\nEND}\nHISTORY:[]"},
      {"create function f returns int as 'x';\n", "BODY{create function f returns int as 'x'}"},
      {"CREATE TRIGGER tr AFTER INSERT ON t\nBEGIN\nSELECT 1;\nEND;\n",
       "BODY{CREATE TRIGGER tr AFTER INSERT ON t\nBEGIN\nSELECT 1;\nEND;\n}"},
      // IF blocks
      {"IF EXISTS (SELECT * FROM t)\nHISTORY\n", "IF(SELECT * FROM t){HISTORY:[]}"},
      {"IF NOT EXISTS (SELECT 1)\nBEGIN\nHISTORY\nSELECT 2;\nEND\nELSE\nLIST\n",
       "IFNOT(SELECT 1){HISTORY:[];SQL:{SELECT 2}}ELSE{LIST:[-1]}"},
      {"IF EXISTS (q1)\nSELECT 1;\nELSE SELECT 2;\n", "IF(q1){SQL:{SELECT 1}}ELSE{SQL:{ SELECT 2}}"},
      {"IF EXISTS (q)\nBEGIN\nSHOW\nEND\nELSE BEGIN\nEDIT\nRUN\nEND\n",
       "IF(q){SHOW:[260]}ELSE{EDIT:[-1];RUN:[-1]}"},
      {"IF EXISTS (a)\nIF NOT EXISTS (b)\nHISTORY\nELSE\nLIST\n",
       "IF(a){IFNOT(b){HISTORY:[]}ELSE{LIST:[-1]}}"},
      {"IF EXISTS (a)\nBEGIN\nIF EXISTS (b)\nHISTORY\nEND\nELSE\nLIST\n",
       "IF(a){IF(b){HISTORY:[]}}ELSE{LIST:[-1]}"},
      {"IF EXISTS (a)\n\nHISTORY\n", "IF(a){}\nHISTORY:[]"},
      {"IF EXISTS (SELECT (1)\n FROM t)\nHISTORY\n", "IF(SELECT (1)\n FROM t){HISTORY:[]}"},
      {"IF EXISTS (a)\nEXIT\n", "IF(a){EXIT:[]}"},
  };
  for (const case_t &c : cases) {
    TearDown();
    SetUp();
    run(c.input);
    EXPECT_EQ(log(), c.commands) << "input: " << c.input;
    EXPECT_EQ(err(), "") << "input: " << c.input;
  }
}

// An argument START would have to cut or drop refuses the command: the
// statement run must be the one asked for. The line after it is read anew.
TEST_F(ParseTest, StartRefusesArgumentsItCannotPass) {
  const std::string fifty(50, 'a');
  struct {
    std::string input, commands, err;
  } cases[] = {
      {"START f " + fifty + "\n", "START:[f|" + fifty + "]", ""},
      {"START f 1 " + fifty + "b\nHISTORY\n", "HISTORY:[]",
       "START argument 2 is longer than 50 characters\n"},
      {"START f a b c d e f g h i j k l m n o\nHISTORY\n", "HISTORY:[]",
       "START takes at most 14 arguments\n"},
  };
  for (const auto &c : cases) {
    TearDown();
    SetUp();
    run(c.input);
    EXPECT_EQ(log(), c.commands) << "input: " << c.input;
    EXPECT_EQ(err(), c.err) << "input: " << c.input;
  }
}

// Every word that opens an SQL statement.
TEST_F(ParseTest, SqlStarters) {
  for (const char *word :
       {"ALTER",  "CLOSE",  "DATABASE", "DELETE", "DROP",    "TRUNCATE", "FETCH",  "FLUSH",
        "GRANT",  "INSERT", "LOCK",     "OPEN",   "PUT",     "RECOVER",  "RENAME", "REVOKE",
        "SELECT", "WITH",   "UPDATE",   "CALL",   "EXPLAIN", "ADD",      "CREATE", "SET"}) {
    TearDown();
    SetUp();
    run(std::string(word) + " x;\n");
    EXPECT_EQ(log(), "SQL:{" + std::string(word) + " x}");
  }
}

struct report_case_t {
  std::string input;
  std::string commands;
  std::string out;
  std::string err;
};

// Syntax errors and refused commands, with their reports exactly.
TEST_F(ParseTest, ErrorReports) {
  std::string deep;
  for (int i = 1; i <= 26; i++) deep += "IF EXISTS (SELECT " + std::to_string(i) + ")\n";
  std::string cols = "BREAK ON c1";
  for (int i = 2; i <= 21; i++) cols += ", c" + std::to_string(i);
  std::string items = "DISPLAY v1";
  for (int i = 2; i <= 20; i++) items += ", v" + std::to_string(i);
  std::string vars = "COMPUTE SUM OF a IN v1";
  for (int i = 2; i <= 21; i++) vars += ", v" + std::to_string(i);
  const std::string db101(101, 'd'), name65(65, 'n'), value256(256, 'v');
  const std::string db_input = "CONNECT TO '" + db101 + "'\n";
  const std::string db_out = "CONNECT TO '" + db101 + "' \n" + std::string(11, ' ') + "^ ERROR \n";
  const std::string db_err = "Connection string " + db101 + " length exceeded the limit 100\n";
  const std::string name_input = "CONNECT TO 'db' AS '" + name65 + "'\n";
  const std::string name_out = "CONNECT TO 'db' AS '" + name65 + "' \n" + std::string(19, ' ') + "^ ERROR \n";
  const std::string name_err = "Connection name " + name65 + " length exceeded the limit 64\n";
  const std::string value_input = "DEFINE x = '" + value256 + "'\n";
  const std::string value_out = "DEFINE x = '" + value256 + "' \n" + std::string(11, ' ') + "^ ERROR \n";
  const std::string deep_cmds = "FAIL{SELECT 26}\nHISTORY:[]";
  const std::string cols_in = cols + "\n", items_in = items + " ON ROW\n", vars_in = vars + " ON ROW\n";
  const std::string cols_out = cols + " \n" + std::string(cols.size() - 3, ' ') + "^ ERROR \n";
  // The item or variable one too many is reported at once, before the line ends.
  const std::string items_out = items + "  ON ROW\n" + std::string(items.size() - 3, ' ') + "^ ERROR \n";
  const std::string vars_out = vars + "  ON ROW\n" + std::string(vars.size() - 3, ' ') + "^ ERROR \n";
  const std::string deep_in = deep + "HISTORY\n";
  const std::vector<report_case_t> cases = {
      {";\n", "", "ERROR: Null Statement.\n", ""},
      {"  ;\nHISTORY\n", "HISTORY:[]", "ERROR: Null Statement.\n", ""},
      {"SHOW ALL\n", "FAIL{SHOW ALL}", "SHOW ALL \n     ^ ERROR \n", ""},
      {"CONNECT\nHISTORY\n", "FAIL{CONNECT}\nHISTORY:[]", "CONNECT\n        ^ ERROR \n", ""},
      {"CONNECT TO mydb\n", "FAIL{CONNECT TO mydb}", "CONNECT TO mydb \n           ^ ERROR \n", ""},
      {"CONNECT 'db' AS 'x'\n", "FAIL{CONNECT 'db' AS 'x'}", "CONNECT 'db'  AS 'x'\n        ^ ERROR \n", ""},
      {"CONNECT TO 'db' AS\n", "FAIL{CONNECT TO 'db' AS}",
       "CONNECT TO 'db' AS\n                   ^ ERROR \n", ""},
      {db_input, "FAIL{CONNECT TO '" + db101 + "'}", db_out, db_err},
      {name_input, "FAIL{CONNECT TO 'db' AS '" + name65 + "'}", name_out, name_err},
      {deep_in, deep_cmds, "SELECT 26 \n         ^ ERROR \n", ""},
      {"IF EXISTS (a)\n\nELSE\nHISTORY\n", "FAIL{ELSE}\nHISTORY:[]", "ELSE \n^ ERROR \n", ""},
      {"IF EXISTS (a)\nHISTORY\nELSE\nLIST\nELSE\nEDIT\n",
       "IF(a){HISTORY:[]}ELSE{LIST:[-1]}\nFAIL{ELSE}\nEDIT:[-1]", "ELSE \n^ ERROR \n", ""},
      {"IF EXISTS ( )\n", "", "", ""},
      {"IF EXISTS (a)\nCREATE PROCEDURE p\nHISTORY\n", "FAIL{CREATE PROCEDURE p}\nHISTORY:[]",
       "CREATE PROCEDURE  p\n       ^ ERROR \n", ""},
      {"HISTORY", "FAIL{HISTORY}", "HISTORY        ^ ERROR \n", ""},
      {"DECLARE x\n", "FAIL{DECLARE x}", "DECLARE  x\n^ ERROR \n", ""},
      {"CLEAR COLUMNZ\nHISTORY\n", "FAIL{CLEAR COLUMNZ}\nHISTORY:[]", "CLEAR COLUMNZ \n      ^ ERROR \n", ""},
      {"HISTORY -- why\nLIST\n", "FAIL{HISTORY }\nLIST:[-1]", "HISTORY          ^ ERROR \n", ""},
      {"SPOOL 1x\n", "FAIL{SPOOL 1x}", "SPOOL 1 x\n      ^ ERROR \n", ""},
      {"TABLE 'o'.t\n", "FAIL{TABLE 'o'.t}", "TABLE 'o'. t\n         ^ ERROR \n", ""},
      {"TABLE a b\n", "FAIL{TABLE a b}", "TABLE a b \n        ^ ERROR \n", ""},
      {"COMMIT\nHISTORY\n", "FAIL{COMMIT\nHISTORY}", "COMMIT\nHISTORY \n       ^ ERROR \n", ""},
      {cols_in, "FAIL{" + cols + "}", cols_out, "Too Many Columns - statement not supported\n"},
      {items_in, "FAIL{" + items + " ON ROW}", items_out,
       "Too Many Display items - statement not supported\n"},
      {vars_in, "FAIL{" + vars + " ON ROW}", vars_out, "Too Many Variables - statement not supported\n"},
      {value_input, "FAIL{DEFINE x = '" + value256 + "'}", value_out,
       "Value Too Long - statement not supported\n"},
      // Refusals that are not syntax-error reports.
      {"SET\nHISTORY\n", "HISTORY:[]", "", "ERROR: syntax error\n"},
      {"COMMIT WORK\nLIST\n", "", "", "ERROR: syntax error\n"},
      {"SET TRANSACTION ISOLATION LEVEL 1 x\nEDIT\n", "EDIT:[-1]", "", "ERROR: syntax error\n"},
      {"SPOOL\nSPOOL ;\nSPOOL ON\nSPOOL a b\nSPOOL a On\nHISTORY\n", "HISTORY:[]", "",
       "File Name Not Specified.\nFile Name Not Specified.\nKeyword ON used for filename.\nToo Many File "
       "Names.\n"
       "Too Many File Names.\n"},
      {"ATTACH x y\nDETACH\nSET CURRENT z\nHISTORY\n", "HISTORY:[]",
       "No longer supported !!. Instead use Connect to \n"
       "No longer supported !!. Instead use Disconnect <connection_name>\n"
       "No longer supported !!. Instead use Set connection <connection_name>\n",
       ""},
  };
  for (const report_case_t &c : cases) {
    TearDown();
    SetUp();
    run(c.input);
    EXPECT_EQ(log(), c.commands) << "input: " << c.input;
    EXPECT_EQ(out(), c.out) << "input: " << c.input;
    EXPECT_EQ(err(), c.err) << "input: " << c.input;
  }
}

// "p1, p2, ..." and "p1|p2|..." for items from..to.
std::string numbered(const std::string &prefix, int from, int to, const std::string &sep,
                     const std::string &suffix = "") {
  std::string s;
  for (int i = from; i <= to; i++) s += (i > from ? sep : "") + prefix + std::to_string(i) + suffix;
  return s;
}

// Every argument list and block at its limit is taken whole.
TEST_F(ParseTest, ArgumentsAtTheirLimits) {
  const std::string v255(255, 'v'), d100(100, 'd'), n64(64, 'n');
  std::string display_args;
  for (int i = 1; i <= 19; i++) display_args += "|0||v" + std::to_string(i) + "|";
  std::string title = "TITLE", title_args;
  for (int i = 0; i < 25; i++) {
    title += " LEFT";
    title_args += std::string(i ? "|" : "") + "1|5|0| ";
  }
  std::string deep, deep_log;
  for (int i = 1; i <= 25; i++) {
    deep += "IF EXISTS (" + std::to_string(i) + ")\n";
    deep_log += "IF(" + std::to_string(i) + "){";
  }
  deep_log += "HISTORY:[]" + std::string(25, '}');
  std::string block = "IF EXISTS (q)\nBEGIN\n", block_log = "IF(q){";
  for (int i = 0; i < 250; i++) block += "HISTORY\n";
  block += "END\nELSE\nBEGIN\n";
  for (int i = 0; i < 250; i++) block += "LIST\n";
  block += "END\n";
  for (int i = 0; i < 250; i++) block_log += std::string(i ? ";" : "") + "HISTORY:[]";
  block_log += "}ELSE{";
  for (int i = 0; i < 250; i++) block_log += std::string(i ? ";" : "") + "LIST:[-1]";
  block_log += "}";
  struct limit_case_t {
    std::string input, commands;
  };
  const std::vector<limit_case_t> limits = {
      {"BREAK ON " + numbered("c", 1, 20, ", ") + "\n", "BREAK:[2|0|20|" + numbered("c", 1, 20, "|") + "]"},
      // OF and ON share the 20 columns.
      {"COMPUTE SUM OF " + numbered("c", 1, 19, ", ") + " IN " + numbered("v", 1, 20, ", ") + " ON c20\n",
       "COMPUTE:[1|2|19|20|" + numbered("c", 1, 19, "|") + "|" + numbered("v", 1, 20, "|") + "|c20]"},
      {"DISPLAY " + numbered("v", 1, 19, ", ") + " ON ROW\n", "DISPLAY:[1|19|" + display_args + "]"},
      {"DEFINE " + numbered("d", 1, 20, ", ", " = 7") + "\n",
       "DEFINE:[" + numbered("d", 1, 20, "|", "|7") + "]"},
      {"DEFINE x = '" + v255 + "', y = 1." + std::string(253, '5') + "\n",
       "DEFINE:[x|" + v255 + "|y|1." + std::string(253, '5') + "]"},
      {"DISPLAY '" + v255 + "' ON ROW\n", "DISPLAY:[1|1||0|" + v255 + "||]"},
      {"CONNECT TO '" + d100 + "' AS '" + n64 + "'\n", "CONNECT:[" + d100 + "|" + n64 + "|-|-]"},
      {title + "\n", "CLEAR_TITLES 1\nTITLE:[" + title_args + "]"},
      {deep + "HISTORY\n", deep_log},
      {block, block_log},
  };
  for (const limit_case_t &c : limits) {
    TearDown();
    SetUp();
    run(c.input);
    EXPECT_EQ(log(), c.commands) << "input: " << c.input;
    EXPECT_EQ(err(), "") << "input: " << c.input;
    EXPECT_EQ(out(), "") << "input: " << c.input;
  }
}

// One more than a limit is refused with the report (and, for the argument
// lists, the "not supported" line); the next line runs at the top level.
TEST_F(ParseTest, OneBeyondALimit) {
  // The report when the newline that ended `line` was the token in hand.
  auto at_newline = [](const std::string &line) {
    return line + "\n" + std::string(line.size() + 1, ' ') + "^ ERROR \n";
  };
  std::string then251 = "IF EXISTS (q)\nBEGIN\n", else251 = "IF EXISTS (q)\nHISTORY\nELSE\nBEGIN\n";
  for (int i = 0; i < 251; i++) {
    then251 += "HISTORY\n";
    else251 += "LIST\n";
  }
  std::string nested251 = "IF EXISTS (q)\nBEGIN\n";
  for (int i = 0; i < 250; i++) nested251 += "HISTORY\n";
  nested251 += "IF EXISTS (r)\nLIST\nEND\n";
  std::string title = "TITLE";
  for (int i = 0; i < 26; i++) title += " RIGHT";
  const std::string define21 = "DEFINE " + numbered("d", 1, 21, ", ", " = 7");
  const std::string compute21 = "COMPUTE SUM OF " + numbered("c", 1, 20, ", ") + " IN v ON c21";
  const std::string display256 = "DISPLAY '" + std::string(256, 'v') + "'";
  struct beyond_t {
    std::string input, err, report;
  };
  const std::vector<beyond_t> cases = {
      // Reported at the look-ahead that completed the 21st pair.
      {define21 + "\n", "Too Many Variables - statement not supported\n", at_newline(define21)},
      // Reported at the 21st column itself.
      {compute21 + "\n", "Too Many Columns - statement not supported\n",
       compute21 + " \n" + std::string(compute21.size() - 3, ' ') + "^ ERROR \n"},
      {display256 + " ON ROW\n", "Value Too Long - statement not supported\n",
       display256 + "  ON ROW\n" + std::string(8, ' ') + "^ ERROR \n"},
      {title + "\n", "", at_newline(title)},
      // A full THEN or ELSE list refuses the command (the command module
      // reports it); a full list refuses a closing inner IF (the parser does).
      {then251, "", at_newline("HISTORY")},
      {else251, "", at_newline("LIST")},
      {nested251, "", "END \n^ ERROR \n"},
  };
  for (const beyond_t &c : cases) {
    TearDown();
    SetUp();
    run(c.input + "SHOW\n");
    EXPECT_EQ(results_.at(0), 1) << "input: " << c.input;
    EXPECT_EQ(err(), c.err) << "input: " << c.input;
    EXPECT_EQ(out(), c.report) << "input: " << c.input;
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "SHOW:[260]") << "input: " << c.input;
    for (size_t i = 0; i + 1 < events.size(); i++) {
      EXPECT_TRUE(events[i].rfind("FAIL{", 0) == 0 || events[i].rfind("CLEAR_TITLES", 0) == 0) << events[i];
    }
  }
}

TEST_F(ParseTest, Results) {
  run("");
  EXPECT_EQ(results_, std::vector<int>({1}));
  EXPECT_EQ(out(), "");

  run("HISTORY\nEXIT\nLIST\n");
  EXPECT_EQ(results_, std::vector<int>({-2}));
  EXPECT_EQ(log(), "HISTORY:[]\nEXIT:[]");

  // A failing command ends the parse with 1; the next call goes on after it.
  events.clear();
  exit_result = 5;
  run("EXIT\nHISTORY\n");
  EXPECT_EQ(results_, std::vector<int>({1, 0}));
  EXPECT_EQ(log(), "EXIT:[]\nHISTORY:[]");

  // A RUN that leaves a file pending hands the input back to the main loop.
  events.clear();
  run_pending = true;
  run("HISTORY\nRUN 3\nLIST\n");
  EXPECT_EQ(results_, std::vector<int>({0, 0}));
  EXPECT_EQ(log(), "HISTORY:[]\nRUN:[3]\nLIST:[-1]");
  run_pending = false;

  // A block that leaves a RUN file pending hands the input back too; the
  // line after the block, read to see whether an ELSE came, is not lost.
  events.clear();
  texts.clear();
  run_pending = true;
  run_file = "EDIT 1\n";
  run("IF EXISTS (a)\nRUN\nHISTORY ;\nLIST\n");
  EXPECT_EQ(results_, std::vector<int>({0, 0}));
  EXPECT_EQ(log(), "IF(a){RUN:[-1]}\nEDIT:[1]\ninner=0\nHISTORY:[]\nLIST:[-1]");
  EXPECT_EQ(texts, std::vector<std::string>({"EDIT 1\n", "HISTORY ;\n", "LIST\n"}));
  run_pending = false;
  run_file.clear();

  // An IF block whose THEN list ends the session.
  events.clear();
  exit_result = -2;
  run("IF EXISTS (a)\nEXIT\nLIST\n");
  EXPECT_EQ(results_, std::vector<int>({-2}));

  // A procedure refused inside an IF block is reported and the parse goes
  // on: the block is gone, what follows runs at the top level.
  events.clear();
  run("IF EXISTS (a)\nBEGIN\nCREATE PROCEDURE p\nHISTORY\nEND\nLIST\n");
  EXPECT_EQ(results_, std::vector<int>({0}));
  EXPECT_EQ(log(), "FAIL{CREATE PROCEDURE p}\nHISTORY:[]\nLIST:[-1]");
}

// A statement longer than the command text is refused whole; one that fits
// (35,000 characters) is sent whole.
TEST_F(ParseTest, LongStatements) {
  std::string fits = "SELECT '" + std::string(34980, 'a') + "' FROM t";
  std::string too_long = "SELECT " + std::string(30000, 'b') + ",\n" + std::string(10000, 'c') + " FROM t";
  run(fits + ";\n" + too_long + ";\nHISTORY\nHELP " + std::string(40000, 'h') + "\nLIST\n");
  // The overflowing HELP line is dropped whole: its text restarted empty, so
  // the report has nothing to show, and the next line is read as usual.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0], "SQL:{" + fits + "}");
  EXPECT_EQ(events[1], "HISTORY:[]");
  EXPECT_EQ(events[2], "LIST:[-1]");
  EXPECT_EQ(out(), "BUFFER OVERFLOW, Command too long\nBUFFER OVERFLOW, Command too long\n");
}

// Whatever token overflows the command text (a blank, a word, the ';' or
// the line's end), the refusal takes that command alone: the next line runs.
TEST_F(ParseTest, AnOverflowAtTheCommandsEndTakesNothingAfterIt) {
  const size_t max = static_cast<size_t>(QRUN_CMD_TEXT_MAX);
  const std::string head = "SELECT 1 FROM t";
  for (size_t n = max - 1; n <= max + 3; n++) {
    for (std::string tail : {";", "\n;", " x;", "\nx;"}) {
      std::string stmt = head + std::string(n - head.size() - tail.size(), ' ') + tail;
      events.clear();
      run(stmt + "\nHISTORY\nLIST\n");
      std::string want = "HISTORY:[]\nLIST:[-1]";
      if (n <= max) want = "SQL:{" + stmt.substr(0, stmt.size() - 1) + "}\n" + want;
      EXPECT_EQ(log(), want) << n << " characters ending " << tail;
    }
  }
  for (size_t n = max - 1; n <= max + 2; n++) {
    events.clear();
    run("HELP " + std::string(n - 5, 'h') + "\nHISTORY\n");
    EXPECT_EQ(events.back(), "HISTORY:[]") << n;
  }
}

// A literal longer than the string ring goes to the server whole, and the
// quoted texts read after it keep their values.
TEST_F(ParseTest, LiteralLongerThanTheStringRing) {
  const std::string insert = "INSERT INTO t VALUES ('" + std::string(5000, 'x') + "', 'y')";
  run(insert + ";\nCONNECT TO 'db' AS 'c1' USER 'u' USING 'p'\nDEFINE v = '" + std::string(200, 'v') + "'\n");
  EXPECT_EQ(log(), "SQL:{" + insert + "}\nCONNECT:[db|c1|u|p]\nDEFINE:[v|" + std::string(200, 'v') + "]");
}

// The text of each command, as the factory receives it.
TEST_F(ParseTest, CommandTexts) {
  run("  HISTORY ;\nIF EXISTS (a)\nHISTORY\nLIST 2\nSAVE  f \nHELP a\\\\b\n");
  EXPECT_EQ(texts, std::vector<std::string>({"  HISTORY ;\n", "LIST 2\n", "SAVE  f \n", "HELP a\\b\n"}));
}

// A block that runs an @file parses it while the outer parse waits with its
// look-ahead in hand; afterwards the outer parse goes on as if nothing had
// happened, whatever the inner parse did (here: nested IFs and an error).
TEST_F(ParseTest, NestedParseLeavesTheOuterParseIntact) {
  std::string inner;
  for (int i = 0; i < 20; i++) inner += "IF EXISTS (i" + std::to_string(i) + ")\n";
  inner += "HISTORY\nSHOW ALL\nEDIT 1\n";
  inner_files = {inner, "DEFINE z = 'inner'\n"};
  run("DEFINE a = 1, b = 'two'\nIF EXISTS (q)\n@inner0\nLIST 5\n@inner1\nCOLUMN c FORMAT 'f'\n");
  EXPECT_EQ(log(),
            "DEFINE:[a|1|b|two]\n"
            "IF(q){ATTA:[inner0]}\n"
            "IF(i0){IF(i1){IF(i2){IF(i3){IF(i4){IF(i5){IF(i6){IF(i7){IF(i8){IF(i9){IF(i10){IF(i11){IF(i12){"
            "IF(i13){IF(i14){IF(i15){IF(i16){IF(i17){IF(i18){IF(i19){HISTORY:[]}}}}}}}}}}}}}}}}}}}}\n"
            "FAIL{SHOW ALL}\n"
            "inner=1\n"
            "LIST:[5]\n"
            "ATTA:[inner1]\n"
            "DEFINE:[z|inner]\n"
            "inner=0\n"
            "COLUMN:[c|f|]");
  EXPECT_EQ(results_, std::vector<int>({0}));
  EXPECT_EQ(texts.at(1), "LIST 5\n");

  // The look-ahead that closed the block begins an SQL statement: the
  // collector goes on from it, not from the inner parse's last token.
  TearDown();
  SetUp();
  inner_files = {"HISTORY\n"};
  run("IF EXISTS (q)\n@inner0\nSELECT 1\nFROM t;\nLIST\n");
  EXPECT_EQ(log(), "IF(q){ATTA:[inner0]}\nHISTORY:[]\ninner=0\nSQL:{SELECT 1\nFROM t}\nLIST:[-1]");

  // A file that ends inside an open block drops the block with its queued
  // commands (the report has no text to show): the outer parse does not
  // queue its own commands in it.
  TearDown();
  SetUp();
  inner_files = {"IF EXISTS (a)\nBEGIN\nHISTORY\n"};
  run("@inner0\nLIST\n");
  EXPECT_EQ(log(), "ATTA:[inner0]\ninner=1\nLIST:[-1]");
  EXPECT_EQ(out(), "");

  // A file that ends inside a procedure body runs it; the scanner does not
  // stay in the body condition for the input that follows.
  TearDown();
  SetUp();
  inner_files = {"CREATE PROCEDURE p\nBEGIN\nx\n"};
  run("@inner0\nHISTORY\n");
  EXPECT_EQ(log(), "ATTA:[inner0]\nBODY{CREATE PROCEDURE p\nBEGIN\nx\n}\ninner=0\nHISTORY:[]");
}

// At a terminal: prompts, continuation numbers; a statement after another
// on its line runs too, and the prompt comes once the line is done.
TEST_F(ParseTest, TerminalSession) {
  terminal = true;
  run("SELECT 1\nFROM t;  SELECT 2;  \nCOMMIT\n\n;\nHISTORY\n");
  EXPECT_EQ(log(), "SQL:{SELECT 1\nFROM t}\nSQL:{  SELECT 2}\nCOMMIT:[]\nHISTORY:[]");
  EXPECT_EQ(out(), "   1  QRUN>    1    2 QRUN> QRUN> ");

  TearDown();
  SetUp();
  terminal = true;
  run("IF EXISTS (x\n)\nBEGIN\nSELECT 1; SELECT 2;\nEND\n");
  EXPECT_EQ(log(), "IF(x\n){SQL:{SELECT 1}}");
  // The condition's line is numbered; the IF line, BEGIN, the statement and
  // END each prompt.
  EXPECT_EQ(out(), "   1  QRUN> QRUN> QRUN> QRUN> ");

  // A body numbers its lines up to END; SET TRANSACTION numbers the lines
  // before its ';' in the short form.
  TearDown();
  SetUp();
  terminal = true;
  run("CREATE PROCEDURE p\nBEGIN\nx;\nEND\nSET TRANSACTION ISOLATION LEVEL 1\n\n;\n");
  EXPECT_EQ(log(), "BODY{CREATE PROCEDURE p\nBEGIN\nx;\nEND}\nSET:[324|1]");
  EXPECT_EQ(out(), "   1     2     3  QRUN>    1    2 QRUN> ");
}

}  // namespace
