// lmdemo: looks into demo files and turns replays into telemetry.
//
//   lmdemo info FILE                         the header and what the stream holds, key=value lines
//   lmdemo csv FILE [--rider N] [--every K]  demo rider N's (default 0) replayed state every K steps
//                                            (default 16) as CSV with lmride's columns
//
// FILE is a path or a data name ("@demos/default.lmdemo"). csv plays the demo the way the game does
// (headless, as fast as it can) and writes the rider as posed at each step: t is the race step times
// 1/128 s, as in lmride's CSV of the recorded ride. The snapshot carries position, orientation,
// joints, gear, crash state and engine speed; the contact columns and rear_slip of a replayed rider
// read 0. Exit status: 0 success, 1 a file that cannot be played, 2 usage.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/attach.h"
#include "app/telemetry.h"
#include "common/log.h"
#include "content/datafile.h"
#include "physics/bike.h"
#include "race/demo.h"
#include "race/race_clock.h"
#include "race/race_setup.h"
#include "race/riders.h"
#include "race/world_tick.h"
#include "race_tool.h"

namespace {

constexpr int EXIT_BAD_FILE = 1;
constexpr int EXIT_USAGE = 2;

void usage(FILE* out)
{
    fprintf(out,
            "Usage: lmdemo info FILE                         the header and what the stream holds\n"
            "       lmdemo csv FILE [--rider N] [--every K]  rider N's (default 0) replayed state every K\n"
            "                                                steps (default 16) as CSV\n"
            "FILE is a path or a data name (\"@demos/default.lmdemo\").\n"
            "Exit status: 0 success, 1 a file that cannot be played, 2 bad usage.\n");
}

bool parse_int(const char* text, long lo, long hi, long* out)
{
    errno = 0;
    char* end = nullptr;
    long v = strtol(text, &end, 10);
    if (end == text || *end || errno == ERANGE || v < lo || v > hi) return false;
    *out = v;
    return true;
}

int info(const char* name)
{
    DemoHeader h;
    DemoScan scan;
    if (!demo_scan(name, &h, &scan)) {
        fprintf(stderr, "lmdemo: can't read '%s': %s\n", name, scan.why);
        return EXIT_BAD_FILE;
    }
    printf("version=%d\ntrack=%s\nriders=%d\n", h.version, h.track, h.rider_count);
    for (int i = 0; i < h.rider_count; i++) {
        const RiderIdentity& id = h.riders[i];
        printf("rider=%d bike=%s number=%s name=%s\n", i, id.bike, id.number, id.name);
    }
    printf("laps=%d\ntime_limit_steps=%d\ntime_limit_minutes=%.2f\ngate_drop_step=%d\n", h.laps, h.time_limit_steps,
           h.time_limit_steps * SIM_STEP / 60, h.gate_drop_step);
    printf("blocks=%d\nstate_entries=%d\nfirst_step=%d\nlast_step=%d\nduration=%.3f\n", scan.blocks, scan.state_entries, scan.first_step,
           scan.last_step, scan.first_step >= 0 ? (scan.last_step - scan.first_step) * SIM_STEP : 0.0);
    printf("damaged=%d\n", scan.damaged ? 1 : 0);
    if (scan.damaged) fprintf(stderr, "lmdemo: '%s' has %s; it plays up to its last good block\n", name, scan.why);
    demo_header_free(&h);
    return 0;
}

int csv(const char* name, long rider, long every)
{
    DemoHeader h;
    DemoScan scan;
    if (!demo_scan(name, &h, &scan)) {
        fprintf(stderr, "lmdemo: can't play '%s': %s\n", name, scan.why);
        return EXIT_BAD_FILE;
    }
    int riders = h.rider_count;
    demo_header_free(&h);
    if (rider >= riders) {
        fprintf(stderr, "lmdemo: '%s' has %d riders; there is no rider %ld\n", name, riders, rider);
        return EXIT_USAGE;
    }
    if (scan.damaged) fprintf(stderr, "lmdemo: '%s' has %s; it plays up to its last good block\n", name, scan.why);

    race_tool_start();
    log_echo = stderr;   // what the track load and the reader say goes with the table
    if (!demo_play(name)) {
        fprintf(stderr, "lmdemo: can't play '%s' on its track\n", name);
        race_tool_shut_down();
        return EXIT_BAD_FILE;
    }
    int slot = demo_rider_slot(int(rider));
    const Bike* bike = slot < MAX_RIDERS ? rider_table[slot].bike : nullptr;
    if (!bike) {
        fprintf(stderr, "lmdemo: the bike of rider %ld could not be built\n", rider);
        race_tool_shut_down();
        return EXIT_BAD_FILE;
    }
    printf("%s\n", TELEMETRY_HEADER);
    // Each tick poses the replayed riders at the step it starts with.
    while (!demo_playback_over()) {
        world_tick();
        int posed = race.race_step - 1;
        if (posed % every == 0) telemetry_write_row(stdout, posed * SIM_STEP, bike);
    }
    race_tool_shut_down();
    return fflush(stdout) == 0 ? 0 : EXIT_BAD_FILE;
}

}  // namespace

int main(int argc, char** argv)
{
    app_attach();
    data_use_build_game_folder();
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        usage(stdout);
        return 0;
    }
    if (argc < 3) {
        usage(stderr);
        return EXIT_USAGE;
    }
    const char* command = argv[1];
    const char* name = argv[2];
    if (strcmp(command, "info") == 0 && argc == 3) return info(name);
    if (strcmp(command, "csv") != 0) {
        usage(stderr);
        return EXIT_USAGE;
    }
    long rider = 0, every = 16;
    for (int i = 3; i < argc; i++) {
        bool ok = i + 1 < argc;
        if (ok && strcmp(argv[i], "--rider") == 0) ok = parse_int(argv[++i], 0, MAX_RIDERS - 1, &rider);
        else if (ok && strcmp(argv[i], "--every") == 0) ok = parse_int(argv[++i], 1, 1 << 20, &every);
        else ok = false;
        if (!ok) {
            fprintf(stderr, "lmdemo: bad argument '%s'\n", argv[i]);
            usage(stderr);
            return EXIT_USAGE;
        }
    }
    return csv(name, rider, every);
}
