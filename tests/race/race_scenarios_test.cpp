// Whole races on the generated tracks: forty riders launched together from the outdoor track's gate
// meet each other without anyone sinking into the ground or flying off; full fields of 160 stand on
// every track; erosion off leaves the ground alone.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/settings.h"
#include "common/maths.h"
#include "content/terrain.h"
#include "physics/bike.h"
#include "physics/controls.h"
#include "race/race_fixture.h"
#include "race/world_tick.h"

namespace {

using RaceScenario = GameRaceTest;

struct Bounds {
    float lowest = 1e9f;      // frame height above the ground
    float highest = -1e9f;
    float fastest = 0;        // ft/s
    bool finite = true;
};

void measure(Bounds* b)
{
    for (const Rider& r : rider_table) {
        if (!r.bike) continue;
        const dReal* p = dBodyGetPosition(r.bike->bodies[BODY_FRAME]);
        const dReal* v = dBodyGetLinearVel(r.bike->bodies[BODY_FRAME]);
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
            b->finite = false;
            continue;
        }
        float above = float(p[1]) - terrain_height_at(track.terrain, float(p[0]), float(p[2]));
        b->lowest = std::min(b->lowest, above);
        b->highest = std::max(b->highest, above);
        b->fastest = std::max(b->fastest, float(length3(v)));
    }
}

TEST_F(RaceScenario, FortyRidersLaunchedTogetherCollideAndStayOnTheGround)
{
    codes[0] = SLOT_HUMAN;
    ASSERT_EQ(start("valley", 128), 1);
    for (int i = 1; i < 40; i++) ASSERT_EQ(race_add_local_rider(i), 1) << i;
    std::vector<float> heights = track.terrain->heights;
    Bounds b;
    int contacts = 0;
    for (int step = 0; step < 6 * 128; step++) {
        Controls c{};
        if (race_step <= 128) c.clutch_lever = 1;
        else c.throttle = 1;
        c.shift = (race_step > 320 && race_step < 330) ? 1.0f : 0.0f;
        for (int i = 0; i < 40; i++) apply_controls(rider_table[i].bike, c);
        world_tick();
        measure(&b);
        for (int i = 0; i < 40; i++) contacts += rider_table[i].bike->last_bike_contact_step == race_step - 1;
    }
    EXPECT_TRUE(b.finite);
    EXPECT_GT(contacts, 0);             // the second row runs into the first
    EXPECT_GT(b.lowest, 0.5f);          // no frame reaches down into the ground
    EXPECT_LT(b.highest, 12.0f);        // nobody is thrown into the air
    EXPECT_LT(b.fastest, 90 * MPH_TO_FTS);
    EXPECT_GT(b.fastest, 25 * MPH_TO_FTS);
    EXPECT_EQ(track.terrain->heights, heights);   // erosion off: the ground never changes
}

TEST_F(RaceScenario, FullFieldsStandOnEveryTrack)
{
    for (int i = 0; i < MAX_RIDERS; i++) codes[i] = SLOT_ROBOT;
    for (const char* name : {"testpad", "arena", "valley"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(start(name), 1);
        EXPECT_EQ(riders_count(), MAX_RIDERS);
        Bounds b;
        for (int step = 0; step < 64; step++) world_tick();
        measure(&b);
        EXPECT_TRUE(b.finite);
        EXPECT_GT(b.lowest, 0.5f);
        EXPECT_LT(b.highest, 6.0f);
        EXPECT_LT(b.fastest, 15.0f);   // settling onto the ground, some rolling on slopes: no explosion
    }
}

}  // namespace
