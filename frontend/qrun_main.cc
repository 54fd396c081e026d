/*
 * Prepares the process for sockets and TLS, prints the usage text and checks the row count given
 * with -m. The usage text and a refused count both go to qrun_errfp and lead to program_exit(1).
 */
#include "frontend/qrun_main.h"

#include <signal.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/qrun_exit.h"
#include "frontend/qrun_state.h"
#include "net/sockets/bqnssl.h"
#include "public/generic/tpe_config.h"

void netlib_startup() {
  // Sockets report a closed peer as an error; TLS writes with write(), so the
  // signal must not end the process.
  signal(SIGPIPE, SIG_IGN);
  bqnssl_init();
  // Runs on exit() or a return from main, not when a signal ends the process.
  atexit(netlib_atexit_cleanup);
}

void qrun_usage(int, char **argv) {
  const char *prog = argv != nullptr && argv[0] != nullptr ? argv[0] : "qrun";
  char user[TPE_CFG_TEXT_MAX + 1] = {};
  // The configured user only fills in the example line; if it cannot be read, the example shows an
  // empty name.
  if (tpe_get_config(" ", TPE_CFG_DEFAULT_USER, sizeof user, user) != 0) user[0] = '\0';
  for (char *p = user; *p != '\0'; p++) *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
  FILE *e = qrun_errfp;
  fprintf(e,
          "Usage:   %s [-s<script>] [-u username] [-a passwd] [-S BASIC|<cert filename>] "
          "[<port@ipaddress:databasename>]\n",
          prog);
  fprintf(e, "Example: %s [-s<script>] [-u %s]    [-a RIZEV]  [-S BASIC] [6597@localhost:bquillSQL]\n", prog,
          user);
  fprintf(e, "\nMore:");
  fprintf(e, "\nSyntax: %s [options] port@ipaddress:databasename\n", prog);
  fprintf(e, "\nValid options:\n");
  fprintf(e, "      -h \t\thelp\n");
  fprintf(e, "      -s Script\t\tUTF8 format\n");
  fprintf(e, "      -w \t\tScript and Display in UNICODE format\n");
  fprintf(e, "      -u Username\tidentifiable to the DBMS\n");
  fprintf(e, "      -a Password\tfor authentication\n");
  fprintf(e, "      -m n\t\tFetch n number of rows at a time from server\n");
  fprintf(e, "      -d   \t\tDisable printing the resultset\n");
  fprintf(e, "      -n \t\tfor disabling the prompt\n");
  fprintf(e, "      -S \t\tforce use of SSL protocol\n");
  program_exit(1);
}

// A missing value counts as empty, and so as zero.
int32_t qrun_check_fetch_rows(const char *text) {
  if (text == nullptr) text = "";
  const char *message = nullptr;
  // Ten digits at most also keep the value small enough for a double to hold exactly, so the range
  // check below is exact.
  if (strlen(text) > 10) {
    message = "Value of -m option can not exceed 10 digits\n";
  } else if (text[0] == '-') {
    message = "Value of -m option can not be negative\n";
  } else {
    for (const char *p = text; *p != '\0'; p++) {
      // Refuses signs, points and blanks as well: "+5" and "1.5" both stop here.
      if (*p < '0' || *p > '9') {
        message = "Value of -m option can not be non-numeric\n";
        break;
      }
    }
  }
  if (message == nullptr) {
    double value = strtod(text, nullptr);
    // Must come before the cast, since converting a double outside the int32_t range is undefined.
    // "3000000000" has ten digits and is caught only here.
    if (value > 2147483647.0) {
      fprintf(qrun_errfp, "Value of -m option can not exceed %d\n", 2147483647);
      program_exit(1);
      return -1;
    }
    // Catches "000" as well as an empty text, for which strtod returns 0.
    if (static_cast<int32_t>(value) == 0) message = "Value of -m option can not be zero\n";
    if (message == nullptr) return static_cast<int32_t>(value);
  }
  fputs(message, qrun_errfp);
  program_exit(1);
  return -1;
}
