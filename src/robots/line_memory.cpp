#include "robots/line_memory.h"

// The robot driver keeps a ring of recent line points per rider; it comes with the robots.
void robot_line_memory_clear(int) {}
