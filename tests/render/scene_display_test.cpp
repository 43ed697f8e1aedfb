// The scene with a real OpenGL context (a hidden SDL window; run under xvfb-run) on the generated test
// pad: a bike at the gate seen from the chase camera, a statue behind the camera, a number plate.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "content/shape.h"
#include "content/track.h"
#include "content/track_objects.h"
#include "physics/bike.h"
#include "race/race_setup.h"
#include "race/riders.h"
#include "render/cameras.h"
#include "render/font.h"
#include "render/gl_caps.h"
#include "render/model_draw.h"
#include "render/number_plate.h"
#include "render/hud.h"
#include "render/scene.h"
#include "support/game_world.h"
#include "support/gl_window.h"

namespace {

constexpr int W = 320, H = 240;

struct SceneDisplayTest : GameWorldTest {
    GlWindow gl;
    void SetUp() override
    {
        GameWorldTest::SetUp();
        const char* why = nullptr;
        ASSERT_TRUE(gl_window_open(&gl, W, H, &why)) << "no GL window (run under xvfb-run): " << why;
        gl_caps_init();
        ASSERT_TRUE(gl_caps.context);
        ASSERT_EQ(track_load("testpad"), 1);
    }
    void TearDown() override
    {
        for (Rider& r : rider_table)
            if (r.bike) {
                bike_destroy(r.bike);
                r.bike = nullptr;
            }
        GameWorldTest::TearDown();
        gl_caps_reset();
        gl_window_close(&gl);
    }
    std::vector<uint8_t> frame(const Camera& c)
    {
        scene_render(c, W, H);
        std::vector<uint8_t> px(size_t(W) * H * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
};

TEST_F(SceneDisplayTest, ChaseViewShowsTheBikeAroundTheCentreOnly)
{
    float x, z, heading;
    start_position(0, &x, &z, &heading);
    Bike* bike = bike_create("yz250f(2017)", 0, "5", nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(bike, nullptr);
    bike_drop(bike, track.terrain, x, z, heading);
    rider_table[0].bike = bike;
    rider_table[0].kind = RIDER_HUMAN;

    // The chase camera: 10 ft behind the bike and 5 ft up, looking at a point above the frame.
    const dReal* p = dBodyGetPosition(bike->bodies[BODY_FRAME]);
    const float target[3] = {float(p[0]), float(p[1]) + 1.5f, float(p[2])};
    const float eye[3] = {target[0] + 10 * std::sin(heading), target[1] + 5, target[2] + 10 * std::cos(heading)};
    Camera c;
    camera_look_at(eye, target, 90, &c);
    std::vector<uint8_t> with = frame(c);
    EXPECT_EQ(scene_stats.riders_drawn, 1);
    const int models_with = render_stats.frame[STAT_MODELS];
    EXPECT_GT(render_stats.frame[STAT_GROUND], 0) << "the head-up display's render statistics";
    rider_table[0].bike = nullptr;
    std::vector<uint8_t> without = frame(c);
    EXPECT_LT(render_stats.frame[STAT_MODELS], models_with) << "the bike's polygons are counted";
    rider_table[0].bike = bike;

    int changed = 0, x0 = W, x1 = -1, y0 = H, y1 = -1;
    for (int y = 0; y < H; y++)
        for (int xx = 0; xx < W; xx++) {
            size_t i = 3 * (size_t(y) * W + size_t(xx));
            if (std::abs(with[i] - without[i]) + std::abs(with[i + 1] - without[i + 1]) +
                    std::abs(with[i + 2] - without[i + 2]) <= 24)
                continue;
            changed++;
            x0 = std::min(x0, xx), x1 = std::max(x1, xx), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
    // A bike 11 ft away fills a good part of the view around its centre, and nothing else changes.
    EXPECT_GT(changed, W * H / 50);
    EXPECT_LE(x0, W / 2);
    EXPECT_GE(x1, W / 2);
    EXPECT_LE(y0, H / 2);
    EXPECT_GE(y1, H / 2);
    EXPECT_GT(x0, W / 8);
    EXPECT_LT(x1, W - W / 8);
    EXPECT_GT(y0, H / 20);
}

TEST_F(SceneDisplayTest, AStatueBehindTheCameraCostsNoDrawCall)
{
    auto& statues = track_objects.statues;
    ASSERT_FALSE(statues.empty());
    size_t which = 0;
    while (which < statues.size() && !(statues[which].model && statues[which].texture)) which++;
    ASSERT_LT(which, statues.size());
    Statue keep = statues[which];
    for (size_t i = 0; i < statues.size(); i++)
        if (i != which) shape_free(statues[i].shape);   // the track frees only the statues it still holds
    statues.assign(1, keep);
    const float at[3] = {keep.x, keep.y + 2, keep.z};
    const float eye[3] = {keep.x + 30, keep.y + 10, keep.z};
    const float away[3] = {keep.x + 60, keep.y + 10, keep.z};
    Camera c;
    camera_look_at(eye, at, 70, &c);
    int64_t before = model_draw_stats.triangles;
    frame(c);
    EXPECT_EQ(scene_stats.statues_drawn, 1);
    EXPECT_GT(model_draw_stats.triangles, before);
    camera_look_at(eye, away, 70, &c);
    before = model_draw_stats.triangles;
    frame(c);
    EXPECT_EQ(scene_stats.statues_drawn, 0);
    EXPECT_EQ(model_draw_stats.triangles, before);
}

TEST_F(SceneDisplayTest, FuglyDrawsNoSkyBox)
{
    const float eye[3] = {300, 60, 300}, ahead[3] = {300, 80, 200};   // looking north, up into the sky
    Camera c;
    camera_look_at(eye, ahead, 90, &c);
    glClearColor(1, 0, 1, 1);
    std::vector<uint8_t> sky = frame(c);
    const int64_t sky_calls = scene_stats.draw_calls;
    scene_settings.fugly = true;
    std::vector<uint8_t> plain = frame(c);
    scene_settings.fugly = false;
    glClearColor(0, 0, 0, 0);
    size_t top = 3 * (size_t(H - 1) * W + W / 2);   // glReadPixels rows run bottom up
    EXPECT_EQ(plain[top], 255);
    EXPECT_EQ(plain[top + 1], 0);
    EXPECT_EQ(plain[top + 2], 255);
    EXPECT_FALSE(sky[top] == 255 && sky[top + 1] == 0);   // the sky box covers it
    EXPECT_EQ(scene_stats.draw_calls, sky_calls - SKY_FACES - 1);   // the faces and the floor
}

// Off the ground's edge, looking down, nothing but the sky box's floor covers the view: what an earlier
// frame left there (here magenta) must not show through.
TEST_F(SceneDisplayTest, OffTheGroundTheSkyBoxFloorCoversTheView)
{
    const float eye[3] = {-600, 40, -600}, below[3] = {-600, 0, -599};
    Camera c;
    camera_look_at(eye, below, 90, &c);
    glClearColor(1, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0, 0, 0, 0);
    std::vector<uint8_t> px = frame(c);
    int magenta = 0;
    for (size_t i = 0; i < px.size(); i += 3) magenta += px[i] == 255 && px[i + 1] == 0 && px[i + 2] == 255;
    EXPECT_EQ(magenta, 0);
}

// The plate texture as uploaded holds the number written by the digit fonts in the plate colours.
TEST_F(SceneDisplayTest, NumberPlateTextureHoldsTheNumber)
{
    fonts_load();
    const float background[3] = {255, 255, 255}, foreground[3] = {200, 0, 0};
    unsigned id = number_plate_texture("42", background, foreground);
    ASSERT_NE(id, 0u);
    std::vector<uint8_t> expected(size_t(NUMBER_PLATE_SIZE) * NUMBER_PLATE_SIZE * 4);
    number_plate_pixels("42", background, foreground, expected.data());
    fonts_free();
    std::vector<uint8_t> got(expected.size());
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, got.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    // Inside the faded border the texture is the plate's pixels, and the digits are in it.
    int glyph = 0, differ = 0;
    for (int y = 1; y < NUMBER_PLATE_SIZE - 1; y++)
        for (int x = 1; x < NUMBER_PLATE_SIZE - 1; x++) {
            size_t i = 4 * (size_t(y) * NUMBER_PLATE_SIZE + size_t(x));
            differ += memcmp(&got[i], &expected[i], 4) != 0;
            glyph += got[i] == 200 && got[i + 1] == 0 && got[i + 3] == 255;
        }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(glyph, 100);
    number_plate_free(id);
}

}  // namespace
