// A robot's memory of the line it was following; cleared when its bike is knocked off the line.
#pragma once

void robot_line_memory_clear(int rider);
