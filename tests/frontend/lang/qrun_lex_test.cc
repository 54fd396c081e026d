/*
 * Drives the command scanner with real streams and checks the token codes, token values, gathered
 * command text and printed reports. A test usually feeds text into QRUN_in, calls QRUN_lex until
 * it returns 0, and compares what it saw. The scanner's state is global: the input stream,
 * qrun_sql_mode, qrun_body_mode, qrun_cmd_text and the string ring outlive a call, so cases in a
 * loop reset it first. The modes are set after the reset, since the reset clears them. A few tests
 * skip the stream and call the ring, the keyword lookup or the token name table directly.
 */
#include "frontend/lang/qrun_lex.h"
#include "public/os/os_sys.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "frontend/qrun_state.h"

namespace tk = qrun_tok;

namespace {

// Feeds a text to the scanner through a real stream.
class LexTest : public ::testing::Test {
 protected:
  // Both output globals point at one memory stream, so whatever the scanner prints through either
  // can be read back with out().
  void SetUp() override {
    qrun_lex_reset();
    out_ = open_memstream(&out_buf_, &out_len_);
    QRUN_out = out_;
    qrun_outfp = out_;
  }
  // The globals leave the memory stream before it is closed, so nothing holds a closed stream. The
  // buffer is freed after fclose, because closing may still flush into it and update out_buf_.
  // Clearing the exit hook keeps a test's handler from serving the next test.
  void TearDown() override {
    if (QRUN_in != nullptr && QRUN_in != stdin) fclose(QRUN_in);
    QRUN_in = stdin;
    QRUN_out = stdout;
    qrun_outfp = stdout;
    fclose(out_);
    free(out_buf_);
    os_set_program_exit(nullptr);
    qrun_lex_reset();
  }
  // Replaces the input without resetting the scanner, so modes and command text carry over unless
  // the caller resets them. The text is written by size, which lets NUL bytes through, and the
  // rewind is required between writing and reading one stream. A tmpfile disappears when closed.
  void feed(const std::string &text) {
    if (QRUN_in != nullptr && QRUN_in != stdin) fclose(QRUN_in);
    QRUN_in = tmpfile();
    fwrite(text.data(), 1, text.size(), QRUN_in);
    rewind(QRUN_in);
  }
  // Token names up to (not including) the end of input.
  std::string tokens(int max = 100) {
    std::string s;
    // The cap lets a test stop in mid-input, as tokens(2) does below, and ends the loop even if
    // the scanner kept returning tokens.
    for (int i = 0; i < max; i++) {
      int t = QRUN_lex();
      if (t == 0) break;
      if (!s.empty()) s += ' ';
      s += qrun_token_name(t);
    }
    return s;
  }
  // The flush is what brings out_buf_ and out_len_ up to date. The text accumulates from SetUp on,
  // so a test with several cases must cut off what earlier ones printed.
  std::string out() {
    fflush(out_);
    return std::string(out_buf_, out_len_);
  }

  FILE *out_ = nullptr;
  // Allocated by open_memstream and possibly moved as it grows, so it is read after a flush and
  // released with free.
  char *out_buf_ = nullptr;
  size_t out_len_ = 0;
};

// The rows pin choices that depend on context. ECHO as the first word of a line, even after
// blanks, is YV_ECHO_CMD, but after SET it is QRUN_ECHO. In 'ab'' the doubled quote could continue
// the string, but no closing quote follows, so the scanner settles for 'ab' and returns the last
// quote as UNKNOWN. A comment takes its newline with it, so DASH is followed by no NL.
TEST_F(LexTest, TokenSequences) {
  struct row_t {
    const char *input;
    const char *tokens;
  } rows[] = {
      {"r R run ru r1 RUNX\n", "RUN RUN RUN IDENTIFIER IDENTIFIER IDENTIFIER NL"},
      {"e q hi i l sh t s he g st\n", "EDIT EXIT HISTORY INDEXES LIST_KW HOST TABLE SAVE HELP GET START NL"},
      {"Hi sT hE sH E Q HIS STX\n", "HISTORY START HELP HOST EDIT EXIT IDENTIFIER IDENTIFIER NL"},
      {"ECHO x\n", "YV_ECHO_CMD IDENTIFIER NL"},
      {"  eCHo x\n", "YV_ECHO_CMD IDENTIFIER NL"},
      {"SET ECHO ON\n", "SET QRUN_ECHO ON NL"},
      {"ECHOES\n", "IDENTIFIER NL"},
      {"IF  NOT EXISTS(\n", "IF_NOT_EXISTS LPAR NL"},
      {"if exists (\n", "IF_EXISTS LPAR NL"},
      {"IFEXISTS IF\n", "IDENTIFIER IDENTIFIER NL"},
      {"-5 1.5 1e5\n", "NUMBER NUMBER DOT NUMBER NUMBER IDENTIFIER NL"},
      {"- -x\n", "UNKNOWN UNKNOWN IDENTIFIER NL"},
      {"! ; , . = @ ? ( ) { } # $\n",
       "BANG SEMI COMMA DOT EQUALS ATTA PMARK LPAR RPAR ODBCES UNKNOWN UNKNOWN UNKNOWN NL"},
      {"'a''b' \"x\"\"y\" 'unclosed\n", "STRING STRING UNKNOWN IDENTIFIER NL"},
      {"'ab''\n", "STRING UNKNOWN NL"},
      {"-- comment\nX\n", "DASH IDENTIFIER NL"},
      {"HISTORY\r\n", "HISTORY NL"},
      {"pagesize PAGESIZE top TOP average maximum min\n", "PGSZ PGSZ YVTOP YVTOP AVG MAX_KW MIN_KW NL"},
      {"begin define default delete else in list serializable to create\n",
       "BEGIN_KW DEFINE_KW DEFAULT_KW DELETE_KW ELSE_KW IN_KW LIST_KW SERIALIZABLE_KW TO_KW CREATE_KW NL"},
      {"atta _x \\y ]z \xe9t\n", "ATTA IDENTIFIER IDENTIFIER IDENTIFIER IDENTIFIER NL"},
      {"BEGIN\nx BEGIN\n", "BEGIN_KW NL IDENTIFIER BEGIN_KW NL"},
  };
  for (const row_t &r : rows) {
    qrun_lex_reset();
    feed(r.input);
    EXPECT_EQ(tokens(), r.tokens) << r.input;
  }
}

TEST_F(LexTest, Values) {
  feed("-5 007 99999999999 -99999999999 'it''s' \"q\"\n");
  ASSERT_EQ(QRUN_lex(), tk::NUMBER);
  EXPECT_EQ(QRUN_lval.num, -5);
  ASSERT_EQ(QRUN_lex(), tk::NUMBER);
  EXPECT_EQ(QRUN_lval.num, 7);
  // Eleven digits do not fit in 32 bits: the value stops at the nearest bound, INT32_MAX here and
  // INT32_MIN for the negative number after it.
  ASSERT_EQ(QRUN_lex(), tk::NUMBER);
  EXPECT_EQ(QRUN_lval.num, INT32_MAX);
  ASSERT_EQ(QRUN_lex(), tk::NUMBER);
  EXPECT_EQ(QRUN_lval.num, INT32_MIN);
  ASSERT_EQ(QRUN_lex(), tk::STRING);
  // Only the outer quotes are removed from the value; the doubled quote inside stays doubled.
  // QRUN_text still has the outer quotes.
  EXPECT_STREQ(QRUN_lval.str, "it''s");
  EXPECT_STREQ(QRUN_text, "'it''s'");
  ASSERT_EQ(QRUN_lex(), tk::STRING);
  EXPECT_STREQ(QRUN_lval.str, "q");
}

// Of the 70 letters, the value, QRUN_text and QRUN_leng keep 64, while the command text gets all
// 70, so a statement is not altered by the cut.
TEST_F(LexTest, LongWordIsCutInValueButNotInCommandText) {
  std::string word(70, 'w');
  feed(word + "\n");
  ASSERT_EQ(QRUN_lex(), tk::IDENTIFIER);
  EXPECT_EQ(std::string(QRUN_lval.ident), word.substr(0, 64));
  EXPECT_EQ(std::string(QRUN_text), word.substr(0, 64));
  EXPECT_EQ(QRUN_leng, 64);
  EXPECT_EQ(std::string(qrun_cmd_text), word);
}

TEST_F(LexTest, CommandTextKeepsWhatWasTyped) {
  feed("Select  a --x\n");
  // In SQL mode the comment and its newline stay in the command text.
  qrun_sql_mode = 1;
  EXPECT_EQ(tokens(), "IDENTIFIER IDENTIFIER DASH");
  EXPECT_STREQ(qrun_cmd_text, "Select  a --x\n");

  // Outside SQL a comment leaves no text; IF EXISTS is rewritten in both.
  qrun_lex_reset();
  feed("x --y\nDROP TABLE if   exists t;");
  // Stops right after the comment so that its effect on the text can be checked before the second
  // line adds to it.
  EXPECT_EQ(tokens(2), "IDENTIFIER DASH");
  EXPECT_STREQ(qrun_cmd_text, "x ");
  // Empties the gathered text but leaves the input where it is; otherwise the statement would be
  // appended to "x ".
  qrun_text_reset();
  qrun_sql_mode = 1;
  // In SQL mode DROP, TABLE and IF EXISTS come back as IDENTIFIER, but the one-letter t is still
  // TABLE.
  EXPECT_EQ(tokens(), "IDENTIFIER IDENTIFIER IDENTIFIER TABLE SEMI");
  EXPECT_STREQ(qrun_cmd_text, "DROP TABLE IF_EXISTS t;");
}

TEST_F(LexTest, SqlModeTurnsKeywordsIntoIdentifiers) {
  qrun_sql_mode = 1;
  feed("select exit\n");
  EXPECT_EQ(tokens(), "IDENTIFIER IDENTIFIER NL");
}

TEST_F(LexTest, BodyCondition) {
  // A BEGIN line starts a body only while one is collected.
  qrun_body_mode = 1;
  feed("BEGIN\n  x = 1; END\nEND;\n  end  \nnext\n");
  ASSERT_EQ(QRUN_lex(), tk::STRING);
  EXPECT_STREQ(QRUN_lval.str, "BEGIN");
  EXPECT_EQ(QRUN_lex(), tk::NL);
  // Inside a body a whole line is one STRING, leading blanks and semicolons included, and its
  // newline is a separate NL. An END that shares its line with other text does not close the body.
  ASSERT_EQ(QRUN_lex(), tk::STRING);
  EXPECT_STREQ(QRUN_lval.str, "  x = 1; END");
  EXPECT_EQ(QRUN_lex(), tk::NL);
  ASSERT_EQ(QRUN_lex(), tk::STRING);  // END with a semicolon is a body line
  EXPECT_STREQ(QRUN_lval.str, "END;");
  EXPECT_EQ(QRUN_lex(), tk::NL);
  // END alone on its line closes the body, in any letter case and with blanks around it.
  EXPECT_EQ(QRUN_lex(), tk::END);
  EXPECT_EQ(QRUN_lex(), tk::NL);
  EXPECT_EQ(QRUN_lex(), tk::IDENTIFIER);  // back in the initial condition
  EXPECT_STREQ(qrun_cmd_text, "BEGIN\n  x = 1; END\nEND;\n  end  \nnext");

  // IMPORT starts the body condition by itself.
  qrun_lex_reset();
  feed("IMPORT\nanything ; here\n");
  EXPECT_EQ(tokens(), "STRING NL STRING NL");
}

TEST_F(LexTest, NeverReadsPastTheLineOrSemicolon) {
  feed("SELECT x;rest\nmore");
  EXPECT_EQ(QRUN_lex(), tk::SELECT);
  EXPECT_EQ(QRUN_lex(), tk::IDENTIFIER);
  EXPECT_EQ(QRUN_lex(), tk::SEMI);
  // The stream itself stands right after the ';'.
  EXPECT_EQ(getc(QRUN_in), 'r');
  // Gives back the character just taken, so that "rest" is scanned as a whole word.
  ungetc('r', QRUN_in);
  EXPECT_EQ(QRUN_lex(), tk::IDENTIFIER);
  EXPECT_EQ(QRUN_lex(), tk::NL);
  EXPECT_EQ(getc(QRUN_in), 'm');
}

TEST_F(LexTest, NulEndsInputAndReadingGoesOnAfterIt) {
  // The explicit length, 7 + 1 + 4 + 1 = 13, is needed because construction from a plain C string
  // would stop at the NUL.
  feed(std::string("HISTORY\0LIST\n", 13));
  EXPECT_EQ(QRUN_lex(), tk::HISTORY);
  EXPECT_EQ(QRUN_lex(), 0);
  EXPECT_EQ(QRUN_lex(), tk::LIST_KW);
  EXPECT_EQ(QRUN_lex(), tk::NL);
  EXPECT_EQ(QRUN_lex(), 0);
  EXPECT_EQ(QRUN_lex(), 0);
}

TEST_F(LexTest, CommentOnTheLastLineEndsWithTheInput) {
  feed("-- last");
  EXPECT_EQ(QRUN_lex(), tk::DASH);
  EXPECT_EQ(QRUN_lex(), 0);
}

TEST_F(LexTest, LongStringsKeepTheirValueAndTheRingItsBounds) {
  // A 5 KB literal is longer than the whole ring.
  std::string big(5000, 'b'), other(3000, 'o');
  feed("'" + big + "' 'small' '" + other + "' '" + std::string(5000, 'c') + "'\n");
  ASSERT_EQ(QRUN_lex(), tk::STRING);
  const char *first = QRUN_lval.str;
  ASSERT_EQ(QRUN_lex(), tk::STRING);
  const char *small = QRUN_lval.str;
  ASSERT_EQ(QRUN_lex(), tk::STRING);
  EXPECT_EQ(std::string(QRUN_lval.str), other);
  ASSERT_EQ(QRUN_lex(), tk::STRING);
  EXPECT_EQ(std::string(QRUN_lval.str), std::string(5000, 'c'));
  // The first long value survives one more long string; ring values stay
  // inside the ring.
  EXPECT_EQ(std::string(first), big);
  EXPECT_GE(small, qrun_string_ring);
  EXPECT_LT(small + strlen(small), qrun_string_ring + QRUN_STRING_RING_SIZE);
  EXPECT_EQ(std::string(small), "small");
}

// Each string takes its length plus a NUL. The first two fill 3001 + 1095 = 4096 bytes, so the
// third, needing 11, goes to offset 0 and overwrites the start of the first. A ring pointer is
// therefore good only until the ring comes round.
TEST_F(LexTest, RingStartsAgainAtZeroWhenAStringWouldPassTheEnd) {
  std::string a(3000, 'a');
  const char *p1 = qrun_string_ring_store(a.c_str(), 3000);
  const char *p2 = qrun_string_ring_store(a.c_str(), 1094);  // 3001 + 1095 fits exactly
  const char *p3 = qrun_string_ring_store(a.c_str(), 10);
  EXPECT_EQ(p1, qrun_string_ring);
  EXPECT_EQ(p2, qrun_string_ring + 3001);
  EXPECT_EQ(p3, qrun_string_ring);
  EXPECT_EQ(qrun_string_ring_pos, 11);
}

TEST_F(LexTest, TokenAtTheLimitPasses) {
  // A token of exactly the limit is scanned (its text cannot join a command).
  std::string limit = "'" + std::string(QRUN_TOKEN_MAX - 2, 'x') + "'";
  feed(limit + "\n");
  EXPECT_EQ(QRUN_lex(), tk::LONGCMD);
  EXPECT_EQ(QRUN_leng, QRUN_TOKEN_MAX);
  EXPECT_EQ(out(), "BUFFER OVERFLOW, Command too long\n");
}

// A token over the limit is reported once and dropped whole, with the command
// text gathered before it: scanning goes on where the token ends, so a ';'
// or a quote inside it is not taken for one of its own.
TEST_F(LexTest, TokenOverTheLimitIsDroppedWhole) {
  // Static, so that the captureless lambda can set it. It still holds -1 at the end if no case
  // asked the program to exit.
  static int exit_status = -1;
  os_set_program_exit([](int status) { exit_status = status; });
  const std::string over(QRUN_TOKEN_MAX + 1, 'y');
  std::string quoted;
  while (quoted.size() <= static_cast<size_t>(QRUN_TOKEN_MAX)) quoted += "a;'' ";
  // The same rule is tried on each kind of token. Blanks normally yield no token, yet an overlong
  // run gives LONGCMD. An overlong comment leaves its newline to come back as NL, unlike a short
  // one.
  struct {
    const char *what;
    std::string input;
    int16_t sql_mode;
    const char *tokens;
  } cases[] = {
      {"word", "SELECT " + over + " FROM tt;\n", 1, "IDENTIFIER LONGCMD IDENTIFIER IDENTIFIER SEMI NL"},
      {"string with ; and quotes", "x '" + quoted + "' ; y\n", 0, "IDENTIFIER LONGCMD SEMI IDENTIFIER NL"},
      {"unclosed string", "'" + over + "\nSHOW\n", 0, "LONGCMD NL SHOW NL"},
      {"blanks", std::string(QRUN_TOKEN_MAX + 5, ' ') + "x\n", 0, "LONGCMD IDENTIFIER NL"},
      {"number", "-" + std::string(QRUN_TOKEN_MAX + 5, '7') + ";\n", 0, "LONGCMD SEMI NL"},
      {"comment", "--" + over + "\nx\n", 1, "LONGCMD NL IDENTIFIER NL"},
  };
  for (const auto &c : cases) {
    qrun_lex_reset();
    // Marks where this case's output begins, so the comparison below sees its single message
    // alone.
    size_t before = out().size();
    qrun_sql_mode = c.sql_mode;
    feed(c.input);
    std::string seen;
    for (int t; (t = QRUN_lex()) != 0;) {
      seen += (seen.empty() ? "" : " ") + std::string(qrun_token_name(t));
      // The text must be looked at right here, because the tokens that follow start filling it
      // again.
      if (t == tk::LONGCMD) {
        EXPECT_STREQ(qrun_cmd_text, "") << c.what;
      }
    }
    EXPECT_EQ(seen, c.tokens) << c.what;
    EXPECT_EQ(out().substr(before), "Input string too long, limit 65503\n") << c.what;
  }
  EXPECT_EQ(exit_status, -1);
}

TEST_F(LexTest, CommandTextOverflowGivesLongCommand) {
  // With its quotes the string takes QRUN_CMD_TEXT_MAX - 3 characters and the blank one more,
  // leaving room for two of the six letters in the next word. That word returns LONGCMD and the
  // text is emptied.
  std::string chunk(QRUN_CMD_TEXT_MAX - 5, 'a');
  feed("'" + chunk + "' xyzxyz\n");
  ASSERT_EQ(QRUN_lex(), tk::STRING);
  EXPECT_EQ(QRUN_lex(), tk::LONGCMD);
  EXPECT_EQ(out(), "BUFFER OVERFLOW, Command too long\n");
  EXPECT_STREQ(qrun_cmd_text, "");
}

TEST_F(LexTest, KeywordTable) {
  // Every row in its place: a row out of order or with the wrong token
  // changes which word wins.
  const std::string expected =
      "ADD=ADD AVG=AVG AVERAGE=AVG ALTER=ALTER ALL=ALL AS=AS ATTA=ATTA ATTACH=ATTACH "
      "AUTOCOMMIT=AUTOCOMMIT BEGIN=BEGIN_KW BOTTOM=BOTTOM BREAK=BREAK BUFFER=BUFFER CALL=CALL "
      "CENTER=CENTER CLEAR=CLEAR CLOSE=CLOSE CLUSTER=CLUSTER COMPUTE=COMPUTE COLUMN=COLUMN COL=COL "
      "COMMAND=COMMAND COMMIT=COMMIT COMMITTED=COMMITTED CONNECT=CONNECT CONNECTION=CONNECTION "
      "COST=COST COUNT=COUNT CREATE=CREATE_KW CURRENT=CURRENT DATABASE=DATABASE DECLARE=DECLARE "
      "DEFINE=DEFINE_KW DEFAULT=DEFAULT_KW DELETE=DELETE_KW DETACH=DETACH DESCRIBE=DESCRIBE "
      "DISPLAY=DISPLAY DISCONNECT=DISCONNECT DROP=DROP ECHO=QRUN_ECHO ECHO=YV_ECHO_CMD EDIT=EDIT "
      "ELSE=ELSE_KW END=END EXECUTE=EXECUTE EXIT=EXIT EXPLAIN=EXPLAIN FETCH=FETCH FILTER=FILTER "
      "FLUSH=FLUSH FORMAT=FORMAT FUNCTION=FUNCTION GET=GET GRANT=GRANT HEADING=HEADING HELP=HELP "
      "HISTORY=HISTORY HOST=HOST IF_EXISTS=IF_EXISTS IF_NOT_EXISTS=IF_NOT_EXISTS IN=IN_KW "
      "INDEXES=INDEXES INSERT=INSERT ISOLATION=ISOLATION LEFT=LEFT LEVEL=LEVEL LIST=LIST_KW LOCK=LOCK "
      "LINES=LINES LINESIZE=LINESIZE MAX=MAX_KW MAXIMUM=MAX_KW MINIMUM=MIN_KW MIN=MIN_KW NUM=NUM OF=OF "
      "OFF=OFF ON=ON OPEN=OPEN PAGE=PAGE PAGESIZE=PGSZ PROCEDURE=PROCEDURE PREPARE=PREPARE PUT=PUT "
      "QUIT=QUIT READ=READ RECOVER=RECOVER RENAME=RENAME REPEATABLE=REPEATABLE REPORT=REPORT "
      "REVOKE=REVOKE ROW=ROW RIGHT=RIGHT ROLLBACK=ROLLBACK RUN=RUN SAVE=SAVE PAUSE=PAUSE "
      "SEGMENT=SEGMENT SELECT=SELECT WITH=WITH SCHEMA=SCHEMA SERIALIZABLE=SERIALIZABLE_KW SET=SET "
      "SKIP=SKIP SHOW=SHOW SPOOL=SPOOL START=START SUM=SUM TABLE=TABLE TITLE=TITLE TIME=TIME "
      "TIMING=TIMING TO=TO_KW TOP=YVTOP TRANSACTION=TRANSACTION TRIGGER=TRIGGER TRUNCATE=TRUNCATE "
      "UNCOMMITTED=UNCOMMITTED USER=USER USING=USING UPDATE=UPDATE WORK=WORK ";
  std::string rows_seen;
  int rows = 0;
  // The table ends with a row whose text is null; the count of rows before it must equal
  // QRUN_KEYWORD_COUNT.
  for (const qrun_keyword_t *k = qrun_keywords; k->text != nullptr; k++, rows++) {
    rows_seen += std::string(k->text) + "=" + qrun_token_name(k->token) + " ";
    // Any letter case finds the first row of the word.
    std::string lower(k->text);
    // The cast matters because tolower is undefined for negative char values.
    for (char &c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(qrun_keyword_lookup(lower.c_str(), static_cast<int32_t>(lower.size())),
              strcmp(k->text, "ECHO") == 0 ? tk::QRUN_ECHO : k->token)
        << k->text;
  }
  EXPECT_EQ(rows_seen, expected);
  EXPECT_EQ(rows, QRUN_KEYWORD_COUNT);
  // The first row of a text wins: ECHO is always QRUN_ECHO by lookup.
  EXPECT_EQ(qrun_keyword_lookup("echo", 4), tk::QRUN_ECHO);
  EXPECT_EQ(qrun_keyword_lookup("If_Exists", 9), tk::IF_EXISTS);
  EXPECT_EQ(qrun_keyword_lookup("timing", 6), tk::TIMING);
  // A keyword followed by more letters is no match: the whole length has to agree.
  EXPECT_EQ(qrun_keyword_lookup("selectx", 7), 0);
  std::string long_word(300, 'A');
  EXPECT_EQ(qrun_keyword_lookup(long_word.c_str(), 300), 0);
  EXPECT_STREQ(qrun_token_name(tk::LONGCMD), "LONGCMD");
  EXPECT_STREQ(qrun_token_name(395), "-unknown-");
}

// A stream read to its end leaves no half line behind: when it is read
// again (refilled here, as a FILE reused for the next script would be), its
// first line starts at a line start. A stream left within a line keeps it.
TEST_F(LexTest, StreamsKeepTheirLineStateUntilTheyEnd) {
  FILE *a = tmpfile();
  FILE *b = tmpfile();
  fputs("x;", a);
  fputs("ab ECHO y\n", b);
  rewind(a);
  rewind(b);
  QRUN_in = a;
  // Reading up to the 0 at the end is what makes the scanner drop its line state for this stream.
  EXPECT_EQ(tokens(), "IDENTIFIER SEMI");
  QRUN_in = b;
  EXPECT_EQ(QRUN_lex(), tk::IDENTIFIER);
  ASSERT_EQ(ftruncate(fileno(a), 0), 0);
  // Truncating does not move the file position. Without this rewind the new text would land after
  // a gap of NUL bytes; the rewind after the write then turns the stream back to reading.
  rewind(a);
  fputs("ECHO z\n", a);
  rewind(a);
  QRUN_in = a;
  EXPECT_EQ(tokens(), "YV_ECHO_CMD IDENTIFIER NL");
  fclose(a);
  QRUN_in = b;
  // ECHO is the second word of a line begun before the switch to the other stream, hence QRUN_ECHO
  // and not YV_ECHO_CMD.
  EXPECT_EQ(tokens(), "QRUN_ECHO IDENTIFIER NL");
}

// A stream closed within a line (a RUN file whose parse stopped early) is
// forgotten first: a stream opened later at its address (the same FILE,
// refilled, stands for it here) starts at a line start with nothing parked.
TEST_F(LexTest, ForgottenStreamLeavesNothingForTheNextAtItsAddress) {
  FILE *a = tmpfile();
  FILE *b = tmpfile();
  fputs("x ECHO y\n", a);
  fputs("z\n", b);
  rewind(a);
  rewind(b);
  QRUN_in = a;
  EXPECT_EQ(QRUN_lex(), tk::IDENTIFIER);
  QRUN_in = b;
  EXPECT_EQ(tokens(), "IDENTIFIER NL");
  // The stream stopped after "x", in mid-line. If that state were kept, the ECHO written next
  // would count as a later word and come back as QRUN_ECHO.
  qrun_lex_forget_stream(a);
  ASSERT_EQ(ftruncate(fileno(a), 0), 0);
  rewind(a);
  fputs("ECHO y\n", a);
  rewind(a);
  QRUN_in = a;
  EXPECT_EQ(tokens(), "YV_ECHO_CMD IDENTIFIER NL");
  // Only this stream is closed here; the other is still QRUN_in and is closed by TearDown.
  fclose(b);
}

// The codes are fixed: SET and SHOW pass them on as argument texts.
TEST_F(LexTest, TokenCodesRunFrom257InTheirOrder) {
  const std::string expected =
      "YV_ECHO_CMD ADD AVG ALL ALTER ATTA ATTACH AS AUTOCOMMIT BOTTOM BREAK BUFFER BEGIN_KW BANG CALL "
      "CENTER CLEAR CLUSTER COMPUTE COLUMN COL COMMA COMMAND COMMITTED COMMIT CONNECT CONNECTION COUNT "
      "COST CLOSE CREATE_KW CURRENT DEFINE_KW DISPLAY DOT DATABASE DECLARE DISCONNECT DEFAULT_KW "
      "DELETE_KW DESCRIBE DETACH DROP DASH IF_EXISTS IF_NOT_EXISTS QRUN_ECHO EDIT ELSE_KW END EQUALS "
      "EXECUTE EXIT EXPLAIN FILTER FORMAT FETCH FLUSH FUNCTION GET GRANT HEADING HELP HISTORY HOST "
      "IN_KW INSERT ISOLATION INDEXES LEFT LEVEL LIST_KW LOCK LINES LINESIZE LPAR RPAR MAX_KW MIN_KW "
      "NUM NL OF ON OPEN OFF PAGE PGSZ PAUSE PREPARE PROCEDURE PUT PMARK QUIT REPORT ROW RIGHT "
      "ROLLBACK RUN RECOVER RENAME REVOKE READ ROLLFORWARD REPEATABLE SAVE SEGMENT SEMI SHOW SKIP "
      "START SUM SELECT WITH SET SPOOL SERIALIZABLE_KW SCHEMA TABLE TITLE TIME TIMING YVTOP TO_KW "
      "TRANSACTION TRIGGER TRUNCATE UNKNOWN UNLOCK UPDATE USER USING UNCOMMITTED WORK ODBCES NUMBER "
      "STRING IDENTIFIER LONGCMD ";
  std::string seen;
  for (int32_t code = 257; code <= 394; code++) seen += std::string(qrun_token_name(code)) + " ";
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(tk::PGSZ, 343);
  EXPECT_EQ(tk::LONGCMD, 394);
  // A name's index is its code minus 257, so the 138 names fill 0 to 137 and the entry after them
  // is the text given for unknown codes.
  EXPECT_STREQ(qrun_token_names[394 - 257 + 1], "-unknown-");
}

TEST_F(LexTest, InputAndUnputShareThePushBack) {
  feed("ab");
  // A character pushed back before any reading comes out ahead of the stream's own, and the end of
  // input reads as 0.
  QRUN_unput('z');
  EXPECT_EQ(QRUN_input(), 'z');
  EXPECT_EQ(QRUN_input(), 'a');
  EXPECT_EQ(QRUN_input(), 'b');
  EXPECT_EQ(QRUN_input(), 0);
  // The list ends at its 0; QRUN_back tells whether the code occurs before it.
  const int32_t list[] = {3, 7, 0};
  EXPECT_EQ(QRUN_back(list, 7), 1);
  EXPECT_EQ(QRUN_back(list, 4), 0);
}

}  // namespace
