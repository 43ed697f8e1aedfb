// Bikes on a track of the generated game data (build/game): every model assembles at the starting
// gate, and a dropped bike lands on its wheels and stays on the ground.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "content/datafile.h"
#include "content/model.h"
#include "content/shape.h"
#include "content/terrain.h"
#include "content/texture.h"
#include "content/track.h"
#include "content/track_objects.h"
#include "physics/bike.h"
#include "physics/bike_collide.h"
#include "physics/physics_step.h"
#include "physics/statue_buckets.h"
#include "physics/world.h"
#include "support/game_world.h"

namespace {

struct GeneratedTrackBikes : GameWorldTest {
    void SetUp() override
    {
        GameWorldTest::SetUp();
        ASSERT_EQ(track_load("testpad"), 1);
        statue_buckets_rebuild();
    }
    // Clearance of a wheel's axle above the ground.
    static float clearance(const Bike* b, int w)
    {
        const dReal* c = dBodyGetPosition(b->wheels[w].body);
        return float(c[1]) - terrain_height_at(track.terrain, float(c[0]), float(c[2]));
    }
};

TEST_F(GeneratedTrackBikes, EveryModelAssemblesAtTheStartingGate)
{
    const TimingData& t = track_objects.timing;
    ASSERT_GT(t.slot_count, 0);
    for (int i = 0; i < BIKE_TABLE_SIZE; i++) {
        const BikeInfo& info = bike_table[size_t(i)];
        SCOPED_TRACE(info.name);
        Bike* b = bike_create(info.name, 0, "7", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_STREQ(b->info.name, info.name);
        const StartSlot& slot = t.slots[i % t.slot_count];
        bike_drop(b, track.terrain, slot.x, slot.z, slot.angle);
        EXPECT_FALSE(bike_touches_ground(b, track.terrain));
        dJointGroupEmpty(physics.contacts);
        // Standing clear, but only just: a tyre reaches to within a quarter foot of the ground.
        float low = std::min(clearance(b, 0) - b->info.front_ring_radius - b->info.front_tube_radius,
                             clearance(b, 1) - b->info.rear_ring_radius - b->info.rear_tube_radius);
        EXPECT_GE(low, -0.01f);
        EXPECT_LT(low, 0.3f);
        bike_destroy(b);
    }
}

TEST_F(GeneratedTrackBikes, DroppedBikeLandsOnItsWheelsAndStaysOnTheGround)
{
    const StartSlot& slot = track_objects.timing.slots[0];
    Bike* b = bike_create("yz250f(2017)", 0, "7", nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(b, nullptr);
    bike_drop(b, track.terrain, slot.x, slot.z, slot.angle);
    bike_translate(b, 0, 1.5f, 0);
    bool first_touch_checked = false;
    float worst = 1e9f;
    for (int step = 0; step < 3 * 128; step++) {
        bike_track_collide(b, track.terrain);
        bool wheel = b->wheels[0].contact_depth > 0 || b->wheels[1].contact_depth > 0;
        if (!first_touch_checked && wheel) {
            first_touch_checked = true;
            EXPECT_EQ(b->settled, 0);   // nothing but the wheels (and perhaps the frame) touched
        }
        physics_integrate();
        worst = std::min({worst, clearance(b, 0), clearance(b, 1)});
    }
    EXPECT_TRUE(first_touch_checked);
    EXPECT_GT(worst, 0.5f * b->info.front_tube_radius);
    bike_destroy(b);
}

}  // namespace
