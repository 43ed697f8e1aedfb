// Recording human riding into segment buffers, learning candidate lines at segment gates, and the
// credit and charges of robots' runs on their lines.
#include <algorithm>
#include <cmath>

#include "common/log.h"
#include "common/sim.h"
#include "content/track_objects.h"
#include "physics/bike.h"
#include "physics/primitives.h"
#include "robots/line_library.h"
#include "robots/robot.h"

namespace {

// Two recordings count as the same only when every pair of points is within this speed difference
// and within the squared distance below, which is 1/16 apart.
constexpr float DUPLICATE_SPEED = 1.0f / 16;   // ft/s
constexpr float DUPLICATE_DISTANCE2 = 1.0f / 256;
constexpr int CRASH_BEFORE_GATE = 128;         // a crash within 1 s of a gate charges the segment before

// Maps a gate progress position to its timing entry. Positions below first_lap_count read the
// first lap, and later ones wrap through the normal lap. Example: with 4 first-lap entries and 6
// normal ones, position 11 reads normal_lap[(11 - 4) % 6] = normal_lap[1]. The result is -1 when
// timing is invalid or there is no normal lap.
int gate_entry(int g)
{
    const TimingData& t = track_objects.timing;
    if (!t.valid || g < 0) return -1;
    if (g < t.first_lap_count) return t.first_lap[g];
    if (t.normal_lap_count <= 0) return -1;
    return t.normal_lap[(g - t.first_lap_count) % t.normal_lap_count];
}

// The position of the n-th segment gate (from 1) passed up to progress, counting backwards: the latest
// segment gate below progress for back = 0, the one before for back = 1...; -1 for the start (no gate
// before), -2 when there is not even the start.
int segment_gate_back(int progress, int back)
{
    // Only positions below progress are scanned, so a gate at progress itself is never counted.
    for (int g = progress - 1; g >= 0; g--) {
        if (!line_is_segment_gate(g)) continue;
        if (back-- == 0) return g;
    }
    // If back is exactly 0 after the scan, the start is the gate wanted. A larger back has run
    // past it.
    return back == 0 ? -1 : -2;
}

// Passage tick of position g (the gate drop for the start, -1); negative when unknown.
int passage(const Bike* bike, int g, int drop_step)
{
    // The start, position -1, is passed at the gate drop.
    if (g == -1) return drop_step;
    if (g < 0 || g >= bike->gate_times.count) return -1;
    return bike->gate_times[g];
}

// True when every position from from (clamped to 0, so the start needs no entry) through to has a
// non-negative passage tick.
bool all_timed(const Bike* bike, int from, int to)
{
    for (int g = std::max(from, 0); g <= to; g++)
        if (g >= bike->gate_times.count || bike->gate_times[g] < 0) return false;
    return true;
}

// Needs the same point count and a pointwise match on absolute speed and 3D position. The sign of
// speed, which marks airborne points, is ignored.
bool same_line(const RobotLine& l, const LinePoint* p, int count)
{
    if (l.point_count != count) return false;
    for (int i = 0; i < count; i++) {
        const LinePoint& a = l.points[i];
        if (std::fabs(std::fabs(a.speed) - std::fabs(p[i].speed)) > DUPLICATE_SPEED) return false;
        float dx = a.x - p[i].x, dy = a.y - p[i].y, dz = a.z - p[i].z;
        if (dx * dx + dy * dy + dz * dz > DUPLICATE_DISTANCE2) return false;
    }
    return true;
}

void add_failure(int s, int id)
{
    // Failures saturate at 65535. An id that no longer names a live line is ignored, so a line
    // evicted meanwhile is not charged.
    if (RobotLine* l = line_by_id(s, id)) l->failures = std::min(l->failures + 1, 65535);
}

// Credits one completed run: its times add to the sums and lower the bests. Then line_normalise
// halves counts and sums that outgrew their limits.
void add_success(int s, int id, int time1, int time2)
{
    RobotLine* l = line_by_id(s, id);
    if (!l) return;
    l->successes++;
    l->best_time1 = std::min(l->best_time1, time1);
    l->best_time2 = std::min(l->best_time2, time2);
    l->sum_time1 += time1;
    l->sum_time2 += time2;
    line_normalise(l);
}

// Appends the frame body's position, speed magnitude and lean to the buffer of the segment's
// parity. Consecutive segments therefore alternate between the two buffers.
void record_point(Bike* bike, int segment)
{
    dBodyID frame = bike->bodies[BODY_FRAME];
    const dReal* p = dBodyGetPosition(frame);
    const dReal* v = dBodyGetLinearVel(frame);
    LinePoint q;
    q.x = float(p[0]);
    q.y = float(p[1]);
    q.z = float(p[2]);
    q.speed = float(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
    // A negative speed marks a point taken with neither wheel in contact.
    if (!(bike->wheels[0].contact_depth > 0) && !(bike->wheels[1].contact_depth > 0)) q.speed = -q.speed;
    q.lean = lean_angle(frame);
    growlist_push(&bike->line_record[segment & 1], q);
}

// Records a human rider's riding. At each segment gate passed this step, it learns the segment two
// back from its points, its own time, and the time through the segment after it.
void human_step(Bike* bike, int progress_before, int now, int drop_step)
{
    int segment = line_segment_of_progress(bike->gate_progress);
    if (now < drop_step) {
        // Standing at the gate is no riding line.
        growlist_clear(&bike->line_record[0]);
        growlist_clear(&bike->line_record[1]);
        bike->crash_segment_mask = 0;
        return;
    }
    // A crash under way taints the current segment's buffer, and a tainted buffer is not learned.
    if (bike->crash_countdown > 0) bike->crash_segment_mask |= 1 << (segment & 1);
    if (now % RECORD_EVERY == 0) record_point(bike, segment);
    // Several gates may be passed in one step, and each is handled in order.
    for (int g = progress_before; g < bike->gate_progress; g++) {
        if (!line_is_segment_gate(g)) continue;
        int begun = line_segment_of_progress(g + 1);
        int g1 = segment_gate_back(g, 0), g0 = segment_gate_back(g, 1);
        // g1 and g0 are the two segment gates (or the start) before g. All three must be timed so
        // that the candidate's times are known.
        if (g1 >= -1 && g0 >= -1 && g1 != g0 && all_timed(bike, g0, g)) {
            // Example: passing the gate that begins segment 5 learns segment 3. time1 runs from
            // its start gate g0 to g1, and time2 runs on to g, covering two segments.
            int candidate = begun - 2;
            int parity = candidate & 1;
            GrowList<LinePoint>& buffer = bike->line_record[parity];
            int t0 = passage(bike, g0, drop_step), t1 = passage(bike, g1, drop_step), t2 = passage(bike, g, drop_step);
            // Passage ticks must be non-decreasing so that both times are non-negative.
            if (candidate >= 0 && t0 >= 0 && t1 >= t0 && t2 >= t1) {
                if (buffer.count == 0 || (bike->crash_segment_mask & (1 << parity))) log_debug(1, "auto pilot: %d canceled\n", candidate);
                else line_learn(candidate, buffer.items, buffer.count, t1 - t0, t2 - t0);
            }
        }
        // The buffer of begun's parity held the candidate, which has the same parity. Clearing it
        // lets the new segment record from empty, and its crash taint is dropped with it.
        growlist_clear(&bike->line_record[begun & 1]);
        bike->crash_segment_mask &= ~(1 << (begun & 1));
    }
}

// For a robot, each segment gate passed credits the segment two back when the robot is on its line
// and the times are known. Otherwise it charges the segment just finished and forgets the
// remembered lines. A crash charges the current segment, and the one before too when a gate was
// passed within CRASH_BEFORE_GATE ticks.
void robot_step(Bike* bike, int progress_before, int now, int drop_step)
{
    RobotState& r = robot_states[bike->rider];
    for (int g = progress_before; g < bike->gate_progress; g++) {
        // Set on any gate passed, segment gate or not, for the crash check below.
        r.last_gate_tick = now;
        if (!line_is_segment_gate(g)) continue;
        int begun = line_segment_of_progress(g + 1);
        int g1 = segment_gate_back(g, 0), g0 = segment_gate_back(g, 1);
        bool timed = g1 >= -1 && g0 >= -1 && g1 != g0 && all_timed(bike, g0, g);
        int t0 = passage(bike, g0, drop_step), t1 = passage(bike, g1, drop_step), t2 = passage(bike, g, drop_step);
        int s01 = begun - 2, s12 = begun - 1;
        if (robot_on_line(bike) && timed && s01 >= 0 && t0 >= 0 && t1 >= t0 && t2 >= t1) {
            // line_ring holds the chosen line id of each segment at index s & 3, so four
            // consecutive segments can be looked up.
            add_success(s01, r.line_ring[s01 & 3], t1 - t0, t2 - t0);
        } else if (s12 >= 0) {
            add_failure(s12, r.line_ring[s12 & 3]);
            // After a failure the remembered ids are zero. line_by_id then finds nothing, so no
            // further credit or charge follows until new lines are picked.
            std::fill(r.line_ring, r.line_ring + 4, 0);
        }
        // Robots never learn here, so their recordings are dropped.
        growlist_clear(&bike->line_record[0]);
        growlist_clear(&bike->line_record[1]);
    }
    // settled == 1 is handled once and then moved to 2, so the crash is not charged again.
    if (bike->settled == 1) {
        int s = line_segment_of_progress(bike->gate_progress);
        add_failure(s, r.line_ring[s & 3]);
        if (now - r.last_gate_tick < CRASH_BEFORE_GATE && s >= 1) add_failure(s - 1, r.line_ring[(s - 1) & 3]);
        std::fill(r.line_ring, r.line_ring + 4, 0);
        bike->settled = 2;
    }
}

}  // namespace

// A segment gate is a timing entry below LAP_MARKER. Entries at or above it are not segment gates.
bool line_is_segment_gate(int g)
{
    int e = gate_entry(g);
    return e >= 0 && e < LAP_MARKER;
}

// Counts the segment gates among the first progress positions. The first lap is counted directly,
// then whole normal laps by a per-lap count, then the leftover part lap entry by entry. Example: 4
// first-lap entries with 3 gates and a 6-entry normal lap with 2 gates. Progress 17 gives 3 + (13
// / 6) * 2 = 7, plus any gate in the first 13 % 6 = 1 normal entry.
int line_segment_of_progress(int progress)
{
    const TimingData& t = track_objects.timing;
    if (!t.valid || progress <= 0) return 0;
    int s = 0;
    int first = std::min(progress, t.first_lap_count);
    for (int g = 0; g < first; g++) s += t.first_lap[g] < LAP_MARKER;
    int rest = progress - first;
    if (rest <= 0 || t.normal_lap_count <= 0) return s;
    int per_lap = 0;
    for (int g = 0; g < t.normal_lap_count; g++) per_lap += t.normal_lap[g] < LAP_MARKER;
    s += rest / t.normal_lap_count * per_lap;
    for (int g = 0; g < rest % t.normal_lap_count; g++) s += t.normal_lap[g] < LAP_MARKER;
    return s;
}

// Rejects a duplicate of any live line, then takes the first empty slot or else the eviction
// victim. It refuses a candidate whose two-segment time plus 25% exceeds the replaced slot's
// estimate. An empty slot's estimate is 1250000, so it accepts any time2 up to 1000000. It also
// returns 0 for an unknown segment or no points.
int line_learn(int s, const LinePoint* points, int count, int time1, int time2)
{
    LineSegment* seg = line_segment(s);
    if (!seg || count <= 0) return 0;
    for (const RobotLine& l : seg->lines) {
        if (l.point_count > 0 && same_line(l, points, count)) {
            log_debug(1, "auto pilot: %d rejected (duplicate)\n", s);
            return -1;
        }
    }
    int slot = -1;
    for (int i = 0; i < LINES_PER_SEGMENT && slot < 0; i++)
        if (seg->lines[i].point_count <= 0) slot = i;
    // line_eviction_victim gives -1 when no line may go, and the candidate is then dropped.
    if (slot < 0) slot = line_eviction_victim(*seg);
    if (slot < 0) return 0;
    RobotLine& old = seg->lines[slot];
    int estimate = line_estimate(old);
    // The 64-bit product keeps time2 * 5 from overflowing.
    if (time2 * 5LL / 4 > estimate) {
        log_debug(1, "auto pilot: %d rejected (too slow)\n", s);
        return 0;
    }
    if (old.point_count > 0) {
        int runs = old.successes;
        log_debug(1, "auto pilot: evicting %d (times: %.2f %.2f tested (%d %d): %.2f %.2f repl: %f %f)\n", s, old.rec_time1 * SIM_STEP,
                  old.rec_time2 * SIM_STEP, old.successes, old.failures, runs ? old.sum_time1 / runs * SIM_STEP : 0.0,
                  runs ? old.sum_time2 / runs * SIM_STEP : 0.0, time1 * SIM_STEP, time2 * SIM_STEP);
    }
    // The old slot's points are freed and replaced. The new line gets a fresh id, so robots
    // holding the old id no longer credit or charge it.
    line_set(&old, points, count, time1, time2);
    return 1;
}

// Does nothing until a library is allocated and timing is valid. Humans stop recording once
// finished.
void line_library_rider_step(Bike* bike, int progress_before, bool human, int now, int drop_step)
{
    if (!line_library.segments || !track_objects.timing.valid) return;
    int rider = bike->rider;
    // The same test as rider_is_robot.
    bool robot = rider >= 0 && rider < MAX_RIDERS && robot_states[rider].personality > 0;
    if (robot) robot_step(bike, progress_before, now, drop_step);
    else if (human && !bike->finished) human_step(bike, progress_before, now, drop_step);
}

void line_library_race_reset()
{
    // Recordings live in the bikes, which race set-up has just built afresh; nothing else is per race.
}
