#include "render/roost.h"

// The particle module fills these in.
void roost_reset() {}
void roost_emit(BikeWheel*, bool, int, float) {}
void roost_step() {}
