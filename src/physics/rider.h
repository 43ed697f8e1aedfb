// The rider's items of the bike step: the springs that hold him in his seat, crash detection and
// handling, the back-up and automatic-dab aids, the dab and the rider animation (feet). bike_step calls
// them at their places in its order.
#pragma once

struct Bike;
struct Terrain;

// Two soft springs that pull the rider body to the seat point along the frame's y and z axes (made
// every step, also while crashed), and the rider mount's damping along its axis 1.
void rider_springs(Bike* bike);
// Starts a crash when the rider is thrown too hard. bike_step calls it only while riding and not in
// arcade mode.
void crash_check(Bike* bike);
// While crashed: the ropes to the bars, the recovery pull and the re-seating.
void crash_update(Bike* bike);
// Backing up and the automatic dab; may override the dab and brake inputs for this step only.
void assist_step(Bike* bike, const Terrain* t);
// The foot put down, holding a slow bike up and turning a fallen one towards the course.
void dab_step(Bike* bike, const Terrain* t);
// The rider animation: feet on the pegs, lowered by the dab, or free while crashed.
void feet_step(Bike* bike);
