// What the rider physics asks of the robots and the line library to find the course ahead of a
// rider. The robot driver and the line library answer; until they run no rider is a robot and no
// segment has a line.
#pragma once

struct LinePoint;

bool rider_is_robot(int rider);
// The point of the path a robot follows at its current path position; false when that position lies
// outside its path (or the rider is no robot).
bool robot_path_point(int rider, float out[3]);
// The best recorded line of a running segment number: among its lines the first that has points and
// the lowest recording time. Null with count 0 when the segment has none.
const LinePoint* segment_best_line(int segment, int* count);
