#include "app/startup.h"
#include "common/system_leaks.h"

// Read by LeakSanitizer in the sanitizer build only.
extern "C" __attribute__((weak, used)) const char* __lsan_default_suppressions() { return SYSTEM_LEAK_SUPPRESSIONS; }

int main(int argc, char** argv) { return loamster_main(argc, argv); }
