#include "app/settings.h"

#include "app/frameloop_bindings.h"
#include "common/intern.h"

Settings settings;
SettingsLists settings_lists;

SetupValues setup_defaults()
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
    v.slow_damping_speed = 40;
    v.slow_damping_factor = 2;
    v.land_damping_falloff = 0.25f;
    v.land_damping_factor = 2;
    v.full_lock_speed = 10;
    v.restricted_lock_speed = 50;
    v.restricted_lock = 7.5f;
    v.arcade = true;
    v.front_brake = BRAKE_ANTILOCK;
    v.rear_brake = BRAKE_NORMAL;
    v.stop_wheelies = STOP_WHEELIES_YES;
    v.auto_shift = v.auto_dab = v.auto_align = true;
    v.auto_clutch_rpms = 5000;
    v.brake_torque = 500;
    v.rear_brake_torque = 250;
    v.max_dab_speed = 60;
    v.front_sprocket_adjustment = v.rear_sprocket_adjustment = 0;
    v.fork_compression_adjustment = v.fork_slow_compression_adjustment = 50;
    v.fork_rebound_adjustment = v.fork_slow_rebound_adjustment = 50;
    v.fork_spring_rate_adjustment = v.fork_preload_adjustment = v.fork_oil_level_adjustment = 50;
    v.shock_compression_adjustment = 75;
    v.shock_slow_compression_adjustment = 50;
    v.shock_rebound_adjustment = 75;
    v.shock_slow_rebound_adjustment = 50;
    v.shock_spring_rate_adjustment = v.shock_preload_adjustment = 50;
    v.rider_yspring = v.rider_ydamping = v.rider_zspring = v.rider_zdamping = 50;
    v.rider_mass_distribution = 0.33f;
    return v;
}

void settings_reset_defaults()
{
    settings = Settings{};
    settings.slots[17] = SLOT_ROBOT;
    settings.slots[18] = SLOT_ROBOT;
    settings.slots[19] = SLOT_HUMAN;
    settings.slots[20] = SLOT_ROBOT;
    settings.slots[21] = SLOT_ROBOT;
    settings.slots[22] = SLOT_ROBOT;
    settings.setup = setup_defaults();
    for (int i = 0; i < BINDING_COUNT; i++) settings.bindings[i].key = intern_string(binding_default_key(i));
}
