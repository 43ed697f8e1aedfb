#include "app/cmdline.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/settings.h"
#include "common/log.h"
#include "content/detail.h"
#include "physics/physics_threads.h"
#include "render/render_settings.h"

StartupOptions startup_options;

namespace {

// A handler returns false when the value is unreadable; the option's "Bad arg" message follows.
using Handler = bool (*)(const char* value, FILE* err);

struct Option {
    const char* name;
    bool takes_value;
    Handler handle;
};

bool scan_int(const char* v, int* out) { return v && sscanf(v, "%d", out) == 1; }
bool scan_real(const char* v, double* out) { return v && sscanf(v, "%lf", out) == 1; }
int to_int(const char* v) { return v ? atoi(v) : 0; }

void push_server_history(const char* address)
{
    if (!*address || strcmp(address, settings.server_history[0]) == 0) return;
    for (int i = SERVER_HISTORY - 1; i > 0; i--)
        memcpy(settings.server_history[i], settings.server_history[i - 1], sizeof settings.server_history[i]);
    snprintf(settings.server_history[0], sizeof settings.server_history[0], "%.126s", address);
}

const Option OPTIONS[] = {
    {"--fugly", false, [](const char*, FILE*) { return startup_options.fugly = render_settings.flat_shading = true; }},
    {"--nosound", false, [](const char*, FILE*) { return startup_options.nosound = true; }},
    {"--novertexarrays", false, [](const char*, FILE*) { render_settings.vertex_arrays = false; return true; }},
    {"--learn", false, [](const char*, FILE*) { return startup_options.learn = true; }},
    {"--nolearn", false, [](const char*, FILE*) { startup_options.learn = false; return true; }},
    {"--nommx", false, [](const char*, FILE*) { return startup_options.nommx = true; }},
    {"--debug", false, [](const char*, FILE*) { log_debug_level = 1; return true; }},
    {"--super-debug", false, [](const char*, FILE*) { log_debug_level = 2; return true; }},
    {"--practice", false, [](const char*, FILE*) { return startup_options.practice = true; }},
    {"--warp", false, [](const char*, FILE*) { return startup_options.warp = true; }},
    {"--texture-detail", true, [](const char* v, FILE*) {
         int n;
         if (!scan_int(v, &n)) return false;
         detail_settings.model_levels_dropped = detail_settings.ground_levels_dropped = std::clamp(n, 0, 4);
         return true;
     }},
    {"--ground-texture-detail", true, [](const char* v, FILE*) {
         int n;
         if (!scan_int(v, &n)) return false;
         detail_settings.ground_levels_dropped = std::clamp(n, 0, 4);
         return true;
     }},
    {"--roostfrequency", true, [](const char* v, FILE*) {
         int n;
         if (!scan_int(v, &n)) return false;
         render_settings.roost_frequency = std::clamp(n, 0, 1000);
         return true;
     }},
    {"--erode", true, [](const char* v, FILE*) {
         double x;
         if (!scan_real(v, &x)) return false;
         startup_options.erode = static_cast<int>(std::floor(std::clamp(x, 0.0, 100.0) * 1024));
         return true;
     }},
    {"--detail", true, [](const char* v, FILE*) { return scan_real(v, &render_settings.terrain_detail); }},
    {"--max-detail-distance", true, [](const char* v, FILE*) { return scan_real(v, &startup_options.max_detail_distance); }},
    {"--lod-scale", true, [](const char* v, FILE*) {
         double x;
         if (!scan_real(v, &x)) return false;
         detail_settings.model_lod_scale = std::clamp(x, 1e-6, 1e6);
         return true;
     }},
    {"--lod-bias", true, [](const char* v, FILE*) { return scan_real(v, &detail_settings.model_lod_bias); }},
    {"--lock-fps", true, [](const char* v, FILE*) { return scan_real(v, &startup_options.lock_fps); }},
    {"--fake-lag", true, [](const char* v, FILE*) {
         double ms;
         if (!scan_real(v, &ms)) return false;
         startup_options.fake_lag = std::clamp(ms / 1000.0, 0.0, 1.0);
         return true;
     }},
    {"--fake-loss", true, [](const char* v, FILE*) {
         int n;
         if (!scan_int(v, &n)) return false;
         startup_options.fake_loss = std::clamp(n, 0, 100);
         return true;
     }},
    {"--record-audio", true, [](const char* v, FILE*) { startup_options.record_audio = v; return true; }},
    {"--record-video", false, [](const char*, FILE*) { return startup_options.record_video = true; }},
    {"--rotate-lineup", true, [](const char* v, FILE*) { scan_int(v, &startup_options.rotate_lineup); return true; }},
    {"--editor", false, [](const char*, FILE*) { return startup_options.editor = true; }},
    {"--hidden-pause", false, [](const char*, FILE*) { return startup_options.hidden_pause = true; }},
    {"--hidden-hud", false, [](const char*, FILE*) { return startup_options.hidden_hud = true; }},
    {"--bikes", true, [](const char*, FILE* err) {
         fprintf(err, "--bikes doesn't do anything anymore\n");
         return true;
     }},
    {"--width", true, [](const char* v, FILE*) { scan_int(v, &settings.xres); return true; }},
    {"--height", true, [](const char* v, FILE*) { scan_int(v, &settings.yres); return true; }},
    {"--depth", true, [](const char* v, FILE*) { startup_options.depth = to_int(v); return true; }},
    {"--zdepth", true, [](const char* v, FILE*) { startup_options.zdepth = to_int(v); return true; }},
    {"--draw-fps", true, [](const char* v, FILE*) { settings.draw_fps = to_int(v); return true; }},
    {"--draw-time", true, [](const char* v, FILE*) { settings.draw_time = to_int(v); return true; }},
    {"--draw-ping", true, [](const char* v, FILE*) { settings.draw_ping = to_int(v); return true; }},
    {"--draw-speed", true, [](const char* v, FILE*) { settings.draw_speed = to_int(v); return true; }},
    {"--draw-render-stats", true, [](const char* v, FILE*) {
         render_settings.draw_render_stats = to_int(v) != 0;
         return true;
     }},
    {"--accurate-skip", false, [](const char*, FILE*) { return startup_options.accurate_skip = true; }},
    {"--track", true, [](const char* v, FILE*) {
         if (v) startup_options.track = v;
         return true;
     }},
    {"--connect", true, [](const char* v, FILE*) {
         if (!v) return true;
         if (strncmp(v, "loamster:", 9) == 0) v += 9;
         startup_options.connect = true;
         snprintf(settings.server_name, sizeof settings.server_name, "%s", v);
         push_server_history(settings.server_name);
         return true;
     }},
    {"--password", true, [](const char* v, FILE*) {
         startup_options.password = v;
         return true;
     }},
    {"--chase-center", true, [](const char* v, FILE*) {
         float c[3];
         if (!v || sscanf(v, "%f,%f,%f", &c[0], &c[1], &c[2]) < 3) return false;
         memcpy(startup_options.chase_center, c, sizeof c);
         return true;
     }},
    {"--open-home", false, [](const char*, FILE*) { return startup_options.open_home = true; }},
    {"--glfinish", false, [](const char*, FILE*) { return startup_options.glfinish = true; }},
    {"--print-orientation", false, [](const char*, FILE*) { return startup_options.print_orientation = true; }},
    // Options of this build.
    {"--headless", false, [](const char*, FILE*) { return startup_options.headless = true; }},
    {"--race", false, [](const char*, FILE*) { return startup_options.race = true; }},
    {"--quit-after", true, [](const char* v, FILE*) {
         double s;
         char extra;
         if (!v || sscanf(v, "%lf%c", &s, &extra) != 1 || !(s > 0) || !std::isfinite(s)) return false;
         startup_options.quit_after = s;
         return true;
     }},
    {"--telemetry", true, [](const char* v, FILE*) {
         if (!v || !*v) return false;
         startup_options.telemetry = v;
         return true;
     }},
    {"--windowed", false, [](const char*, FILE*) { return startup_options.windowed = true; }},
    {"--threads", true, [](const char* v, FILE*) { return physics_threads_parse(v, &startup_options.threads); }},
    {"--record", false, [](const char*, FILE*) { return startup_options.record = true; }},
};

}  // namespace

CmdlineResult cmdline_parse(int argc, char** argv, FILE* err)
{
    bool options_open = true;
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        if (options_open) {
            if (strcmp(arg, "--help") == 0) return CMDLINE_HELP;
            const Option* match = nullptr;
            const char* value = nullptr;
            bool ended = false;
            for (const Option& o : OPTIONS) {
                if (!o.takes_value) {
                    if (strcmp(arg, o.name) == 0) { match = &o; break; }
                    continue;
                }
                if (strcmp(arg, "--") == 0) { ended = true; break; }
                size_t n = strlen(o.name);
                if (strcmp(arg, o.name) == 0) {
                    match = &o;
                    if (i + 1 < argc) value = argv[++i];
                    break;
                }
                if (strncmp(arg, o.name, n) == 0 && arg[n] == '=') {
                    match = &o;
                    value = arg + n + 1;
                    break;
                }
            }
            if (ended) {
                options_open = false;
                continue;
            }
            if (match) {
                if (!match->handle(value, err)) {
                    fprintf(err, "Bad arg for %s\n", match->name);
                    return CMDLINE_ERROR;
                }
                if (startup_options.open_home) return CMDLINE_OPEN_HOME;
                continue;
            }
            if (arg[0] == '-') {
                fprintf(err, "bad option '%s'\n", arg);
                return CMDLINE_ERROR;
            }
        }
        if (startup_options.file_argument) {
            fprintf(err, "Too many files!\n");
            return CMDLINE_ERROR;
        }
        startup_options.file_argument = arg;
    }
    return CMDLINE_OK;
}

void cmdline_print_help(FILE* out)
{
    fprintf(out,
            "Usage: loamster [options] [demo.lmdemo]\n"
            "Options:\n");
    for (const Option& o : OPTIONS) fprintf(out, "  %s%s\n", o.name, o.takes_value ? " VALUE" : "");
    fprintf(out,
            "  --                   end of options; the next argument is a demo file\n"
            "  --help               this text\n"
            "Options of the Linux build:\n"
            "  --headless           no window, no audio device, no OpenGL; the same frame loop runs\n"
            "                       (--record-audio FILE still records the mix: 88320 Hz 8-bit stereo)\n"
            "  --race               start the New Race menu's race at once, with no menu open\n"
            "  --quit-after SECONDS leave through the normal shutdown once the game clock passes SECONDS\n"
            "  --telemetry FILE     the watched rider's state every step as CSV (lmride's columns)\n"
            "  --windowed           a window of --width x --height instead of full screen\n"
            "  --threads N          physics threads, 1 to 64 (default: one per processor core)\n"
            "  --record             races of this run record a demo (@demos/default.lmdemo); the setting is not saved\n"
            "  A demo file argument plays in the window; with --headless --warp as fast as it can, ending with the demo.\n"
            "Environment: LM_HOME (game data folder), XDG_DATA_HOME (user folder parent),\n"
            "  LM_CHECK_ALLOC, PADL_LOGFILE, PADL_LOGFILE_FLAGS, PADL_OPTIONS.\n");
}
