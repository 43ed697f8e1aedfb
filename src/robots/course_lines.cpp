/*
 * Answers the rider physics from the robot tables and the line library. A rider counts as a robot
 * when its personality is positive. Its path point blends the two path points around its
 * fractional nearest position, and a segment's best line is the one with the lowest recording
 * time.
 */
#include "robots/course_lines.h"

#include <cmath>

#include "common/line_point.h"
#include "common/sim.h"
#include "physics/bike.h"
#include "robots/line_library.h"
#include "robots/robot.h"

bool rider_is_robot(int rider) { return rider >= 0 && rider < MAX_RIDERS && robot_states[rider].personality > 0; }

bool robot_path_point(int rider, float out[3])
{
    if (!rider_is_robot(rider) || !robot_states[rider].bike) return false;
    const Bike* bike = robot_states[rider].bike;
    float u = robot_nearest_path_position(bike);
    const GrowList<LinePoint>& path = bike->robot_path;
    // Example: u = 2.25 on a five-point path blends points 2 and 3 by 0.25. At u = 4 the last
    // point serves as both ends.
    if (u < 0 || path.count == 0 || u > float(path.count - 1)) return false;
    int i = int(u);
    int j = i + 1 < path.count ? i + 1 : i;
    float f = u - float(i);
    out[0] = path[i].x + (path[j].x - path[i].x) * f;
    out[1] = path[i].y + (path[j].y - path[i].y) * f;
    out[2] = path[i].z + (path[j].z - path[i].z) * f;
    return true;
}

const LinePoint* segment_best_line(int segment, int* count)
{
    *count = 0;
    const LineSegment* seg = line_segment(segment);
    if (!seg) return nullptr;
    const RobotLine* best = nullptr;
    for (const RobotLine& l : seg->lines)
        if (l.point_count > 0 && (!best || l.rec_time1 < best->rec_time1)) best = &l;
    if (!best) return nullptr;
    *count = best->point_count;
    return best->points;
}
