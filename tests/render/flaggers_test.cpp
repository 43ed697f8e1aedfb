// The lap and gate flaggers on the generated valley: the lap flagger's pictures over a 5-lap race and
// a gate flagger warning while a settled rider is at its gate.
#include <gtest/gtest.h>

#include "content/track.h"
#include "content/track_objects.h"
#include "physics/bike.h"
#include "race/gates.h"
#include "race/race_clock.h"
#include "race/riders.h"
#include "render/flaggers.h"
#include "support/game_world.h"

namespace {

struct FlaggersTest : GameWorldTest {
    Bike* bike = nullptr;
    void SetUp() override
    {
        GameWorldTest::SetUp();
        ASSERT_EQ(track_load("valley"), 1);
        ASSERT_GT(track_objects.timing.normal_lap_count, 0);
        race_state_reset();
        race.laps_to_finish = 5;
        race.race_laps = 5;
        race.halfway_lap = 3;
        bike = bike_create("yz250f(2017)", 0, "1", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(bike, nullptr);
        rider_table[0].bike = bike;
        rider_table[0].kind = RIDER_HUMAN;
    }
    void TearDown() override
    {
        rider_table[0].bike = nullptr;
        race_order_clear();
        bike_destroy(bike);
        race_state_reset();
        GameWorldTest::TearDown();
    }
    int lap_picture_at(int progress)
    {
        bike->gate_progress = progress;
        race_order_update();
        return lap_flagger_picture();
    }
};

TEST_F(FlaggersTest, LapFlaggerOverAFiveLapRace)
{
    struct Case {
        int completed_by_next_gate;   // the lap the leader's next gate completes, minus one
        int picture;                  // 0 plain, 1 halfway, 2 last lap, 3 finished
    } cases[] = {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 2}, {5, 3}};
    for (const Case& c : cases) {
        int progress = c.completed_by_next_gate == 0 ? 0 : lap_finish_position(c.completed_by_next_gate);
        EXPECT_EQ(lap_picture_at(progress), c.picture) << "lap " << c.completed_by_next_gate;
    }
    // Between two lap ends the picture holds.
    EXPECT_EQ(lap_picture_at(lap_finish_position(4) + 1), 2);
}

TEST_F(FlaggersTest, GateFlaggerWarnsWhileASettledRiderIsAtItsGate)
{
    ASSERT_FALSE(track_objects.gate_flaggers.empty());
    const GateFlagger& gf = track_objects.gate_flaggers[0];
    int gate = -1;
    for (int g : gf.gates)
        if (g >= 0) gate = g;
    ASSERT_GE(gate, 0);
    // The first sequence position at that checkpoint.
    const TimingData& t = track_objects.timing;
    int position = -1;
    for (int g = 0; g < t.first_lap_count + t.normal_lap_count && position < 0; g++)
        if ((g < t.first_lap_count ? t.first_lap[g] : t.normal_lap[g - t.first_lap_count]) % LAP_MARKER == gate)
            position = g;
    ASSERT_GE(position, 0);
    bike->gate_progress = position;
    race_order_update();
    const Billboard& b = track_objects.billboards[size_t(gf.billboard)];
    bike->settled = 0;
    flaggers_update(false, MAX_RIDERS);
    EXPECT_EQ(b.texture, gf.textures[0]);
    bike->settled = 1;
    flaggers_update(false, MAX_RIDERS);
    EXPECT_EQ(b.texture, gf.textures[1]);
    bike->finished = 1;   // a finished rider lying there is no danger to the race
    flaggers_update(false, MAX_RIDERS);
    EXPECT_EQ(b.texture, gf.textures[0]);
}

}  // namespace
