// The sanitizers' settings for every program of a sanitized build, read by
// their runtimes at start-up. Built in rather than handed over in the
// environment: ctest passes a discovered test case only the first of several
// variables, and every program a test starts would need them passed on
// again. A variable set in the environment still wins.

extern "C" {

const char* __asan_default_options() {
  return "detect_leaks=1:abort_on_error=0";
}

// The toolkits' own caches, kept until exit, are no leak of Quillpost's.
const char* __lsan_default_options() {
  return "suppressions=" QUILLPOST_LSAN_SUPPRESSIONS;
}

const char* __ubsan_default_options() {
  return "print_stacktrace=1:halt_on_error=1";
}

}  // extern "C"
