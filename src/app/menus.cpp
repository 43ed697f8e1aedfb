/*
 * Builds the menu pages from the configuration's setting records and handles keys and the mouse on
 * them. Each key, mouse event and draw rebuilds the current page with menu_build from
 * frame_loop.menu_state and the shared menu state (selection, list page, search text, the setting
 * being edited, the chooser). Settings are changed in place through their record's value pointer
 * and setting_changed passes the change on to controls, the network description and the player's
 * bike. Buttons go through activate to races, demos, series, the chooser, video modes and the
 * server; the chooser remembers the page it came from and returns to it. menu_draw ends binding
 * captures, turns cursor moves into hovering and draws a MenuView made from the page.
 */
#include "app/menus.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/cmdline.h"
#include "app/config.h"
#include "app/frameloop.h"
#include "app/frameloop_bindings.h"
#include "app/settings.h"
#include "app/startup.h"
#include "common/clock.h"
#include "common/log.h"
#include "content/tracklist.h"
#include "net/client.h"
#include "physics/bike.h"
#include "physics/controls.h"
#include "platform/input.h"
#include "platform/window.h"
#include "race/demo.h"
#include "race/race_setup.h"
#include "race/riders.h"
#include "race/series.h"
#include "render/gl_caps.h"
#include "render/menu_draw.h"

MenuState menu;

namespace {

// Character codes the handlers compare key codes with; arrow and page keys are looked up by name
// through padl_key_code.
constexpr int32_t CHAR_BACKSPACE = 8, CHAR_TAB = 9, CHAR_ENTER = 13, CHAR_SPACE = 32;

// Item order on the Bike Setup page; keys that setting_find does not know add nothing. The "bike"
// entry is dropped again when the page is built, since the Bike button chooses the model.
const char* const SETUP_PAGE_KEYS[] = {"bike", "name", "number", "rider_texture", "head_texture", "bike_texture",
                                       "wheel_texture", "stability", "auto_clutch_rpms", "brake_torque",
                                       "rear_brake_torque", "max_dab_speed", "arcade", "front_brake", "rear_brake",
                                       "stop_wheelies", "auto_shift", "auto_dab", "auto_align", "sticky_dab",
                                       "reverse_steering", "lean_indicator"};
const char* const SUSPENSION_KEYS[] = {
    "front_sprocket_adjustment", "rear_sprocket_adjustment", "fork_compression_adjustment",
    "fork_slow_compression_adjustment", "fork_rebound_adjustment", "fork_slow_rebound_adjustment",
    "fork_spring_rate_adjustment", "fork_preload_adjustment", "fork_oil_level_adjustment",
    "shock_compression_adjustment", "shock_slow_compression_adjustment", "shock_rebound_adjustment",
    "shock_slow_rebound_adjustment", "shock_spring_rate_adjustment", "shock_preload_adjustment",
    "rider_yspring", "rider_ydamping", "rider_zspring", "rider_zdamping", "rider_mass_distribution"};
const char* const STABILITY_KEYS[] = {"leveling", "roll_damping", "roll_limit_angle", "roll_limit_factor",
                                      "steering_damping", "steering_strength", "max_steering_force",
                                      "direct_steering", "slow_damping_speed", "slow_damping_factor",
                                      "land_damping_falloff", "land_damping_factor", "full_lock_speed",
                                      "restricted_lock_speed", "restricted_lock"};
const char* const GRAPHICS_KEYS[] = {"hide_rider", "rigid_camera", "fov", "first_person_height", "first_person_angle",
                                     "third_person_height", "third_person_distance", "volume", "comp_volume"};
const char* const ADVANCED_GRAPHICS_KEYS[] = {"ground_detail", "ground_texture_detail", "ground_texture_dim",
                                              "ground_mipmaps", "texture_compress", "render_texture", "use_shader",
                                              "model_detail", "model_texture_detail", "roost_density", "lens_flare",
                                              "reflections"};
// Indexed by the preset button's arg, in the same order as PRESET_LABELS.
const char* const PRESETS[] = {"High Detail", "Normal", "High FPS", "Compatibility"};
const char* const PRESET_LABELS[] = {"Use High Detail Settings", "Use Normal Settings", "Use High FPS Settings",
                                     "Use Compatibility Settings"};

MenuItem button(const char* label, int action, int arg = 0)
{
    MenuItem m;
    m.label = label;
    m.action = action;
    m.arg = arg;
    return m;
}

MenuItem back(const char* label, int page) { return button(label, ACT_PAGE, page); }

// An unknown key adds no item; a record without a label shows its key.
void add_setting(MenuPage* p, const char* key)
{
    const SettingRecord* s = setting_find(key);
    if (!s) return;
    MenuItem m;
    m.kind = MENU_SETTING;
    m.label = s->label ? s->label : key;
    m.setting = s;
    p->items.push_back(m);
}

template <size_t N>
void add_settings(MenuPage* p, const char* const (&keys)[N])
{
    for (const char* k : keys) add_setting(p, k);
}

// A list page of entries: Prev Page, up to 20 entries, Next Page (positions without entries kept
// so the layout stands; the selection skips them).
void add_list(MenuPage* p, const std::vector<std::string>& names, int action)
{
    // At least one page, so an empty list still shows the page buttons; the page is clamped here,
    // so a list that shrank, or a Next Page pressed on the last page, cannot leave it past the
    // end. With a page of 20, 45 names make 3 pages and the last holds 5 entries and 15 empty
    // rows.
    int pages = std::max(1, (int(names.size()) + MENU_LIST_PAGE - 1) / MENU_LIST_PAGE);
    menu.list_page = std::clamp(menu.list_page, 0, pages - 1);
    MenuItem prev = button("Prev Page", ACT_NONE);
    prev.kind = menu.list_page > 0 ? MENU_PREV_PAGE : MENU_EMPTY;
    p->items.push_back(prev);
    for (int k = 0; k < MENU_LIST_PAGE; k++) {
        int index = menu.list_page * MENU_LIST_PAGE + k;
        MenuItem m;
        if (index < int(names.size())) {
            // The arg is the index in the whole list, not the row on the page, so the action sees
            // the same index on every page.
            m = button(names[size_t(index)].c_str(), action, index);
            m.kind = MENU_ENTRY;
        } else {
            m.kind = MENU_EMPTY;
        }
        p->items.push_back(m);
    }
    MenuItem next = button("Next Page", ACT_NONE);
    next.kind = menu.list_page + 1 < pages ? MENU_NEXT_PAGE : MENU_EMPTY;
    p->items.push_back(next);
}

std::vector<std::string> track_names()
{
    std::vector<std::string> out;
    // In track_list order, so a chosen index maps straight back to a track entry.
    for (const TrackEntry& t : track_list) out.push_back(t.long_name ? t.long_name : t.directory);
    return out;
}

std::vector<std::string> bike_names()
{
    std::vector<std::string> out;
    for (const BikeInfo& b : bike_table) out.push_back(b.name);
    return out;
}

// The gear and graphics settings: each chooses from its list through the chooser.
bool is_skin(const SettingRecord* s)
{
    // These four settings open the chooser on Enter in menu_key instead of stepping.
    for (const char* k : {"rider_texture", "head_texture", "bike_texture", "wheel_texture"})
        if (strcmp(s->key, k) == 0) return true;
    return false;
}

const char* chooser_title()
{
    if (menu.chooser_list == ACT_CHOOSE_BIKE) return "Choose Bike";
    // Any list that is neither the bike list nor a skin with its setting is the track list; any
    // skin key not named below is taken as the wheel graphics.
    if (menu.chooser_list != ACT_CHOOSE_SKIN || !menu.chooser_setting) return "Choose Track";
    const char* key = menu.chooser_setting->key;
    if (strcmp(key, "rider_texture") == 0) return "Choose Riding Gear";
    if (strcmp(key, "head_texture") == 0) return "Choose Helmet";
    if (strcmp(key, "bike_texture") == 0) return "Choose Bike Graphics";
    return "Choose Wheel Graphics";
}

std::vector<std::string> chooser_names()
{
    if (menu.chooser_list == ACT_CHOOSE_BIKE) return bike_names();
    // The names come in the order chosen() indexes with, so the entry's arg selects the same item.
    if (menu.chooser_list != ACT_CHOOSE_SKIN || !menu.chooser_setting) return track_names();
    std::vector<std::string> out;
    for (int i = 0, n = choice_count(*menu.chooser_setting); i < n; i++) out.push_back(choice_name(*menu.chooser_setting, i));
    return out;
}

std::string track_display(const char* directory)
{
    int i = track_list_find(directory);
    // The directory is shown when the track is not in the list or has no long name.
    return i >= 0 && track_list[size_t(i)].long_name ? track_list[size_t(i)].long_name : directory;
}

void build_series_page(MenuPage* p)
{
    // The buttons come before the range check, so a page for an unknown series still offers them.
    p->items.push_back(back("Back to Points Series List", MENU_SERIES_LIST));
    p->items.push_back(button("Enter Next Event", ACT_SERIES_ENTER));
    p->items.push_back(button("Practice Next Event", ACT_SERIES_PRACTICE));
    p->items.push_back(button("Reset Points", ACT_SERIES_RESET));
    if (menu.series < 0 || menu.series >= series_count()) return;
    const Series& s = series_state.list[size_t(menu.series)];
    p->title = s.name;
    StandingsTable table;
    // The player's row is found by the race number setting read with atoi, which gives 0 for text
    // that is not a number.
    series_standings(s, atoi(settings.number), &table);
    p->notes.push_back(table.title);
    // One tab stop a column; the player's row marked.
    auto line = [](const char* mark, const std::vector<std::string>& cells) {
        std::string text = mark;
        for (const std::string& c : cells) text += c + "\t";
        return text;
    };
    // The header line begins with a tab, so its cells line up under rows marked "You\t" or "\t".
    p->notes.push_back(line("\t", table.headers));
    for (const StandingsRow& row : table.rows) p->notes.push_back(line(row.player ? "You\t" : "\t", row.cells));
}

// Whether the watched rider is the local player on a bike: setup changes take effect at once.
Bike* player_bike()
{
    if (watched_rider < 0 || watched_rider >= MAX_RIDERS) return nullptr;
    const Rider& r = rider_table[watched_rider];
    // A local player without a bike also gives null, so the setup is applied only to a bike that
    // exists.
    return r.kind == RIDER_HUMAN ? r.bike : nullptr;
}

void setting_changed(const SettingRecord* s)
{
    // Called after every change the menus make. The stability choice loads its preset; skins, name
    // and number send a new description to the server; the two control options are refreshed on
    // every change.
    if (strcmp(s->key, "stability") == 0) config_apply_stability_preset();
    if (is_skin(s) || strcmp(s->key, "name") == 0 || strcmp(s->key, "number") == 0) net_description_changed();
    control_options.sticky_dab = settings.sticky_dab != 0;
    control_options.reverse_steering = settings.reverse_steering != 0;
    if (Bike* bike = player_bike()) {
        int page = frame_loop.menu_state;
        // Setup changes reach the running bike only from the three setup pages.
        if (page == MENU_BIKE_SETUP || page == MENU_SUSPENSION || page == MENU_STABILITY) apply_setup(bike, settings.setup);
    }
}

int choice_index(const SettingRecord* s)
{
    // SETTING_CHOICE stores an int index; the other choice kind stores a bool read as 0 or 1.
    return s->kind == SETTING_CHOICE ? *static_cast<const int*>(s->value) : int(*static_cast<const bool*>(s->value));
}

void choice_set(const SettingRecord* s, int i)
{
    int n = choice_count(*s);
    if (n <= 0) return;
    // Wraps both ways: with n = 3, i = -1 gives ((-1 % 3) + 3) % 3 = 2 and i = 3 gives 0. A
    // setting with no choices is left alone.
    i = ((i % n) + n) % n;
    if (s->kind == SETTING_CHOICE) *static_cast<int*>(s->value) = i;
    else *static_cast<bool*>(s->value) = i != 0;
    setting_changed(s);
}

double number_get(const SettingRecord* s)
{
    // SETTING_NUMBER stores a double, the other number kind a float.
    return s->kind == SETTING_NUMBER ? *static_cast<const double*>(s->value) : double(*static_cast<const float*>(s->value));
}

void number_set(const SettingRecord* s, double v)
{
    // Values are clamped to the record's range before storing, so steps past the ends stop there.
    v = std::clamp(v, s->min, s->max);
    if (s->kind == SETTING_NUMBER) *static_cast<double*>(s->value) = v;
    else *static_cast<float*>(s->value) = float(v);
    setting_changed(s);
}

bool is_number(const SettingRecord* s) { return s->kind == SETTING_NUMBER || s->kind == SETTING_NUMBER_F; }
bool is_choice(const SettingRecord* s) { return s->kind == SETTING_CHOICE || s->kind == SETTING_CHOICE_B; }

Binding* binding_of(const SettingRecord* s)
{
    // Bindings are matched by label against the setting's label, rider controls before game keys;
    // a setting without a label never matches, and the pad bindings are not searched.
    for (Binding& b : rider_controls)
        if (s->label && b.label && strcmp(b.label, s->label) == 0) return &b;
    for (Binding& b : game_keys)
        if (s->label && b.label && strcmp(b.label, s->label) == 0) return &b;
    return nullptr;
}

// The suspension and gearing values as the selected bike makes them: sprockets in teeth, spring rates
// in kg/mm (a fork spring is one of the two legs), preload and the fork's air gap in mm.
bool units_text(const char* key, double v, char* buf, size_t size)
{
    constexpr double KG_PER_MM = 0.45359237 / 304.8;   // from lbf/ft
    constexpr double MM = 304.8;                       // from ft
    const BikeInfo& b = *bike_info_lookup(settings.bike);
    // v is read as a percentage for the interpolations, clamped to 0..1 after scaling. Fork
    // springs 60 and 80 with v = 50 give 70, halved for one leg to 35, times KG_PER_MM shows
    // "0.052 kg/mm".
    double f = std::clamp(v * 0.01, 0.0, 1.0);
    auto lerp = [f](float lo, float hi) { return double(lo) + (double(hi) - double(lo)) * f; };
    // Sprockets add v to the bike's tooth count and round down: 13 teeth with v = 1.5 show "14.00
    // teeth".
    if (strcmp(key, "front_sprocket_adjustment") == 0) snprintf(buf, size, "%.2f teeth", std::floor(b.countershaft_teeth + v));
    else if (strcmp(key, "rear_sprocket_adjustment") == 0) snprintf(buf, size, "%.2f teeth", std::floor(b.rear_sprocket_teeth + v));
    else if (strcmp(key, "fork_spring_rate_adjustment") == 0)
        snprintf(buf, size, "%.3f kg/mm", lerp(b.fork_spring_soft, b.fork_spring_hard) / 2 * KG_PER_MM);
    else if (strcmp(key, "shock_spring_rate_adjustment") == 0)
        snprintf(buf, size, "%.2f kg/mm", lerp(b.shock_spring_soft, b.shock_spring_hard) * KG_PER_MM);
    else if (strcmp(key, "fork_preload_adjustment") == 0) snprintf(buf, size, "%.2f mm", lerp(b.fork_preload_least, b.fork_preload_most) * MM);
    else if (strcmp(key, "shock_preload_adjustment") == 0)
        snprintf(buf, size, "%.2f mm", lerp(b.shock_preload_least, b.shock_preload_most) * MM);
    else if (strcmp(key, "fork_oil_level_adjustment") == 0)
        snprintf(buf, size, "%.2f mm", lerp(b.fork_air_gap_low_oil, b.fork_air_gap_high_oil) * MM);
    else return false;
    return true;
}

std::string value_text(const SettingRecord* s)
{
    char buf[64];
    if (is_number(s)) {
        double v = number_get(s);
        // Unit texts come first; other numbers show as whole numbers when the step is 1 or more,
        // else with three significant digits (0.12345 shows "0.123").
        if (units_text(s->key, v, buf, sizeof buf)) return buf;
        if (s->step >= 1) snprintf(buf, sizeof buf, "%.0f", v);
        else snprintf(buf, sizeof buf, "%.3g", v);
        return buf;
    }
    if (s->kind == SETTING_BINDING) {
        Binding* b = binding_of(s);
        // While this setting's capture runs the row shows the prompt instead of the binding.
        if (binding_capture_active() && menu.editing == s) return "Press a key or move an axis ...";
        if (!b) return setting_text(*s);
        // An axis reads with the direction that moves the control.
        if (b->axis) return std::string(b->name) + (b->high >= b->low ? " (Positive)" : " (Negative)");
        return b->name;
    }
    return setting_text(*s);
}

// Whether the graphics hardware offers what an advanced graphics setting switches on: 1 yes, 0 no,
// -1 for settings every context can do.
int feature_available(const char* key)
{
    const GlCaps& c = gl_caps;
    // Mipmap generation counts as available through the extension or from OpenGL 1.4 on; 1.3
    // without the extension gives 0.
    if (strcmp(key, "ground_mipmaps") == 0) return c.generate_mipmap || c.major > 1 || (c.major == 1 && c.minor >= 4);
    if (strcmp(key, "texture_compress") == 0) return c.compression;
    if (strcmp(key, "render_texture") == 0) return c.framebuffer_objects;
    if (strcmp(key, "use_shader") == 0) return c.shaders_possible;
    return -1;
}

// Starting an offline race from the menus leaves the server first.
void close_menus()
{
    frame_loop.menu_state = MENU_NONE;
    net_leave();
}

void start_new_race()
{
    RaceStart start;
    menu_new_race_start(settings.track, &start);
    close_menus();
    // A race that fails to start reopens the New Race page, since close_menus already closed it.
    if (!race_start(&start)) {
        frame_loop.menu_state = MENU_NEW_RACE;
        return;
    }
    // Every Start moves the field on by --rotate-lineup gates.
    int r = startup_options.rotate_lineup;
    if (r != 0) {
        int rotated[MAX_RIDERS];
        // Rider i moves to gate i + r; the double modulo keeps negative r in range: r = -1 sends
        // gate 0 to gate MAX_RIDERS - 1.
        for (int i = 0; i < MAX_RIDERS; i++) rotated[((i + r) % MAX_RIDERS + MAX_RIDERS) % MAX_RIDERS] = lineup[i];
        std::copy(rotated, rotated + MAX_RIDERS, lineup);
        // The rotated gates are written back to the settings, so the next Start rotates again from
        // there.
        for (int i = 0; i < LINEUP_GATE_SETTINGS; i++) settings.slots[i] = lineup[i];
    }
}

void start_time_trial()
{
    RaceStart start;
    menu_time_trial_start(settings.track, &start);
    close_menus();
    // A failed start returns to the Time Trial page.
    if (!race_start(&start)) frame_loop.menu_state = MENU_TIME_TRIAL;
}

void play_demo(int index)
{
    if (index < 0 || index >= int(demo_list.size())) return;
    std::string name = std::string("@") + demo_list[size_t(index)].name;
    // The race tables are reset before the lineup is changed, so the human gate below is not
    // wiped.
    race_tables_reset();
    // In playback mode 1 the player rides against the demo from the first gate the settings give
    // to a human, or gate 0 when none does.
    bool race_against = settings.playback_mode == 1;
    bool record = false;
    if (race_against) {
        int gate = 0;
        for (int i = 0; i < LINEUP_GATE_SETTINGS; i++)
            if (settings.slots[i] == SLOT_HUMAN) {
                gate = i;
                break;
            }
        lineup[gate] = SLOT_HUMAN;
        record = settings.record != 0;
        // Recording is refused when the demo played is the one recording would write.
        if (record && name == "@demos/default.lmdemo") {
            show_message("Can't record and play from same file - recording disabled");
            record = false;
        }
    }
    char track[256];
    // A demo that cannot be opened leaves the menus open; on success it names the track the race
    // uses.
    if (!demo_open_playback(name.c_str(), track, sizeof track)) return;
    RaceStart start;
    start.track = track;
    start.playback = true;
    start.record = record;
    start.laps = 10;
    start.skill = settings.skill;
    start.setup = &settings.setup;
    close_menus();
    race_start(&start);
}

void series_action(int action)
{
    if (menu.series < 0 || menu.series >= series_count()) return;
    // Resetting points stays on the series page.
    if (action == ACT_SERIES_RESET) {
        series_reset_points(menu.series);
        return;
    }
    // Entering the series that is already running does nothing; practising it is still allowed.
    if (action == ACT_SERIES_ENTER && series_state.active.series == menu.series) return;
    const SeriesEvent* e = series_next_event(menu.series);
    if (!e) return;
    // The track setting takes the next event's track before the event starts.
    snprintf(settings.track, sizeof settings.track, "%s", e->track.c_str());
    close_menus();
    bool record = settings.record != 0;
    int ok = action == ACT_SERIES_ENTER ? series_enter_event(menu.series, record, &settings.setup)
                                        : series_practice_event(menu.series, record, &settings.setup);
    // A failed start returns to the series page.
    if (!ok) frame_loop.menu_state = MENU_SERIES;
}

// Another model brings its own paints: the graphics list is rebuilt and starts at the default.
void choose_bike(int index)
{
    // Choosing the model already set changes nothing, so its graphics choice is kept.
    if (strcmp(settings.bike, bike_table[size_t(index)].name) == 0) return;
    snprintf(settings.bike, sizeof settings.bike, "%s", bike_table[size_t(index)].name);
    settings_lists_build_bike_textures();
    settings.bike_texture = 0;
    net_description_changed();
}

void open_chooser(int list, const SettingRecord* skin = nullptr)
{
    menu.chooser_list = list;
    menu.chooser_setting = skin;
    // The return page is taken before menu_open changes menu_state.
    menu.chooser_return = frame_loop.menu_state;
    int current = list == ACT_CHOOSE_TRACK  ? track_list_find(settings.track)
                  : list == ACT_CHOOSE_BIKE ? bike_table_index(settings.bike)
                  : skin                    ? choice_index(skin)
                                            : 0;
    menu_open(MENU_CHOOSER);
    // The chooser opens on the page holding the current item; an unknown one (-1) opens page 0.
    // With a page of 20, index 45 opens page 2.
    menu.list_page = std::max(current, 0) / MENU_LIST_PAGE;
}

void chosen(int index)
{
    if (menu.chooser_list == ACT_CHOOSE_TRACK && index >= 0 && index < int(track_list.size()))
        snprintf(settings.track, sizeof settings.track, "%s", track_list[size_t(index)].directory);
    if (menu.chooser_list == ACT_CHOOSE_BIKE && index >= 0 && index < int(bike_table.size())) {
        // Another model brings its own paints: the graphics list is rebuilt and starts at the default.
        choose_bike(index);
    }
    if (menu.chooser_list == ACT_CHOOSE_SKIN && menu.chooser_setting && index >= 0 &&
        index < choice_count(*menu.chooser_setting))
        choice_set(menu.chooser_setting, index);
    // The chooser is cleared before returning; the page returned to opens with its first item
    // selected.
    int back_to = menu.chooser_return;
    menu.chooser_list = ACT_NONE;
    menu.chooser_setting = nullptr;
    menu_open(back_to);
}

void activate(const MenuItem& item)
{
    switch (item.action) {
    case ACT_PAGE: menu_open(item.arg); break;
    case ACT_NEW_RACE: start_new_race(); break;
    case ACT_TIME_TRIAL: start_time_trial(); break;
    case ACT_CHOOSE_TRACK:
    case ACT_CHOOSE_BIKE: open_chooser(item.action); break;
    case ACT_CHOSEN: chosen(item.arg); break;
    case ACT_CHOOSER_CANCEL: menu_open(menu.chooser_return); break;
    case ACT_PLAY_DEMO: play_demo(item.arg); break;
    case ACT_OPEN_SERIES:
        menu.series = item.arg;
        menu_open(MENU_SERIES);
        break;
    case ACT_SERIES_ENTER:
    case ACT_SERIES_PRACTICE:
    case ACT_SERIES_RESET: series_action(item.action); break;
    // The arg is clamped to the four presets.
    case ACT_GRAPHICS_PRESET: config_load_graphics_preset(PRESETS[std::clamp(item.arg, 0, 3)]); break;
    case ACT_SWITCH_MODE: {
        // Video mode 1 switches to a window of the configured size; any other mode in the list
        // uses that mode's size in full screen, and a mode outside the list uses the configured
        // size in full screen.
        bool windowed = settings.video_mode == 1;
        int w = settings.xres, h = settings.yres;
        if (!windowed && settings.video_mode >= 0 && size_t(settings.video_mode) < video_mode_list.size()) {
            w = video_mode_list[size_t(settings.video_mode)].width;
            h = video_mode_list[size_t(settings.video_mode)].height;
        }
        padl_set_video_mode(w, h, !windowed);
        break;
    }
    case ACT_CONNECT:
        if (net_active()) {
            net_disconnect();
            show_message("Disconnected");
            break;
        }
        settings_push_server_history(settings.server_name);
        // The history position goes back to -1, so Page Up starts again from the first history
        // entry.
        menu.history = -1;
        net_connect(settings.server_name, startup_options.password);
        show_messagef("Connecting to %s", settings.server_name);
        break;
    case ACT_REQUEST_RESTART:
        // A restart can be asked for only while racing on a server.
        if (net_client.state == NET_RACING) net_request_restart();
        else show_message("Not racing on a server");
        break;
    default: break;
    }
}

// Moves the selection by dir, skipping what cannot be selected.
void move_selection(const MenuPage& p, int dir)
{
    int n = int(p.items.size());
    // The selection stops at the ends without wrapping and stays put when nothing selectable lies
    // that way; the search text is cleared on every move.
    for (int i = menu.selected + dir; i >= 0 && i < n; i += dir) {
        if (p.items[size_t(i)].kind == MENU_EMPTY) continue;
        menu.selected = i;
        break;
    }
    menu.search.clear();
}

// Type-to-search over n names from current: typing stays on the name while it holds the search text,
// Tab goes on to the next name that holds it (letter case aside), wrapping; Backspace clears the text.
// The name to select, or -1 when the key is not a search key or nothing matches.
template <typename NameOf>
int search_key(int current, int n, NameOf name_of, int32_t code)
{
    if (code == CHAR_BACKSPACE) {
        menu.search.clear();
        return -1;
    }
    if (n <= 0 || !(code == CHAR_TAB || (code > CHAR_SPACE && code < 127))) return -1;
    if (code != CHAR_TAB) menu.search += char(code);
    // Typing checks the current name first, so the selection stays while it still matches; Tab
    // starts at the next one. With n = 5 and current 3, Tab checks 4, 0, 1, 2 and then 3. With no
    // search text nothing is found.
    int from = code == CHAR_TAB ? 1 : 0;
    for (int k = from; k < n + from && !menu.search.empty(); k++)
        if (strcasestr(name_of((current + k) % n), menu.search.c_str())) return (current + k) % n;
    return -1;
}

void setting_key(const SettingRecord* s, int32_t code)
{
    const int32_t left = padl_key_code("left"), right = padl_key_code("right");
    if (s->kind == SETTING_TEXT) {
        // The first key on a text setting loads its current value into the entry; every key, edit
        // or not, writes the entry back, up to max_length characters.
        if (menu.editing != s) {
            menu.editing = s;
            menu.entry.max_length = std::min(s->max_length, TEXT_ENTRY_MAX);
            text_entry_set(&menu.entry, static_cast<const char*>(s->value));
        }
        text_entry_key(&menu.entry, code);
        snprintf(static_cast<char*>(s->value), size_t(s->max_length) + 1, "%s", menu.entry.text);
        setting_changed(s);
        return;
    }
    if (is_number(s)) {
        // Left and right step by the record's step; number_set clamps at the ends.
        if (code == left) number_set(s, number_get(s) - s->step);
        if (code == right) number_set(s, number_get(s) + s->step);
        return;
    }
    if (s->kind == SETTING_BINDING) {
        // The capture runs in the frame loop; menu_draw copies its result into the setting once it
        // ends.
        if (code == CHAR_ENTER || code == CHAR_SPACE) {
            if (Binding* b = binding_of(s)) {
                menu.editing = s;
                binding_capture_start(b, game_clock);
            }
        }
        return;
    }
    if (!is_choice(s)) return;
    int i = choice_index(s);
    // Enter, Space and right go to the next choice, left to the previous, both wrapping; other
    // keys search the choice names.
    if (code == CHAR_ENTER || code == CHAR_SPACE || code == right) choice_set(s, i + 1);
    else if (code == left) choice_set(s, i - 1);
    else {
        int found = search_key(i, choice_count(*s), [s](int k) { return choice_name(*s, k); }, code);
        if (found >= 0 && found != i) choice_set(s, found);
    }
}

// Typing on the Bike item finds a model as a choice does.
void bike_search_key(int32_t code)
{
    // An unknown bike searches from the first model.
    int i = std::max(bike_table_index(settings.bike), 0);
    int found = search_key(i, int(bike_table.size()), [](int k) { return bike_table[size_t(k)].name; }, code);
    if (found >= 0 && found != i) choose_bike(found);
}

}  // namespace

void menu_new_race_start(const char* track, RaceStart* out)
{
    // Gates past the ones the settings hold stay empty.
    for (int i = 0; i < LINEUP_GATE_SETTINGS; i++) lineup[i] = settings.slots[i];
    for (int i = LINEUP_GATE_SETTINGS; i < MAX_RIDERS; i++) lineup[i] = SLOT_EMPTY;
    *out = RaceStart{};
    out->track = track;
    // Either the setting or the command line turns recording on.
    out->record = settings.record != 0 || startup_options.record;
    out->minutes = settings.minutes;
    out->laps = int(settings.laps);
    out->skill = settings.skill;
    out->setup = &settings.setup;
}

void menu_time_trial_start(const char* track, RaceStart* out)
{
    *out = RaceStart{};
    out->track = track;
    out->time_trial = true;
    out->laps = 1000;
    out->skill = settings.skill;
    out->setup = &settings.setup;
}

void menu_open(int page)
{
    frame_loop.menu_state = page;
    menu.selected = 0;
    menu.search.clear();
    menu.editing = nullptr;
    // The list pages, the chooser and the series list keep their list page, so coming back to a
    // list shows the page left; other pages start from the first.
    if (page != MENU_CHOOSER && page != MENU_PLAYBACK && page != MENU_SERIES_LIST) menu.list_page = 0;
}

void menu_build(int page, MenuPage* p)
{
    *p = MenuPage{};
    switch (page) {
    case MENU_MAIN:
        p->title = "Loamster";
        p->items = {button("New Race", ACT_PAGE, MENU_NEW_RACE),       button("Playback Race", ACT_PAGE, MENU_PLAYBACK),
                    button("Points Series", ACT_PAGE, MENU_SERIES_LIST), button("Time Trial", ACT_PAGE, MENU_TIME_TRIAL),
                    button("Multiplayer", ACT_PAGE, MENU_MULTIPLAYER),   button("Bike Setup", ACT_PAGE, MENU_BIKE_SETUP),
                    button("Graphics/Sound Setup", ACT_PAGE, MENU_GRAPHICS),
                    button("Customize Controls", ACT_PAGE, MENU_CONTROLS), button("Quit", ACT_PAGE, MENU_EXIT)};
        break;
    case MENU_NEW_RACE: {
        p->title = "New Race";
        p->items = {back("Back to Main Menu", MENU_MAIN), button("Start", ACT_NEW_RACE)};
        MenuItem track = button("Track", ACT_CHOOSE_TRACK);
        p->items.push_back(track);
        for (const char* k : {"record", "skill", "minutes", "laps"}) add_setting(p, k);
        for (int i = 0; i < LINEUP_GATE_SETTINGS; i++) {
            char key[16];
            snprintf(key, sizeof key, "slot%02d", i);
            add_setting(p, key);
        }
        break;
    }
    case MENU_CHOOSER:
        p->title = chooser_title();
        p->items.push_back(button("Cancel", ACT_CHOOSER_CANCEL));
        add_list(p, chooser_names(), ACT_CHOSEN);
        break;
    case MENU_PLAYBACK: {
        p->title = "Playback Race";
        p->items.push_back(back("Back to Main Menu", MENU_MAIN));
        add_setting(p, "playback_mode");
        std::vector<std::string> names;
        for (const DemoEntry& d : demo_list) names.push_back(d.display ? d.display : d.name);
        add_list(p, names, ACT_PLAY_DEMO);
        if (demo_list.empty()) p->notes.push_back("No demos yet: races recorded with Record Demo appear here");
        break;
    }
    case MENU_SERIES_LIST: {
        p->title = "Points Series";
        p->items.push_back(back("Back to Main Menu", MENU_MAIN));
        std::vector<std::string> names;
        for (const Series& s : series_state.list) names.push_back(s.name);
        add_list(p, names, ACT_OPEN_SERIES);
        break;
    }
    case MENU_SERIES: build_series_page(p); break;
    case MENU_TIME_TRIAL:
        p->title = "Time Trial";
        p->items = {back("Back to Main Menu", MENU_MAIN), button("Start", ACT_TIME_TRIAL), button("Track", ACT_CHOOSE_TRACK)};
        add_setting(p, "ghost_fade_distance");
        add_setting(p, "time_trial_abort");
        break;
    case MENU_BIKE_SETUP:
        p->title = "Bike Setup";
        p->items = {back("Back to Main Menu", MENU_MAIN), back("Suspension and Gearing", MENU_SUSPENSION),
                    back("Advanced Stability Setup", MENU_STABILITY), button("Bike", ACT_CHOOSE_BIKE)};
        add_settings(p, SETUP_PAGE_KEYS);
        // The setting named "bike" is taken out, since the Bike button chooses the model through
        // the chooser.
        p->items.erase(std::remove_if(p->items.begin(), p->items.end(),
                                      [](const MenuItem& m) { return m.setting && strcmp(m.setting->key, "bike") == 0; }),
                       p->items.end());
        break;
    case MENU_SUSPENSION:
        p->title = "Suspension and Gearing";
        p->items.push_back(back("Back to Bike Setup Menu", MENU_BIKE_SETUP));
        add_settings(p, SUSPENSION_KEYS);
        break;
    case MENU_STABILITY:
        p->title = "Advanced Stability Setup";
        p->items.push_back(back("Back to Bike Setup Menu", MENU_BIKE_SETUP));
        add_settings(p, STABILITY_KEYS);
        break;
    case MENU_CONTROLS: {
        p->title = "Customize Controls";
        p->items.push_back(back("Back to Main Menu", MENU_MAIN));
        int count = 0;
        const SettingRecord* all = config_settings(&count);
        for (int i = 0; i < count; i++)
            if (all[i].kind == SETTING_BINDING && all[i].label && binding_of(&all[i])) add_setting(p, all[i].key);
        p->notes.push_back("Enter on a control, then press its key or move its axis (Esc cancels)");
        break;
    }
    case MENU_GRAPHICS:
        p->title = "Graphics/Sound Setup";
        p->items.push_back(back("Back to Main Menu", MENU_MAIN));
        p->items.push_back(back("Advanced Graphics Setup", MENU_ADVANCED_GRAPHICS));
        for (int i = 0; i < 4; i++) p->items.push_back(button(PRESET_LABELS[i], ACT_GRAPHICS_PRESET, i));
        add_setting(p, "video_mode");
        p->items.push_back(button("Switch To Selected Mode Now", ACT_SWITCH_MODE));
        add_settings(p, GRAPHICS_KEYS);
        p->notes = {graphics_preset_name(), "Some settings will not take effect until next restart"};
        break;
    case MENU_ADVANCED_GRAPHICS:
        p->title = "Advanced Graphics Setup";
        p->items.push_back(back("Back to Graphics/Sound Menu", MENU_GRAPHICS));
        add_settings(p, ADVANCED_GRAPHICS_KEYS);
        break;
    case MENU_MULTIPLAYER:
        p->title = "Multiplayer";
        p->items = {back("Back to Main Menu", MENU_MAIN), button(net_active() ? "Disconnect" : "Connect", ACT_CONNECT),
                    button("Request Restart", ACT_REQUEST_RESTART)};
        add_setting(p, "server_name");
        break;
    case MENU_EXIT:
        p->title = "Loamster";
        p->notes = {"Press any key to exit or ESC to keep playing"};
        break;
    default: break;
    }
}

void menu_key(int32_t code)
{
    int page = frame_loop.menu_state;
    if (page == MENU_EXIT) {
        // On the exit page every key that reaches here quits.
        frame_loop.quit_requested = true;
        return;
    }
    MenuPage p;
    menu_build(page, &p);
    if (p.items.empty()) return;
    // The page may have shrunk since the last key, so the selection is clamped and moved off an
    // empty row.
    menu.selected = std::clamp(menu.selected, 0, int(p.items.size()) - 1);
    if (p.items[size_t(menu.selected)].kind == MENU_EMPTY) move_selection(p, 1);
    if (code == padl_key_code("down")) {
        move_selection(p, 1);
        return;
    }
    if (code == padl_key_code("up")) {
        move_selection(p, -1);
        return;
    }
    const MenuItem& item = p.items[size_t(menu.selected)];
    if (item.kind == MENU_SETTING) {
        const char* key = item.setting->key;
        // '*' on the stability choice opens the advanced stability page.
        if (code == '*' && strcmp(key, "stability") == 0) {
            menu_open(MENU_STABILITY);
            return;
        }
        // Page Up and Page Down step the server address through the history.
        int history = code == padl_key_code("page up") ? 1 : code == padl_key_code("page down") ? -1 : 0;
        if (history && strcmp(key, "server_name") == 0) {
            // The position runs from -1 to SERVER_HISTORY - 1; -1 gives an empty address, so Page
            // Down from entry 0 clears the field. Leaving the edit makes the next typed key reload
            // the entry.
            menu.history = std::clamp(menu.history + history, -1, SERVER_HISTORY - 1);
            const char* address = menu.history >= 0 ? settings.server_history[menu.history] : "";
            snprintf(settings.server_name, sizeof settings.server_name, "%s", address);
            menu.editing = nullptr;
            return;
        }
        if (is_skin(item.setting) && (code == CHAR_ENTER || code == CHAR_SPACE || code == padl_key_code("keypad enter"))) {
            open_chooser(ACT_CHOOSE_SKIN, item.setting);
            return;
        }
        setting_key(item.setting, code);
        return;
    }
    menu.editing = nullptr;
    // On the Bike button every key except Enter and Space searches the models.
    if (item.action == ACT_CHOOSE_BIKE && code != CHAR_ENTER && code != CHAR_SPACE) {
        bike_search_key(code);
        return;
    }
    if (code != CHAR_ENTER && code != CHAR_SPACE && code != padl_key_code("keypad enter")) return;
    if (item.kind == MENU_PREV_PAGE || item.kind == MENU_NEXT_PAGE) {
        // The list page is moved here and clamped when the page is built next.
        menu.list_page += item.kind == MENU_NEXT_PAGE ? 1 : -1;
        return;
    }
    activate(item);
}

void menu_mouse(int x, int y, bool click)
{
    float slider = -1;
    int row = menu_view_hit(x, y, &slider);
    MenuPage p;
    menu_build(frame_loop.menu_state, &p);
    // Rows outside the page and empty rows are ignored; hovering only selects.
    if (row < 0 || row >= int(p.items.size()) || p.items[size_t(row)].kind == MENU_EMPTY) return;
    menu.selected = row;
    if (!click) return;
    const MenuItem& item = p.items[size_t(row)];
    if (item.kind == MENU_SETTING && is_number(item.setting)) {
        if (slider >= 0 && slider <= 1) {
            const SettingRecord* s = item.setting;
            // A click on a slider snaps to whole steps from the minimum: min 0, max 100, step 5
            // and a click at 0.42 give round(8.4) = 8, so 40.
            double steps = s->step > 0 ? std::round(slider * (s->max - s->min) / s->step) : 0;
            number_set(s, s->min + steps * s->step);
        }
        return;
    }
    // Any other click acts as Enter on the row.
    menu_key(CHAR_ENTER);
}

void menu_view(int page, MenuView* out)
{
    MenuPage p;
    menu_build(page, &p);
    *out = MenuView{};
    out->title = p.title;
    out->selected = menu.selected;
    out->notes = p.notes;
    if (page == MENU_MAIN) {
        out->notes = {"Although this software depicts real objects and places, it is not",
                      "endorsed by or affiliated with any of the subjects depicted."};
        // The main page shows a notice that is opaque until game_clock 9 and gone at 10.
        out->note_alpha = float(std::clamp(10 - game_clock, 0.0, 1.0));
    }
    for (const MenuItem& item : p.items) {
        MenuRow row;
        row.label = item.label;
        row.dim = item.kind == MENU_EMPTY;
        if (item.kind == MENU_EMPTY) row.label.clear();
        if (item.action == ACT_CHOOSE_TRACK) row.value = track_display(settings.track);
        if (item.action == ACT_CHOOSE_BIKE) row.value = settings.bike;
        if (const SettingRecord* s = item.setting) {
            row.value = value_text(s);
            // A slider is drawn only when the range has width, which keeps the division away from
            // zero.
            if (is_number(s) && s->max > s->min) row.slider = float((number_get(s) - s->min) / (s->max - s->min));
            if (s->kind == SETTING_TEXT && menu.editing == s) row.entry = &menu.entry;
            // Advanced graphics rows get an availability note, and features the hardware lacks are
            // dimmed.
            if (page == MENU_ADVANCED_GRAPHICS) {
                int known = feature_available(s->key);
                if (known >= 0) row.value += known ? "  Available" : "  Not Available";
                row.dim = known == 0;
            }
        }
        out->rows.push_back(row);
    }
}

void menu_draw()
{
    int page = frame_loop.menu_state;
    // A negative state or the chat draws no menu.
    if (page < 0 || page == MENU_CHAT) return;
    // A binding captured: the setting takes its name.
    if (menu.editing && menu.editing->kind == SETTING_BINDING && !binding_capture_active()) {
        if (Binding* b = binding_of(menu.editing))
            if (b->code >= 0) setting_read(*menu.editing, (std::string("(k)") + b->name).c_str());
        menu.editing = nullptr;
    }
    int x, y;
    padl_input_cursor(&x, &y);
    if (x != menu.cursor_x || y != menu.cursor_y) {
        // The first cursor reading, while cursor_x is negative, is only stored; later moves select
        // the row under the cursor.
        if (menu.cursor_x >= 0) menu_mouse(x, y, false);
        menu.cursor_x = x;
        menu.cursor_y = y;
    }
    MenuView view;
    menu_view(page, &view);
    menu_view_draw(view);
}
