// Process-wide state of the interactive front end that the scanner, the parser
// and the pager share: the streams, the scanner's input and output, the
// session's main input, the pending RUN file and the pager's counters.
//
// One instance of each lives for the whole process and is only touched from
// the main thread, except qrun_quit_flag, qrun_page_lines and
// qrun_interrupt_count, which the interrupt thread also writes (hence atomics). Two seams let tests stand in
// for the terminal and for the purge of typed-ahead input.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "esql/sql_ca.h"

struct qrun_file_t;        // the front end's file object (script, RUN and spool files)
struct qrun_settings_t;    // the session settings
struct qrun_conn_table_t;  // the connection table
struct qrun_conn_rec_t;    // one record of it
class db_if_t;             // the session's database interface

extern FILE *QRUN_in;          // the scanner's input; a RUN file or @file while one is read
extern FILE *QRUN_out;         // the scanner's own rare messages
extern FILE *qrun_outfp;       // prompt, reports, messages
extern FILE *qrun_errfp;       // usage, option and file errors
extern FILE *qrun_main_input;  // the session's main input; null until start-up sets it

extern uint8_t qrun_interactive;  // 1 when QRUN_in was a terminal as the input loop began
extern uint8_t qrun_prompt_on;    // 0 after -n

extern qrun_file_t *qrun_pending_run;  // the RUN file that the main loop reads next
extern qrun_file_t *qrun_spool_file;   // the open spool file, or null

extern std::atomic<int16_t> qrun_quit_flag;   // stops the printing of the current result
extern std::atomic<int16_t> qrun_page_lines;  // lines written since the last page prompt
// Interrupts handled so far; a command that sees it grow was interrupted.
extern std::atomic<uint32_t> qrun_interrupt_count;

extern FILE *qrun_redirect_fp;    // the ">" file, or null
extern char qrun_ssl_value[256];  // the -S value; empty without TLS
extern uint8_t qrun_wide_option;  // -w was given; nothing reads it

// The options item that carries the -S value to every connection of the
// session: ":SSL=" and the value with each ':' written as '*' (a ':' would end
// the item; the TLS set-up turns every '*' back, so a '*' of the value reads
// as ':'). Empty without -S. `out` holds QRUN_SSL_ITEM_SIZE bytes.
constexpr size_t QRUN_SSL_ITEM_SIZE = sizeof ":SSL=" + 255;
void qrun_ssl_item(char *out);

extern qrun_settings_t *qrun_settings;
extern qrun_conn_table_t *qrun_conn_table;
extern qrun_conn_rec_t *qrun_cur_conn;  // the current connection record, or null
extern db_if_t *qrun_db_if;
extern sql_ca_t qrun_sqlca;       // every db_if_t call of the front end fills this one
extern int32_t qrun_error_count;  // SQL errors shown so far

// Writes "QRUN> " to qrun_outfp when the prompt is on and the main input is a
// terminal, and flushes qrun_outfp in every case. Returns 0.
int qrun_show_prompt();

// Set by the interrupt thread. The main thread, before its next prompt or
// pager answer, purges what the stdio buffer of QRUN_in holds when that is a
// terminal: the scanner reads without locks, so no other thread may touch it,
// and a script or pipe keeps its buffered commands.
extern std::atomic<int32_t> qrun_purge_pending;
void qrun_purge_after_interrupt();

// Whether a stream is a terminal, and the purge of what is typed ahead on
// one. Tests replace them to drive the terminal paths with memory streams.
extern int (*qrun_is_terminal)(FILE *fp);
extern void (*qrun_purge_input)(FILE *fp);

// Reads one answer line (at a pager pause or a parameter prompt) as fgets
// does. From a terminal it reads the device itself: what the stream's buffer
// holds is the rest of a command line, which stays for the commands after it
// instead of being taken for the answer.
char *qrun_read_answer_line(char *buffer, int size, FILE *in);

// What waited on the session's terminal when a pager pause showed its text
// (lines pasted or typed ahead, a line begun) is not the pause's answer: it
// is taken out of the terminal's queue and kept, in order, for the command
// input, which reads it before anything the terminal holds. An interrupt's
// purge drops it with the rest of what was typed ahead.
void qrun_keep_typed_ahead(FILE *in);
// The next byte kept, or EOF when none is.
int qrun_typed_ahead_getc();

// While one exists, the real qrun_is_terminal keeps its answer per stream
// instead of asking the system again: the pager asks it for every line, and a
// result of many rows would pay a system call per row. Streams are only
// reopened between commands, so a holder spans the printing of one result.
struct qrun_terminal_memo_t {
  qrun_terminal_memo_t();
  ~qrun_terminal_memo_t();
  qrun_terminal_memo_t(const qrun_terminal_memo_t &) = delete;
  qrun_terminal_memo_t &operator=(const qrun_terminal_memo_t &) = delete;
};
