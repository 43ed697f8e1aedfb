// What the head-up display shows as text and numbers: race length, pit board, lapping ticker,
// results board, needle and gear, lean angle. No drawing here, so all of it is tested headless.
#include <ode/ode.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "content/terrain.h"
#include "content/track.h"
#include "content/track_objects.h"
#include "physics/bike.h"
#include "race/gates.h"
#include "race/race_clock.h"
#include "race/results.h"
#include "race/riders.h"
#include "render/hud.h"

namespace {

// Null outside 0 .. MAX_RIDERS - 1, so callers may pass an unchecked index.
const Bike* rider_bike(int rider) { return rider >= 0 && rider < MAX_RIDERS ? rider_table[rider].bike : nullptr; }

// "%d:%02d.%d" (tenths) or "%d:%02d.%03d" (milliseconds) of a time in steps, truncating.
void time_tenths(char* out, int size, const char* label, int steps, const char* end)
{
    // Truncates to tenths: 83456 ms gives "1:23.4".
    long ms = long(double(steps) * SIM_STEP * 1000.0);
    snprintf(out, size_t(size), "%s%ld:%02ld.%ld%s", label, ms / 60000, ms / 1000 % 60, ms % 1000 / 100, end);
}

}  // namespace

void race_length_text(char* buffer, int size)
{
    // With no minutes limit only laps are shown; minutes round to nearest, so 899.6 seconds reads
    // 15 minutes.
    if (race.race_minutes_steps <= 0) {
        snprintf(buffer, size_t(size), "%d laps", race.race_laps);
        return;
    }
    int minutes = int(std::lround(race.race_minutes_steps * SIM_STEP / 60.0));
    if (race.race_laps > 0) snprintf(buffer, size_t(size), "%d minutes + %d laps", minutes, race.race_laps);
    else snprintf(buffer, size_t(size), "%d minutes", minutes);
}

// Linear at 0.016875 degrees per rpm: 8000 rpm points straight up. Nothing clamps, so past 16000
// the needle keeps turning.
float tach_needle_degrees(float rpm) { return (rpm * 0.000046875f - 0.375f) * 360.0f; }

void gear_cell(int gear, int* column, int* row)
{
    // A negative gear shows first; rows wrap after nine, so gear 9 shares gear 0's cell and gear 5
    // is column 2, row 1.
    gear = std::max(gear, 0);
    *column = gear % 3;
    *row = gear / 3 % 3;
}

double gate_gap_seconds(const Bike* a, const Bike* b)
{
    if (!a || !b) return 0;
    // The last gate both passed; if a was there at step 1000 and b at 1030, the gap is 30 steps
    // times SIM_STEP. A negative time from gate_time gives 0.
    int g = std::min(a->gate_progress, b->gate_progress) - 1;
    int ta = gate_time(a, g), tb = gate_time(b, g);
    if (ta < 0 || tb < 0) return 0;
    return double(tb - ta) * SIM_STEP;
}

void pit_board_text(int rider, PitBoardText* out)
{
    *out = PitBoardText{};
    const Bike* bike = rider_bike(rider);
    if (!bike) return;
    snprintf(out->number, sizeof out->number, "%s", bike->number);
    int place = race_order_position(rider);
    if (race.time_trial_mode) snprintf(out->place, sizeof out->place, "P%d", place + 1);
    else snprintf(out->place, sizeof out->place, "L%d P%d", completed_laps(bike) + 1, place + 1);

    // Gap to the rider one place ahead; the leader's to the second rider (his lead).
    double gap = 0;
    int count = race_order_count();
    if (place >= 0 && count > 1) {
        // gate_gap_seconds(bike, other) is other's time minus this rider's, so the leader shows a
        // positive lead ("+1.2 ") and the others a negative gap.
        int other = place == 0 ? race_order_at(1).rider : race_order_at(place - 1).rider;
        gap = gate_gap_seconds(bike, rider_bike(other));
    }
    snprintf(out->gap, sizeof out->gap, "%+.1f ", gap);

    // The last completed lap from the second lap on; a time trial shows its own timed laps.
    int last = race.time_trial_mode ? time_trial.last_lap : lap_time_steps(bike, -1);
    // Outside a time trial the last lap appears only after one lap is completed.
    if (last > 0 && (race.time_trial_mode || completed_laps(bike) >= 1))
        time_tenths(out->last, sizeof out->last, "Last - ", last, " ");
    int best = race.time_trial_mode ? time_trial.best_lap : lap_time_steps(bike, best_lap(bike));
    if (best > 0) time_tenths(out->best, sizeof out->best, "Best - ", best, "");
}

void lapping_ticker_text(int rider, char* buffer, int size)
{
    buffer[0] = 0;
    const Bike* me = rider_bike(rider);
    const TimingData& timing = track_objects.timing;
    int place = race_order_position(rider);
    // The leader has no one ahead to lap him, so place must be above 0.
    if (!me || place <= 0 || !timing.valid || timing.normal_lap_count <= 0) return;
    if (me->gate_progress < timing.first_lap_count) return;
    size_t used = 0;
    for (int i = 0; i < place; i++) {
        const Bike* other = rider_bike(race_order_at(i).rider);
        if (!other || other->gate_progress <= me->gate_progress) continue;
        int latest = other->gate_progress - 1;
        int p = latest;
        // Steps the other's latest gate back by whole laps until it is one this rider has passed:
        // with 10 gates per lap, progress 25 and latest 37, laps_back is 2 and p is 17.
        if (p >= me->gate_progress) {
            int laps_back = (p - (me->gate_progress - 1) + timing.normal_lap_count - 1) / timing.normal_lap_count;
            p -= laps_back * timing.normal_lap_count;
        }
        int g = gate_time(me, p), t = gate_time(other, latest);
        if (p < 0 || g < 0 || t < 0) continue;
        double ago = (race.race_step - g) * SIM_STEP, behind = (t - g) * SIM_STEP;
        // Listed only if this rider passed that gate under 15 seconds ago and the other is at most
        // 3 seconds behind him there.
        if (ago > 15 || behind > 3) continue;
        char item[64];
        int n = snprintf(item, sizeof item, " %.5s (%.1f) ", other->number, behind);
        // Stops before an item would not fit with its terminator; memcpy copies the terminator, so
        // the buffer stays terminated.
        if (n <= 0 || used + size_t(n) >= size_t(size)) break;
        memcpy(buffer + used, item, size_t(n) + 1);
        used += size_t(n);
    }
}

float lean_indicator_angle(const Bike* bike)
{
    if (!bike || !bike->bodies[BODY_FRAME]) return 0;
    const dReal* pos = dBodyGetPosition(bike->bodies[BODY_FRAME]);
    float n[3] = {0, 1, 0};
    // World up stands in when there is no terrain or the normal has zero length.
    if (track.terrain) {
        TerrainVec v = terrain_face_normal(track.terrain, float(pos[0]), float(pos[2]));
        float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        if (len > 0) {
            n[0] = v.x / len;
            n[1] = v.y / len;
            n[2] = v.z / len;
        }
    }
    dVector3 local;
    dBodyVectorFromWorld(bike->bodies[BODY_FRAME], n[0], n[1], n[2], local);
    // A ground normal along the frame's own up axis gives 0; one leaning equally toward its x
    // gives pi/4.
    return float(std::atan2(local[0], local[1]));
}

int results_board_lines(ResultsLine* out, int max)
{
    int count = race_order_count();
    if (count == 0) return 0;
    const Bike* leader = rider_bike(race_order_at(0).rider);
    if (!leader || !leader->finished) return 0;
    // Frozen: the final classification (penalties applied); before: the finished riders in order.
    bool frozen = race.results_frozen && final_classification.count > 0;
    if (frozen) count = final_classification.count;
    int n = 0;
    const Bike* ahead = nullptr;
    for (int i = 0; i < count && n < max; i++) {
        int rider = frozen ? final_classification.entries[i].rider : race_order_at(i).rider;
        const Bike* bike = rider_bike(rider);
        if (!bike || (!race.results_frozen && !bike->finished)) continue;
        ResultsLine& l = out[n];
        l = ResultsLine{};
        l.rider = rider;
        snprintf(l.position, sizeof l.position, "%d", n + 1);
        snprintf(l.number, sizeof l.number, "%3s", bike->number);
        snprintf(l.laps, sizeof l.laps, "L%d", completed_laps(bike));
        // Gap to the previous listed line, positive when that rider got there first; the first
        // line shows 0.000.
        snprintf(l.gap, sizeof l.gap, "%7.3f", ahead ? gate_gap_seconds(ahead, bike) : 0.0);
        const int best_number = best_lap(bike), best = best_number > 0 ? lap_time_steps(bike, best_number) : 0;
        long ms = long(double(best) * SIM_STEP * 1000.0);
        // No best lap gives "0:00.000" and "(0)"; 83456 ms gives "1:23.456".
        snprintf(l.best, sizeof l.best, "%ld:%02ld.%03ld", ms / 60000, ms / 1000 % 60, ms % 1000);
        snprintf(l.best_lap, sizeof l.best_lap, "(%d)", best_number);
        ahead = bike;
        n++;
    }
    return n;
}

void penalty_text(const FinalEntry& e, const char* number, char* out, int size)
{
    int n = snprintf(out, size_t(size), "%3s penalized ", number);
    // snprintf returns the length it wanted, so after truncation n reaches size and later parts
    // are skipped.
    if (e.laps_taken > 0 && n >= 0 && n < size)
        n += snprintf(out + n, size_t(size - n), "%d %s ", e.laps_taken, e.laps_taken == 1 ? "lap" : "laps");
    if (n >= 0 && n < size) snprintf(out + n, size_t(size - n), "%.2f seconds for cutting track", e.penalty * SIM_STEP);
}
