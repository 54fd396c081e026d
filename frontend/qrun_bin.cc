// The qrun program: everything lives in the front-end library.
#include "frontend/qrun_session.h"

int main(int argc, char **argv) { return qrun_main(argc, argv); }
