// Crash detection: the rider is thrown off when he moves too fast against the bike or feels too hard
// a jolt. Just after a long jump the limits are tighter: a big landing is what throws riders.
#include <algorithm>
#include <cmath>

#include "common/sim.h"
#include "physics/crash.h"
#include "physics/primitives.h"
#include "physics/rider.h"
#include "physics/rider_internal.h"
#include "physics/world.h"

float crash_tolerance(const Bike* bike)
{
    if (bike->airborne_step > bike->landed_step) return 1.5f;   // in the air
    float air = float(bike->landed_step - bike->airborne_step) * float(SIM_STEP);
    float since = float(physics.step.race_step - bike->landed_step) * float(SIM_STEP);
    return 1.5f - 0.5f * std::clamp((air - 0.559f) * 7.9365087f, 0.0f, 1.0f) * std::clamp((0.25f - since) * 8, 0.0f, 1.0f);
}

CrashLoads crash_loads(const Bike* bike)
{
    dBodyID rider = bike->bodies[BODY_RIDER];
    const dReal* p = dBodyGetPosition(rider);
    const dReal* v = dBodyGetLinearVel(rider);
    dVector3 frame_v;
    dBodyGetPointVel(bike->bodies[BODY_FRAME], p[0], p[1], p[2], frame_v);
    float rel = 0, felt = 0;
    // The ring slot of this step still holds the velocity of four steps ago.
    const float* old = bike->velocity_ring[physics.step.race_step & 3];
    for (int k = 0; k < 3; k++) {
        float r = float(v[k] - frame_v[k]);
        float a = (float(v[k]) - old[k]) * float(0.25 / SIM_STEP) + (k == 1 ? 32.0f : 0.0f);
        rel += r * r;
        felt += a * a;
    }
    return {std::sqrt(rel), std::sqrt(felt)};
}

// A bike lying on its side is a crash however gently it went down (a slow topple, a slide onto its side):
// neither load test sees one. Counted once per fall: the bike must come back up before it counts again.
bool fallen_over(Bike* bike)
{
    float lean = std::fabs(lean_angle(bike->bodies[BODY_FRAME]));
    if (lean < CRASH_UPRIGHT_LEAN) bike->fallen = false;
    if (bike->fallen || lean <= CRASH_FALLEN_LEAN) return false;
    bool on_ground = bike->wheels[0].contact_depth > 0 || bike->wheels[1].contact_depth > 0;
    if (on_ground) bike->fallen = true;
    return on_ground;
}

void crash_check(Bike* bike)
{
    if (bike_crashed(bike) || bike->no_crash_timer < 0) return;
    if (fallen_over(bike)) {
        crash_start(bike);
        return;
    }
    if (bike->setup.arcade) return;
    float f = crash_tolerance(bike);
    CrashLoads loads = crash_loads(bike);
    if (loads.relative_speed > CRASH_RELATIVE_SPEED * f || loads.felt_acceleration > CRASH_ACCELERATION * f)
        crash_start(bike);
}
