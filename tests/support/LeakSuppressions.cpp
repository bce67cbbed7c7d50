// Under LeakSanitizer: the system's font library keeps a few allocations for the life of the
// process, which are not the window's to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
