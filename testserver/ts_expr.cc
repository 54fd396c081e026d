#include "testserver/ts_expr.h"

#include <sqlite3.h>

#include <strings.h>
#include <algorithm>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "public/generic/sql_types.h"
#include "testserver/ts_sql.h"
#include "testserver/ts_value.h"

namespace {

// --- tokens ---------------------------------------------------------------------------------

enum tok_kind_t { T_END, T_IDENT, T_QIDENT, T_INT, T_REAL, T_STRING, T_BLOB, T_PARAM, T_OP };

struct tok_t {
  tok_kind_t kind = T_END;
  size_t b = 0, e = 0;  // the token's bytes in the text
  std::string up;       // an identifier in capitals, or the operator
};

bool ident_start(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}
bool ident_char(unsigned char c) { return ident_start(c) || (c >= '0' && c <= '9') || c == '$'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

// The tokens of `s`, comments and blanks left out. An unterminated string or
// quoted name ends the list: nothing after it can be read.
std::vector<tok_t> tokenize(const std::string &s) {
  std::vector<tok_t> out;
  size_t i = 0, n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      i++;
      continue;
    }
    if (c == '-' && i + 1 < n && s[i + 1] == '-') {
      while (i < n && s[i] != '\n') i++;
      continue;
    }
    if (c == '/' && i + 1 < n && s[i + 1] == '*') {
      size_t end = s.find("*/", i + 2);
      i = end == std::string::npos ? n : end + 2;
      continue;
    }
    tok_t t;
    t.b = i;
    if (c == '\'' || c == '"' || c == '`' || c == '[' ||
        ((c == 'x' || c == 'X') && i + 1 < n && s[i + 1] == '\'')) {
      bool blob = c == 'x' || c == 'X';
      if (blob) i++;
      char close = s[i] == '[' ? ']' : s[i];
      size_t j = i + 1;
      for (;;) {
        if (j >= n) return out;
        if (s[j] == close) {
          if (close != ']' && j + 1 < n && s[j + 1] == close) {
            j += 2;
            continue;
          }
          break;
        }
        j++;
      }
      t.kind = blob ? T_BLOB : close == '\'' ? T_STRING : T_QIDENT;
      i = j + 1;
    } else if (digit(static_cast<char>(c)) || (c == '.' && i + 1 < n && digit(s[i + 1]))) {
      t.kind = T_INT;
      if (c == '0' && i + 1 < n && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        i += 2;
        while (i < n && isxdigit(static_cast<unsigned char>(s[i]))) i++;
      } else {
        while (i < n && digit(s[i])) i++;
        if (i < n && s[i] == '.') {
          t.kind = T_REAL;
          i++;
          while (i < n && digit(s[i])) i++;
        }
        if (i < n && (s[i] == 'e' || s[i] == 'E')) {
          size_t j = i + 1;
          if (j < n && (s[j] == '+' || s[j] == '-')) j++;
          if (j < n && digit(s[j])) {
            t.kind = T_REAL;
            i = j;
            while (i < n && digit(s[i])) i++;
          }
        }
      }
    } else if (c == '?' || c == ':' || c == '@' || c == '$') {
      t.kind = T_PARAM;
      i++;
      while (i < n && ident_char(static_cast<unsigned char>(s[i]))) i++;
    } else if (ident_start(c)) {
      t.kind = T_IDENT;
      while (i < n && ident_char(static_cast<unsigned char>(s[i]))) i++;
      for (size_t k = t.b; k < i; k++) t.up += static_cast<char>(toupper(static_cast<unsigned char>(s[k])));
    } else {
      t.kind = T_OP;
      static const char *const two[] = {"->>", "||", "<<", ">>", "<=", ">=", "==", "!=", "<>", "->"};
      size_t len = 1;
      for (const char *op : two)
        if (s.compare(i, strlen(op), op) == 0) {
          len = strlen(op);
          break;
        }
      t.up = s.substr(i, len);
      i += len;
    }
    t.e = i;
    out.push_back(t);
  }
  return out;
}

// --- types ----------------------------------------------------------------------------------

enum xk_t {
  XK_NONE,  // not known
  XK_NULL,  // the NULL literal: takes the other side's type
  XK_INT,
  XK_NUM,
  XK_DBL,
  XK_TEXT,
  XK_COL,  // a column's own type that arithmetic does not keep (dates, byte strings)
};

struct xtype_t {
  xk_t k = XK_NONE;
  int32_t digits = 0;  // integer digits of an INT or NUM
  int32_t scale = 0;   // NUM
  bool money = false;  // NUM from a MONEY
  bool has_col = false;
  ts_col_t col;          // the column's own description, kept while the value is the column's
  int64_t literal = -1;  // a small integer literal's value (ROUND's places)
  int64_t bytes = -1;    // TEXT: the most bytes a value may have; -1 when there is no bound
};

constexpr int32_t INT_DIGITS = 19;  // a BIGINT's
// The longest text SQLite gives of a floating value ("-1.23456789012346e+100").
constexpr int64_t REAL_TEXT = 24;

xtype_t of_kind(xk_t k, int32_t digits = 0, int32_t scale = 0) {
  xtype_t t;
  t.k = k;
  t.digits = digits;
  t.scale = scale;
  return t;
}

xtype_t of_text(int64_t bytes) {
  xtype_t t = of_kind(XK_TEXT);
  t.bytes = bytes;
  return t;
}

xtype_t of_decl(const char *decl) {
  xtype_t t;
  ts_describe_decl(decl, "", &t.col);
  t.has_col = true;
  switch (t.col.type) {
    case SQL_TINYINT:
      t.k = XK_INT, t.digits = 3;
      break;
    case SQL_SMALLINT:
      t.k = XK_INT, t.digits = 5;
      break;
    case SQL_INTEGER:
      t.k = XK_INT, t.digits = 10;
      break;
    case SQL_BIGINT:
      t.k = XK_INT, t.digits = INT_DIGITS;
      break;
    case SQL_BIT:
      t.k = XK_INT, t.digits = 1;
      break;
    case SQL_NUMERIC:
    case SQL_MONEY:
      t.k = XK_NUM, t.digits = t.col.prec - t.col.scale, t.scale = t.col.scale,
      t.money = t.col.type == SQL_MONEY;
      break;
    case SQL_REAL:
    case SQL_DOUBLE:
      t.k = XK_DBL;
      break;
    case SQL_CHAR:
    case SQL_VARCHAR:
      t.k = XK_TEXT;
      t.bytes = t.col.length - 1;
      break;
    default:
      t.k = XK_COL;
  }
  return t;
}

bool numeric(const xtype_t &t) { return t.k == XK_INT || t.k == XK_NUM || t.k == XK_DBL; }
int32_t cap_int(int32_t d) { return d > INT_DIGITS ? INT_DIGITS : d; }
int32_t max_of(int32_t a, int32_t b) { return a > b ? a : b; }

// The most bytes of the text SQLite makes of a value of type t (for || and
// the text functions); -1 when there is no bound.
int64_t text_bytes(const xtype_t &t) {
  switch (t.k) {
    case XK_NULL:
      return 0;
    case XK_TEXT:
      return t.bytes;
    case XK_INT:
      return 20;  // SQLite holds any 64-bit integer in any integer column: "-9223372036854775808"
    case XK_NUM:
    case XK_DBL:
      // Held as an integer or as a floating value, whichever SQLite chose.
      return REAL_TEXT;
    case XK_COL:
      // A byte string's bytes; a date or time is whatever text was stored.
      if (t.col.type == SQL_BINARY || t.col.type == SQL_VARBINARY) return t.col.length - 4;
      return -1;
    case XK_NONE:
      return -1;
  }
  return -1;
}

int64_t sum_bytes(int64_t a, int64_t b) { return a < 0 || b < 0 ? -1 : a + b; }
int64_t times_bytes(int64_t a, int64_t k) { return a < 0 || k < 0 ? -1 : a * k; }

bool same_col(const ts_col_t &a, const ts_col_t &b) {
  return a.type == b.type && a.length == b.length && a.prec == b.prec && a.scale == b.scale;
}

// The type of a value that is either side's (CASE, COALESCE, scalar MIN).
xtype_t join(const xtype_t &a, const xtype_t &b) {
  if (a.k == XK_NULL) return b;
  if (b.k == XK_NULL) return a;
  if (a.has_col && b.has_col && same_col(a.col, b.col)) return a;
  if (numeric(a) && numeric(b)) {
    if (a.k == XK_DBL || b.k == XK_DBL) return of_kind(XK_DBL);
    if (a.k == XK_INT && b.k == XK_INT) return of_kind(XK_INT, max_of(a.digits, b.digits));
    xtype_t t = of_kind(XK_NUM, max_of(a.digits, b.digits), max_of(a.scale, b.scale));
    t.money = a.money && b.money;
    return t;
  }
  if (a.k == XK_TEXT && b.k == XK_TEXT)
    return of_text(a.bytes < 0 || b.bytes < 0 ? -1 : a.bytes > b.bytes ? a.bytes : b.bytes);
  return of_kind(XK_NONE);
}

// A new value from arithmetic: it is no column's any more.
xtype_t arith(const xtype_t &a, const std::string &op, const xtype_t &b) {
  if (a.k == XK_NULL || b.k == XK_NULL) return of_kind(XK_NULL);
  // A text, a date or an unknown operand is read as a number of either kind.
  if (!numeric(a) || !numeric(b) || a.k == XK_DBL || b.k == XK_DBL) return of_kind(XK_DBL);
  bool ints = a.k == XK_INT && b.k == XK_INT;
  if (op == "+" || op == "-") {
    if (ints) return of_kind(XK_INT, cap_int(max_of(a.digits, b.digits) + 1));
    xtype_t t = of_kind(XK_NUM, max_of(a.digits, b.digits) + 1, max_of(a.scale, b.scale));
    t.money = a.money && b.money;
    return t;
  }
  if (op == "*") {
    if (ints) return of_kind(XK_INT, cap_int(a.digits + b.digits));
    return of_kind(XK_NUM, a.digits + b.digits, a.scale + b.scale);
  }
  // Integers divide as integers; decimals as floating point.
  if (op == "/") return ints ? of_kind(XK_INT, a.digits) : of_kind(XK_DBL);
  // The remainder is smaller than either operand, at the larger scale.
  int32_t digits = a.digits < b.digits ? a.digits : b.digits;
  if (ints) return of_kind(XK_INT, digits);
  xtype_t t = of_kind(XK_NUM, digits, max_of(a.scale, b.scale));
  t.money = a.money && b.money;
  return t;
}

xtype_t fresh(xtype_t t) {
  t.has_col = false;
  return t;
}

// --- expressions ----------------------------------------------------------------------------

// A parser over the tokens of one result expression. Column references are
// collected on the first pass and typed on the second, once SQLite has told
// their declared types.
struct parser_t {
  const std::string &sql;
  const std::vector<tok_t> &toks;
  size_t pos, end;
  bool failed = false;
  std::vector<std::string> *refs;         // the column references met, in order
  const std::vector<xtype_t> *ref_types;  // their types, on the second pass
  size_t ref_next = 0;

  const tok_t &peek(size_t ahead = 0) const {
    static const tok_t none;
    return pos + ahead < end ? toks[pos + ahead] : none;
  }
  bool is(const char *word, size_t ahead = 0) const {
    const tok_t &t = peek(ahead);
    return (t.kind == T_IDENT || t.kind == T_OP) && t.up == word;
  }
  bool take(const char *word) {
    if (!is(word)) return false;
    pos++;
    return true;
  }
  xtype_t fail() {
    failed = true;
    pos = end;
    return of_kind(XK_NONE);
  }
  // Past a parenthesized group whose '(' is the current token.
  bool skip_group() {
    if (!is("(")) return false;
    int depth = 0;
    while (pos < end) {
      if (is("(")) depth++;
      if (is(")") && --depth == 0) {
        pos++;
        return true;
      }
      pos++;
    }
    return false;
  }

  xtype_t ref(size_t b, size_t e) {
    if (refs != nullptr) refs->push_back(sql.substr(b, e - b));
    if (ref_types == nullptr || ref_next >= ref_types->size()) return of_kind(XK_NONE);
    return (*ref_types)[ref_next++];
  }

  // Words that start no column reference.
  static bool reserved(const std::string &u) {
    static const char *const words[] = {"SELECT", "FROM", "WHERE",    "AS",  "WHEN",   "THEN",
                                        "ELSE",   "END",  "AND",      "OR",  "IS",     "IN",
                                        "NOT",    "LIKE", "DISTINCT", "ALL", "BETWEEN"};
    for (const char *w : words)
      if (u == w) return true;
    return false;
  }

  static int prec_of(const tok_t &t) {
    const std::string &u = t.up;
    if (t.kind == T_IDENT) {
      if (u == "OR") return 1;
      if (u == "AND") return 2;
      if (u == "IS" || u == "IN" || u == "LIKE" || u == "GLOB" || u == "MATCH" || u == "REGEXP" ||
          u == "BETWEEN" || u == "ISNULL" || u == "NOTNULL" || u == "NOT")
        return 4;
      if (u == "COLLATE") return 11;
      return 0;
    }
    if (t.kind != T_OP) return 0;
    if (u == "=" || u == "==" || u == "!=" || u == "<>") return 4;
    if (u == "<" || u == "<=" || u == ">" || u == ">=") return 5;
    if (u == "&" || u == "|" || u == "<<" || u == ">>") return 6;
    if (u == "+" || u == "-") return 7;
    if (u == "*" || u == "/" || u == "%") return 8;
    if (u == "||" || u == "->" || u == "->>") return 9;
    return 0;
  }

  // Deeper nesting is not read (it stays untyped): the parser's frames on a
  // connection thread's stack stay few.
  static constexpr int MAX_DEPTH = 200;
  int depth = 0;

  xtype_t expr(int min_prec = 1) {
    if (depth >= MAX_DEPTH) return fail();
    depth++;
    xtype_t t = binary(min_prec);
    depth--;
    return t;
  }

  xtype_t unary() {
    if (depth >= MAX_DEPTH) return fail();
    depth++;
    xtype_t t = prefix();
    depth--;
    return t;
  }

  xtype_t binary(int min_prec) {
    xtype_t left = unary();
    for (;;) {
      if (failed) return left;
      const tok_t &t = peek();
      int p = prec_of(t);
      if (p == 0 || p < min_prec) return left;
      std::string op = t.up;
      pos++;
      if (op == "COLLATE") {
        pos++;  // the collation's name
        continue;
      }
      if (p <= 5) {
        // Conditions are 0 or 1.
        if (op == "ISNULL" || op == "NOTNULL" || (op == "NOT" && take("NULL"))) {
          left = of_kind(XK_INT, 1);
          continue;
        }
        if (op == "NOT" &&
            !(is("IN") || is("LIKE") || is("GLOB") || is("MATCH") || is("REGEXP") || is("BETWEEN")))
          return fail();
        if (op == "NOT") op = peek().up, pos++;
        if (op == "IS") {
          take("NOT");
          if (take("DISTINCT") && !take("FROM")) return fail();
        }
        if (op == "IN") {
          if (!skip_group()) {
            // IN a table's name.
            if (peek().kind != T_IDENT && peek().kind != T_QIDENT) return fail();
            pos++;
            if (take(".")) pos++;
          }
        } else if (op == "BETWEEN") {
          expr(p + 1);
          if (!take("AND")) return fail();
          expr(p + 1);
        } else {
          expr(p + 1);
          if ((op == "LIKE" || op == "GLOB") && take("ESCAPE")) expr(p + 1);
        }
        left = of_kind(XK_INT, 1);
        continue;
      }
      xtype_t right = expr(p + 1);
      if (p == 1 || p == 2 || p == 6)
        left = of_kind(XK_INT, p == 6 ? INT_DIGITS : 1);
      else if (p == 9)
        left = op == "||" ? concat(left, right) : of_kind(XK_NONE);
      else
        left = arith(left, op, right);
    }
  }

  // A || b: the texts of both, end to end; NULL with a NULL.
  static xtype_t concat(const xtype_t &a, const xtype_t &b) {
    if (a.k == XK_NULL || b.k == XK_NULL) return of_kind(XK_NULL);
    return of_text(sum_bytes(text_bytes(a), text_bytes(b)));
  }

  xtype_t prefix() {
    if (take("-") || take("+")) {
      xtype_t t = unary();
      if (t.k == XK_NULL) return t;
      return numeric(t) ? fresh(t) : of_kind(XK_DBL);
    }
    if (take("~")) {
      unary();
      return of_kind(XK_INT, INT_DIGITS);
    }
    if (take("NOT")) {
      expr(3);
      return of_kind(XK_INT, 1);
    }
    return primary();
  }

  // Digits before and after the point of a decimal literal.
  xtype_t literal(const tok_t &t) {
    if (t.kind == T_INT) {
      size_t n = t.e - t.b;
      bool hex = n > 2 && sql[t.b] == '0' && (sql[t.b + 1] == 'x' || sql[t.b + 1] == 'X');
      xtype_t x = of_kind(XK_INT, hex ? INT_DIGITS : cap_int(static_cast<int32_t>(n)));
      if (!hex && n <= 2) x.literal = atoi(sql.substr(t.b, n).c_str());
      return x;
    }
    std::string text = sql.substr(t.b, t.e - t.b);
    if (text.find_first_of("eE") != std::string::npos) return of_kind(XK_DBL);
    size_t point = text.find('.');
    size_t first = text.find_first_not_of('0');
    int32_t before = static_cast<int32_t>(first < point ? point - first : 0);
    return of_kind(XK_NUM, before, static_cast<int32_t>(text.size() - point - 1));
  }

  xtype_t primary() {
    const tok_t &t = peek();
    switch (t.kind) {
      case T_INT:
      case T_REAL:
        pos++;
        return literal(t);
      case T_STRING: {
        pos++;
        // Its bytes between the quotes, a doubled quote counted once.
        int64_t n = 0;
        for (size_t k = t.b + 1; k + 1 < t.e; k++, n++)
          if (sql[k] == '\'') k++;
        return of_text(n);
      }
      case T_BLOB:
      case T_PARAM:
        pos++;
        return of_kind(XK_NONE);
      case T_QIDENT:
        return column();
      case T_IDENT:
        break;
      case T_OP:
        if (t.up != "(") return fail();
        return group();
      case T_END:
        return fail();
    }
    const std::string &u = t.up;
    if (u == "NULL") return pos++, of_kind(XK_NULL);
    if (u == "TRUE" || u == "FALSE") return pos++, of_kind(XK_INT, 1);
    if (u == "CURRENT_DATE") return pos++, of_text(10);
    if (u == "CURRENT_TIME") return pos++, of_text(8);
    if (u == "CURRENT_TIMESTAMP") return pos++, of_text(19);
    if (u == "CASE") return case_expr();
    if (u == "CAST") return cast();
    if (u == "EXISTS") {
      pos++;
      return skip_group() ? of_kind(XK_INT, 1) : fail();
    }
    if (u == "RAISE") {
      pos++;
      skip_group();
      return of_kind(XK_NONE);
    }
    if (is("(", 1)) return call();
    if (reserved(u)) return fail();
    return column();
  }

  // A parenthesized expression; a subquery or a row value has no type here.
  xtype_t group() {
    size_t open = pos++;
    if (!is("SELECT") && !is("WITH") && !is("VALUES")) {
      xtype_t inner = expr();
      if (take(")")) return inner;
      if (!failed && !is(",")) return fail();
      failed = false;
    }
    pos = open;
    return skip_group() ? of_kind(XK_NONE) : fail();
  }

  // name, name.name or schema.name.name.
  xtype_t column() {
    size_t b = peek().b, e = peek().e;
    pos++;
    while (is(".") && (peek(1).kind == T_IDENT || peek(1).kind == T_QIDENT)) {
      e = peek(1).e;
      pos += 2;
    }
    return ref(b, e);
  }

  xtype_t case_expr() {
    pos++;
    if (!is("WHEN")) expr();
    xtype_t t = of_kind(XK_NULL);  // no ELSE: NULL
    bool any = false;
    while (take("WHEN")) {
      expr();
      if (!take("THEN")) return fail();
      xtype_t branch = expr();
      t = any ? join(t, branch) : branch;
      any = true;
    }
    if (take("ELSE")) {
      t = join(t, expr());
    } else if (t.k != XK_NULL) {
      t = join(t, of_kind(XK_NULL));
    }
    if (!take("END") || !any) return fail();
    return t;
  }

  xtype_t cast() {
    pos++;
    if (!take("(")) return fail();
    expr();
    if (!take("AS")) return fail();
    size_t b = peek().b, e = b;
    int depth = 0;
    while (pos < end && !(depth == 0 && is(")"))) {
      if (is("(")) depth++;
      if (is(")")) depth--;
      e = peek().e;
      pos++;
    }
    if (!take(")")) return fail();
    std::string decl = sql.substr(b, e - b);
    // A type the server does not know: SQLite's own cast gives a number or a text.
    return ts_decl_known(decl.c_str()) ? of_decl(decl.c_str()) : of_kind(XK_NONE);
  }

  xtype_t call() {
    std::string name = peek().up;
    pos += 2;  // the name and '('
    std::vector<xtype_t> args;
    bool star = false;
    if (take("*")) {
      star = true;
    } else if (!is(")")) {
      take("DISTINCT") || take("ALL");
      do {
        args.push_back(expr());
      } while (!failed && take(","));
    }
    if (!take(")")) return fail();
    if (is("FILTER")) {
      pos++;
      if (!skip_group()) return fail();
    }
    if (take("OVER")) {
      if (is("("))
        skip_group();
      else
        pos++;  // a window's name
    }
    return function(name, args, star);
  }

  static xtype_t function(const std::string &f, const std::vector<xtype_t> &a, bool star) {
    size_t n = a.size();
    if (f == "COUNT" && (star || n == 1)) return of_decl("INTEGER");
    if ((f == "MIN" || f == "MAX") && n == 1) return a[0];
    if (f == "MIN" || f == "MAX" || f == "COALESCE" || f == "IFNULL") {
      if (n == 0) return of_kind(XK_NONE);
      xtype_t t = a[0];
      for (size_t i = 1; i < n; i++) t = join(t, a[i]);
      return t;
    }
    if (f == "NULLIF" && n == 2) return a[0];
    if (f == "IIF" && n == 3) return join(a[1], a[2]);
    if (n == 1 && (f == "SUM" || f == "AVG" || f == "TOTAL" || f == "ABS")) {
      const xtype_t &x = a[0];
      if (x.k == XK_NULL) return x;
      if (f == "TOTAL" || x.k == XK_DBL || !numeric(x)) return of_kind(XK_DBL);
      if (f == "ABS") return fresh(x);
      if (f == "SUM") {
        // A sum may grow to any number of digits: the widest the wire form holds.
        xtype_t t = of_kind(x.k, x.k == XK_INT ? INT_DIGITS : 2 * TS_NUMERIC_PAIRS, x.scale);
        t.money = x.money;
        return t;
      }
      xtype_t t = of_kind(XK_NUM, x.digits, max_of(x.scale, 6));  // AVG
      t.money = x.money;
      return t;
    }
    if (f == "ROUND" && (n == 1 || n == 2)) {
      // SQLite rounds to a REAL; a decimal to a literal count of places stays a decimal.
      if (a[0].k == XK_NULL) return a[0];
      if (a[0].k != XK_INT && a[0].k != XK_NUM) return of_kind(XK_DBL);
      int32_t places = 0;
      if (n == 2) {
        if (a[1].literal < 0) return of_kind(XK_DBL);
        places = static_cast<int32_t>(a[1].literal);
      }
      return of_kind(XK_NUM, a[0].digits + 1, places);
    }
    if (f == "LENGTH" || f == "OCTET_LENGTH" || f == "INSTR" || f == "UNICODE" || f == "RANDOM" ||
        f == "SIGN" || f == "CHANGES" || f == "TOTAL_CHANGES" || f == "LAST_INSERT_ROWID" || f == "SLEEP" ||
        f == "UNIXEPOCH" || f == "ROW_NUMBER" || f == "RANK" || f == "DENSE_RANK" || f == "NTILE")
      return of_kind(XK_INT, INT_DIGITS);
    if (f == "JULIANDAY" || f == "PERCENT_RANK" || f == "CUME_DIST") return of_kind(XK_DBL);
    if ((f == "LAG" || f == "LEAD" || f == "FIRST_VALUE" || f == "LAST_VALUE" || f == "NTH_VALUE") && n >= 1)
      return a[0];
    // Text functions: no longer than their argument's text (SQLite changes
    // the case of ASCII letters only), or a bound of their own; without one
    // (a format, an aggregate of texts) the text is whole whatever its length.
    if (n >= 1 && a[0].k == XK_NULL &&
        (f == "UPPER" || f == "LOWER" || f == "TRIM" || f == "LTRIM" || f == "RTRIM" || f == "SUBSTR" ||
         f == "SUBSTRING" || f == "REPLACE" || f == "HEX" || f == "QUOTE"))
      return f == "QUOTE" ? of_text(4) : a[0];  // quote(NULL) is the word NULL
    if (n >= 1 && (f == "UPPER" || f == "LOWER" || f == "TRIM" || f == "LTRIM" || f == "RTRIM" ||
                   f == "SUBSTR" || f == "SUBSTRING"))
      return of_text(text_bytes(a[0]));
    if (f == "REPLACE" && n == 3) {
      // Each match, one byte at least, becomes the replacement.
      int64_t x = text_bytes(a[0]), by = text_bytes(a[2]);
      return of_text(by < 0 ? -1 : times_bytes(x, by > 1 ? by : 1));
    }
    if (f == "HEX" && n == 1) return of_text(times_bytes(text_bytes(a[0]), 2));
    if (f == "QUOTE" && n == 1) {
      int64_t x = text_bytes(a[0]);
      return of_text(x < 0 ? -1 : 2 * x + 3);  // every quote doubled, or X'..' of a byte string
    }
    if (f == "CHAR") return of_text(4 * static_cast<int64_t>(n));
    if (f == "TYPEOF") return of_text(7);
    if (f == "SOUNDEX") return of_text(4);
    if (f == "DATE") return of_text(10);
    if (f == "TIME") return of_text(12);  // with milliseconds when asked
    if (f == "DATETIME") return of_text(23);
    if (f == "PRINTF" || f == "FORMAT" || f == "GROUP_CONCAT" || f == "STRING_AGG" || f == "STRFTIME")
      return of_text(-1);
    return of_kind(XK_NONE);
  }
};

// One result column of the first SELECT: its tokens [b, e) and whether it is
// a star.
struct item_t {
  size_t b = 0, e = 0;
  bool star = false;
};

// One SELECT of the statement at depth 0 (a compound has several): its
// result columns, the offsets of its SELECT and of the end of its list, and
// the offset where it ends (before the next UNION, EXCEPT or INTERSECT, or
// the compound's ORDER BY or LIMIT).
struct arm_t {
  std::vector<item_t> items;
  size_t select = 0, list_end = 0, end = 0;
};

bool is_word_tok(const tok_t &t, const char *w) { return t.kind == T_IDENT && t.up == w; }
bool is_op_tok(const tok_t &t, const char *o) { return t.kind == T_OP && t.up == o; }

// The result columns of the SELECT at token i, and the token where the list stops.
bool select_list(const std::vector<tok_t> &toks, size_t i, std::vector<item_t> *items, size_t *list_end,
                 size_t *stop_at) {
  size_t n = toks.size();
  i++;
  if (i < n && toks[i].kind == T_IDENT && (toks[i].up == "DISTINCT" || toks[i].up == "ALL")) i++;
  static const char *const stop[] = {"FROM",  "WHERE",  "GROUP", "HAVING", "ORDER",
                                     "LIMIT", "WINDOW", "UNION", "EXCEPT", "INTERSECT"};
  item_t cur;
  cur.b = i;
  int depth = 0;
  for (; i <= n; i++) {
    // The list ends at a clause, the end of the statement, or the ')' of a subquery.
    bool at_end = i == n || (depth == 0 && toks[i].kind == T_OP && (toks[i].up == ";" || toks[i].up == ")"));
    if (!at_end && depth == 0 && toks[i].kind == T_IDENT)
      for (const char *w : stop) at_end = at_end || toks[i].up == w;
    bool comma = !at_end && depth == 0 && toks[i].kind == T_OP && toks[i].up == ",";
    if (at_end || comma) {
      cur.e = i;
      if (cur.e == cur.b) return false;
      const tok_t &last = toks[cur.e - 1];
      cur.star = last.kind == T_OP && last.up == "*" && (cur.e - cur.b == 1 || toks[cur.e - 2].up == ".");
      items->push_back(cur);
      if (at_end) {
        *list_end = toks[cur.e - 1].e;
        *stop_at = i;
        return true;
      }
      cur = item_t();
      cur.b = i + 1;
      continue;
    }
    if (toks[i].kind == T_OP && toks[i].up == "(") depth++;
    if (toks[i].kind == T_OP && toks[i].up == ")") depth--;
  }
  return false;
}

// The SELECTs at depth 0: the first one's, and those a UNION, EXCEPT or
// INTERSECT joins to it. False when a part cannot be read (VALUES).
bool select_arms(const std::vector<tok_t> &toks, size_t text_size, std::vector<arm_t> *arms) {
  size_t i = 0, n = toks.size();
  int depth = 0;
  for (; i < n; i++) {
    if (is_op_tok(toks[i], "(")) depth++;
    if (is_op_tok(toks[i], ")")) depth--;
    if (depth == 0 && is_word_tok(toks[i], "SELECT")) break;
  }
  while (i < n) {
    arm_t arm;
    arm.select = toks[i].b;
    size_t stop = 0;
    if (!select_list(toks, i, &arm.items, &arm.list_end, &stop)) return false;
    // The rest of this SELECT: its FROM, WHERE and the rest.
    depth = 0;
    for (i = stop; i < n; i++) {
      if (is_op_tok(toks[i], "(")) depth++;
      if (is_op_tok(toks[i], ")")) depth--;
      if (depth == 0 && (is_word_tok(toks[i], "UNION") || is_word_tok(toks[i], "EXCEPT") ||
                         is_word_tok(toks[i], "INTERSECT") || is_word_tok(toks[i], "ORDER") ||
                         is_word_tok(toks[i], "LIMIT") || is_op_tok(toks[i], ";")))
        break;
    }
    arm.end = i < n ? toks[i].b : text_size;
    arms->push_back(arm);
    if (i >= n || !(is_word_tok(toks[i], "UNION") || is_word_tok(toks[i], "EXCEPT") ||
                    is_word_tok(toks[i], "INTERSECT")))
      return true;
    i++;
    if (i < n && is_word_tok(toks[i], "ALL")) i++;
    if (i >= n || !is_word_tok(toks[i], "SELECT")) return false;
  }
  return !arms->empty();
}

// Parses item `it`; true when its tokens are one expression and an alias at most.
bool parse_item(parser_t *p, const item_t &it, xtype_t *type) {
  p->pos = it.b;
  p->end = it.e;
  p->failed = false;
  *type = p->expr();
  if (p->failed) return false;
  if (p->take("AS") && p->pos == p->end) return false;
  if (p->pos < p->end &&
      (p->peek().kind == T_IDENT || p->peek().kind == T_QIDENT || p->peek().kind == T_STRING))
    p->pos++;  // the alias
  return p->pos == p->end;
}

bool final_col(const xtype_t &t, ts_col_t *col) {
  if (t.has_col && t.k != XK_NULL && t.k != XK_NONE) {
    *col = t.col;
    return true;
  }
  switch (t.k) {
    case XK_INT:
      ts_describe_decl("BIGINT", "", col);
      return true;
    case XK_DBL:
      ts_describe_decl("DOUBLE", "", col);
      return true;
    case XK_NUM: {
      int32_t scale = t.scale > 2 * TS_NUMERIC_PAIRS ? 2 * TS_NUMERIC_PAIRS : t.scale;
      int32_t prec = t.digits + scale;
      if (prec < 1) prec = 1;
      if (prec > ts_numeric_max_prec(scale)) prec = ts_numeric_max_prec(scale);
      std::string decl = std::string(t.money ? "MONEY(" : "NUMERIC(") + std::to_string(prec) + "," +
                         std::to_string(scale) + ")";
      ts_describe_decl(decl.c_str(), "", col);
      return true;
    }
    case XK_TEXT: {
      // As wide as its longest value; a text with no bound, or one past the
      // widest VARCHAR, goes as a long value, whole.
      std::string decl = t.bytes < 0 || t.bytes > TS_TEXT_MAX
                             ? std::string("CLOB")
                             : "VARCHAR(" + std::to_string(t.bytes > 0 ? t.bytes : 1) + ")";
      ts_describe_decl(decl.c_str(), "", col);
      return true;
    }
    case XK_NULL:
    case XK_NONE:
    case XK_COL:
      return false;
  }
  return false;
}

// --- decimal division and remainder ----------------------------------------------------------

// SQLite keeps a whole NUMERIC value as an integer and divides two integers
// as integers, and its % drops every fraction. So / and % whose operands read
// a NUMERIC, DECIMAL or MONEY column are rewritten before SQLite sees them:
// for /, such a column is read as a floating value (CAST(c AS REAL)); a % that
// reads one, a REAL or DOUBLE column or a decimal literal becomes a call of
// a remainder on decimals. Integer operands alone keep SQLite's own operators.

constexpr const char *DECIMAL_MOD = "qrun_ts_decimal_mod";

// The value as m / 10^scale from its 15 significant digits, SQLite's text
// of it; false past what an int64 holds.
bool decimal_of(double v, int64_t *m, int32_t *scale) {
  char buf[40];
  snprintf(buf, sizeof buf, "%.14e", v);
  // "-d.dddddddddddddde+XX"
  const char *p = buf;
  bool neg = *p == '-';
  if (neg) p++;
  int64_t digits = 0;
  int32_t count = 0;
  for (; *p != 0 && *p != 'e'; p++)
    if (*p >= '0' && *p <= '9') digits = digits * 10 + (*p - '0'), count++;
  if (*p != 'e' || count != 15) return false;
  int32_t exp = atoi(p + 1);
  int32_t sc = 14 - exp;
  while (sc > 0 && digits % 10 == 0) digits /= 10, sc--;
  while (sc < 0) {
    if (digits > INT64_MAX / 10) return false;
    digits *= 10, sc++;
  }
  if (sc > 18) return false;
  *m = neg ? -digits : digits;
  *scale = sc;
  return true;
}

// x % y on decimals: the sign of x, NULL for a y of 0, integers as SQLite's %.
void decimal_mod_fn(sqlite3_context *ctx, int, sqlite3_value **argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) return;
  if (sqlite3_value_numeric_type(argv[0]) == SQLITE_INTEGER &&
      sqlite3_value_numeric_type(argv[1]) == SQLITE_INTEGER) {
    int64_t x = sqlite3_value_int64(argv[0]), y = sqlite3_value_int64(argv[1]);
    if (y == 0) return;
    sqlite3_result_int64(ctx, y == -1 ? 0 : x % y);
    return;
  }
  double x = sqlite3_value_double(argv[0]), y = sqlite3_value_double(argv[1]);
  if (y == 0 || std::isnan(x) || std::isnan(y)) return;
  int64_t mx = 0, my = 0;
  int32_t sx = 0, sy = 0;
  if (std::isfinite(x) && std::isfinite(y) && decimal_of(x, &mx, &sx) && decimal_of(y, &my, &sy)) {
    // Both at the larger scale, while they fit.
    int32_t k = sx > sy ? sx : sy;
    bool fits = true;
    while (fits && sx < k) {
      fits = mx <= INT64_MAX / 10 && mx >= -(INT64_MAX / 10);
      if (fits) mx *= 10, sx++;
    }
    while (fits && sy < k) {
      fits = my <= INT64_MAX / 10 && my >= -(INT64_MAX / 10);
      if (fits) my *= 10, sy++;
    }
    if (fits && my != 0) {
      double unit = 1;  // 10^k, exact as a double
      for (int32_t i = 0; i < k; i++) unit *= 10;
      sqlite3_result_double(ctx, static_cast<double>(mx % my) / unit);
      return;
    }
  }
  sqlite3_result_double(ctx, std::fmod(x, y));
}

// The columns a statement reads, as SQLite's authorizer names them.
struct reads_t {
  std::vector<std::string> dbs, tables, cols;
};

int read_auth(void *arg, int op, const char *a1, const char *a2, const char *a3, const char *) {
  if (op == SQLITE_READ && a1 != nullptr && a2 != nullptr && a3 != nullptr) {
    auto *r = static_cast<reads_t *>(arg);
    r->tables.push_back(a1);
    r->cols.push_back(a2);
    r->dbs.push_back(a3);
  }
  return SQLITE_OK;
}

std::string upper_of(const std::string &s) {
  std::string u = s;
  for (char &c : u) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return u;
}

// An identifier's name: quotes taken off, in capitals.
std::string ident_name(const std::string &sql, const tok_t &t) {
  if (t.kind == T_IDENT) return t.up;
  std::string inner = sql.substr(t.b + 1, t.e - t.b - 2);
  char q = sql[t.b];
  std::string out;
  for (size_t i = 0; i < inner.size(); i++) {
    out += inner[i];
    if (q != '[' && inner[i] == q && i + 1 < inner.size() && inner[i + 1] == q) i++;
  }
  return upper_of(out);
}

struct decimal_rewrite_t {
  const std::string &sql;
  const std::vector<tok_t> &toks;
  std::vector<std::string> decimal_cols, floating_cols;  // names in capitals
  std::vector<bool> wrap;        // per token: a leaf that starts there is read as REAL
  std::vector<size_t> wrap_end;  // its last token
  std::vector<std::string> decimal_aliases, floating_aliases;  // result names of such values in subqueries
  std::vector<std::string> *leaves = nullptr;                  // collects the names read as values

  bool is_op(size_t i, const char *op) const {
    return i < toks.size() && toks[i].kind == T_OP && toks[i].up == op;
  }
  bool is_word(size_t i, const char *w) const {
    return i < toks.size() && toks[i].kind == T_IDENT && toks[i].up == w;
  }
  bool named(const std::vector<std::string> &set, const std::string &n) const {
    for (const std::string &c : set)
      if (c == n) return true;
    return false;
  }
  // The token that pairs with the one at i (a token of the pair): forward
  // from an opening one to its closing one, or back (a step of -1, which
  // wraps past 0 and so ends the walk) from a closing one; npos when none.
  using is_t = bool (decimal_rewrite_t::*)(size_t, const char *) const;
  size_t mate(size_t i, is_t is, const char *from, const char *to, size_t step) const {
    int depth = 0;
    for (size_t j = i; j < toks.size(); j += step) {
      if ((this->*is)(j, from)) depth++;
      if ((this->*is)(j, to) && --depth == 0) return j;
    }
    return std::string::npos;
  }
  static constexpr size_t BACK = static_cast<size_t>(-1);
  // The ')' that closes the '(' at i, and the '(' of the ')' at i.
  size_t close_of(size_t i) const { return mate(i, &decimal_rewrite_t::is_op, "(", ")", 1); }
  size_t open_of(size_t i) const { return mate(i, &decimal_rewrite_t::is_op, ")", "(", BACK); }
  // The END of the CASE at i, and the CASE of the END at i.
  size_t end_of(size_t i) const { return mate(i, &decimal_rewrite_t::is_word, "CASE", "END", 1); }
  size_t case_of(size_t i) const { return mate(i, &decimal_rewrite_t::is_word, "END", "CASE", BACK); }
  static bool keyword(const std::string &u) {
    static const char *const words[] = {
        "SELECT", "FROM",   "WHERE", "AS",       "WHEN",      "THEN",    "ELSE",      "END",
        "AND",    "OR",     "IS",    "IN",       "NOT",       "LIKE",    "GLOB",      "MATCH",
        "REGEXP", "ESCAPE", "CASE",  "DISTINCT", "ALL",       "BETWEEN", "GROUP",     "BY",
        "ORDER",  "HAVING", "LIMIT", "OFFSET",   "UNION",     "EXCEPT",  "INTERSECT", "ON",
        "USING",  "JOIN",   "SET",   "VALUES",   "INTO",      "UPDATE",  "DELETE",    "INSERT",
        "WITH",   "ASC",    "DESC",  "COLLATE",  "RETURNING", "ISNULL",  "NOTNULL",   "EXISTS"};
    for (const char *w : words)
      if (u == w) return true;
    return false;
  }
  // A token that can end an operand (so a '-' after it is binary).
  bool ends_operand(size_t i) const {
    const tok_t &t = toks[i];
    if (t.kind == T_OP) return t.up == ")";
    if (t.kind == T_IDENT) return !keyword(t.up) || t.up == "END";
    return true;
  }

  // The first token of the left operand of the binary operator at k (of
  // the precedence of * / %), or npos.
  size_t left_of(size_t k) const {
    size_t i = k;
    for (;;) {
      // An operand ends at i - 1.
      if (i == 0) return std::string::npos;
      size_t j = i - 1;
      const tok_t &t = toks[j];
      size_t start;
      if (is_op(j, ")")) {
        start = open_of(j);
        if (start == std::string::npos) return start;
        if (start > 0 && toks[start - 1].kind == T_IDENT && !keyword(toks[start - 1].up)) start--;  // a call
        if (start > 0 && is_word(start - 1, "EXISTS")) start--;
      } else if (is_word(j, "END")) {
        start = case_of(j);
        if (start == std::string::npos) return start;
      } else if (t.kind == T_IDENT || t.kind == T_QIDENT) {
        if (t.kind == T_IDENT && keyword(t.up)) return std::string::npos;
        start = j;
        if (start >= 1 && is_word(start - 1, "COLLATE")) {
          i = start - 1;  // x COLLATE name: the operand before COLLATE
          continue;
        }
        while (start >= 2 && is_op(start - 1, ".") &&
               (toks[start - 2].kind == T_IDENT || toks[start - 2].kind == T_QIDENT))
          start -= 2;
      } else if (t.kind == T_INT || t.kind == T_REAL || t.kind == T_STRING || t.kind == T_BLOB ||
                 t.kind == T_PARAM) {
        start = j;
      } else {
        return std::string::npos;
      }
      // Prefix operators bind tighter; * / % and || to the left belong too.
      while (start > 0 && (is_op(start - 1, "-") || is_op(start - 1, "+") || is_op(start - 1, "~")) &&
             (start < 2 || !ends_operand(start - 2)))
        start--;
      if (start > 0 && (is_op(start - 1, "*") || is_op(start - 1, "/") || is_op(start - 1, "%") ||
                        is_op(start - 1, "||") || is_op(start - 1, "->") || is_op(start - 1, "->>"))) {
        i = start - 1;
        continue;
      }
      return start;
    }
  }

  // The last token of the right operand of the operator at k, or npos.
  size_t right_of(size_t k) const {
    size_t i = k + 1;
    for (;;) {
      while (is_op(i, "-") || is_op(i, "+") || is_op(i, "~")) i++;
      if (i >= toks.size()) return std::string::npos;
      const tok_t &t = toks[i];
      size_t last;
      if (is_op(i, "(")) {
        last = close_of(i);
      } else if (is_word(i, "CASE")) {
        last = end_of(i);
      } else if (t.kind == T_IDENT && is_op(i + 1, "(")) {
        last = close_of(i + 1);
        if (last != std::string::npos && is_word(last + 1, "FILTER") && is_op(last + 2, "("))
          last = close_of(last + 2);
        if (last != std::string::npos && is_word(last + 1, "OVER"))
          last = is_op(last + 2, "(") ? close_of(last + 2) : last + 2;
      } else if (t.kind == T_IDENT || t.kind == T_QIDENT) {
        if (t.kind == T_IDENT && keyword(t.up)) return std::string::npos;
        last = i;
        while (is_op(last + 1, ".") && last + 2 < toks.size() &&
               (toks[last + 2].kind == T_IDENT || toks[last + 2].kind == T_QIDENT))
          last += 2;
      } else if (t.kind == T_INT || t.kind == T_REAL || t.kind == T_STRING || t.kind == T_BLOB ||
                 t.kind == T_PARAM) {
        last = i;
      } else {
        return std::string::npos;
      }
      if (last == std::string::npos || last >= toks.size()) return std::string::npos;
      while (is_word(last + 1, "COLLATE") && last + 2 < toks.size()) last += 2;
      if (is_op(last + 1, "||") || is_op(last + 1, "->") || is_op(last + 1, "->>")) {
        i = last + 2;
        continue;
      }
      return last;
    }
  }

  // Functions whose value is their argument's, so a decimal stays one.
  static bool passes_value(const std::string &f) {
    static const char *const names[] = {
        "SUM", "AVG",    "TOTAL",  "MIN",      "MAX", "ABS",  "ROUND",       "COALESCE",   "IFNULL",
        "IIF", "NULLIF", "LIKELY", "UNLIKELY", "LAG", "LEAD", "FIRST_VALUE", "LAST_VALUE", "NTH_VALUE"};
    for (const char *n : names)
      if (f == n) return true;
    return false;
  }

  // Marks the decimal columns read in tokens [b, e] (as values of the
  // expression, not inside a function that makes something else of them);
  // *decimal and *floating tell what the range reads.
  void scan(size_t b, size_t e, bool as_value, bool mark, bool *decimal, bool *floating, int depth = 0) {
    // Calls nested deeper are not looked into: the frames on a connection
    // thread's stack stay few.
    if (depth > 200) return;
    for (size_t i = b; i <= e && i < toks.size(); i++) {
      const tok_t &t = toks[i];
      if (t.kind == T_REAL) {
        if (as_value) *floating = true;
        continue;
      }
      if (t.kind == T_IDENT && is_op(i + 1, "(")) {
        size_t close = close_of(i + 1);
        if (close == std::string::npos || close > e) return;
        if (t.up == "CAST") {
          // Cast to a decimal: the cast value is the decimal.
          size_t as = i + 2;
          int paren = 0;
          for (; as < close; as++) {
            if (is_op(as, "(")) paren++;
            if (is_op(as, ")")) paren--;
            if (paren == 0 && is_word(as, "AS")) break;
          }
          std::string target = as + 1 < close ? toks[as + 1].up : "";
          if (as_value && (target == "NUMERIC" || target == "DECIMAL" || target == "MONEY")) {
            *decimal = true;
            if (mark) wrap[i] = true, wrap_end[i] = close;
          }
          if (as_value && (target == "REAL" || target == "DOUBLE" || target == "FLOAT")) *floating = true;
          scan(i + 2, as, false, mark, decimal, floating, depth + 1);
        } else {
          scan(i + 2, close - 1, as_value && passes_value(t.up), mark, decimal, floating, depth + 1);
        }
        i = close;
        continue;
      }
      if (t.kind != T_IDENT && t.kind != T_QIDENT) continue;
      if (t.kind == T_IDENT && keyword(t.up)) continue;
      if (i > 0 && (is_word(i - 1, "AS") || is_word(i - 1, "COLLATE") || is_word(i - 1, "FROM") ||
                    is_word(i - 1, "JOIN") || is_word(i - 1, "INTO") || is_word(i - 1, "UPDATE")))
        continue;
      // A qualified name: its last part names the column.
      size_t last = i;
      while (is_op(last + 1, ".") && last + 2 < toks.size() &&
             (toks[last + 2].kind == T_IDENT || toks[last + 2].kind == T_QIDENT))
        last += 2;
      if (is_op(last + 1, "(")) {
        i = last;
        continue;
      }
      std::string n = ident_name(sql, toks[last]);
      if (as_value && leaves != nullptr && !named(*leaves, n)) leaves->push_back(n);
      if (as_value && named(decimal_aliases, n)) *decimal = true;
      if (as_value && named(floating_aliases, n)) *floating = true;
      if (as_value && named(decimal_cols, n)) {
        *decimal = true;
        if (mark && !wrap[i]) wrap[i] = true, wrap_end[i] = last;
      }
      if (as_value && named(floating_cols, n)) *floating = true;
      i = last;
    }
  }
};

struct edit_t {
  size_t at = 0;
  int kind = 0;     // 0 a closing text, 1 a replacement, 2 an opening text
  size_t span = 0;  // the bytes the bracket encloses
  size_t cut = 0;   // bytes replaced
  std::string text;
};

}  // namespace

namespace {

// The types of the items of `arm` (known[i] false where an item cannot be
// read), the columns they read typed by SQLite from `probe_head` + the list
// + the references + `probe_tail`, which then has `probe_cols` columns and
// the references after them.
void arm_types(sqlite3 *db, const std::string &sql, const std::vector<tok_t> &toks, const arm_t &arm,
               const std::string &probe_head, const std::string &probe_tail, size_t probe_cols,
               std::vector<xtype_t> *types, std::vector<bool> *known) {
  const std::vector<item_t> &items = arm.items;
  types->assign(items.size(), xtype_t());
  known->assign(items.size(), false);
  // First pass: the column references of every item.
  std::vector<std::string> refs;
  parser_t first{sql, toks, 0, 0, false, &refs, nullptr, 0};
  std::vector<size_t> refs_before(items.size() + 1, 0);
  std::vector<bool> readable(items.size(), false);
  for (size_t i = 0; i < items.size(); i++) {
    refs_before[i] = refs.size();
    xtype_t t;
    readable[i] = !items[i].star && parse_item(&first, items[i], &t);
    if (!readable[i]) refs.resize(refs_before[i]);
  }
  refs_before[items.size()] = refs.size();
  // Their declared types: the statement with the references as extra columns.
  std::vector<xtype_t> ref_types(refs.size());
  if (!refs.empty()) {
    std::string probe = probe_head + sql.substr(arm.select, arm.list_end - arm.select);
    for (const std::string &r : refs) probe += ", " + r;
    probe += probe_tail;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, probe.c_str(), static_cast<int>(probe.size()), &st, nullptr) == SQLITE_OK &&
        st != nullptr && static_cast<size_t>(sqlite3_column_count(st)) == probe_cols + refs.size()) {
      for (size_t k = 0; k < refs.size(); k++) {
        const char *decl = sqlite3_column_decltype(st, static_cast<int>(probe_cols + k));
        const char *origin = sqlite3_column_origin_name(st, static_cast<int>(probe_cols + k));
        if (decl != nullptr)
          ref_types[k] = of_decl(decl);
        else if (origin != nullptr && strcasecmp(origin, "rowid") == 0)
          ref_types[k] = of_decl("BIGINT");  // a row's own number
      }
    }
    sqlite3_finalize(st);
  }
  // Second pass: the types.
  parser_t second{sql, toks, 0, 0, false, nullptr, &ref_types, 0};
  for (size_t i = 0; i < items.size(); i++) {
    if (!readable[i]) continue;
    second.ref_next = refs_before[i];
    (*known)[i] = parse_item(&second, items[i], &(*types)[i]);
  }
}

}  // namespace

void ts_expr_types(sqlite3 *db, const std::string &sql, size_t ncols, std::vector<ts_col_t> *cols,
                   std::vector<bool> *typed, bool *compound) {
  cols->assign(ncols, ts_col_t());
  typed->assign(ncols, false);
  std::vector<tok_t> toks = tokenize(sql);
  std::vector<arm_t> arms;
  bool read = select_arms(toks, sql.size(), &arms);
  if (compound != nullptr) *compound = arms.size() > 1 || (!read && !arms.empty());
  if (!read) return;
  const arm_t &head = arms[0];
  if (arms.size() == 1) {
    const std::vector<item_t> &items = head.items;
    // Result column i is item i counted from the front up to a star, and from
    // the back after it.
    size_t stars = 0;
    for (const item_t &it : items) stars += it.star ? 1 : 0;
    if (stars == 0 && items.size() != ncols) return;
    std::vector<xtype_t> types;
    std::vector<bool> known;
    arm_types(db, sql, toks, head, sql.substr(0, head.select), sql.substr(head.list_end), ncols, &types,
              &known);
    for (size_t i = 0; i < items.size(); i++) {
      if (!known[i]) continue;
      // Which result column this item is.
      size_t col = i;
      bool after_star = false;
      for (size_t j = 0; j < i; j++) after_star = after_star || items[j].star;
      if (after_star) col = ncols - (items.size() - i);
      if (col >= ncols) continue;
      (*typed)[col] = final_col(types[i], &(*cols)[col]);
    }
    return;
  }
  // A compound: each SELECT typed on its own (with the common tables before
  // the first), and each column takes what every SELECT's value fits in.
  std::vector<xtype_t> joined(ncols);
  std::vector<bool> all(ncols, true);
  for (const arm_t &arm : arms) {
    if (arm.items.size() != ncols) return;
    for (const item_t &it : arm.items)
      if (it.star) return;
    std::vector<xtype_t> types;
    std::vector<bool> known;
    arm_types(db, sql, toks, arm, sql.substr(0, head.select),
              sql.substr(arm.list_end, arm.end - arm.list_end), ncols, &types, &known);
    for (size_t c = 0; c < ncols; c++) {
      all[c] = all[c] && known[c];
      joined[c] = &arm == &head ? types[c] : join(joined[c], types[c]);
    }
  }
  for (size_t c = 0; c < ncols; c++)
    if (all[c]) (*typed)[c] = final_col(joined[c], &(*cols)[c]);
}

void ts_expr_register(sqlite3 *db) {
  sqlite3_create_function(db, DECIMAL_MOD, 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, decimal_mod_fn,
                          nullptr, nullptr);
}

std::string ts_expr_decimal_ops(sqlite3 *db, const std::string &sql, std::vector<std::string> *names) {
  // Most statements hold neither operator: they are not tokenized.
  if (sql.find_first_of("/%") == std::string::npos) return sql;
  std::vector<tok_t> toks = tokenize(sql);
  bool any = false;
  for (const tok_t &t : toks) any = any || (t.kind == T_OP && (t.up == "/" || t.up == "%"));
  if (!any || toks.empty()) return sql;
  // A view, trigger or index keeps its text as written: it is stored.
  size_t what = toks.size() > 1 && (toks[1].up == "TEMP" || toks[1].up == "TEMPORARY") ? 2 : 1;
  if (toks[0].up == "ALTER" || (toks[0].up == "CREATE" && what < toks.size() && toks[what].up != "TABLE"))
    return sql;
  // The columns the statement reads and their declared types.
  reads_t reads;
  sqlite3_stmt *st = nullptr;
  sqlite3_set_authorizer(db, read_auth, &reads);
  int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr);
  sqlite3_set_authorizer(db, nullptr, nullptr);
  if (rc != SQLITE_OK || st == nullptr) {
    sqlite3_finalize(st);
    return sql;
  }
  std::vector<std::string> original;
  int ncols = sqlite3_column_count(st);
  for (int i = 0; i < ncols; i++) {
    const char *n = sqlite3_column_name(st, i);
    original.push_back(n != nullptr ? n : "");
  }
  sqlite3_finalize(st);
  decimal_rewrite_t w{
      sql, toks, {},     {}, std::vector<bool>(toks.size(), false), std::vector<size_t>(toks.size(), 0),
      {},  {},   nullptr};
  for (size_t i = 0; i < reads.cols.size(); i++) {
    const char *decl = nullptr;
    if (sqlite3_table_column_metadata(db, reads.dbs[i].c_str(), reads.tables[i].c_str(),
                                      reads.cols[i].c_str(), &decl, nullptr, nullptr, nullptr,
                                      nullptr) != SQLITE_OK ||
        decl == nullptr || !ts_decl_known(decl))
      continue;
    ts_col_t c;
    ts_describe_decl(decl, "", &c);
    std::string n = upper_of(reads.cols[i]);
    if (c.type == SQL_NUMERIC || c.type == SQL_MONEY) w.decimal_cols.push_back(n);
    if (c.type == SQL_REAL || c.type == SQL_DOUBLE) w.floating_cols.push_back(n);
  }
  // Names the operands read that no table has, such as the result names of
  // a subquery or common table: the expressions that define them read their
  // decimals as decimals too, and count as decimals themselves.
  struct alias_t {
    std::string name;
    size_t b = 0, e = 0;  // the defining expression's tokens
    bool done = false;
  };
  std::vector<alias_t> aliases;
  // The last token of an item's expression, before its alias if it has one.
  auto expr_last = [&](const item_t &it, std::string *alias) -> size_t {
    size_t last = it.e - 1;
    if (it.e - it.b < 2) return last;
    const tok_t &t = toks[last];
    if ((t.kind != T_IDENT && t.kind != T_QIDENT) || (t.kind == T_IDENT && w.keyword(t.up))) return last;
    size_t before = it.e - 2;
    if (is_word_tok(toks[before], "AS")) {
      if (before == it.b) return last;
      before--;
    } else if (toks[before].kind == T_OP
                   ? toks[before].up != ")"
                   : toks[before].kind == T_IDENT && w.keyword(toks[before].up) && toks[before].up != "END") {
      return last;
    }
    *alias = ident_name(sql, t);
    return before;
  };
  for (size_t i = 0; i < toks.size(); i++) {
    if (!is_word_tok(toks[i], "SELECT")) continue;
    std::vector<item_t> items;
    size_t list_end = 0, stop = 0;
    if (!select_list(toks, i, &items, &list_end, &stop)) continue;
    // A common table's own column names: name (a, b) AS (SELECT ...).
    std::vector<std::string> named_cols;
    if (i >= 4 && is_op_tok(toks[i - 1], "(") && is_word_tok(toks[i - 2], "AS") &&
        is_op_tok(toks[i - 3], ")")) {
      size_t open = w.open_of(i - 3);
      for (size_t k = open + 1; open != std::string::npos && k < i - 3; k += 2)
        named_cols.push_back(ident_name(sql, toks[k]));
    }
    for (size_t k = 0; k < items.size(); k++) {
      std::string alias;
      size_t last = expr_last(items[k], &alias);
      if (k < named_cols.size()) alias = named_cols[k];
      if (!alias.empty() && !items[k].star) aliases.push_back({alias, items[k].b, last, false});
    }
  }
  std::vector<std::string> leaves;
  w.leaves = &leaves;
  for (size_t k = 0; k < toks.size(); k++) {
    if (!(w.is_op(k, "/") || w.is_op(k, "%"))) continue;
    size_t lb = w.left_of(k), re = w.right_of(k);
    if (lb == std::string::npos || re == std::string::npos) continue;
    bool decimal = false, floating = false;
    w.scan(lb, re, true, false, &decimal, &floating);
  }
  for (bool more = true; more;) {
    more = false;
    for (alias_t &a : aliases) {
      if (a.done || !w.named(leaves, a.name)) continue;
      bool decimal = false, floating = false;
      w.scan(a.b, a.e, true, true, &decimal, &floating);
      a.done = more = true;
    }
  }
  w.leaves = nullptr;
  // Which of them are decimals, through any number of subqueries.
  for (bool more = true; more;) {
    more = false;
    for (const alias_t &a : aliases) {
      if (!a.done) continue;
      bool decimal = false, floating = false;
      w.scan(a.b, a.e, true, false, &decimal, &floating);
      if (decimal && !w.named(w.decimal_aliases, a.name)) w.decimal_aliases.push_back(a.name), more = true;
      if (floating && !w.named(w.floating_aliases, a.name)) w.floating_aliases.push_back(a.name), more = true;
    }
  }
  std::vector<edit_t> edits;
  for (size_t k = 0; k < toks.size(); k++) {
    if (!(w.is_op(k, "/") || w.is_op(k, "%"))) continue;
    size_t lb = w.left_of(k), re = w.right_of(k);
    if (lb == std::string::npos || re == std::string::npos) continue;
    bool decimal = false, floating = false;
    bool div = toks[k].up == "/";
    w.scan(lb, k - 1, true, div, &decimal, &floating);
    w.scan(k + 1, re, true, div, &decimal, &floating);
    if (div || !(decimal || floating)) continue;
    size_t b = toks[lb].b, e = toks[re].e;
    edits.push_back({b, 2, e - b, 0, std::string(DECIMAL_MOD) + "("});
    edits.push_back({toks[k].b, 1, 0, toks[k].e - toks[k].b, ", "});
    edits.push_back({e, 0, e - b, 0, ")"});
  }
  for (size_t i = 0; i < toks.size(); i++) {
    if (!w.wrap[i]) continue;
    size_t b = toks[i].b, e = toks[w.wrap_end[i]].e;
    edits.push_back({b, 2, e - b, 0, "CAST("});
    edits.push_back({e, 0, e - b, 0, " AS REAL)"});
  }
  if (edits.empty()) return sql;
  std::sort(edits.begin(), edits.end(), [](const edit_t &x, const edit_t &y) {
    if (x.at != y.at) return x.at < y.at;
    if (x.kind != y.kind) return x.kind < y.kind;
    return x.kind == 0 ? x.span < y.span : x.span > y.span;  // inner brackets inside
  });
  std::string out;
  size_t from = 0;
  for (const edit_t &ed : edits) {
    out.append(sql, from, ed.at - from);
    out += ed.text;
    from = ed.at + ed.cut;
  }
  out.append(sql, from, std::string::npos);
  // A text that a misreading broke runs as it was written.
  rc = sqlite3_prepare_v2(db, out.c_str(), static_cast<int>(out.size()), &st, nullptr);
  bool ok = rc == SQLITE_OK && st != nullptr && sqlite3_column_count(st) == ncols;
  sqlite3_finalize(st);
  if (!ok) return sql;
  *names = original;
  return out;
}
