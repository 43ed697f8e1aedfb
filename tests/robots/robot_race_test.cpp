// A robot on a bike standing on the proving ground, driven tick by tick without a race around it: the
// reaction to the gate, the stuck and recovery timers, the starting line chosen by position and other
// robots' recent picks, and the plan type by the lead.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "physics/bike_fixture.h"
#include "physics/crash.h"
#include "physics/engine.h"
#include "physics/primitives.h"
#include "physics/world.h"
#include "race/race_clock.h"
#include "race/race_query.h"
#include "robots/line_library.h"
#include "robots/robot.h"
#include "support/ride_loop.h"

namespace {

constexpr int DROP = 13 * 128;

struct RobotRaceTest : BikeWorldTest {
    Terrain ground;
    Bike* bike = nullptr;
    float x0 = 0, z0 = 0;   // where the bike stands, facing -z

    void SetUp() override
    {
        BikeWorldTest::SetUp();
        put_generic_shapes();
        proving_ground(&ground);
        race_state_reset();
        physics.step = StepContext{};
        physics.step.gate_drop_step = DROP;
        robot_race_hooks = RobotRaceHooks{};
        bike = bike_create("kx250f(2018)", 0, "1", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(bike, nullptr);
        bike_drop(bike, &ground, 256, 256, 0);
        const dReal* p = dBodyGetPosition(bike->bodies[BODY_FRAME]);
        x0 = float(p[0]);
        z0 = float(p[2]);
    }
    void TearDown() override
    {
        robot_clear(bike->rider);
        robot_race_hooks = RobotRaceHooks{};
        bike_destroy(bike);
        line_library_free();
        BikeWorldTest::TearDown();
    }
    RobotState& state() { return robot_states[bike->rider]; }
    // A robot with a straight path of n points starting `ahead` ft in front of the bike.
    void robot_with_path(const char* personality, float ahead, int n = 20)
    {
        physics.step.race_step = 0;
        robot_set_personality(bike, personality);
        for (int i = 0; i < n; i++) {
            LinePoint p{x0, 0, z0 - ahead - 10.0f * float(i), 40, 0};
            growlist_push(&bike->robot_path, p);
        }
        state().progress_tick = 30 * 128;   // as the first line choice sets it
    }
    void control_at(int tick)
    {
        physics.step.race_step = tick;
        dBodySetForce(bike->bodies[BODY_FRAME], 0, 0, 0);
        robot_control(bike);
    }
    // An "ash" robot on a long straight path at 70 ft/s, driven `seconds` from 6 s after the drop.
    void riding_straight(int seconds)
    {
        robot_with_path("ash", 20, 400);
        for (LinePoint& p : bike->robot_path) p.speed = 70;
        const int start = DROP + 6 * 128;
        race.race_step = start;
        race.gate_drop_step = DROP;
        state().progress_tick = start;
        for (int tick = start; tick < start + seconds * 128; tick++) {
            physics.step = race_step_context();
            robot_control(bike);
            ride_step(bike, &ground);
        }
    }
};

}  // namespace

// However the random delay falls, a robot lets the clutch out no earlier than its personality's
// minimum reaction after the drop and no later than its maximum; it holds on the brakes until then.
TEST_F(RobotRaceTest, ReactsToTheGateWithinItsPersonalitysDelay)
{
    for (const char* name : {"ash", "cedar"}) {
        SCOPED_TRACE(name);
        const RobotPersonality& p = robot_personalities[robot_personality_index(name)];
        double earliest = 1e9, latest = -1e9;
        for (int race = 0; race < 25; race++) {
            robot_with_path(name, 100);
            int launched = -1;
            for (int tick = 0; tick < DROP + 128 && launched < 0; tick++) {
                control_at(tick);
                if (bike->in.clutch > 0) launched = tick;
                else EXPECT_EQ(bike->in.front_brake, 1) << tick;
            }
            ASSERT_GE(launched, DROP);
            double reaction = (launched - DROP) / 128.0;
            earliest = std::min(earliest, reaction);
            latest = std::max(latest, reaction);
        }
        EXPECT_GE(earliest, p.reaction_min);
        EXPECT_LE(latest, p.reaction_max + 1.0 / 128 + 1e-6);
        EXPECT_LT(earliest, latest);   // the delay is drawn, not fixed
    }
}

// A robot that reaches no path point: normal driving for 3 s, then recovery; pushed (the frame half
// lifted) once 19 s have passed without progress; after 40 s a new target point and a fresh count.
TEST_F(RobotRaceTest, StuckRobotRecoversThenIsPushedThenRetargets)
{
    robot_with_path("ash", 100);
    int start = DROP + 6 * 128;   // after the start procedure
    state().progress_tick = start;
    const float lift = 16 * bike->total_mass;
    struct Case {
        int after;       // ticks after the last progress
        int recovery;
        bool pushed;
    };
    const Case cases[] = {
        {3 * 128, 0, false},        // 3 s: still riding
        {3 * 128 + 1, 3, false},    // just over: recovery
        {19 * 128, 3, false},       // recovering, not yet pushed
        {19 * 128 + 1, 3, true},    // pushed
        {40 * 128, 3, true},
    };
    size_t next = 0;
    for (int tick = start; tick <= start + 40 * 128; tick++) {
        control_at(tick);
        if (next < std::size(cases) && tick - start == cases[next].after) {
            const Case& c = cases[next++];
            SCOPED_TRACE(c.after);
            EXPECT_EQ(state().recovery, c.recovery);
            EXPECT_EQ(dBodyGetForce(bike->bodies[BODY_FRAME])[1] >= lift * 0.999f, c.pushed);
        }
        ASSERT_EQ(state().progress_tick, start) << tick;
    }
    EXPECT_EQ(next, std::size(cases));
    int tick = start + 40 * 128 + 1;
    control_at(tick);
    EXPECT_EQ(state().progress_tick, tick);
    EXPECT_EQ(state().target_index, tick % bike->robot_path.count);
    EXPECT_EQ(state().recovery, 3);
    control_at(tick + 1);
    EXPECT_LT(dBodyGetForce(bike->bodies[BODY_FRAME])[1], lift * 0.5f);   // the count starts again
}

// At the first segment the line starting nearest wins, whichever it is; a second robot choosing within
// 3 s at the same place takes the other of two equally near lines.
TEST_F(RobotRaceTest, StartingLinesByProximityThenByRecency)
{
    line_library_allocate(1, 2);
    // A line from dx ft beside the bike, drifting `spread` ft further aside per point.
    auto put = [&](int slot, float dx, int time, float spread = 0) {
        std::vector<LinePoint> p;
        for (int i = 0; i < 6; i++) p.push_back({x0 + dx + spread * float(i), 0, z0 - 5 - 10.0f * float(i), 40, 0});
        RobotLine& l = line_segment(0)->lines[slot];
        line_set(&l, p.data(), int(p.size()), time, time);
        l.successes = 5;
        l.sum_time1 = 5 * time;
        return l.id;
    };
    int near_slow = put(0, 0, 900);
    int far_fast = put(1, 45, 300);
    const int now = 20 * 128;
    auto choose = [&](float shift_x) {
        physics.step.race_step = now;
        robot_set_personality(bike, "ash");
        dBodyID frame = bike->bodies[BODY_FRAME];
        const dReal* p = dBodyGetPosition(frame);
        dBodySetPosition(frame, x0 + shift_x, p[1], p[2]);
        robot_choose_line(bike, now, 20);
        dBodySetPosition(frame, x0, p[1], p[2]);
        return state().line_ring[0];
    };
    EXPECT_EQ(choose(0), near_slow);
    EXPECT_EQ(choose(45), far_fast);

    // Two equally near lines that part (their ends more than 3 ft apart): the first robot takes the
    // first, the next one at the same moment the other.
    line_reset(&line_segment(0)->lines[1]);
    int twin = put(1, 1, 900, 1);
    line_segment(0)->lines[0].last_picked = line_segment(0)->lines[1].last_picked = 0;
    EXPECT_EQ(choose(0.5f), near_slow);
    EXPECT_EQ(choose(0.5f), twin);
}

// The plan type follows the lead over the second rider: the near type up to the personality's
// threshold, the far type beyond; alone or not leading, the near type.
TEST_F(RobotRaceTest, PlanTypeSwitchesWithTheLead)
{
    static int lead = -1;
    robot_race_hooks.lead_ticks = [](int) { return lead; };
    struct Case {
        const char* personality;
        int lead;
        int type;
    };
    const Case cases[] = {
        {"cedar", -1, 1},   {"cedar", 5 * 128, 1}, {"cedar", 10 * 128, 1}, {"cedar", 10 * 128 + 1, 0},
        {"cedar", 30 * 128, 0}, {"birch", 11 * 128, 1}, {"birch", 2 * 128, 2}, {"ash", 2 * 128, 0},
        {"tester", 30 * 128, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.personality) + " " + std::to_string(c.lead));
        robot_set_personality(bike, c.personality);
        lead = c.lead;
        EXPECT_EQ(robot_plan_type(bike), c.type);
    }
}

// Riding a long straight line recorded at speed: the robot launches, changes up through the gears at
// full throttle and reaches the line's speed; on a line recorded at a cruising speed inside first
// gear's range it changes up at part throttle (short shifting) instead of holding first at high revs.
TEST_F(RobotRaceTest, RidesAStraightInTheGearsARiderWould)
{
    struct Case {
        float line_speed;   // ft/s
        float least_speed;  // ft/s reached
        int least_gear;     // highest gear index reached at least
        float most_rpm;     // highest rpm while cruising on the line's speed
    };
    const Case cases[] = {
        {85, 75, 2, 14000},    // 58 mph: third gear or higher
        {48, 42, 1, 11000},    // 33 mph, first gear's range: cruising in second, below first's revs
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line_speed);
        bike_drop(bike, &ground, 256, 256, 0);
        robot_with_path("ash", 20, 400);
        for (LinePoint& p : bike->robot_path) p.speed = c.line_speed;
        // Past the start procedure: normal driving pulls away from a standstill.
        const int start = DROP + 6 * 128;
        race.race_step = start;
        race.gate_drop_step = DROP;
        state().progress_tick = start;
        float top = 0, cruise_rpm = 0;
        int gear = 0;
        for (int tick = start; tick < start + 35 * 128; tick++) {
            physics.step = race_step_context();
            robot_control(bike);
            ride_step(bike, &ground);
            const dReal* v = dBodyGetLinearVel(bike->bodies[BODY_FRAME]);
            float speed = float(std::hypot(v[0], v[2]));
            top = std::max(top, speed);
            gear = std::max(gear, bike->in.gear);
            if (tick > start + 20 * 128) cruise_rpm = std::max(cruise_rpm, engine_rpm(bike));
        }
        EXPECT_GE(top, c.least_speed);
        EXPECT_LE(top, c.line_speed + 8);
        EXPECT_GE(gear, c.least_gear);
        EXPECT_LE(cruise_rpm, c.most_rpm);
        EXPECT_FALSE(bike_crashed(bike));
    }
}

// A robot whose front wheel is kicked off the ground while the rear drives closes the throttle, so
// that the front comes down, except on the way up a jump, where the throttle carries the bike.
TEST_F(RobotRaceTest, ThrottleClosesWhileOnlyTheRearWheelIsDown)
{
    riding_straight(3);
    ASSERT_GT(bike->wheels[0].contact_depth, 0);
    ASSERT_GT(bike->wheels[1].contact_depth, 0);
    struct Case {
        bool front_down;
        bool jump_ahead;
        bool throttle_open;
    };
    const Case cases[] = {{true, false, true}, {false, false, false}, {false, true, true}};
    float front_depth = bike->wheels[0].contact_depth;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "front down " << c.front_down << ", jump ahead " << c.jump_ahead);
        float u = robot_nearest_path_position(bike);
        for (int i = 0; i < bike->robot_path.count; i++) {
            bool airborne = c.jump_ahead && i >= int(u) + 2 && i < int(u) + 5;
            bike->robot_path[i].speed = airborne ? -70 : 70;
        }
        bike->wheels[0].contact_depth = c.front_down ? front_depth : 0;
        state().throttle_state = 1;
        physics.step = race_step_context();
        robot_control(bike);
        if (c.throttle_open) EXPECT_GT(bike->in.throttle, 0.5f);
        else EXPECT_EQ(bike->in.throttle, 0);
    }
}

// A slow robot whose bike leans well past the lean it wants is falling (pushed over by a rider
// alongside, or too slow for its lean) and puts a foot down; upright, or fast enough to steer the bike
// up, it keeps its feet on the pegs.
TEST_F(RobotRaceTest, FootGoesDownWhenASlowBikeFalls)
{
    riding_straight(2);
    ASSERT_FALSE(bike_crashed(bike));
    dBodyID frame = bike->bodies[BODY_FRAME];
    dQuaternion upright;
    dBodyCopyQuaternion(frame, upright);
    struct Case {
        float speed;   // ft/s, straight ahead
        float lean;    // degrees
        bool dab;
    };
    const Case cases[] = {{10, 0, false}, {10, 45, true}, {10, -45, true}, {12, 20, false}, {25, 45, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.speed << " ft/s, lean " << c.lean);
        dQuaternion roll, q;
        dQFromAxisAndAngle(roll, 0, 0, 1, c.lean * float(M_PI / 180));   // about the frame's own fore-and-aft axis
        dQMultiply0(q, upright, roll);
        dBodySetQuaternion(frame, q);
        dBodySetLinearVel(frame, 0, 0, -c.speed);
        physics.step = race_step_context();
        robot_control(bike);
        EXPECT_NEAR(std::fabs(lean_angle(frame)) * 180 / M_PI, std::fabs(c.lean), 3);
        EXPECT_EQ(bike->in.dab > 0, c.dab);
    }
}
