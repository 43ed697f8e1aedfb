// lmtrack: the track maker's look at a track folder. Loads the folder's ground the way the game does
// and answers questions about it.
//
//   lmtrack info DIR        key=value lines describing the ground and the track's objects
//   lmtrack sample DIR X Z  "height=%f tile=%d" at a point
//   lmtrack gates DIR       one line per position of the gate sequence (first lap, then normal lap)
//
// DIR is a data name, '@' optional (a folder in the user folder or the game data folder). The load's
// warnings go to standard error, its whole log when the track does not load or with --verbose.
// Exit status: 0 success, 1 the track did not load, 2 usage.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/log.h"
#include "content/datafile.h"
#include "content/model.h"
#include "content/shape.h"
#include "content/terrain.h"
#include "content/texture.h"
#include "content/track.h"
#include "content/track_objects.h"
#include "physics/statue_buckets.h"

namespace {

constexpr int EXIT_LOAD_FAILED = 1;
constexpr int EXIT_USAGE = 2;

// ---- info keys: one line each, in this order ----

struct InfoKey {
    const char* key;
    void (*print)(FILE* out, const Terrain& t);
};

const InfoKey INFO_KEYS[] = {
    {"tile_bits", [](FILE* o, const Terrain& t) { fprintf(o, "%d", t.tile_bits); }},
    {"tiles_per_side", [](FILE* o, const Terrain& t) { fprintf(o, "%d", t.tiles_per_side); }},
    {"points_per_side", [](FILE* o, const Terrain& t) { fprintf(o, "%d", t.points_per_side); }},
    {"spacing", [](FILE* o, const Terrain& t) { fprintf(o, "%f", t.spacing); }},
    {"extent", [](FILE* o, const Terrain& t) { fprintf(o, "%f", t.extent); }},
    {"min_height", [](FILE* o, const Terrain& t) { fprintf(o, "%f", t.min_height); }},
    {"max_height", [](FILE* o, const Terrain& t) { fprintf(o, "%f", t.max_height); }},
    {"height_hash",
     [](FILE* o, const Terrain& t) {
         char hex[2 * DIGEST_SIZE + 1];
         digest_hex(terrain_height_hash(&t), hex);
         fputs(hex, o);
     }},
    {"surfaces", [](FILE* o, const Terrain& t) { fprintf(o, "%d", t.surfaces.count()); }},
    {"decals", [](FILE* o, const Terrain& t) { fprintf(o, "%d", int(t.decals.size())); }},
    {"track_hash",
     [](FILE* o, const Terrain&) {
         char hex[2 * DIGEST_SIZE + 1];
         digest_hex(track.hash, hex);
         fputs(hex, o);
     }},
    {"checkpoints", [](FILE* o, const Terrain&) { fprintf(o, "%d", track_objects.timing.checkpoint_count); }},
    {"first_lap_gates", [](FILE* o, const Terrain&) { fprintf(o, "%d", track_objects.timing.first_lap_count); }},
    {"lap_gates", [](FILE* o, const Terrain&) { fprintf(o, "%d", track_objects.timing.normal_lap_count); }},
    {"timing", [](FILE* o, const Terrain&) { fprintf(o, "%d", track_objects.timing.valid ? 1 : 0); }},
    {"start_gates", [](FILE* o, const Terrain&) { fprintf(o, "%d", track_objects.timing.slot_count); }},
    {"statues", [](FILE* o, const Terrain&) { fprintf(o, "%d", int(track_objects.statues.size())); }},
    // Every billboard but the hidden pool of the roost particles: the flaggers' and the track's own.
    {"billboards", [](FILE* o, const Terrain&) { fprintf(o, "%d", int(track_objects.billboards.size()) - ROOST_BILLBOARDS); }},
    {"flaggers",
     [](FILE* o, const Terrain&) {
         fprintf(o, "%d", int(track_objects.start_flagger.present) + int(track_objects.lap_flagger.present) +
                              int(track_objects.gate_flaggers.size()));
     }},
    {"cameras", [](FILE* o, const Terrain&) { fprintf(o, "%d", int(track_objects.cameras.size())); }},
    {"flares", [](FILE* o, const Terrain&) { fprintf(o, "%d", int(track_objects.lighting.flares.size())); }},
};

// ---- loading ----

bool verbose = false;   // --verbose: the loader's whole log on standard error even when the load works

// Loads the whole track the way a race does: ground, objects, hash. The load's warnings go to standard
// error; its notes (textures reduced and the like) only when the load fails or with --verbose.
bool load(const char* dir)
{
    if (dir[0] == '@') dir++;
    char* text = nullptr;
    size_t size = 0;
    FILE* kept = verbose ? nullptr : open_memstream(&text, &size);
    log_echo = kept ? kept : stderr;
    int ok = track_load(dir);
    log_echo = nullptr;
    if (kept) {
        fclose(kept);
        for (char* line = text; line && *line;) {
            char* end = strchr(line, '\n');
            size_t n = end ? size_t(end - line) + 1 : strlen(line);
            std::string one(line, n);
            if (!ok || strcasestr(one.c_str(), "warning")) fputs(one.c_str(), stderr);
            line += n;
        }
        free(text);
    }
    return ok != 0;
}

void unload()
{
    track_unload();
    statue_buckets_free();
    shape_cache_free();
    texture_sweep(TEXTURE_SWEEP_ALL);
    model_sweep(MODEL_SWEEP_ALL);
}

bool parse_coordinate(const char* text, float* out)
{
    errno = 0;
    char* end = nullptr;
    float v = strtof(text, &end);
    if (end == text || *end || errno == ERANGE || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// ---- subcommands ----

int run_info(char** args)
{
    if (!load(args[0])) return EXIT_LOAD_FAILED;
    for (const InfoKey& k : INFO_KEYS) {
        printf("%s=", k.key);
        k.print(stdout, *track.terrain);
        putchar('\n');
    }
    unload();
    return 0;
}

int run_sample(char** args)
{
    float x, z;
    if (!parse_coordinate(args[1], &x) || !parse_coordinate(args[2], &z)) {
        fprintf(stderr, "lmtrack: bad coordinate; X and Z must be numbers\n");
        return EXIT_USAGE;
    }
    if (!load(args[0])) return EXIT_LOAD_FAILED;
    printf("height=%f tile=%d\n", terrain_height_at(track.terrain, x, z), terrain_tile_at(track.terrain, x, z));
    unload();
    return 0;
}

// The first-lap entries, then the normal-lap entries: a segment gate is one without the marker.
int run_gates(char** args)
{
    if (!load(args[0])) return EXIT_LOAD_FAILED;
    const TimingData& t = track_objects.timing;
    int position = 0;
    auto print = [&](const int* entries, int count) {
        for (int i = 0; i < count; i++, position++) {
            int checkpoint = entries[i] % LAP_MARKER;
            if (t.checkpoint_count == 0) {
                printf("position=%d checkpoint=%d segment=%d\n", position, checkpoint, entries[i] < LAP_MARKER);
                continue;
            }
            const Checkpoint& c = t.checkpoints[checkpoint];
            printf("position=%d checkpoint=%d segment=%d x=%f z=%f radius=%f\n", position, checkpoint,
                   entries[i] < LAP_MARKER, c.position[0], c.position[2], c.radius);
        }
    };
    print(t.first_lap, t.first_lap_count);
    print(t.normal_lap, t.normal_lap_count);
    unload();
    return 0;
}

struct Command {
    const char* name;
    const char* arguments;
    int arg_count;
    int (*run)(char** args);
    const char* help;
};

const Command COMMANDS[] = {
    {"info", "DIR", 1, run_info, "print key=value lines describing the track's ground and objects"},
    {"sample", "DIR X Z", 3, run_sample, "print the ground height and surface index at (X, Z)"},
    {"gates", "DIR", 1, run_gates, "print the gate sequence: checkpoint, segment gate or not, centre and radius"},
};

void print_usage(FILE* out)
{
    fprintf(out, "Usage: lmtrack [--verbose] COMMAND ARGUMENTS\n\nCommands:\n");
    for (const Command& c : COMMANDS) {
        std::string call = std::string(c.name) + " " + c.arguments;
        fprintf(out, "  %-16s %s\n", call.c_str(), c.help);
    }
    fprintf(out,
            "\nDIR is a track folder as a data name, '@' optional (for example \"valley\"), looked up in the\n"
            "user folder and then the game data folder (LM_HOME, else the build's game folder).\n"
            "The load's warnings go to standard error; its whole log with --verbose or when it fails.\n"
            "Exit status: 0 success, 1 the track did not load (its log on standard error), 2 bad usage.\n");
}

}  // namespace

int main(int argc, char** argv)
{
    data_use_build_game_folder();
    if (argc >= 2 && strcmp(argv[1], "--verbose") == 0) {
        verbose = true;
        argv++;
        argc--;
    }
    if (argc >= 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        print_usage(stdout);
        return 0;
    }
    if (argc < 2) {
        print_usage(stderr);
        return EXIT_USAGE;
    }
    for (const Command& c : COMMANDS) {
        if (strcmp(argv[1], c.name) != 0) continue;
        if (argc - 2 != c.arg_count) {
            fprintf(stderr, "Usage: lmtrack %s %s\n", c.name, c.arguments);
            return EXIT_USAGE;
        }
        return c.run(argv + 2);
    }
    fprintf(stderr, "lmtrack: unknown command '%s'\n", argv[1]);
    print_usage(stderr);
    return EXIT_USAGE;
}
