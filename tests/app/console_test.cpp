// The console and chat line: the command table's matching and messages, chat pacing, the entry line's
// history, demo naming, bike setup files and the key camera's frames and files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/config.h"
#include "app/console.h"
#include "app/frameloop.h"
#include "app/settings.h"
#include "platform/input.h"
#include "race/demo.h"
#include "race/race_clock.h"
#include "race/race_fixture.h"
#include "render/cameras.h"
#include "support/messages.h"

namespace {

// The saved copies are taken when the fixture is built, before SetUp runs, so TearDown puts back
// the settings, lists, key and free cameras and clock exactly as the test found them.
struct ConsoleTest : GameRaceTest {
    Settings saved_settings = settings;
    SettingsLists saved_lists = settings_lists;
    KeyCamera saved_keys = key_camera;
    TrackCameraState saved_free = free_camera;
    double saved_clock = game_clock;
    void SetUp() override
    {
        GameRaceTest::SetUp();
        console_reset();
        settings_lists_build_skins();   // the gear and graphics lists, as start-up builds them
    }
    void TearDown() override
    {
        // A recording a test left running is ended before the saved state is put back.
        demo_finish_recording();
        settings = saved_settings;
        settings_lists = saved_lists;
        key_camera = saved_keys;
        free_camera = saved_free;
        game_clock = saved_clock;
        console_reset();
        GameRaceTest::TearDown();
    }
    // The result and the messages of one line.
    std::pair<int, std::vector<std::string>> run(const char* line)
    {
        // The capture collects only the messages issued while it exists, so each run reports just
        // its own line's output.
        MessageCapture m;
        int r = console_execute(line);
        return {r, m.lines()};
    }
};

TEST_F(ConsoleTest, CommandsMatchExactlyByPrefixOrByWordAndSayWhatTheyDid)
{
    // Starting from 0 makes the first toggle report ON and the second, given with a backslash
    // instead of a slash, report OFF.
    settings.draw_fps = 0;
    struct Case {
        const char* line;
        int result;
        const char* says;   // the last message; null: none
    } cases[] = {
        {"/togglefps", 1, "FPS display ON"},
        {"\\togglefps", 1, "FPS display OFF"},
        {"/togglefps ", 0, nullptr},          // exact: even a space is another command
        {"/bbopt 4", 1, "Billboard optimization window is now 4"},
        {"/mapscale 100", 1, "Map scale set to 8.000000"},
        {"/  mapscale 0.01", 1, "Map scale set to 0.125000"},   // a word command after white space
        {"/mapscales 2", 0, nullptr},
        {"/messagelines 3", 1, "Maximum showing messages is now 3"},
        {"/fov 200", 1, "fov set"},
        {"/fov", 1, "Usage: fov <degrees>"},
        {"/forcereload", 1, "Track will be reloaded on next restart"},
        {"/namedemo race1", 1, "Not currently recording a demo"},
        {"/sendfile x", 1, "Not connected to server"},
        {"/nosuchcommand", 0, nullptr},
        {"/", 0, nullptr},
    };
    for (const Case& c : cases) {
        auto [result, said] = run(c.line);
        EXPECT_EQ(result, c.result) << c.line;
        if (c.says) {
            ASSERT_FALSE(said.empty()) << c.line;
            EXPECT_EQ(said.back(), c.says) << c.line;
        } else {
            EXPECT_TRUE(said.empty()) << c.line;
        }
    }
    // 4 comes from the /bbopt line; the checks below show the clamped values.
    EXPECT_EQ(settings.billboard_optimize_lookahead, 4);
    // The later 0.01 request is raised to the 0.125 floor, just as 100 was lowered to 8.
    EXPECT_EQ(settings.map_scale, 0.125);
    // 200 degrees is stored as 170.
    EXPECT_EQ(settings.fov, 170);
    EXPECT_TRUE(race_defaults.reload_track);
    // race_defaults is not among the fixture's saved globals, so the flag the reload command set
    // is cleared here.
    race_defaults.reload_track = false;
}

TEST_F(ConsoleTest, ChatIsPacedAndOfflineSaysSo)
{
    game_clock = 100;
    auto [first, said] = run("hello");
    EXPECT_EQ(first, 1);
    EXPECT_EQ(said, std::vector<std::string>{"Not connected to server"});
    game_clock = 101.5;
    auto [second, said2] = run("again");
    EXPECT_EQ(second, 0);
    EXPECT_EQ(said2, std::vector<std::string>{"No one likes a spammer"});
    game_clock = 102.1;
    EXPECT_EQ(run("later").first, 1);
}

TEST_F(ConsoleTest, TheEntryLineKeepsAHistoryAndARefusedLineStays)
{
    game_clock = 50;
    console_open();
    for (int32_t c : {int32_t('t'), int32_t('/'), int32_t('t'), int32_t('o')}) console_line_key(c);   // the first t opened it
    EXPECT_STREQ(console.entry.text, "/to");
    text_entry_set(&console.entry, "/togglespeed");
    // Key 13 (Enter) runs the line; a handled line clears the entry and lands in the history.
    console_line_key(13);
    EXPECT_STREQ(console.entry.text, "");
    EXPECT_STREQ(console.history[1], "/togglespeed");
    text_entry_set(&console.entry, "/unknown");
    console_line_key(13);
    EXPECT_STREQ(console.entry.text, "/unknown") << "a line not handled stays for editing";
    // Up recalls the earlier line, and Down returns to the refused one that was still being
    // edited.
    console_line_key(padl_key_code("up"));
    EXPECT_STREQ(console.entry.text, "/togglespeed");
    console_line_key(padl_key_code("down"));
    EXPECT_STREQ(console.entry.text, "/unknown");
    // However many Page Up presses arrive, the scroll stops at CONSOLE_SCROLL_MAX.
    for (int i = 0; i < 1000; i++) console_line_key(padl_key_code("page up"));
    EXPECT_EQ(console.scroll, CONSOLE_SCROLL_MAX);
}

TEST_F(ConsoleTest, NamedemoRenamesTheRecordingWhenItIsFinished)
{
    // One robot rider is enough to start a race that can be recorded.
    codes[0] = SLOT_ROBOT;
    ASSERT_EQ(start("testpad"), 1);
    demo_start_recording();
    ASSERT_TRUE(demo_recording());
    // Only the first word is used, and .lmdemo is added to it.
    auto [r, said] = run("/namedemo race1 and more");
    EXPECT_EQ(r, 1);
    EXPECT_EQ(said.back(), "Demo name updated");
    EXPECT_STREQ(demo_pending_name(), "race1.lmdemo");
    EXPECT_EQ(run("/namedemo ../escape").second.back(), "Name too long") << "not a plain name: refused";
    // A name that already ends in .lmdemo keeps a single suffix.
    run("/namedemo final.lmdemo");
    EXPECT_STREQ(demo_pending_name(), "final.lmdemo");
    demo_finish_recording();
    // The rename happens when the recording is finished: the file exists under the new name and
    // not under the default one.
    EXPECT_TRUE(file_exists(user / "Loamster/demos/final.lmdemo"));
    EXPECT_FALSE(file_exists(user / "Loamster/demos/default.lmdemo"));
}

// The setup block as the file holds it.
std::string setup_text()
{
    // The data path lands in Loamster/setups under XDG_DATA_HOME, as the read below shows, so the
    // text compared is exactly what setup_write produced.
    DataFile* f = data_open("@setups/compare", "wb");
    setup_write(f);
    data_close(f);
    return read_file(std::string(getenv("XDG_DATA_HOME")) + "/Loamster/setups/compare");
}

TEST_F(ConsoleTest, SetupFilesGoBothWaysAndABrokenOneChangesNothing)
{
    // Defaults followed by the stability preset give the baseline that each later comparison is
    // made against.
    settings_reset_defaults();
    config_apply_stability_preset();
    // The first write creates the setups folder, which setup_text needs.
    run("/writesetup compare");   // makes the folder
    settings.setup.leveling = 7;
    settings.setup.arcade = false;
    snprintf(settings.bike, sizeof settings.bike, "%s", "kx250f(2018)");
    // The texture list of the chosen model must exist before index 1 can be written as that
    // paint's name, alt1.
    settings_lists_build_bike_textures();
    settings.bike_texture = 1;   // the model's first other paint
    settings.rider_texture = 2;
    const std::string written = setup_text();
    EXPECT_NE(written.find("bike_texture=alt1\n"), std::string::npos) << written;
    EXPECT_EQ(run("/writesetup soft").second.back(), "Setup written");
    // Writing leaves no .tmp file behind.
    EXPECT_FALSE(file_exists(user / "Loamster/setups/soft.tmp"));
    EXPECT_EQ(run("/writesetup ../out").second.back(), "Error writing setup");

    settings_reset_defaults();
    config_apply_stability_preset();
    // The reset values must differ from the written ones; otherwise the read could not show that
    // it restored anything.
    ASSERT_NE(setup_text(), written);
    EXPECT_EQ(run("/readsetup soft").second.back(), "Setup updated");
    EXPECT_EQ(setup_text(), written) << "every value of the block came back";

    // Missing, or with one line that does not read: an error, and nothing changes.
    for (const char* broken : {"leveling=12\nroll_damping=soft\n", "leveling=12\nno equals sign\n",
                               "leveling=12\nbike=no such bike\n", "leveling=12\nnot_a_setup_key=1\n"}) {
        write_file(user / "Loamster/setups/broken", broken);
        EXPECT_EQ(run("/readsetup broken").second.back(), "Error reading setup") << broken;
        EXPECT_EQ(setup_text(), written) << broken;
    }
    // A missing file gives the same error, and the block stays as it was.
    EXPECT_EQ(run("/readsetup missing").second.back(), "Error reading setup");
    EXPECT_EQ(setup_text(), written);
}

TEST_F(ConsoleTest, KeyFramesAddDeleteAndTravelThroughFiles)
{
    key_camera.frames.clear();
    free_camera.position[0] = 1, free_camera.position[1] = 2, free_camera.position[2] = 3;
    free_camera.yaw = 0.5f, free_camera.pitch = -0.25f;
    // Frames are added out of step order, and the list keeps them sorted by step: 100, 200, 300.
    for (int step : {300, 100, 200}) {
        race.race_step = step;
        EXPECT_EQ(run("/addkey").second.back(), "Keyframe added");
    }
    ASSERT_EQ(key_camera.frames.size(), 3u);
    EXPECT_EQ(key_camera.frames[0].step, 100);
    EXPECT_EQ(key_camera.frames[2].step, 300);
    const float* q = key_camera.frames[0].orientation;
    // The stored orientation is a unit quaternion, whatever the yaw and pitch that made it.
    EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1, 1e-5);
    EXPECT_EQ(run("/listkeys").second.size(), 3u);

    // The spaces around the file name are dropped.
    EXPECT_EQ(run("/writekeys  lap1 ").second.back(), "Camera keys saved");
    race.race_step = 250;   // between 200 and 300, nearer 300
    run("/rmkey");
    ASSERT_EQ(key_camera.frames.size(), 2u);
    EXPECT_EQ(key_camera.frames[1].step, 200);
    race.race_step = 10;    // before the first: the first goes
    run("/deletekey");
    ASSERT_EQ(key_camera.frames.size(), 1u);
    EXPECT_EQ(key_camera.frames[0].step, 200);
    // Deleting the last frame leaves an empty list.
    run("/deletekey");      // one left: the list empties
    EXPECT_TRUE(key_camera.frames.empty());

    // Reading the file back restores all three frames with their positions and steps.
    EXPECT_EQ(run("/readkeys lap1").second.back(), "Camera keys updated");
    ASSERT_EQ(key_camera.frames.size(), 3u);
    EXPECT_FLOAT_EQ(key_camera.frames[1].position[2], 3);
    EXPECT_EQ(key_camera.frames[1].step, 200);
    // A damaged file: the frames before the bad line stay, and the command says it failed.
    std::string text = read_file(user / "Loamster/keycam/lap1");
    // The bad file repeats lap1's first line, then adds an unreadable line, then the whole file
    // again, so exactly one frame is read before the failure.
    write_file(user / "Loamster/keycam/bad", text.substr(0, text.find('\n') + 1) + "1 2 three\n" + text);
    EXPECT_EQ(run("/readkeys bad").second.back(), "Error reading camera keys");
    EXPECT_EQ(key_camera.frames.size(), 1u);
    // The key camera can still be switched on with the single frame that was kept.
    EXPECT_EQ(run("/togglekeycam").second.back(), "Keycam mode ON");
    EXPECT_EQ(run("/clearkeys").second.back(), "Keyframes cleared");
    EXPECT_TRUE(key_camera.frames.empty());
}

}  // namespace
