#include <algorithm>
#include <cmath>
#include <numbers>

#include "physics/bike.h"

void bike_setup_defaults(Bike* bike)
{
    const BikeInfo& b = bike->info;
    BikeSetup& s = bike->setup;
    s.leveling = 20;
    s.roll_damping = 60;
    s.roll_limit_angle = std::numbers::pi_v<float> / 4;
    s.roll_limit_factor = 10;
    s.steering_damping = 45;
    s.steering_strength = 75;
    s.max_steering_force = 400;
    s.direct_steering = 1;
    s.slow_damping_speed = 0;
    s.slow_damping_factor = 1;
    s.land_damping_falloff = 0.25f;
    s.land_damping_factor = 2;
    s.full_lock_speed = 10;
    s.restricted_lock_speed = 50;
    s.restricted_lock = 0.0872665f;
    s.arcade = false;
    s.front_antilock = true;
    s.rear_antilock = false;
    s.wheelie_aid = false;
    s.stoppie_aid = true;
    s.auto_shift = false;
    s.auto_dab = false;
    s.auto_align = true;
    s.auto_clutch_rpm = 5000;
    s.brake_torque = 250;
    s.rear_brake_torque = 250;
    s.max_dab_speed = 30;
    s.front_sprocket_adjustment = 0;
    s.rear_sprocket_adjustment = 0;
    s.final_ratio = std::max(3.0f, std::floor(b.rear_sprocket_teeth)) / std::max(3.0f, std::floor(b.countershaft_teeth));
    // Dampers: multiples of the model's high-speed values, offsets of its low-speed values.
    s.fork_compression = b.fork_hs_compression;
    s.fork_slow_compression = 0;
    s.fork_rebound = b.fork_hs_rebound;
    s.fork_slow_rebound = 0;
    s.fork_spring_rate = b.fork_spring_soft + (b.fork_spring_hard - b.fork_spring_soft) * 0.5f;
    s.fork_preload = b.fork_preload_least + (b.fork_preload_most - b.fork_preload_least) * 0.5f;
    s.fork_air_gap = b.fork_air_gap_low_oil;
    s.shock_compression = 2 * b.shock_hs_compression;
    s.shock_slow_compression = 0;
    s.shock_rebound = 2 * b.shock_hs_rebound;
    s.shock_slow_rebound = b.shock_ls_rebound;
    s.shock_spring_rate = b.shock_spring_soft + (b.shock_spring_hard - b.shock_spring_soft) * 0.5f;
    s.shock_preload = b.shock_preload_least + (b.shock_preload_most - b.shock_preload_least) * 0.5f;
    s.rider_yspring = 0.5f;
    s.rider_ydamping = 0.75f;
    s.rider_zspring = 0.5f;
    s.rider_zdamping = 0.75f;
    s.rider_mass_distribution = 1.0f / 3;
}
