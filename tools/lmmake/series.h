// The points series the game ships: an outdoor series of two-moto rounds on the valley and the test
// pad, and a stadium series on the arena. Each is a ".series" text file (title, robots, events with
// their tracks, lengths and points tables).
#pragma once

#include <string>

#include "output.h"

void series_write(Output* out, const std::string& archive);
