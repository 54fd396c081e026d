// Token codes of the command language. The codes are fixed by the design:
// they reach SET and SHOW as argument texts ("343" for PAGESIZE ...), so they
// are never renumbered. The parser generator numbers its own tokens; the
// scanner wrapper of the grammar maps these codes onto them. Code 0 is the
// end of input.
#pragma once

#include <cstdint>

// X(name, code) for every token, in code order.
#define QRUN_TOKEN_LIST(X) \
  X(YV_ECHO_CMD, 257)      \
  X(ADD, 258)              \
  X(AVG, 259)              \
  X(ALL, 260)              \
  X(ALTER, 261)            \
  X(ATTA, 262)             \
  X(ATTACH, 263)           \
  X(AS, 264)               \
  X(AUTOCOMMIT, 265)       \
  X(BOTTOM, 266)           \
  X(BREAK, 267)            \
  X(BUFFER, 268)           \
  X(BEGIN_KW, 269)         \
  X(BANG, 270)             \
  X(CALL, 271)             \
  X(CENTER, 272)           \
  X(CLEAR, 273)            \
  X(CLUSTER, 274)          \
  X(COMPUTE, 275)          \
  X(COLUMN, 276)           \
  X(COL, 277)              \
  X(COMMA, 278)            \
  X(COMMAND, 279)          \
  X(COMMITTED, 280)        \
  X(COMMIT, 281)           \
  X(CONNECT, 282)          \
  X(CONNECTION, 283)       \
  X(COUNT, 284)            \
  X(COST, 285)             \
  X(CLOSE, 286)            \
  X(CREATE_KW, 287)        \
  X(CURRENT, 288)          \
  X(DEFINE_KW, 289)        \
  X(DISPLAY, 290)          \
  X(DOT, 291)              \
  X(DATABASE, 292)         \
  X(DECLARE, 293)          \
  X(DISCONNECT, 294)       \
  X(DEFAULT_KW, 295)       \
  X(DELETE_KW, 296)        \
  X(DESCRIBE, 297)         \
  X(DETACH, 298)           \
  X(DROP, 299)             \
  X(DASH, 300)             \
  X(IF_EXISTS, 301)        \
  X(IF_NOT_EXISTS, 302)    \
  X(QRUN_ECHO, 303)        \
  X(EDIT, 304)             \
  X(ELSE_KW, 305)          \
  X(END, 306)              \
  X(EQUALS, 307)           \
  X(EXECUTE, 308)          \
  X(EXIT, 309)             \
  X(EXPLAIN, 310)          \
  X(FILTER, 311)           \
  X(FORMAT, 312)           \
  X(FETCH, 313)            \
  X(FLUSH, 314)            \
  X(FUNCTION, 315)         \
  X(GET, 316)              \
  X(GRANT, 317)            \
  X(HEADING, 318)          \
  X(HELP, 319)             \
  X(HISTORY, 320)          \
  X(HOST, 321)             \
  X(IN_KW, 322)            \
  X(INSERT, 323)           \
  X(ISOLATION, 324)        \
  X(INDEXES, 325)          \
  X(LEFT, 326)             \
  X(LEVEL, 327)            \
  X(LIST_KW, 328)          \
  X(LOCK, 329)             \
  X(LINES, 330)            \
  X(LINESIZE, 331)         \
  X(LPAR, 332)             \
  X(RPAR, 333)             \
  X(MAX_KW, 334)           \
  X(MIN_KW, 335)           \
  X(NUM, 336)              \
  X(NL, 337)               \
  X(OF, 338)               \
  X(ON, 339)               \
  X(OPEN, 340)             \
  X(OFF, 341)              \
  X(PAGE, 342)             \
  X(PGSZ, 343)             \
  X(PAUSE, 344)            \
  X(PREPARE, 345)          \
  X(PROCEDURE, 346)        \
  X(PUT, 347)              \
  X(PMARK, 348)            \
  X(QUIT, 349)             \
  X(REPORT, 350)           \
  X(ROW, 351)              \
  X(RIGHT, 352)            \
  X(ROLLBACK, 353)         \
  X(RUN, 354)              \
  X(RECOVER, 355)          \
  X(RENAME, 356)           \
  X(REVOKE, 357)           \
  X(READ, 358)             \
  X(ROLLFORWARD, 359)      \
  X(REPEATABLE, 360)       \
  X(SAVE, 361)             \
  X(SEGMENT, 362)          \
  X(SEMI, 363)             \
  X(SHOW, 364)             \
  X(SKIP, 365)             \
  X(START, 366)            \
  X(SUM, 367)              \
  X(SELECT, 368)           \
  X(WITH, 369)             \
  X(SET, 370)              \
  X(SPOOL, 371)            \
  X(SERIALIZABLE_KW, 372)  \
  X(SCHEMA, 373)           \
  X(TABLE, 374)            \
  X(TITLE, 375)            \
  X(TIME, 376)             \
  X(TIMING, 377)           \
  X(YVTOP, 378)            \
  X(TO_KW, 379)            \
  X(TRANSACTION, 380)      \
  X(TRIGGER, 381)          \
  X(TRUNCATE, 382)         \
  X(UNKNOWN, 383)          \
  X(UNLOCK, 384)           \
  X(UPDATE, 385)           \
  X(USER, 386)             \
  X(USING, 387)            \
  X(UNCOMMITTED, 388)      \
  X(WORK, 389)             \
  X(ODBCES, 390)           \
  X(NUMBER, 391)           \
  X(STRING, 392)           \
  X(IDENTIFIER, 393)       \
  X(LONGCMD, 394)

namespace qrun_tok {
enum : int32_t {
  END_OF_INPUT = 0,
#define QRUN_TOKEN_ENUM(name, code) name = code,
  QRUN_TOKEN_LIST(QRUN_TOKEN_ENUM)
#undef QRUN_TOKEN_ENUM
};
constexpr int32_t FIRST = 257;
constexpr int32_t LAST = 394;
}  // namespace qrun_tok

// The token names by code - 257, followed by "-unknown-".
extern const char *const qrun_token_names[qrun_tok::LAST - qrun_tok::FIRST + 2];

// Kept for callers outside the tool; no road of qrun calls this.
// The name of a token code; "$end" for 0 and "-unknown-" outside the codes.
const char *qrun_token_name(int32_t code);
