#include "physics/shape_collide.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "content/shape.h"
#include "content/terrain.h"
#include "physics/world.h"

namespace {

struct ShapeCollideTest : ::testing::Test {
    ShapeSphere ball{{0, 0, 0}, 1.0, 0.8, 5000, 100};
    ShapeData data;
    void SetUp() override
    {
        physics_library_init();
        physics_world_create();
        data.name = "ball";
        data.spheres = &ball;
        data.count = 1;
        data.bounding_radius = 1;
    }
    void TearDown() override
    {
        physics_world_destroy();
        physics_library_close();
    }
    // Level ground 16 ft square at height y, with points grid points a side.
    static void square_ground(Terrain* t, int points, float y)
    {
        t->tile_bits = 2;
        t->tiles_per_side = 4;
        t->points_per_side = points;
        t->spacing = 16.0 / (points - 1);
        t->extent = 16;
        t->heights.assign(size_t(points) * size_t(points), y);
    }
    dBodyID body_at(double x, double y, double z)
    {
        dBodyID b = dBodyCreate(physics.world);
        dBodySetPosition(b, x, y, z);
        return b;
    }
};

TEST_F(ShapeCollideTest, SpherePairModes)
{
    dBodyID a = body_at(0, 0, 0), b = body_at(1.5, 0, 0);
    double ca[3] = {0, 0, 0}, cb[3] = {1.5, 0, 0}, far[3] = {2.0, 0, 0};
    ShapeSphere other = ball;
    other.stiffness = 2000;
    EXPECT_FALSE(sphere_sphere_contact({&ball, ca, a}, {&other, far, b}, CONTACT_JOINT));   // touching is not overlapping

    EXPECT_TRUE(sphere_sphere_contact({&ball, ca, a}, {&other, cb, b}, CONTACT_TEST));
    EXPECT_EQ(dBodyGetNumJoints(a), 0);
    EXPECT_TRUE(sphere_sphere_contact({&ball, ca, a}, {&other, cb, b}, CONTACT_JOINT));
    EXPECT_EQ(dBodyGetNumJoints(a), 1);
    dJointGroupEmpty(physics.contacts);

    // Force: the softer stiffness times the depth, pushing the two apart (B towards +x).
    dBodySetLinearVel(a, 0, 0, 0);
    EXPECT_TRUE(sphere_sphere_contact({&ball, ca, a}, {&other, cb, b}, CONTACT_FORCE));
    EXPECT_NEAR(dBodyGetForce(b)[0], 0.5 * 2000, 1e-9);
    EXPECT_NEAR(dBodyGetForce(a)[0], -0.5 * 2000, 1e-9);
    // Closing speed adds damping; the force is limited to 1000.
    dBodySetForce(a, 0, 0, 0);
    dBodySetForce(b, 0, 0, 0);
    dBodySetLinearVel(a, 10, 0, 0);
    sphere_sphere_contact({&ball, ca, a}, {&other, cb, b}, CONTACT_FORCE);
    EXPECT_NEAR(dBodyGetForce(b)[0], 1000, 1e-9);
}

TEST_F(ShapeCollideTest, CoincidentCentresPushUp)
{
    dBodyID a = body_at(0, 0, 0), b = body_at(0, 0, 0);
    double c[3] = {0, 0, 0};
    EXPECT_TRUE(sphere_sphere_contact({&ball, c, a}, {&ball, c, b}, CONTACT_FORCE));
    const dReal* f = dBodyGetForce(b);
    EXPECT_DOUBLE_EQ(f[0], 0);
    EXPECT_GT(f[1], 0);
    EXPECT_TRUE(std::isfinite(f[1]));
}

TEST_F(ShapeCollideTest, ShapesAndGround)
{
    Shape* s1 = shape_instance(&data);
    Shape* s2 = shape_instance(&data);
    dBodyID a = body_at(0, 5, 0), b = body_at(1.8, 5, 0);
    EXPECT_TRUE(shape_shape_collide(s1, shape_pose_of(a), a, s2, shape_pose_of(b), b, CONTACT_JOINT));
    dBodySetPosition(b, 2.5, 5, 0);
    EXPECT_FALSE(shape_shape_collide(s1, shape_pose_of(a), a, s2, shape_pose_of(b), b, CONTACT_JOINT));

    Terrain t;
    square_ground(&t, 9, 4.5f);
    int before = dBodyGetNumJoints(a);
    EXPECT_TRUE(shape_ground_collide(s1, a, &t));   // the ball's bottom is half a foot under the ground
    EXPECT_EQ(dBodyGetNumJoints(a), before + 1);
    dBodySetPosition(a, 0, 6, 0);
    EXPECT_FALSE(shape_ground_collide(s1, a, &t));
    shape_free(s1);
    shape_free(s2);
}

// A rod of five spheres, 2 ft apart, over flat ground with low square tables raised under some of
// them: exactly the spheres over a table touch the ground, at either end of the rod or in its middle.
TEST_F(ShapeCollideTest, OnlyTheSpheresOverATableTouch)
{
    ShapeSphere rod[5];
    for (int i = 0; i < 5; i++) rod[i] = {{2.0f * float(i - 2), 0, 0}, 1.0, 0.8, 5000, 100};
    ShapeData long_data;
    long_data.name = "rod";
    long_data.spheres = rod;
    long_data.count = 5;
    long_data.bounding_radius = 5;
    Terrain t;
    struct Case {
        std::vector<int> raised;   // columns of the tables' centres, on row 8
        int touching;
    };
    const Case cases[] = {{{}, 0}, {{12}, 1}, {{4}, 1}, {{8}, 1}, {{4, 12}, 2}, {{15}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.raised.size() << " raised, first at " << (c.raised.empty() ? -1 : c.raised[0]));
        square_ground(&t, 17, 0.0f);
        for (int column : c.raised)   // 3 by 3 grid points raised to 1 ft
            for (int dk = -1; dk <= 1; dk++)
                for (int di = -1; di <= 1; di++) t.heights[size_t(8 + dk) * 17 + size_t(column + di)] = 1.0f;
        Shape* s = shape_instance(&long_data);
        dBodyID body = body_at(8, 1.5, 8);   // sphere bottoms half a foot above the flat ground
        int before = dBodyGetNumJoints(body);
        EXPECT_EQ(shape_ground_collide(s, body, &t), c.touching > 0);
        EXPECT_EQ(dBodyGetNumJoints(body) - before, c.touching);
        dJointGroupEmpty(physics.contacts);
        dBodyDestroy(body);
        shape_free(s);
    }
}

}  // namespace
