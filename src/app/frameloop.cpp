#include "app/frameloop.h"
#include "app/frameloop_camera.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <vector>

#include "app/cmdline.h"
#include "app/console.h"
#include "app/menus.h"
#include "app/messages.h"
#include "app/settings.h"
#include "app/sound_output.h"
#include "app/telemetry.h"
#include "app/telemetry_udp.h"
#include "common/log.h"
#include "content/track.h"
#include "content/track_objects.h"
#include "physics/bike.h"
#include "physics/controls.h"
#include "platform/clock.h"
#include "platform/input.h"
#include "platform/window.h"
#include "race/demo.h"
#include "race/gates.h"
#include "net/client.h"
#include "race/online.h"
#include "race/race_clock.h"
#include "race/race_query.h"
#include "race/race_setup.h"
#include "race/results.h"
#include "race/riders.h"
#include "race/world_tick.h"
#include "render/frame_clear.h"
#include "render/hud.h"
#include "render/overlay.h"
#include "render/screenshot.h"
#include "render/title.h"

FrameLoop frame_loop;

namespace {

volatile sig_atomic_t quit_signal = 0;
bool windowed = false;
std::vector<unsigned char> video_frame;

// Codes of the fixed keys the dispatch tests.
int32_t key_esc = -1, key_close = INPUT_CLOSE, key_cursor_left = INPUT_MOUSE_LEFT;
constexpr int32_t CHAR_TAB = 9;

bool track_loaded() { return track.terrain != nullptr; }

bool offline() { return !net_active(); }

Rider* watched() { return watched_rider >= 0 && watched_rider < MAX_RIDERS ? &rider_table[watched_rider] : nullptr; }

bool watched_is_local_human()
{
    Rider* r = watched();
    return r && r->bike && r->kind == RIDER_HUMAN;
}

bool game_key(int32_t code, GameKey k) { return game_keys[k].code >= 0 && game_keys[k].code == code; }

// Frame step 2.
void force_view()
{
    FrameLoop& f = frame_loop;
    if (!track_loaded())
        f.view_mode = VIEW_TITLE;
    else if (f.view_mode == VIEW_TITLE)
        f.view_mode = VIEW_RIDER;
    if (f.view_mode == VIEW_TITLE) return;
    // Watching a robot or a replay keeps the trackside view too: its spectator cameras (the auto
    // camera, the free camera, the digit keys) are what that view is for.
    Rider* r = watched();
    if (!r || !r->bike) f.view_mode = VIEW_TRACK_CAMERA;
}

void cycle_view()
{
    int& v = frame_loop.view_mode;
    switch (v) {
    case VIEW_RIDER: v = startup_options.editor ? VIEW_EDITOR : VIEW_CHASE; break;
    case VIEW_EDITOR: v = VIEW_CHASE; break;   // the editor's bike drop comes with the editor
    case VIEW_CHASE: v = VIEW_TRACK_CAMERA; break;
    case VIEW_TRACK_CAMERA: v = VIEW_RIDER; break;
    default: break;
    }
    frame_loop.camera_chosen = false;
    log_debug(1, "View mode %d\n", v);
}

// The rider one place before (-1) or after (+1) the watched one in the race order, not past either end.
// Without a place in the order (no timing, the order not made yet) the slots' order stands in.
void change_watched(int direction)
{
    Rider* r = watched();
    bool warming_up = net.connected && net.race_slot == MAX_RIDERS;
    if (r && r->kind == RIDER_HUMAN && !warming_up && !frame_loop.spy) return;
    int place = race_order_position(watched_rider);
    if (place >= 0) {
        for (int p = place + direction; p >= 0 && p < race_order_count(); p += direction) {
            int n = race_order_at(p).rider;
            if (n >= 0 && n < MAX_RIDERS && rider_table[n].bike) {
                watched_rider = n;
                return;
            }
        }
        return;
    }
    for (int n = watched_rider + direction; n >= 0 && n < MAX_RIDERS; n += direction)
        if (rider_table[n].bike) {
            watched_rider = n;
            return;
        }
}

// Frame step 3.3: the instruments in the rider and chase views, the text overlay in every view.
void draw_hud()
{
    hud_options.draw_fps = settings.draw_fps != 0;
    hud_options.draw_time = settings.draw_time != 0;
    hud_options.draw_ping = settings.draw_ping != 0;
    hud_options.draw_speed = settings.draw_speed != 0;
    hud_options.lean_indicator = settings.lean_indicator != 0;
    hud_options.map_scale = float(settings.map_scale);
    FrameLoop& f = frame_loop;
    if (f.view_mode == VIEW_RIDER || f.view_mode == VIEW_CHASE) hud_instruments(watched_rider);
    FrameExtremes extremes{f.longest_frame, f.shortest_frame};
    hud_text(watched_rider, &extremes);
    f.longest_frame = extremes.longest;
    f.shortest_frame = extremes.shortest;
}

void render_frame()
{
    FrameInfo info;
    if (!padl_begin_frame(&info)) return;
    if (windowed) {
        settings.xres = info.width;
        settings.yres = info.height;
    }
    // The view, then the title, the head-up display and the menu pages over it. The title view and views
    // that draw no world leave the frame cleared to the sky colour.
    hud_options.below_ticker = false;
    if (frame_loop.view_mode == VIEW_TITLE || !frame_draw_view(info.width, info.height)) {
        render_clear_frame(info.width, info.height);
        overlay_projection_default(info.width, info.height);
    }
    if (frame_loop.view_mode == VIEW_TITLE) title_screen("");
    // A replayed rider followed by the auto camera is named in the lower part of the view.
    const Rider* followed = watched();
    if (frame_loop.view_mode == VIEW_TRACK_CAMERA && frame_loop.auto_camera && followed && followed->bike &&
        followed->kind == RIDER_REPLAYED && followed->identity.name[0])
        hud_caption(followed->identity.name, 24, 20);
    if (!startup_options.hidden_hud) draw_hud();
    if (screenshot_requested()) screenshot_save(info.width, info.height);
    if (startup_options.record_video && !frame_loop.paused && frame_loop.view_mode != VIEW_TITLE) {
        video_frame.resize(size_t(info.width) * size_t(info.height) * 3);
        padl_read_frame_rgb(info.width, info.height, video_frame.data());
        printf("P6\n%d %d\n255\n", info.width, info.height);
        fwrite(video_frame.data(), 1, video_frame.size(), stdout);
        if (fflush(stdout) != 0 || ferror(stdout)) {
            log_printf("Can't write the video frames; recording stops\n");
            startup_options.record_video = false;
        }
    }
    // Frame step 3.5: the captions over everything else.
    const Rider* w = watched();
    if (frame_loop.paused && !startup_options.hidden_pause) hud_caption("Paused", 12, 5.5f);
    if (w && w->kind == RIDER_HUMAN && net.connected && net.race_slot == MAX_RIDERS)
        hud_caption("Warmup mode - collisions disabled", 30, 16);
    // Frame step 3.6: the open menu page, or the chat line's overlay.
    if (frame_loop.menu_state == MENU_CHAT) console_draw();
    else if (frame_loop.menu_state != MENU_NONE) menu_draw();
    if (startup_options.glfinish) render_finish();
    if (!padl_end_frame()) frame_loop.quit_requested = true;
}

void apply_local_controls(Bike* bike)
{
    const float* in = frame_loop.control_inputs;
    Controls c{};
    c.steering = in[INPUT_STEER];
    c.throttle = in[INPUT_THROTTLE];
    c.front_brake = in[INPUT_FRONT_BRAKE];
    c.rear_brake = in[INPUT_REAR_BRAKE];
    c.shift = in[INPUT_SHIFT];
    c.clutch_lever = in[INPUT_CLUTCH];
    c.dab = in[INPUT_DAB];
    c.back_up = in[INPUT_BACK_UP];
    c.lean = in[INPUT_LEAN];
    apply_controls(bike, c);
}

// The cameras of a watcher (the watched rider is not a local human).
void spectator_cameras()
{
    FrameLoop& f = frame_loop;
    const float* in = f.control_inputs;
    if (f.view_mode == VIEW_CHASE) {
        f.orbit_angle += in[INPUT_STEER] * float(M_PI / 512);
        if (f.orbit_angle > float(M_PI)) f.orbit_angle -= float(2 * M_PI);
        if (f.orbit_angle < -float(M_PI)) f.orbit_angle += float(2 * M_PI);
        if (in[INPUT_THROTTLE] > 0.5f) f.orbit_distance = std::max(0.25f, f.orbit_distance - 1.0f / 64);
        if (in[INPUT_FRONT_BRAKE] > 0.5f) f.orbit_distance += 1.0f / 64;
        f.orbit_height += in[INPUT_SHIFT] * float(SIM_STEP);
    } else if (f.view_mode == VIEW_TRACK_CAMERA) {
        if (in[INPUT_DAB] >= 0.5f && f.last_dab < 0.5f) {
            f.auto_camera = !f.auto_camera;
            if (f.auto_camera) f.camera_chosen = false;
        }
        const float rate = float(80 * SIM_STEP), decay = float(60 * SIM_STEP);
        if (in[INPUT_THROTTLE] > 0.5f) f.free_camera_speed = std::min(100.0f, f.free_camera_speed + rate);
        if (in[INPUT_FRONT_BRAKE] > 0.5f) f.free_camera_speed = std::max(-100.0f, f.free_camera_speed - rate);
        if (f.free_camera_speed > 0) f.free_camera_speed = std::max(0.0f, f.free_camera_speed - decay);
        else f.free_camera_speed = std::min(0.0f, f.free_camera_speed + decay);
    }
    f.last_dab = in[INPUT_DAB];
}

// Once the leader has the flag, a headless race waits this long at most for the others: a robot stuck
// off the course must not keep the run going for ever.
constexpr int HEADLESS_FLAG_GRACE_STEPS = 120 * 128;

// Headless, nobody rides the player's bike, so it waits at the gate: the race is over for the run
// when every rider is through (Race over), or the leader is and only local humans are still out, or the
// grace after the flag has passed.
bool headless_race_over()
{
    if (race.results_frozen) return true;
    int flag = race_leader_finish_step();
    if (flag < 0) return false;
    if (race.race_step - flag >= HEADLESS_FLAG_GRACE_STEPS) return true;
    for (int i = 0; i < MAX_RIDERS; i++) {
        Rider& r = rider_table[i];
        if (r.bike && r.kind != RIDER_HUMAN && !rider_is_finished(r.bike)) return false;
    }
    return true;
}

// Headless, nobody can start another race or leave a demo's last frame: the run ends with the demo's
// last snapshot or the race's end.
bool headless_run_over()
{
    if (!startup_options.headless) return false;
    if (demo_playing()) return demo_playback_over();
    if (!track_loaded() || !headless_race_over()) return false;
    log_printf("Headless run over: the race has ended\n");
    // The idle player does not hold the results up: the race is over for this run.
    if (!race.results_frozen && race_leader_finish_step() >= 0) results_finish();
    return true;
}

void tick_once()
{
    world_tick();
    frame_loop.ticks++;
    if (startup_options.record_audio) sound_step_recorded();
    if (telemetry_is_open() || telemetry_udp_is_open()) {
        Rider* r = watched();
        if (r && r->bike) telemetry_row((race.race_step - race.gate_drop_step) * SIM_STEP, r->bike);
        if (r) telemetry_udp_observe(r->bike);
    }
    if (headless_run_over()) frame_loop.quit_requested = true;
}

// Frame step 8: the warp race chaining. When the leader has completed the race's laps, the lineup
// rotates by one gate and the next race starts.
void warp_chain()
{
    if (!startup_options.warp || !track_loaded() || demo_playing()) return;
    // Headless, races chain only up to "--quit-after": without it the run ends with the race.
    if (startup_options.headless && frame_loop.quit_after <= 0) return;
    int leader = race_order_leader();
    if (leader < 0 || leader >= MAX_RIDERS || !rider_table[leader].bike) return;
    if (completed_laps(rider_table[leader].bike) < race.laps_to_finish) return;
    int rotated[MAX_RIDERS];
    for (int i = 0; i < MAX_RIDERS; i++) rotated[(i + 1) % MAX_RIDERS] = lineup[i];
    std::copy(rotated, rotated + MAX_RIDERS, lineup);
    RaceStart start{};
    start.track = track.folder;
    start.record = settings.record != 0 || startup_options.record;
    start.minutes = settings.minutes;
    start.laps = int(settings.laps);
    start.skill = settings.skill;
    start.setup = &settings.setup;
    race_start(&start);
}

void on_signal(int) { quit_signal = 1; }

// Sleeps in slices so that a quit signal is not kept waiting by a long frame ("--lock-fps 0.01").
void sleep_seconds(double seconds)
{
    while (seconds > 0 && !quit_signal) {
        double slice = std::min(seconds, 0.1);
        padl_sleep_ms(std::max(1, int(std::lround(slice * 1000))));
        seconds -= slice;
    }
}

}  // namespace

void frame_loop_install_signals()
{
    struct sigaction sa{};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // A closed "--record-video" reader ends the recording through a failed write, not the process.
    signal(SIGPIPE, SIG_IGN);
}

void frame_loop_begin(const FrameLoopStart* start)
{
    FrameLoop& f = frame_loop;
    auto observer = f.step_observer;
    bool spy = f.spy;
    double quit_after = f.quit_after;
    f = FrameLoop{};
    f.step_observer = observer;
    f.spy = spy;
    f.quit_after = quit_after;
    f.view_mode = VIEW_RIDER;
    f.menu_state = start->menu_open ? 0 : MENU_NONE;
    f.last_frame = padl_time_seconds();
    f.shortest_frame = 1.0;
    f.selected_camera = -1;
    f.orbit_distance = 10;
    f.orbit_height = 5;
    windowed = start->windowed;
    key_esc = padl_key_code("esc");
    key_close = padl_key_code("close");
    key_cursor_left = padl_key_code("cursor-left");
}

double frame_measure_time()
{
    FrameLoop& f = frame_loop;
    bool first = true;
    double now, d;
    for (;;) {
        now = padl_time_seconds();
        d = now - f.last_frame;
        if (first) {
            int k = 0;
            while (k < 7 && !(d < SIM_STEP * double(1 << k))) k++;
            f.frame_time_histogram[k]++;
            first = false;
        }
        if (offline() && startup_options.lock_fps > 0 && std::isfinite(startup_options.lock_fps)) {
            double frame = 1.0 / startup_options.lock_fps;
            if (d < frame) sleep_seconds(frame - d);
            d = frame;
            now = padl_time_seconds();
            break;
        }
        if (offline() && startup_options.warp) {
            d = WARP_STEPS * SIM_STEP;
            break;
        }
        if (d < SIM_STEP) {
            padl_sleep_ms(std::max(1, int(std::lround((SIM_STEP - d) * 1000))));
            continue;
        }
        d = std::min(d, MAX_FRAME_SECONDS);
        break;
    }
    f.shortest_frame = std::min(f.shortest_frame, d);
    f.longest_frame = std::max(f.longest_frame, d);
    // Connected, the race follows the server's clock: faster while behind, slower while ahead.
    d *= net_clock_factor();
    f.accumulated += d;
    game_clock += d;
    f.last_frame = now;
    return d;
}

void frame_dispatch_event(int32_t code, bool pressed)
{
    FrameLoop& f = frame_loop;
    log_debug(2, "Input event 0x%x %s at race time %.4f\n", unsigned(code), pressed ? "pressed" : "released",
              (race.race_step - race.gate_drop_step) * SIM_STEP);
    if (code == key_close) {
        if (pressed) f.quit_requested = true;
        return;
    }
    for (Binding& b : rider_controls)
        if (b.code >= 0 && b.code == code) b.value = pressed ? 1.0f : 0.0f;
    for (Binding& b : pad_controls)
        if (b.code >= 0 && b.code == code) b.value = pressed ? 1.0f : 0.0f;
    if (code == key_cursor_left) f.mouse_held = pressed;
    if (binding_capture_active()) {
        if (pressed) binding_capture_key(code, game_clock);
        return;
    }
    if (!pressed) return;
    if (code == key_esc) {
        if (f.menu_state == MENU_NONE) menu_open(MENU_MAIN);
        else f.menu_state = MENU_NONE;
        console.swallow_char = false;
        return;
    }
    if (f.menu_state == MENU_CHAT) {
        console_line_key(code);
        return;
    }
    if (f.menu_state != MENU_NONE) {
        if (!track_loaded()) f.view_mode = VIEW_TITLE;
        if (code == INPUT_MOUSE_LEFT) {
            int x, y;
            padl_input_cursor(&x, &y);
            menu_mouse(x, y, true);
        } else {
            menu_key(code);
        }
        return;
    }
    if (game_key(code, GAME_KEY_CHAT) && f.view_mode != VIEW_EDITOR) {
        f.menu_state = MENU_CHAT;
        console_open();
        return;
    }
    if (f.view_mode == VIEW_TITLE) return;
    if (game_key(code, GAME_KEY_PAUSE) && offline()) {
        f.paused = !f.paused;
        log_debug(1, "%s\n", f.paused ? "Paused" : "Running");
    }
    if (game_key(code, GAME_KEY_STEP) && f.paused) tick_once();
    if (code == CHAR_TAB) cycle_view();
    if (game_key(code, GAME_KEY_REWIND)) demo_seek(-1);
    if (game_key(code, GAME_KEY_SKIP)) demo_seek(+1);
    if (game_key(code, GAME_KEY_PREVIOUS_BIKE)) change_watched(-1);
    if (game_key(code, GAME_KEY_NEXT_BIKE)) change_watched(+1);
    if (game_key(code, GAME_KEY_SCREENSHOT) && f.view_mode != VIEW_EDITOR) screenshot_request();
    if (code >= '0' && code <= '9') {
        int cameras = int(track_objects.cameras.size());
        f.selected_camera = std::clamp(code - '0', 0, cameras) - 1;
        // The player asked to see that camera: show it, and keep it until the view changes or Sit/Dab
        // turns the auto camera on.
        f.view_mode = VIEW_TRACK_CAMERA;
        f.auto_camera = false;
        f.camera_chosen = true;
    }
}

void frame_run_steps()
{
    FrameLoop& f = frame_loop;
    double now = f.last_frame;
    uint32_t now_ms = uint32_t(std::llround(now * 1000.0));
    while (f.simulated < f.accumulated && !f.quit_requested) {
        f.simulated += SIM_STEP;
        f.steps++;
        double behind = f.accumulated - f.simulated;
        std::fill(std::begin(f.control_inputs), std::end(f.control_inputs), 0.0f);
        InputEvent e;
        if (behind <= 0) {
            while (padl_next_event(&e)) frame_dispatch_event(e.code, e.pressed);
        } else {
            uint32_t instant_ms = now_ms - uint32_t(std::llround(behind * 1000.0));
            while (padl_next_event_until(instant_ms, &e)) frame_dispatch_event(e.code, e.pressed);
        }
        binding_capture_step(game_clock);
        // A pad plugged in since: its bindings take hold.
        if (padl_input_devices_made() != f.devices_made) {
            f.devices_made = padl_input_devices_made();
            pad_bindings_register();
        }
        for (Binding* table : {rider_controls, pad_controls})
            for (int i = 0; i < RIDER_CONTROLS; i++) {
                Binding& b = table[i];
                if (b.axis) {
                    float range = b.high - b.low;
                    float v = range != 0 ? (float(padl_axis_read(b.axis)) / 32768.0f - b.low) / range : 0.0f;
                    b.value = std::clamp(v, 0.0f, 1.0f);
                }
                if (b.input >= 0) f.control_inputs[b.input] += float(b.sign) * b.value;
            }
        // The keyboard and the pad together give no more than either alone.
        for (float& in : f.control_inputs) in = std::clamp(in, -1.0f, 1.0f);
        if (f.step_observer) f.step_observer();
        if (watched_is_local_human() && f.menu_state != MENU_NONE && offline()) continue;
        if (f.view_mode == VIEW_EDITOR) continue;   // the editor's step comes with the editor
        if (f.menu_state == MENU_NONE && f.view_mode != VIEW_TITLE) {
            Rider* r = watched();
            if (r && r->kind == RIDER_HUMAN) {
                // Backing up in a time trial gives up the attempt: back before the lap line.
                if (race.time_trial_mode && settings.time_trial_abort && f.control_inputs[INPUT_BACK_UP] > 0.5f)
                    time_trial_restart();
                if (r->kind == RIDER_HUMAN && r->bike) apply_local_controls(r->bike);
                RumbleRequest rumble;
                if (rumble_step(&f.rumble, r->bike, float(settings.rumble / 10), &rumble))
                    padl_rumble(rumble.low, rumble.high, rumble.ms);
            } else {
                spectator_cameras();
            }
        }
        // Online the race never pauses, and steps only once the server's clock has come.
        bool online = !offline();
        if (online) {
            f.paused = false;
            net_update();
        }
        if (!track_loaded()) f.view_mode = VIEW_TITLE;
        if (f.menu_state == MENU_NONE) frame_aim_camera();
        if (!f.paused && f.view_mode != VIEW_TITLE && (!online || net_client.server_tick_seen > 0)) tick_once();
    }
}

bool frame_loop_frame()
{
    FrameLoop& f = frame_loop;
    if (quit_signal) f.quit_requested = true;
    if (f.quit_requested) return false;
    force_view();
    if (padl_window_exists()) render_frame();
    if (f.quit_requested) return false;
    sound_frame_update();
    frame_measure_time();
    frame_run_steps();
    if (telemetry_udp_is_open() && track_loaded()) {
        Rider* r = watched();
        if (r) telemetry_udp_frame(r->bike, race.race_step, padl_time_seconds(), f.paused);
    }
    if (f.quit_after > 0 && game_clock > f.quit_after) f.quit_requested = true;
    warp_chain();
    if (track_loaded()) message_ring_expire(game_clock);
    f.frames++;
    return !f.quit_requested;
}

void frame_loop_run(const FrameLoopStart* start)
{
    frame_loop_begin(start);
    while (frame_loop_frame()) {}
}
