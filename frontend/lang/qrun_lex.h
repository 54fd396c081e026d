// The scanner of the command language: cuts the command input into tokens and
// copies the raw text of every token into the command-text buffer, so that a
// command can be echoed, kept in the history, spooled, shown in a syntax-error
// report or sent to the server exactly as it was typed.
//
// It matches in the lex manner (the longest match wins, the earlier rule on a
// tie) but by hand: it reads QRUN_in one character at a time, shares that
// stream with fgets, freopen and the interrupt's purge, and never takes a
// character from the stream beyond the newline or end of input that ends the
// line in hand; whatever it looked at and did not use waits in its push-back
// buffer, which QRUN_input drains first. A NUL byte reads as end of input.
#pragma once

#include <cstdint>
#include <cstdio>

#include "frontend/lang/qrun_tokens.h"

constexpr int32_t QRUN_TOKEN_MAX = 65503;     // longest token text
constexpr int32_t QRUN_CMD_TEXT_MAX = 35001;  // characters the command text holds
constexpr int32_t QRUN_IDENT_MAX = 64;        // characters an IDENTIFIER value keeps
constexpr int32_t QRUN_STRING_RING_SIZE = 4096;
constexpr int32_t QRUN_KEYWORD_COUNT = 123;

// Value of the current token: num for NUMBER, ident for IDENTIFIER, str for
// STRING and the body-line tokens.
struct qrun_lval_t {
  int32_t num = 0;
  const char *str = nullptr;
  char ident[QRUN_IDENT_MAX + 1] = {};
};

extern char QRUN_text[];  // text of the current token
extern int32_t QRUN_leng;
extern qrun_lval_t QRUN_lval;
extern int32_t QRUN_lineno;  // newlines read from the stream; kept, not used

// The command text: every token's text is appended here until a command has
// been taken (the parser, the collectors, the factory and the pager empty it).
extern char qrun_cmd_text[QRUN_CMD_TEXT_MAX + 1];
extern char *qrun_cmd_text_end;  // where the next text is appended

extern int16_t qrun_sql_mode;   // words are not keywords; "--" comments are kept
extern int32_t qrun_body_mode;  // a BEGIN line starts a procedure body

// Contents of quoted strings. A string that would pass the end starts again
// at 0, so a value stays valid until about 4 KB of later strings have been
// read. A string too long for the ring is kept in one of two spill buffers
// instead, valid until two more such strings have been read.
extern char qrun_string_ring[QRUN_STRING_RING_SIZE];
extern int32_t qrun_string_ring_pos;

struct qrun_keyword_t {
  const char *text;  // upper case; null ends the table
  int32_t token;
};
extern const qrun_keyword_t qrun_keywords[QRUN_KEYWORD_COUNT + 1];

int QRUN_lex();         // next token code, 0 at end of input
int QRUN_look();        // matches one rule; its number, 0 at end of input
int QRUN_accumulate();  // appends QRUN_text to the command text; 0, or LONGCMD
void QRUN_begin_initial();
int QRUN_wrap();  // end-of-input hook: no further input is chained

// Kept for callers outside the tool; no road of qrun calls these.
int QRUN_input();  // next character (push-back first); 0 at end of file
void QRUN_unput(int c);
void QRUN_output(int c);
int QRUN_back(const int32_t *list, int32_t value);  // 1 when the 0-ended list holds value

void qrun_text_reset();

const char *qrun_string_ring_store(const char *text, int32_t length);
int32_t qrun_keyword_lookup(const char *text, int32_t length);  // token, or 0

// Kept for callers outside the tool; no road of qrun calls these.
int qrun_is_digit(int c);
int qrun_is_upper(int c);
int qrun_to_lower(int c);
int qrun_is_print(int c);

// What the parser needs to know about the last token.
int32_t qrun_lex_last_token();    // code the last QRUN_lex returned
int32_t qrun_lex_last_rule();     // rule that produced it (34: a word; 12-23 short forms)
int32_t qrun_lex_token_offset();  // offset in the command text where its text begins
// Whether a token ends its line: a newline, a comment (which takes its
// newline with it) or the end of input; and whether it read a newline.
bool qrun_token_ends_line(int32_t token);
// When the last token was LONGCMD: the token it stood for (0 for a word
// that alone was too long, or after any other token).
int32_t qrun_lex_overflowed_token();
bool qrun_token_has_newline(int32_t token);
// What the scanner says about the last token, saved and put back around a
// nested parse: the parse outside may hold that token as its look-ahead, and
// its actions read these after the nested parse has read tokens of its own.
struct qrun_lex_mark_t {
  int32_t token = 0;
  int32_t rule = 0;
  int32_t offset = 0;
};
qrun_lex_mark_t qrun_lex_mark();
void qrun_lex_restore(const qrun_lex_mark_t &mark);
// Set when QRUN_lex returns end of input; the parser clears it when it takes
// the end for itself, so an end that an action read is not lost.
extern int32_t qrun_lex_end_seen;

// Gives the text read so far on the current line back to the input, to be
// read again from the line's start in the initial condition: the token a
// parse had read ahead when it stopped for a pending RUN file.
void qrun_lex_unread_line(const char *text);

// Takes the rest of the current line when it holds only blanks and
// carriage returns, its newline included, and returns true (also at end of
// input); otherwise leaves all of it for the next token and returns false.
bool qrun_lex_finish_line();

// The answers of qrun_lex_terminal_getc besides a character and EOF.
constexpr int QRUN_LEX_INTERRUPTED = -2;  // an interrupt came first
constexpr int QRUN_LEX_FROM_STREAM = -3;  // the stream is to be read as it is
// Asked for the next character of `in` whenever the stream's own buffer is
// empty, so that the session's terminal is read its own way: a line editor
// gives the characters of its edited line, or a plain terminal is waited for
// until it has a line. Null (the stream is read) until the session installs
// it. After QRUN_LEX_INTERRUPTED the input reads as ended until the input
// loop calls qrun_lex_end_interrupt, so that the parse and its collectors
// unwind.
extern int (*qrun_lex_terminal_getc)(FILE *in);
// Whether the input reads as ended because of an interrupt.
bool qrun_lex_interrupted();
// Ends that state, dropping the scanner's look-ahead on the terminal stream
// -> whether there was one.
bool qrun_lex_end_interrupt();

// Forgets what the scanner holds for a stream that is about to be closed
// (a RUN file, an @file): the characters it looked at and did not use, and
// whether that stream stood within a line. A stream opened later at the
// same address starts clean. Whoever closes a stream the scanner read calls
// it first.
void qrun_lex_forget_stream(FILE *fp);

// Kept for callers outside the tool; no road of qrun calls this.
// Forgets everything the scanner holds (push-back, condition, command text,
// modes), as for a fresh input.
void qrun_lex_reset();
