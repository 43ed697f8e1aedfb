// Race set-up on the generated tracks: the lineup codes, start positions behind the gate slots and in
// rows, the one-player rule, the roster order's seed, the time trial and the track kept between races.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

#include "app/settings.h"
#include "content/datafile.h"
#include "content/terrain.h"
#include "content/texture.h"
#include "content/track_objects.h"
#include "physics/bike.h"
#include "race/race_fixture.h"
#include "race/starting_gate.h"
#include "race/world_tick.h"
#include "robots/roster.h"

namespace {

using RaceSetup = GameRaceTest;

float frame_x(int slot) { return float(dBodyGetPosition(rider_table[slot].bike->bodies[BODY_FRAME])[0]); }
float frame_z(int slot) { return float(dBodyGetPosition(rider_table[slot].bike->bodies[BODY_FRAME])[2]); }

// Rider i stands behind gate slot i % 8 in row i / 8. For example, rider 19 is in row 2 behind
// slot 3, so start_position puts it (2 + 0.0625) * 10 = 20.625 ft back along the slot's angle.
TEST_F(RaceSetup, FortyRobotsFillEightGatesThenRowsTenFeetBehind)
{
    for (int i = 0; i < 40; i++) codes[i] = SLOT_ROBOT;
    ASSERT_EQ(start("testpad"), 1);
    const TimingData& t = track_objects.timing;
    ASSERT_EQ(t.slot_count, 8);
    EXPECT_EQ(riders_count(), 40);
    EXPECT_EQ(watched_rider, 0);
    EXPECT_EQ(starting_gate.count, 8);
    std::set<int> numbers;
    for (int i = 0; i < 40; i++) {
        const Rider& r = rider_table[i];
        ASSERT_NE(r.bike, nullptr) << i;
        EXPECT_EQ(r.kind, RIDER_ROBOT);
        EXPECT_STREQ(r.label, ROBOT_NAME);
        numbers.insert(r.roster_number);
        const StartSlot& gate = t.slots[i % 8];
        float row = float(i / 8);
        // The bike stands on the line through its gate slot along the slot's direction, one row
        // (10 ft) further back for every eight riders; the first row 0.625 ft behind the slot.
        float back = (row + 0.0625f) * 10;
        // Each bike is compared with the front-row bike on the same gate, so the 0.0625 offset and
        // any frame offset cancel and only row * 10 ft remains.
        EXPECT_NEAR(frame_x(i) - frame_x(i % 8), std::sin(gate.angle) * row * 10, 1e-3f) << i;
        EXPECT_NEAR(frame_z(i) - frame_z(i % 8), std::cos(gate.angle) * row * 10, 1e-3f) << i;
        float x, z, heading;
        start_position(i, &x, &z, &heading);
        EXPECT_NEAR(x, gate.x + std::sin(gate.angle) * back, 1e-4f);
        EXPECT_NEAR(z, gate.z + std::cos(gate.angle) * back, 1e-4f);
    }
    EXPECT_EQ(numbers.size(), 40u);   // forty different roster entries
    EXPECT_GE(race.gate_drop_step, 0);
}

// Slot 0 holds a robot and slots 3 and 5 hold the player code. Only slot 3 gets a bike, so two
// riders stand and the watched rider is the player's slot.
TEST_F(RaceSetup, TwoHumanSlotsKeepOnlyTheFirst)
{
    codes[0] = SLOT_ROBOT;
    codes[3] = SLOT_HUMAN;
    codes[5] = SLOT_HUMAN;
    ASSERT_EQ(start("testpad"), 1);
    EXPECT_EQ(watched_rider, 3);
    ASSERT_NE(rider_table[3].bike, nullptr);
    EXPECT_EQ(rider_table[3].kind, RIDER_HUMAN);
    EXPECT_STREQ(rider_table[3].bike->info.name, "yz250f(2017)");
    EXPECT_EQ(rider_table[5].bike, nullptr);
    EXPECT_EQ(riders_count(), 2);
    // The player's bike is where the false-start rule measures from.
    const dReal* p = dBodyGetPosition(rider_table[3].bike->bodies[BODY_FRAME]);
    EXPECT_FLOAT_EQ(race.false_start.start_position[0], float(p[0]));
    EXPECT_FLOAT_EQ(race.false_start.start_position[2], float(p[2]));
    EXPECT_EQ(race.false_start.hold, 0);
}

// The lineup is all zero codes, and watched_rider is set beforehand to a slot that will hold
// nobody.
TEST_F(RaceSetup, AnEmptyLineupGetsARobotAtGateOne)
{
    watched_rider = 17;
    ASSERT_EQ(start("testpad"), 1);
    EXPECT_EQ(riders_count(), 1);
    EXPECT_EQ(rider_table[0].kind, RIDER_ROBOT);
    // Nobody at the watched slot: the race order's leader (the robot, alone in it) is watched.
    EXPECT_EQ(watched_rider, 0);
}

// draw stores a previous race step in race.race_step and starts with drop_step -1. It returns the
// roster numbers of the twelve robots and passes the drawn gate drop out through drop.
TEST_F(RaceSetup, TheSamePreviousRaceStepDrawsTheSameRosterAndDrop)
{
    for (int i = 0; i < 12; i++) codes[i] = SLOT_ROBOT;
    auto draw = [&](int previous, int* drop) {
        race.race_step = previous;
        EXPECT_EQ(start("testpad", -1), 1);
        *drop = race.gate_drop_step;
        std::vector<int> numbers;
        for (int i = 0; i < 12; i++) numbers.push_back(rider_table[i].roster_number);
        return numbers;
    };
    int drop_a, drop_b, drop_c;
    // 5000 twice must repeat the roster and the drop; 5001 must give a different roster.
    std::vector<int> a = draw(5000, &drop_a);
    std::vector<int> b = draw(5000, &drop_b);
    std::vector<int> c = draw(5001, &drop_c);
    EXPECT_EQ(a, b);
    EXPECT_EQ(drop_a, drop_b);
    EXPECT_NE(a, c);
    for (int d : {drop_a, drop_c}) {
        // At 128 steps a second, the drawn drop falls between 13 s and 15 s.
        EXPECT_GE(d, 13 * 128);
        EXPECT_LT(d, 15 * 128);
    }
    // The first robot is the first entry of the order a shuffle with that seed makes.
    Mt19937 r(5000);
    roster_shuffle(r);
    EXPECT_EQ(a[0], roster_at(0).number);
}

TEST_F(RaceSetup, RobotCodesPickModelsAndNumbers)
{
    // The two-stroke code picks a model with "125" in its name and the four-stroke code one with
    // "250". SLOT_ROSTER_NUMBER + 88 picks roster number 88 with that entry's personality and
    // bike.
    codes[0] = SLOT_ROBOT_2STROKE;
    codes[1] = SLOT_ROBOT_4STROKE;
    codes[2] = SLOT_ROSTER_NUMBER + 88;
    codes[3] = SLOT_ROBOT_2STROKE;
    ASSERT_EQ(start("testpad"), 1);
    EXPECT_TRUE(strstr(rider_table[0].bike->info.name, "125")) << rider_table[0].bike->info.name;
    EXPECT_TRUE(strstr(rider_table[1].bike->info.name, "250")) << rider_table[1].bike->info.name;
    EXPECT_EQ(rider_table[2].roster_number, 88);
    EXPECT_STREQ(rider_table[2].personality, "cedar");
    EXPECT_STREQ(rider_table[2].bike->info.name, "kx250f(2008)");   // "kx250f" through the aliases
    EXPECT_TRUE(strstr(rider_table[3].bike->info.name, "125"));
}

TEST_F(RaceSetup, TwentyTwoStrokeCodesUseUpThe125sThenTakeTheNextEntry)
{
    // Twenty-one two-stroke codes: the first twenty riders get a 125, and the twenty-first gets a
    // bike that is not a 125 and takes roster entry 20.
    for (int i = 0; i < 21; i++) codes[i] = SLOT_ROBOT_2STROKE;
    ASSERT_EQ(start("testpad"), 1);
    for (int i = 0; i < 20; i++) EXPECT_TRUE(strstr(rider_table[i].identity.bike, "125")) << i;
    EXPECT_FALSE(strstr(rider_table[20].identity.bike, "125"));
    EXPECT_EQ(rider_table[20].roster_number, roster_at(20).number);
}

TEST_F(RaceSetup, TimeTrialStartsAtThreeHundredSecondsThreeGatesBeforeTheLapLine)
{
    // The robot code at slot 4 is ignored in a time trial: only the player rides, at slot 0.
    codes[4] = SLOT_ROBOT;
    RaceStart s;
    s.track = "valley";
    s.time_trial = true;
    ASSERT_EQ(race_setup(&s), 1);
    EXPECT_TRUE(race.time_trial_mode);
    // 38400 steps is 300 s at 128 steps a second.
    EXPECT_EQ(race.race_step, 38400);
    EXPECT_EQ(riders_count(), 1);
    const Rider& player = rider_table[0];
    ASSERT_NE(player.bike, nullptr);
    EXPECT_EQ(player.kind, RIDER_HUMAN);
    const TimingData& t = track_objects.timing;
    ASSERT_TRUE(t.valid);
    // The start is three positions before first_lap_count, clamped to 0 on short sequences.
    // first_lap entries are taken modulo LAP_MARKER to index a checkpoint.
    int p = std::max(t.first_lap_count - 3, 0);
    EXPECT_EQ(player.bike->gate_progress, p);
    const Checkpoint& c = t.checkpoints[t.first_lap[p] % LAP_MARKER];
    EXPECT_NEAR(frame_x(0), c.position[0], 4);
    EXPECT_NEAR(frame_z(0), c.position[2], 4);
    // Facing the checkpoint's direction.
    dVector3 forward;
    // The frame's local -z axis is its forward direction. A cosine above 0.99 against the
    // checkpoint direction in the ground plane means it faces within about 8 degrees of the
    // course.
    dBodyVectorToWorld(player.bike->bodies[BODY_FRAME], 0, 0, -1, forward);
    float dl = std::hypot(c.direction[0], c.direction[2]);
    EXPECT_GT((forward[0] * c.direction[0] + forward[2] * c.direction[2]) / dl, 0.99);
    // The starting gate is long gone: it no longer moves.
    EXPECT_FALSE(starting_gate_active(race.gate_drop_step));
}

// Starting the same track again keeps the loaded terrain and textures, so the pointer and the
// texture generation are unchanged. An unknown track returns 0 and leaves no riders and no gate
// slots.
TEST_F(RaceSetup, ANewRaceOnTheSameTrackKeepsItAndAMissingTrackLeavesNoRace)
{
    codes[0] = SLOT_HUMAN;
    ASSERT_EQ(start("arena"), 1);
    int generation = texture_generation();
    const Terrain* terrain = track.terrain;
    ASSERT_EQ(start("arena"), 1);
    EXPECT_EQ(texture_generation(), generation);
    EXPECT_EQ(track.terrain, terrain);
    EXPECT_EQ(riders_count(), 1);

    EXPECT_EQ(start("no_such_track"), 0);
    EXPECT_EQ(riders_count(), 0);
    EXPECT_EQ(starting_gate.count, 0);
}

TEST_F(RaceSetup, EveryRosterTextureIsInTheGameData)
{
    // Every texture name a roster entry gives must open through data_open. Null names are skipped,
    // and each file that opens is closed again.
    for (const RosterEntry& e : robot_roster) {
        for (const char* name : {e.rider_texture, e.head_texture, e.bike_texture, e.wheel_texture}) {
            if (!name) continue;
            DataFile* f = data_open(name, "rb");
            EXPECT_NE(f, nullptr) << name;
            if (f) data_close(f);
        }
    }
}

}  // namespace
