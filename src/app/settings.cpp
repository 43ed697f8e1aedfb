#include "app/settings.h"

#include "app/frameloop_bindings.h"
#include "common/intern.h"

Settings settings;
SettingsLists settings_lists;

// The configuration's defaults are the bike as built with the aids and settings a new player gets.
SetupValues setup_defaults()
{
    SetupValues v = setup_values_as_built();
    v.slow_damping_speed = 40;
    v.slow_damping_factor = 2;
    v.restricted_lock = 7.5f;
    v.arcade = true;
    v.stop_wheelies = STOP_WHEELIES_YES;
    v.auto_shift = v.auto_dab = true;
    v.brake_torque = 500;
    v.max_dab_speed = 60;
    v.fork_oil_level_adjustment = 50;
    v.shock_slow_rebound_adjustment = 50;
    v.rider_ydamping = v.rider_zdamping = 50;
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
    for (int i = 0; i < PAD_BINDING_COUNT; i++) {
        BindingSetting& b = settings.pad_bindings[i];
        pad_binding_default(i, &b);
        if (b.key) b.key = intern_string(b.key);
        if (b.axis) b.axis = intern_string(b.axis);
    }
}
