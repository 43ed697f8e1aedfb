#include "physics/ground_contact.h"

#include <gtest/gtest.h>

#include <cmath>

#include "content/terrain.h"

namespace {

// A 9 x 9 grid at 2 ft spacing, flat at height h unless changed.
struct FlatGround {
    Terrain t;
    explicit FlatGround(float h = 0)
    {
        t.tile_bits = 2;
        t.tiles_per_side = 4;
        t.points_per_side = 9;
        t.spacing = 2;
        t.extent = 16;
        t.heights.assign(81, h);
    }
};

Torus wheel(double x, double y, double z, double axle_x = 1, double axle_z = 0)
{
    return Torus{{x, y, z}, {axle_x, 0, axle_z}, 1.0, 0.25};
}

TEST(GroundContact, CellTrianglesFaceUpAndFollowTheSplit)
{
    FlatGround g;
    for (int i = 0; i < 81; i++) g.t.heights[i] = static_cast<float>((i * 37) % 11) * 0.3f;
    GroundTriangle tri[2];
    for (int k = -1; k < 9; k++)
        for (int i = -1; i < 9; i++) {
            ground_cell_triangles(&g.t, i, k, tri);
            for (const GroundTriangle& t : tri) {
                double u[3], v[3];
                for (int c = 0; c < 3; c++) u[c] = t.p[1][c] - t.p[0][c], v[c] = t.p[2][c] - t.p[0][c];
                EXPECT_GT(u[2] * v[0] - u[0] * v[2], 0) << i << "," << k;
            }
        }
    // Even cells share the diagonal (i, k)-(i+1, k+1), odd ones the other.
    ground_cell_triangles(&g.t, 2, 2, tri);
    EXPECT_DOUBLE_EQ(tri[0].p[1][0], 6);
    EXPECT_DOUBLE_EQ(tri[0].p[1][2], 6);
    ground_cell_triangles(&g.t, 3, 2, tri);
    EXPECT_DOUBLE_EQ(tri[1].p[1][0], 6);   // (i, k+1)
    EXPECT_DOUBLE_EQ(tri[1].p[1][2], 6);
    // Beyond the grid the edge heights continue.
    ground_cell_triangles(&g.t, -3, 0, tri);
    EXPECT_DOUBLE_EQ(tri[0].p[0][0], -6);
    EXPECT_FLOAT_EQ(static_cast<float>(tri[0].p[0][1]), g.t.heights[0]);
}

TEST(GroundContact, WheelOnFlatGround)
{
    FlatGround g;
    ContactResult c;
    EXPECT_FALSE(torus_ground_contact(&g.t, wheel(8, 1.25, 8), &c));   // touching exactly is no contact
    ASSERT_TRUE(torus_ground_contact(&g.t, wheel(8, 1.125, 8), &c));
    EXPECT_NEAR(c.depth, 0.125, 1e-9);
    EXPECT_NEAR(c.normal[1], 1, 1e-12);
    EXPECT_NEAR(c.point[1], -0.125, 1e-9);
    EXPECT_NEAR(c.point[0], 8, 1e-9);

    // A wheel that fell through the ground is pushed straight back out.
    ASSERT_TRUE(torus_ground_contact(&g.t, wheel(8, -5, 7), &c));
    EXPECT_DOUBLE_EQ(c.depth, 2.0);
    EXPECT_DOUBLE_EQ(c.normal[1], 1);

    // A wheel lying flat (axle parallel to the normal) still gets a finite answer.
    Torus flat{{8, 0.125, 8}, {0, 1, 0}, 1.0, 0.25};
    ASSERT_TRUE(torus_ground_contact(&g.t, flat, &c));
    EXPECT_TRUE(std::isfinite(c.depth) && std::isfinite(c.normal[0]) && std::isfinite(c.point[1]));
    EXPECT_NEAR(c.depth, 0.125, 1e-9);
}

TEST(GroundContact, RingAgainstTriangleBoundary)
{
    // A flat triangle with its edge along x = 0; the wheel's ring passes just beside that edge.
    GroundTriangle tri{{{0, 0, 0}, {0, 0, 2}, {2, 0, 0}}};
    Torus w{{-0.5, 0.9, 1}, {0, 0, 1}, 1.0, 0.2};
    ContactResult c;
    ASSERT_TRUE(torus_triangle_contact(w, tri, true, &c));
    double gap = std::sqrt(0.5 * 0.5 + 0.9 * 0.9) - 1;   // from the edge point (0, 0, 1) to the ring
    EXPECT_NEAR(c.depth, 0.2 - gap, 1e-6);
    EXPECT_GT(c.normal[1], 0);
    EXPECT_NEAR(std::hypot(c.normal[0], c.normal[1]), 1, 1e-9);
    // The probe leaves this case out.
    EXPECT_FALSE(torus_triangle_contact(w, tri, false, &c));
}

TEST(GroundContact, EdgePiercingTheWheelDisc)
{
    // The ring crosses the plane outside the triangle, and the edge x = 0 pierces the disc.
    GroundTriangle tri{{{0, 0, 0}, {0, 0, 2}, {2, 0, 0}}};
    Torus w{{-0.3, 0.5, 1}, {0, 0, 1}, 1.0, 0.2};
    ContactResult c;
    ASSERT_TRUE(torus_triangle_contact(w, tri, true, &c));
    EXPECT_DOUBLE_EQ(c.depth, 0.2 - 1.0 / (1 << 20));
    EXPECT_DOUBLE_EQ(c.point[0], 0);
    EXPECT_DOUBLE_EQ(c.point[2], 1);
    EXPECT_GE(c.normal[1], 0);
}

TEST(GroundContact, SpheresAndNormalCleanUp)
{
    FlatGround g(1);
    ContactResult c;
    double centre[3] = {5, 1.5, 5};
    ASSERT_TRUE(sphere_ground_contact(&g.t, centre, 1, &c));
    EXPECT_NEAR(c.depth, 0.5, 1e-9);
    EXPECT_NEAR(c.point[1], 0.5, 1e-9);
    centre[1] = 2.0;
    EXPECT_FALSE(sphere_ground_contact(&g.t, centre, 1, &c));

    struct Case { double in[3]; double out[3]; } cases[] = {
        {{0.5, -0.1, 0}, {1, 0, 0}},          // a wall keeps its horizontal direction
        {{0.01, -1, 0}, {0, 1, 0}},           // nearly straight down becomes straight up
        {{0, 2, 0}, {0, 1, 0}},
    };
    for (const Case& k : cases) {
        double n[3] = {k.in[0], k.in[1], k.in[2]};
        ground_normal_cleanup(n);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(n[i], k.out[i], 1e-12);
    }
}

TEST(GroundContact, SphereFarBelowASteepTriangleOutsideItsOutline)
{
    // A steep triangle (normal mostly along -x) seen from above is a thin sliver near x = 0.
    GroundTriangle tri{{{0, 0, 0}, {0.1, 10, 0.5}, {0.1, 10, -0.5}}};
    double n[3] = {0, 0, 0};
    {
        double u[3], v[3];
        for (int c = 0; c < 3; c++) u[c] = tri.p[1][c] - tri.p[0][c], v[c] = tri.p[2][c] - tri.p[0][c];
        n[1] = u[2] * v[0] - u[0] * v[2];
    }
    ASSERT_GT(n[1], 0);
    ContactResult c;
    double inside_deep[3] = {3, 5, 0};    // behind the face, deeper than a diameter, outside the outline
    EXPECT_FALSE(sphere_triangle_contact(inside_deep, 1, tri, &c));
    double near_face[3] = {-0.2, 5, 0};   // just in front of the face
    ASSERT_TRUE(sphere_triangle_contact(near_face, 1, tri, &c));
    EXPECT_LT(c.normal[0], -0.9);
    EXPECT_NEAR(c.depth, 1 - (0.2 * 10 + 5 * 0.1) / std::hypot(10, 0.1), 1e-9);
}

TEST(GroundContact, ProbeFindsTheGroundFromTheMiddle)
{
    FlatGround g;
    ContactResult a, b;
    ASSERT_TRUE(torus_ground_probe(&g.t, wheel(7, 1.1, 9), &a));
    ASSERT_TRUE(torus_ground_contact(&g.t, wheel(7, 1.1, 9), &b));
    EXPECT_NEAR(a.depth, b.depth, 1e-12);
    EXPECT_NEAR(a.point[0], 7, 1e-9);
    EXPECT_FALSE(torus_ground_probe(&g.t, wheel(7, 1.3, 9), &a));
}

}  // namespace
