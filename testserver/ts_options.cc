// The command line of qrun-testserver.
#include "testserver/ts_options.h"

#include <cstdio>
#include <cstdlib>

namespace {

// A fault name the server acts on; a misspelt one would otherwise start a
// server without the fault and let a test pass for the wrong reason.
bool known_fault(const std::string &name) {
  static const char *const names[] = {
      "close-mid-answer", "exit-20217",     "fetch-error-rowcount", "idcase-empty",  "legacy-exec",
      "logon-kind1",      "logon-kind3",    "logon-length",         "logon-md5",     "logon-refuse1",
      "logon-refuse2",    "logon-version3", "netinit-status",       "nodename-error"};
  for (const char *n : names) {
    if (name == n) return true;
  }
  // "delay:" needs one to seven digits after it: "delay:250" passes, "delay:" and "delay:-5" do
  // not. The cap keeps the number within an int when ts_server_start() reads it with atoi.
  if (name.compare(0, 6, "delay:") != 0 || name.size() == 6) return false;
  for (size_t i = 6; i < name.size(); i++) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return name.size() <= 6 + 7;  // at most 9,999,999 ms
}

}  // namespace

// Fills `opts` as it goes, so after a 2 it may be partly set. A repeated option overrides the
// earlier one, except --user and --fault, which add up. Files are only named here; the server
// opens them at its start.
int32_t ts_parse_args(int argc, char **argv, ts_options_t *opts) {
  auto usage = [] {
    fprintf(stderr,
            "usage: qrun-testserver --port N [--db FILE] [--init FILE.sql] --user NAME:PASSWORD ...\n"
            "       [--logon sha512|dh] [--tls-cert FILE --tls-key FILE] [--same-host on|off|refuse]\n"
            "       [--byte-order native|big] [--peer-version 1401|1400|1399] [--cap-bit0]\n"
            "       [--fault NAME] ... [--log FILE] [--awake-us N]\n");
    return 2;
  };
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    // Takes the next argument and moves i past it. It does not look at the text, so in "--db
    // --log" the database is named "--log".
    auto value = [&](std::string *v) {
      if (i + 1 >= argc) return false;
      *v = argv[++i];
      return true;
    };
    std::string v;
    // The one option without a value, so it has to be handled before value() consumes the next
    // argument.
    if (a == "--cap-bit0") {
      opts->cap_bit0 = true;
      continue;
    }
    if (!value(&v)) return usage();
    if (a == "--port") {
      char *end = nullptr;
      long p = strtol(v.c_str(), &end, 10);
      // A non-zero *end means text was left over, as in "80x". A number too big for long comes
      // back as the largest long and fails the range test.
      if (*end != 0 || p < 0 || p > 65535) return usage();
      opts->port = static_cast<int32_t>(p);
    } else if (a == "--db") {
      opts->db = v;
    } else if (a == "--init") {
      opts->init_sql = v;
    } else if (a == "--user") {
      // The user's salt and hash are made here, so they differ from one start to the next.
      if (!ts_user_add(&opts->users, v)) return usage();
    } else if (a == "--logon") {
      if (v == "sha512")
        opts->logon = TS_LOGON_SHA512;
      else if (v == "dh")
        opts->logon = TS_LOGON_DH;
      else
        return usage();
    } else if (a == "--tls-cert") {
      opts->tls_cert = v;
    } else if (a == "--tls-key") {
      opts->tls_key = v;
    } else if (a == "--same-host") {
      if (v != "on" && v != "off" && v != "refuse") return usage();
      opts->same_host = v;
    } else if (a == "--byte-order") {
      if (v == "native")
        opts->flag = 0;
      else if (v == "big")
        opts->flag = 1;
      else
        return usage();
    } else if (a == "--peer-version") {
      if (v != "1401" && v != "1400" && v != "1399") return usage();
      // Only the three texts checked above reach atoi.
      opts->peer_version = atoi(v.c_str());
    } else if (a == "--fault") {
      if (!known_fault(v)) return usage();
      opts->faults.push_back(v);
    } else if (a == "--log") {
      opts->log_path = v;
    } else if (a == "--awake-us") {
      char *end = nullptr;
      long us = strtol(v.c_str(), &end, 10);
      // At most one second; ts_server_start() turns it into nanoseconds.
      if (*end != 0 || us < 0 || us > 1000000) return usage();
      opts->awake_us = static_cast<int32_t>(us);
    } else {
      return usage();
    }
  }
  return 0;
}
