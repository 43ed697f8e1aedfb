// The point of the course a little ahead of a rider, which a fallen bike is turned towards: a robot's
// followed path, else the best recorded line of the rider's segment, else his next timing gate.
#pragma once

struct Bike;
struct LinePoint;

// false when there is no course to point at (no path, line or timing).
bool course_point_ahead(const Bike* bike, float out[3]);

// One recorded line: count points (0 when the segment has none).
struct LineView {
    const LinePoint* points;
    int count;
};
// On the lines of the rider's segment and the next two, the point four points past the one nearest
// to `from`, moving on to the next segment when the nearest is the last point of its line (once at
// most). false when the line searched has fewer than 2 points or its nearest point is its last.
bool line_point_ahead(const LineView lines[3], const float from[3], float out[3]);
// The centre of the checkpoint at the rider's next sequence position; false without timing.
bool next_gate_centre(int gate_progress, float out[3]);
