/*
 * Animates the track's gate plates from the track's gate statues. Setup settles each slot's statue
 * on the ground, keeps that orientation as the rest pose and stands the plate at tilt 1. After the
 * drop, each step a plate that no bike touched this step gains fall speed and loses tilt. Its
 * statue's orientation is then rewritten from rest and tilt. A touch is read from the statue's
 * last touched step, which must be stamped earlier in the same race step.
 */
#include "race/starting_gate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "content/shape.h"
#include "physics/bike.h"
#include "physics/bike_collide.h"
#include "race/race_clock.h"

StartingGate starting_gate;

namespace {

// The collision pose: the row-major 3x3 orientation goes into a rotation with a row stride of 4,
// and the statue's position is the translation.
ShapePose plate_pose(const Statue& s)
{
    ShapePose p{};
    bool facing = s.facing_distance != 0;   // a free-standing object: tested upright
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) p.rotation[r * 4 + c] = facing ? (r == c) : s.orientation[r * 3 + c];
    p.position[0] = s.x;
    p.position[1] = s.y;
    p.position[2] = s.z;
    return p;
}

bool gate_valid(const StartGate& g) { return g.statue >= 0 && g.statue < int(track_objects.statues.size()); }

void pose_gate(const StartGate& g)
{
    if (gate_valid(g)) gate_orientation(g.rest, g.tilt, track_objects.statues[size_t(g.statue)].orientation);
}

}  // namespace

// Each row (x, y, z) of rest becomes (x, y*c + z*s, z*c - y*s), with the angle tilt *
// GATE_FULL_TILT; tilt 0 gives c = 1 and s = 0, so out equals rest, the fallen pose.
void gate_orientation(const float rest[9], float tilt, float out[9])
{
    float a = tilt * GATE_FULL_TILT, c = std::cos(a), s = std::sin(a);
    for (int r = 0; r < 3; r++) {
        float x = rest[r * 3], y = rest[r * 3 + 1], z = rest[r * 3 + 2];
        out[r * 3] = x;
        out[r * 3 + 1] = y * c + z * s;
        out[r * 3 + 2] = z * c - y * s;
    }
}

void starting_gate_setup()
{
    StartingGate& sg = starting_gate;
    sg.count = 0;
    const TimingData& t = track_objects.timing;
    for (int i = 0; i < t.slot_count && i < MAX_GATE_SLOTS; i++) {
        int statue = t.slots[i].statue;
        if (statue < 0 || statue >= int(track_objects.statues.size())) continue;
        Statue& s = track_objects.statues[size_t(statue)];
        statue_place(&s);   // the resting pose on the ground as it is now
        StartGate& g = sg.gates[sg.count++];
        g.statue = statue;
        // Copied after statue_place, so the rest pose is the settled one, and standing plates are
        // turned up from it.
        memcpy(g.rest, s.orientation, sizeof g.rest);
        g.tilt = 1;
        g.fall_speed = 0;
        // -1 matches no race step, so no plate starts out held.
        s.last_touched_step = -1;
        pose_gate(g);
    }
}

bool starting_gate_active(int drop_step) { return race.race_step <= drop_step + GATE_ACTIVE_STEPS; }

void starting_gate_stamp(Bike* bike)
{
    // A test only: the wheels' contact records stay as the physics left them.
    BikeWheel saved[2] = {bike->wheels[0], bike->wheels[1]};
    for (int i = 0; i < starting_gate.count; i++) {
        const StartGate& g = starting_gate.gates[i];
        if (!gate_valid(g)) continue;
        Statue& s = track_objects.statues[size_t(g.statue)];
        if (!s.shape) continue;
        if (bike_part_collide(bike, s.shape, nullptr, plate_pose(s), CONTACT_TEST, false)) s.last_touched_step = race.race_step;
    }
    bike->wheels[0] = saved[0];
    bike->wheels[1] = saved[1];
}

void starting_gate_step(int drop_step)
{
    if (!starting_gate_active(drop_step)) return;
    const float step = float(SIM_STEP);
    for (int i = 0; i < starting_gate.count; i++) {
        StartGate& g = starting_gate.gates[i];
        if (!gate_valid(g)) continue;
        // Before the drop every plate is forced back to standing; at the drop step itself a plate
        // neither resets nor falls, it is only posed.
        if (race.race_step < drop_step) {
            g.tilt = 1;
            g.fall_speed = 0;
        }
        // A fallen plate is skipped and no longer reposed.
        if (!(g.tilt > 0)) continue;
        if (race.race_step > drop_step) {
            if (track_objects.statues[size_t(g.statue)].last_touched_step == race.race_step) {
                g.fall_speed = 0;   // resting against a bike: held where it is for this step
                continue;
            }
            // The cap applies only to the stored speed, so a step may use up to
            // GATE_MAX_FALL_SPEED + GATE_GRAVITY * step; from rest, the first falling step uses 32
            // * step and lowers tilt by 32 * step^2.
            float speed = g.fall_speed + GATE_GRAVITY * step;
            g.tilt = std::max(0.0f, g.tilt - step * speed);
            g.fall_speed = std::min(speed, GATE_MAX_FALL_SPEED);
        }
        pose_gate(g);
    }
}
