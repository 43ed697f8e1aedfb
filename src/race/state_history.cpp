#include "race/state_history.h"

// The history module fills these in.
void history_clear() {}
void set_from_history(int, int) {}
