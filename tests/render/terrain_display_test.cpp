// The ground drawn by a real driver (a hidden window; run under xvfb-run), judged by properties of the
// picture: covered ground for every compositing method, agreement with the track's map, and a change
// only where the ground was raised.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "content/image.h"
#include "content/terrain.h"
#include "content/track.h"
#include "render/gl_caps.h"
#include "render/ground_view.h"
#include "render/render_settings.h"
#include "render/shaders.h"
#include "render/terrain_renderer.h"
#include "support/game_world.h"
#include "support/gl_window.h"

namespace {

constexpr int W = 320, H = 240;

struct TerrainDisplayTest : GameWorldTest {
    GlWindow gl;
    RenderSettings saved;

    void SetUp() override
    {
        GameWorldTest::SetUp();
        saved = render_settings;
        const char* why = nullptr;
        // ASSERT_TRUE inside SetUp stops the test before its body runs, so no test draws without a
        // window; on failure `why` carries the reason into the message.
        ASSERT_TRUE(gl_window_open(&gl, W, H, &why)) << "no GL window (run under xvfb-run): " << why;
        // The caps are read only after the window is open, because the query needs a current GL
        // context; the next assert checks that one was found.
        gl_caps_init();
        ASSERT_TRUE(gl_caps.context);
    }
    void TearDown() override
    {
        // Everything that owns GL objects is released before `gl_window_close`, while the context
        // that holds those objects still exists; `render_settings` is restored last so one test's
        // settings never reach the next.
        track_unload();
        shaders_destroy();
        texture_sweep(TEXTURE_SWEEP_ALL);
        gl_caps_reset();
        gl_window_close(&gl);
        render_settings = saved;
        GameWorldTest::TearDown();
    }

    // Renders `frames` times before reading back, so work the renderer spreads over frames is
    // done; `glFinish` makes the read see the finished frame.
    std::vector<uint8_t> shoot(Terrain* t, const GroundCamera& c, int w = W, int h = H, int frames = 2)
    {
        for (int i = 0; i < frames; i++) ground_view_render(t, c, w, h);
        glFinish();
        std::vector<uint8_t> px(size_t(w) * size_t(h) * 3);
        // A pack alignment of 1 keeps rows tightly packed. With the default of 4, a width of 322
        // gives 966-byte rows padded to 968, and the read would overrun the buffer.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // Rows come back bottom-up, with row 0 the lowest on screen.
        glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
};

// A pixel counts as clear colour only when each channel is within 2 of (50, 153, 204); the
// `uint8_t` values are promoted to int, so the subtraction can go negative safely for `std::abs`.
bool is_clear_colour(const uint8_t* p) { return std::abs(p[0] - 50) <= 2 && std::abs(p[1] - 153) <= 2 && std::abs(p[2] - 204) <= 2; }

TEST_F(TerrainDisplayTest, EveryMethodCoversTheGroundBelowTheHorizon)
{
    // Programs are built once, before the loop, so the cases that expect shaders find them.
    ASSERT_EQ(shaders_build(), 1);
    render_settings.shader_lighting = true;
    struct Case {
        int setting;
        int method;
        bool shaders;
        bool vertex_arrays;
    } cases[] = {{0, TERRAIN_METHOD_SOFTWARE, false, true}, {1, TERRAIN_METHOD_COPY, false, true},
                 {2, TERRAIN_METHOD_DIRECT, false, true},   {3, TERRAIN_METHOD_COPY, true, true},
                 {4, TERRAIN_METHOD_DIRECT, true, true},    {2, TERRAIN_METHOD_DIRECT, false, false}};
    // The last case repeats setting 2 with vertex arrays turned off, so the non-array drawing path
    // is covered too.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.setting) + (c.vertex_arrays ? "" : " without vertex arrays"));
        render_settings.terrain_method = c.setting;
        render_settings.vertex_arrays = c.vertex_arrays;
        // The track is loaded again for each case, so the method chosen from the settings at load
        // time is the one checked on the next two lines.
        ASSERT_EQ(track_load("testpad"), 1);
        Terrain* t = track.terrain;
        ASSERT_EQ(t->method, c.method);
        ASSERT_EQ(t->renderer->shaders, c.shaders);
        float x = t->extent / 2, z = t->extent / 2;
        // Looking down steeply: every pixel lies below the horizon.
        auto px = shoot(t, ground_camera_look(x, terrain_height_at(t, x, z) + 40, z, 0.3f, -1.1f, 90));
        int clear = 0;
        for (size_t i = 0; i < px.size(); i += 3) clear += is_clear_colour(&px[i]);
        EXPECT_EQ(clear, 0);
        // A positive ring-hit count shows the ground was drawn with ring textures, not just left
        // uncovered.
        EXPECT_GT(terrain_stats.ring_hits, 0);
        track_unload();
    }
}

TEST_F(TerrainDisplayTest, StraightDownPictureAgreesWithTheMap)
{
    ASSERT_EQ(track_load("valley"), 1);
    Terrain* t = track.terrain;
    Image map;
    ASSERT_TRUE(png_read("@valley/map.png", &map));
    // Straight down from high above, the field just filling a square view.
    const int side = 256;
    const float fov = 30;
    // At ground level, half the extent divided by tan(fov / 2) makes the field's edges meet the
    // frame's edges; `max_height` lifts the camera over the highest ground. For example, fov 30
    // gives tan 15° ≈ 0.268, so an extent of 1000 gives 500 / 0.268 ≈ 1866 plus `max_height`.
    float height = float(t->extent / 2 / std::tan(fov * M_PI / 360)) + t->max_height;
    auto px = shoot(t, ground_camera_look(t->extent / 2, height, t->extent / 2, 0, float(-M_PI / 2), fov), side, side, 3);
    // Greenness (green over red) of a coarse grid on both, as seen from above with north up.
    const int cells = 8;
    std::vector<double> a, b;
    for (int gy = 0; gy < cells; gy++)
        for (int gx = 0; gx < cells; gx++) {
            double sa = 0, sb = 0;
            int na = 0, nb = 0;
            // With side 256 and 8 cells, each cell is 32 × 32 screen pixels; the map is split by
            // its own width and height, so the two grids line up whatever the map's size.
            for (int y = gy * side / cells; y < (gy + 1) * side / cells; y++)
                for (int x = gx * side / cells; x < (gx + 1) * side / cells; x++) {
                    // The row is flipped so row 0 is the top, matching the map image, which is
                    // read top-down.
                    const uint8_t* p = &px[(size_t(side - 1 - y) * side + size_t(x)) * 3];   // rows bottom-up
                    sa += double(p[1]) - p[0];
                    na++;
                }
            for (int y = gy * map.height / cells; y < (gy + 1) * map.height / cells; y++)
                for (int x = gx * map.width / cells; x < (gx + 1) * map.width / cells; x++) {
                    // Stepping by `map.channels` lets the map have three or four channels.
                    const uint8_t* p = &map.pixels[(size_t(y) * map.width + size_t(x)) * size_t(map.channels)];
                    sb += double(p[1]) - p[0];
                    nb++;
                }
            a.push_back(sa / na);
            b.push_back(sb / nb);
        }
    // This is the Pearson correlation of the 64 cell values. If either grid is uniform, `saa` or
    // `sbb` is 0, the result is NaN, and the check below fails.
    double ma = 0, mb = 0;
    for (size_t i = 0; i < a.size(); i++) ma += a[i], mb += b[i];
    ma /= double(a.size());
    mb /= double(b.size());
    double sab = 0, saa = 0, sbb = 0;
    for (size_t i = 0; i < a.size(); i++) {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    double correlation = sab / std::sqrt(saa * sbb);
    EXPECT_GT(correlation, 0.6);
}

TEST_F(TerrainDisplayTest, RaisedGroundChangesThePictureThereOnly)
{
    ASSERT_EQ(track_load("testpad"), 1);
    Terrain* t = track.terrain;
    float x = t->extent / 2, z = t->extent / 2;
    GroundCamera c = ground_camera_look(x, terrain_height_at(t, x, z) + 60, z, 0, float(-M_PI / 2), 90);
    auto before = shoot(t, c, W, H, 3);
    // A mound 12 ft across in the middle of the picture; a few frames bring its textures up to date.
    terrain_raise(t, x, z, 6, 4);
    // Forty frames give the renderer time to bring the textures under the raised ground up to
    // date.
    auto after = shoot(t, c, W, H, 40);
    auto changed = [&](int px, int py) {
        const uint8_t* p = &before[(size_t(py) * W + size_t(px)) * 3];
        const uint8_t* q = &after[(size_t(py) * W + size_t(px)) * 3];
        // A pixel counts as changed when its summed channel difference exceeds 30.
        return std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 30;
    };
    // The mound spans about 12 / 120 of the picture's height around its centre.
    int inside = 0, inside_changed = 0, outside = 0, outside_changed = 0;
    for (int py = 0; py < H; py++)
        for (int px = 0; px < W; px++) {
            int dx = px - W / 2, dy = py - H / 2;
            // `r` is measured in picture heights. Inside is within 0.04 × 240 ≈ 9.6 px of the
            // centre, outside is beyond 48 px, and the band between is ignored as a margin.
            double r = std::sqrt(double(dx * dx + dy * dy)) / H;
            if (r < 0.04) {
                inside++;
                inside_changed += changed(px, py);
            } else if (r > 0.2) {
                outside++;
                outside_changed += changed(px, py);
            }
        }
    EXPECT_GT(inside_changed, inside / 4);
    // At least a quarter of the inside must change, and under 1 % of the outside.
    EXPECT_LT(outside_changed, outside / 100);
}

// The same ring texture composed on the CPU and by the GPU (copy and direct): the tiles, their
// orientation and the light agree, judged on 8 x 8 texel block averages.
TEST_F(TerrainDisplayTest, CpuAndGpuComposeTheSameGroundTexture)
{
    auto compose = [&](int setting) {
        render_settings.terrain_method = setting;
        render_settings.ground_mipmaps = false;
        EXPECT_EQ(track_load("testpad"), 1);
        Terrain* t = track.terrain;
        float x = t->extent / 2 + 40, z = t->extent / 2 + 17;
        shoot(t, ground_camera_look(x, terrain_height_at(t, x, z) + 20, z, 0, -0.5f, 90));
        TerrainRenderer* r = t->renderer;
        // Ring slots form a 4 × 4 grid indexed by world texture position modulo 4. With a ring
        // origin of (5, 6), the texture at (6, 8) is slot (6 & 3) + 4 × (8 & 3) = 2.
        int tx = r->ring_origin[2][0] + 1, tz = r->ring_origin[2][1] + 2;
        const GroundTexture& g = r->rings[2][(tx & 3) + 4 * (tz & 3)];
        EXPECT_TRUE(g.ready);
        std::vector<uint8_t> texels(size_t(r->size) * size_t(r->size) * 3);
        glBindTexture(GL_TEXTURE_2D, g.texture);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        // `size` is copied before `track_unload`, and `r` is not used after the unload.
        int size = r->size;
        track_unload();
        std::vector<double> blocks;
        // Averages are taken per 8 × 8 texel block and per channel. A size of 128 gives 16 × 16
        // blocks × 3 = 768 values, in the same order for every method.
        for (int by = 0; by < size; by += 8)
            for (int bx = 0; bx < size; bx += 8)
                for (int k = 0; k < 3; k++) {
                    double sum = 0;
                    for (int y = by; y < by + 8; y++)
                        for (int x = bx; x < bx + 8; x++) sum += texels[(size_t(y) * size_t(size) + size_t(x)) * 3 + size_t(k)];
                    blocks.push_back(sum / 64);
                }
        return blocks;
    };
    // The CPU result from setting 0 is the reference that settings 1 and 2 are compared with.
    std::vector<double> cpu = compose(0);
    for (int setting : {1, 2}) {
        std::vector<double> gpu = compose(setting);
        ASSERT_EQ(cpu.size(), gpu.size());
        // `diff` is the mean absolute gap between the two results. `spread` is the CPU blocks'
        // mean absolute deviation from their own mean, which rules out a flat texture matching
        // trivially.
        double diff = 0, spread = 0, mean = 0;
        for (double v : cpu) mean += v / double(cpu.size());
        for (size_t i = 0; i < cpu.size(); i++) {
            diff += std::fabs(cpu[i] - gpu[i]) / double(cpu.size());
            spread += std::fabs(cpu[i] - mean) / double(cpu.size());
        }
        EXPECT_GT(spread, 5) << "a texture with something in it";
        EXPECT_LT(diff, 4) << "method setting " << setting;
    }
}

TEST_F(TerrainDisplayTest, ShaderProgramsBuildSwitchOnlyOnChangeAndGoAway)
{
    ASSERT_TRUE(gl_caps.shaders_possible);
    ASSERT_EQ(shaders_build(), 1);
    // The loop starts at slot 1, so slot 0 is not required to have a program.
    for (int slot = 1; slot < SHADER_SLOTS; slot++) EXPECT_NE(shader_program(slot), 0u) << shader_name(slot);
    int switches = shader_table.switches;
    shader_use(SHADER_LIT);
    shader_use(SHADER_LIT);
    // The second `shader_use` of the same slot must not count as a switch.
    EXPECT_EQ(shader_table.switches, switches + 1);
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(unsigned(current), shader_program(SHADER_LIT));
    // One bone at the origin, moved one unit up, with the identity 3 × 3 matrix as its rotation.
    const float centre[1][3] = {{0, 0, 0}}, move[1][3] = {{0, 1, 0}}, turn[1][9] = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    shader_set_bones(1, centre, move, turn);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    shader_use(SHADER_FIXED);
    const float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    shader_set_envmat(m);
    EXPECT_EQ(shader_table.in_use, SHADER_FIXED);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    shaders_destroy();
    // After `shaders_destroy`, program queries return 0 and the table is marked unbuilt.
    EXPECT_EQ(shader_program(SHADER_TERRAIN), 0u);
    EXPECT_FALSE(shader_table.built);
}

} // namespace
