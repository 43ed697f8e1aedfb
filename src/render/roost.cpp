#include "render/roost.h"

#include <cstdlib>

#include "physics/bike.h"
#include "race/race_clock.h"
#include "race/riders.h"
#include "render/render_settings.h"

// The particle module fills these in.
void roost_reset() {}
void roost_emit(BikeWheel*, bool, int, float) {}
void roost_step() {}

namespace {
constexpr float ROOST_FRONT_ANGLE = 0.3926991f;
constexpr float ROOST_REAR_ANGLE = 6.2831855f;
int roost_riders[MAX_RIDERS];
}  // namespace

// Riders take turns by the step so that a small budget still spreads over the field.
void roost_emit_riders()
{
    int count = 0;
    for (int i = 0; i < MAX_RIDERS; i++)
        if (rider_table[i].bike) roost_riders[count++] = i;
    int frequency = render_settings.roost_frequency;
    for (int k = 0; k < count; k++) {
        Rider& r = rider_table[roost_riders[(race.race_step + k) % count]];
        int n = frequency / 100;
        if (rand() % 100 < frequency % 100) n++;
        if (n <= 0) continue;
        bool simulated = r.kind != RIDER_REPLAYED;
        roost_emit(&r.bike->wheels[0], simulated, n, ROOST_FRONT_ANGLE);
        roost_emit(&r.bike->wheels[1], simulated, n, ROOST_REAR_ANGLE);
    }
}

