/*
 * Answers the rider physics' questions about the race from the race clock, the race order and each
 * bike's gate times. It hands them to the physics step as a StepContext of values and function
 * pointers. rider_race_over sets the bike's race_over flag, so once true it stays true.
 */
#include "race/race_query.h"

#include <algorithm>

#include "content/track_objects.h"
#include "physics/bike.h"
#include "physics/world.h"
#include "race/course_point.h"
#include "race/gate_sequence.h"
#include "race/gates.h"
#include "race/race_clock.h"
#include "race/riders.h"
#include "robots/line_memory.h"

bool race_running() { return track_objects.timing.valid && race.race_step >= race.gate_drop_step; }

int race_leader_finish_step()
{
    int leader = race_order_leader();
    if (leader >= MAX_RIDERS || !rider_table[leader].bike || race.laps_to_finish <= 0) return -1;
    const Bike* bike = rider_table[leader].bike;
    int f = lap_finish_position(race.laps_to_finish);
    // Only a leader past the finish gate of the last lap has a finish time.
    return bike->gate_progress > f ? gate_time(bike, f) : -1;
}

bool rider_race_over(Bike* bike)
{
    if (bike->race_over) return true;
    int lead = race_leader_finish_step();
    if (lead < 0) return false;
    // Walks backwards from the last passed lap end: the first one with a time decides, and untimed
    // ones are skipped.
    for (int g = std::min(bike->gate_progress, bike->gate_times.count) - 1; g >= 0; g--) {
        if (!gate_is_lap_end(g)) continue;
        int passed = bike->gate_times[g];
        if (passed >= lead) {
            bike->race_over = 1;
            return true;
        }
        if (passed >= 0) break;   // earlier laps ended earlier still
    }
    return false;
}

StepContext race_step_context()
{
    StepContext ctx;
    ctx.race_step = race.race_step;
    ctx.gate_drop_step = race.gate_drop_step;
    ctx.race_running = race_running;
    ctx.race_over = rider_race_over;
    ctx.course_point_ahead = course_point_ahead;
    ctx.knocked_off_line = robot_line_memory_clear;
    return ctx;
}
