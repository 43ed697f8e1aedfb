// Pictures of the head-up display: the tachometer dial ("tach.png": 0 rpm at -135 degrees, 8000
// straight up, 16000 at +135, as the needle turns), the 3 x 3 sheet of gear symbols ("shifter.png",
// gear g in column g mod 3 and row g div 3 from the top), the pit board ("pitboard.png", the board
// filling the rows the display shows) and the title picture ("title.png", 2 : 1).
#pragma once

#include <string>

#include "output.h"
#include "picture.h"

// Needle angle of an engine speed, clockwise from straight up, in radians.
double tach_angle(double rpm);

bool hud_write(Output* out, const std::string& archive);

// The desktop icon: a size x size RGBA badge (the rider over a jump at dusk), transparent outside.
Pic icon_picture(int size);
