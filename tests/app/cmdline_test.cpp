/*
 * Tests cmdline_parse as a user would drive it. The cases cover the exact error messages it
 * writes, values given after "=" or as the next argument, out-of-range values, the --draw-
 * options' optional number, "--" ending the options, --connect and the server history, and the
 * ignored --bikes. The helper parse resets every global the parser writes, puts the program name
 * in front of the arguments and collects the error output in a memory stream. This way each case
 * starts from defaults and can compare the text exactly.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/log.h"
#include "app/cmdline.h"
#include "app/settings.h"
#include "content/detail.h"
#include "render/render_settings.h"

namespace {

// The parse result together with everything the parser wrote to its error stream.
struct Parsed {
    CmdlineResult result;
    std::string err;
};

// The options keep pointers into the arguments, so they live until the next parse.
std::vector<std::string> args;

// Because args is global and replaced only here, the strings that argv points into outlive the
// parse. The memory stream's text and size are valid only after fclose, and the text is copied
// into the std::string before it is freed.
Parsed parse(std::vector<std::string> new_args)
{
    args = std::move(new_args);
    startup_options = StartupOptions{};
    log_debug_level = 0;
    settings_reset_defaults();
    render_settings = RenderSettings{};
    detail_settings = DetailSettings{};
    // With the program name as argv[0], the arguments are laid out as in a real run, and the help
    // hint in error messages names "loamster".
    args.insert(args.begin(), "loamster");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    char* text = nullptr;
    size_t size = 0;
    FILE* err = open_memstream(&text, &size);
    CmdlineResult r = cmdline_parse(static_cast<int>(argv.size()), argv.data(), err);
    fclose(err);
    Parsed p{r, text};
    free(text);
    return p;
}

// Both unknown options and bad values must fail with exactly the listed message, including the
// trailing newline.
TEST(Cmdline, ErrorsAndTheirMessages)
{
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"-x"}, "bad option '-x'\nRun 'loamster --help' for the list of options.\n"},
        {{"--widthx"}, "bad option '--widthx'\nRun 'loamster --help' for the list of options.\n"},
        {{"a.lmdemo", "b.lmdemo"}, "Too many files!\n"},
        {{"--texture-detail", "abc"}, "Bad arg for --texture-detail\n"},
        {{"--erode"}, "Bad arg for --erode\n"},
        {{"--chase-center", "1,2"}, "Bad arg for --chase-center\n"},
        {{"--fake-loss=x"}, "Bad arg for --fake-loss\n"},
        {{"--lod-scale", ""}, "Bad arg for --lod-scale\n"},
    };
    for (const Case& c : cases) {
        // Labels any failure with the case's first argument.
        SCOPED_TRACE(c.args[0]);
        Parsed p = parse(c.args);
        EXPECT_EQ(p.result, CMDLINE_ERROR);
        EXPECT_EQ(p.err, c.message);
    }
}

TEST(Cmdline, ValueFormsAndClamps)
{
    EXPECT_EQ(parse({"--width=800"}).result, CMDLINE_OK);
    EXPECT_EQ(settings.xres, 800);
    parse({"--width", "800", "--height", "600"});
    EXPECT_EQ(settings.xres, 800);
    EXPECT_EQ(settings.yres, 600);
    parse({"--width"});   // the last argument gets no value: the width stays
    EXPECT_EQ(settings.xres, 640);
    parse({"--width", "wide"});
    EXPECT_EQ(settings.xres, 640);

    // Out-of-range values come back as clamped values: texture detail 9 drops 4 levels, roost
    // frequency -5 becomes 0, fake loss 150 becomes 100, and LOD scale 0 becomes 1e-6. Erode 2.5
    // is stored as 2560, which is 2.5 × 1024.
    parse({"--texture-detail", "9", "--roostfrequency=-5", "--erode", "2.5", "--fake-lag", "1500", "--fake-loss", "150",
           "--lod-scale", "0"});
    EXPECT_EQ(detail_settings.model_levels_dropped, 4);
    EXPECT_EQ(detail_settings.ground_levels_dropped, 4);
    EXPECT_EQ(render_settings.roost_frequency, 0);
    EXPECT_EQ(startup_options.erode, 2560);
    EXPECT_DOUBLE_EQ(startup_options.fake_lag, 1.0);
    EXPECT_EQ(startup_options.fake_loss, 100);
    EXPECT_DOUBLE_EQ(detail_settings.model_lod_scale, 1e-6);

    // The chase centre takes three comma-separated numbers; with only two, as in the error cases,
    // parsing fails.
    parse({"--chase-center=1,2.5,-3", "--depth", "24"});
    EXPECT_FLOAT_EQ(startup_options.chase_center[1], 2.5f);
    EXPECT_FLOAT_EQ(startup_options.chase_center[2], -3.0f);
    EXPECT_EQ(startup_options.depth, 24);
}

// The --draw- options take the next argument only when it is a number: without one they mean 1, and
// the next option or the demo file stays what it is.
TEST(Cmdline, DrawOptionsTakeANumberOnlyWhenOneFollows)
{
    struct Case {
        std::vector<std::string> args;
        int draw_fps;
        double quit_after;
        const char* file;
    } cases[] = {
        {{"--draw-fps", "--quit-after", "1"}, 1, 1, nullptr},
        {{"--draw-fps", "0", "--quit-after", "2"}, 0, 2, nullptr},
        {{"--draw-fps=5"}, 5, 0, nullptr},
        {{"--draw-fps", "race.lmdemo"}, 1, 0, "race.lmdemo"},
        {{"--draw-fps"}, 1, 0, nullptr},
        {{"--draw-fps", "-3"}, -3, 0, nullptr},
    };
    for (const Case& c : cases) {
        // Labels failures with the last argument, which tells cases with the same first option
        // apart.
        SCOPED_TRACE(c.args.back());
        ASSERT_EQ(parse(c.args).result, CMDLINE_OK);
        EXPECT_EQ(settings.draw_fps, c.draw_fps);
        EXPECT_EQ(startup_options.quit_after, c.quit_after);
        EXPECT_STREQ(startup_options.file_argument, c.file);
    }
    // Without a following number, --draw-time means 1, and --draw-speed takes the 7 that follows
    // it.
    parse({"--draw-time", "--draw-speed", "7", "--draw-render-stats"});
    EXPECT_EQ(settings.draw_time, 1);
    EXPECT_EQ(settings.draw_speed, 7);
    EXPECT_TRUE(render_settings.draw_render_stats);
}

TEST(Cmdline, DoubleDashEndsOptions)
{
    Parsed p = parse({"--debug", "--", "-x.lmdemo"});
    EXPECT_EQ(p.result, CMDLINE_OK);
    EXPECT_STREQ(startup_options.file_argument, "-x.lmdemo");
    EXPECT_EQ(log_debug_level, 1);
}

// Calls cmdline_parse directly, with stderr, to start from a history prepared by hand. The
// "loamster:" prefix is removed. The new address goes to the front, the old entries move down one,
// and the one in slot 15 drops off.
TEST(Cmdline, ConnectStripsSchemeAndPushesHistory)
{
    startup_options = StartupOptions{};
    settings_reset_defaults();
    snprintf(settings.server_history[0], sizeof settings.server_history[0], "old.example");
    snprintf(settings.server_history[15], sizeof settings.server_history[15], "oldest.example");
    std::vector<std::string> args = {"loamster", "--connect", "loamster:race.example:19800"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    ASSERT_EQ(cmdline_parse(3, argv.data(), stderr), CMDLINE_OK);
    EXPECT_TRUE(startup_options.connect);
    EXPECT_STREQ(settings.server_name, "race.example:19800");
    EXPECT_STREQ(settings.server_history[0], "race.example:19800");
    EXPECT_STREQ(settings.server_history[1], "old.example");
    EXPECT_STREQ(settings.server_history[15], "");

    // The same address again does not repeat itself in the history.
    ASSERT_EQ(cmdline_parse(3, argv.data(), stderr), CMDLINE_OK);
    EXPECT_STREQ(settings.server_history[1], "old.example");
}

// The CMDLINE_OPEN_HOME result shows that parsing goes on past the note for --bikes.
TEST(Cmdline, BikesIsIgnoredWithANote)
{
    Parsed p = parse({"--bikes", "4", "--open-home"});
    EXPECT_EQ(p.err, "--bikes doesn't do anything anymore\n");
    EXPECT_EQ(p.result, CMDLINE_OPEN_HOME);
}

}  // namespace
