// Sanitized builds of the MPI programs only. Open MPI's plugins keep allocations until the
// process ends and are unloaded before the leak report, which then blames code it cannot name;
// leak detection is off for these programs, every other check of the sanitizers stays on.
extern "C" const char *__asan_default_options() { return "detect_leaks=0"; }
