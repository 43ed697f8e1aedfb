// lmshot: one frame of a track drawn by the game's own renderer, written as a PNG. It opens a hidden
// window with an OpenGL context (an X display is needed: Xvfb will do), loads the track the way a
// race does, places a camera, draws and reads the frame back.
//
//   lmshot --track DIR --out FILE.png [--size WxH] [--camera X,Y,Z,YAW,PITCH | --trackside N |
//          --gate N | --above | --view rider|chase|trackside] [--riders K] [--fov DEGREES] [--method NAME]
//          [--frames N] [--detail F] [--ground-texture-detail N] [--novertexarrays] [--noshaders] [--nofog]
//          [--hud] [--demo FILE [--at SECONDS]]
//   lmshot --demo FILE --keycam NAME --sequence DIR [--fps N] [--size WxH] ...
//
// YAW and PITCH are radians as the track's cameras give them: the view is (sin yaw cos pitch,
// sin pitch, cos yaw cos pitch). Without a camera option the view is from behind start gate 1.
// --riders puts K bikes with their riders on consecutive gates from gate 1 (rider 0 is the one the
// views watch); --view takes the frame loop's camera of that view. --hud sets up a race with the
// player at the start gate (--gate N, else 1) and draws the head-up display of that rider over the
// frame. --demo plays a recorded race (on the track its header names; --track may be left out) up to
// SECONDS after the start (default: the last recorded step) and shows it from the chase view unless
// a camera option says otherwise. --keycam with --sequence films the demo along a key camera file
// ("@keycam/NAME", written by the console's writekeys): one PNG per 1/N s (default 30) from the first key
// frame's step to the last, DIR/frame00000.png on, ready for a video encoder.
// Exit status: 0 written, 1 the track, the window or the file failed, 2 usage.
#include <SDL2/SDL.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/attach.h"
#include "common/log.h"
#include "common/system_leaks.h"
#include "content/datafile.h"
#include "content/detail.h"
#include "content/image.h"
#include "content/model.h"
#include "content/shape.h"
#include "content/terrain.h"
#include "content/texture.h"
#include "content/track.h"
#include "content/track_objects.h"
#include "content/tracklist.h"
#include "app/frameloop.h"
#include "app/frameloop_camera.h"
#include "physics/bike.h"
#include "physics/statue_buckets.h"
#include "physics/world.h"
#include "platform/window.h"
#include "race/demo.h"
#include "race/race_clock.h"
#include "race/race_setup.h"
#include "race/riders.h"
#include "race/world_tick.h"
#include "render/cameras.h"
#include "render/font.h"
#include "render/scene.h"
#include "render/frame_clear.h"
#include "render/gl_caps.h"
#include "render/ground_view.h"
#include "render/hud.h"
#include "render/render_settings.h"
#include "render/shaders.h"
#include "render/terrain_renderer.h"

// The sanitizer build's leak check passes over the blocks SDL and the GL driver keep for good.
extern "C" __attribute__((weak, used)) const char* __lsan_default_suppressions() { return SYSTEM_LEAK_SUPPRESSIONS; }
extern "C" __attribute__((weak, used)) const char* __lsan_default_options() { return "print_suppressions=0"; }

namespace {

constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

enum CameraKind { CAMERA_GATE, CAMERA_FREE, CAMERA_TRACKSIDE, CAMERA_ABOVE, CAMERA_VIEW };
enum ViewKind { SHOT_RIDER, SHOT_CHASE, SHOT_TRACKSIDE };
const char* const VIEWS[] = {"rider", "chase", "trackside"};

const char* const METHODS[] = {"software", "copy", "direct", "shaders-copy", "shaders-direct"};

struct Options {
    const char* track = nullptr;
    const char* out = nullptr;
    int width = 1280, height = 720;
    CameraKind camera = CAMERA_GATE;
    float free[5] = {0, 0, 0, 0, 0};   // x, y, z, yaw, pitch
    int index = 1;                     // gate or trackside camera, from 1
    float fov = 0;                     // 0: the view's own
    int method = 2;
    int frames = 3;
    bool shaders = true;
    bool fog = true;
    bool hud = false;                  // a race with the player at the gate, and his head-up display
    const char* demo = nullptr;        // a recorded race to pose
    float at = -1;                     // seconds after the race start; < 0: the end of the recording
    bool camera_chosen = false;
    int riders = 0;
    int view = SHOT_CHASE;
    const char* keycam = nullptr;      // a key camera file's name under "@keycam/"
    const char* sequence = nullptr;    // the folder of the numbered frames
    int fps = 30;
};

// What one frame needs: the window and the camera.
struct Shot {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    Camera camera{};
};

// The scene's camera from a ground camera (axes as rows of right, up and back columns).
Camera scene_camera(const GroundCamera& g)
{
    Camera c{};
    for (int k = 0; k < 3; k++) {
        c.position[k] = g.position[k];
        for (int a = 0; a < 3; a++) c.axes[a][k] = g.axes[3 * k + a];
    }
    c.fov = g.fov;
    c.first_person_rider = -1;
    return c;
}

void usage(FILE* f)
{
    fprintf(f,
            "usage: lmshot --track DIR --out FILE.png [--size WxH] [--camera X,Y,Z,YAW,PITCH | --trackside N |\n"
            "              --gate N | --above | --view rider|chase|trackside] [--riders K] [--fov DEGREES]\n"
            "              [--method software|copy|direct|shaders-copy|shaders-direct]\n"
            "              [--frames N] [--detail F] [--ground-texture-detail N] [--novertexarrays] [--noshaders]\n"
            "              [--nofog] [--hud] [--demo FILE [--at SECONDS]]\n"
            "       lmshot --demo FILE --keycam NAME --sequence DIR [--fps N] [--size WxH]: the demo filmed along\n"
            "              the key camera file @keycam/NAME, DIR/frame00000.png ... at N frames a second\n");
}

bool fail(const char* what, const char* value)
{
    fprintf(stderr, "lmshot: bad %s '%s'\n", what, value ? value : "");
    return false;
}

bool parse_int(const char* text, int lo, int hi, int* out)
{
    if (!text) return false;
    errno = 0;
    char* end = nullptr;
    long v = strtol(text, &end, 10);
    if (end == text || *end || errno == ERANGE || v < lo || v > hi) return false;
    *out = int(v);
    return true;
}

bool parse_float(const char* text, float* out)
{
    if (!text) return false;
    errno = 0;
    char* end = nullptr;
    float v = strtof(text, &end);
    if (end == text || *end || errno == ERANGE || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// "a,b,c,..." into exactly n numbers.
bool parse_list(const char* text, float* out, int n)
{
    if (!text) return false;
    const char* p = text;
    for (int i = 0; i < n; i++) {
        errno = 0;
        char* end = nullptr;
        float v = strtof(p, &end);
        if (end == p || errno == ERANGE || !std::isfinite(v)) return false;
        out[i] = v;
        p = end;
        if (i < n - 1) {
            if (*p != ',') return false;
            p++;
        }
    }
    return *p == 0;
}

bool parse_options(int argc, char** argv, Options* o)
{
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        auto takes = [&]() { i++; return v; };
        if (!strcmp(a, "--track")) {
            if (!(o->track = takes())) return fail("track", v);
        } else if (!strcmp(a, "--out")) {
            if (!(o->out = takes())) return fail("output file", v);
        } else if (!strcmp(a, "--size")) {
            const char* s = takes();
            int w = 0, h = 0;
            char extra;
            if (!s || sscanf(s, "%dx%d%c", &w, &h, &extra) != 2 || w < 16 || h < 16 || w > 8192 || h > 8192)
                return fail("size (WxH, 16 to 8192)", s);
            o->width = w;
            o->height = h;
        } else if (!strcmp(a, "--camera")) {
            o->camera_chosen = true;
            if (!parse_list(takes(), o->free, 5)) return fail("camera (X,Y,Z,YAW,PITCH)", v);
            o->camera = CAMERA_FREE;
        } else if (!strcmp(a, "--trackside")) {
            o->camera_chosen = true;
            if (!parse_int(takes(), 1, 1000, &o->index)) return fail("trackside camera", v);
            o->camera = CAMERA_TRACKSIDE;
        } else if (!strcmp(a, "--gate")) {
            o->camera_chosen = true;
            if (!parse_int(takes(), 1, 1000, &o->index)) return fail("gate", v);
            o->camera = CAMERA_GATE;
        } else if (!strcmp(a, "--riders")) {
            if (!parse_int(takes(), 0, MAX_RIDERS, &o->riders)) return fail("rider count (0 to 160)", v);
        } else if (!strcmp(a, "--view")) {
            o->camera_chosen = true;
            const char* m = takes();
            o->view = -1;
            for (int k = 0; k < 3; k++)
                if (m && !strcmp(m, VIEWS[k])) o->view = k;
            if (o->view < 0) return fail("view (rider, chase or trackside)", m);
            o->camera = CAMERA_VIEW;
        } else if (!strcmp(a, "--above")) {
            o->camera_chosen = true;
            o->camera = CAMERA_ABOVE;
        } else if (!strcmp(a, "--fov")) {
            if (!parse_float(takes(), &o->fov) || !(o->fov > 1 && o->fov < 179)) return fail("field of view", v);
        } else if (!strcmp(a, "--method")) {
            const char* m = takes();
            o->method = -1;
            for (int k = 0; k < 5; k++)
                if (m && !strcmp(m, METHODS[k])) o->method = k;
            if (o->method < 0) return fail("method", m);
        } else if (!strcmp(a, "--frames")) {
            if (!parse_int(takes(), 1, 1000, &o->frames)) return fail("frame count", v);
        } else if (!strcmp(a, "--detail")) {
            float d;
            if (!parse_float(takes(), &d) || !(d > 0)) return fail("detail", v);
            render_settings.terrain_detail = d;
        } else if (!strcmp(a, "--ground-texture-detail")) {
            int d;
            if (!parse_int(takes(), -1000000, 1000000, &d)) return fail("ground texture detail", v);
            detail_settings.ground_levels_dropped = std::clamp(d, 0, 4);
        } else if (!strcmp(a, "--novertexarrays")) {
            render_settings.vertex_arrays = false;
        } else if (!strcmp(a, "--noshaders")) {
            o->shaders = false;
        } else if (!strcmp(a, "--nofog")) {
            o->fog = false;
        } else if (!strcmp(a, "--hud")) {
            o->hud = true;
        } else if (!strcmp(a, "--demo")) {
            if (!(o->demo = takes())) return fail("demo file", v);
        } else if (!strcmp(a, "--at")) {
            if (!parse_float(takes(), &o->at) || o->at < 0 || o->at > 1e6f) return fail("time (seconds)", v);
        } else if (!strcmp(a, "--keycam")) {
            if (!(o->keycam = takes())) return fail("key camera name", v);
        } else if (!strcmp(a, "--sequence")) {
            if (!(o->sequence = takes())) return fail("folder", v);
        } else if (!strcmp(a, "--fps")) {
            if (!parse_int(takes(), 1, 240, &o->fps)) return fail("frame rate", v);
        } else if (!strcmp(a, "--help")) {
            usage(stdout);
            exit(0);
        } else {
            return fail("option", a);
        }
    }
    if (o->keycam || o->sequence) {
        if (!o->keycam || !o->sequence || !o->demo) return fail("option (--keycam and --sequence go together, with --demo)", "");
        if (strchr(o->keycam, '/')) return fail("key camera name", o->keycam);
        o->camera_chosen = true;
        return true;
    }
    if ((!o->track && !o->demo) || !o->out) {
        usage(stderr);
        return false;
    }
    if (o->at >= 0 && !o->demo) return fail("option (--at needs --demo)", "--at");
    if (o->demo && !o->camera_chosen) o->camera = CAMERA_VIEW;
    return true;
}

bool open_window(const Options& o, Shot* shot)
{
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "lmshot: no display (%s)\n", SDL_GetError());
        return false;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    shot->window = SDL_CreateWindow("lmshot", 0, 0, o.width, o.height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (shot->window) shot->context = SDL_GL_CreateContext(shot->window);
    if (!shot->context) {
        fprintf(stderr, "lmshot: no OpenGL window (%s)\n", SDL_GetError());
        return false;
    }
    padl_keep_loaded_libraries();
    return true;
}

// The frame loop's camera of a view, watching rider 0.
bool view_camera(const Options& o, Shot* shot)
{
    Bike* bike = rider_table[watched_rider].bike;
    if (!bike) {
        fprintf(stderr, "lmshot: --view needs a rider (--riders K)\n");
        return false;
    }
    switch (o.view) {
    case SHOT_RIDER: camera_rider(bike, 0, &shot->camera); break;
    case SHOT_CHASE: {
        // Riders other than the player are orbited: from behind the bike, at the frame loop's start distance.
        const dReal* R = dBodyGetRotation(bike->bodies[BODY_FRAME]);
        frame_loop.orbit_angle = float(std::atan2(R[2], R[10]));
        frame_loop.orbit_distance = 10;
        frame_loop.orbit_height = 5;
        ChaseCamera c;
        chase_camera(&c);
        camera_look_at(c.position, c.target, 110, &shot->camera);
        break;
    }
    default: {
        // The camera of the bike's track section (else the first), cut to and aimed at the bike.
        TrackCameraState* cam = track_camera_state(std::max(0, section_camera(bike)));
        if (!cam) {
            fprintf(stderr, "lmshot: the track has no trackside cameras\n");
            return false;
        }
        const dReal* p = dBodyGetPosition(bike->bodies[BODY_FRAME]);
        const float target[3] = {float(p[0]), float(p[1]), float(p[2])}, still[3] = {0, 0, 0};
        track_camera_aim(cam, true, 0, 0, target, still, true);
        camera_from_track(cam, &shot->camera);
    }
    }
    if (o.fov > 0) shot->camera.fov = o.fov;
    return true;
}

// K bikes at consecutive gates from gate 1.
bool place_riders(const Options& o)
{
    for (int i = 0; i < o.riders; i++) {
        if (rider_table[i].bike) continue;   // the race of --hud has placed this one
        float x, z, heading;
        start_position(i, &x, &z, &heading);
        char number[12];
        snprintf(number, sizeof number, "%d", i + 1);
        Bike* bike = bike_create("yz250f(2017)", i, number, nullptr, nullptr, nullptr, nullptr);
        if (!bike) {
            fprintf(stderr, "lmshot: can't build bike %d\n", i + 1);
            return false;
        }
        bike_drop(bike, track.terrain, x, z, heading);
        rider_table[i].bike = bike;
        rider_table[i].kind = i == 0 ? RIDER_HUMAN : RIDER_ROBOT;
    }
    return true;
}

// The camera the options ask for, on the loaded track.
bool place_camera(const Options& o, Shot* shot)
{
    const Terrain* t = track.terrain;
    const TimingData& timing = track_objects.timing;
    float fov = o.fov > 0 ? o.fov : 90;
    switch (o.camera) {
    case CAMERA_VIEW: return view_camera(o, shot);
    case CAMERA_FREE:
        shot->camera = scene_camera(ground_camera_look(o.free[0], o.free[1], o.free[2], o.free[3], o.free[4], fov));
        return true;
    case CAMERA_ABOVE: {
        // Straight down over the middle, high enough that the whole field shows.
        fov = o.fov > 0 ? o.fov : 30;
        double a = std::tan(fov * M_PI / 360);
        double aspect = double(o.width) / o.height;
        double half = aspect > 4.0 / 3.0 ? 0.75 * a : std::min(a, a / aspect);
        float height = float(t->extent / 2 / half) + t->max_height;
        shot->camera = scene_camera(ground_camera_look(t->extent / 2, height, t->extent / 2, 0, float(-M_PI / 2), fov));
        return true;
    }
    case CAMERA_TRACKSIDE: {
        const std::vector<TrackCamera>& cameras = track_objects.cameras;
        if (o.index > int(cameras.size())) {
            fprintf(stderr, "lmshot: the track has %d trackside cameras\n", int(cameras.size()));
            return false;
        }
        const TrackCamera& c = cameras[size_t(o.index - 1)];
        float eye[3] = {c.x, c.y, c.z};
        float target[3] = {t->extent / 2, 0, t->extent / 2};
        if (timing.slot_count > 0) target[0] = timing.slots[0].x, target[2] = timing.slots[0].z;
        target[1] = terrain_height_at(t, target[0], target[2]);
        shot->camera = scene_camera(ground_camera_at(eye, target, o.fov > 0 ? o.fov : (c.fov > 0 ? c.fov : 90)));
        return true;
    }
    case CAMERA_GATE: {
        if (o.index > timing.slot_count) {
            fprintf(stderr, "lmshot: the track has %d start gates\n", timing.slot_count);
            return false;
        }
        // Behind the gate at a rider's eye height and a little more, looking the way the bikes ride.
        const StartSlot& s = timing.slots[o.index - 1];
        float dx = -std::sin(s.angle), dz = -std::cos(s.angle);
        float x = s.x - 12 * dx, z = s.z - 12 * dz;
        float y = terrain_height_at(t, x, z) + 7;
        shot->camera = scene_camera(ground_camera_look(x, y, z, std::atan2(dx, dz), -0.12f, fov));
        return true;
    }
    }
    return false;
}

// One function per step of a shot: set up the frame, draw it, write the picture.
// With --hud: the fonts and display pictures, and a race with the player at the start gate (which
// loads the track).
int start_race(const Options& o, const char* dir)
{
    fonts_load();
    hud_pictures_load();
    statue_buckets_create();
    race_tables_reset();
    track_list_build(0);   // the start card shows the track's long name
    static int codes[MAX_RIDERS];
    const int gate = o.camera == CAMERA_GATE ? o.index : 1;
    codes[std::min(gate, MAX_RIDERS) - 1] = SLOT_HUMAN;
    RaceStart start;
    start.track = dir;
    start.lineup = codes;
    start.laps = 5;
    if (!race_setup(&start)) return 0;
    if (!rider_table[watched_rider].bike) {
        fprintf(stderr, "lmshot: no rider stands at start gate %d\n", gate);
        return 0;
    }
    return 1;
}

// With --demo: the recorded race set up on its track (which the demo names), watching its first rider.
int start_demo(const Options& o)
{
    if (o.hud) {
        fonts_load();
        hud_pictures_load();
    }
    statue_buckets_create();
    race_tables_reset();
    if (!demo_play(o.demo)) return 0;
    int slot = demo_rider_slot(0);
    watched_rider = slot < MAX_RIDERS ? slot : 0;
    return 1;
}

// Plays the demo up to the asked time, or to its last recorded step.
bool pose_demo(const Options& o)
{
    const int step = o.at < 0 ? -1 : int(std::lround(o.at / SIM_STEP));
    while (!demo_playback_over() && (step < 0 || race.race_step <= step)) world_tick();
    if (step >= 0 && race.race_step <= step) {
        fprintf(stderr, "lmshot: the demo ends at %.2f s, before %.2f s\n", race.race_step * SIM_STEP, double(o.at));
        return false;
    }
    return true;
}

bool setup_frame(const Options& o, Shot* shot)
{
    if (!open_window(o, shot)) return false;
    gl_caps_init();
    render_fixed_state(false);
    render_settings.terrain_method = o.method;
    render_settings.shader_lighting = o.shaders && gl_caps.shaders_possible && shaders_build() == 1;
    physics_library_init();
    physics_world_create();
    const char* dir = !o.track ? "" : o.track[0] == '@' ? o.track + 1 : o.track;
    log_echo = stderr;
    int loaded = o.demo ? start_demo(o) : o.hud ? start_race(o, dir) : track_load(dir);
    log_echo = nullptr;
    if (!loaded) {
        if (o.demo) fprintf(stderr, "lmshot: can't play the demo '%s'\n", o.demo);
        else fprintf(stderr, "lmshot: can't load the track '%s'\n", dir);
        return false;
    }
    if (!o.fog) track_objects.lighting.fog_density = 0;   // a clear view from far away
    if (o.sequence) return true;   // the key camera places itself, frame by frame
    if (o.demo && !pose_demo(o)) return false;
    return place_riders(o) && place_camera(o, shot);
}

// --keycam with --sequence: the demo played along, a picture of the key camera's view every 1/fps s.
bool write_sequence(const Options& o, Shot* shot)
{
    KeyCamera keys;
    std::string name = std::string("@keycam/") + o.keycam;
    if (!key_camera_read(&keys, name.c_str()) && keys.frames.empty()) {
        fprintf(stderr, "lmshot: can't read the key camera '%s'\n", name.c_str());
        return false;
    }
    if (keys.frames.empty()) {
        fprintf(stderr, "lmshot: the key camera '%s' has no key frames\n", name.c_str());
        return false;
    }
    data_make_folders((std::string(o.sequence) + "/").c_str());
    const int first = keys.frames.front().step, last = keys.frames.back().step;
    std::vector<uint8_t> pixels(size_t(o.width) * size_t(o.height) * 3);
    int written = 0;
    for (int k = 0;; k++) {
        int step = first + int(std::lround(k / SIM_STEP / o.fps));
        if (step > last && k > 0) break;
        while (race.race_step < step && !demo_playback_over()) world_tick();
        if (race.race_step < step) break;   // the demo ended first
        Camera camera;
        key_camera_pose(keys, race.race_step, &camera);
        camera.first_person_rider = -1;
        for (int i = 0; i < (k == 0 ? o.frames : 1); i++) scene_render(camera, o.width, o.height);
        glFinish();
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, o.width, o.height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        char file[4096];
        snprintf(file, sizeof file, "%s/frame%05d.png", o.sequence, k);
        if (!png_write_rgb(file, pixels.data(), o.width, o.height)) {
            fprintf(stderr, "lmshot: can't write '%s'\n", file);
            return false;
        }
        SDL_GL_SwapWindow(shot->window);
        written++;
    }
    printf("frames=%d first_step=%d last_step=%d\n", written, first, last);
    return written > 0;
}

void draw_frame(const Options& o, Shot* shot)
{
    // A few frames let the rings settle around the camera and the stale textures catch up.
    for (int i = 0; i < o.frames; i++) {
        scene_render(shot->camera, o.width, o.height);
        if (o.hud) {
            hud_instruments(watched_rider);
            hud_text(watched_rider, nullptr);
        }
        if (i + 1 < o.frames) SDL_GL_SwapWindow(shot->window);
    }
    glFinish();
}

bool write_png(const Options& o)
{
    std::vector<uint8_t> pixels(size_t(o.width) * size_t(o.height) * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, o.width, o.height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    if (!png_write_rgb(o.out, pixels.data(), o.width, o.height)) {
        fprintf(stderr, "lmshot: can't write '%s'\n", o.out);
        return false;
    }
    printf("triangles=%d leaves=%d ring_leaves=%d block_leaves=%d\n", terrain_stats.triangles, terrain_stats.leaves,
           terrain_stats.ring_hits, terrain_stats.block_hits);
    return true;
}

void shut_down(const Options& o, Shot* shot)
{
    if (o.demo) demo_close_playback();
    if (o.hud || o.demo) race_free_all();
    if (o.hud) {
        hud_pictures_forget();
        fonts_free();
        track_list_free();
    }
    for (Rider& r : rider_table)
        if (r.bike) {
            bike_destroy(r.bike);
            r.bike = nullptr;
        }
    track_unload();
    statue_buckets_free();
    shape_cache_free();
    texture_sweep(TEXTURE_SWEEP_ALL);
    model_sweep(MODEL_SWEEP_ALL);
    physics_world_destroy();
    physics_library_close();
    shaders_destroy();
    gl_caps_reset();
    if (shot->context) SDL_GL_DeleteContext(shot->context);
    if (shot->window) SDL_DestroyWindow(shot->window);
    SDL_Quit();
}

}  // namespace

int main(int argc, char** argv)
{
    app_attach();
    data_use_build_game_folder();
    Options o;
    if (!parse_options(argc, argv, &o)) return EXIT_USAGE;
    Shot shot;
    int status = EXIT_FAILED;
    if (setup_frame(o, &shot)) {
        if (o.sequence) {
            if (write_sequence(o, &shot)) status = 0;
        } else {
            draw_frame(o, &shot);
            if (write_png(o)) status = 0;
        }
    }
    shut_down(o, &shot);
    return status;
}
