/*
 * Turns each physics step of one bike into at most one motor request. rumble_step keeps a
 * RumbleState across calls and starts it afresh whenever a different bike is passed. It always
 * tracks the crash count, air time, last downward speed and pulse countdown, even when strength is
 * 0. Events are checked in order: crash, then landing, then limiter, then wheelspin. Only the
 * limiter and wheelspin set a wait of PULSE_STEPS, which spaces their pulses out.
 */
#include "app/rumble.h"

#include <algorithm>
#include <cmath>

#include "common/sim.h"
#include "physics/bike.h"
#include "physics/crash.h"
#include "physics/engine.h"

namespace {

constexpr int MIN_AIR_STEPS = 16;        // an eighth of a second off the ground makes a landing
constexpr double HARD_LANDING = 30;      // ft/s downwards that rumbles in full
constexpr int PULSE_STEPS = 8;           // the limiter's and wheelspin's pulses, 16 a second
constexpr float LIMITER_SHARE = 0.97f;   // of the rpm where the open torque curve runs out
constexpr double SPIN_SLIP = 10;         // ft/s the rear tyre slides with the throttle open

bool touching(const Bike* b) { return b->wheels[0].contact_depth > 0 || b->wheels[1].contact_depth > 0; }

}  // namespace

bool rumble_step(RumbleState* s, const Bike* b, float strength, RumbleRequest* out)
{
    if (!b) return false;
    // Seeding crash_count from the new bike keeps crashes it already had from rumbling as new
    // ones.
    if (s->bike != b) {
        *s = RumbleState{};
        s->bike = b;
        s->crash_count = b->crash_count;
    }
    bool crashed_now = b->crash_count > s->crash_count;
    s->crash_count = b->crash_count;
    const dReal* v = dBodyGetLinearVel(b->bodies[BODY_FRAME]);
    bool landed = false;
    double impact = 0;
    if (touching(b)) {
        // Impact is the downward speed from the last airborne step, and it counts only after at
        // least MIN_AIR_STEPS in the air.
        landed = s->airborne_steps >= MIN_AIR_STEPS;
        impact = s->fall_speed;
        s->airborne_steps = 0;
    } else {
        s->airborne_steps++;
        // Downward velocity is negative y, so it is negated; rising gives 0.
        s->fall_speed = std::max(0.0, -double(v[1]));
    }
    if (s->pulse_wait > 0) s->pulse_wait--;
    // The state has already advanced, so turning rumble on later fires no stale event.
    if (!(strength > 0)) return false;

    if (crashed_now) {
        *out = {strength, strength, 400};
        return true;
    }
    if (landed && impact > 2) {
        // An impact of 15 ft/s gives hard 0.5, so low is 0.5 strength, high is 0.25 strength, and
        // the request lasts 185 ms.
        float hard = float(std::min(1.0, impact / HARD_LANDING));
        *out = {strength * hard, strength * hard * 0.5f, 120 + int(130 * hard)};
        return true;
    }
    if (s->pulse_wait > 0 || bike_crashed(b)) return false;
    const BikeWheel& rear = b->wheels[1];
    const float* cv = rear.contact_velocity;
    double slip = rear.contact_depth > 0 ? std::sqrt(double(cv[0]) * cv[0] + double(cv[1]) * cv[1] + double(cv[2]) * cv[2]) : 0;
    float rpm = engine_rpm(b), ceiling = b->info.ceiling_rpm;
    if (ceiling > 0 && rpm >= LIMITER_SHARE * ceiling && b->in.throttle > 0.5f) {
        *out = {0, strength * 0.35f, 50};
        s->pulse_wait = PULSE_STEPS;
        return true;
    }
    if (slip > SPIN_SLIP && b->in.throttle > 0.5f) {
        *out = {strength * 0.25f * float(std::min(1.0, slip / 40)), strength * 0.15f, 60};
        s->pulse_wait = PULSE_STEPS;
        return true;
    }
    return false;
}
