/*
 * Maps token codes to their names through a table generated from the token list, so code 258 reads
 * index 1 and gives "ADD".
 */
#include "frontend/lang/qrun_tokens.h"

const char *const qrun_token_names[qrun_tok::LAST - qrun_tok::FIRST + 2] = {
#define QRUN_TOKEN_NAME(name, code) #name,
    QRUN_TOKEN_LIST(QRUN_TOKEN_NAME)
#undef QRUN_TOKEN_NAME
        "-unknown-",
};

const char *qrun_token_name(int32_t code) {
  if (code == 0) return "$end";
  if (code < qrun_tok::FIRST || code > qrun_tok::LAST)
    return qrun_token_names[qrun_tok::LAST - qrun_tok::FIRST + 1];
  return qrun_token_names[code - qrun_tok::FIRST];
}
