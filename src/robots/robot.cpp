#include "robots/robot.h"

// The robot driver fills these in.
void robot_set_personality(Bike*, const char*) {}
void robot_control(Bike*) {}
