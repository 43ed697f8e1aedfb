/*
 * Fills the function-pointer hooks of the lower layers (messages, terrain, bike, race, robots,
 * scene, series, erosion, network) with renderer, sound, network and settings functions, plus four
 * small adapters defined here. The adapters read shared state only when they are called: the rider
 * table, the race order, the series list and the frame loop. app_attach itself only stores
 * pointers, so a second call stores the same values again.
 */
#include "app/attach.h"

#include <cstdlib>

#include "app/frameloop.h"
#include "app/messages.h"
#include "app/settings.h"
#include "common/alloc.h"
#include "common/log.h"
#include "content/terrain.h"
#include "net/client.h"
#include "physics/bike.h"
#include "physics/erosion.h"
#include "platform/audio.h"
#include "platform/window.h"
#include "race/gates.h"
#include "race/race_clock.h"
#include "race/race_hooks.h"
#include "race/race_setup.h"
#include "race/riders.h"
#include "race/series.h"
#include "race/state_history.h"
#include "render/hud.h"
#include "render/number_plate.h"
#include "render/roost.h"
#include "render/scene.h"
#include "render/terrain_renderer.h"
#include "robots/robot.h"
#include "sound/engine_sound.h"

namespace {

// Installed as out_of_memory_hook below; the audio device and the game window are closed before
// the message box is opened.
void out_of_memory()
{
    audio_close(audio_current_device());
    padl_window_close();
    padl_message_box("Error", "Out of virtual memory");
}

// Adapter for the robots: rider must be a valid index into rider_table, since it is used
// unchecked.
Bike* rider_bike(int rider) { return rider_table[rider].bike; }

// How far the rider leads the second rider at the last gate the second passed; -1 unless leading.
int lead_ticks(int rider)
{
    if (race_order_count() < 2 || race_order_leader() != rider) return -1;
    const RaceOrderEntry& second = race_order_at(1);
    // The second rider's last passed gate is one less than its gate_progress: progress 5 compares
    // the two gate_time values at gate 4.
    int g = second.gate_progress - 1;
    int own = gate_time(rider_table[rider].bike, g), theirs = gate_time(rider_table[second.rider].bike, g);
    // Example: own time 1000 and theirs 1030 give 30. A leader with no time at that gate, or one
    // not ahead there, gets 0 rather than -1.
    return own >= 0 && theirs > own ? theirs - own : 0;
}

// After a points-series result: the standings in the log, and the player's place as a message.
void series_recorded(int index)
{
    if (index < 0 || index >= series_count()) return;
    const Series& series = series_state.list[size_t(index)];
    // The player's race number as text is turned into an int with atoi, so a number that is not
    // numeric becomes 0.
    int number = atoi(settings.number);
    series_log_standings(series, number);
    StandingsTable table;
    series_standings(series, number, &table);
    // Table order gives the place, so row index 2 prints as "3 of N". Each row flagged as the
    // player gets its own message.
    for (size_t i = 0; i < table.rows.size(); i++)
        if (table.rows[i].player)
            show_messagef("%s: %d of %d with %lld points\n", series.name.c_str(), int(i) + 1, int(table.rows.size()),
                          table.rows[i].total);
}

// The server's race is set up: the menus close and the views start over on it.
void net_race_started()
{
    frame_loop.menu_state = MENU_NONE;
    frame_loop.view_mode = VIEW_RIDER;
}

}  // namespace

void app_attach()
{
    messages_attach();
    hud_hooks.message_line = message_ring_visible_line;
    out_of_memory_hook = out_of_memory;
    terrain_hooks.renderer_setup = terrain_renderer_setup;
    terrain_hooks.renderer_free = terrain_renderer_free;
    terrain_hooks.choose_method = terrain_choose_method;
    bike_hooks.make_number_plate = number_plate_texture;
    bike_hooks.free_number_plate = number_plate_free;
    race_defaults.track = settings.track;
    race_defaults.bike = settings.bike;
    race_hooks.bike_built = engine_sound_load;
    race_hooks.rider_leaving = engine_sound_release;
    race_hooks.roost_reset = roost_reset;
    race_hooks.roost_emit = roost_emit_riders;
    race_hooks.roost_step = roost_step;
    race_hooks.net_race_reset = net_race_reset;
    race_hooks.net_slot_identity = net_client_slot_identity;
    race_hooks.net_remote_adjust = net_remote_adjust;
    race_hooks.player_identity = settings_player_identity;
    robot_race_hooks.rider_bike = rider_bike;
    robot_race_hooks.lead_ticks = lead_ticks;
    robot_race_hooks.random_unit = game_random_unit;
    scene_hooks.rider_hidden = rider_hidden;
    series_state.recorded = series_recorded;
    hud_hooks.ping = net_ping;
    erosion_hooks.publish = net_erosion_publish;
    // The lambda returns the address of settings.setup, so the network code reads the setup as it
    // stands at each call rather than as it stood when app_attach ran.
    net_hooks.setup = []() -> const SetupValues* { return &settings.setup; };
    net_hooks.race_started = net_race_started;
}
