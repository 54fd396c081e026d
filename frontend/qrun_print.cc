#include "frontend/qrun_print.h"

#include <cstdio>

#include "frontend/qrun_lex.h"
#include "frontend/qrun_state.h"

int qrun_print(const char *text, int16_t mode) {
  if (text == nullptr) text = "";
  switch (mode) {
    case 0:
    case 3:
      fputs(text, qrun_outfp);
      break;
    case 1:
      qrun_text_reset();
      break;
    default:
      break;
  }
  return 1;
}
