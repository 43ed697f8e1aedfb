// Demo files: a race of four riders recorded and played back (poses at the recorded steps, gates),
// the block layout, rewinding and skipping across blocks, erosion reproduced by the packets, the
// header's forms, the backups, and broken files.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/log.h"
#include "content/datafile.h"
#include "content/terrain.h"
#include "content/tracklist.h"
#include "physics/bike.h"
#include "physics/controls.h"
#include "physics/erosion.h"
#include "race/demo.h"
#include "race/race_clock.h"
#include "race/race_fixture.h"
#include "race/race_setup.h"
#include "race/riders.h"
#include "race/state_history.h"
#include "race/two_bikes_fixture.h"
#include "race/world_tick.h"
#include "support/temp_dir.h"

namespace {

// The player's name: the demo header's last rider line in these races, just before the blocks.
std::string player_name()
{
    RiderIdentity id;
    player_identity(&id);
    return id.name;
}

constexpr int RIDERS = 4;

struct Recorded {
    std::map<int, std::vector<std::array<double, 3>>> frames;   // step -> frame position per rider
    int gates[RIDERS] = {};
    Digest heights_before{}, heights{};
};

// The scripted ride of two laps round the test pad's oval (arcade steering): time and controls per row.
std::vector<std::pair<double, Controls>> two_laps()
{
    std::vector<std::pair<double, Controls>> rows;
    std::istringstream in(read_file(std::string(LM_SOURCE_DIR) + "/tests/race/data/testpad_two_laps.csv"));
    std::string line;
    while (std::getline(in, line)) {
        double v[10];
        if (line.empty() || line[0] == '#' || line[0] == 't') continue;
        if (sscanf(line.c_str(), "%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7],
                   &v[8], &v[9]) != 10)
            continue;
        rows.push_back({v[0], Controls{float(v[1]), float(v[2]), float(v[3]), float(v[4]), float(v[5]), float(v[6]), float(v[7]),
                                       float(v[8]), float(v[9])}});
    }
    return rows;
}

uint32_t u32(const std::string& s, size_t at)
{
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}

struct DemoRace : GameRaceTest {
    TempDir dir;
    std::string file = dir / "race.lmdemo";

    void TearDown() override
    {
        demo_close_playback();
        demo_finish_recording();
        erosion_queue_clear();
        GameRaceTest::TearDown();
    }
    // Four local riders from gate 1, riding off with the bars turned a little differently each, recorded.
    Recorded record(int steps, int erode = 0, const char* track_name = "testpad")
    {
        codes[0] = SLOT_HUMAN;
        race_defaults.erode = erode;
        EXPECT_EQ(start(track_name, 256), 1);
        race_defaults.erode = 0;
        for (int i = 1; i < RIDERS; i++) EXPECT_EQ(race_add_local_rider(i), 1);
        for (int i = 0; i < RIDERS; i++) rider_table[i].bike->setup.arcade = true;
        Recorded out;
        out.heights_before = terrain_current_height_hash(track.terrain);
        EXPECT_EQ(demo_record_to(file.c_str()), 1);
        record_history(true);
        std::vector<std::pair<double, Controls>> script = two_laps();
        size_t row = 0;
        Controls c{};
        for (int i = 0; i < RIDERS; i++) {
            const dReal* p = dBodyGetPosition(rider_table[i].bike->bodies[BODY_FRAME]);
            out.frames[0].push_back({p[0], p[1], p[2]});
        }
        for (int n = 0; n < steps; n++) {
            while (row < script.size() && script[row].first <= race.race_step * SIM_STEP) c = script[row++].second;
            for (int i = 0; i < RIDERS; i++) apply_controls(rider_table[i].bike, c);
            world_tick();
            auto& row = out.frames[race.race_step];
            for (int i = 0; i < RIDERS; i++) {
                const dReal* p = dBodyGetPosition(rider_table[i].bike->bodies[BODY_FRAME]);
                row.push_back({p[0], p[1], p[2]});
            }
        }
        for (int i = 0; i < RIDERS; i++) out.gates[i] = rider_table[i].bike->gate_progress;
        demo_finish_recording();
        drain_erosion();
        out.heights = terrain_current_height_hash(track.terrain);
        return out;
    }
    static void drain_erosion()
    {
        for (int i = 0; i < 100000 && erosion_queue.count > 0; i++) erosion_apply(track.terrain, race.race_step, nullptr, float(race.erosion_amount) / 1024);
    }
    // Opens the demo and sets up its race the way the game's file argument does.
    bool play(const std::string& name, bool reload = false)
    {
        if (reload) track_unload();   // the track loads afresh from its files
        return demo_play(name.c_str()) == 1;
    }
    double frame(int rider, int k) { return dBodyGetPosition(rider_table[demo_rider_slot(rider)].bike->bodies[BODY_FRAME])[k]; }
};

// Every rider stands at each recorded step where it was recorded, to the quantisation step; the gates
// of the replay are those of the live race.
TEST_F(DemoRace, PlaybackPosesEveryRiderAtTheRecordedStepsAndPassesTheSameGates)
{
    Recorded live = record(3200);
    ASSERT_GT(live.gates[0], 0) << "the riders should pass a gate in 25 s";
    ASSERT_TRUE(play(file));
    EXPECT_EQ(demo_rider_count(), RIDERS);
    EXPECT_EQ(race.gate_drop_step, 256);
    EXPECT_EQ(race.race_step, 0);
    double quantum = track.terrain->extent / double(0xffffff);
    int compared = 0;
    while (!demo_playback_over()) {
        world_tick();
        int posed = race.race_step - 1;
        if (posed % 4 || !live.frames.count(posed)) continue;
        for (int r = 0; r < RIDERS; r++)
            for (int k = 0; k < 3; k++) ASSERT_NEAR(frame(r, k), live.frames[posed][size_t(r)][size_t(k)], quantum) << "rider " << r << " step " << posed;
        compared++;
    }
    EXPECT_EQ(compared, 3200 / 4 + 1);
    for (int r = 0; r < RIDERS; r++) EXPECT_EQ(rider_table[demo_rider_slot(r)].bike->gate_progress, live.gates[r]) << r;
}

// The stream: the erosion mode, a first states block with the starting step's entries, then a block
// every 16 steps with four entries per rider (16k - 12 ... 16k), linked both ways.
TEST_F(DemoRace, RecordingWritesAStatesBlockEvery16Steps)
{
    record(64);
    std::string bytes = read_file(file);
    size_t at = bytes.find("\n\n", bytes.rfind(player_name())) + 2;
    ASSERT_EQ(bytes.substr(0, 5), "LM06 ");
    uint32_t previous = 0;
    std::vector<int> block_steps;
    while (at + 9 <= bytes.size()) {
        uint32_t size = u32(bytes, at) ^ previous;
        int step = int(u32(bytes, at + 4));
        int type = uint8_t(bytes[at + 8]);
        if (type == DEMO_STATES) {
            block_steps.push_back(step);
            int per_rider = step == 0 ? 1 : 4;
            ASSERT_EQ(size, uint32_t(RIDERS * per_rider * DEMO_ENTRY_SIZE)) << step;
            for (int e = 0; e < RIDERS * per_rider; e++) {
                size_t entry = at + 9 + size_t(e) * DEMO_ENTRY_SIZE;
                EXPECT_EQ(uint8_t(bytes[entry]), e / per_rider);
                EXPECT_EQ(int(u32(bytes, entry + 1)), step == 0 ? 0 : step - 12 + 4 * (e % per_rider));
            }
        } else {
            EXPECT_EQ(type, DEMO_ERODE);
            EXPECT_EQ(bytes.substr(at + 9, size), "erode 0");
        }
        previous = size;
        at += 9 + size;
    }
    EXPECT_EQ(at, bytes.size());
    EXPECT_EQ(block_steps, (std::vector<int>{0, 16, 32, 48, 64}));
}

// Rewind and skip by a second land on the right steps, also from steps in the middle of a block and
// after skipping past blocks; the poses there are the recorded ones.
TEST_F(DemoRace, RewindAndSkipLandOnTheRightSteps)
{
    Recorded live = record(1600);
    ASSERT_TRUE(play(file));
    double quantum = track.terrain->extent / double(0xffffff);
    auto posed_is_recorded = [&](int posed) {
        ASSERT_TRUE(live.frames.count(posed)) << posed;
        for (int r = 0; r < RIDERS; r++)
            for (int k = 0; k < 3; k++) ASSERT_NEAR(frame(r, k), live.frames[posed][size_t(r)][size_t(k)], quantum) << r << " at " << posed;
    };
    while (race.race_step < 901) world_tick();
    ASSERT_GT(rider_table[demo_rider_slot(0)].bike->gate_progress, 0) << "a gate should be behind the rider by 7 s";
    // Rewind: c = 901 + 128 - 1 ... back by one second, then the one tick that poses it.
    demo_seek(-1);
    EXPECT_EQ(race.race_step, 901 - 128 - 1 + 1);
    posed_is_recorded(772);
    demo_seek(-1);
    EXPECT_EQ(race.race_step, 773 - 129 + 1);
    posed_is_recorded(644);
    demo_seek(+1);
    EXPECT_EQ(race.race_step, 645 + 128);
    posed_is_recorded(772);
    // Rewinding at step 50 goes to step 0.
    while (race.race_step > 60) demo_seek(-1);
    demo_seek(-1);
    EXPECT_EQ(race.race_step, 1);
    posed_is_recorded(0);
    // Gates passed after the new step are gone; they come back as the replay passes them again.
    EXPECT_EQ(rider_table[demo_rider_slot(0)].bike->gate_progress, 0);
    EXPECT_EQ(rider_table[demo_rider_slot(0)].bike->gate_times.count, 0);
    while (!demo_playback_over()) world_tick();
    EXPECT_EQ(rider_table[demo_rider_slot(0)].bike->gate_progress, live.gates[0]);
}

// Nothing moves the clock while a local rider is on the track or a demo is being recorded.
TEST_F(DemoRace, SeekingNeedsAReplayOnly)
{
    record(64);
    ASSERT_TRUE(play(file));
    while (race.race_step < 40) world_tick();
    rider_table[0].kind = RIDER_ROBOT;
    demo_seek(-1);
    EXPECT_EQ(race.race_step, 40);
    rider_table[0].kind = RIDER_REPLAYED;
    ASSERT_EQ(demo_record_to((dir / "other.lmdemo").c_str()), 1);
    demo_seek(-1);
    EXPECT_EQ(race.race_step, 40);
    demo_finish_recording();
    demo_seek(-1);
    EXPECT_EQ(race.race_step, 1);
}

// The erosion packets of the recording dig the same ground when played back, also with rewinds.
TEST_F(DemoRace, ErosionPacketsReproduceTheRecordedGround)
{
    Recorded live = record(1200, 4 * 1024, "valley");
    Digest untouched = live.heights_before;
    ASSERT_NE(memcmp(live.heights.bytes, untouched.bytes, sizeof untouched.bytes), 0) << "the ride should dig the ground";
    // The same track loaded afresh from its files: the ground as it was before the ride.
    ASSERT_TRUE(play(file, true));
    EXPECT_EQ(memcmp(terrain_current_height_hash(track.terrain).bytes, untouched.bytes, sizeof untouched.bytes), 0);
    // Rewinding reads packets again that were applied already: they must not dig twice.
    while (race.race_step < 900) world_tick();
    demo_seek(-1);
    demo_seek(-1);
    while (!demo_playback_over()) world_tick();
    EXPECT_EQ(race.erosion_amount, 4 * 1024);
    drain_erosion();
    EXPECT_EQ(memcmp(terrain_current_height_hash(track.terrain).bytes, live.heights.bytes, sizeof untouched.bytes), 0);
}

struct DemoFiles : GameRaceTest {
    TempDir dir;
    void TearDown() override
    {
        demo_close_playback();
        GameRaceTest::TearDown();
    }
};

// Header forms: short first lines take their defaults, old versions have no name lines, versions out
// of range, missing line feeds and absurd rider counts do not open, each with its reason in the log.
TEST_F(DemoFiles, HeadersOpenOrSayWhyNot)
{
    const std::string rider6 = "yz125(2018)|a|b|c|d\n123456\nSomebody\n\n";
    struct Case {
        const char* what;
        std::string text;
        bool opens;
        int version = 0, riders = 0, laps = 0, drop = 0;
    } cases[] = {
        {"short first line", "LM06 3 0\ntestpad\n" + rider6 + rider6 + rider6, true, 6, 3, 0, 1792},
        {"version 5", "LM5 1 0 3 700\ntestpad\nyz125(2018)|||\n7\n", true, 5, 1, 3, 700},
        {"version 4", "LM4 0 0 3 700\ntestpad\n", true, 4, 0, 3, 700},
        {"version 3", "LM3 0 0 3 700\ntestpad\n", false},
        {"version 7", "LM7 0 0 3 700\ntestpad\n", false},
        {"not a demo", "hello\n", false},
        {"empty", "", false},
        {"truncated header", "LM06 2 0 3 700\ntestpad\n" + rider6 + "yz125(2018)|a|b", false},
        {"no line feed", "LM06 0 0 3 700\ntestpad", false},
        {"absurd rider count", "LM06 100000000 0 3 700\ntestpad\n", false},
        {"negative rider count", "LM06 -4 0 3 700\ntestpad\n", false},
    };
    for (const Case& c : cases) {
        std::string path = dir / "h.lmdemo";
        write_file(path, c.text);
        char track_dir[64] = "";
        ASSERT_EQ(demo_open_playback(path.c_str(), track_dir, sizeof track_dir), c.opens ? 1 : 0) << c.what;
        if (!c.opens) {
            EXPECT_FALSE(demo_playing()) << c.what;
            continue;
        }
        const DemoHeader* h = demo_playback_header();
        EXPECT_EQ(h->version, c.version) << c.what;
        EXPECT_EQ(h->rider_count, c.riders) << c.what;
        EXPECT_EQ(h->laps, c.laps) << c.what;
        EXPECT_EQ(h->gate_drop_step, c.drop) << c.what;
        EXPECT_STREQ(track_dir, "testpad");
        if (c.riders > 0) {
            RiderIdentity id;
            ASSERT_TRUE(demo_take_rider(5, &id));
            EXPECT_STREQ(id.bike, "yz125(2018)");
            EXPECT_STREQ(id.number, c.version == 6 ? "123" : "7");
            EXPECT_STREQ(id.name, c.version == 6 ? "Somebody" : "");
            EXPECT_STREQ(id.head_texture, c.version == 6 ? "d" : "");
            EXPECT_EQ(demo_rider_slot(0), 5);
        }
        demo_close_playback();
    }
}

// Broken streams: playback keeps what came before the break, says where it broke in the log, ends
// there without a crash, and the demo list still shows the file.
struct BrokenDemos : DemoRace {};

TEST_F(BrokenDemos, PlaybackEndsAtTheLastGoodBlock)
{
    record(640);
    const std::string good = read_file(file);
    size_t start = good.find("\n\n", good.rfind(player_name())) + 2;
    // The second states block begins after the erode block and the first states block.
    size_t erode_size = u32(good, start);
    size_t first = start + 9 + erode_size;
    size_t first_size = u32(good, first) ^ erode_size;
    size_t second = first + 9 + first_size;
    struct Case {
        const char* what;
        std::string bytes;
        bool ends_early;
    } cases[] = {
        {"truncated block", good.substr(0, good.size() - 4 * 4 * DEMO_ENTRY_SIZE + 20), true},
        {"truncated block header", good.substr(0, second + 4), true},
        {"bad link", good.substr(0, second) + std::string(1, char(0xff)) + good.substr(second + 1), true},
        {"entry from the future", good.substr(0, second + 9 + 1) + std::string("\xff\xff\xff\x0f", 4) + good.substr(second + 14), true},
        {"unknown block type", good.substr(0, second + 8) + std::string(1, char(9)) + good.substr(second + 9), false},
    };
    for (const Case& c : cases) {
        std::string path = std::string(getenv("XDG_DATA_HOME")) + "/Loamster/demos/broken.lmdemo";
        write_file(path, c.bytes);
        ASSERT_TRUE(play(path)) << c.what;
        int guard = 0;
        while (!demo_playback_over() && guard++ < 2000) world_tick();
        EXPECT_TRUE(demo_playback_over()) << c.what;
        int last = demo_last_step();
        if (c.ends_early) {
            EXPECT_LT(last, 640) << c.what;
            EXPECT_GE(last, 0) << c.what;
        } else {
            EXPECT_EQ(last, 640) << c.what;
        }
        DemoHeader h;
        DemoScan scan;
        ASSERT_EQ(demo_scan(path.c_str(), &h, &scan), 1) << c.what;
        EXPECT_EQ(scan.damaged, c.ends_early) << c.what;
        demo_header_free(&h);
        demo_close_playback();
        // The playback menu still lists it.
        data_shutdown();
        demo_list_build(0);
        ASSERT_EQ(demo_list.size(), 1u) << c.what;
        EXPECT_STREQ(demo_list[0].display, "broken");
        demo_list_free();
    }
}

// The log names the file, what broke it and where playback ends; a header that does not read says why.
TEST_F(BrokenDemos, TheLogSaysWhereTheStreamBroke)
{
    record(64);
    std::string bytes = read_file(file);
    std::string cut = dir / "cut.lmdemo";
    write_file(cut, bytes.substr(0, bytes.size() - 5));
    write_file(dir / "old.lmdemo", "LM3 0 0 3 700\ntestpad\n");
    FILE* echo = tmpfile();
    ASSERT_NE(echo, nullptr);
    log_echo = echo;
    ASSERT_TRUE(play(cut));
    while (!demo_playback_over()) world_tick();
    EXPECT_FALSE(play(dir / "old.lmdemo"));
    log_echo = nullptr;
    rewind(echo);
    std::string log;
    char line[512];
    while (fgets(line, sizeof line, echo)) log += line;
    fclose(echo);
    EXPECT_NE(log.find("Demo '" + cut + "' has an incomplete block at byte "), std::string::npos) << log;
    EXPECT_NE(log.find("playback ends at its last good block (step 64)"), std::string::npos) << log;
    EXPECT_NE(log.find("version 3, which this build cannot play"), std::string::npos) << log;
}

// The standard recording keeps demo_backups older ones, the newest in default00.
TEST_F(DemoRace, BackupsRotate)
{
    codes[0] = SLOT_ROBOT;
    for (int backups : {0, 2}) {
        demo_backups = backups;
        for (int run = 0; run < 3; run++) {
            RaceStart s;
            s.track = "testpad";
            s.lineup = codes;
            s.record = true;
            ASSERT_EQ(race_setup(&s), 1);
            ASSERT_TRUE(demo_recording());
            for (int i = 0; i < 16 * (run + 1); i++) world_tick();
            demo_finish_recording();
        }
    }
    demo_backups = 0;
    std::string user = std::string(getenv("XDG_DATA_HOME")) + "/Loamster/demos/";
    EXPECT_TRUE(file_exists(user + "default.lmdemo"));
    EXPECT_TRUE(file_exists(user + "default00.lmdemo"));
    EXPECT_TRUE(file_exists(user + "default01.lmdemo"));
    EXPECT_FALSE(file_exists(user + "default02.lmdemo"));
    // Newest first: the runs recorded 16, 32 and 48 steps.
    DemoHeader h;
    DemoScan a, b, c;
    ASSERT_EQ(demo_scan("@demos/default.lmdemo", &h, &a), 1);
    demo_header_free(&h);
    ASSERT_EQ(demo_scan("@demos/default00.lmdemo", &h, &b), 1);
    demo_header_free(&h);
    ASSERT_EQ(demo_scan("@demos/default01.lmdemo", &h, &c), 1);
    demo_header_free(&h);
    EXPECT_EQ(a.last_step, 48);
    EXPECT_EQ(b.last_step, 32);
    EXPECT_EQ(c.last_step, 16);
}

// Version 5: one row of 39-byte snapshots per step from the step playback starts at; version 4: rows
// of 26 bytes whose rider sits on the frame at the recorded slide.
struct OldDemos : TwoBikes {
    TempDir dir;
    void TearDown() override
    {
        demo_close_playback();
        TwoBikes::TearDown();
    }
};

TEST_F(OldDemos, RowsPlayStepByStep)
{
    std::string rows;
    std::vector<double> xs;
    for (int step = 0; step < 200; step++) {
        RiderSnapshot s = encode_snapshot(live, track.terrain);
        double p[3];
        snapshot_frame_position(s, track.terrain, p);
        xs.push_back(p[0]);
        rows.append(reinterpret_cast<const char*>(s.bytes), SNAPSHOT_SIZE);
        bike_translate(live, 0.25f, 0, 0);
    }
    // The version-4 rows below come from the live bike too; playing a demo sets up a new race, which
    // frees it, so its snapshot is taken now.
    const RiderSnapshot s = encode_snapshot(live, track.terrain);
    const std::string model = live->info.name;
    const double live_engine_speed = live->engine_speed;
    std::string v5 = dir / "old5.lmdemo";
    write_file(v5, "LM5 1 0 2 700\ntestpad\n" + std::string(live->info.name) + "|||\n7\n" + rows);
    ASSERT_EQ(demo_play(v5.c_str()), 1);
    EXPECT_EQ(race.race_laps, 2);
    EXPECT_EQ(race.gate_drop_step, 700);
    Bike* replayed = rider_table[demo_rider_slot(0)].bike;
    ASSERT_NE(replayed, nullptr);
    for (int step = 0; step < 150; step++) {
        world_tick();
        ASSERT_NEAR(dBodyGetPosition(replayed->bodies[BODY_FRAME])[0], xs[size_t(step)], 1e-4) << step;
    }
    // Rewinding a version-5 demo seeks to its row: the pose comes back with it.
    demo_seek(-1);
    EXPECT_EQ(race.race_step, 150 - 129 + 1);
    EXPECT_NEAR(dBodyGetPosition(replayed->bodies[BODY_FRAME])[0], xs[21], 1e-4);
    while (!demo_playback_over()) world_tick();
    EXPECT_EQ(demo_last_step(), 199);

    // Version 4 keeps the first 20 bytes, then slide, wheels, status and engine speed.
    std::string v4rows;
    for (int step = 0; step < 20; step++) {
        v4rows.append(reinterpret_cast<const char*>(s.bytes), 20);
        v4rows += std::string("\xff", 1) + std::string(reinterpret_cast<const char*>(s.bytes + 34), 5);
    }
    std::string v4 = dir / "old4.lmdemo";
    write_file(v4, "LM4 1 0 2 700\ntestpad\n" + model + "|||\n7\n" + v4rows);
    ASSERT_EQ(demo_play(v4.c_str()), 1);
    replayed = rider_table[demo_rider_slot(0)].bike;
    world_tick();
    // The rider sits on the frame, at the far end of his slide along the model's slide direction.
    const BikeInfo& b = replayed->info;
    double w[3] = {b.snapshot_values[0], b.snapshot_values[1], b.snapshot_values[2]};
    double n = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    dVector3 expected;
    dBodyGetRelPointPos(replayed->bodies[BODY_FRAME], b.rider_centre[0] - b.frame_centre[0] + b.snapshot_encoding[1] * w[0] / n,
                        b.rider_centre[1] - b.frame_centre[1] + b.snapshot_encoding[1] * w[1] / n,
                        b.rider_centre[2] - b.frame_centre[2] + b.snapshot_encoding[1] * w[2] / n, expected);
    const dReal* rider = dBodyGetPosition(replayed->bodies[BODY_RIDER]);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(rider[k], expected[k], 1e-4);
    EXPECT_NEAR(replayed->engine_speed, live_engine_speed, 0.1);
}

}  // namespace
