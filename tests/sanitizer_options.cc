// Sanitizer settings built into every test program of the sanitizer build, so
// that running a test program or ctest by hand behaves as the test script
// does: the allocation-failure tests need a null result rather than a report.
// Settings given in ASAN_OPTIONS or UBSAN_OPTIONS still take precedence.

extern "C" const char *__asan_default_options() {
  return "detect_leaks=1:allocator_may_return_null=1:strict_string_checks=1";
}

extern "C" const char *__ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
