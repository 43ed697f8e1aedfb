#include "race/gates.h"

#include "common/sim.h"
#include "content/track_objects.h"
#include "physics/bike.h"

// The race rules fill these in.
void gate_progress_step(Bike*) {}
void race_order_update() {}
void race_order_clear() {}
int race_order_count() { return 0; }
int race_order_leader() { return MAX_RIDERS; }
bool rider_is_finished(Bike* bike) { return bike->finished != 0; }
bool rider_off_course(const Bike*, int) { return false; }

int completed_laps(const Bike* bike)
{
    const TimingData& t = track_objects.timing;
    if (!t.valid || t.normal_lap_count <= 0 || bike->gate_progress < t.first_lap_count) return 0;
    return (bike->gate_progress - t.first_lap_count) / t.normal_lap_count + 1;
}

void set_gate_progress(Bike* bike, int position)
{
    if (position < bike->gate_progress) bike->finished = 0;
    bike->gate_progress = position;
    bike->settled = 0;
}
