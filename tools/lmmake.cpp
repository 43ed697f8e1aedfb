// lmmake: the content generator. Writes the game data folder: the tracks ("valley", "arena",
// "testpad"), the objects they share, the engine sounds and the points series, packed into ".saf"
// archives, plus the marker file the game looks for at start-up. The same source always gives the
// same bytes.
//
//   lmmake DIR                 write the archives and "loamster.data" into DIR
//   lmmake --loose DIR         write every file loose under DIR (for looking at the pictures)
//   lmmake --centreline TRACK  print the riding paths of a track ("lap|start|<area> s x z width")
//   lmmake --tracks            list the tracks
//   lmmake --icon SIZE OUT.png the desktop icon, SIZE x SIZE pixels
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "lmmake/build.h"
#include "lmmake/bikes.h"
#include "lmmake/engine_sounds.h"
#include "lmmake/hud.h"
#include "lmmake/pictures.h"
#include "lmmake/props.h"
#include "lmmake/series.h"

namespace {

const char USAGE[] =
    "Usage: lmmake DIR                 write the game data (archives and marker) into DIR\n"
    "       lmmake --loose DIR         write every generated file loose under DIR\n"
    "       lmmake --centreline TRACK  print a track's riding paths: \"PATH S X Z WIDTH\" per foot\n"
    "       lmmake --tracks            list the tracks\n"
    "       lmmake --icon SIZE OUT.png write the desktop icon, SIZE x SIZE pixels (16 to 1024)\n";

const char MARKER[] = "Loamster game data\n";

struct TrackEntry {
    const char* name;
    TrackDesc (*describe)();
};
const TrackEntry TRACKS[] = {{"valley", track_valley}, {"arena", track_arena}, {"testpad", track_testpad}};

// Everything, built in parallel: one part per track plus the shared objects, merged in a fixed order.
bool generate(Output* all)
{
    const int parts = int(sizeof TRACKS / sizeof TRACKS[0]) + 2;   // tracks, bikes and display, shared objects
    std::vector<Output> outs(static_cast<size_t>(parts));
    std::vector<int> ok(size_t(parts), 1);
    std::vector<std::thread> workers;
    for (int k = 0; k < parts; k++)
        workers.emplace_back([&, k] {
            if (k == parts - 1) {
                props_write(&outs[size_t(k)], "shared");
                pictures_write(&outs[size_t(k)], "shared");
                engine_sounds_write(&outs[size_t(k)], "sounds");
                series_write(&outs[size_t(k)], "series");
            } else if (k == parts - 2) {
                ok[size_t(k)] = bike_content_write(&outs[size_t(k)]);
            } else {
                ok[size_t(k)] = track_build(TRACKS[k].describe(), &outs[size_t(k)]);
            }
        });
    for (std::thread& w : workers) w.join();
    for (int k = 0; k < parts; k++) {
        if (!ok[size_t(k)]) return false;
        for (auto& [archive, files] : outs[size_t(k)].archives)
            for (auto& [name, bytes] : files) all->archives[archive][name] = std::move(bytes);
    }
    return true;
}

int usage_error(const char* text)
{
    fprintf(stderr, "lmmake: %s\n%s", text, USAGE);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        fputs(USAGE, stdout);
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "--tracks") == 0) {
        for (const TrackEntry& t : TRACKS) printf("%s\t%s\n", t.name, t.describe().description.c_str());
        return 0;
    }
    if (argc == 3 && strcmp(argv[1], "--centreline") == 0) {
        for (const TrackEntry& t : TRACKS)
            if (strcmp(t.name, argv[2]) == 0) {
                fputs(track_centreline(t.describe()).c_str(), stdout);
                return 0;
            }
        fprintf(stderr, "lmmake: unknown track '%s'\n", argv[2]);
        return 2;
    }
    if (argc == 4 && strcmp(argv[1], "--icon") == 0) {
        int size = atoi(argv[2]);
        if (size < 16 || size > 1024) return usage_error("the icon's size must be 16 to 1024");
        return out_write_file(argv[3], png_encode(icon_picture(size))) ? 0 : 1;
    }
    bool loose = argc == 3 && strcmp(argv[1], "--loose") == 0;
    if (!loose && (argc != 2 || argv[1][0] == '-')) return usage_error(argc < 2 ? "no output folder given" : "bad arguments");
    std::string dir = argv[argc - 1];
    if (dir.empty()) return usage_error("empty output folder name");

    // Find out before the work whether the folder can take the files.
    if (!out_write_file(dir + "/loamster.data", Bytes(MARKER, MARKER + strlen(MARKER)))) return 1;
    Output out;
    if (!generate(&out)) return 1;
    bool written = loose ? out_write_loose(out, dir) : out_write_archives(out, dir);
    written = written && out_write_file(dir + "/loamster.data", Bytes(MARKER, MARKER + strlen(MARKER)));
    return written ? 0 : 1;
}
