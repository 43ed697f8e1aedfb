/*
 * Holds the global settings and the texture choice lists the menus index into.
 * settings_reset_defaults rebuilds every value: gate slots, the bike setup and interned default
 * bindings. The skin lists come from installed texture choices by name prefix, each label paired
 * with its data name at the same index. The bike paint list depends on settings.bike, so it must
 * be rebuilt after the bike changes. Only then do the bike_texture indices mean anything.
 * settings_player_identity maps the chosen indices through those lists, and
 * settings_push_server_history keeps the newest address first.
 */
#include "app/settings.h"

#include "app/frameloop_bindings.h"
#include "common/intern.h"
#include "content/texture.h"
#include "physics/bike.h"
#include "race/riders.h"

#include <cstdio>
#include <cstring>

Settings settings;
SettingsLists settings_lists;

// The configuration's defaults are the bike as built with the aids and settings a new player gets.
SetupValues setup_defaults()
{
    // Starts from the model's as-built values and overrides only the fields below.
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
    // Slot indices are zero-based, so 17 to 22 are gates 18 to 23, and gate 20 (index 19) is the
    // human.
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
        // Default names are interned like the key bindings, which keeps stored names uniform; null
        // stays null.
        if (b.key) b.key = intern_string(b.key);
        if (b.axis) b.axis = intern_string(b.axis);
    }
}

namespace {

void fill_choices(const char* prefix, std::vector<std::string>* labels, std::vector<std::string>* files)
{
    labels->clear();
    files->clear();
    for (const TextureChoice& c : texture_choices(prefix)) {
        labels->push_back(c.label);
        files->push_back(c.name);
    }
}

// The entry's data name, "" for the default or an index out of the list.
void chosen_file(const std::vector<std::string>& files, int index, char* out, size_t size)
{
    // Index 0 (the "default" entry), negative indices and indices past the end all give "".
    snprintf(out, size, "%s", index > 0 && size_t(index) < files.size() ? files[size_t(index)].c_str() : "");
}

}  // namespace

void settings_lists_build_skins()
{
    fill_choices("rider_body-", &settings_lists.rider_textures, &settings_lists.rider_files);
    fill_choices("rider_head-", &settings_lists.head_textures, &settings_lists.head_files);
    fill_choices("wheels-", &settings_lists.wheel_textures, &settings_lists.wheel_files);
    // Built last so the paint list follows whatever settings.bike holds now.
    settings_lists_build_bike_textures();
}

void settings_lists_build_bike_textures()
{
    // The model's own paint is "@yz250f.png"; its alternatives are "yz250f-alt1.png" and so on.
    std::string prefix = bike_info_lookup(settings.bike)->files[BF_BIKE_TEXTURE];
    // "@yz250f.png" becomes "yz250f", then "yz250f-", which matches "yz250f-alt1.png" and the
    // like.
    if (!prefix.empty() && prefix[0] == '@') prefix.erase(0, 1);
    if (prefix.size() > 4 && prefix.compare(prefix.size() - 4, 4, ".png") == 0) prefix.resize(prefix.size() - 4);
    prefix += "-";
    fill_choices(prefix.c_str(), &settings_lists.bike_textures, &settings_lists.bike_files);
}

void settings_player_identity(RiderIdentity* out)
{
    snprintf(out->name, sizeof out->name, "%s", settings.name);
    snprintf(out->number, sizeof out->number, "%s", settings.number);
    chosen_file(settings_lists.rider_files, settings.rider_texture, out->rider_texture, sizeof out->rider_texture);
    chosen_file(settings_lists.head_files, settings.head_texture, out->head_texture, sizeof out->head_texture);
    // The chosen paint belongs to the configured model.
    if (strcmp(out->bike, settings.bike) == 0)
        chosen_file(settings_lists.bike_files, settings.bike_texture, out->bike_texture, sizeof out->bike_texture);
    chosen_file(settings_lists.wheel_files, settings.wheel_texture, out->wheel_texture, sizeof out->wheel_texture);
}

void settings_push_server_history(const char* address)
{
    // An empty address, or one already at the top, leaves the history unchanged.
    if (!*address || strcmp(address, settings.server_history[0]) == 0) return;
    // Each entry moves down one slot; the oldest one, in slot SERVER_HISTORY - 1, is overwritten.
    for (int i = SERVER_HISTORY - 1; i > 0; i--)
        memcpy(settings.server_history[i], settings.server_history[i - 1], sizeof settings.server_history[i]);
    // The precision 126 keeps the copy, plus its terminator, within the 127-byte slot.
    snprintf(settings.server_history[0], sizeof settings.server_history[0], "%.126s", address);
}
