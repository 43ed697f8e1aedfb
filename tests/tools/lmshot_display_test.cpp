// lmshot under the test display: a picture of the requested size with the ground in it, the head-up
// display of the rider at the start gate with --hud, a recorded race posed at a time with --demo, and
// the usage and load errors with their exit statuses.
#include <gtest/gtest.h>

#include <string>

#include "content/image.h"
#include "support/temp_dir.h"

namespace {

TEST(Lmshot, WritesAPictureOfTheGroundAndRefusesBadRequests)
{
    TempDir dir;
    std::string tool = std::string(LM_TOOLS_DIR) + "/lmshot";
    std::string env = "LM_HOME=" + std::string(LM_GAME_DIR) + " XDG_DATA_HOME=" + dir.path;
    std::string out = dir.path + "/shot.png";
    CommandResult r = run_command(tool + " --track testpad --out " + out + " --size 200x150 --above --method software", env);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("triangles="), std::string::npos);
    Image shot;
    ASSERT_TRUE(png_read(out.c_str(), &shot));
    EXPECT_EQ(shot.width, 200);
    EXPECT_EQ(shot.height, 150);
    // Looking straight down on the whole field: the middle of the picture is ground, not sky.
    const uint8_t* p = &shot.pixels[(size_t(75) * 200 + 100) * size_t(shot.channels)];
    EXPECT_FALSE(std::abs(p[0] - 50) <= 2 && std::abs(p[1] - 153) <= 2 && std::abs(p[2] - 204) <= 2);

    struct Case {
        std::string args;
        int status;
    } cases[] = {
        {"--out " + out, 2},                                          // no track
        {"--track testpad --out " + out + " --size 10x10", 2},       // too small
        {"--track testpad --out " + out + " --camera 1,2,3", 2},     // five numbers needed
        {"--track testpad --out " + out + " --method fast", 2},
        {"--track testpad --out " + out + " --frobnicate", 2},
        {"--track no_such_track --out " + out, 1},
        {"--track testpad --out " + out + " --trackside 999", 1},
        {"--track testpad --out " + dir.path, 1},                    // a folder, not a file
        {"--track testpad --out " + out + " --view side", 2},
        {"--track testpad --out " + out + " --riders 161", 2},
        {"--track testpad --out " + out + " --view chase", 1},       // a view needs a rider
    };
    for (const Case& c : cases) EXPECT_EQ(run_command(tool + " " + c.args, env).status, c.status) << c.args;

    // A bike at the gate seen from the game's chase camera.
    r = run_command(tool + " --track testpad --out " + out + " --size 160x120 --riders 1 --view chase", env);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(png_read(out.c_str(), &shot));
    EXPECT_EQ(shot.width, 160);
}

TEST(Lmshot, HudAddsTheInstrumentsOfTheRiderAtTheGate)
{
    TempDir dir;
    std::string tool = std::string(LM_TOOLS_DIR) + "/lmshot";
    std::string env = "LM_HOME=" + std::string(LM_GAME_DIR) + " XDG_DATA_HOME=" + dir.path;
    std::string plain = dir.path + "/plain.png", hud = dir.path + "/hud.png";
    const std::string args = " --track testpad --size 320x240 --gate 3 --method software --out ";
    CommandResult r = run_command(tool + args + plain, env);
    ASSERT_EQ(r.status, 0) << r.err;
    r = run_command(tool + args + hud + " --hud", env);
    ASSERT_EQ(r.status, 0) << r.err;
    Image a, b;
    ASSERT_TRUE(png_read(plain.c_str(), &a));
    ASSERT_TRUE(png_read(hud.c_str(), &b));
    ASSERT_EQ(a.pixels.size(), b.pixels.size());
    // Pixels that differ in a corner box of the picture (x0, y0 from the top-left, 60 x 50).
    auto differ = [&](int x0, int y0) {
        int n = 0;
        for (int y = y0; y < y0 + 50; y++)
            for (int x = x0; x < x0 + 60; x++) {
                size_t i = (size_t(y) * 320 + size_t(x)) * size_t(a.channels);
                n += std::abs(a.pixels[i] - b.pixels[i]) + std::abs(a.pixels[i + 1] - b.pixels[i + 1]) +
                         std::abs(a.pixels[i + 2] - b.pixels[i + 2]) > 40;
            }
        return n;
    };
    EXPECT_GT(differ(260, 190), 1000) << "the tachometer at the bottom right";
    EXPECT_GT(differ(0, 190), 1000) << "the pit board at the bottom left";
    EXPECT_GT(differ(260, 0), 1000) << "the track map at the top right";
    // A gate beyond the track's is refused.
    EXPECT_EQ(run_command(tool + " --track testpad --out " + hud + " --hud --gate 999", env).status, 1);
}

TEST(Lmshot, DemoIsPosedAtTheAskedTime)
{
    TempDir dir;
    const std::string tools = std::string(LM_TOOLS_DIR);
    std::string env = "LM_HOME=" + std::string(LM_GAME_DIR) + " XDG_DATA_HOME=" + dir.path;
    std::string demo = dir.path + "/race.lmdemo";
    CommandResult r = run_command(tools + "/lmride --track testpad --riders 0 --robots 2 --drop 6 --seconds 11 --nolearn --record " + demo, env);
    ASSERT_EQ(r.status, 0) << r.err;
    // The chase camera follows the first rider: at the drop and 4.5 s later (robots are ready 5 s after
    // the set-up) the picture changes.
    std::string early = dir.path + "/early.png", late = dir.path + "/late.png";
    const std::string args = " --size 160x120 --method software --demo " + demo + " --out ";
    r = run_command(tools + "/lmshot" + args + early + " --at 6", env);
    ASSERT_EQ(r.status, 0) << r.err;
    r = run_command(tools + "/lmshot" + args + late + " --at 10.5", env);
    ASSERT_EQ(r.status, 0) << r.err;
    Image a, b;
    ASSERT_TRUE(png_read(early.c_str(), &a));
    ASSERT_TRUE(png_read(late.c_str(), &b));
    ASSERT_EQ(a.pixels.size(), b.pixels.size());
    size_t changed = 0;
    for (size_t i = 0; i < a.pixels.size(); i++) changed += std::abs(a.pixels[i] - b.pixels[i]) > 30;
    EXPECT_GT(changed, a.pixels.size() / 20);

    std::string broken = dir.path + "/broken.lmdemo";
    FILE* f = fopen(broken.c_str(), "w");
    ASSERT_TRUE(f);
    fputs("not a demo\n", f);
    fclose(f);
    struct Case {
        std::string args;
        int status;
    } cases[] = {
        {args + early + " --at 60", 1},                                   // past the end of the recording
        {" --track testpad --out " + early + " --at 2", 2},               // --at needs a demo
        {" --demo " + broken + " --out " + early, 1},
        {" --demo " + dir.path + "/missing.lmdemo --out " + early, 1},
        {args + early + " --at -3", 2},
    };
    for (const Case& c : cases) EXPECT_EQ(run_command(tools + "/lmshot" + c.args, env).status, c.status) << c.args;

    // Filmed along a key camera: one picture per 1/8 s from the first key frame to the last (6 s to 8 s
    // of race), the camera swinging between them.
    write_file(dir / "Loamster/keycam/swing", "300 40 480 0 0.7071 0 0.7071 70 768\n"
                                              "340 40 560 0 -0.7071 0 0.7071 70 1024\n");
    std::string frames = dir / "film/frames";   // made by lmshot
    r = run_command(tools + "/lmshot --size 96x64 --method software --demo " + demo + " --keycam swing --sequence " + frames +
                        " --fps 8",
                    env);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("frames=17 first_step=768 last_step=1024"), std::string::npos) << r.out;
    ASSERT_TRUE(png_read((frames + "/frame00000.png").c_str(), &a));
    ASSERT_TRUE(png_read((frames + "/frame00016.png").c_str(), &b));
    EXPECT_FALSE(file_exists(frames + "/frame00017.png"));
    changed = 0;
    for (size_t i = 0; i < a.pixels.size(); i++) changed += std::abs(a.pixels[i] - b.pixels[i]) > 30;
    EXPECT_GT(changed, a.pixels.size() / 20) << "the camera moved";
    EXPECT_EQ(run_command(tools + "/lmshot --demo " + demo + " --keycam missing --sequence " + frames, env).status, 1);
    EXPECT_EQ(run_command(tools + "/lmshot --demo " + demo + " --keycam swing", env).status, 2);
}

} // namespace
