// Terrain erosion: wheels dig the ground. What the world tick calls; the erosion module fills these in
// and until then the ground never changes.
#pragma once

struct BikeWheel;
struct WheelErosion;

// After the world step, for each wheel of a locally simulated bike: gathers where it pushed the ground.
void wheel_erosion_step(WheelErosion* record, BikeWheel* wheel);
// Deforms the ground from the queued marks with strength (amount / 1024); marks near protect (x, y, z)
// are deferred; protect may be null.
void erosion_apply(const float* protect, float strength);
