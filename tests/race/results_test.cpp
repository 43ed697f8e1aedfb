// The final classification and "@results.txt" from races placed by hand on the test pad, and the time
// trial's attempts, fast lap and ghost from laps ridden by moving the bike from gate to gate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "content/datafile.h"
#include "content/track.h"
#include "physics/bike_collide.h"
#include "race/demo.h"
#include "race/gates_fixture.h"
#include "race/results.h"
#include "race/world_tick.h"
#include "render/hud.h"
#include "support/data_read.h"

namespace {

std::string read_data(const char* name) { return data_read_all(name).value_or(""); }

// "%8.3f" of each gate time in seconds (-1: "%8d"), a line ending after each lap's finish gate.
std::string gate_lines(const std::vector<double>& seconds)
{
    std::string out;
    char cell[32];
    for (size_t g = 0; g < seconds.size(); g++) {
        if (seconds[g] < 0) snprintf(cell, sizeof cell, "%8d", -1);
        else snprintf(cell, sizeof cell, "%8.3f", seconds[g]);
        out += cell;
        out += g == 22 || g == 45 || g + 1 == seconds.size() ? "\r\n" : " ";
    }
    return out;
}

struct Pass {
    int step;
    Bike* bike;
    int g;
};

struct ResultsTest : GatesTest {
    // Gate passes of several riders, made in the order of their steps as a race would make them.
    static void plan(std::vector<Pass>* out, Bike* b, int from, int to, int step, int dt)
    {
        for (int g = from; g <= to; g++) out->push_back({step + (g - from) * dt, b, g});
    }
    static void ride_in_time_order(std::vector<Pass> passes)
    {
        std::stable_sort(passes.begin(), passes.end(), [](const Pass& a, const Pass& b) { return a.step < b.step; });
        for (const Pass& p : passes) pass(p.bike, p.g, p.step);
    }

    void SetUp() override
    {
        GatesTest::SetUp();
        const char* numbers[4] = {"1", "7", "12", "33"};
        for (int i = 0; i < 4; i++) snprintf(bikes[i]->number, sizeof bikes[i]->number, "%s", numbers[i]);
    }
};

TEST_F(ResultsTest, ClassificationAndResultsFile)
{
    set_laps(2);
    // 1 rides two clean laps at 1 s a gate. 7 jumps over positions 4 and 5 and is first to the flag
    // at 43 s, but the field rode 3 -> 6 in 4.5 s on average (1: 3 s, 12: 7.5 s, 33: 3 s): 4.5 s of
    // penalty puts him behind. 12 rides at 2.5 s a gate and takes the flag a lap down; 33 stops.
    Bike *one = bikes[0], *seven = bikes[1], *twelve = bikes[2], *thirty_three = bikes[3];
    std::vector<Pass> passes;
    plan(&passes, seven, 0, 3, 0, SECOND);
    plan(&passes, seven, 6, 45, 4 * SECOND, SECOND);
    plan(&passes, one, 0, 45, 0, SECOND);
    plan(&passes, twelve, 0, 22, 0, SECOND * 5 / 2);
    plan(&passes, thirty_three, 0, 10, 0, SECOND);
    ride_in_time_order(passes);
    ASSERT_TRUE(rider_is_finished(seven));
    ASSERT_TRUE(rider_is_finished(one));
    ASSERT_TRUE(rider_is_finished(twelve));
    ASSERT_FALSE(race.results_frozen);   // 33 is still out there

    results_finish();
    ASSERT_TRUE(race.results_frozen);
    ASSERT_EQ(final_classification.count, 4);
    const int order[4] = {0, 1, 2, 3};
    for (int i = 0; i < 4; i++) EXPECT_EQ(final_classification.entries[i].rider, order[i]) << i;
    EXPECT_EQ(final_classification.entries[1].penalty, 576);   // 4.5 s
    EXPECT_EQ(final_classification.entries[1].final_time, 43 * SECOND + 576);

    std::string text = read_data("@results.txt");
    ASSERT_FALSE(text.empty());
    size_t date = text.find("|Date=");
    ASSERT_NE(date, std::string::npos);
    std::string expected_head = "Time=0.00|Laps=2|Track=testpad";
    EXPECT_EQ(text.substr(0, date), expected_head);
    text.erase(0, text.find("\r\n") + 2);

    std::vector<double> ones, sevens, twelves;
    for (int g = 0; g <= 45; g++) ones.push_back(g);
    for (int g = 0; g <= 45; g++) sevens.push_back(g <= 3 ? g : g < 6 ? -1 : g - 2);
    for (int g = 0; g <= 22; g++) twelves.push_back(2.5 * g);
    std::string expected =
        " No. |         Bike | Laps | Total Time | BLap |  Best Time\r\n"
        "   1 | yz250f(2017) |    2 |   0:45.000 |    2 |   0:23.000\r\n"
        "   7 | yz250f(2017) |    2 |   0:47.500 |    2 |   0:23.000\r\n"
        "  12 | yz250f(2017) |    1 |   0:55.000 |    0 |   0:00.000\r\n"
        "\r\n46\r\n" + gate_lines(ones) +
        "\r\n46\r\n" + gate_lines(sevens) +
        "\r\n23\r\n" + gate_lines(twelves);
    EXPECT_EQ(text, expected);

    // The results board follows the classification, not the order at the flag.
    ResultsLine lines[8];
    ASSERT_EQ(results_board_lines(lines, 8), 4);
    EXPECT_STREQ(lines[0].number, "  1");
    EXPECT_STREQ(lines[1].number, "  7");
    char penalty[128];
    penalty_text(final_classification.entries[1], "7", penalty, sizeof penalty);
    EXPECT_STREQ(penalty, "  7 penalized 4.50 seconds for cutting track");
}

TEST_F(ResultsTest, AbandonedBeforeTheFlagWritesNothingButFreezes)
{
    set_laps(2);
    ride(bikes[0], 0, 30, 0, SECOND);
    results_finish();
    EXPECT_TRUE(race.results_frozen);
    EXPECT_EQ(final_classification.count, 4);
    EXPECT_EQ(final_classification.entries[0].rider, 0);
    EXPECT_TRUE(read_data("@results.txt").empty());
    // Frozen: the order no longer moves.
    ride(bikes[1], 0, 35, 0, SECOND);
    EXPECT_EQ(race_order_leader(), 0);
}

TEST_F(ResultsTest, APenaltyPastALapTakesTheLapInTheResults)
{
    set_laps(3);
    // The field takes 120 s from 3 to 6; 1 needs 1 s, then rides two more laps of 23 s: 2 laps go.
    ride(bikes[1], 0, 3, 0, SECOND);
    ride(bikes[1], 4, 6, 43 * SECOND, 40 * SECOND);
    ride(bikes[0], 0, 3, 0, SECOND);
    ride(bikes[0], 6, lap_finish_position(3), 4 * SECOND, SECOND);
    ASSERT_TRUE(rider_is_finished(bikes[0]));
    results_finish();
    const FinalEntry& e = final_classification.entries[0];
    ASSERT_EQ(e.rider, 0);
    EXPECT_EQ(e.laps_taken, 2);
    EXPECT_EQ(e.gate_progress, lap_finish_position(1) + 1);
    EXPECT_EQ(e.penalty, (120 - 2 * 23) * SECOND);
    char penalty[128];
    penalty_text(e, "1", penalty, sizeof penalty);
    EXPECT_STREQ(penalty, "  1 penalized 2 laps 74.00 seconds for cutting track");
    std::string text = read_data("@results.txt");
    EXPECT_NE(text.find("   1 | yz250f(2017) |    1 | "), std::string::npos) << text;
    EXPECT_NE(text.find("\r\n\r\n23\r\n"), std::string::npos) << text;
}

// A time trial on the test pad: the player's bike is set down at each gate in turn.
struct TimeTrialTest : GameRaceTest {
    Bike* player = nullptr;

    void SetUp() override
    {
        GameRaceTest::SetUp();
        RaceStart s;
        s.track = "testpad";
        s.time_trial = true;
        ASSERT_EQ(race_setup(&s), 1);
        player = rider_table[0].bike;
        ASSERT_NE(player, nullptr);
        ASSERT_EQ(player->gate_progress, 20);   // three gates before the lap line (22)
    }

    // The bike stands 4 ft past the checkpoint of position g, facing along the course (setting a bike down
    // starts its race afresh, so its progress is put back).
    void set_down(int g)
    {
        const Checkpoint& c = track_objects.timing.checkpoints[gate_checkpoint(g)];
        int progress = player->gate_progress;
        std::vector<int> times(player->gate_times.begin(), player->gate_times.begin() + player->gate_times.count);
        bike_drop(player, track.terrain, c.position[0] + 4 * c.direction[0], c.position[2] + 4 * c.direction[2],
                  std::atan2(-c.direction[0], -c.direction[2]));
        for (int t : times) growlist_push(&player->gate_times, t);
        player->gate_progress = progress;
    }
    // From the player's next position through position `to`, dt steps at each.
    void ride_to(int to, int dt)
    {
        for (int g = player->gate_progress; g <= to; g++) {
            set_down(g);
            for (int k = 0; k < dt; k++) world_tick();
        }
    }
    // One lap from the lap line: positions 23..45 (sequence positions of lap 2).
    void lap(int dt)
    {
        ASSERT_EQ(player->gate_progress, 23);
        ride_to(45, dt);
        ASSERT_EQ(player->gate_progress, 23) << "the lap turned over";
    }
    std::string fast_lap() { return read_data("@testpad/fastlap.lmdemo"); }
    // Steps from the fast lap's first snapshot to its last; -1 when it cannot be read.
    static int fast_lap_span()
    {
        DemoHeader h{};
        DemoScan scan{};
        if (!demo_scan("@testpad/fastlap.lmdemo", &h, &scan)) return -1;
        demo_header_free(&h);
        return scan.last_step - scan.first_step;
    }
};

TEST_F(TimeTrialTest, FastLapGhostAndBestLap)
{
    // The run-up to the lap line is no lap and records nothing.
    ride_to(22, 8);
    EXPECT_EQ(player->gate_progress, 23);
    EXPECT_EQ(time_trial.last_lap, 0);
    EXPECT_TRUE(fast_lap().empty());
    EXPECT_EQ(rider_table[1].bike, nullptr);

    // The first timed lap becomes the fast lap and the best.
    lap(16);
    const int first = time_trial.last_lap;
    EXPECT_NEAR(first, 23 * 16, 16);
    EXPECT_EQ(time_trial.best_lap, first);
    EXPECT_EQ(time_trial.laps, 1);
    std::string fast = fast_lap();
    ASSERT_FALSE(fast.empty());
    EXPECT_NEAR(fast_lap_span(), first, 16);

    // The ghost rides it from the lap line: replayed, and at the gates the player passed.
    ASSERT_NE(rider_table[1].bike, nullptr);
    EXPECT_EQ(rider_table[1].kind, RIDER_REPLAYED);

    // A slower lap: the ghost is home first; the fast lap and the best stay.
    lap(20);
    EXPECT_NEAR(time_trial.last_lap, 23 * 20, 20);
    EXPECT_EQ(time_trial.best_lap, first);
    EXPECT_TRUE(fast_lap() == fast);

    // A faster one beats the ghost: it becomes the fast lap and the best.
    lap(12);
    EXPECT_NEAR(time_trial.last_lap, 23 * 12, 12);
    EXPECT_EQ(time_trial.best_lap, time_trial.last_lap);
    EXPECT_FALSE(fast_lap() == fast);
    EXPECT_NEAR(fast_lap_span(), time_trial.last_lap, 16);
    EXPECT_EQ(time_trial.laps, 3);
}

TEST_F(TimeTrialTest, TheGhostsLapSetsTheBestOfANewSession)
{
    ride_to(22, 8);
    lap(16);
    int first = time_trial.best_lap;
    ASSERT_GT(first, 0);
    // A new session on the same track: no best yet until the ghost completes its lap.
    RaceStart s;
    s.track = "testpad";
    s.time_trial = true;
    ASSERT_EQ(race_setup(&s), 1);
    player = rider_table[0].bike;
    EXPECT_EQ(time_trial.best_lap, 0);
    ride_to(22, 8);
    ASSERT_NE(rider_table[1].bike, nullptr);
    // The player waits at the lap line while the ghost laps.
    for (int k = 0; k < 23 * 16 + 64 && time_trial.best_lap == 0; k++) world_tick();
    EXPECT_NEAR(time_trial.best_lap, first, 16);
    // Giving up the attempt sends the player back before the line and forgets the last lap.
    time_trial_restart();
    EXPECT_EQ(player->gate_progress, 20);
    EXPECT_EQ(time_trial.last_lap, 0);
    EXPECT_EQ(rider_table[1].bike, nullptr);
}

}  // namespace
