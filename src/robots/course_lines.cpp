#include "robots/course_lines.h"

#include "common/line_point.h"

// The robot driver and the line library fill these in.
bool rider_is_robot(int) { return false; }

bool robot_path_point(int, float*) { return false; }

const LinePoint* segment_best_line(int, int* count)
{
    *count = 0;
    return nullptr;
}
