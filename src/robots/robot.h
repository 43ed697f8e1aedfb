// Robot control: what the world tick and race set-up call of the robot driver. The driver fills these
// in; until then a robot keeps the inputs its bike was reset with and stands at the gate.
#pragma once

struct Bike;

// Personality by name ("ash", "birch", "cedar", "tester").
void robot_set_personality(Bike* bike, const char* name);
// Writes the bike's control inputs for this step.
void robot_control(Bike* bike);
