#include "app/startup.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/attach.h"
#include "common/alloc.h"
#include "app/cmdline.h"
#include "app/config.h"
#include "app/frameloop.h"
#include "app/frameloop_camera.h"
#include "app/telemetry.h"
#include "app/telemetry_udp.h"
#include "app/menus.h"
#include "app/messages.h"
#include "common/log.h"
#include "app/settings.h"
#include "app/sound_output.h"
#include "content/detail.h"
#include "content/tracklist.h"
#include "common/intern.h"
#include "content/datafile.h"
#include "content/model.h"
#include "content/shape.h"
#include "content/texture.h"
#include "content/track.h"
#include "physics/controls.h"
#include "physics/generic_shapes.h"
#include "physics/physics_threads.h"
#include "physics/statue_buckets.h"
#include "physics/world.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "race/demo.h"
#include "net/client.h"
#include "race/race_setup.h"
#include "race/series.h"
#include "render/font.h"
#include "render/frame_clear.h"
#include "render/gl_caps.h"
#include "render/hud.h"
#include "render/render_settings.h"
#include "render/shaders.h"
#include "robots/line_library.h"

std::vector<VideoMode> video_mode_list;

namespace {

constexpr int WINDOW_SIZE_TRIES = 161;

bool has_game_data()
{
    DataFile* f = data_open(GAME_DATA_MARKER, "rb");
    if (!f) return false;
    data_close(f);
    return true;
}

bool cpu_has_mmx()
{
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("mmx");
#else
    return false;
#endif
}

void video_mode_list_build()
{
    video_mode_list.clear();
    video_mode_list.push_back({"Default Fullscreen", 0, 0});
    video_mode_list.push_back({"Windowed", 0, 0});
    DisplayMode modes[256];
    int n = padl_display_modes(modes, 256);
    for (int i = 0; i < n; i++) {
        if (modes[i].bits != modes[0].bits) continue;
        VideoMode m;
        snprintf(m.name, sizeof m.name, "%dx%d", modes[i].width, modes[i].height);
        m.width = modes[i].width;
        m.height = modes[i].height;
        video_mode_list.push_back(m);
    }
    // The Video Mode setting chooses among the same names.
    settings_lists.video_modes.clear();
    for (const VideoMode& m : video_mode_list) settings_lists.video_modes.push_back(m.name);
}

void derive_render_settings()
{
    render_settings.terrain_detail = 0.125 / settings.ground_detail;
    detail_settings.ground_levels_dropped = static_cast<int>(std::clamp(10 - settings.ground_texture_detail, 0.0, 10.0));
    render_settings.ground_texture_size = 32 << settings.ground_texture_dim;
    double scale = std::clamp(100 - settings.model_detail, 0.0, 100.0) * 0.02;
    detail_settings.model_lod_scale = scale > 1 ? scale * scale * scale : scale;
    detail_settings.model_lod_bias = 50 - 50 * std::clamp((settings.model_detail - 10) * 0.05, 0.0, 1.0);
    detail_settings.model_levels_dropped = static_cast<int>(std::clamp(10 - settings.model_texture_detail, 0.0, 10.0));
    render_settings.roost_frequency = static_cast<int>(settings.roost_density);
    detail_settings.texture_compression = settings.texture_compress;
    render_settings.reflections = settings.reflections;
    render_settings.terrain_method = settings.render_texture;
    render_settings.ground_mipmaps = settings.ground_mipmaps != 0;
    scene_settings_apply();
}

// Step 19: what the settings ask for and the driver can do.
void detect_graphics()
{
    gl_caps_init();
    gl_caps_log();
    render_settings.ground_mipmaps = render_settings.ground_mipmaps && settings.ground_mipmaps != 0;
    bool shaders = settings.use_shader != 0 && gl_caps.shaders_possible && shaders_build() == 1;
    render_settings.shader_lighting = shaders;
    detail_settings.shader_lighting = shaders;
}

bool open_window()
{
    WindowRequest request{};
    request.title = "Loamster";
    request.colour_bits = startup_options.depth;
    request.depth_bits = startup_options.zdepth;
    const VideoMode& mode = video_mode_list[std::min<size_t>(settings.video_mode, video_mode_list.size() - 1)];
    if (startup_options.windowed || strcmp(mode.name, "Windowed") == 0) {
        request.width = settings.xres;
        request.height = settings.yres;
        request.fullscreen = false;
    } else {
        request.width = mode.width;
        request.height = mode.height;
        request.fullscreen = true;
    }
    return padl_window_open(&request) == 1;
}

bool wait_for_window_size()
{
    int w, h;
    for (int tries = 0; tries < WINDOW_SIZE_TRIES; tries++) {
        if (padl_window_size(&w, &h)) return true;
        padl_sleep_ms(62);   // 62.5 ms: the clock has millisecond steps
    }
    return false;
}

// A start-up failure the player must hear of: on standard error as well as in the log and the game
// messages (the title screen shows them).
void startup_problem(const char* format, ...) __attribute__((format(printf, 1, 2)));
void startup_problem(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    fprintf(stderr, "%s\n", text);
    show_message(text);
}

std::string installed_tracks()
{
    std::string names;
    for (const TrackEntry& t : track_list) names += (names.empty() ? "" : ", ") + std::string(t.directory);
    return names;
}

// Whether the track is installed; says which are when it is not.
bool track_installed(const char* name)
{
    if (name[0] == '@') name++;
    if (track_list_find(name) >= 0) return true;
    startup_problem("No track '%s' is installed; the tracks are: %s", name, installed_tracks().c_str());
    return false;
}

enum class StartRace { NONE, STARTED, FAILED };

// What a race set-up on track came to; a failure says where to look.
StartRace race_started(int ok, const char* track)
{
    if (ok) return StartRace::STARTED;
    startup_problem("Can't start the race on '%s'; %slastlog.txt says why", track, data_user_folder() ? data_user_folder() : "");
    return StartRace::FAILED;
}

StartRace start_race(const RaceStart& start) { return race_started(race_start(&start), start.track); }

// The track a start without menus rides: "--track", else the saved one; null (said why) when that is
// none or not installed.
const char* chosen_track()
{
    const char* name = startup_options.track ? startup_options.track : settings.track;
    if (!*name) {
        startup_problem("No track chosen: name one with --track TRACK (%s)", installed_tracks().c_str());
        return nullptr;
    }
    return track_installed(name) ? name : nullptr;
}

// "--race": the race the New Race menu's Start starts, from the 40 gate settings and the race settings.
StartRace start_menu_race()
{
    const char* name = chosen_track();
    if (!name) return StartRace::FAILED;
    RaceStart start;
    menu_new_race_start(name, &start);
    return start_race(start);
}

// "--time-trial": the player alone on the track, the ghost of his fastest lap beside him.
StartRace start_time_trial()
{
    const char* name = chosen_track();
    if (!name) return StartRace::FAILED;
    if (startup_options.headless && startup_options.quit_after <= 0) {
        startup_problem("A headless time trial never ends: nobody rides the bike; give --quit-after SECONDS");
        return StartRace::FAILED;
    }
    RaceStart start;
    menu_time_trial_start(name, &start);
    return start_race(start);
}

// "--series NAME": the series' next event, entered (or practised) as its menu page would.
StartRace start_series_event()
{
    const char* name = startup_options.series;
    int index = series_find(name);
    if (index < 0) {
        std::string names;
        for (const Series& s : series_state.list) names += (names.empty() ? "" : ", ") + s.name;
        startup_problem("No points series '%s'; the series are: %s", name, names.empty() ? "none" : names.c_str());
        return StartRace::FAILED;
    }
    const Series& series = series_state.list[size_t(index)];
    if (startup_options.series_reset) series_reset_points(index);
    const SeriesEvent* event = series_next_event(index);
    if (!event) {
        series_log_standings(series, atoi(settings.number));
        startup_problem("Every event of '%s' has been raced (its final standings are in the log); --series-reset starts it over",
                        series.name.c_str());
        return StartRace::FAILED;
    }
    if (!track_installed(event->track.c_str())) return StartRace::FAILED;
    snprintf(settings.track, sizeof settings.track, "%s", event->track.c_str());
    log_printf("%s: %s (event %d of %d)%s\n", series.name.c_str(), event->name.c_str(), series.completed + 1,
               int(series.events.size()), startup_options.series_practice ? ", practice" : "");
    series_log_standings(series, atoi(settings.number));
    bool record = settings.record != 0 || startup_options.record;
    int ok = startup_options.series_practice ? series_practice_event(index, record, &settings.setup)
                                             : series_enter_event(index, record, &settings.setup);
    return race_started(ok, event->track.c_str());
}

StartRace start_race_if_asked()
{
    race_tables_reset();
    bool offline_start = !startup_options.file_argument && !startup_options.connect;
    if (startup_options.series && offline_start) return start_series_event();
    if (startup_options.time_trial && offline_start) return start_time_trial();
    if (startup_options.race && offline_start) return start_menu_race();
    char demo_track[256] = "";
    const char* start_track = startup_options.track;
    if (const char* demo = startup_options.file_argument) {
        char reason[256] = "";
        if (!demo_open_playback(demo, demo_track, sizeof demo_track, reason, sizeof reason)) {
            startup_problem("Can't play demo '%s': %s", demo, reason);
            return StartRace::FAILED;
        }
        start_track = demo_track;
    }
    if (!startup_options.file_argument) lineup[0] = SLOT_ROBOT;
    if (!start_track || startup_options.connect) return StartRace::NONE;
    if (!track_installed(start_track)) {
        demo_close_playback();
        return StartRace::FAILED;
    }
    RaceStart start{};
    start.track = start_track;
    start.playback = startup_options.file_argument != nullptr;
    // The Record Demo setting leaves this race alone; "--record" asks for every race of the run.
    start.record = startup_options.record && !startup_options.file_argument;
    start.minutes = 0;
    start.laps = 1000;
    start.skill = settings.skill;
    start.setup = &settings.setup;   // the player's bike setup (applied to a human's bike only)
    return start_race(start);
}

void shutdown_step(const char* text) { show_status_log(text); }

// keep_config: write the configuration back (not after a start that failed: the options of a run
// that never ran are not saved over the player's settings).
void shutdown_sequence(bool keep_config = true)
{
    // A server still connected is told that we leave.
    net_leave();
    race_free_all();
    track_unload();
    physics_world_destroy();
    physics_library_close();
    shutdown_step("Freeing memory (1)");
    statue_buckets_free();
    shutdown_step("Closing input devices");
    bindings_release();
    shutdown_step("Closing audio");
    sound_output_close();
    if (keep_config) {
        shutdown_step("Writing config files");
        config_write();
    }
    shutdown_step("Freeing memory (2)");
    series_free_all();
    intern_free_all();
    track_list_free();
    shutdown_step("Freeing memory (3)");
    demo_list_free();
    sound_waveforms_free();
    video_mode_list.clear();
    video_mode_list.shrink_to_fit();
    shutdown_step("Freeing file list");
    data_shutdown();
    shutdown_step("Freeing memory (4)");
    shape_cache_free();
    shutdown_step("Deleting textures");
    hud_pictures_forget();
    texture_sweep(TEXTURE_SWEEP_ALL);
    shutdown_step("Deleting models");
    model_sweep(MODEL_SWEEP_ALL);
    fonts_free();
    telemetry_close();
    telemetry_udp_close();
    shaders_destroy();
    gl_caps_reset();
    padl_window_close();
    log_printf(nullptr);
    alloc_report();
    if (!startup_options.headless) padl_sleep_ms(1000);
}

}  // namespace

int loamster_main(int argc, char** argv)
{
    install_out_of_memory_handler();
    app_attach();

    // 1. "--open-home" alone: nothing else happens, not even the data check.
    if (argc == 2 && strcmp(argv[1], "--open-home") == 0) {
        data_open_home_folder();
        return 0;
    }
    if (argc >= 2 && strcmp(argv[1], "--help") == 0) {
        cmdline_print_help(stdout);
        return 0;
    }

    // 2-3. Messages, folders, log, game data.
    message_ring_clear();
    settings_reset_defaults();
    if (const char* user = data_user_folder()) {
        data_make_folders(user);
        log_printf("PADL_LOGFILE=%slastlog.txt", user);
    }
    if (!has_game_data()) {
        // Status 1: nothing ran (the message box also goes to standard error).
        padl_message_box("Problem starting Loamster", "Can't find game data\n");
        data_shutdown();
        return 1;
    }

    // 4-10. Version, physics library, defaults, configuration, render settings.
    log_printf("Loamster version %s\n", LOAMSTER_VERSION);
    generic_shapes_check();
    memset(settings.server_history, 0, sizeof settings.server_history);
    video_mode_list_build();
    physics_library_init();
    if (!cpu_has_mmx()) log_printf("This CPU does not have MMX!\n");
    snprintf(settings.bike, sizeof settings.bike, "%s", "yz250f(2017)");
    settings_lists_build_skins();
    config_apply_stability_preset();
    config_load_graphics_preset("Compatibility");
    config_read();
    derive_render_settings();

    // 11. The command line overrides the configuration and the derived render settings.
    switch (cmdline_parse(argc, argv, stderr)) {
    case CMDLINE_OK:
        break;
    case CMDLINE_HELP:
        cmdline_print_help(stdout);
        return 0;
    case CMDLINE_OPEN_HOME:
        data_open_home_folder();
        return 0;
    case CMDLINE_ERROR:
        return 1;
    }
    if (startup_options.nommx && cpu_has_mmx()) log_printf("Ignoring MMX\n");
    control_options.sticky_dab = settings.sticky_dab != 0;
    control_options.reverse_steering = settings.reverse_steering != 0;
    race_defaults.practice = startup_options.practice;
    line_learning = startup_options.learn;
    race_defaults.erode = startup_options.erode;
    demo_backups = settings.demo_backups;
    demo_accurate_skip = startup_options.accurate_skip;

    // 12-15. Tracks, demos, series, start track.
    track_list_build(log_debug_level);
    if (track_list.empty()) {
        fprintf(stderr, "No tracks found\n");
        return 1;
    }
    demo_list_build(log_debug_level);
    series_load_all(log_debug_level);
    // A "--track" that is installed becomes the menus' track; any other keeps the saved one, and a saved
    // one that is not installed (a new player has none) leaves the menus on the first track.
    if (const char* chosen = startup_options.track; chosen && track_list_find(chosen) >= 0)
        snprintf(settings.track, sizeof settings.track, "%s", chosen);
    else if (track_list_find(settings.track) < 0)
        snprintf(settings.track, sizeof settings.track, "%s", track_list[0].directory);

    // Live telemetry: a bad --telemetry-udp ends the run; a bad setting only says so.
    if (const char* udp = startup_options.telemetry_udp ? startup_options.telemetry_udp : settings.telemetry_udp; *udp) {
        char why[256];
        if (!telemetry_udp_open(udp, settings.telemetry_rate, why, sizeof why)) {
            fprintf(stderr, "Can't send live telemetry: %s\n", why);
            log_printf("Can't send live telemetry: %s\n", why);
            if (startup_options.telemetry_udp) return 1;
        }
    }

    // 16-20. Window, sound, OpenGL.
    if (!startup_options.headless) {
        if (!open_window()) return 1;
        sound_output_open();
        if (!wait_for_window_size()) {
            shutdown_sequence();
            return 0;
        }
        // 20. The fixed GL state and the first frame.
        detect_graphics();
        render_fixed_state(startup_options.fugly);
        fonts_load();
        hud_pictures_load();
        FrameInfo first;
        if (padl_begin_frame(&first)) {
            render_clear_frame(first.width, first.height);
            if (!padl_end_frame()) {
                shutdown_sequence();
                return 0;
            }
        }
    } else {
        sound_output_open();
    }

    // 21-26. Input handles, lists, physics world, start race.
    bindings_apply_settings(settings.bindings, BINDING_COUNT);
    pad_bindings_apply_settings(settings.pad_bindings, PAD_BINDING_COUNT);
    bindings_register();
    statue_buckets_create();
    physics_threads_set(startup_options.threads);
    physics_world_create();
    StartRace started = start_race_if_asked();
    // "--connect": the first frame contacts the server, and its race is the run's.
    net_client.fake_lag = startup_options.fake_lag;
    net_client.fake_loss = startup_options.fake_loss;
    if (startup_options.connect) {
        net_connect(settings.server_name, startup_options.password);
        started = StartRace::STARTED;
    }
    // Headless, nobody can pick another race: a run that cannot start, or has nothing to run and no
    // time limit, ends here with status 1 instead of idling for ever.
    if (startup_options.headless && started != StartRace::STARTED) {
        if (started == StartRace::NONE && startup_options.quit_after <= 0)
            startup_problem("Nothing to run headless: give --track TRACK, --race, a demo file or --quit-after SECONDS");
        if (started == StartRace::FAILED || startup_options.quit_after <= 0) {
            shutdown_sequence(false);
            return 1;
        }
    }

    // 27. The frame loop, then shutdown.
    if (startup_options.telemetry && !telemetry_open(startup_options.telemetry))
        fprintf(stderr, "Can't write telemetry to '%s'\n", startup_options.telemetry);
    frame_loop_install_signals();
    frame_loop.quit_after = startup_options.quit_after;
    bool windowed = startup_options.windowed ||
                    strcmp(video_mode_list[std::min<size_t>(settings.video_mode, video_mode_list.size() - 1)].name, "Windowed") == 0;
    // A race the menus would have started runs with them closed; one that failed to start leaves them
    // open with the message shown.
    bool menu_race = startup_options.race || startup_options.time_trial || startup_options.series;
    bool menu_open = !startup_options.connect && (!menu_race || started == StartRace::FAILED);
    FrameLoopStart loop{settings.xres, settings.yres, menu_open, windowed};
    frame_loop_run(&loop);
    shutdown_sequence();
    return 0;
}
