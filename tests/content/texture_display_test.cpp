// The texture manager with a real OpenGL context (a hidden SDL window; run under xvfb-run): the levels
// the driver holds, the memory counted, wrap, filter and border state, animation frames and deletion.
#include <gtest/gtest.h>

// Defining GL_GLEXT_PROTOTYPES before the GL headers makes glext.h declare entry points and
// constants beyond the base header, such as the compressed-size level query used below, so they
// can be called directly.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include "content/detail.h"
#include "content/image_fixture.h"
#include "content/image_mip.h"
#include "content/texture.h"
#include "content/texture_internal.h"
#include "render/gl_caps.h"
#include "support/gl_window.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each test gets a hidden 64 x 64 GL window, a texture cache swept empty, generation 0 and a
// memory counter of 0; the global detail settings are saved first and restored afterwards because
// tests change them.
class TextureDisplayTest : public ImageFolderTest {
protected:
    GlWindow gl;
    DetailSettings saved_detail;

    void SetUp() override
    {
        ImageFolderTest::SetUp();
        saved_detail = detail_settings;
        // Baseline for every test: no levels dropped and compression setting 1; a test that needs
        // other values sets them before its first load.
        detail_settings.model_levels_dropped = 0;
        detail_settings.texture_compression = 1;
        const char* why = nullptr;
        // An ASSERT in SetUp ends the test when no display is available, and why carries the
        // window code's reason into the failure message.
        ASSERT_TRUE(gl_window_open(&gl, 64, 64, &why)) << "no GL window (run under xvfb-run): " << why;
        // The capability probe runs only after the window is open, so a current context exists;
        // the ASSERT checks that the probe recorded one.
        gl_caps_init();
        ASSERT_TRUE(gl_caps.context);
        // Clears textures left by an earlier test before the counters are zeroed, so memory checks
        // start from nothing.
        texture_sweep(TEXTURE_SWEEP_ALL);
        texture_state.generation = 0;
        texture_state.memory = 0;
    }

    void TearDown() override
    {
        // The sweep comes before the caps reset and the window close, while the context still
        // exists; the sweep test below shows it deletes GL names, which needs that context.
        texture_sweep(TEXTURE_SWEEP_ALL);
        gl_caps_reset();
        gl_window_close(&gl);
        detail_settings = saved_detail;
        ImageFolderTest::TearDown();
    }

    // Binds the texture, reads one value for the given mip level, then unbinds to 0 so later GL
    // calls see no leftover binding; -1 remains if the query writes nothing.
    static GLint level_param(unsigned id, int level, GLenum what)
    {
        GLint v = -1;
        glBindTexture(GL_TEXTURE_2D, id);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, what, &v);
        glBindTexture(GL_TEXTURE_2D, 0);
        return v;
    }

    static GLint param(unsigned id, GLenum what)
    {
        GLint v = -1;
        glBindTexture(GL_TEXTURE_2D, id);
        glGetTexParameteriv(GL_TEXTURE_2D, what, &v);
        glBindTexture(GL_TEXTURE_2D, 0);
        return v;
    }

    // Pack alignment 1 keeps rows tightly packed, matching the w x h x channels buffer; with the
    // default 4, a 1 x 1 RGB level would ask for a padded row. Any channel count other than 3 is
    // read back as RGBA.
    static Bytes level_pixels(unsigned id, int level, int w, int h, int channels)
    {
        Bytes out(size_t(w) * size_t(h) * size_t(channels));
        glBindTexture(GL_TEXTURE_2D, id);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, level, channels == 3 ? GL_RGB : GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return out;
    }
};

TEST_F(TextureDisplayTest, ChainLevelsAndMemoryMatchTheDriver)
{
    // Dropping one level turns the 1024 x 512 picture into a chain that starts at 512 x 256.
    detail_settings.model_levels_dropped = 1;
    Bytes px = noise_pixels(1024, 512, 3);
    put("@t/wide.ppm", ppm_bytes(1024, 512, px));
    unsigned id = texture_load("@t/wide.ppm");
    ASSERT_NE(id, 0u);
    EXPECT_EQ(glIsTexture(id), GL_TRUE);

    // Detail 1 drops the top level: 512 x 256 down to 1 x 1, ten levels.
    int w = 512, h = 256;
    for (int level = 0; level < 10; level++) {
        EXPECT_EQ(level_param(id, level, GL_TEXTURE_WIDTH), w) << level;
        EXPECT_EQ(level_param(id, level, GL_TEXTURE_HEIGHT), h) << level;
        // Halving stops at 1, so the shorter side waits: widths run 512 to 1 over ten levels,
        // heights reach 1 at level 8 and stay 1 at level 9.
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    // With a context the counter still matches the plain byte count of a 512 x 256, three-channel
    // chain at this compression setting.
    EXPECT_EQ(texture_memory_used(), int64_t(image_chain_bytes(512, 256, 3)));
    // A name without repeat words clamps on both axes, and a mipmapped texture uses the
    // mipmap-nearest minifying filter.
    EXPECT_EQ(param(id, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(param(id, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(param(id, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_NEAREST);
    EXPECT_EQ(param(id, GL_TEXTURE_MAG_FILTER), GL_LINEAR);

    // The driver holds our levels: level 9 (1 x 1) is the mean chain's last pixel.
    Image expect;
    expect.width = 1024;
    expect.height = 512;
    expect.channels = 3;
    expect.pixels = px;
    // The chain built from the full 1024 x 512 picture ends in the same 1 x 1 mean as the chain
    // with its top dropped, so its last three bytes are what the driver should hold at level 9.
    image_build_chain(&expect, false);
    Bytes last(expect.pixels.end() - 3, expect.pixels.end());
    EXPECT_EQ(level_pixels(id, 9, 1, 1, 3), last);

    // "-hrepeat" in the name repeats along S only; T still clamps.
    put("@t/tile-hrepeat.ppm", ppm_bytes(4, 4, noise_pixels(4, 4, 3)));
    unsigned tile = texture_load("@t/tile-hrepeat.ppm");
    EXPECT_EQ(param(tile, GL_TEXTURE_WRAP_S), GL_REPEAT);
    EXPECT_EQ(param(tile, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);

    // Without mipmaps: one level, linear filtering.
    Bytes small = noise_pixels(8, 8, 4);
    // Flags given straight to texture_upload: without mipmaps the minifying filter is plain
    // linear, and the single level reads back byte for byte.
    unsigned flat = texture_upload(small.data(), 8, 8, 4, TEXTURE_NO_MIPMAPS | TEXTURE_HREPEAT | TEXTURE_VREPEAT);
    EXPECT_EQ(param(flat, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(level_pixels(flat, 0, 8, 8, 4), small);
    GLuint name = flat;
    glDeleteTextures(1, &name);
}

TEST_F(TextureDisplayTest, BorderColourFollowsTheEdges)
{
    // Green edges around a red middle: the border is green with alpha 0.
    Bytes px(8 * 8 * 3, 0);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) px[size_t(y * 8 + x) * 3 + ((x > 0 && x < 7 && y > 0 && y < 7) ? 0 : 1)] = 255;
    put("@t/framed.ppm", ppm_bytes(8, 8, px));
    unsigned id = texture_load("@t/framed.ppm");
    ASSERT_NE(id, 0u);
    // Sentinels of -1 make a query that writes nothing fail every check below.
    float border[4] = {-1, -1, -1, -1};
    glBindTexture(GL_TEXTURE_2D, id);
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    EXPECT_FLOAT_EQ(border[0], 0);
    EXPECT_FLOAT_EQ(border[1], 1);
    EXPECT_FLOAT_EQ(border[2], 0);
    EXPECT_FLOAT_EQ(border[3], 0);

    // A four-channel picture is expected to get a border whose four components sum to zero.
    put("@t/alpha.png", png_of(4, 4, 4, Bytes(64, 255)));
    unsigned alpha = texture_load("@t/alpha.png");
    ASSERT_NE(alpha, 0u);
    glBindTexture(GL_TEXTURE_2D, alpha);
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(border[0] + border[1] + border[2] + border[3], 0);
}

TEST_F(TextureDisplayTest, CompressedUploadCountsTheDriversSizes)
{
    // Compression setting 2; the expected total is built per level from what the driver reports,
    // since compressed sizes depend on the driver.
    detail_settings.texture_compression = 2;
    put("@t/rough.ppm", ppm_bytes(64, 64, noise_pixels(64, 64, 3)));
    unsigned id = texture_load("@t/rough.ppm");
    ASSERT_NE(id, 0u);
    int64_t expect = 0;
    // 64 halves to 1 over seven levels; a level counts its compressed size only when the caps
    // report compression and the driver says that level is compressed, otherwise w x w x 3 bytes.
    for (int level = 0, w = 64; level < 7; level++, w /= 2) {
        bool compressed = gl_caps.compression && level_param(id, level, GL_TEXTURE_COMPRESSED) == GL_TRUE;
        expect += compressed ? level_param(id, level, GL_TEXTURE_COMPRESSED_IMAGE_SIZE) : w * w * 3;
    }
    EXPECT_EQ(texture_memory_used(), expect);
    EXPECT_GT(expect, 0);
}

TEST_F(TextureDisplayTest, AnimationFramesReplaceTheLevels)
{
    // Two entries over two frames, 10 ticks a step, looping, entries 0 and 1; the first frame is
    // all 40, the second all 200.
    std::string seq = "ANIM1 2 2 10 1 0 1\n" + jimage_bytes(4, 4, 4, Bytes(64, 40)) + jimage_bytes(4, 4, 4, Bytes(64, 200));
    put("@t/blink.seq", seq);
    unsigned id = texture_load("@t/blink.seq");
    ASSERT_NE(id, 0u);
    EXPECT_EQ(level_pixels(id, 0, 4, 4, 4), Bytes(64, 40));
    // Tick 10 is step 1, frame 1: the whole chain is replaced, so the 1 x 1 level at 2 also reads
    // 200; tick 20 is step 2, which loops back to entry 0.
    anim_update(10);
    EXPECT_EQ(level_pixels(id, 0, 4, 4, 4), Bytes(64, 200));
    EXPECT_EQ(level_pixels(id, 2, 1, 1, 4), Bytes(4, 200));
    anim_update(20);
    EXPECT_EQ(level_pixels(id, 0, 4, 4, 4), Bytes(64, 40));
}

TEST_F(TextureDisplayTest, SweepDeletesTheGlTextures)
{
    put("@t/a.ppm", ppm_bytes(4, 4, noise_pixels(4, 4, 3)));
    // The load happens after one advance, so the texture belongs to generation 1 and is not
    // permanent; advancing again without reloading leaves it stale, and the stale sweep must free
    // its GL name.
    texture_generation_advance();
    unsigned id = texture_load("@t/a.ppm");
    ASSERT_EQ(glIsTexture(id), GL_TRUE);
    texture_generation_advance();
    texture_sweep(TEXTURE_SWEEP_STALE);
    EXPECT_EQ(glIsTexture(id), GL_FALSE);
    // The caps probe in SetUp also filled in a texture size limit and a GL major version.
    EXPECT_GT(gl_caps.max_texture_size, 0);
    EXPECT_GE(gl_caps.major, 1);
}

} // namespace
