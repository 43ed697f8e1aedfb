// Every test binary has the layers connected as the game has them once started (game messages in
// the message ring, for one).
#include "app/attach.h"

namespace {
const bool attached = (app_attach(), true);
}
