// Every test binary has the layers connected as the game has them once started (game messages in
// the message ring, for one), and its leak check passes over the system libraries' own blocks (D-Bus,
// the GL driver; see common/system_leaks.h).
#include "app/attach.h"
#include "common/system_leaks.h"

extern "C" __attribute__((weak, used)) const char* __lsan_default_suppressions() { return SYSTEM_LEAK_SUPPRESSIONS; }

namespace {
const bool attached = (app_attach(), true);
}
