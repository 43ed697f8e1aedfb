// lmtrack: the track maker's look at a track folder. Loads the folder's ground the way the game does
// and answers questions about it.
//
//   lmtrack info DIR        key=value lines describing the ground
//   lmtrack sample DIR X Z  "height=%f tile=%d" at a point
//
// DIR is a data name without the '@' (a folder in the user folder or the game data folder). The
// loader's messages go to standard error. Exit status: 0 success, 1 the track did not load, 2 usage.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/log.h"
#include "content/terrain.h"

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
};

// ---- loading ----

// The messages shown from slot `from` of the message ring on, one per line on standard error.
void print_messages_since(int from)
{
    for (int slot = from; slot != message_ring.write_index; slot = (slot + 1) % MESSAGE_RING_LINES) {
        const char* line = message_ring.lines[slot];
        size_t n = strlen(line);
        while (n > 0 && line[n - 1] == '\n') n--;
        fprintf(stderr, "%.*s\n", int(n), line);
    }
}

bool load(Terrain* t, const char* dir)
{
    if (dir[0] == '@') dir++;
    int from = message_ring.write_index;
    int ok = terrain_load(t, dir);
    print_messages_since(from);
    return ok != 0;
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
    Terrain t;
    if (!load(&t, args[0])) return EXIT_LOAD_FAILED;
    for (const InfoKey& k : INFO_KEYS) {
        printf("%s=", k.key);
        k.print(stdout, t);
        putchar('\n');
    }
    terrain_free(&t);
    return 0;
}

int run_sample(char** args)
{
    float x, z;
    if (!parse_coordinate(args[1], &x) || !parse_coordinate(args[2], &z)) {
        fprintf(stderr, "lmtrack: bad coordinate; X and Z must be numbers\n");
        return EXIT_USAGE;
    }
    Terrain t;
    if (!load(&t, args[0])) return EXIT_LOAD_FAILED;
    printf("height=%f tile=%d\n", terrain_height_at(&t, x, z), terrain_tile_at(&t, x, z));
    terrain_free(&t);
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
    {"info", "DIR", 1, run_info, "print key=value lines describing the track's ground"},
    {"sample", "DIR X Z", 3, run_sample, "print the ground height and surface index at (X, Z)"},
};

void print_usage(FILE* out)
{
    fprintf(out, "Usage: lmtrack COMMAND ARGUMENTS\n\nCommands:\n");
    for (const Command& c : COMMANDS) {
        std::string call = std::string(c.name) + " " + c.arguments;
        fprintf(out, "  %-16s %s\n", call.c_str(), c.help);
    }
    fprintf(out,
            "\nDIR is a track folder as a data name without '@' (for example \"tracks/sand\"), looked up in\n"
            "the user folder and then the game data folder (LM_HOME, else the executable's folder).\n"
            "Exit status: 0 success, 1 the track did not load (messages on standard error), 2 bad usage.\n");
}

}  // namespace

int main(int argc, char** argv)
{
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
