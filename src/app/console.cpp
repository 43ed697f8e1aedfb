/*
 * Runs the console's command line. Keys arrive at console_line_key, which edits the entry, walks
 * the history or scrolls the view; Enter passes the line to console_execute. A line without a
 * leading "/" or "\" is chat, paced by CHAT_PACE; any other line is matched against COMMANDS in
 * table order, and the first match runs. A result of 0 leaves the line in the entry and out of the
 * history. console_draw shows the newest lines of the shared message ring, moved back by the
 * scroll count. Commands act on shared state: the settings, the free and key cameras, the watched
 * rider and the setup and key camera files under the user folder.
 */
#include "app/console.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/config.h"
#include "app/frameloop_camera.h"
#include "app/frameloop.h"
#include "app/messages.h"
#include "app/settings.h"
#include "common/log.h"
#include "content/datafile.h"
#include "content/terrain.h"
#include "content/track.h"
#include "physics/bike.h"
#include "physics/controls.h"
#include "platform/input.h"
#include "race/demo.h"
#include "net/client.h"
#include "race/online.h"
#include "race/race_clock.h"
#include "race/race_setup.h"
#include "race/riders.h"
#include "race/world_tick.h"
#include "render/cameras.h"
#include "render/console_overlay.h"
#include "render/hud.h"
#include "render/render_settings.h"
#include "render/scene.h"
#include "sound/engine_sound.h"

// The one console; console_reset replaces it with a default-built Console.
Console console;

namespace {

constexpr int32_t CHAR_ENTER = 13;
// Pi over 180.
constexpr double DEGREES_TO_RADIANS = 0.017453292519943295;

// A display toggle (int or bool) and its "ON"/"OFF" message.
template <typename Flag>
void toggle(Flag* value, const char* name)
{
    *value = !*value;
    // "%.60s" prints at most 60 characters of the name.
    show_messagef(*value ? "%.60s ON" : "%.60s OFF", name);
}

// The argument's first word (file names of the setup commands, the demo name).
std::string first_word(const char* text)
{
    while (isspace(static_cast<unsigned char>(*text))) text++;
    // An argument that is all white space gives an empty word.
    const char* end = text;
    while (*end && !isspace(static_cast<unsigned char>(*end))) end++;
    return std::string(text, end);
}

// The argument without white space at either end (the key camera's file names).
std::string trimmed(const char* text)
{
    std::string s = text;
    // When a is npos the text is all white space and b is npos too, so the empty string returns. "
    // cam1 \n" gives "cam1".
    size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// A name for a file under one of the user folder's own folders: no folders of its own, nothing hidden.
bool plain_name(const std::string& name)
{
    // Rejects the empty name, any leading dot (so ".." too) and any forward or back slash, so the
    // name stays inside its sub-folder.
    return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos && name.find('\\') == std::string::npos;
}

// The user folder's sub-folder, made when missing, so a file can be written into it.
void make_user_folder(const char* sub)
{
    // Does nothing when there is no user folder; the trailing "/" makes the whole path a folder.
    if (const char* user = data_user_folder()) data_make_folders((std::string(user) + sub + "/").c_str());
}

Bike* watched_bike()
{
    // Null when no valid rider is watched or that rider has no bike.
    return watched_rider >= 0 && watched_rider < MAX_RIDERS ? rider_table[watched_rider].bike : nullptr;
}

// ---- the key camera's frames ----

void add_key()
{
    const TrackCameraState& c = free_camera;
    // The orientation is a quaternion built from the halves of yaw and pitch; yaw = pitch = 0
    // gives (0, 0, 0, 1).
    double half_yaw = c.yaw / 2, half_pitch = c.pitch / 2;
    KeyFrame k;
    for (int i = 0; i < 3; i++) k.position[i] = c.position[i];
    k.orientation[0] = float(std::cos(half_yaw) * std::sin(half_pitch));
    k.orientation[1] = float(std::sin(half_yaw) * std::cos(half_pitch));
    k.orientation[2] = float(-std::sin(half_yaw) * std::sin(half_pitch));
    k.orientation[3] = float(std::cos(half_yaw) * std::cos(half_pitch));
    k.fov = float(settings.fov);
    k.step = race.race_step;
    auto& f = key_camera.frames;
    // Inserting before the first frame with a later step keeps the frames sorted by step; a frame
    // at an equal step goes after the ones already there.
    auto at = std::find_if(f.begin(), f.end(), [&](const KeyFrame& e) { return e.step > k.step; });
    f.insert(at, k);
    show_message("Keyframe added");
}

void delete_key()
{
    auto& f = key_camera.frames;
    // With fewer than two frames the list is simply emptied; the message shows even when it was
    // already empty.
    if (f.size() < 2) {
        f.clear();
    } else {
        size_t after = 0;
        while (after < f.size() && f[after].step <= race.race_step) after++;
        size_t gone;
        if (after == 0) gone = 0;
        else if (after == f.size()) gone = f.size() - 1;
        else gone = race.race_step - f[after - 1].step < f[after].step - race.race_step ? after - 1 : after;
        f.erase(f.begin() + long(gone));
    }
    show_message("Keyframe deleted");
}

void list_keys()
{
    for (const KeyFrame& k : key_camera.frames)
        show_messagef("pos = { %.2f, %.2f, %.2f }, rot = { %.2f, %.2f, %.2f, %.2f }, time = %.2f", k.position[0],
                      k.position[1], k.position[2], k.orientation[0], k.orientation[1], k.orientation[2],
                      k.orientation[3], k.step * SIM_STEP);
}

bool read_keys(const std::string& name)
{
    // Names go under "@keycam/" only when plain_name accepts them.
    return plain_name(name) && key_camera_read(&key_camera, ("@keycam/" + name).c_str());
}

bool write_keys(const std::string& name)
{
    if (!plain_name(name)) return false;
    make_user_folder("keycam");
    return key_camera_write(key_camera, ("@keycam/" + name).c_str());
}

// ---- bike setup files ----

bool read_setup(const std::string& name)
{
    if (!plain_name(name)) return false;
    DataFile* f = data_open(("@setups/" + name).c_str(), "rb");
    if (!f) return false;
    bool read = setup_read_stream(f);
    data_close(f);
    return read;
}

bool write_setup(const std::string& name)
{
    if (!plain_name(name)) return false;
    make_user_folder("setups");
    std::string data_name = "@setups/" + name;
    // The setup is written through data_open_replace and only takes the name when data_commit
    // returns non-zero.
    DataFile* f = data_open_replace(data_name.c_str());
    if (!f) return false;
    setup_write(f);
    return data_commit(f, data_name.c_str()) != 0;
}

// ---- the command table ----

enum Match { EXACT, PREFIX, WORD };

// One console command. EXACT needs the whole text to equal name, PREFIX only its start, and WORD
// allows leading white space and needs name followed by the end or white space.
struct Command {
    const char* name;
    Match match;
    // args: what follows the command word; returns the console's result (1 handled, 0 not).
    int (*run)(const char* args);
};

int cmd_pipe(const char* args)
{
    Bike* b = watched_bike();
    // Returning 0 keeps the line in the entry when no bike is watched.
    if (!b) return 0;
    engine_sound_pipe_command(&engine_sounds[watched_rider], b, args);
    return 1;
}

int cmd_namedemo(const char* args)
{
    std::string word = first_word(args);
    // The length is checked here first; demo_set_name's own negative result reports the same
    // message.
    if (word.size() > 1016) {
        show_message("Name too long");
        return 1;
    }
    int r = demo_set_name(word.c_str());
    show_message(r > 0 ? "Demo name updated" : r == 0 ? "Not currently recording a demo" : "Name too long");
    return 1;
}

int cmd_camangle(const char* args)
{
    // Without a watched bike the command fails with 0, like pipe.
    if (!watched_bike()) return 0;
    float yaw, pitch;
    if (sscanf(args, "%f %f", &yaw, &pitch) != 2) {
        show_message("Usage: camangle <yaw> <pitch>");
        return 1;
    }
    // The arguments are degrees; the turn rates are zeroed as well.
    free_camera.yaw = float(yaw * DEGREES_TO_RADIANS);
    free_camera.pitch = float(pitch * DEGREES_TO_RADIANS);
    free_camera.yaw_rate = free_camera.pitch_rate = 0;
    show_message("Camera aimed");
    return 1;
}

int cmd_fov(const char* args)
{
    double fov;
    // isfinite turns away NaN and infinities; finite values are clamped to 10..170 degrees.
    if (sscanf(args, "%lf", &fov) != 1 || !std::isfinite(fov)) {
        show_message("Usage: fov <degrees>");
        return 1;
    }
    settings.fov = std::clamp(fov, 10.0, 170.0);
    scene_settings_apply();
    show_message("fov set");
    return 1;
}

int cmd_fpshist(const char*)
{
    std::string text;
    int* h = frame_loop.frame_time_histogram;
    for (int k = 0; k < 8; k++) {
        char pair[32];
        // The eight counts are labelled 128, 64, ..., 1 (128 >> k), and each is reset once shown.
        snprintf(pair, sizeof pair, "%d=%d ", 128 >> k, h[k]);
        text += pair;
        h[k] = 0;
    }
    show_message(text.c_str());
    return 1;
}

int cmd_readsetup(const char* args)
{
    bool ok = read_setup(first_word(args));
    // The watched human rider's bike gets settings.setup even after a failed read, which leaves
    // the settings as they were.
    show_message(ok ? "Setup updated" : "Error reading setup");
    Rider* r = watched_rider >= 0 && watched_rider < MAX_RIDERS ? &rider_table[watched_rider] : nullptr;
    if (r && r->kind == RIDER_HUMAN && r->bike) apply_setup(r->bike, settings.setup);
    return 1;
}

int cmd_listfiles(const char* args)
{
    std::string want = trimmed(args);
    // The filter is a case-insensitive substring; an empty filter shows every entry.
    for (char& c : want) c = char(tolower(static_cast<unsigned char>(c)));
    char line[1024];
    // Entries are listed until data_describe_entry returns false.
    for (int i = 0; data_describe_entry(i, line, sizeof line); i++) {
        std::string lower = line;
        for (char& c : lower) c = char(tolower(static_cast<unsigned char>(c)));
        if (want.empty() || lower.find(want) != std::string::npos) show_message(line);
    }
    return 1;
}

int cmd_number(const char* args, int* out)
{
    // True only when an integer reads; the commands using it do nothing silently otherwise.
    return sscanf(args, "%d", out) == 1;
}

// The first entry that matches wins. PREFIX entries take whatever follows the name at once, so
// "/fov90" runs fov with "90".
const Command COMMANDS[] = {
    {"savetrackinfo", EXACT, [](const char*) { return track_save_info(), 1; }},
    {"renderstats", EXACT, [](const char*) {
         render_settings.draw_render_stats = true;
         render_stats_reset();
         return 1;
     }},
    {"togglespy", EXACT, [](const char*) {
         toggle(&settings.spy, "Spy mode");
         // The frame loop keeps its own copy of the spy flag.
         frame_loop.spy = settings.spy != 0;
         return 1;
     }},
    {"togglegraph", EXACT, [](const char*) { return toggle(&suspension_telemetry.on, "Suspension graph"), 1; }},
    {"bbopt", PREFIX, [](const char* a) {
         int n;
         if (cmd_number(a, &n)) {
             // Unlike the other numeric commands, this value is not clamped.
             settings.billboard_optimize_lookahead = n;
             scene_settings_apply();
             show_messagef("Billboard optimization window is now %d", n);
         }
         return 1;
     }},
    {"pipe", PREFIX, cmd_pipe},
    {"namedemo", PREFIX, cmd_namedemo},
    {"camangle", PREFIX, cmd_camangle},
    {"fov", PREFIX, cmd_fov},
    {"fpshist", PREFIX, cmd_fpshist},
    {"forcereload", EXACT, [](const char*) {
         race_defaults.reload_track = true;
         show_message("Track will be reloaded on next restart");
         return 1;
     }},
    {"readsetup", PREFIX, cmd_readsetup},
    {"writesetup", PREFIX, [](const char* a) {
         show_message(write_setup(first_word(a)) ? "Setup written" : "Error writing setup");
         return 1;
     }},
    {"addkey", EXACT, [](const char*) { return add_key(), 1; }},
    {"deletekey", EXACT, [](const char*) { return delete_key(), 1; }},
    {"rmkey", EXACT, [](const char*) { return delete_key(), 1; }},
    {"clearkeys", EXACT, [](const char*) {
         key_camera.frames.clear();
         show_message("Keyframes cleared");
         return 1;
     }},
    {"listkeys", EXACT, [](const char*) { return list_keys(), 1; }},
    {"readkeys", PREFIX, [](const char* a) {
         show_message(read_keys(trimmed(a)) ? "Camera keys updated" : "Error reading camera keys");
         return 1;
     }},
    {"writekeys", PREFIX, [](const char* a) {
         show_message(write_keys(trimmed(a)) ? "Camera keys saved" : "Error saving camera keys");
         return 1;
     }},
    {"togglekeycam", EXACT, [](const char*) { return toggle(&key_camera.active, "Keycam mode"), 1; }},
    {"togglefps", EXACT, [](const char*) { return toggle(&settings.draw_fps, "FPS display"), 1; }},
    {"toggletime", EXACT, [](const char*) { return toggle(&settings.draw_time, "Time display"), 1; }},
    {"toggleping", EXACT, [](const char*) { return toggle(&settings.draw_ping, "Ping display"), 1; }},
    {"togglespeed", EXACT, [](const char*) { return toggle(&settings.draw_speed, "Speed display"), 1; }},
    {"sendfile", WORD, [](const char* a) {
         if (const char* problem = net_send_file(trimmed(a).c_str())) show_message(problem);
         return 1;
     }},
    {"listfiles", WORD, cmd_listfiles},
    {"messagelines", WORD, [](const char* a) {
         int n;
         if (cmd_number(a, &n)) {
             // Clamped to 0..MESSAGE_RING_LINES.
             settings.message_lines = std::clamp(n, 0, MESSAGE_RING_LINES);
             show_messagef("Maximum showing messages is now %d", settings.message_lines);
         }
         return 1;
     }},
    {"demobackups", WORD, [](const char* a) {
         int n;
         if (cmd_number(a, &n)) {
             // Both the stored setting and the demo recorder's own count take the clamped value.
             settings.demo_backups = demo_backups = std::clamp(n, 0, 100);
             show_messagef("Now keeping %d demo backups", demo_backups);
         }
         return 1;
     }},
    {"mapscale", WORD, [](const char* a) {
         double x;
         // NaN is turned away; infinities clamp to 0.125 or 8.
         if (sscanf(a, "%lf", &x) == 1 && !std::isnan(x)) {
             settings.map_scale = std::clamp(x, 0.125, 8.0);
             show_messagef("Map scale set to %f", settings.map_scale);
         }
         return 1;
     }},
    {"hfvol", EXACT, [](const char*) {
         double sum = 0;
         // The sum of every terrain height, 0 without terrain.
         if (track.terrain)
             for (float h : track.terrain->heights) sum += h;
         show_messagef("%f\n", sum);
         return 1;
     }},
};

// The arguments after the command when it matches text (the part after the "/"), else null.
const char* match(const Command& c, const char* text)
{
    size_t n = strlen(c.name);
    switch (c.match) {
    // For EXACT the arguments are the empty text at the end.
    case EXACT: return strcmp(text, c.name) == 0 ? text + n : nullptr;
    case PREFIX: return strncmp(text, c.name, n) == 0 ? text + n : nullptr;
    case WORD: {
        while (isspace(static_cast<unsigned char>(*text))) text++;
        if (strncmp(text, c.name, n) != 0) return nullptr;
        char after = text[n];
        return after == 0 || isspace(static_cast<unsigned char>(after)) ? text + n : nullptr;
    }
    }
    return nullptr;
}

}  // namespace

void console_reset() { console = Console{}; }

void console_open()
{
    // The next printable character is dropped: console_line_key clears the flag on the first key
    // either way.
    console.swallow_char = true;
}

int console_execute(const char* text)
{
    // An empty line counts as chat as well.
    if (text[0] != '/' && text[0] != '\\') {
        // A chat line within CHAT_PACE of the last one is refused, and last_chat is not moved.
        if (game_clock - console.last_chat < CHAT_PACE) {
            show_message("No one likes a spammer");
            return 0;
        }
        // The pace starts from here even when the send then fails; that line still returns 1 and
        // enters the history.
        console.last_chat = game_clock;
        // Online the line goes to the server, which sends it to everyone.
        if (!net_send_chat(text)) show_message("Not connected to server");
        return 1;
    }
    const char* command = text + 1;
    for (const Command& c : COMMANDS)
        if (const char* args = match(c, command)) return c.run(args);
    // An unknown command returns 0, keeping the line in the entry.
    return 0;
}

void console_line_key(int32_t code)
{
    Console& c = console;
    // The Chat key's own character comes right after it: it opened the line and is not typed.
    bool swallow = c.swallow_char;
    c.swallow_char = false;
    // Codes under 32 or over 255 pass even while swallowing.
    if (swallow && code >= 32 && code < 256) return;
    if (code == CHAR_ENTER) {
        if (!console_execute(c.entry.text)) return;
        // Slot 0 holds the line being edited; older lines move up a slot, the oldest drops off,
        // and slot 1 gets the line just run.
        for (int i = CONSOLE_HISTORY - 1; i > 1; i--) memcpy(c.history[i], c.history[i - 1], sizeof c.history[i]);
        snprintf(c.history[1], sizeof c.history[1], "%s", c.entry.text);
        c.history[0][0] = 0;
        text_entry_set(&c.entry, "");
        c.history_cursor = 0;
        return;
    }
    int older = code == padl_key_code("up") ? 1 : code == padl_key_code("down") ? -1 : 0;
    if (older) {
        // The current entry is saved into the slot the cursor leaves, so an edit survives moving
        // away and back; "up" goes to older lines.
        snprintf(c.history[c.history_cursor], sizeof c.history[0], "%s", c.entry.text);
        c.history_cursor = std::clamp(c.history_cursor + older, 0, CONSOLE_HISTORY - 1);
        text_entry_set(&c.entry, c.history[c.history_cursor]);
        return;
    }
    if (code == padl_key_code("page up")) {
        // The scroll stays within 0..CONSOLE_SCROLL_MAX.
        c.scroll = std::min(c.scroll + 1, CONSOLE_SCROLL_MAX);
        return;
    }
    if (code == padl_key_code("page down")) {
        c.scroll = std::max(c.scroll - 1, 0);
        return;
    }
    text_entry_key(&c.entry, code);
}

void console_draw()
{
    const char* lines[CONSOLE_VIEW_LINES];
    // The newest line sits at the bottom, scroll lines back; the ring wraps at its 1000 slots.
    int newest = message_ring.write_index - 1 - console.scroll;
    for (int k = 0; k < CONSOLE_VIEW_LINES; k++) {
        // The double modulo keeps slots non-negative: with write_index 2, scroll 0 and ten view
        // lines, k = 0 gives -8, so slot 992.
        int slot = ((newest - (CONSOLE_VIEW_LINES - 1 - k)) % MESSAGE_RING_LINES + MESSAGE_RING_LINES) % MESSAGE_RING_LINES;
        lines[k] = message_ring.lines[slot];
    }
    // The flag tells the overlay the view is scrolled back.
    console_overlay_draw(lines, CONSOLE_VIEW_LINES, console.scroll > 0, &console.entry);
}
