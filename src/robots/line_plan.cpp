// Line costs, connections, pruning and the plans: the cheapest chains of lines by dynamic programming.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "common/alloc.h"
#include "common/log.h"
#include "common/sim.h"
#include "robots/line_library.h"

namespace {

constexpr int PRUNE_KEEP = 43;           // pruned prefix segments keep two free slots
constexpr int RELIABLE_PROTECTED = 22;   // up to this many reliable lines are never evicted
constexpr float UNIQUE_START = 2;        // ft between first points of lines that start alike
constexpr float END_SPEED_SLACK = 15;    // ft/s a following line may start slower
constexpr float RADIUS_SLACK = 2.5f;     // ft
constexpr float SECOND_POINT_SLACK = 2;  // ft
// 45, one past the last slot, marks no predecessor in the pred tables.
constexpr uint8_t NO_PRED = LINES_PER_SEGMENT;

using Centre = LineCentre;

// Horizontal distance from the centre, ignoring height.
double flat_distance(const Centre& m, const LinePoint& p) { return std::hypot(p.x - m.x, p.z - m.z); }

// Pieces p0-p1 and q0-q1 intersect in (x, z): each piece's ends lie on opposite sides of the other.
bool pieces_cross(const LinePoint& p0, const LinePoint& p1, const LinePoint& q0, const LinePoint& q1)
{
    auto side = [](const LinePoint& a, const LinePoint& b, const LinePoint& c) {
        return double(b.x - a.x) * (c.z - a.z) - double(b.z - a.z) * (c.x - a.x);
    };
    // The strict < 0 means pieces that only touch, or are collinear, do not count as crossing.
    return side(p0, p1, q0) * side(p0, p1, q1) < 0 && side(q0, q1, p0) * side(q0, q1, p1) < 0;
}

float distance3(const LinePoint& a, const LinePoint& b)
{
    float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

bool removal_first(const RobotLine& a, const RobotLine& b)
{
    // Whether a is removed before b among lines crossed equally often.
    if ((a.successes > 0) != (b.successes > 0)) return a.successes > 0;
    // Tested lines go before untested ones. Between two tested lines, the one with the lower mean
    // two-segment time goes first; between untested ones, the lower recording time.
    if (a.successes > 0) return a.sum_time2 / a.successes < b.sum_time2 / b.successes;
    return a.rec_time2 < b.rec_time2;
}

// Repeats until at most 43 lines remain. Each round removes the line crossed by the most others
// (ties broken by removal_first) and then the eviction victim, so a round may remove two lines. It
// stops when neither is found.
void prune_segment(LineSegment& seg)
{
    for (;;) {
        int lines = 0;
        for (const RobotLine& l : seg.lines) lines += l.point_count > 0;
        if (lines <= PRUNE_KEEP) return;
        int crossed[LINES_PER_SEGMENT] = {};
        for (int i = 0; i < LINES_PER_SEGMENT; i++) {
            // Lines with fewer than two points have no piece, so they are neither counted nor
            // crossed.
            if (seg.lines[i].point_count < 2) continue;
            for (int j = 0; j < LINES_PER_SEGMENT; j++)
                if (j != i && seg.lines[j].point_count >= 2 && lines_cross(seg.lines[i], seg.lines[j])) crossed[i]++;
        }
        int most = -1;
        for (int i = 0; i < LINES_PER_SEGMENT; i++) {
            // A line crossed by no other is never picked here.
            if (crossed[i] < 1) continue;
            if (most < 0 || crossed[i] > crossed[most] || (crossed[i] == crossed[most] && removal_first(seg.lines[i], seg.lines[most])))
                most = i;
        }
        if (most >= 0) line_reset(&seg.lines[most]);
        int victim = line_eviction_victim(seg);
        if (victim >= 0) line_reset(&seg.lines[victim]);
        if (most < 0 && victim < 0) return;
    }
}

// Plans one window and writes the chosen ids into plan for segments from s0; returns the chain's
// first line (or -1) given the line the chain must arrive at (-1: the best loop, cost[f][f]).
int plan_window(int s0, int n, int type, int arrive, int* plan, int* first_line, const char* label)
{
    // Static because it holds 45 × 45 ints. Every call shares this one buffer, so calls must not
    // overlap.
    static int cost[LINES_PER_SEGMENT][LINES_PER_SEGMENT];
    // One 45 × 45 predecessor table per window step.
    uint8_t* pred = static_cast<uint8_t*>(alloc_or_die(size_t(n) * LINES_PER_SEGMENT * LINES_PER_SEGMENT));
    line_window_cost(s0, n, type, cost, pred);
    int best = -1;
    for (int i = 0; i < LINES_PER_SEGMENT; i++) {
        // With arrive < 0 the chain must end on the line it starts from, cost[i][i], which closes
        // the loop. Otherwise it must end on line arrive of segment s0 + n.
        int k = arrive < 0 ? i : arrive;
        if (cost[i][k] >= NO_CHAIN_COST) continue;
        // The lowest cost wins, and ties keep the lower index.
        if (best < 0 || cost[i][k] < cost[best][arrive < 0 ? best : arrive]) best = i;
    }
    if (best >= 0) {
        int k = arrive < 0 ? best : arrive;
        log_debug(1, "%s: %f\n", label, cost[best][k] * SIM_STEP);
        // Back through the predecessor tables from the arrival at s0 + n.
        int line = k;
        for (int step = n; step >= 1; step--) {
            // Entry (step - 1, best, line) holds the line of segment s0 + step - 1 that leads to
            // line at s0 + step. The walk writes ids for segments s0 + n - 1 down to s0, where the
            // last one is best itself.
            int p = pred[(size_t(step - 1) * LINES_PER_SEGMENT + best) * LINES_PER_SEGMENT + line];
            if (p == NO_PRED) break;
            int s = line_segment_index(s0 + step - 1);
            // Plans are stored per table slot, so running numbers are folded first.
            if (s >= 0) plan[s] = line_segment(s0 + step - 1)->lines[p].id;
            line = p;
        }
    }
    free_bytes(pred);
    *first_line = best;
    return best;
}

}  // namespace

// The circumcentre is computed relative to a. With b and c shifted by a, it is a + (cz|b|² −
// bz|c|², bx|c|² − cx|b|²) / (2 cross). Example: a (0,0), b (2,0), c (0,2) gives cross 4 and
// centre (1,1).
LineCentre line_circumcentre(const LinePoint& a, const LinePoint& b, const LinePoint& c)
{
    double bx = b.x - a.x, bz = b.z - a.z, cx = c.x - a.x, cz = c.z - a.z;
    double cross = bx * cz - bz * cx;
    if (std::fabs(cross) <= 1e-6) {
        // Collinear: a far point on the perpendicular bisector of the first two.
        double mx = (a.x + b.x) / 2, mz = (a.z + b.z) / 2;
        // The offset runs along (−bz, bx), perpendicular to a→b. The huge radius then makes the
        // points read as nearly straight.
        return {mx - bz * 1e6, mz + bx * 1e6};
    }
    double d = 2 * cross;
    double b2 = bx * bx + bz * bz, c2 = cx * cx + cz * cz;
    return {a.x + (cz * b2 - bz * c2) / d, a.z + (bx * c2 - cx * b2) / d};
}

// The expected two-segment time of a line in ticks. A tested line gives the mean of its successful
// runs plus the crash cost scaled by its failure share. An untested line gives its recording time
// plus 25%, plus a full crash cost once it has failed. Example: sum_time2 3000 over 3 successes
// and 1 failure gives 1000 + 640 / 4 = 1160.
int line_estimate(const RobotLine& l)
{
    // Empty slots estimate 1250000.
    if (l.point_count <= 0) return 1250000;
    if (l.successes > 0) return l.sum_time2 / l.successes + (CRASH_COST_TICKS * l.failures) / (l.successes + l.failures);
    return l.rec_time2 * 5 / 4 + (l.failures > 0 ? CRASH_COST_TICKS : 0);
}

// The victim is the line with the highest estimate. A line's estimate is cut by a quarter when no
// other line starts within 2 ft of its first point. While at most 22 lines are reliable (more
// successes than failures), those are skipped. Returns -1 when no line may go.
int line_eviction_victim(const LineSegment& seg)
{
    int reliable = 0;
    for (const RobotLine& l : seg.lines) reliable += l.point_count > 0 && l.successes > l.failures;
    int victim = -1;
    long long worst = 0;
    for (int i = 0; i < LINES_PER_SEGMENT; i++) {
        const RobotLine& l = seg.lines[i];
        if (l.point_count <= 0) continue;
        if (reliable <= RELIABLE_PROTECTED && l.successes > l.failures) continue;
        long long e = line_estimate(l);
        bool unique = true;
        for (int j = 0; j < LINES_PER_SEGMENT && unique; j++)
            if (j != i && seg.lines[j].point_count > 0 && distance3(l.points[0], seg.lines[j].points[0]) <= UNIQUE_START) unique = false;
        // The discount makes lines that begin where no other does less likely to be evicted.
        if (unique) e = e * 3 / 4;
        if (victim < 0 || e > worst) {
            victim = i;
            worst = e;
        }
    }
    return victim;
}

// Plan types 0 and 1 need 5 successes and type 2 needs 1. Each then adds the crash cost times the
// failure share, scaled by 1, 8/7 and 4 respectively and capped at 1. Example: sum_time1 5000 over
// 5 successes with 5 failures costs 1320 for type 0 and 1640 for type 2.
int line_cost(const RobotLine& l, int type)
{
    if (l.point_count <= 0) return UNUSABLE_COST;
    int runs = l.successes + l.failures;
    if (type == PLAN_TYPE_TESTING) {
        // Testing: a line failing more than four times per success over more than 5 runs costs
        // 100000, still below UNUSABLE_COST.
        if (runs > 5 && l.failures > 4 * l.successes) return 100000;
        if (runs == 0) return 0;
        unsigned tries = unsigned(l.successes) + 4u * unsigned(l.failures);
        // The cost grows with the bit width of successes + 4 × failures. An untried line costs 0,
        // one success 5000, and one failure (tries 4) 7000.
        return (std::bit_width(tries) + 4) * 1000;
    }
    int need = type == 2 ? 1 : 5;
    if (l.successes < need) return UNUSABLE_COST;
    double r = double(l.failures) / runs;
    double risk = type == 0 ? r : type == 1 ? std::min(1.0, r * 8 / 7) : std::min(1.0, 4 * r);
    return int(l.sum_time1 / l.successes + risk * CRASH_COST_TICKS);
}

// b follows a when a ends at most 15 ft/s faster than b starts. Take the circle through a's last
// three points: b's first point must lie within 2.5 ft of its radius, and b's second point within
// 2 ft of that first point's distance from the centre.
bool lines_connect(const RobotLine& a, const RobotLine& b)
{
    // a needs three points for the circle, and b needs two.
    if (a.point_count <= 2 || b.point_count <= 1) return false;
    const LinePoint& end = a.points[a.point_count - 1];
    if (std::fabs(end.speed) > std::fabs(b.points[0].speed) + END_SPEED_SLACK) return false;
    Centre m = line_circumcentre(a.points[a.point_count - 3], a.points[a.point_count - 2], end);
    double R = flat_distance(m, end);
    double d0 = flat_distance(m, b.points[0]), d1 = flat_distance(m, b.points[1]);
    if (d0 < std::max(0.0, R - RADIUS_SLACK) || d0 > R + RADIUS_SLACK) return false;
    return std::fabs(d0 - d1) <= SECOND_POINT_SLACK;
}

// Tests every pair of pieces, which is quadratic in the point counts.
bool lines_cross(const RobotLine& a, const RobotLine& b)
{
    for (int i = 0; i + 1 < a.point_count; i++)
        for (int j = 0; j + 1 < b.point_count; j++)
            if (pieces_cross(a.points[i], a.points[i + 1], b.points[j], b.points[j + 1])) return true;
    return false;
}

// Dynamic programming over the window. cost[i][k] is the cheapest sum of line costs from line i of
// s0, through one line of each segment, to line k of s0 + n. Every line except the arrival is
// counted, and sums are capped at NO_CHAIN_COST. Unusable lines still chain, only at a high cost.
void line_window_cost(int s0, int n, int type, int cost[LINES_PER_SEGMENT][LINES_PER_SEGMENT], uint8_t* pred)
{
    // Static scratch shared by every call, so calls must not overlap.
    static int next[LINES_PER_SEGMENT][LINES_PER_SEGMENT];
    static int line_costs[LINES_PER_SEGMENT];
    for (int i = 0; i < LINES_PER_SEGMENT; i++) std::fill(cost[i], cost[i] + LINES_PER_SEGMENT, NO_CHAIN_COST);
    const LineSegment* first = line_segment(s0);
    // With no first segment or no steps, every cost stays NO_CHAIN_COST and pred is left
    // untouched.
    if (!first || n < 1) return;
    auto fill_costs = [&](const LineSegment& seg) {
        for (int i = 0; i < LINES_PER_SEGMENT; i++) line_costs[i] = line_cost(seg.lines[i], type);
    };
    // Segment s0 to s0 + 1.
    const LineSegment* to = line_segment(s0 + 1);
    fill_costs(*first);
    // Every predecessor starts as NO_PRED, so unreachable entries stop the walk back.
    if (pred) memset(pred, NO_PRED, size_t(n) * LINES_PER_SEGMENT * LINES_PER_SEGMENT);
    for (int i = 0; i < LINES_PER_SEGMENT; i++) {
        const RobotLine& li = first->lines[i];
        if (li.point_count <= 0) continue;
        for (int k = 0; k < LINES_PER_SEGMENT; k++) {
            if (!to || !lines_connect(li, to->lines[k])) continue;
            // Only the first line's cost counts here; the arrival line k is paid in the next step.
            cost[i][k] = std::min(NO_CHAIN_COST, line_costs[i]);
            if (pred) pred[(size_t(0) * LINES_PER_SEGMENT + i) * LINES_PER_SEGMENT + k] = uint8_t(i);
        }
    }
    // Each further segment: through line j of segment s to line k of segment s + 1.
    for (int step = 1; step < n; step++) {
        const LineSegment* via = line_segment(s0 + step);
        const LineSegment* dest = line_segment(s0 + step + 1);
        // Rows start unreachable, so a missing segment makes the rest of the window unreachable.
        for (auto& row : next) std::fill(row, row + LINES_PER_SEGMENT, NO_CHAIN_COST);
        if (via && dest) {
            fill_costs(*via);
            // For each line k of the next segment, the lines j that lead to it.
            int from_count[LINES_PER_SEGMENT];
            uint8_t from[LINES_PER_SEGMENT][LINES_PER_SEGMENT];
            for (int k = 0; k < LINES_PER_SEGMENT; k++) {
                from_count[k] = 0;
                for (int j = 0; j < LINES_PER_SEGMENT; j++)
                    if (lines_connect(via->lines[j], dest->lines[k])) from[k][from_count[k]++] = uint8_t(j);
            }
            for (int i = 0; i < LINES_PER_SEGMENT; i++) {
                if (first->lines[i].point_count <= 0) continue;   // no chain starts there
                for (int k = 0; k < LINES_PER_SEGMENT; k++) {
                    int best = NO_CHAIN_COST, pick = NO_PRED;
                    for (int n_j = 0; n_j < from_count[k]; n_j++) {
                        int j = from[k][n_j];
                        if (cost[i][j] >= NO_CHAIN_COST) continue;
                        // The cap means a chain reaching NO_CHAIN_COST counts as no chain.
                        int c = std::min(NO_CHAIN_COST, cost[i][j] + line_costs[j]);
                        if (c < best) {
                            best = c;
                            pick = j;
                        }
                    }
                    next[i][k] = best;
                    if (pred) pred[(size_t(step) * LINES_PER_SEGMENT + i) * LINES_PER_SEGMENT + k] = uint8_t(pick);
                }
            }
        }
        // next becomes cost for the following step.
        for (int i = 0; i < LINES_PER_SEGMENT; i++) memcpy(cost[i], next[i], sizeof next[i]);
    }
}

// Only prefix segments are pruned; loop segments keep all their lines.
void line_library_analyse()
{
    for (int s = 0; s < line_library.prefix; s++) prune_segment(line_library.segments[s]);
}

// For each planned type, the loop is planned first as a closed chain. The first-lap segments are
// then planned as a chain that must arrive at the loop plan's first line f. With no loop segments
// or no closed chain, the type's plan stays all zero.
void line_library_plan()
{
    LineLibrary& L = line_library;
    int n = L.prefix + L.loop;
    if (!L.segments || n == 0) return;
    for (int type = 0; type < PLAN_TYPES; type++) {
        int* plan = L.plans[type];
        memset(plan, 0, sizeof(int) * n);
        if (L.loop == 0) continue;
        int f = -1;
        plan_window(L.prefix, L.loop, type, -1, plan, &f, "Normal lap");
        if (f < 0) continue;
        if (L.prefix > 0) {
            int w = -1;
            plan_window(0, L.prefix, type, f, plan, &w, "First lap");
        }
    }
}
