#include "robots/line_memory.h"

#include <algorithm>

#include "common/sim.h"
#include "robots/robot.h"

// A knocked bike leaves its line: the lines of the remembered segments are neither credited nor charged.
void robot_line_memory_clear(int rider)
{
    if (rider < 0 || rider >= MAX_RIDERS) return;
    int* ring = robot_states[rider].line_ring;
    std::fill(ring, ring + 4, 0);
}
