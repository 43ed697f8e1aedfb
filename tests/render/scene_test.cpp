// The scene's rules without a window: ghost fading, billboard order and batching, lens flare
// visibility, the flaggers' pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "content/track_objects.h"
#include "race/race_clock.h"
#include "render/billboard_draw.h"
#include "render/cameras.h"
#include "render/flaggers.h"
#include "render/flares.h"
#include "render/scene.h"

namespace {

TEST(GhostOpacity, FadesBetweenHalfAndFullDistance)
{
    struct Case {
        float d, D, opacity;
    } cases[] = {
        {0, 10, 0}, {5, 10, 0}, {7.5f, 10, 0.5f}, {10, 10, 1}, {30, 10, 1},
        {0.01f, 0, 1},   // fade distance 0: opaque at any distance above 0
        {20, 40, 0}, {30, 40, 0.5f},
    };
    for (const Case& c : cases) EXPECT_NEAR(ghost_opacity(c.d, c.D), c.opacity, 1e-6) << c.d << " " << c.D;
}

// Billboards on a line in front of a camera at the origin looking north (-z).
Billboard board(float x, float z, unsigned texture, float size = 2, float aspect = 1)
{
    Billboard b{};
    b.x = x, b.z = z, b.size = size, b.aspect = aspect, b.texture = texture;
    b.colour[0] = b.colour[1] = b.colour[2] = b.colour[3] = 255;
    return b;
}

struct BillboardOrder : ::testing::Test {
    const float eye[3] = {0, 0, 0}, back[3] = {0, 0, 1};
    std::vector<Billboard> table;
    void SetUp() override { table.resize(ROOST_BILLBOARDS); }   // the roost slots, all empty
    std::vector<int> order(int lookahead)
    {
        const int* o;
        int n = billboard_order(table.data(), int(table.size()), eye, back, lookahead, &o);
        std::vector<int> out;
        for (int i = 0; i < n; i++) out.push_back(o[i] - ROOST_BILLBOARDS);
        EXPECT_EQ(o[n], -1);
        return out;
    }
};

TEST_F(BillboardOrder, FarToNearAndOnlyInFront)
{
    table.push_back(board(0, -10, 1));
    table.push_back(board(0, -30, 1));
    table.push_back(board(0, 5, 1));        // behind the camera
    table.push_back(board(3, 0, 1));        // in the camera's plane: same key, not drawn
    table.push_back(board(0, -20, 0));      // no texture
    Billboard clear = board(0, -25, 1);
    clear.colour[3] = 0;                    // fully transparent
    table.push_back(clear);
    table.push_back(board(0, -0.0001f, 1)); // just in front
    EXPECT_EQ(order(1), (std::vector<int>{1, 0, 6}));
}

TEST_F(BillboardOrder, RadixSortIsStableAndHandlesManyKeys)
{
    // Equal depths keep table order; depths spread over all four key bytes.
    for (int i = 0; i < 300; i++) table.push_back(board(float(i % 7), -float((i * 7919) % 5000) - 1, 1));
    table.push_back(board(1, -100, 1));
    table.push_back(board(2, -100, 1));
    std::vector<int> o = order(1);
    ASSERT_EQ(o.size(), 302u);
    for (size_t i = 1; i < o.size(); i++) {
        float za = table[size_t(o[i - 1] + ROOST_BILLBOARDS)].z, zb = table[size_t(o[i] + ROOST_BILLBOARDS)].z;
        EXPECT_LE(za, zb);
    }
    auto at = [&](int index) { return std::find(o.begin(), o.end(), index) - o.begin(); };
    EXPECT_LT(at(300), at(301));
}

TEST_F(BillboardOrder, SameTextureBatchingRespectsOverlap)
{
    // A (texture 1) far, G (texture 2) in the middle, W (texture 1) nearer: W may join A when G and W
    // do not overlap on screen.
    table.push_back(board(-10, -30, 1));   // A
    table.push_back(board(10, -20, 2));    // G, well to the right
    table.push_back(board(-5, -10, 1));    // W, to the left
    EXPECT_EQ(order(8), (std::vector<int>{0, 2, 1}));
    EXPECT_EQ(order(1), (std::vector<int>{0, 1, 2}));   // window 1: strict depth order
    EXPECT_EQ(order(2), (std::vector<int>{0, 1, 2}));   // the candidate lies beyond the window
    // G behind W and within its extent on screen: they overlap, the order stays.
    table[ROOST_BILLBOARDS + 1] = board(-10, -20, 2);
    EXPECT_EQ(order(8), (std::vector<int>{0, 1, 2}));
}

TEST(BillboardOverlap, ExtentsSeenFromTheCamera)
{
    const float eye[3] = {0, 0, 0}, r[3] = {1, 0, 0};
    const float a[3] = {0, 0, -10}, b[3] = {0.5f, 0, -20}, c[3] = {5, 0, -20};
    EXPECT_TRUE(billboards_overlap(a, 1, b, 1, eye, r));
    EXPECT_FALSE(billboards_overlap(a, 1, c, 1, eye, r));
    // What counts is the angle seen from the camera: d's left end lies at 2.9/20 of the view, beyond
    // a's right end at 1/10 but inside it at 1.5/10.
    const float d[3] = {3.9f, 0, -20};
    EXPECT_FALSE(billboards_overlap(a, 1, d, 1, eye, r));
    EXPECT_TRUE(billboards_overlap(a, 1.5f, d, 1, eye, r));
}

TEST(BillboardDepthKey, CameraPlaneAndOrder)
{
    EXPECT_EQ(billboard_depth_key(0), 1 << 24);
    EXPECT_LT(billboard_depth_key(-1), billboard_depth_key(0));
    EXPECT_EQ(billboard_depth_key(-1.0f / 2048), billboard_depth_key(0) - 1);
}

Camera north_camera()
{
    Camera c{};
    c.axes[0][0] = 1, c.axes[1][1] = 1, c.axes[2][2] = 1;   // looking along -z
    c.fov = 90;
    return c;
}

TEST(LensFlare, LocationAndEdgeFade)
{
    const FlareView view = {1, 0.75f, 800, 600, 0.25f, 5000};
    Camera cam = north_camera();
    LensFlare sun{};
    sun.source[0] = 0, sun.source[1] = 0.5f, sun.source[2] = -1;   // a direction, up and ahead
    float sx, sy, depth;
    ASSERT_TRUE(flare_locate(sun, cam, view, &sx, &sy, &depth));
    EXPECT_NEAR(sx, 0, 1e-6);
    EXPECT_NEAR(sy, 0.5f, 1e-6);
    int px, py;
    ASSERT_TRUE(flare_pixel(sx, sy, view, &px, &py));
    EXPECT_EQ(px, 400);
    EXPECT_EQ(py, 500);
    sun.source[2] = 1;   // behind
    EXPECT_FALSE(flare_locate(sun, cam, view, &sx, &sy, &depth));
    sun.source[2] = -1, sun.source[0] = 1.5f;   // outside to the right
    EXPECT_FALSE(flare_locate(sun, cam, view, &sx, &sy, &depth));

    // m = min(hw, hh) / 32: inside by more than m no fade; at the edge 0; half of m in, half.
    const float m = 0.75f / 32;
    EXPECT_FLOAT_EQ(flare_edge_fade(0, 0, view), 1);
    EXPECT_FLOAT_EQ(flare_edge_fade(1 - 2 * m, 0, view), 1);
    EXPECT_NEAR(flare_edge_fade(1 - m / 2, 0, view), 0.5f, 1e-4);
    EXPECT_NEAR(flare_edge_fade(0, -0.75f + m / 4, view), 0.25f, 1e-4);
    EXPECT_FLOAT_EQ(flare_edge_fade(1, 0.75f, view), 0);
    // A pixel right of the frame never exists.
    EXPECT_FALSE(flare_pixel(1, 0, view, &px, &py));
}

TEST(LensFlare, OcclusionByTheDepthBuffer)
{
    const FlareView view = {1, 0.75f, 800, 600, 0.25f, 5000};
    // A depth value of a point at distance z from the eye (the projection's non-linear depth).
    auto buffer_depth = [&](double z) {
        double n = view.near_plane, f = view.far_plane;
        return float((f / (f - n)) * (1 - n / z));
    };
    // A direction flare needs nothing nearer than 40% of the way to the far plane.
    EXPECT_TRUE(flare_depth_clear(false, 1, 1.0f, view));            // sky
    EXPECT_FALSE(flare_depth_clear(false, 1, buffer_depth(30), view));   // a statue at 30 ft
    EXPECT_TRUE(flare_depth_clear(false, 1, buffer_depth(2600), view));
    // A point flare at 1000 ft is hidden by something at 500 ft, not by what lies behind it.
    EXPECT_FALSE(flare_depth_clear(true, 1000, buffer_depth(500), view));
    EXPECT_TRUE(flare_depth_clear(true, 1000, buffer_depth(1500), view));
}

TEST(Flaggers, StartFlaggerTimeline)
{
    struct Case {
        float t;
        int picture;
        float walked;
    } cases[] = {
        {0, 0, 0}, {5.05f, 0, 0}, {5.1f, 1, 0}, {5.39f, 1, 0}, {5.4f, 2, 0}, {5.99f, 2, 0},
        {6, 3, 0}, {7, 3, 0.5f}, {7.99f, 3, 0.995f}, {8, 4, 1}, {100, 4, 1},
    };
    for (const Case& c : cases) {
        float walked;
        EXPECT_EQ(start_flagger_picture(c.t, 2, &walked), c.picture) << c.t;
        EXPECT_NEAR(walked, c.walked, 1e-3) << c.t;
    }
}

}  // namespace
