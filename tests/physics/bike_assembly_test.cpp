/*
 * Checks what bike_create builds and how the bike's lifecycle calls change it. It covers the
 * model-name fallbacks, body masses and inertias, joint types, anchors and stops, reset, setup
 * defaults, textures and plate colours, and allocation balance across every model in bike_table.
 * Each test runs in a fresh physics world and data folder with the log captured, all from
 * BikeWorldTest. Bikes are built with bike_create and always released with bike_destroy before
 * TearDown frees the world and the content caches. Physical checks step the shared world with
 * dWorldStep and compare body positions against the BikeInfo rest coordinates.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "common/alloc.h"
#include "common/maths.h"
#include "physics/generic_shapes.h"
#include "support/track_fixture.h"
#include "physics/bike_fixture.h"

namespace {

struct BikeAssemblyTest : BikeWorldTest {};

// Reads the body's ODE mass record and returns only its total mass, ignoring centre and inertia.
double body_mass(dBodyID body)
{
    dMass m;
    dBodyGetMass(body, &m);
    return m.mass;
}

// Compares the first three components of an ODE vector or matrix row; the default tolerance of
// 1e-5 suits single-precision geometry.
void expect_vec(const dReal* v, float x, float y, float z, double tol = 1e-5)
{
    EXPECT_NEAR(v[0], x, tol);
    EXPECT_NEAR(v[1], y, tol);
    EXPECT_NEAR(v[2], z, tol);
}

void expect_unit_along(const dReal* v, float x, float y, float z)
{
    // The expected direction is normalised in double first, so axis checks pass for any positive
    // scaling of the given vector.
    double n = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
    expect_vec(v, float(x / n), float(y / n), float(z / n));
}

TEST_F(BikeAssemblyTest, FallbackNamesAreLoggedAndAlwaysBuild)
{
    // Each case gives the requested name, the BikeInfo name expected after fallback, and the exact
    // log line, or null when nothing should be logged.
    struct Case {
        const char* requested;
        const char* chosen;
        const char* logged;
    } cases[] = {
        {"yz125", "yz125", nullptr},
        {"yz125(1999)", "cr125", "bike info for 'yz125(1999)' not found using 'cr125' instead"},
        {"my125special", "cr125", "bike info for 'my125special' not found using 'cr125' instead"},
        {"cbr600", "kx250f(2018)", "bike info for 'cbr600' not found using 'kx250f(2018)' instead"},
        {"", "kx250f(2018)", "bike info for '' not found using 'kx250f(2018)' instead"},
        {"a-very-long-model-name-indeed", "kx250f(2018)",
         "bike info for 'a-very-long-model-na' not found using 'kx250f(2018)' instead"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        Bike* bike = bike_create(c.requested, 3, "12", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(bike, nullptr);
        EXPECT_STREQ(bike->info.name, c.chosen);
        // The rider index passed to bike_create is stored unchanged, even when the model name fell
        // back.
        EXPECT_EQ(bike->rider, 3);
        if (c.logged) {
            EXPECT_TRUE(logged(c.logged)) << log_text();
        }
        bike_destroy(bike);
    }
    // A null name resolves to the same default entry as an empty or unknown one.
    EXPECT_STREQ(bike_info_lookup(nullptr)->name, "kx250f(2018)");
    // An exact table match must log nothing, so no fallback line for yz125 may appear.
    EXPECT_EQ(log_text().find("'yz125' not found"), std::string::npos);
}

TEST_F(BikeAssemblyTest, MassesAreThePartsAsBuilt)
{
    Bike* bike = bike_create("450sxf(2018)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(bike, nullptr);
    const BikeInfo& b = bike->info;
    // The frame carries two thirds of the rider's mass and the rider body the remaining third, so
    // the two together still weigh frame_mass + rider_mass.
    double frame = b.frame_mass + b.rider_mass * 2.0 / 3;
    double rider = b.rider_mass / 3.0;
    double front = b.front_hub_mass + b.front_tyre_mass;
    double rear = b.rear_hub_mass + b.rear_tyre_mass;
    // The upper and lower fork bodies each get the full fork_mass rather than half of it.
    double fork = b.fork_mass;                 // each of the two fork bodies
    double swingarm = 2.0 * b.swingarm_mass;   // two bars of the swingarm mass each
    EXPECT_NEAR(body_mass(bike->bodies[BODY_FRAME]), frame, 1e-5);
    EXPECT_NEAR(body_mass(bike->bodies[BODY_RIDER]), rider, 1e-5);
    EXPECT_NEAR(body_mass(bike->bodies[BODY_FRONT_WHEEL]), front, 1e-5);
    EXPECT_NEAR(body_mass(bike->bodies[BODY_REAR_WHEEL]), rear, 1e-5);
    EXPECT_NEAR(body_mass(bike->bodies[BODY_FORK_UPPER]), fork, 1e-5);
    EXPECT_NEAR(body_mass(bike->bodies[BODY_FORK_LOWER]), fork, 1e-5);
    EXPECT_NEAR(body_mass(bike->bodies[BODY_SWINGARM]), swingarm, 1e-5);
    // The total is the sum of the seven bodies, counting the fork twice; the looser tolerance
    // covers float rounding in the accumulated sum.
    EXPECT_NEAR(bike->total_mass, frame + rider + front + rear + 2 * fork + swingarm, 1e-4);

    // A wheel spins about its axle: hub sphere plus sixteen tyre spheres on the ring.
    dMass m;
    dBodyGetMass(bike->bodies[BODY_FRONT_WHEEL], &m);
    double r = b.front_tube_radius, ring = b.front_ring_radius;
    // The hub is a solid sphere (0.4·m·r²). Each tyre sphere sits at distance ring from the x
    // axle, so by the parallel-axis rule the tyre adds tyre_mass·(0.4·r² + ring²) whatever the
    // count of spheres.
    double ixx = 0.4 * b.front_hub_mass * b.front_hub_radius * b.front_hub_radius + b.front_tyre_mass * (0.4 * r * r + ring * ring);
    EXPECT_NEAR(m.I[0], ixx, 1e-5);
    EXPECT_NEAR(m.I[5], m.I[10], 1e-5);   // symmetric about the axle
    EXPECT_NEAR(m.I[1], 0, 1e-6);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(m.c[k], 0, 1e-9);

    // The fork legs lie along the steering axis: it is a principal axis of their inertia.
    dBodyGetMass(bike->bodies[BODY_FORK_UPPER], &m);
    // The steering axis runs in the y-z plane, from the lower fork point up to the steering head.
    double ax[3] = {0, b.steering_head[1] - b.fork_lower[1], b.steering_head[2] - b.fork_lower[2]};
    double iax[3] = {m.I[0] * ax[0] + m.I[1] * ax[1] + m.I[2] * ax[2], m.I[4] * ax[0] + m.I[5] * ax[1] + m.I[6] * ax[2],
                     m.I[8] * ax[0] + m.I[9] * ax[1] + m.I[10] * ax[2]};
    // If ax is a principal axis, I·ax is parallel to ax; in the y-z plane that means their 2D
    // cross product is zero.
    EXPECT_NEAR(iax[1] * ax[2] - iax[2] * ax[1], 0, 1e-6);
    EXPECT_NE(m.I[6], 0);   // turned: y and z are coupled
    // The swingarm bars run from the pivot to the rear axle.
    dBodyGetMass(bike->bodies[BODY_SWINGARM], &m);
    double sw[3] = {0, b.rear_wheel[1] - b.swingarm_pivot[1], b.rear_wheel[2] - b.swingarm_pivot[2]};
    // The x row is skipped because the swingarm direction has no x component, so only the y-z
    // coupling matters here.
    double isw[3] = {0, m.I[5] * sw[1] + m.I[6] * sw[2], m.I[9] * sw[1] + m.I[10] * sw[2]};
    EXPECT_NEAR(isw[1] * sw[2] - isw[2] * sw[1], 0, 1e-6);
    bike_destroy(bike);

    // Lighter classes weigh less.
    Bike* fifty = bike_create("rs50cr", 0, "1", nullptr, nullptr, nullptr, nullptr);
    // The total of the 450 computed above serves as the bound, so the 50cc entry must come out
    // lighter.
    EXPECT_LT(fifty->total_mass, float(frame + rider + front + rear + 2 * fork + swingarm));
    bike_destroy(fifty);
}

TEST_F(BikeAssemblyTest, JointsConnectTheRightBodiesAtTheirAnchors)
{
    Bike* bike = bike_create("kx450f(2017)", 0, "7", nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(bike, nullptr);
    const BikeInfo& b = bike->info;
    dBodyID* body = bike->bodies;
    dJointID* j = bike->joints;
    struct Link {
        BikeJoint joint;
        int type;
        BikeBody first, second;
    } links[] = {
        {JOINT_FRONT_AXLE, dJointTypeHinge, BODY_FORK_LOWER, BODY_FRONT_WHEEL},
        {JOINT_REAR_AXLE, dJointTypeHinge, BODY_SWINGARM, BODY_REAR_WHEEL},
        {JOINT_STEERING, dJointTypeHinge, BODY_FORK_UPPER, BODY_FRAME},
        {JOINT_FORK, dJointTypeSlider, BODY_FORK_UPPER, BODY_FORK_LOWER},
        {JOINT_SWINGARM, dJointTypeHinge, BODY_SWINGARM, BODY_FRAME},
        {JOINT_RIDER_MOUNT, dJointTypeHinge2, BODY_RIDER, BODY_FRAME},
    };
    // Body 0 and body 1 of each joint must be in this order, because ODE measures hinge angles and
    // slider positions from body 0 relative to body 1.
    for (const Link& l : links) {
        SCOPED_TRACE(l.joint);
        EXPECT_EQ(dJointGetType(j[l.joint]), l.type);
        EXPECT_EQ(dJointGetBody(j[l.joint], 0), body[l.first]);
        EXPECT_EQ(dJointGetBody(j[l.joint], 1), body[l.second]);
        // Each joint reports its forces into its own slot of bike->joint_feedback, indexed by the
        // same joint enum.
        EXPECT_EQ(dJointGetFeedback(j[l.joint]), &bike->joint_feedback[l.joint]);
    }

    dVector3 v;
    dJointGetHingeAnchor(j[JOINT_FRONT_AXLE], v);
    expect_vec(v, b.front_wheel[0], b.front_wheel[1], b.front_wheel[2]);
    dJointGetHingeAxis(j[JOINT_FRONT_AXLE], v);
    expect_vec(v, 1, 0, 0);
    dJointGetHingeAnchor(j[JOINT_REAR_AXLE], v);
    expect_vec(v, b.rear_wheel[0], b.rear_wheel[1], b.rear_wheel[2]);
    dJointGetHingeAnchor(j[JOINT_SWINGARM], v);
    expect_vec(v, b.swingarm_pivot[0], b.swingarm_pivot[1], b.swingarm_pivot[2]);
    dJointGetHingeAxis(j[JOINT_SWINGARM], v);
    expect_vec(v, 1, 0, 0);
    dJointGetHingeAnchor(j[JOINT_STEERING], v);
    expect_vec(v, b.steering_head[0], b.steering_head[1], b.steering_head[2]);
    dJointGetHingeAxis(j[JOINT_STEERING], v);
    expect_unit_along(v, 0, 2.9f - 1.77f, 2.16f - 1.59f);
    dJointGetSliderAxis(j[JOINT_FORK], v);
    expect_unit_along(v, 0, 2.9f - 1.77f, 2.16f - 1.59f);
    dJointGetHinge2Anchor(j[JOINT_RIDER_MOUNT], v);
    expect_vec(v, 0, b.rider_centre[1], -50, 1e-4);
    dJointGetHinge2Axis1(j[JOINT_RIDER_MOUNT], v);
    expect_unit_along(v, 0, 1, 1);
    dJointGetHinge2Axis2(j[JOINT_RIDER_MOUNT], v);
    expect_vec(v, 1, 0, 0);

    EXPECT_FLOAT_EQ(dJointGetHingeParam(j[JOINT_STEERING], dParamLoStop), -PI / 4);
    EXPECT_FLOAT_EQ(dJointGetHingeParam(j[JOINT_STEERING], dParamHiStop), PI / 4);
    // The fork and the swingarm can only compress: rest is the upper stop (0), and full travel is
    // the lower stop.
    EXPECT_FLOAT_EQ(dJointGetSliderParam(j[JOINT_FORK], dParamLoStop), -b.fork_travel);
    EXPECT_EQ(dJointGetSliderParam(j[JOINT_FORK], dParamHiStop), 0);
    EXPECT_EQ(dJointGetSliderParam(j[JOINT_FORK], dParamBounce), 0);
    EXPECT_FLOAT_EQ(dJointGetHingeParam(j[JOINT_SWINGARM], dParamLoStop), -b.swingarm_travel);
    EXPECT_EQ(dJointGetHingeParam(j[JOINT_SWINGARM], dParamHiStop), 0);
    // Equal zero stops on the rider mount lock its first axis at rest.
    EXPECT_EQ(dJointGetHinge2Param(j[JOINT_RIDER_MOUNT], dParamLoStop), 0);
    EXPECT_EQ(dJointGetHinge2Param(j[JOINT_RIDER_MOUNT], dParamHiStop), 0);

    // At rest every joint reads zero, and the wheels turn freely in finite-rotation mode.
    EXPECT_NEAR(dJointGetHingeAngle(j[JOINT_STEERING]), 0, 1e-9);
    EXPECT_NEAR(dJointGetSliderPosition(j[JOINT_FORK]), 0, 1e-9);
    EXPECT_NEAR(dJointGetHingeAngle(j[JOINT_SWINGARM]), 0, 1e-9);
    // Finite-rotation mode is set on both wheel bodies, where fast spin would otherwise distort
    // the integrated rotation.
    EXPECT_EQ(dBodyGetFiniteRotationMode(body[BODY_FRONT_WHEEL]), 1);
    EXPECT_EQ(dBodyGetFiniteRotationMode(body[BODY_REAR_WHEEL]), 1);
    // wheels[0] is the front wheel and wheels[1] the rear; the axle is the local x axis.
    EXPECT_EQ(bike->wheels[0].body, body[BODY_FRONT_WHEEL]);
    EXPECT_EQ(bike->wheels[1].ring_radius, b.rear_ring_radius);
    EXPECT_EQ(bike->wheels[0].axle[0], 1);

    // Consistent anchors hold the bike together: a free fall keeps every body where it was relative
    // to the frame.
    for (int step = 0; step < 64; step++) dWorldStep(physics.world, SIM_STEP);
    const dReal* frame = dBodyGetPosition(body[BODY_FRAME]);
    // The array is indexed by body index i below, so its order must follow bike->bodies.
    const float* rest[BIKE_BODIES] = {b.frame_centre, b.front_wheel, b.rear_wheel, b.steering_head,
                                      b.fork_lower, b.swingarm_centre, b.rider_centre};
    // With semi-implicit Euler, step k moves the body by k·32·dt², so 64 steps drop it by
    // 32·dt²·(64·65/2), that is 2080·32·dt².
    EXPECT_NEAR(frame[1], b.frame_centre[1] - 32 * SIM_STEP * SIM_STEP * 64 * 65 / 2, 1e-3);   // 64 steps of semi-implicit Euler
    for (int i = 0; i < BIKE_BODIES; i++) {
        const dReal* p = dBodyGetPosition(body[i]);
        // If any anchor disagreed with its body's rest position, the joint would pull the bodies
        // together during the fall and these offsets would drift past 2e-3.
        for (int k = 0; k < 3; k++) EXPECT_NEAR(p[k] - frame[k], rest[i][k] - b.frame_centre[k], 2e-3) << i << " " << k;
    }
    bike_destroy(bike);
}

TEST_F(BikeAssemblyTest, ResetSeatsTheRiderAndClearsTheRunningState)
{
    Bike* bike = bike_create("yz250f(2017)", 5, "42", nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(bike, nullptr);
    const BikeInfo& b = bike->info;
    // Make a mess: a crashed, detached rider far away, a spinning frame, inputs, race progress.
    dJointAttach(bike->joints[JOINT_RIDER_MOUNT], nullptr, nullptr);
    dBodySetPosition(bike->bodies[BODY_RIDER], 30, -4, 12);
    dBodySetLinearVel(bike->bodies[BODY_FRAME], 5, 6, 7);
    dBodySetAngularVel(bike->bodies[BODY_REAR_WHEEL], 40, 0, 0);
    dBodyAddForce(bike->bodies[BODY_FRAME], 100, 0, 0);
    bike->crash_countdown = 300;
    bike->crash_count = 4;
    bike->in.throttle = 1;
    bike->in.gear = 3;
    bike->engine_speed = 900;
    bike->land_damping_gain = 2;
    bike->no_crash_timer = -40;
    bike->last_bike_contact_step = 99;
    bike->velocity_ring[2][1] = -9;
    bike->joint_feedback[JOINT_FORK].f1[1] = 3;
    bike->erosion[1].point_count = 7;
    bike->wheels[0].contact_depth = 0.1f;
    bike->gate_progress = 9;
    growlist_push(&bike->gate_times, 1234);
    // Deactivating disables every body, so the later checks also show that reset re-enables them
    // and sets activity back to 1.
    bike_deactivate(bike);

    bike_reset(bike);
    const dReal* rider = dBodyGetPosition(bike->bodies[BODY_RIDER]);
    expect_vec(rider, b.rider_centre[0], b.rider_centre[1], b.rider_centre[2]);
    const dReal* r = dBodyGetRotation(bike->bodies[BODY_RIDER]);
    // ODE rotations are 3x4, so r and r + 4 are the first two rows; checking both against identity
    // shows the rider is upright.
    expect_vec(r, 1, 0, 0);
    expect_vec(r + 4, 0, 1, 0);
    EXPECT_EQ(dJointGetBody(bike->joints[JOINT_RIDER_MOUNT], 0), bike->bodies[BODY_RIDER]);
    EXPECT_EQ(dJointGetBody(bike->joints[JOINT_RIDER_MOUNT], 1), bike->bodies[BODY_FRAME]);
    for (dBodyID body : bike->bodies) {
        expect_vec(dBodyGetLinearVel(body), 0, 0, 0);
        expect_vec(dBodyGetAngularVel(body), 0, 0, 0);
        expect_vec(dBodyGetForce(body), 0, 0, 0);
        EXPECT_TRUE(dBodyIsEnabled(body));
    }
    expect_vec(dBodyGetPosition(bike->bodies[BODY_SWINGARM]), b.swingarm_centre[0], b.swingarm_centre[1], b.swingarm_centre[2]);
    EXPECT_EQ(bike->crash_countdown, 0);
    EXPECT_EQ(bike->crash_count, 0);
    EXPECT_EQ(bike->in.throttle, 0);
    EXPECT_EQ(bike->in.gear, 0);
    EXPECT_EQ(bike->engine_speed, 0);
    // Reset restores the damping gain to 1 rather than 0, and marks the last bike contact as -1,
    // meaning none.
    EXPECT_EQ(bike->land_damping_gain, 1);
    EXPECT_EQ(bike->no_crash_timer, 0);
    EXPECT_EQ(bike->last_bike_contact_step, -1);
    EXPECT_EQ(bike->velocity_ring[2][1], 0);
    EXPECT_EQ(bike->joint_feedback[JOINT_FORK].f1[1], 0);
    EXPECT_EQ(bike->erosion[1].point_count, 0);
    EXPECT_EQ(bike->wheels[0].contact_depth, 0);
    EXPECT_EQ(bike->gate_progress, 0);
    EXPECT_EQ(bike->gate_times.count, 0);
    EXPECT_EQ(bike->activity, 1);

    // The re-made mount holds the seated rider: a free fall keeps him at the seat.
    for (int step = 0; step < 32; step++) dWorldStep(physics.world, SIM_STEP);
    const dReal* frame = dBodyGetPosition(bike->bodies[BODY_FRAME]);
    rider = dBodyGetPosition(bike->bodies[BODY_RIDER]);
    // Only y and z are compared: a seated rider held by the rebuilt mount falls with the frame and
    // keeps the seat offset.
    EXPECT_NEAR(rider[1] - frame[1], b.rider_centre[1] - b.frame_centre[1], 1e-3);
    EXPECT_NEAR(rider[2] - frame[2], b.rider_centre[2] - b.frame_centre[2], 1e-3);
    bike_destroy(bike);
}

TEST_F(BikeAssemblyTest, SetupDefaultsOfAFreshBike)
{
    Bike* bike = bike_create("rs50cr", 0, "1", nullptr, nullptr, nullptr, nullptr);
    const BikeSetup& s = bike->setup;
    const BikeInfo& b = bike->info;
    EXPECT_EQ(s.leveling, 20);
    EXPECT_EQ(s.roll_damping, 60);
    EXPECT_FLOAT_EQ(s.roll_limit_angle, PI / 4);
    EXPECT_FLOAT_EQ(s.restricted_lock, 0.0872665f);
    EXPECT_TRUE(s.front_antilock);
    EXPECT_FALSE(s.rear_antilock);
    EXPECT_FALSE(s.wheelie_aid);
    EXPECT_TRUE(s.stoppie_aid);
    EXPECT_TRUE(s.auto_align);
    EXPECT_FALSE(s.arcade);
    EXPECT_EQ(s.max_dab_speed, 30);
    EXPECT_FLOAT_EQ(s.final_ratio, 55.0f / 12);
    EXPECT_EQ(s.fork_compression, b.fork_hs_compression);
    // The default shock damping is twice the info's high-speed values, while the fork takes its
    // compression unchanged.
    EXPECT_EQ(s.shock_compression, 2 * b.shock_hs_compression);
    EXPECT_EQ(s.shock_rebound, 2 * b.shock_hs_rebound);
    EXPECT_EQ(s.shock_slow_rebound, b.shock_ls_rebound);
    EXPECT_EQ(s.fork_slow_rebound, 0);
    // The spring rate starts midway between the soft and hard limits, and the preload at half its
    // maximum.
    EXPECT_FLOAT_EQ(s.fork_spring_rate, (b.fork_spring_soft + b.fork_spring_hard) / 2);
    EXPECT_FLOAT_EQ(s.shock_preload, b.shock_preload_most / 2);
    EXPECT_EQ(s.fork_air_gap, b.fork_air_gap_low_oil);
    EXPECT_EQ(s.rider_zdamping, 0.75f);
    EXPECT_FLOAT_EQ(s.rider_mass_distribution, 1.0f / 3);
    bike_destroy(bike);
}

// Every model builds with and without its content on disk and gives back every block it took.
TEST_F(BikeAssemblyTest, EveryModelAssemblesAndFreesWithoutLeaks)
{
    // The generic shapes are written so that models without their own shape files still get every
    // body shape.
    put_generic_shapes();
    // A small track with relief to stand every model on (64 ft across).
    FixtureTrack f;
    f.tile_bits = 4;
    write_fixture_track(game + "tracks/t", f);
    Terrain ground;
    ASSERT_EQ(terrain_load(&ground, "tracks/t"), 1);
    const float start = terrain_grid_height(&ground, 15, 17);   // the sample of the cell at (30, 34)
    int raised = 0;
    // The allocation checker is switched on through the environment and reset, so alloc_live_count
    // counts only from here.
    setenv("LM_CHECK_ALLOC", "1", 1);
    alloc_checker_reset_for_tests();
    // Loading each generic shape once before the baseline puts the cache's own blocks into
    // `before`, so each bike's comparison sees only what that bike took.
    for (const char* name : generic_shape_names) shape_free(shape_get(name));   // cached outside the count
    int before = alloc_live_count();
    for (const BikeInfo& info : bike_table) {
        SCOPED_TRACE(info.name);
        // Missing body and wheel textures, an empty name and a null name all have to build without
        // failing.
        Bike* bike = bike_create(info.name, 0, "123456789", "@missing_body.png", "", nullptr, "@missing_wheels.png");
        ASSERT_NE(bike, nullptr);
        EXPECT_STREQ(bike->info.name, info.name);
        // The nine-digit number is cut to its first seven characters.
        EXPECT_STREQ(bike->number, "1234567");
        for (Shape* s : bike->shapes) EXPECT_NE(s, nullptr);
        EXPECT_EQ(bike->models[BIKE_MODEL_FRAME], nullptr);   // no models on disk: undrawn, not failed
        EXPECT_EQ(bike->bike_texture.base, 0u);
        EXPECT_GT(bike->total_mass, 10);
        EXPECT_GT(alloc_live_count(), before);
        // Each model is dropped at a different heading, 0.3 rad times its table index, so the
        // slope is met from many directions.
        float heading = float(&info - bike_table.data()) * 0.3f;
        float h = bike_drop(bike, &ground, 30, 34, heading);
        EXPECT_FALSE(bike_touches_ground(bike, &ground));
        // bike_drop raises the bike from the cell's sample height in whole 0.25 steps; the
        // remainder must be exactly zero.
        EXPECT_EQ(std::fmod(h - start, 0.25f), 0);
        if (h > start) {
            raised++;
            // Lowering by one step must make the bike touch the ground, which shows that the drop
            // chose the lowest clear height.
            bike_translate(bike, 0, -0.25f, 0);   // the last step up was needed
            EXPECT_TRUE(bike_touches_ground(bike, &ground)) << h;
        }
        bike_destroy(bike);
        // Destroying the bike must return the live count to the baseline, so no block survives a
        // create and destroy pair.
        EXPECT_EQ(alloc_live_count(), before);
    }
    unsetenv("LM_CHECK_ALLOC");
    alloc_checker_reset_for_tests();
    terrain_free(&ground);
    EXPECT_GT(raised, 20);   // on this slope most headings need raising
    // Every name in bike_table is found as given, so no fallback line may have been logged.
    EXPECT_FALSE(log_text().find("not found using") != std::string::npos);
}

TEST_F(BikeAssemblyTest, TexturesFallBackAndColourThePlates)
{
    // A 4x4 RGB image of uniform grey; only the text tags differ between the test textures.
    std::vector<uint8_t> px(4 * 4 * 3, 200);
    put("@yz125.png", png_of(4, 4, 3, px, {"[numberbackground:0.5,2,-1] [numberforeground:0,0,1]"}));
    put("@mine.png", png_of(4, 4, 3, px, {"[numberbackground:1,1,0] [numberforeground:bad]"}));
    put("@wheels.png", png_of(4, 4, 3, px));

    // The requested bike texture is absent, so the texture named after the model, "@yz125.png", is
    // used instead.
    Bike* own = bike_create("yz125", 0, "5", nullptr, nullptr, "@absent.png", nullptr);
    EXPECT_NE(own->bike_texture.base, 0u);
    EXPECT_STREQ(texture_name(own->bike_texture.base), "@yz125.png");
    EXPECT_NE(own->wheel_texture.base, 0u);
    EXPECT_EQ(own->head_texture.base, 0u);
    // Plate colours are tag values times 255, clamped to 0..255: 0.5 gives 127.5, 2 gives 255 and
    // -1 gives 0.
    const float bg[3] = {127.5f, 255, 0}, fg[3] = {0, 0, 255};
    for (int k = 0; k < 3; k++) {
        EXPECT_FLOAT_EQ(own->plate_background[k], bg[k]) << k;
        EXPECT_FLOAT_EQ(own->plate_foreground[k], fg[k]) << k;
    }

    Bike* chosen = bike_create("yz125", 1, "5", nullptr, nullptr, "@mine.png", nullptr);
    EXPECT_STREQ(texture_name(chosen->bike_texture.base), "@mine.png");
    // A foreground tag that cannot be parsed leaves all three channels at 0.
    for (int k = 0; k < 3; k++) EXPECT_FLOAT_EQ(chosen->plate_foreground[k], 0) << k;   // unreadable: default black
    EXPECT_FLOAT_EQ(chosen->plate_background[2], 0);

    // cr125 has no texture of its own and none is requested, so there is no texture; a null number
    // becomes "" and the plate background stays 255 in every channel.
    Bike* plain = bike_create("cr125", 2, nullptr, nullptr, nullptr, nullptr, nullptr);   // no paint at all
    EXPECT_EQ(plain->bike_texture.base, 0u);
    EXPECT_STREQ(plain->number, "");
    for (int k = 0; k < 3; k++) EXPECT_EQ(plain->plate_background[k], 255);
    bike_destroy(own);
    bike_destroy(chosen);
    bike_destroy(plain);
}

TEST_F(BikeAssemblyTest, NoWorldNoBike)
{
    // bike_create returns null without a physics world. The world is then created again, because
    // TearDown destroys it.
    physics_world_destroy();
    EXPECT_EQ(bike_create("yz125", 0, "1", nullptr, nullptr, nullptr, nullptr), nullptr);
    physics_world_create();
}

}  // namespace
