// The world tick's passes on a generated track: replayed riders touch the starting gate but nobody
// else; online the local rider meets only remote riders with fresh updates; the false-start hold; the
// suspension telemetry rings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "app/messages.h"
#include "common/log.h"
#include "app/settings.h"
#include "content/track_objects.h"
#include "physics/bike.h"
#include "physics/controls.h"
#include "race/race_fixture.h"
#include "race/starting_gate.h"
#include "race/world_tick.h"

namespace {

struct WorldTick : GameRaceTest {
    // Puts bike b so that its frame stands where rider a's frame stands.
    static void overlap(Bike* b, const Bike* a)
    {
        const dReal* pa = dBodyGetPosition(a->bodies[BODY_FRAME]);
        const dReal* pb = dBodyGetPosition(b->bodies[BODY_FRAME]);
        bike_translate(b, float(pa[0] - pb[0]), float(pa[1] - pb[1]), float(pa[2] - pb[2]));
    }
    static int messages_with(const char* text)
    {
        int n = 0;
        for (const auto& line : message_ring.lines) n += strstr(line, text) != nullptr;
        return n;
    }
};

TEST_F(WorldTick, ReplayedRidersTouchTheGateButNotEachOther)
{
    codes[0] = codes[1] = SLOT_ROBOT;
    ASSERT_EQ(start("testpad"), 1);
    Bike* a = rider_table[0].bike;
    Bike* b = rider_table[1].bike;
    for (int i : {0, 1}) {
        rider_table[i].kind = RIDER_REPLAYED;
        bike_deactivate(rider_table[i].bike);
    }
    overlap(b, a);
    // Bike a straddles its gate's plate.
    const Statue& plate = track_objects.statues[size_t(track_objects.timing.slots[0].statue)];
    const dReal* p = dBodyGetPosition(a->bodies[BODY_FRAME]);
    bike_translate(a, float(plate.x - p[0]), 0, float(plate.z - p[2]));
    int step = race.race_step;
    world_tick();
    EXPECT_EQ(plate.last_touched_step, step);
    EXPECT_EQ(a->last_bike_contact_step, -1);
    EXPECT_EQ(b->last_bike_contact_step, -1);

    // Simulated riders in the same place do meet.
    for (int i : {0, 1}) {
        rider_table[i].kind = RIDER_ROBOT;
        bike_activate(rider_table[i].bike);
    }
    overlap(b, a);
    step = race.race_step;
    world_tick();
    EXPECT_EQ(a->last_bike_contact_step, step);
}

TEST_F(WorldTick, AFallingGateComesToRestAgainstABikeInItsWay)
{
    codes[0] = codes[1] = SLOT_ROBOT;
    ASSERT_EQ(start("testpad", 64), 1);
    // Rider 0 rolls through before the drop and stands where its gate falls; gate 1 falls freely.
    const StartSlot& slot = track_objects.timing.slots[0];
    Bike* bike = rider_table[0].bike;
    bike_drop(bike, track.terrain, slot.x - std::sin(slot.angle) * 5.5f, slot.z - std::cos(slot.angle) * 5.5f, slot.angle);
    while (race.race_step < 64 + 128) world_tick();
    EXPECT_EQ(starting_gate.gates[1].tilt, 0);
    // Resting on the bike: touching it again and again, it stays up for as long as the bike is there.
    const Statue& plate = track_objects.statues[size_t(starting_gate.gates[0].statue)];
    for (int i = 0; i < 128; i++) {
        world_tick();
        ASSERT_GT(starting_gate.gates[0].tilt, 0.1f) << i;
    }
    EXPECT_GE(plate.last_touched_step, race.race_step - 8);
    // Taken away, the gate falls the rest of the way.
    bike_translate(bike, 0, 50, 0);
    for (int i = 0; i < 64; i++) world_tick();
    EXPECT_EQ(starting_gate.gates[0].tilt, 0);
}

TEST_F(WorldTick, OnlineARemoteRiderLaggingASecondPassesThroughTheLocalRider)
{
    codes[0] = SLOT_HUMAN;
    codes[1] = SLOT_ROBOT;
    ASSERT_EQ(start("testpad"), 1);
    net.connected = true;
    net.local_slot = 0;
    net.race_slot = 0;
    Bike* local = rider_table[0].bike;
    Bike* remote = rider_table[1].bike;
    rider_table[1].kind = RIDER_REPLAYED;
    bike_deactivate(remote);
    overlap(remote, local);
    rider_table[1].last_update_step = race.race_step - 128;
    world_tick();
    EXPECT_EQ(local->last_bike_contact_step, -1);
    EXPECT_EQ(remote->activity, 0);

    overlap(remote, local);
    rider_table[1].last_update_step = race.race_step - 127;
    int step = race.race_step;
    world_tick();
    EXPECT_EQ(local->last_bike_contact_step, step);
    EXPECT_GT(remote->activity, 0.25f);   // woken by the touch, fading out from there
    EXPECT_LT(remote->activity, 1.0f);
}

TEST_F(WorldTick, OnlineMovingThreeFeetBeforeTheDropHoldsUntilFifteenSecondsAfterIt)
{
    codes[0] = SLOT_HUMAN;
    ASSERT_EQ(start("testpad", 1000), 1);
    net.connected = true;
    net.local_slot = 0;
    net.race_slot = 0;
    Bike* bike = rider_table[0].bike;
    world_tick();
    EXPECT_EQ(race.false_start.hold, 0);
    EXPECT_EQ(bike->in.dab, 1);   // waiting seated, foot down

    bike_translate(bike, 0, 0, -3.1f);
    int step = race.race_step;
    world_tick();
    EXPECT_EQ(race.false_start.hold, 1920 + 1000 - step);
    EXPECT_EQ(messages_with("15 second false start penalty"), 1);
    for (int i = 0; i < 20; i++) {
        Controls c{};
        c.throttle = 1;
        apply_controls(bike, c);
        world_tick();
        EXPECT_EQ(bike->in.throttle, 0);
        EXPECT_EQ(bike->in.front_brake, 1);
        EXPECT_EQ(bike->in.rear_brake, 1);
        EXPECT_EQ(bike->in.clutch, 0);
        EXPECT_EQ(bike->in.dab, 1);
    }
    EXPECT_EQ(race.false_start.hold, 1920 + 1000 - step - 20);
    EXPECT_EQ(messages_with("15 second false start penalty"), 1);
}

TEST_F(WorldTick, TelemetryRingsStartAgainWhenFull)
{
    codes[0] = SLOT_HUMAN;
    ASSERT_EQ(start("testpad"), 1);
    suspension_telemetry = SuspensionTelemetry{};
    suspension_telemetry.on = true;
    int steps = race.race_step;
    for (int i = 0; i < TELEMETRY_SIZE + 6; i++) world_tick();
    EXPECT_EQ(race.race_step, steps + TELEMETRY_SIZE + 6);
    EXPECT_EQ(suspension_telemetry.write, 6);
    float sum = 0;
    for (int i = 0; i < 6; i++) sum += suspension_telemetry.fork_travel[i] + suspension_telemetry.shock_travel[i];
    EXPECT_GT(sum, 0);   // a bike at rest sags into its springs
    for (int i = 6; i < TELEMETRY_SIZE; i++) ASSERT_EQ(suspension_telemetry.shock_travel[i], 0) << i;
    suspension_telemetry = SuspensionTelemetry{};
}

}  // namespace
