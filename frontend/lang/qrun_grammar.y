/* The grammar of the command language. A session's input is a sequence of
   items, each an SQL statement or a tool command; tool commands end with
   their line, SQL statements are read to ';' by their action. The actions
   live in qrun_actions.cc; here they are only called. */

%code requires {
#include "frontend/lang/qrun_actions.h"
}

%code {
#include <cstdlib>
#include <cstring>

#include "frontend/lang/qrun_parse.h"

static int qrun_yylex(QRUN_YYSTYPE *lval, qrun_parse_state_t *ps);
static void qrun_yyerror(qrun_parse_state_t *ps, const char *message);

/* Runs an action and ends the parse when it says so. */
#define QA(call)                    \
  do {                              \
    int qa_rc_ = (call);            \
    if (qa_rc_ == QRUN_STOP) YYACCEPT; \
    if (qa_rc_ == QRUN_FAIL) YYABORT;  \
  } while (0)
}

%define api.pure full
%define api.prefix {qrun_yy}
%define api.token.prefix {TK_}
%define api.value.type {qrun_yyvalue_t}
/* Reduce without a look-ahead only where nothing else is possible: a command
   runs as soon as its line is complete, and a wrong token is reported where
   it stands instead of after the command before it has run. */
%define lr.default-reduction consistent
%expect 0
%parse-param {qrun_parse_state_t *ps}
%lex-param {qrun_parse_state_t *ps}

%token YV_ECHO_CMD ADD AVG ALL ALTER ATTA ATTACH AS AUTOCOMMIT BOTTOM BREAK BUFFER BEGIN_KW BANG
%token CALL CENTER CLEAR CLUSTER COMPUTE COLUMN COL COMMA COMMAND COMMITTED COMMIT CONNECT CONNECTION
%token COUNT COST CLOSE CREATE_KW CURRENT DEFINE_KW DISPLAY DOT DATABASE DECLARE DISCONNECT DEFAULT_KW
%token DELETE_KW DESCRIBE DETACH DROP DASH IF_EXISTS IF_NOT_EXISTS QRUN_ECHO EDIT ELSE_KW END EQUALS
%token EXECUTE EXIT EXPLAIN FILTER FORMAT FETCH FLUSH FUNCTION GET GRANT HEADING HELP HISTORY HOST
%token IN_KW INSERT ISOLATION INDEXES LEFT LEVEL LIST_KW LOCK LINES LINESIZE LPAR RPAR MAX_KW MIN_KW
%token NUM NL OF ON OPEN OFF PAGE PGSZ PAUSE PREPARE PROCEDURE PUT PMARK QUIT REPORT ROW RIGHT
%token ROLLBACK RUN RECOVER RENAME REVOKE READ ROLLFORWARD REPEATABLE SAVE SEGMENT SEMI SHOW SKIP
%token START SUM SELECT WITH SET SPOOL SERIALIZABLE_KW SCHEMA TABLE TITLE TIME TIMING YVTOP TO_KW
%token TRANSACTION TRIGGER TRUNCATE UNKNOWN UNLOCK UPDATE USER USING UNCOMMITTED WORK ODBCES
%token NUMBER STRING IDENTIFIER LONGCMD
/* The end of the input as a token of its own, so that EXIT and QUIT can end
   a script that lacks its last newline. */
%token EOI

/* An ELSE belongs to the innermost IF that can take it. */
%precedence THEN_ONLY
%precedence ELSE_KW

%%

input
  : items
  | items EOI
  ;

items
  : cmd_line
  | items cmd_line
  ;

cmd_line
  : NL          { QA(qa_empty_line(ps)); }
  | DASH        { QA(qa_comment(ps)); }
  | command
  ;

command
  : sql_cmd
  | if_cmd
  | tool_cmd
  ;

/* ---- SQL statements ---------------------------------------------------- */

sql_cmd
  : sql_start           { QA(qa_sql(ps)); }
  | PMARK EQUALS CALL   { QA(qa_sql(ps)); }
  | SET set_other       { QA(qa_sql(ps)); }
  | CREATE_KW           { QA(qa_create(ps)); }
  ;

sql_start
  : ALTER | CLOSE | DATABASE | DELETE_KW | DROP | TRUNCATE | FETCH | FLUSH | GRANT | INSERT
  | LOCK | OPEN | PUT | RECOVER | RENAME | REVOKE | SELECT | WITH | UPDATE | CALL | EXPLAIN
  | ADD | LPAR | ODBCES | ROLLFORWARD | UNLOCK
  ;

/* Whatever follows SET without beginning one of its items makes SQL. */
set_other
  : ADD | AVG | ALL | ALTER | ATTA | ATTACH | AS | BOTTOM | BREAK | BUFFER | BEGIN_KW | BANG
  | CALL | CENTER | CLEAR | CLUSTER | COMPUTE | COLUMN | COL | COMMA | COMMITTED | COMMIT
  | CONNECT | COUNT | COST | CLOSE | CREATE_KW | DEFINE_KW | DOT | DATABASE | DECLARE
  | DISCONNECT | DEFAULT_KW | DELETE_KW | DESCRIBE | DETACH | DROP | DASH | IF_EXISTS
  | IF_NOT_EXISTS | EDIT | ELSE_KW | END | EQUALS | EXECUTE | EXIT | EXPLAIN | FILTER | FORMAT
  | FETCH | FLUSH | FUNCTION | GET | GRANT | HEADING | HELP | HOST | IN_KW | INSERT | ISOLATION
  | INDEXES | LEFT | LEVEL | LIST_KW | LOCK | LINES | LPAR | RPAR | MAX_KW | MIN_KW | NUM | OF
  | ON | OPEN | OFF | PAGE | PREPARE | PROCEDURE | PUT | PMARK | QUIT | ROW | RIGHT | ROLLBACK
  | RUN | RECOVER | RENAME | REVOKE | READ | ROLLFORWARD | REPEATABLE | SAVE | SEGMENT | SEMI
  | SHOW | SKIP | START | SUM | SELECT | WITH | SET | SPOOL | SERIALIZABLE_KW | SCHEMA | TABLE
  | TITLE | TIMING | YVTOP | TO_KW | TRIGGER | TRUNCATE | UNKNOWN | UNLOCK | UPDATE | USER
  | USING | UNCOMMITTED | WORK | ODBCES | NUMBER | STRING | IDENTIFIER
  ;

/* ---- IF blocks --------------------------------------------------------- */

if_cmd
  : if_open then_part %prec THEN_ONLY   { QA(qa_if_end(ps)); }
  | if_open then_part else_part         { QA(qa_if_end(ps)); }
  ;

if_open
  : if_head NL   { QA(qa_if_line(ps)); }
  ;

if_head
  : IF_EXISTS LPAR       { QA(qa_if_begin(ps, QA_IF_EXISTS)); }
  | IF_NOT_EXISTS LPAR   { QA(qa_if_begin(ps, QA_IF_NOT_EXISTS)); }
  ;

then_part
  : cmd_line
  | block
  ;

block
  : block_begin block_items block_end
  ;

block_begin
  : BEGIN_KW NL   { QA(qa_if_line(ps)); }
  ;

block_end
  : END NL   { QA(qa_if_line(ps)); }
  ;

block_items
  : %empty
  | block_items cmd_line
  ;

else_part
  : else_kw else_body
  ;

else_kw
  : ELSE_KW   { QA(qa_else(ps)); }
  ;

else_body
  : command
  | block
  | else_nl command
  | else_nl block
  ;

else_nl
  : NL   { QA(qa_if_line(ps)); }
  ;

/* ---- tool commands ----------------------------------------------------- */

tool_cmd
  : YV_ECHO_CMD   { QA(qa_rest_of_line(ps, QRUN_CMD_ECHO)); }
  | SAVE          { QA(qa_rest_of_line(ps, QRUN_CMD_SAVE)); }
  | GET           { QA(qa_rest_of_line(ps, QRUN_CMD_GET)); }
  | HELP          { QA(qa_rest_of_line(ps, QRUN_CMD_HELP)); }
  | HOST          { QA(qa_rest_of_line(ps, QRUN_CMD_HOST)); }
  | BANG          { QA(qa_rest_of_line(ps, QRUN_CMD_HOST)); }
  | ATTA          { QA(qa_rest_of_line(ps, QRUN_CMD_ATTA)); }
  | ATTACH        { QA(qa_retired(ps, QA_RETIRED_ATTACH)); }
  | DETACH        { QA(qa_retired(ps, QA_RETIRED_DETACH)); }
  | SET CURRENT   { QA(qa_retired(ps, QA_RETIRED_SET_CURRENT)); }
  | START         { QA(qa_start(ps)); }
  | TABLE         { QA(qa_table(ps, QRUN_CMD_TABLE)); }
  | INDEXES       { QA(qa_table(ps, QRUN_CMD_INDEXES)); }
  | SPOOL         { QA(qa_spool(ps)); }

  | CONNECT TO_KW conn_db conn_as conn_user conn_using opt_semi NL   { QA(qa_connect(ps)); }
  | DISCONNECT disc_target opt_semi NL   { QA(qa_disconnect(ps)); }

  | SHOW opt_semi NL             { QA(qa_show(ps, QA_ITEM_SHOW_ALL)); }
  | SHOW show_item opt_semi NL   { QA(qa_show(ps, $2.item)); }
  | HISTORY opt_semi NL          { QA(qa_simple(ps, QRUN_CMD_HISTORY)); }
  | LIST_KW opt_num opt_semi NL  { QA(qa_number_arg(ps, QRUN_CMD_LIST, $2.num)); }
  | EDIT opt_num opt_semi NL     { QA(qa_number_arg(ps, QRUN_CMD_EDIT, $2.num)); }
  | RUN opt_num opt_semi NL      { QA(qa_number_arg(ps, QRUN_CMD_RUN, $2.num)); }

  | BREAK opt_semi NL                                { QA(qa_simple(ps, QRUN_CMD_BREAK)); }
  | BREAK ON break_on break_skip opt_semi NL         { QA(qa_break(ps, $3.on, $4.num)); }
  | COMPUTE opt_semi NL                              { QA(qa_simple(ps, QRUN_CMD_COMPUTE)); }
  | COMPUTE compute_fn OF col_list IN_KW var_list ON break_on opt_semi NL
                                                     { QA(qa_compute(ps, $2.fn, $8.on)); }
  | DEFINE_KW opt_semi NL                            { QA(qa_simple(ps, QRUN_CMD_DEFINE)); }
  | DEFINE_KW def_list opt_semi NL                   { QA(qa_define(ps)); }
  | CLEAR clear_what opt_semi NL                     { QA(qa_clear(ps, $2.clear, $2.clear_title)); }
  | COLUMN opt_semi NL                               { QA(qa_simple(ps, QRUN_CMD_COLUMN)); }
  | COLUMN IDENTIFIER col_format col_heading opt_semi NL   { QA(qa_column(ps, $2.ident)); }
  | TITLE opt_semi NL                                { QA(qa_simple(ps, QRUN_CMD_TITLE)); }
  | TITLE title_side title_items opt_semi NL         { QA(qa_dispatch(ps, QRUN_CMD_TITLE)); }
  | DISPLAY opt_semi NL                              { QA(qa_simple(ps, QRUN_CMD_DISPLAY)); }
  | DISPLAY disp_items ON disp_on opt_semi NL        { QA(qa_display(ps, $4.on)); }

  | exit_kw opt_semi exit_end   { QA(qa_exit(ps)); }

  | SET set_item opt_semi NL                          { QA(qa_set(ps)); }
  | SET TRANSACTION ISOLATION LEVEL iso_level         { QA(qa_set_isolation(ps, $5.num)); }
  | SET NL                                            { QA(qa_bare_set(ps)); }
  | BEGIN_KW TRANSACTION   { QA(qa_begin_transaction(ps)); }
  | END TRANSACTION        { QA(qa_need_semicolon(ps, QRUN_CMD_COMMIT)); }
  | ROLLBACK TRANSACTION   { QA(qa_need_semicolon(ps, QRUN_CMD_ROLLBACK)); }
  | COMMIT SEMI            { QA(qa_txn_semicolon(ps, QRUN_CMD_COMMIT)); }
  | COMMIT WORK            { QA(qa_need_semicolon(ps, QRUN_CMD_COMMIT)); }
  | COMMIT NL              { QA(qa_txn_newline(ps, QRUN_CMD_COMMIT)); }
  | ROLLBACK SEMI          { QA(qa_txn_semicolon(ps, QRUN_CMD_ROLLBACK)); }
  | ROLLBACK WORK          { QA(qa_need_semicolon(ps, QRUN_CMD_ROLLBACK)); }
  | ROLLBACK NL            { QA(qa_txn_newline(ps, QRUN_CMD_ROLLBACK)); }
  ;

opt_semi
  : %empty
  | SEMI
  ;

opt_num
  : %empty   { $$.num = -1; $$.present = 0; }
  | NUMBER   { $$.num = $1.num; $$.present = 1; }
  ;

exit_kw
  : EXIT
  | QUIT
  ;

exit_end
  : NL
  | EOI
  ;

conn_db
  : STRING       { QA(qa_conn_part(ps, QA_CONN_DATABASE, $1.str)); }
  | DEFAULT_KW   { QA(qa_conn_part(ps, QA_CONN_DATABASE, nullptr)); }
  ;

conn_as
  : %empty      { QA(qa_conn_part(ps, QA_CONN_NAME, nullptr)); }
  | AS STRING   { QA(qa_conn_part(ps, QA_CONN_NAME, $2.str)); }
  ;

conn_user
  : %empty        { QA(qa_conn_part(ps, QA_CONN_USER, nullptr)); }
  | USER STRING   { QA(qa_conn_part(ps, QA_CONN_USER, $2.str)); }
  ;

conn_using
  : %empty         { QA(qa_conn_part(ps, QA_CONN_PASSWORD, nullptr)); }
  | USING STRING   { QA(qa_conn_part(ps, QA_CONN_PASSWORD, $2.str)); }
  ;

disc_target
  : STRING       { QA(qa_disc_target(ps, QA_DISC_NAME, $1.str)); }
  | IDENTIFIER   { QA(qa_disc_target(ps, QA_DISC_NAME, $1.ident)); }
  | ALL          { QA(qa_disc_target(ps, QA_DISC_ALL, nullptr)); }
  | CURRENT      { QA(qa_disc_target(ps, QA_DISC_CURRENT, nullptr)); }
  | DEFAULT_KW   { QA(qa_disc_target(ps, QA_DISC_DEFAULT, nullptr)); }
  ;

show_item
  : PGSZ                          { $$.item = QA_ITEM_PAGESIZE; }
  | LINESIZE                      { $$.item = QA_ITEM_LINESIZE; }
  | REPORT                        { $$.item = QA_ITEM_REPORT; }
  | PAUSE                         { $$.item = QA_ITEM_PAUSE; }
  | TIME                          { $$.item = QA_ITEM_TIME; }
  | DISPLAY COST                  { $$.item = QA_ITEM_DISPLAY_COST; }
  | AUTOCOMMIT                    { $$.item = QA_ITEM_AUTOCOMMIT; }
  | TRANSACTION ISOLATION LEVEL   { $$.item = QA_ITEM_ISOLATION; }
  | HISTORY                       { $$.item = QA_ITEM_HISTORY; }
  | CONNECTION                    { $$.item = QA_ITEM_CONNECTION; }
  | SPOOL                         { $$.item = QA_ITEM_SPOOL; }
  | COMMAND LINES                 { $$.item = QA_ITEM_COMMAND_LINES; }
  | QRUN_ECHO                     { $$.item = QA_ITEM_ECHO; }
  ;

break_on
  : col_list   { $$.on = QA_ON_COLUMNS; }
  | ROW        { $$.on = QA_ON_ROW; }
  | PAGE       { $$.on = QA_ON_PAGE; }
  | REPORT     { $$.on = QA_ON_REPORT; }
  ;

break_skip
  : %empty        { $$.num = 0; }
  | SKIP NUMBER   { $$.num = $2.num < 0 ? 0 : $2.num; }
  ;

col_list
  : IDENTIFIER                  { QA(qa_add_column(ps, $1.ident)); }
  | col_list COMMA IDENTIFIER   { QA(qa_add_column(ps, $3.ident)); }
  ;

var_list
  : IDENTIFIER                  { QA(qa_add_variable(ps, $1.ident)); }
  | var_list COMMA IDENTIFIER   { QA(qa_add_variable(ps, $3.ident)); }
  ;

compute_fn
  : SUM      { $$.fn = QA_COMPUTE_SUM; }
  | MIN_KW   { $$.fn = QA_COMPUTE_MIN; }
  | MAX_KW   { $$.fn = QA_COMPUTE_MAX; }
  | AVG      { $$.fn = QA_COMPUTE_AVG; }
  | COUNT    { $$.fn = QA_COMPUTE_COUNT; }
  ;

def_list
  : def_pair
  | def_list COMMA def_pair
  ;

def_pair
  : IDENTIFIER EQUALS def_value   { QA(qa_add_define(ps, $1.ident)); }
  ;

def_value
  : STRING                { QA(qa_value_string(ps, $1.str)); }
  | NUMBER                { QA(qa_value_number(ps, $1.num)); }
  | NUMBER DOT NUMBER     { QA(qa_value_decimal(ps, $1.off, $3.off + $3.len)); }
  ;

clear_what
  : BREAK          { $$.clear = QA_CLEAR_BREAK; $$.clear_title = QA_CLEAR_TITLE_BOTH; }
  | HISTORY        { $$.clear = QA_CLEAR_HISTORY; $$.clear_title = QA_CLEAR_TITLE_BOTH; }
  | COMPUTE        { $$.clear = QA_CLEAR_COMPUTE; $$.clear_title = QA_CLEAR_TITLE_BOTH; }
  | COLUMN         { $$.clear = QA_CLEAR_COLUMN; $$.clear_title = QA_CLEAR_TITLE_BOTH; }
  | TITLE          { $$.clear = QA_CLEAR_TITLE; $$.clear_title = QA_CLEAR_TITLE_BOTH; }
  | TITLE YVTOP    { $$.clear = QA_CLEAR_TITLE; $$.clear_title = QA_CLEAR_TITLE_TOP; }
  | TITLE BOTTOM   { $$.clear = QA_CLEAR_TITLE; $$.clear_title = QA_CLEAR_TITLE_BOTTOM; }
  | DISPLAY        { $$.clear = QA_CLEAR_DISPLAY; $$.clear_title = QA_CLEAR_TITLE_BOTH; }
  | DEFINE_KW      { $$.clear = QA_CLEAR_DEFINE; $$.clear_title = QA_CLEAR_TITLE_BOTH; }
  | IDENTIFIER
      {
        // The plural names are words, not keywords, so that a column or
        // variable may still be called COLUMNS or BREAKS.
        $$.clear = qa_clear_plural($1.ident);
        $$.clear_title = QA_CLEAR_TITLE_BOTH;
        if ($$.clear == QA_CLEAR_NONE) {
          qrun_yyerror(ps, "syntax error");
          YYABORT;
        }
      }
  ;

col_format
  : %empty          { QA(qa_column_part(ps, QA_COLUMN_FORMAT, nullptr)); }
  | FORMAT STRING   { QA(qa_column_part(ps, QA_COLUMN_FORMAT, $2.str)); }
  ;

col_heading
  : %empty           { QA(qa_column_part(ps, QA_COLUMN_HEADING, nullptr)); }
  | HEADING STRING   { QA(qa_column_part(ps, QA_COLUMN_HEADING, $2.str)); }
  ;

title_side
  : %empty   { QA(qa_title_side(ps, QA_TITLE_TOP)); }
  | YVTOP    { QA(qa_title_side(ps, QA_TITLE_TOP)); }
  | BOTTOM   { QA(qa_title_side(ps, QA_TITLE_BOTTOM)); }
  ;

title_items
  : title_lead
  | title_items title_item
  ;

/* A quoted text standing first is a LEFT item. */
title_lead
  : STRING       { QA(qa_title_text(ps, $1.str)); QA(qa_title_item(ps, QA_TITLE_LEFT, 0)); }
  | title_item
  ;

title_item
  : COL NUMBER title_text    { QA(qa_title_item(ps, QA_TITLE_COL, $2.num)); }
  | SKIP NUMBER title_text   { QA(qa_title_item(ps, QA_TITLE_SKIP, $2.num)); }
  | LEFT title_text          { QA(qa_title_item(ps, QA_TITLE_LEFT, 0)); }
  | RIGHT title_text         { QA(qa_title_item(ps, QA_TITLE_RIGHT, 0)); }
  | CENTER title_text        { QA(qa_title_item(ps, QA_TITLE_CENTER, 0)); }
  ;

title_text
  : %empty   { QA(qa_title_text(ps, nullptr)); }
  | STRING   { QA(qa_title_text(ps, $1.str)); }
  ;

disp_items
  : disp_item
  | disp_items COMMA disp_item
  ;

disp_item
  : disp_pos STRING       { QA(qa_display_item(ps, $2.str, nullptr)); }
  | disp_pos IDENTIFIER   { QA(qa_display_item(ps, nullptr, $2.ident)); }
  ;

disp_pos
  : %empty           { QA(qa_display_pos(ps, 0, nullptr)); }
  | COL NUMBER       { QA(qa_display_pos(ps, $2.num, nullptr)); }
  | ATTA IDENTIFIER  { QA(qa_display_pos(ps, 0, $2.ident)); }
  ;

disp_on
  : col_list   { $$.on = QA_ON_COLUMNS; }
  | ROW        { $$.on = QA_ON_ROW; }
  | PAGE       { $$.on = QA_ON_PAGE; }
  | REPORT     { $$.on = QA_ON_REPORT; }
  ;

set_item
  : PGSZ opt_num
      { QA(qa_set_item(ps, QA_ITEM_PAGESIZE, !$2.present ? 24 : $2.num < 0 ? 0 : $2.num)); }
  | LINESIZE opt_num
      { QA(qa_set_item(ps, QA_ITEM_LINESIZE, !$2.present ? 132 : $2.num < 1 ? 1 : $2.num)); }
  | REPORT on_off            { QA(qa_set_item(ps, QA_ITEM_REPORT, $2.num)); }
  | PAUSE on_off             { QA(qa_set_item(ps, QA_ITEM_PAUSE, $2.num)); }
  | TIME on_off              { QA(qa_set_item(ps, QA_ITEM_TIME, $2.num)); }
  | DISPLAY COST on_off      { QA(qa_set_item(ps, QA_ITEM_DISPLAY_COST, $3.num)); }
  | AUTOCOMMIT on_off        { QA(qa_set_item(ps, QA_ITEM_AUTOCOMMIT, $2.num)); }
  | QRUN_ECHO on_off         { QA(qa_set_item(ps, QA_ITEM_ECHO, $2.num)); }
  | HISTORY NUMBER           { QA(qa_set_item(ps, QA_ITEM_HISTORY, $2.num)); }
  | COMMAND LINES NUMBER     { QA(qa_set_item(ps, QA_ITEM_COMMAND_LINES, $3.num)); }
  | CONNECTION STRING        { QA(qa_set_name(ps, $2.str)); }
  | CONNECTION IDENTIFIER    { QA(qa_set_name(ps, $2.ident)); }
  | CONNECTION DEFAULT_KW    { QA(qa_set_name(ps, nullptr)); }
  ;

on_off
  : ON    { $$.num = QA_ON; }
  | OFF   { $$.num = QA_OFF; }
  ;

iso_level
  : READ UNCOMMITTED   { $$.num = QA_READ_UNCOMMITTED; }
  | READ COMMITTED     { $$.num = QA_READ_COMMITTED; }
  | REPEATABLE READ    { $$.num = QA_REPEATABLE_READ; }
  | SERIALIZABLE_KW    { $$.num = QA_SERIALIZABLE; }
  | NUMBER             { $$.num = $1.num; }
  ;

%%

/* The scanner wrapper: maps the design's token codes onto the generated
   ones and hands the end of input over once as EOI, then as the end. */
static int qrun_map_token(int32_t code) {
  switch (code) {
#define QRUN_MAP_TOKEN(name, value) \
  case value:                       \
    return TK_##name;
    QRUN_TOKEN_LIST(QRUN_MAP_TOKEN)
#undef QRUN_MAP_TOKEN
    default:
      return TK_UNKNOWN;
  }
}

static int qrun_yylex(QRUN_YYSTYPE *lval, qrun_parse_state_t *ps) {
  if (ps->eoi_sent) return TK_YYEOF;
  /* Only between items, so that no item is left half read. */
  if (qrun_cmd_text_end == qrun_cmd_text && !qrun_lex_end_seen && qrun_parse_input_ended()) {
    ps->eoi_sent = true;
    return TK_EOI;
  }
  int32_t code = 0;
  if (!qrun_lex_end_seen) code = QRUN_lex();
  if (code == 0) {
    /* The end that the scanner met, here or inside an action, is taken now. */
    qrun_lex_end_seen = 0;
    ps->eoi_sent = true;
    return TK_EOI;
  }
  lval->num = QRUN_lval.num;
  lval->present = 1;
  lval->str = QRUN_lval.str;
  lval->ident[0] = '\0';
  if (code == qrun_tok::IDENTIFIER) memcpy(lval->ident, QRUN_lval.ident, sizeof lval->ident);
  lval->off = qrun_lex_token_offset();
  lval->len = static_cast<int32_t>(qrun_cmd_text_end - qrun_cmd_text) - lval->off;
  return qrun_map_token(code);
}

static void qrun_yyerror(qrun_parse_state_t *ps, const char *message) {
  qrun_syntax_error(message);
  ps->result = 1;
}

int QRUN_parse() {
  qrun_parse_state_t ps;
  ps.outer = qrun_cur_parse;
  qrun_cur_parse = &ps;
  int32_t end_seen = qrun_lex_end_seen;
  qrun_lex_mark_t mark = qrun_lex_mark();
  qrun_lex_end_seen = 0;
  int rc = qrun_yyparse(&ps);
  if (rc != 0 && ps.result == 0) ps.result = 1;
  qa_args_reset(&ps);
  free(ps.arena);
  qrun_cur_parse = ps.outer;
  qrun_lex_end_seen = end_seen;
  /* A parse nested in an action hands the scanner back as it found it: the
     parse outside may hold a look-ahead token that its next action reads. */
  if (ps.outer != nullptr) qrun_lex_restore(mark);
  return ps.result;
}
