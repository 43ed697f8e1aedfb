// The content generator: the same bytes on every run, every track loads through the game's load
// sequence without a warning, and the timing gates of every lap can be ridden in order along the
// track's centreline.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/log.h"
#include "content/datafile.h"
#include "content/image.h"
#include "content/model.h"
#include "content/shape.h"
#include "content/terrain.h"
#include "content/texture.h"
#include "content/track.h"
#include "content/track_objects.h"
#include "physics/statue_buckets.h"
#include "support/temp_dir.h"

namespace {

// lmmake is run in three ways here: with an output folder, with --loose and a folder, or with
// --centreline and a track name, which prints the riding path to standard output.
const std::string LMMAKE = std::string(LM_TOOLS_DIR) + "/lmmake";
const std::string LMTRACK = std::string(LM_TOOLS_DIR) + "/lmtrack";
// The three tracks every per-track test loops over; valley is held to at least 30 timing slots,
// the others to at least 8.
const char* const TRACKS[] = {"valley", "arena", "testpad"};

// Every file under dir, by relative path.
std::map<std::string, std::string> folder_files(const std::string& dir)
{
    // Keys are paths relative to dir, so two generated folders can be compared file by file under
    // the same names.
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file()) files[std::filesystem::relative(e.path(), dir).string()] = read_file(e.path().string());
    return files;
}

// One generated game folder shared by the tests of this file (generating takes a few seconds).
const TempDir& generated_game()
{
    // Both statics live for the whole test process, so lmmake runs once and every test after the
    // first reuses its folder.
    static TempDir dir;
    // The lambda's EXPECT fails only the first test that calls this; later tests still fail
    // through EXPECT_TRUE(made) if generation failed.
    static bool made = [] {
        CommandResult r = run_command(LMMAKE + " " + dir.path);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.status == 0;
    }();
    EXPECT_TRUE(made);
    return dir;
}

class LmmakeTest : public ::testing::Test {
protected:
    const TempDir* game = nullptr;
    // The pointer is only valid because generated_game returns a static that outlives every test.
    void SetUp() override { game = &generated_game(); }
};

// Points of one riding path as printed by "lmmake --centreline".
struct Sample {
    // s is a position along the path in the same units as length and join, so two s values differ
    // by a distance along the lap.
    double s, x, z, width;
};
struct Centreline {
    double length = 0, finish = 0, join = 0;
    std::vector<Sample> lap, start;
};

// Each leading word picks the layout: length, finish and join take one number, any other word
// takes four. Only lap and start samples are kept. If lmmake fails, the result is empty, which the
// callers' ASSERT_FALSE checks catch.
Centreline centreline(const char* track)
{
    CommandResult r = run_command(LMMAKE + " --centreline " + track);
    EXPECT_EQ(r.status, 0) << r.err;
    Centreline c;
    std::istringstream in(r.out);
    std::string word;
    while (in >> word) {
        if (word == "length") in >> c.length;
        else if (word == "finish") in >> c.finish;
        else if (word == "join") in >> c.join;
        else {
            Sample s{};
            in >> s.s >> s.x >> s.z >> s.width;
            if (word == "lap") c.lap.push_back(s);
            if (word == "start") c.start.push_back(s);
        }
    }
    return c;
}

// The gate progress rule of a race, applied to a front wheel moving through points.
struct GateWalker {
    // Held by reference, so the TimingData must outlive the walker; progress is the count of gate
    // positions passed in order, and times[g] is the step at which position g was reached, or -1.
    const TimingData& t;
    int progress = 0;
    std::vector<int> times;

    int checkpoint_of(int g) const
    {
        // Gate positions count through the first lap and then repeat the normal lap. For example,
        // with 5 first-lap gates and 4 normal ones, g=10 maps to normal_lap[(10-5)%4] =
        // normal_lap[1]. The % LAP_MARKER strips the marker to leave the checkpoint index.
        int entry = g < t.first_lap_count ? t.first_lap[g] : t.normal_lap[(g - t.first_lap_count) % t.normal_lap_count];
        return entry % LAP_MARKER;
    }
    bool last_of_lap(int g) const
    {
        // This is true for the first lap's last gate (k=0) and for every normal lap's last gate.
        // With 5 and 4 gates, g=4 and g=8 are lap ends, but g=6 is not.
        int k = g + 1 - t.first_lap_count;
        return k >= 0 && k % t.normal_lap_count == 0;
    }
    bool timed(int g) const { return g < int(times.size()) && times[size_t(g)] >= 0; }
    // The scan tries positions progress-3, -2, +0, +1 and +2, skipping the one just passed. The
    // first gate reached ends the step, so at most one gate is timed per call.
    void step(double x, double z, int now)
    {
        bool gap = false;
        for (int u : {-3, -2, 0, 1, 2}) {
            int g = progress + u;
            if (g < 0) continue;
            if (!timed(g)) gap = true;
            const Checkpoint& c = t.checkpoints[checkpoint_of(g)];
            double dx = x - c.position[0], dz = z - c.position[2];
            // A gate is reached inside its circle and on the forward side of its direction (dot
            // product at least zero), so it counts only once the wheel has crossed its line.
            bool reached = dx * dx + dz * dz <= double(c.radius) * c.radius && dx * c.direction[0] + dz * c.direction[2] >= 0;
            // An earlier position counts only after an untimed position has turned up in this
            // scan; it fills that time without moving progress. A later one moves progress, and
            // any positions skipped stay at -1 for the test to find.
            if (reached && (u >= 0 || gap)) {
                if (int(times.size()) <= g) times.resize(size_t(g) + 1, -1);
                times[size_t(g)] = now;
                if (u >= 0) progress = g + 1;
                return;
            }
            // An untimed lap end that is not reached stops the scan, so the gates of the next lap
            // can't be taken before the lap's finish.
            if (!reached && last_of_lap(g) && !timed(g)) return;
        }
    }
};

TEST_F(LmmakeTest, SameBytesOnEveryRun)
{
    TempDir again;
    CommandResult r = run_command(LMMAKE + " " + again.path);
    ASSERT_EQ(r.status, 0) << r.err;
    // The shared folder and a second run must hold the same set of names with identical bytes.
    auto a = folder_files(game->path), b = folder_files(again.path);
    for (const char* name : {"valley.saf", "arena.saf", "testpad.saf", "shared.saf", "loamster.data"})
        EXPECT_TRUE(a.count(name)) << name;
    ASSERT_EQ(a.size(), b.size());
    for (const auto& [name, bytes] : a) {
        ASSERT_TRUE(b.count(name)) << name;
        EXPECT_TRUE(bytes == b[name]) << name << " differs between two runs";
    }
}

TEST_F(LmmakeTest, LooseOutputHoldsTheSameFilesAsTheArchives)
{
    TempDir loose;
    CommandResult r = run_command(LMMAKE + " --loose " + loose.path);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : {"valley/terrain.hf", "valley/map.png", "valley/tileinfo", "valley/dirt_tnorm.png", "valley/sky-env.png",
                             "arena/lighting", "testpad/timing_gates", "startgate.jm", "startgate.ppm", "startgate.shp", "roost.png",
                             "colors/white.png", "loamster.data"})
        EXPECT_TRUE(file_exists(loose / name)) << name;
}

TEST_F(LmmakeTest, BadCommandLinesAreRefused)
{
    struct Case {
        const char* args;
        int status;
        const char* message;
    };
    // Usage errors end with status 2 and a failure to write with status 1, each with its message
    // on standard error.
    const Case cases[] = {
        {"", 2, "no output folder"},
        {"--centreline nowhere", 2, "unknown track 'nowhere'"},
        {"--bogus /tmp", 2, "bad arguments"},
        {"/proc/no/such/place", 1, "can't write"},
    };
    for (const Case& c : cases) {
        CommandResult r = run_command(LMMAKE + " " + c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    }
}

// Each test points the log at its own file and LM_HOME at the generated folder. data_shutdown in
// SetUp drops any data state left by an earlier test before the track loads under the new
// environment.
class GeneratedTrackTest : public LmmakeTest {
protected:
    TempDir user, logs;
    std::string log_path;
    void SetUp() override
    {
        LmmakeTest::SetUp();
        log_path = logs / "log.txt";
        setenv("PADL_LOGFILE", log_path.c_str(), 1);
        log_reset_for_tests();
        setenv("XDG_DATA_HOME", user.path.c_str(), 1);
        setenv("LM_HOME", game->path.c_str(), 1);
        data_shutdown();
        statue_buckets_create();
    }
    void TearDown() override
    {
        // Track and caches are released before data_shutdown, the reverse of the load order.
        track_unload();
        statue_buckets_free();
        shape_cache_free();
        texture_sweep(TEXTURE_SWEEP_ALL);
        model_sweep(MODEL_SWEEP_ALL);
        log_printf(nullptr);
        unsetenv("PADL_LOGFILE");
        log_reset_for_tests();
        data_shutdown();
        unsetenv("LM_HOME");
        unsetenv("XDG_DATA_HOME");
    }
    std::vector<std::string> log_lines()
    {
        // Called before reading the file, as TearDown does before resetting the log.
        log_printf(nullptr);
        std::vector<std::string> lines;
        std::istringstream in(read_file(log_path));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
};

TEST_F(GeneratedTrackTest, EveryTrackLoadsWithoutWarnings)
{
    for (const char* name : TRACKS) {
        SCOPED_TRACE(name);
        // track_load returns 1 on success; each track is unloaded before the next loads.
        ASSERT_EQ(track_load(name), 1);
        statue_buckets_rebuild();
        const TrackObjects& o = track_objects;
        const TimingData& t = o.timing;
        EXPECT_TRUE(t.valid);
        EXPECT_GE(t.slot_count, strcmp(name, "valley") == 0 ? 30 : 8);
        EXPECT_GE(int(o.cameras.size()), 6);
        EXPECT_FALSE(o.lighting.flares.empty());
        EXPECT_TRUE(o.start_flagger.present);
        EXPECT_TRUE(o.lap_flagger.present);
        EXPECT_NE(track.map_texture, 0u);
        for (unsigned sky : o.lighting.sky) EXPECT_NE(sky, 0u);
        EXPECT_NE(o.lighting.environment, 0u);
        // Every statue has its model and picture; the gates and the scenery riders can hit have shapes.
        int shaped = 0;
        for (const Statue& s : o.statues) {
            EXPECT_NE(s.model, nullptr) << s.model_name;
            EXPECT_NE(s.texture, 0u) << s.texture_name;
            shaped += s.shape != nullptr;
        }
        // There are more statues with a shape than timing slots, so besides the slot statues some
        // scenery has a shape too.
        EXPECT_GT(shaped, t.slot_count);
        for (int i = 0; i < t.slot_count; i++) EXPECT_NE(o.statues[size_t(t.slots[i].statue)].shape, nullptr);
        // Every surface has its picture.
        const Terrain& ter = *track.terrain;
        for (const Surface& s : ter.surfaces.items) EXPECT_NE(s.texture, 0u) << s.texture_name;
        track_unload();
    }
    for (const std::string& line : log_lines()) {
        // "arning" and "rror" match both the capitalised and the lower-case spelling.
        EXPECT_EQ(line.find("arning"), std::string::npos) << line;
        EXPECT_EQ(line.find("rror"), std::string::npos) << line;
        EXPECT_EQ(line.find("Can't"), std::string::npos) << line;
        EXPECT_EQ(line.find("degenerate"), std::string::npos) << line;
    }
}

// A ground picture's variants meet the plain picture and each other at the tile edges without a seam.
TEST_F(GeneratedTrackTest, GroundVariantsMeetWithoutASeam)
{
    for (const char* name : TRACKS)
        for (const char* cls : {"grass", "dirt"}) {
            std::string plain_name = std::string("@") + name + "/" + cls + ".png";
            Image plain;
            // A track without this ground class is skipped; a missing variant of a class that
            // exists is a failure.
            if (!png_read(plain_name.c_str(), &plain)) continue;   // a track without this class
            for (const char* variant : {"-alt1", "-alt2"}) {
                std::string alt_name = std::string("@") + name + "/" + cls + variant + ".png";
                Image alt;
                ASSERT_TRUE(png_read(alt_name.c_str(), &alt)) << alt_name;
                ASSERT_EQ(alt.width, plain.width);
                ASSERT_EQ(alt.height, plain.height);
                // The outermost rows and columns: mean colour difference per channel.
                const int n = plain.width, ch = plain.channels;
                double sum = 0;
                int count = 0;
                // Each of the n edge positions gives four border pixels (top, bottom, left,
                // right), so the corners are counted twice. A mean of 3.0 or above, for example a
                // sum of 1200 over 400 samples, fails.
                for (int k = 0; k < n; k++)
                    for (auto [x, y] : {std::pair{k, 0}, std::pair{k, n - 1}, std::pair{0, k}, std::pair{n - 1, k}})
                        for (int c = 0; c < ch; c++) {
                            size_t i = (size_t(y) * size_t(n) + size_t(x)) * size_t(ch) + size_t(c);
                            sum += std::abs(int(plain.pixels[i]) - int(alt.pixels[i]));
                            count++;
                        }
                EXPECT_LT(sum / count, 3.0) << alt_name;
            }
        }
}

// Every gate's trackside camera sees a rider at that gate: neither the ground nor a tree crown lies on
// the sight line (the camera zooms in on the rider, so anything in between fills the picture).
TEST_F(GeneratedTrackTest, TracksideCamerasSeeTheGatesTheyWatch)
{
    for (const char* name : TRACKS) {
        SCOPED_TRACE(name);
        ASSERT_EQ(track_load(name), 1);
        const TrackObjects& o = track_objects;
        const Terrain* ter = track.terrain;
        int watched = 0;
        // Only the first 256 checkpoints are looked at.
        for (int g = 0; g < std::min(o.timing.checkpoint_count, 256); g++) {
            int c = o.camera_for_gate[g];
            if (c < 0) continue;
            ASSERT_LT(c, int(o.cameras.size()));
            watched++;
            const TrackCamera& cam = o.cameras[size_t(c)];
            const float* p = o.timing.checkpoints[g].position;
            const float eye[3] = {cam.x, cam.y, cam.z};
            // The sight line ends 3 units above the ground at the gate's centre.
            const float rider[3] = {p[0], terrain_height_at(ter, p[0], p[2]) + 3, p[2]};
            const float d = std::hypot(rider[0] - eye[0], rider[2] - eye[2]);
            // The line is sampled about every 2 units of horizontal distance, and the end points
            // are not tested. For d=30, n=15 gives 14 inner samples.
            for (int i = 1, n = std::max(2, int(d / 2)); i < n; i++) {
                float t = float(i) / float(n);
                float x = eye[0] + (rider[0] - eye[0]) * t, z = eye[2] + (rider[2] - eye[2]) * t;
                EXPECT_GT(eye[1] + (rider[1] - eye[1]) * t, terrain_height_at(ter, x, z) + 0.5f)
                    << "gate " << g << " camera " << c << ": ground in the way at " << x << "," << z;
            }
            for (const Billboard& b : o.billboards) {
                if (b.size < 10) continue;   // crowds and bushes stand below the sight lines
                float gx = rider[0] - eye[0], gz = rider[2] - eye[2], l2 = gx * gx + gz * gz;
                // The tree is projected onto the eye-to-rider segment, with t clamped so a tree
                // behind the camera or beyond the rider is measured from the nearer end.
                float t = std::clamp(((b.x - eye[0]) * gx + (b.z - eye[2]) * gz) / l2, 0.0f, 1.0f);
                float off = std::hypot(b.x - eye[0] - gx * t, b.z - eye[2] - gz * t);
                // A tree blocks the view only when it is within 0.3 of its width of the line and
                // the line passes below 90% of its height there.
                bool below_crown = eye[1] + (rider[1] - eye[1]) * t < b.y + b.size * 0.9f;
                EXPECT_FALSE(off < b.size * b.aspect * 0.3f && below_crown)
                    << "gate " << g << " camera " << c << ": a tree at " << b.x << "," << b.z;
            }
        }
        // More than half of the checkpoints must have a camera watching them.
        EXPECT_GT(watched, o.timing.checkpoint_count / 2);
        track_unload();
    }
}

// Rides the start straight and then three laps along the centreline, on the line and near both
// edges, checking that every gate of both sequences is passed in order and none is skipped, that the
// ground along the way can be ridden, and that the gates are spaced and sized as a race needs.
TEST_F(GeneratedTrackTest, LapsCanBeRiddenGateByGate)
{
    for (const char* name : TRACKS) {
        SCOPED_TRACE(name);
        Centreline c = centreline(name);
        ASSERT_FALSE(c.lap.empty());
        ASSERT_FALSE(c.start.empty());
        ASSERT_EQ(track_load(name), 1);
        statue_buckets_rebuild();
        const TimingData& t = track_objects.timing;
        const Terrain& ter = *track.terrain;
        ASSERT_TRUE(t.valid);

        // Both sequences end at the finish gate, and the first lap rides the end of the normal lap.
        ASSERT_GT(t.first_lap_count, 2);
        ASSERT_GT(t.normal_lap_count, 2);
        EXPECT_EQ(t.first_lap[t.first_lap_count - 1] % LAP_MARKER, t.normal_lap[t.normal_lap_count - 1] % LAP_MARKER);
        // This counts the trailing entries the two sequences have in common, markers included.
        int shared = 0;
        while (shared < std::min(t.first_lap_count, t.normal_lap_count) &&
               t.first_lap[t.first_lap_count - 1 - shared] == t.normal_lap[t.normal_lap_count - 1 - shared])
            shared++;
        EXPECT_GT(shared, t.normal_lap_count / 2);
        EXPECT_GT(t.first_lap_count, shared);   // the start straight's own gates come first

        // Lap gates: 40 to 100 feet apart along the lap, covering its width; segments of a few seconds.
        auto nearest = [&](const Checkpoint& cp) {
            size_t best = 0;
            double bd = 1e30;
            for (size_t i = 0; i < c.lap.size(); i++) {
                double d = std::hypot(c.lap[i].x - cp.position[0], c.lap[i].z - cp.position[2]);
                if (d < bd) bd = d, best = i;
            }
            // Each gate's centre must lie within 1 unit of a lap sample.
            EXPECT_LT(bd, 1.0);
            return best;
        };
        double since_segment = 0;
        for (int k = 0; k < t.normal_lap_count; k++) {
            // Gate a is the one before b; for k=0 it wraps to the lap's last gate.
            const Checkpoint& a = t.checkpoints[t.normal_lap[(k + t.normal_lap_count - 1) % t.normal_lap_count] % LAP_MARKER];
            const Checkpoint& b = t.checkpoints[t.normal_lap[k] % LAP_MARKER];
            size_t ia = nearest(a), ib = nearest(b);
            // This is the forward distance from a to b around the lap. Adding 2*length keeps
            // fmod's argument positive. For example, length 1000, a at 950 and b at 20 give 1070
            // mod 1000 = 70.
            double gap = std::fmod(c.lap[ib].s - c.lap[ia].s + 2 * c.length, c.length);
            EXPECT_GE(gap, 40);
            EXPECT_LE(gap, 100);
            EXPECT_GE(b.radius, c.lap[ib].width / 2 + 1);
            since_segment += gap;
            // An entry without LAP_MARKER ends a timing segment; the distance ridden since the
            // last one must be 80 to 400.
            if (t.normal_lap[k] < LAP_MARKER) {
                EXPECT_GE(since_segment, 80);
                EXPECT_LE(since_segment, 400);
                since_segment = 0;
            }
        }

        // The way: the start straight from the gate, then three laps from where it joins the lap.
        struct Way {
            double x, z, tx, tz, width;
        };
        std::vector<Way> way;
        // The direction at a point comes from its two neighbours, or from one neighbour at either
        // end of the list.
        auto add = [&](const std::vector<Sample>& v, size_t i) {
            const Sample& p = v[i];
            const Sample& q = v[std::min(i + 1, v.size() - 1)];
            const Sample& r = v[i > 0 ? i - 1 : 0];
            double tx = q.x - r.x, tz = q.z - r.z, len = std::hypot(tx, tz);
            way.push_back({p.x, p.z, tx / len, tz / len, p.width});
        };
        for (size_t i = 60; i < c.start.size(); i++) add(c.start, i);
        size_t join = 0;
        while (join < c.lap.size() && c.lap[join].s < c.join) join++;
        for (size_t k = 0; k < 3 * c.lap.size(); k++) {
            size_t i = (join + k) % c.lap.size();
            // Passing a three-sample ring lets add take neighbours across the lap's wrap point.
            std::vector<Sample> ring = {c.lap[(i + c.lap.size() - 1) % c.lap.size()], c.lap[i], c.lap[(i + 1) % c.lap.size()]};
            add(ring, 1);
        }

        for (double side : {-0.4, 0.0, 0.4}) {
            SCOPED_TRACE(side);
            GateWalker w{t, 0, {}};
            for (size_t i = 0; i < way.size(); i++) {
                const Way& p = way[i];
                double off = side * p.width;
                // (-tz, tx) is perpendicular to the direction of travel, so side shifts the wheel
                // up to 40% of the width either side of the line. The sample index is used as the
                // time.
                w.step(p.x - p.tz * off, p.z + p.tx * off, int(i));
            }
            // Three laps are ridden but only two full normal laps must be passed, leaving room for
            // the last lap's end.
            EXPECT_GE(w.progress, t.first_lap_count + 2 * t.normal_lap_count);
            for (int g = 0; g < w.progress; g++) ASSERT_TRUE(w.timed(g)) << "gate position " << g << " was skipped";
        }

        // Along the line the ground is a riding surface and no climb is steeper than 34 degrees.
        int steep = 0, grass = 0;
        for (size_t i = 0; i + 3 < way.size(); i++) {
            float h0 = terrain_height_at(&ter, float(way[i].x), float(way[i].z));
            float h3 = terrain_height_at(&ter, float(way[i + 3].x), float(way[i + 3].z));
            double run = std::hypot(way[i + 3].x - way[i].x, way[i + 3].z - way[i].z);
            // 0.675 is about tan 34°. Runs under 0.5 are ignored so near-duplicate points can't
            // make a false slope.
            if (run > 0.5 && (h3 - h0) / run > 0.675) steep++;
            const Surface& s = ter.surfaces.items[size_t(terrain_tile_at(&ter, float(way[i].x), float(way[i].z)))];
            const char* key = surface_name_key(s);
            // A surface whose name key contains none of dirt, loose or mud counts against the
            // line.
            if (!strstr(key, "dirt") && !strstr(key, "loose") && !strstr(key, "mud")) grass++;
        }
        EXPECT_EQ(steep, 0);
        EXPECT_EQ(grass, 0);
        track_unload();
    }
}

TEST_F(LmmakeTest, LapsHaveTheirVenuesLengths)
{
    struct Case {
        const char* track;
        double lo, hi;
    };
    for (const Case& k : {Case{"valley", 1800, 2600}, Case{"arena", 700, 1100}}) {
        Centreline c = centreline(k.track);
        EXPECT_GE(c.length, k.lo) << k.track;
        EXPECT_LE(c.length, k.hi) << k.track;
    }
    // The outdoor track is 20 to 30 feet wide; only the first turn after the start joins is wider.
    Centreline v = centreline("valley");
    for (const Sample& s : v.lap) {
        // The distance past the join, wrapped like the gate gaps; the first 200 units after the
        // join may be wider.
        double after_join = std::fmod(s.s - v.join + 2 * v.length, v.length);
        if (after_join < 200) continue;
        EXPECT_GE(s.width, 20) << s.s;
        EXPECT_LE(s.width, 30) << s.s;
    }
}

TEST_F(LmmakeTest, LmtrackLoadsEveryTrack)
{
    TempDir user;
    for (const char* name : TRACKS) {
        // The tool gets its data folder and user folder through its environment, in the same way
        // as the game.
        CommandResult r = run_command(LMTRACK + " info " + name, "XDG_DATA_HOME=" + user.path + " LM_HOME=" + game->path);
        EXPECT_EQ(r.status, 0) << name << ": " << r.err;
        // Finding tile_bits= in the output shows that info ran through the loaded track.
        EXPECT_NE(r.out.find("tile_bits="), std::string::npos) << name;
        EXPECT_EQ(r.err.find("arning"), std::string::npos) << name << ": " << r.err;
    }
}

}  // namespace
