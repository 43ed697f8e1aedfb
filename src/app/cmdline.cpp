/*
 * Parses the command line against one table of options; each row has a name, how it takes a value,
 * a help line and a handler. The handler stores the value into startup_options, the settings, the
 * render settings or the detail settings. cmdline_parse walks argv once, left to right, running
 * each matched handler at once, so a later option overrides an earlier one that writes the same
 * field. Arguments that are not options, or that come after "--", become the single file argument.
 * cmdline_print_help prints the same table, so the help text and the accepted options come from
 * one list.
 */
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

// Starts with the defaults of StartupOptions and is filled by the handlers while cmdline_parse
// runs.
StartupOptions startup_options;

namespace {

// A handler returns false when the value is unreadable; the option's "Bad arg" message follows.
using Handler = bool (*)(const char* value, FILE* err);

// How an option takes its value. OPTIONAL: "--name=V" always, "--name V" only when V is an integer, so
// "--draw-fps --quit-after 1" does not read "--quit-after" as the value; without a value it counts as 1.
enum ValueKind { NO_VALUE, VALUE, OPTIONAL };

// One row of OPTIONS. value is null for options without a value, and --help then prints the name
// alone.
struct Option {
    const char* name;
    ValueKind kind;
    const char* value;   // the value's name in --help
    const char* help;    // one line for --help
    Handler handle;
};

// Whether text is a whole decimal integer.
bool is_integer(const char* text)
{
    if (!text || !*text) return false;
    char* end = nullptr;
    // strtol skips leading spaces and takes a sign, so " 5" and "-3" count as integers; "5x" stops
    // at 'x' and fails.
    strtol(text, &end, 10);
    return *end == 0;
}

// A null value (a VALUE option given last, with nothing after it) fails the scan, so its handler
// reports Bad arg. sscanf reads a leading number, so "12abc" gives 12.
bool scan_int(const char* v, int* out) { return v && sscanf(v, "%d", out) == 1; }
bool scan_real(const char* v, double* out) { return v && sscanf(v, "%lf", out) == 1; }
// Has no failure case: null or text that is not a number gives 0.
int to_int(const char* v) { return v ? atoi(v) : 0; }

// The handlers write globals directly; the rows' order sets the order of the help output.
const Option OPTIONS[] = {
    {"--fugly", NO_VALUE, nullptr, "plain rendering: flat shading, the plain scene path",
     [](const char*, FILE*) { return startup_options.fugly = render_settings.flat_shading = true; }},
    {"--nosound", NO_VALUE, nullptr, "open no audio device",
     [](const char*, FILE*) { return startup_options.nosound = true; }},
    {"--novertexarrays", NO_VALUE, nullptr, "draw the ground and the models without vertex arrays",
     [](const char*, FILE*) { render_settings.vertex_arrays = false; return true; }},
    {"--learn", NO_VALUE, nullptr, "robots' line learning on: race resets write the track's lines back",
     [](const char*, FILE*) { return startup_options.learn = true; }},
    {"--nolearn", NO_VALUE, nullptr, "robots' line learning off (the default)",
     [](const char*, FILE*) { startup_options.learn = false; return true; }},
    {"--nommx", NO_VALUE, nullptr, "accepted; logs \"Ignoring MMX\" (no effect on this build)",
     [](const char*, FILE*) { return startup_options.nommx = true; }},
    {"--debug", NO_VALUE, nullptr, "more in the log: track and demo lists, loading details",
     [](const char*, FILE*) { log_debug_level = 1; return true; }},
    {"--super-debug", NO_VALUE, nullptr, "even more in the log: every input event",
     [](const char*, FILE*) { log_debug_level = 2; return true; }},
    {"--practice", NO_VALUE, nullptr, "every robot rides with the \"tester\" personality",
     [](const char*, FILE*) { return startup_options.practice = true; }},
    {"--warp", NO_VALUE, nullptr, "as fast as it goes; a finished race starts the next, lineup rotated",
     [](const char*, FILE*) { return startup_options.warp = true; }},
    {"--texture-detail", VALUE, "N", "texture levels dropped, 0..4, for model and ground textures",
     [](const char* v, FILE*) {
         int n;
         if (!scan_int(v, &n)) return false;
         // Sets both counts at once: "--texture-detail 7" stores 4 in each. A later
         // --ground-texture-detail overrides only the ground count.
         detail_settings.model_levels_dropped = detail_settings.ground_levels_dropped = std::clamp(n, 0, 4);
         return true;
     }},
    {"--ground-texture-detail", VALUE, "N", "texture levels dropped, 0..4, for ground textures only",
     [](const char* v, FILE*) {
         int n;
         if (!scan_int(v, &n)) return false;
         detail_settings.ground_levels_dropped = std::clamp(n, 0, 4);
         return true;
     }},
    {"--roostfrequency", VALUE, "N", "roost particle frequency, 0..1000 (100: one particle per wheel and step)",
     [](const char* v, FILE*) {
         int n;
         if (!scan_int(v, &n)) return false;
         // Out-of-range values are clamped rather than refused: 2500 stores 1000 and -5 stores 0.
         render_settings.roost_frequency = std::clamp(n, 0, 1000);
         return true;
     }},
    {"--erode", VALUE, "AMOUNT", "how deeply wheels dig ruts in offline races, 0..100",
     [](const char* v, FILE*) {
         double x;
         if (!scan_real(v, &x)) return false;
         // Fixed point with 1024 per unit: 2.5 gives 2560, 0.001 gives floor(1.024) = 1, and 150
         // is clamped to 100 and gives 102400.
         startup_options.erode = static_cast<int>(std::floor(std::clamp(x, 0.0, 100.0) * 1024));
         return true;
     }},
    {"--detail", VALUE, "X", "terrain detail factor (default 0.125 / ground_detail)",
     [](const char* v, FILE*) { return scan_real(v, &render_settings.terrain_detail); }},
    {"--max-detail-distance", VALUE, "X", "accepted and checked; no effect",
     [](const char* v, FILE*) { return scan_real(v, &startup_options.max_detail_distance); }},
    {"--lod-scale", VALUE, "X", "model level-of-detail scale",
     [](const char* v, FILE*) {
         double x;
         if (!scan_real(v, &x)) return false;
         // Zero and negative scales become 1e-6, and values above 1e6 become 1e6.
         detail_settings.model_lod_scale = std::clamp(x, 1e-6, 1e6);
         return true;
     }},
    {"--lod-bias", VALUE, "X", "model level-of-detail bias",
     [](const char* v, FILE*) { return scan_real(v, &detail_settings.model_lod_bias); }},
    {"--lock-fps", VALUE, "FPS", "frame-rate cap; 0: none",
     [](const char* v, FILE*) { return scan_real(v, &startup_options.lock_fps); }},
    {"--fake-lag", VALUE, "MS", "simulated network delay of what the server sends, 0 to 1000",
     [](const char* v, FILE*) {
         double ms;
         if (!scan_real(v, &ms)) return false;
         // Milliseconds become seconds: 250 gives 0.25, and 5000 is clamped to 1.0.
         startup_options.fake_lag = std::clamp(ms / 1000.0, 0.0, 1.0);
         return true;
     }},
    {"--fake-loss", VALUE, "PERCENT", "simulated loss of what the server sends, 0 to 100 percent",
     [](const char* v, FILE*) {
         int n;
         if (!scan_int(v, &n)) return false;
         // Percent is clamped to 0..100: 150 stores 100.
         startup_options.fake_loss = std::clamp(n, 0, 100);
         return true;
     }},
    {"--record-audio", VALUE, "FILE", "write the mix to FILE instead of playing it (88320 Hz 8-bit stereo)",
     [](const char* v, FILE*) { startup_options.record_audio = v; return true; }},
    {"--record-video", NO_VALUE, nullptr, "write every frame to standard output as a binary PPM image",
     [](const char*, FILE*) { return startup_options.record_video = true; }},
    {"--rotate-lineup", VALUE, "N", "rotate the lineup after a menu race (no menus in this build yet)",
     [](const char* v, FILE*) { scan_int(v, &startup_options.rotate_lineup); return true; }},
    {"--editor", NO_VALUE, nullptr, "the editor view in the Tab cycle (no editor in this build yet)",
     [](const char*, FILE*) { return startup_options.editor = true; }},
    {"--hidden-pause", NO_VALUE, nullptr, "don't draw the \"Paused\" caption",
     [](const char*, FILE*) { return startup_options.hidden_pause = true; }},
    {"--hidden-hud", NO_VALUE, nullptr, "don't draw the head-up display",
     [](const char*, FILE*) { return startup_options.hidden_hud = true; }},
    {"--bikes", VALUE, "X", "no longer does anything",
     [](const char*, FILE* err) {
         // The option still takes a value, so the argument after --bikes is consumed and is not
         // read as a file or another option.
         fprintf(err, "--bikes doesn't do anything anymore\n");
         return true;
     }},
    {"--width", VALUE, "N", "window width (the xres setting)",
     [](const char* v, FILE*) { scan_int(v, &settings.xres); return true; }},
    {"--height", VALUE, "N", "window height (the yres setting)",
     [](const char* v, FILE*) { scan_int(v, &settings.yres); return true; }},
    {"--depth", VALUE, "BITS", "colour bits of the window (default 16)",
     [](const char* v, FILE*) { startup_options.depth = to_int(v); return true; }},
    {"--zdepth", VALUE, "BITS", "depth-buffer bits (default 16)",
     [](const char* v, FILE*) { startup_options.zdepth = to_int(v); return true; }},
    {"--draw-fps", OPTIONAL, "[N]", "show frames per second (no value: 1; 0 hides it)",
     [](const char* v, FILE*) { settings.draw_fps = to_int(v); return true; }},
    {"--draw-time", OPTIONAL, "[N]", "show the race time (no value: 1; 0 hides it)",
     [](const char* v, FILE*) { settings.draw_time = to_int(v); return true; }},
    {"--draw-ping", OPTIONAL, "[N]", "show the ping to the server",
     [](const char* v, FILE*) { settings.draw_ping = to_int(v); return true; }},
    {"--draw-speed", OPTIONAL, "[N]", "show the watched bike's speed (no value: 1; 0 hides it)",
     [](const char* v, FILE*) { settings.draw_speed = to_int(v); return true; }},
    {"--draw-render-stats", OPTIONAL, "[N]", "show the renderer's counts (no value: 1; 0 hides them)",
     [](const char* v, FILE*) {
         // Stored as a bool: any nonzero value turns the counts on.
         render_settings.draw_render_stats = to_int(v) != 0;
         return true;
     }},
    {"--accurate-skip", NO_VALUE, nullptr, "rewind and skip in demos re-simulate exactly",
     [](const char*, FILE*) { return startup_options.accurate_skip = true; }},
    {"--track", VALUE, "TRACK", "the track to race at start: valley, arena or testpad",
     [](const char* v, FILE*) {
         // A missing value leaves the track unset and is not an error.
         if (v) startup_options.track = v;
         return true;
     }},
    {"--connect", VALUE, "ADDRESS", "race on a server at ADDRESS (HOST or HOST:PORT, port 19800 by default)",
     [](const char* v, FILE*) {
         if (!v) return true;
         // A leading "loamster:" of 9 characters is dropped, so "loamster:host:19800" and
         // "host:19800" set the same server name.
         if (strncmp(v, "loamster:", 9) == 0) v += 9;
         startup_options.connect = true;
         // snprintf cuts an address longer than the server_name buffer, and the possibly cut name
         // is what goes into the server history.
         snprintf(settings.server_name, sizeof settings.server_name, "%s", v);
         settings_push_server_history(settings.server_name);
         return true;
     }},
    {"--password", VALUE, "TEXT", "the server's password",
     [](const char* v, FILE*) {
         startup_options.password = v;
         return true;
     }},
    {"--chase-center", VALUE, "X,Y,Z", "the point on the bike the chase view aims at (default 0,2.52,0.52)",
     [](const char* v, FILE*) {
         float c[3];
         // Parsed into a local array first, so "1,2" fails and leaves the default centre
         // untouched, while "0,3,0.5" replaces all three values.
         if (!v || sscanf(v, "%f,%f,%f", &c[0], &c[1], &c[2]) < 3) return false;
         memcpy(startup_options.chase_center, c, sizeof c);
         return true;
     }},
    {"--open-home", NO_VALUE, nullptr, "open the user folder in the file browser and end",
     [](const char*, FILE*) { return startup_options.open_home = true; }},
    {"--glfinish", NO_VALUE, nullptr, "glFinish after every frame",
     [](const char*, FILE*) { return startup_options.glfinish = true; }},
    {"--print-orientation", NO_VALUE, nullptr, "print the rider camera's orientation every frame on standard output",
     [](const char*, FILE*) { return startup_options.print_orientation = true; }},
    // Options of this build.
    {"--headless", NO_VALUE, nullptr, "no window, sound or OpenGL; ends with the race, the demo or --quit-after",
     [](const char*, FILE*) { return startup_options.headless = true; }},
    {"--race", NO_VALUE, nullptr, "start the New Race menu's race at once (the saved track unless --track)",
     [](const char*, FILE*) { return startup_options.race = true; }},
    {"--time-trial", NO_VALUE, nullptr, "start a time trial against the ghost of your fastest lap (the saved track unless --track)",
     [](const char*, FILE*) { return startup_options.time_trial = true; }},
    {"--series", VALUE, "NAME", "race the next event of a points series (its title or file name: nationals, supercross)",
     [](const char* v, FILE*) { return (startup_options.series = v) != nullptr; }},
    {"--series-practice", NO_VALUE, nullptr, "with --series: practise the next event (its result does not count)",
     [](const char*, FILE*) { return startup_options.series_practice = true; }},
    {"--series-reset", NO_VALUE, nullptr, "with --series: start the series over (its standings are cleared) first",
     [](const char*, FILE*) { return startup_options.series_reset = true; }},
    {"--quit-after", VALUE, "SECONDS", "leave (normal shutdown) once the game clock passes SECONDS",
     [](const char* v, FILE*) {
         double s;
         char extra;
         // The %c after the number catches trailing text: "30" gives one conversion and passes,
         // while "30s" gives two and fails. Zero, negatives, NaN (which fails s > 0) and infinity
         // are refused, because 0 in quit_after means never.
         if (!v || sscanf(v, "%lf%c", &s, &extra) != 1 || !(s > 0) || !std::isfinite(s)) return false;
         startup_options.quit_after = s;
         return true;
     }},
    {"--telemetry", VALUE, "FILE", "the watched rider's state every step as CSV (lmride's columns)",
     [](const char* v, FILE*) {
         // An empty file name is refused as well as a missing one.
         if (!v || !*v) return false;
         startup_options.telemetry = v;
         return true;
     }},
    {"--telemetry-udp", VALUE, "HOST:PORT", "live telemetry datagrams of the watched rider to HOST:PORT",
     [](const char* v, FILE*) {
         // Only a colon is required here: "localhost:9000" passes and "localhost" fails.
         if (!v || !strchr(v, ':')) return false;
         startup_options.telemetry_udp = v;
         return true;
     }},
    {"--windowed", NO_VALUE, nullptr, "a window of --width x --height instead of full screen",
     [](const char*, FILE*) { return startup_options.windowed = true; }},
    {"--threads", VALUE, "N", "physics threads, 1 to 64 (default: one per processor core)",
     [](const char* v, FILE*) { return physics_threads_parse(v, &startup_options.threads); }},
    {"--record", NO_VALUE, nullptr, "races of this run record a demo (demos/default.lmdemo in the user folder)",
     [](const char*, FILE*) { return startup_options.record = true; }},
};

}  // namespace

// Returns at the first failure or at --help, so later arguments are never looked at. Options
// already handled keep their effects on startup_options and the settings.
CmdlineResult cmdline_parse(int argc, char** argv, FILE* err)
{
    // Cleared by "--". After that, every argument, even one starting with '-', goes to the file
    // argument.
    bool options_open = true;
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        if (options_open) {
            // --help is not in the table, so it is checked before matching. It ends parsing
            // wherever it appears; options before it have already been applied.
            if (strcmp(arg, "--help") == 0) return CMDLINE_HELP;
            const Option* match = nullptr;
            const char* value = nullptr;
            bool ended = false;
            for (const Option& o : OPTIONS) {
                // Names of options without a value match only exactly: "--fugly=1" matches no row
                // and is reported as a bad option.
                if (o.kind == NO_VALUE) {
                    if (strcmp(arg, o.name) == 0) { match = &o; break; }
                    continue;
                }
                // "--" matches no row without a value, so it is caught at the first row that takes
                // one. It ends option reading and is not itself taken as a file.
                if (strcmp(arg, "--") == 0) { ended = true; break; }
                size_t n = strlen(o.name);
                if (strcmp(arg, o.name) == 0) {
                    // A VALUE option takes the next argument whatever it looks like, so "--track
                    // --race" sets the track to "--race". Given last, the option's value stays
                    // null.
                    match = &o;
                    // OPTIONAL: "--draw-fps 3" takes "3", while "--draw-fps --quit-after 1" leaves
                    // the next argument alone and uses "1".
                    if (o.kind == OPTIONAL) value = i + 1 < argc && is_integer(argv[i + 1]) ? argv[++i] : "1";
                    else if (i + 1 < argc) value = argv[++i];
                    break;
                }
                // The "--name=V" form. Requiring '=' right after the name keeps a name from
                // matching a longer option that starts with it.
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
                // The handler runs before the rest of argv is read, so a later option that writes
                // the same field overrides it.
                if (!match->handle(value, err)) {
                    fprintf(err, "Bad arg for %s\n", match->name);
                    return CMDLINE_ERROR;
                }
                // --open-home stops parsing at once; the arguments after it are neither read nor
                // checked.
                if (startup_options.open_home) return CMDLINE_OPEN_HOME;
                continue;
            }
            // Any other argument that starts with '-' is an error, including a lone "-".
            if (arg[0] == '-') {
                fprintf(err, "bad option '%s'\n", arg);
                fprintf(err, "Run 'loamster --help' for the list of options.\n");
                return CMDLINE_ERROR;
            }
        }
        // Only one file argument is allowed. A second one is an error; it does not replace the
        // first.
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
            "Usage: loamster [options] [DEMO]\n"
            "Plays the demo file DEMO when one is given. Options (VALUE may also be written --option=VALUE):\n");
    for (const Option& o : OPTIONS) {
        char left[64];
        // The value name follows the option name after one space, as in "--track TRACK". %-30s
        // pads the column but does not cut a longer left part, which pushes its help text right.
        snprintf(left, sizeof left, "%s%s%s", o.name, o.value ? " " : "", o.value ? o.value : "");
        fprintf(out, "  %-30s %s\n", left, o.help);
    }
    // "--" and "--help" are handled by cmdline_parse itself rather than by table rows, so their
    // help lines are added here.
    fprintf(out,
            "  %-30s %s\n"
            "  %-30s %s\n"
            "A failure that stops the game is told on standard error and in the log file lastlog.txt in the\n"
            "user folder, and the status is 1.\n"
            "Environment: LM_HOME (game data folder), XDG_DATA_HOME (user folder parent), LM_CHECK_ALLOC\n"
            "  (1: list the blocks still allocated at exit), PADL_LOGFILE, PADL_LOGFILE_FLAGS, PADL_OPTIONS.\n",
            "--", "end of options: the next argument is the demo file", "--help", "this text");
}
