#include "app/startup.h"
#include "common/system_leaks.h"

// Read by LeakSanitizer in the sanitizer build only: the system libraries' blocks are passed over
// without a word, so the game's standard error stays what it says.
extern "C" __attribute__((weak, used)) const char* __lsan_default_suppressions() { return SYSTEM_LEAK_SUPPRESSIONS; }
extern "C" __attribute__((weak, used)) const char* __lsan_default_options() { return "print_suppressions=0"; }

int main(int argc, char** argv) { return loamster_main(argc, argv); }
