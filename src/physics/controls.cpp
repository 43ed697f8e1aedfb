/*
 * Turns player controls and setup values into a bike's inputs and physical setup. apply_controls
 * clamps each input, zeroes throttle, back_up, lean and dab while crashed, toggles sticky dab on
 * presses, ramps the clutch and shifts once per lever movement. setup_convert maps the stored
 * SetupValues onto physical values scaled from the bike's BikeInfo, and apply_setup uses it only
 * while the bike stands still. The sticky dab state and the last refusal time persist across
 * calls; controls_reset and apply_setup_reset clear them.
 */
#include "physics/controls.h"

#include <algorithm>
#include <cmath>

#include "common/log.h"
#include "common/maths.h"
#include "common/sim.h"
#include "physics/bike.h"
#include "physics/crash.h"

ControlOptions control_options;

namespace {

constexpr float LEVER_FULL = 1.1428571f;   // 1 / 0.875: the lever is fully pulled at 0.875
constexpr float CLUTCH_RATE = 4;           // engagement per second while letting the lever out
constexpr double REFUSAL_REPEAT = 10;      // seconds
constexpr float RIDER_SHARE_LEAST = 0.33f, RIDER_SHARE_MOST = 0.5f;   // rider mass distribution

// previous holds the last raw dab input, so a press is seen as a rise through 0.5.
struct StickyDab {
    bool on = false;
    float previous = 0;
};
StickyDab sticky;
// Starting at -20 keeps the first refusal silent from clock 0 on; only a refusal within
// REFUSAL_REPEAT of the one before shows the message.
double last_refusal = -20;

// 2^(v * 0.04 - 2): a multiplier from x0.25 at 0 to x4 at 100.
float doubling(float v) { return std::clamp(std::exp2(v * 0.04f - 2), 0.25f, 4.0f); }
// 0..100 maps to -1..+1, with 50 giving 0.
float offset(float v) { return std::clamp(v * 0.02f - 1, -1.0f, 1.0f); }
// 0..100 maps to 0..1.
float fraction(float v) { return std::clamp(v * 0.01f, 0.0f, 1.0f); }

// The fifteen advanced stability values (the ones the stability preset sets).
void convert_advanced(const SetupValues& v, BikeSetup& s)
{
    s.leveling = std::clamp(v.leveling, 0.0f, 100.0f);
    s.roll_damping = std::clamp(v.roll_damping, 0.0f, 100.0f);
    // Converted to radians first, then clamped to 0..pi.
    s.roll_limit_angle = std::clamp(degrees_to_radians(v.roll_limit_angle), 0.0f, PI);
    s.roll_limit_factor = std::clamp(v.roll_limit_factor, 0.0f, 64.0f);
    s.steering_damping = std::clamp(v.steering_damping, 0.0f, 100.0f);
    s.steering_strength = std::clamp(v.steering_strength, 0.0f, 100.0f);
    s.max_steering_force = std::clamp(v.max_steering_force, 0.0f, 1000.0f);
    s.direct_steering = std::clamp(v.direct_steering, 0.0f, 1.0f);
    s.slow_damping_speed = std::clamp(v.slow_damping_speed, 0.0f, 100.0f);
    s.slow_damping_factor = std::clamp(v.slow_damping_factor, 1.0f, 10.0f);
    s.land_damping_falloff = std::clamp(v.land_damping_falloff, 0.0f, 0.5f);
    s.land_damping_factor = std::clamp(v.land_damping_factor, 1.0f, 3.0f);
    s.full_lock_speed = std::clamp(v.full_lock_speed, 1.0f, 100.0f);
    s.restricted_lock_speed = std::clamp(v.restricted_lock_speed, 1.0f, 100.0f);
    s.restricted_lock = std::clamp(degrees_to_radians(v.restricted_lock), 0.0f, PI / 4);
}

}  // namespace

// Clears only the sticky dab state; the refusal time is reset by apply_setup_reset.
void controls_reset() { sticky = StickyDab{}; }

bool controls_sticky_dab_on() { return control_options.sticky_dab && sticky.on; }

void apply_controls(Bike* bike, const Controls& c)
{
    BikeInputs& in = bike->in;
    const bool crashed = bike_crashed(bike);
    // Reversal negates before clamping, so either setting stays in -1..1.
    in.steering = std::clamp(control_options.reverse_steering ? -c.steering : c.steering, -1.0f, 1.0f);
    in.front_brake = std::clamp(c.front_brake, 0.0f, 1.0f);
    in.rear_brake = std::clamp(c.rear_brake, 0.0f, 1.0f);
    in.throttle = crashed ? 0 : std::clamp(c.throttle, 0.0f, 1.0f);
    in.back_up = crashed ? 0 : std::clamp(c.back_up, 0.0f, 1.0f);
    in.lean = crashed ? 0 : std::clamp(c.lean, -1.0f, 1.0f);

    float dab = c.dab;
    if (control_options.sticky_dab) {
        // Toggles only on the step the raw input rises through 0.5, so holding the button does not
        // toggle again; previous is tracked even with sticky dab off.
        if (c.dab >= 0.5f && sticky.previous < 0.5f) sticky.on = !sticky.on;
        dab = sticky.on ? 1 : 0;
    }
    sticky.previous = c.dab;
    in.dab = crashed ? 0 : std::clamp(dab, 0.0f, 1.0f);

    // A released lever gives 1 (fully engaged) and 0.875 or more gives 0; for example a lever at
    // 0.4375 targets 0.5.
    float target = std::clamp(1 - c.clutch_lever * LEVER_FULL, 0.0f, 1.0f);
    // Letting the lever out raises engagement by CLUTCH_RATE per second; pulling it in drops
    // engagement to the target at once.
    in.clutch = in.clutch < target ? in.clutch + CLUTCH_RATE * static_cast<float>(SIM_STEP) : target;
    in.clutch = std::clamp(in.clutch, 0.0f, 1.0f);

    // No shifting while crashed, and last_shift keeps its value, so a lever held through the crash
    // does not shift afterwards.
    if (crashed) return;
    // Lever input beyond +-0.5 counts as one gear up or down.
    int shift = c.shift > 0.5f ? 1 : (c.shift < -0.5f ? -1 : 0);
    if (shift == in.last_shift) return;   // a held lever shifts once
    in.last_shift = shift;
    // After clamping, steps down past gears whose ratio is not positive, stopping at gear 0.
    in.gear = std::clamp(in.gear + shift, 0, GEAR_COUNT - 1);
    while (in.gear > 0 && !(bike->info.gear_ratio[in.gear] > 0)) in.gear--;
}

void apply_setup_reset() { last_refusal = -20; }

// Returns 1 once applied, or 0 when refused because the frame moves faster than 0.125 ft/s; a
// refusal changes nothing in the setup.
int apply_setup(Bike* bike, const SetupValues& v)
{
    const dReal* vel = dBodyGetLinearVel(bike->bodies[BODY_FRAME]);
    if (length3(vel) > 0.125) {
        // The message appears only for a refusal within REFUSAL_REPEAT seconds of the previous
        // one.
        if (game_clock - last_refusal < REFUSAL_REPEAT) show_message("Settings not applied.  Mechanic can't keep up error.");
        last_refusal = game_clock;
        return 0;
    }
    setup_convert(bike->info, v, &bike->setup);
    set_rider_mass_distribution(bike, v.rider_mass_distribution);
    return 1;
}

void setup_convert(const BikeInfo& b, const SetupValues& v, BikeSetup* out)
{
    BikeSetup& s = *out;
    convert_advanced(v, s);
    // control_options.no_arcade overrides the stored arcade choice.
    s.arcade = v.arcade && !control_options.no_arcade;
    s.front_antilock = v.front_brake == BRAKE_ANTILOCK;
    s.rear_antilock = v.rear_brake == BRAKE_ANTILOCK;
    s.wheelie_aid = v.stop_wheelies == STOP_WHEELIES_YES;
    // The front-only choice turns on the stoppie aid alone.
    s.stoppie_aid = v.stop_wheelies == STOP_WHEELIES_YES || v.stop_wheelies == STOP_WHEELIES_FRONT_ONLY;
    s.auto_shift = v.auto_shift;
    s.auto_dab = v.auto_dab;
    s.auto_align = v.auto_align;
    s.auto_clutch_rpm = std::clamp(v.auto_clutch_rpms, 0.0f, 5000.0f);
    s.brake_torque = std::clamp(v.brake_torque, 0.0f, 500.0f);
    s.rear_brake_torque = std::clamp(v.rear_brake_torque, 0.0f, 500.0f);
    // The stored value is mph; it is converted to ft/s before the 7..100 clamp.
    s.max_dab_speed = std::clamp(v.max_dab_speed * MPH_TO_FTS, 7.0f, 100.0f);
    s.front_sprocket_adjustment = std::clamp(v.front_sprocket_adjustment, -2.0f, 2.0f);
    s.rear_sprocket_adjustment = std::clamp(v.rear_sprocket_adjustment, -2.0f, 2.0f);
    // Teeth plus adjustment are floored and held at 3 or more before dividing; for example rear 48
    // + 1 over front 13 - 0.5 gives 49 / 12.
    s.final_ratio = std::max(3.0f, std::floor(b.rear_sprocket_teeth + s.rear_sprocket_adjustment)) /
                    std::max(3.0f, std::floor(b.countershaft_teeth + s.front_sprocket_adjustment));
    // An adjustment of 50 gives the bike's base coefficient, 0 a quarter of it and 100 four times
    // it.
    s.fork_compression = doubling(v.fork_compression_adjustment) * b.fork_hs_compression;
    // Slow-speed values run from minus to plus the base value, 0 at an adjustment of 50.
    s.fork_slow_compression = offset(v.fork_slow_compression_adjustment) * b.fork_ls_compression;
    s.fork_rebound = doubling(v.fork_rebound_adjustment) * b.fork_hs_rebound;
    s.fork_slow_rebound = offset(v.fork_slow_rebound_adjustment) * b.fork_ls_rebound;
    // The fraction picks linearly between the bike's soft and hard spring rates.
    s.fork_spring_rate = std::lerp(b.fork_spring_soft, b.fork_spring_hard, fraction(v.fork_spring_rate_adjustment));
    s.fork_preload = std::lerp(b.fork_preload_least, b.fork_preload_most, fraction(v.fork_preload_adjustment));
    s.fork_air_gap = std::lerp(b.fork_air_gap_low_oil, b.fork_air_gap_high_oil, fraction(v.fork_oil_level_adjustment));
    s.shock_compression = doubling(v.shock_compression_adjustment) * b.shock_hs_compression;
    s.shock_slow_compression = offset(v.shock_slow_compression_adjustment) * b.shock_ls_compression;
    s.shock_rebound = doubling(v.shock_rebound_adjustment) * b.shock_hs_rebound;
    s.shock_slow_rebound = offset(v.shock_slow_rebound_adjustment) * b.shock_ls_rebound;
    s.shock_spring_rate = std::lerp(b.shock_spring_soft, b.shock_spring_hard, fraction(v.shock_spring_rate_adjustment));
    s.shock_preload = std::lerp(b.shock_preload_least, b.shock_preload_most, fraction(v.shock_preload_adjustment));
    s.rider_yspring = fraction(v.rider_yspring);
    s.rider_ydamping = fraction(v.rider_ydamping);
    s.rider_zspring = fraction(v.rider_zspring);
    s.rider_zdamping = fraction(v.rider_zdamping);
    // Only stored here; the body masses change in set_rider_mass_distribution, which apply_setup
    // calls.
    s.rider_mass_distribution = std::clamp(v.rider_mass_distribution, RIDER_SHARE_LEAST, RIDER_SHARE_MOST);
}

// Replaces only the advanced stability values with those of the preset, keeping every other setup
// field.
void setup_stability(BikeSetup* s, float stability)
{
    SetupValues v{};
    stability_preset(stability, &v);
    convert_advanced(v, *s);
}

// Gives share d of the rider's mass to the rider sphere of radius 1 and the rest to the frame box;
// for d = 1/3 and a 150 rider mass, the rider gets 50 and the frame 100 extra.
void set_rider_mass_distribution(Bike* bike, float d)
{
    const BikeInfo& b = bike->info;
    d = std::clamp(d, RIDER_SHARE_LEAST, RIDER_SHARE_MOST);
    bike->setup.rider_mass_distribution = d;
    dMass m;
    dMassSetBoxTotal(&m, b.frame_mass + (1 - d) * b.rider_mass, b.frame_box[0], b.frame_box[1], b.frame_box[2]);
    dBodySetMass(bike->bodies[BODY_FRAME], &m);
    dMassSetSphereTotal(&m, d * b.rider_mass, 1);
    dBodySetMass(bike->bodies[BODY_RIDER], &m);
}

SetupValues setup_values_as_built()
{
    SetupValues v{};
    v.leveling = 20;
    v.roll_damping = 60;
    v.roll_limit_angle = 45;
    v.roll_limit_factor = 10;
    v.steering_damping = 45;
    v.steering_strength = 75;
    v.max_steering_force = 400;
    v.direct_steering = 1;
    v.slow_damping_speed = 0;
    v.slow_damping_factor = 1;
    v.land_damping_falloff = 0.25f;
    v.land_damping_factor = 2;
    v.full_lock_speed = 10;
    v.restricted_lock_speed = 50;
    v.restricted_lock = radians_to_degrees(0.0872665f);   // 5 degrees, as the built bike's radians
    v.arcade = false;
    v.front_brake = BRAKE_ANTILOCK;
    v.rear_brake = BRAKE_NORMAL;
    v.stop_wheelies = STOP_WHEELIES_FRONT_ONLY;
    v.auto_shift = false;
    v.auto_dab = false;
    v.auto_align = true;
    v.auto_clutch_rpms = 5000;
    v.brake_torque = 250;
    v.rear_brake_torque = 250;
    // Kept in mph, so setup_convert's conversion gives back almost exactly 30 ft/s.
    v.max_dab_speed = 30 / MPH_TO_FTS;
    v.fork_compression_adjustment = 50;
    v.fork_slow_compression_adjustment = 50;
    v.fork_rebound_adjustment = 50;
    v.fork_slow_rebound_adjustment = 50;
    v.fork_spring_rate_adjustment = 50;
    v.fork_preload_adjustment = 50;
    v.fork_oil_level_adjustment = 0;
    v.shock_compression_adjustment = 75;
    v.shock_slow_compression_adjustment = 50;
    v.shock_rebound_adjustment = 75;
    v.shock_slow_rebound_adjustment = 100;
    v.shock_spring_rate_adjustment = 50;
    v.shock_preload_adjustment = 50;
    v.rider_yspring = 50;
    v.rider_ydamping = 75;
    v.rider_zspring = 50;
    v.rider_zdamping = 75;
    // One third, just above the 0.33 least share.
    v.rider_mass_distribution = 1.0f / 3;
    return v;
}
