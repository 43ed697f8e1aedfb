#include "physics/erosion.h"

// The erosion module fills these in.
void wheel_erosion_step(WheelErosion*, BikeWheel*) {}
void erosion_apply(const float*, float) {}
