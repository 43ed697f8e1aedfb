/*
 * Follows each bike through its gate sequence positions and keeps the running order in one
 * file-level array. After a bike step, gate_progress_step tests a few positions around
 * gate_progress against the checkpoint circles. pass_gate then writes the race step into
 * gate_times, moves gate_progress on, applies the lap and finish rule and rebuilds the order;
 * gate_report_apply does the same for positions reported over the network. The leader, finish,
 * timed-race, off-course and section-time queries read that array, so their answers are only as
 * fresh as the last race_order_update.
 */
#include "race/gates.h"

#include <algorithm>

#include "common/log.h"
#include "common/sim.h"
#include "content/track_objects.h"
#include "physics/bike.h"
#include "race/gate_sequence.h"
#include "race/online.h"
#include "race/race_clock.h"
#include "race/results.h"
#include "race/riders.h"

namespace {

constexpr int REPLAY_GONE_STEPS = 1280;    // 10 s without a newer state: the demo has no more of him
constexpr int REMOTE_GONE_STEPS = 128;     // 1 s online
// Sixty seconds in steps; the fallback section time when no rider has a usable one.
constexpr double NO_SECTION_TIME = 60 / SIM_STEP;

// Rebuilt from scratch at every update; fixed size, so the tick allocates nothing.
struct RaceOrder {
    RaceOrderEntry entries[MAX_RIDERS];
    int count;
};
RaceOrder order;

bool has_timing() { return track_objects.timing.valid; }

// The candidate offsets of the gate progress update: the gate just passed (-1) is never tried.
constexpr int CANDIDATES[] = {-3, -2, 0, 1, 2};

// Front wheel centre inside the checkpoint's horizontal circle and on its forward side.
bool gate_reached(const Bike* bike, int g)
{
    int c = gate_checkpoint(g);
    const TimingData& t = track_objects.timing;
    // gate_checkpoint gives -1 without timing, and the checkpoint index must lie inside the table;
    // a bike whose front wheel has no body never reaches a gate.
    if (c < 0 || c >= t.checkpoint_count || !bike->wheels[0].body) return false;
    const Checkpoint& cp = t.checkpoints[c];
    const dReal* p = dBodyGetPosition(bike->wheels[0].body);
    double dx = p[0] - cp.position[0], dz = p[2] - cp.position[2];
    // Squared distance in the horizontal x-z plane against the squared radius, so height plays no
    // part and no square root is taken.
    if (dx * dx + dz * dz > double(cp.radius) * cp.radius) return false;
    // A non-negative dot product with the checkpoint direction puts the wheel on or past the
    // gate's plane.
    return dx * cp.direction[0] + dz * cp.direction[2] >= 0;
}

Bike* leader_bike()
{
    // The leader is order entry 0, so it is the leader of the last race_order_update.
    if (order.count == 0) return nullptr;
    return rider_table[order.entries[0].rider].bike;
}

// Finish gate of lap laps_to_finish (0 when that is 0).
int finish_position()
{
    // With laps_to_finish at TIMED_RACE_LAPS this position lies beyond any real progress until
    // timed_race_end lowers the lap count.
    return race.laps_to_finish > 0 ? lap_finish_position(race.laps_to_finish) : 0;
}

// When a lap is completed: the first rider to complete the race's laps finishes, and once the leader
// is past the finish every other rider finishes at his next lap end.
void lap_and_finish_rule(Bike* bike, int g)
{
    if (!gate_is_lap_end(g) || bike->finished) return;
    const Bike* leader = leader_bike();
    int leader_progress = leader ? leader->gate_progress : 0;
    // A rider is not finished only while the leader has not passed the finish gate and the rider
    // still lacks laps. The first rider to complete laps_to_finish therefore finishes on his own
    // laps, and later riders finish on the leader's. The leader read here comes from the order
    // before this pass.
    if (leader_progress <= finish_position() && completed_laps(bike) < race.laps_to_finish) return;
    bike->finished = 1;
}

// The rider passes position g: its time is recorded (positions jumped over keep -1).
void pass_gate(Bike* bike, int g)
{
    GrowList<int>& times = bike->gate_times;
    // Entries left from an earlier pass between the old progress and g are cleared, since those
    // positions were just jumped over.
    for (int i = bike->gate_progress; i < std::min(g, times.count); i++) times[i] = -1;
    while (times.count < g) growlist_push(&times, -1);
    if (times.count == g) growlist_push(&times, race.race_step);
    else times[g] = race.race_step;
    bike->gate_progress = g + 1;
    // The rule runs before the rebuild, so it sees the order of the previous update.
    lap_and_finish_rule(bike, g);
    race_order_update();
}

// Whether a rider of the order no longer takes part (its race cannot go on).
bool out_of_race(int rider)
{
    const Rider& r = rider_table[rider];
    if (net.connected) {
        // Online, a human counts as gone only while the local player waits outside the race; other
        // riders drop out after REMOTE_GONE_STEPS without a newer state, except the local slot.
        if (r.kind == RIDER_HUMAN) return net.race_slot == MAX_RIDERS;
        return rider != net.local_slot && race.race_step - r.last_update_step >= REMOTE_GONE_STEPS;
    }
    // Offline, only replayed riders can drop out, once their last state is more than
    // REPLAY_GONE_STEPS old.
    if (r.kind != RIDER_REPLAYED) return false;
    return race.race_step - r.last_update_step > REPLAY_GONE_STEPS;
}

// Once the time of a timed race has run out: the race goes on to the end of the lap running at that
// moment and then race_laps more.
void timed_race_end()
{
    int expiry = race.gate_drop_step + race.race_minutes_steps;
    const Bike* leader = leader_bike();
    if (!leader) return;
    // Starts one lap before the leader's last completed lap, never below lap 1. It then walks the
    // laps' finish gates, using the earliest time any rider in the order reached each one.
    int lap = std::clamp(completed_laps(leader) - 1, 1, std::max(1, race.laps_to_finish));
    for (; lap <= race.laps_to_finish; lap++) {
        int g = lap_finish_position(lap), earliest = -1;
        for (int i = 0; i < order.count; i++) {
            int t = gate_time(rider_table[order.entries[i].rider].bike, g);
            if (t >= 0 && (earliest < 0 || t < earliest)) earliest = t;
        }
        // Nobody has reached this lap's finish yet, so the decision waits for a later update.
        if (earliest < 0) return;
        // The first lap finished at or after expiry ends the race race_laps later. Example: expiry
        // 1000 and race_laps 2, with lap 3 first finished at 950 and lap 4 at 1100, give
        // laps_to_finish 4 + 2 = 6.
        if (earliest >= expiry) {
            race.laps_to_finish = std::min(race.laps_to_finish, lap + race.race_laps);
            return;
        }
        // This lap ended before expiry, so at least one more lap is run; max keeps the loop going
        // past it.
        race.laps_to_finish = std::max(race.laps_to_finish, lap + race.race_laps + 1);
    }
}

bool order_before(const RaceOrderEntry& a, const RaceOrderEntry& b)
{
    // More positions passed ranks first, then the earlier time at the last one, then the lower
    // rider number, which keeps the sort deterministic.
    if (a.gate_progress != b.gate_progress) return a.gate_progress > b.gate_progress;
    if (a.last_time != b.last_time) return a.last_time < b.last_time;
    return a.rider < b.rider;
}

// The rider's own mean time over the section p..q (folded into the lap part); false when none.
bool rider_section_time(const Bike* bike, int p, int q, double* out)
{
    const TimingData& t = track_objects.timing;
    auto timed_between = [&](int a, int b) {
        for (int i = a + 1; i < b; i++)
            if (gate_time(bike, i) < 0) return false;
        return true;
    };
    // A section starting in the first lap is run once: q must be passed and every position between
    // p and q timed; a negative p measures from step 0.
    if (p < t.first_lap_count) {
        if (q >= bike->gate_progress || !timed_between(p, q)) return false;
        int tq = gate_time(bike, q), tp = p < 0 ? 0 : gate_time(bike, p);
        if (tq < 0 || tp < 0 || tq - tp < 0) return false;
        *out = tq - tp;
        return true;
    }
    int length = q - p;
    // A normal-lap section is folded into the first normal lap and measured once per lap, skipping
    // laps with a missing or jumped time. Example: first_lap_count 5, normal_lap_count 4, p 10 and
    // q 12 try 6-8, 10-12, 14-16 and so on.
    int a = t.first_lap_count + (p - t.first_lap_count) % t.normal_lap_count;
    double sum = 0;
    int laps = 0;
    for (; a + length < bike->gate_progress; a += t.normal_lap_count) {
        int tp = gate_time(bike, a), tq = gate_time(bike, a + length);
        if (tp < 0 || tq < 0 || tq - tp < 0 || !timed_between(a, a + length)) continue;
        sum += tq - tp;
        laps++;
    }
    if (laps == 0) return false;
    *out = sum / laps;
    return true;
}

}  // namespace

int lap_finish_position(int lap)
{
    const TimingData& t = track_objects.timing;
    // Example: first_lap_count 5 and normal_lap_count 4 put lap 1's finish at 4 and lap 3's at 4 +
    // 4 * 2 = 12.
    return t.first_lap_count - 1 + t.normal_lap_count * (lap - 1);
}

int gate_time(const Bike* bike, int g)
{
    // Null, negative or out of range gives -1, the same answer as a jumped position.
    if (!bike || g < 0 || g >= bike->gate_times.count) return -1;
    return bike->gate_times[g];
}

void gate_progress_step(Bike* bike)
{
    if (!has_timing() || bike->finished) return;
    bool gap = false;
    // Candidates are tried from behind to ahead; the first one ahead (offset 0, 1 or 2) that the
    // wheel reaches is passed, so up to two positions can be jumped.
    for (int u : CANDIDATES) {
        int g = bike->gate_progress + u;
        if (g < 0) continue;
        bool untimed = gate_time(bike, g) < 0;
        if (untimed) gap = true;
        if (gate_reached(bike, g)) {
            if (u >= 0) {
                pass_gate(bike, g);
                return;
            }
            // Back through a gate that was jumped over: its time is filled in and the progress stays.
            // A gate behind that already has its time never counts twice.
            if (gap && untimed && g < bike->gate_times.count) {
                bike->gate_times[g] = race.race_step;
                return;
            }
            continue;
        }
        // Nothing beyond a lap's finish line is credited before the finish line itself.
        if (gate_is_lap_end(g) && untimed) return;
    }
}

void race_order_clear() { order.count = 0; }

void race_order_update()
{
    // Frozen results keep the last order unchanged.
    if (race.results_frozen) return;
    order.count = 0;
    if (!has_timing()) return;
    for (int i = 0; i < MAX_RIDERS; i++) {
        const Bike* bike = rider_table[i].bike;
        if (!bike) continue;
        // A missing time counts as 0, which ranks ahead among riders with the same progress.
        int last = gate_time(bike, bike->gate_progress - 1);
        order.entries[order.count++] = {i, bike->gate_progress, last < 0 ? 0 : last};
    }
    std::sort(order.entries, order.entries + order.count, order_before);
    if (order.count == 0) return;

    const Bike* leader = leader_bike();
    if (race.race_minutes_steps > 0) {
        // halfway_lap holds its TIMED_RACE_LAPS sentinel until half the time has run; it is then
        // set once, to the leader's lap in progress.
        if (race.halfway_lap == TIMED_RACE_LAPS && race.race_step >= race.gate_drop_step + race.race_minutes_steps / 2)
            race.halfway_lap = completed_laps(leader) + 1;
        // From expiry on, every update re-runs timed_race_end, which may raise or lower
        // laps_to_finish.
        if (race.race_step >= race.gate_drop_step + race.race_minutes_steps) timed_race_end();
    }

    for (int i = 0; i < order.count; i++) {
        int rider = order.entries[i].rider;
        // The race is over only when every rider in the order has finished or is out;
        // rider_is_finished may set finished along the way.
        if (!rider_is_finished(rider_table[rider].bike) && !out_of_race(rider)) return;
    }
    log_printf("Race over\n");
    results_finish();
}

int race_order_count() { return order.count; }
// MAX_RIDERS marks an empty order.
int race_order_leader() { return order.count > 0 ? order.entries[0].rider : MAX_RIDERS; }
const RaceOrderEntry& race_order_at(int i) { return order.entries[i]; }

int race_order_position(int rider)
{
    for (int i = 0; i < order.count; i++)
        if (order.entries[i].rider == rider) return i;
    return -1;
}

bool rider_is_finished(Bike* bike)
{
    if (bike->finished) return true;
    const Bike* leader = leader_bike();
    if (!leader || !has_timing()) return false;
    int f = finish_position();
    // Until the leader has passed the finish gate, nobody is finished by this rule.
    if (leader->gate_progress <= f) return false;
    int lead_time = gate_time(leader, f);
    int laps = completed_laps(bike);
    if (laps < 1 || lead_time < 0) return false;
    // The rider's latest lap end must have been passed at or after the leader's finish. Example: a
    // leader finish at step 5000 and a lap end at 5100 finish him, while 4900 does not. Once set,
    // finished stays set.
    int own = gate_time(bike, lap_finish_position(laps));
    if (own < 0 || own < lead_time) return false;
    bike->finished = 1;
    return true;
}

bool rider_off_course(const Bike* bike, int s)
{
    if (s < 1 || !has_timing()) return false;
    int b = race.gate_drop_step;
    // The section starts at the nearest timed position among s-1 to s-3, else at the gate drop.
    for (int k = 1; k <= 3 && s - k >= 0; k++) {
        int t = gate_time(bike, s - k);
        if (t >= 0) {
            b = t;
            break;
        }
    }
    int c = race.race_step;
    // It ends at the first timed position from s on that the rider has passed, else at the present
    // step.
    for (int g = s; g < bike->gate_progress; g++) {
        int t = gate_time(bike, g);
        if (t >= 0) {
            c = t;
            break;
        }
    }
    for (int i = 0; i < order.count; i++) {
        // The order is sorted by progress, so once an entry has not passed s, no later entry has
        // either.
        if (order.entries[i].gate_progress <= s) return false;
        const Bike* ref = rider_table[order.entries[i].rider].bike;
        int r1 = gate_time(ref, s - 1), r2 = gate_time(ref, s);
        if (r1 < 0 || r2 < 0) continue;
        // The first rider ahead with both times is the reference. Example: an 8 s reference
        // section with scale 1.5 and bias 10 flags the rider once his own takes 22 s or more.
        return (c - b) * SIM_STEP >= (r2 - r1) * SIM_STEP * net.off_course_scale + net.off_course_bias;
    }
    return false;
}

int completed_laps(const Bike* bike)
{
    const TimingData& t = track_objects.timing;
    if (!t.valid || t.normal_lap_count <= 0 || bike->gate_progress < t.first_lap_count) return 0;
    // Example: with first_lap_count 5 and normal_lap_count 4, progress 5 to 8 is 1 lap and 9 is 2.
    return (bike->gate_progress - t.first_lap_count) / t.normal_lap_count + 1;
}

int lap_time_steps(const Bike* bike, int lap)
{
    if (lap == -1) lap = completed_laps(bike);
    if (lap < 1 || !has_timing()) return 0;
    int end = gate_time(bike, lap_finish_position(lap));
    // Lap 1 runs from the gate drop; later laps run from the previous lap's finish gate.
    int start = lap == 1 ? race.gate_drop_step : gate_time(bike, lap_finish_position(lap - 1));
    if (end < 0 || start < 0) return 0;
    return end - start;
}

int best_lap(const Bike* bike)
{
    int best = 0, best_time = 0;
    // Lap 1 is left out; ties keep the earlier lap.
    for (int lap = 2; lap <= completed_laps(bike); lap++) {
        int t = lap_time_steps(bike, lap);
        if (t > 0 && (best == 0 || t < best_time)) {
            best = lap;
            best_time = t;
        }
    }
    return best;
}

double expected_section_time(int p, int q)
{
    if (!has_timing() || p >= q) return NO_SECTION_TIME;
    double sum = 0;
    int riders = 0;
    for (int i = 0; i < order.count; i++) {
        int rider = order.entries[i].rider;
        // The local human waiting outside an online race adds no time.
        if (net.connected && rider_table[rider].kind == RIDER_HUMAN && net.race_slot == MAX_RIDERS) continue;
        double t;
        if (!rider_section_time(rider_table[rider].bike, p, q, &t)) continue;
        sum += t;
        riders++;
    }
    return riders > 0 ? sum / riders : NO_SECTION_TIME;
}

double cutting_penalty(const Bike* bike)
{
    double penalty = 0;
    int last = 0, skipped = 0;
    for (int i = 0; i < bike->gate_progress; i++) {
        int t = gate_time(bike, i);
        if (t < 0) {
            skipped++;
            continue;
        }
        if (skipped > 0) {
            // A run of jumped positions ends here: its expected time from the last timed position
            // plus 128 steps of allowance is compared with the time taken. Example: 500 + 128 =
            // 628 against 400 taken adds 228. A run at the start is measured from position -1,
            // matching last at step 0.
            double expected = expected_section_time(i - skipped - 1, i) + 128;
            double actual = t - last;
            if (expected > actual) penalty += expected - actual;
            skipped = 0;
        }
        last = t;
    }
    return penalty;
}

double cutting_penalty_take_laps(Bike* bike, double penalty, int* laps_taken)
{
    int taken = 0;
    int lap = best_lap(bike);
    // Only a best lap of 2 or later counts; without one, no lap is taken.
    int length = lap >= 2 ? lap_time_steps(bike, lap) : 0;
    const TimingData& t = track_objects.timing;
    // Each lap taken moves progress back one normal lap and costs the best lap's length. Example:
    // a best lap of 3000 and a penalty of 7000 take two laps and leave 1000. gate_times stays as
    // it is.
    while (length > 0 && length < penalty && bike->gate_progress > t.first_lap_count) {
        bike->gate_progress -= t.normal_lap_count;
        penalty -= length;
        taken++;
    }
    if (laps_taken) *laps_taken = taken;
    return penalty;
}

double cutting_penalty_apply(Bike* bike) { return cutting_penalty_take_laps(bike, cutting_penalty(bike), nullptr); }

bool gate_report_apply(Bike* bike, int g, int step)
{
    // The upper limit is the finish gate of one lap beyond laps_to_finish, and never below lap 2's
    // finish.
    if (!bike || !has_timing() || g < 0 || g > lap_finish_position(std::max(race.laps_to_finish, 1) + 1)) return false;
    GrowList<int>& times = bike->gate_times;
    while (times.count <= g) growlist_push(&times, -1);
    times[g] = step;
    // Unlike pass_gate, a report for an earlier position only sets its time, leaving progress and
    // the positions between untouched.
    if (g >= bike->gate_progress) {
        bike->gate_progress = g + 1;
        lap_and_finish_rule(bike, g);
    }
    race_order_update();
    return true;
}

void set_gate_progress(Bike* bike, int position)
{
    if (position < bike->gate_progress) {
        bike->finished = 0;
        // The positions from here on are passed anew: no time of the earlier pass stays behind.
        if (bike->gate_times.count > position) bike->gate_times.count = std::max(position, 0);
    }
    bike->gate_progress = position;
    bike->settled = 0;
}
