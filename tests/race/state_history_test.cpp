// The per-rider history rings: step order, the first snapshot of a step winning, the bracketing pair,
// posing from one entry and beyond the newest, and which replayed riders are hidden.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/maths.h"
#include "physics/bike.h"
#include "race/race_clock.h"
#include "race/two_bikes_fixture.h"
#include "race/riders.h"
#include "race/state_history.h"
#include "support/messages.h"

namespace {

RiderSnapshot marked(uint8_t mark)
{
    RiderSnapshot s{};
    s.bytes[0] = mark;
    return s;
}

struct History : ::testing::Test {
    void SetUp() override { history_clear(); }
    void TearDown() override { history_clear(); }
    // The ring's steps from the newest back to the first empty entry.
    static std::vector<int> steps(int slot)
    {
        std::vector<int> out;
        const StateHistory& h = state_history[slot];
        for (int k = 0; k < HISTORY_SIZE; k++) {
            int s = h.steps[(h.head - k + HISTORY_SIZE) % HISTORY_SIZE];
            if (s < 0) break;
            out.push_back(s);
        }
        return out;
    }
};

TEST_F(History, EntriesKeepStepOrderAndTheFirstOfAStepWins)
{
    for (int step : {8, 4, 16, 12, 0}) add_state_to_history(3, marked(uint8_t(step)), step);
    EXPECT_EQ(steps(3), (std::vector<int>{16, 12, 8, 4, 0}));
    EXPECT_EQ(state_history[3].pending, 5);
    add_state_to_history(3, marked(99), 12);
    EXPECT_EQ(steps(3).size(), 5u);
    EXPECT_EQ(state_history[3].pending, 5);
    int a, b;
    ASSERT_TRUE(history_bracket(3, 10, &a, &b));
    EXPECT_EQ(state_history[3].steps[a], 8);
    EXPECT_EQ(state_history[3].steps[b], 12);
    EXPECT_EQ(state_history[3].snapshots[b].bytes[0], 12);

    // Past the newest: the last two; before the oldest: the first two; one entry: itself twice.
    ASSERT_TRUE(history_bracket(3, 100, &a, &b));
    EXPECT_EQ(state_history[3].steps[a], 12);
    EXPECT_EQ(state_history[3].steps[b], 16);
    ASSERT_TRUE(history_bracket(3, -5, &a, &b));
    EXPECT_EQ(state_history[3].steps[a], 0);
    EXPECT_EQ(state_history[3].steps[b], 4);
    add_state_to_history(4, marked(1), 40);
    ASSERT_TRUE(history_bracket(4, 7, &a, &b));
    EXPECT_EQ(a, b);
    EXPECT_FALSE(history_bracket(5, 7, &a, &b));
}

TEST_F(History, AFullRingDropsItsOldestAndSlotsOutsideTheTableAreRefused)
{
    for (int i = 0; i < 200; i++) add_state_to_history(0, marked(uint8_t(i)), i * 4);
    std::vector<int> s = steps(0);
    ASSERT_EQ(s.size(), size_t(HISTORY_SIZE));
    EXPECT_EQ(s.front(), 199 * 4);
    EXPECT_EQ(s.back(), (200 - HISTORY_SIZE) * 4);
    EXPECT_EQ(state_history[0].pending, HISTORY_SIZE);
    add_state_to_history(0, marked(7), 2);   // older than everything a full ring holds
    EXPECT_EQ(steps(0).back(), (200 - HISTORY_SIZE) * 4);
    // Out of order into a full ring: the oldest goes.
    add_state_to_history(0, marked(7), 199 * 4 - 2);
    s = steps(0);
    EXPECT_EQ(s[1], 199 * 4 - 2);
    EXPECT_EQ(s.back(), (201 - HISTORY_SIZE) * 4);

    MessageCapture messages;
    add_state_to_history(MAX_RIDERS, marked(1), 0);
    add_state_to_history(-1, marked(1), 0);
    EXPECT_EQ(messages.lines(), (std::vector<std::string>{"add_state_to_history: slot out of range",
                                                          "add_state_to_history: slot out of range"}));
}

struct HistoryPose : TwoBikes {
    Bike* bike = nullptr;
    void SetUp() override
    {
        TwoBikes::SetUp();
        bike = copy;
        history_clear();
    }
    RiderSnapshot moved(float dx, float dz)
    {
        bike_translate(live, dx, 0, dz);
        return encode_snapshot(live, track.terrain);
    }
    double frame(int k) { return dBodyGetPosition(bike->bodies[BODY_FRAME])[k]; }
};

// One entry poses the bike there at every step, standing still.
TEST_F(HistoryPose, OneEntryPosesWithZeroVelocity)
{
    RiderSnapshot s = moved(0, 0);
    add_state_to_history(1, s, 100);
    double expected[3];
    snapshot_frame_position(s, track.terrain, expected);
    for (int step : {0, 100, 400}) {
        set_from_history(1, step);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(frame(k), expected[k], 1e-6) << step;
        for (dBodyID body : bike->bodies) EXPECT_NEAR(length3(dBodyGetLinearVel(body)), 0, 1e-9);
    }
}

// 100 steps past the newest entry poses the bike 64 steps past it, the frame moving on in a line at
// the last two entries' speed; between entries it moves with their speed.
TEST_F(HistoryPose, BeyondTheNewestEntryExtrapolatesHalfASecond)
{
    RiderSnapshot a = moved(0, 0);
    RiderSnapshot b = moved(2, -4);   // 2 ft east, 4 ft north in 4 steps
    add_state_to_history(1, a, 96);
    add_state_to_history(1, b, 100);
    double pa[3], pb[3];
    snapshot_frame_position(a, track.terrain, pa);
    snapshot_frame_position(b, track.terrain, pb);
    set_from_history(1, 200);
    EXPECT_NEAR(frame(0), pb[0] + 16 * (pb[0] - pa[0]), 1e-3);
    EXPECT_NEAR(frame(2), pb[2] + 16 * (pb[2] - pa[2]), 1e-3);
    set_from_history(1, 98);
    EXPECT_NEAR(frame(0), (pa[0] + pb[0]) / 2, 1e-3);
    const dReal* v = dBodyGetLinearVel(bike->bodies[BODY_FRAME]);
    EXPECT_NEAR(v[0], (pb[0] - pa[0]) / (4 * SIM_STEP), 0.01);
    EXPECT_NEAR(v[2], (pb[2] - pa[2]) / (4 * SIM_STEP), 0.01);
}

TEST_F(HistoryPose, ReplayedRidersHideOneSecondOutsideTheirEntries)
{
    EXPECT_TRUE(rider_hidden(1));   // empty ring
    EXPECT_FALSE(rider_hidden(0));  // a local rider always shows
    EXPECT_TRUE(rider_hidden(7));   // no bike
    add_state_to_history(1, moved(0, 0), 1000);
    add_state_to_history(1, moved(0, 0), 1004);
    struct Case {
        int step;
        bool hidden;
    } cases[] = {{871, true}, {872, false}, {1002, false}, {1132, false}, {1133, true}};
    for (const Case& c : cases) {
        race.race_step = c.step;
        EXPECT_EQ(rider_hidden(1), c.hidden) << c.step;
    }
}

}  // namespace
