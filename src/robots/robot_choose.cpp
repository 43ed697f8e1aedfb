// A robot's choice of the next segment's line: costs over the planning window, the plan bonus, the
// match with the path it rides now and the recency of other robots' choices; then the chosen line is
// appended to the path with a smooth junction.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/log.h"
#include "common/sim.h"
#include "physics/bike.h"
#include "robots/line_library.h"
#include "robots/robot.h"

namespace {

// drop_behind trims the path so that exactly this many points stay before the target. For example,
// with target_index 100 it drops 70 points and the target becomes 30.
constexpr int KEEP_BEHIND = 30;            // path points kept behind the target
// The smoothed junction reaches back at most this many points before the first appended point, and
// never behind the target.
constexpr int JUNCTION_POINTS = 5;
// An empty path is seeded with the line's first point several times, so the junction has points
// before j1 to bend from the bike's frame into the line.
constexpr int START_COPIES = 5;
// This is compared squared (9) against the squared distance between line ends.
constexpr int SAME_END = 3;                // ft: lines ending this close count as picked together
// On the first choice, progress_tick is set to at least this tick.
constexpr int FIRST_CHOICE_PROGRESS = 30 * 128;   // no stuck timers before 30 s

// The clamp is done in double and then narrowed, so callers can pass double arithmetic directly.
float clamp01(double x) { return float(std::clamp(x, 0.0, 1.0)); }

// Scores how well a line continues what the robot already has. The short-path score runs from 0 to
// 10; the curve score from 0 to 1. The large short-path weight lets nearness to the start outweigh
// recency times score, which is at most 1.
float match_with_path(const Bike* bike, const RobotLine& line)
{
    const GrowList<LinePoint>& path = bike->robot_path;
    // With fewer than 3 points there is no curve to match, so only the frame's distance to the
    // line's start counts. For example, d ≤ 4 ft gives 10, d = 52 gives a = 0.5 and 1.25, and d ≥
    // 100 gives 0.
    if (path.count < 3) {
        const dReal* p = dBodyGetPosition(bike->bodies[BODY_FRAME]);
        const LinePoint& f = line.points[0];
        double d = std::sqrt((p[0] - f.x) * (p[0] - f.x) + (p[1] - f.y) * (p[1] - f.y) + (p[2] - f.z) * (p[2] - f.z));
        float a = clamp01((100 - d) / 96);
        return 10 * a * a * a;
    }
    // The curve test needs the line's second point, so a line with fewer than two points is not
    // matched.
    if (line.point_count < 2) return 0;
    const LinePoint& last = path[path.count - 1];
    // m is the centre of the circle through the last three path points. r0, d0 and d1 compare the
    // radius at the path's end with the radii of the line's first two points.
    LineCentre m = line_circumcentre(path[path.count - 3], path[path.count - 2], last);
    auto dist = [&](const LinePoint& q) { return std::hypot(q.x - m.x, q.z - m.z); };
    double r0 = dist(last), d0 = dist(line.points[0]), d1 = dist(line.points[1]);
    // q is 1 when the line starts no more than 10 ft/s slower than the path ends, and 0 when it
    // starts 15 ft/s or more slower.
    float q = clamp01((std::fabs(line.points[0].speed) + 15 - std::fabs(last.speed)) * 0.2);
    // g is 1 when the radii differ by at most 1.5 ft and 0 from 5 ft. h is 1 when the line's first
    // two points differ in radius by at most 1 ft and 0 from 3 ft.
    float g = clamp01((5 - std::fabs(r0 - d0)) * 2 / 7);
    float h = clamp01((3 - std::fabs(d1 - d0)) * 0.5);
    float gh = g * h;
    return q * gh * gh * gh;
}

// The std::min with path.count keeps drop within the path when the target has run past its end.
// For example, count 200 and target 100 leave 130 points with the target at 30.
void drop_behind(GrowList<LinePoint>& path, RobotState& r)
{
    if (r.target_index <= KEEP_BEHIND) return;
    int drop = std::min(r.target_index - KEEP_BEHIND, path.count);
    memmove(path.items, path.items + drop, sizeof(LinePoint) * size_t(path.count - drop));
    path.count -= drop;
    r.target_index -= drop;
}

// This is a cubic Hermite curve, giving p0 at s = 0 and p1 at s = 1. Every field of out other than
// the position is p0's, so the caller must overwrite speed and lean itself.
LinePoint hermite(const LinePoint& p0, const float t0[3], const LinePoint& p1, const float t1[3], float s)
{
    float s2 = s * s, s3 = s2 * s;
    LinePoint out = p0;
    const float a[3] = {p0.x, p0.y, p0.z}, b[3] = {p1.x, p1.y, p1.z};
    float r[3];
    for (int k = 0; k < 3; k++)
        r[k] = a[k] + t0[k] * s + (3 * (b[k] - a[k]) - 2 * t0[k] - t1[k]) * s2 + (2 * (a[k] - b[k]) + t0[k] + t1[k]) * s3;
    out.x = r[0];
    out.y = r[1];
    out.z = r[2];
    return out;
}

// Smooths the points strictly between j0 and j1 (the first appended point) into the new line.
void junction(Bike* bike, int j0, int j1)
{
    GrowList<LinePoint>& path = bike->robot_path;
    int n = j1 - j0;
    // n ≤ 1 leaves no point strictly between j0 and j1. The end tangent needs the point after j1.
    if (n <= 1 || j1 + 1 >= path.count) return;
    LinePoint p0 = path[j0];
    float t0[3];
    // Index 0 has no earlier point, so the start is the frame's position and its -z axis is taken
    // as forward. The tangent is 7.5 per point step; here n equals j1, so for j1 = 5 it is 37.5
    // per unit s.
    if (j0 == 0) {
        const dReal* pos = dBodyGetPosition(bike->bodies[BODY_FRAME]);
        dVector3 fwd;
        dBodyVectorToWorld(bike->bodies[BODY_FRAME], 0, 0, -1, fwd);
        p0.x = float(pos[0]);
        p0.y = float(pos[1]);
        p0.z = float(pos[2]);
        for (int k = 0; k < 3; k++) t0[k] = float(fwd[k]) * 7.5f * float(j1);
    } else {
        const LinePoint& b = path[j0 - 1];
        // Per-point differences are multiplied by n because s covers n point steps, which turns
        // them into derivatives per unit s to match hermite.
        t0[0] = (p0.x - b.x) * n;
        t0[1] = (p0.y - b.y) * n;
        t0[2] = (p0.z - b.z) * n;
    }
    const LinePoint& p1 = path[j1];
    const LinePoint& p2 = path[j1 + 1];
    float t1[3] = {(p2.x - p1.x) * n, (p2.y - p1.y) * n, (p2.z - p1.z) * n};
    // Speed blends linearly in magnitude from j0 to j1 but never exceeds the point's own old
    // magnitude, and it keeps the old sign. For example, s0 = 20, s1 = 30, s = 0.5 and old = -22
    // give -22.
    float s0 = std::fabs(path[j0].speed), s1 = std::fabs(p1.speed);
    for (int k = j0 + 1; k < j1; k++) {
        float s = float(k - j0) / float(n);
        LinePoint q = hermite(p0, t0, p1, t1, s);
        float blend = s0 + (s1 - s0) * s;
        float old = path[k].speed;
        q.speed = std::min(std::fabs(old), blend) * (old < 0 ? -1.0f : 1.0f);
        q.lean = path[j0].lean + (p1.lean - path[j0].lean) * s;
        path[k] = q;
    }
}

}  // namespace

// Lead ticks are turned into seconds with SIM_STEP. A missing hook or a lead of -1 selects the
// near plan.
int robot_plan_type(const Bike* bike)
{
    const RobotPersonality& p = robot_personalities[robot_states[bike->rider].personality];
    int lead = robot_race_hooks.lead_ticks ? robot_race_hooks.lead_ticks(bike->rider) : -1;
    if (lead < 0) return p.plan_near;
    return lead * SIM_STEP <= p.lead_threshold ? p.plan_near : p.plan_far;
}

void robot_choose_line(Bike* bike, int now, double race_seconds)
{
    RobotState& r = robot_states[bike->rider];
    // A segment without lines is passed over: the next segment that has some is appended instead.
    int s = r.plan_segment;
    LineSegment* seg = nullptr;
    // The number of tries is bounded by the library's segment count, so a library without any
    // lines cannot loop forever. A null segment returns with plan_segment unchanged.
    for (int tries = 0; tries <= line_library.prefix + line_library.loop; tries++, s++) {
        seg = line_segment(s);
        if (!seg) return;
        bool any = false;
        for (const RobotLine& l : seg->lines) any = any || l.point_count > 0;
        if (any) break;
        seg = nullptr;
    }
    if (!seg) return;

    int type = robot_plan_type(bike);
    static int cost[LINES_PER_SEGMENT][LINES_PER_SEGMENT];
    line_window_cost(s, WINDOW_SEGMENTS, type, cost, nullptr);
    double best[LINES_PER_SEGMENT];
    double least = 1e30;
    // best[i] is the cheapest window cost over any continuation k starting from line i; least is
    // the cheapest over all usable lines.
    for (int i = 0; i < LINES_PER_SEGMENT; i++) {
        best[i] = 1e30;
        if (seg->lines[i].point_count <= 0) continue;
        for (int k = 0; k < LINES_PER_SEGMENT; k++) best[i] = std::min(best[i], double(cost[i][k]));
        least = std::min(least, best[i]);
    }
    int planned = 0;
    int index = line_segment_index(s);
    if (type < PLAN_TYPES && index >= 0) planned = line_library.plans[type][index];
    float bonus = type < PLAN_TYPES ? clamp01((race_seconds - 40) * 0.05) : 0;

    int chosen = -1;
    float chosen_total = 0;
    for (int i = 0; i < LINES_PER_SEGMENT; i++) {
        RobotLine& l = seg->lines[i];
        if (l.point_count <= 0) continue;
        // The cheapest line scores 1, and the others score least/best. For example, least 80 and
        // best 100 give 0.8. A best below 1 counts as 1, which keeps the division away from zero.
        float score = best[i] < 1 ? 1.0f : float(least / best[i]);
        // The plan bonus pulls the planned line's score toward 1. It ramps from 0 at 40 s to 1 at
        // 60 s; at 50 s it turns a score of 0.8 into 0.9.
        if (planned != 0 && l.id == planned) score += bonus * (1 - score);
        // At segment index 0, scores are squeezed into 0.8..1, so cost hardly separates the lines
        // there.
        if (index == 0) score = 0.2f * score + 0.8f;
        float match = match_with_path(bike, l);
        // Recency runs from 0 for a line just picked to 1 after 3 s.
        float recency = clamp01((now - l.last_picked) * SIM_STEP / 3);
        float total = match + recency * score;
        log_debug(1, "auto pilot: picking %d score = %f match = %f last_picked = %f\n", i, score, match, (now - l.last_picked) * SIM_STEP);
        // Because the comparison is strict, ties keep the lower index.
        if (chosen < 0 || total > chosen_total) {
            chosen = i;
            chosen_total = total;
        }
    }
    if (chosen < 0) return;
    RobotLine& line = seg->lines[chosen];
    const LinePoint& end = line.points[line.point_count - 1];
    // The chosen line and every line ending within SAME_END of it are stamped as picked now. Their
    // recency then drops for every robot choosing this segment next, which spreads robots across
    // different lines.
    for (RobotLine& l : seg->lines) {
        if (l.point_count <= 0) continue;
        const LinePoint& e = l.points[l.point_count - 1];
        float dx = e.x - end.x, dy = e.y - end.y, dz = e.z - end.z;
        if (&l == &line || dx * dx + dy * dy + dz * dz <= SAME_END * SAME_END) l.last_picked = now;
    }
    r.line_ring[s & 3] = line.id;
    r.plan_segment = s + 1;

    GrowList<LinePoint>& path = bike->robot_path;
    // Trimming happens before appending so that j1 and j0 index the trimmed path.
    drop_behind(path, r);
    if (path.count == 0)
        for (int k = 0; k < START_COPIES; k++) growlist_push(&path, line.points[0]);
    int j1 = path.count;
    for (int k = 0; k < line.point_count; k++) growlist_push(&path, line.points[k]);
    // j0 never goes behind target_index, so the point being approached and everything before it
    // stay as they are.
    int j0 = std::max(j1 - JUNCTION_POINTS, r.target_index);
    junction(bike, j0, j1);

    // After the first choice, the target jumps to the first point more than 10 ft from path[0], so
    // the robot does not aim at the seeded copies under it. If no point is that far, the target
    // stays where it was.
    if (!r.chosen_once) {
        r.chosen_once = true;
        const LinePoint& p0 = path[0];
        for (int k = 0; k < path.count; k++) {
            float dx = path[k].x - p0.x, dy = path[k].y - p0.y, dz = path[k].z - p0.z;
            if (dx * dx + dy * dy + dz * dz > 100) {
                r.target_index = k;
                break;
            }
        }
        r.progress_tick = std::max(now, FIRST_CHOICE_PROGRESS);
    }
}
