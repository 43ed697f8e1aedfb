/*
 * Finds an aim point ahead of a bike. A robot rider asks robot_path_point, while a human rider is
 * searched on the best lines of his gate segment and the next two, starting from the frame body's
 * position. Whenever either of these fails, the centre of the next timing checkpoint is used.
 */
#include "race/course_point.h"

#include <algorithm>

#include "common/line_point.h"
#include "content/track_objects.h"
#include "physics/bike.h"
#include "race/gate_sequence.h"
#include "robots/course_lines.h"

namespace {

constexpr int POINTS_AHEAD = 4;

// Index of the point nearest to p (the first of equals).
int nearest_point(const LineView& line, const float p[3])
{
    int best = 0;
    float best_d2 = 0;
    for (int i = 0; i < line.count; i++) {
        const LinePoint& q = line.points[i];
        float dx = q.x - p[0], dy = q.y - p[1], dz = q.z - p[2];
        float d2 = dx * dx + dy * dy + dz * dz;
        // Only a strictly smaller squared distance replaces the best, so ties keep the earlier
        // index; squared distances avoid a square root.
        if (i == 0 || d2 < best_d2) best = i, best_d2 = d2;
    }
    return best;
}

}  // namespace

bool line_point_ahead(const LineView lines[3], const float from[3], float out[3])
{
    int s = 0;
    if (lines[0].count < 2) return false;
    int at = nearest_point(lines[0], from);
    // When the nearest point is the line's last, the search moves to the second line and measures
    // from `from` again.
    if (at == lines[0].count - 1) {
        s = 1;
        if (lines[1].count < 2) return false;
        at = nearest_point(lines[1], from);
        if (at == lines[1].count - 1) return false;
    }
    const LineView& line = lines[s];
    const LineView& next = lines[s + 1];
    const LinePoint* p = &line.points[at];
    // For example, with a line of 10 points and the nearest at 7, 7 + 4 runs past the end, so the
    // result is next.points[min(1, next.count - 1)]; with an empty next line, point 7 itself is
    // used.
    if (at + POINTS_AHEAD < line.count)
        p = &line.points[at + POINTS_AHEAD];
    else if (next.count > 0)
        p = &next.points[std::min(at + POINTS_AHEAD - line.count, next.count - 1)];
    out[0] = p->x, out[1] = p->y, out[2] = p->z;
    return true;
}

bool next_gate_centre(int gate_progress, float out[3])
{
    int c = gate_checkpoint(gate_progress);
    if (c < 0) return false;
    const float* p = track_objects.timing.checkpoints[c].position;
    out[0] = p[0], out[1] = p[1], out[2] = p[2];
    return true;
}

bool course_point_ahead(const Bike* bike, float out[3])
{
    if (rider_is_robot(bike->rider)) {
        if (robot_path_point(bike->rider, out)) return true;
    } else {
        int segment = gate_segment(bike->gate_progress);
        LineView lines[3];
        for (int i = 0; i < 3; i++) lines[i].points = segment_best_line(segment + i, &lines[i].count);
        const dReal* p = dBodyGetPosition(bike->bodies[BODY_FRAME]);
        const float from[3] = {float(p[0]), float(p[1]), float(p[2])};
        if (line_point_ahead(lines, from, out)) return true;
    }
    return next_gate_centre(bike->gate_progress, out);
}
