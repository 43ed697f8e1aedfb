// The configuration file: how values are read (limits, exact choice names, the bike aliases, the
// stability preset, binding texts), bad lines, the write order, a full round trip, the atomic write
// and the graphics presets.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "app/config.h"
#include "app/settings.h"
#include "common/log.h"
#include "content/data_fixture.h"

namespace {

// Reading in binary keeps line endings byte for byte, so written files can be compared exactly.
std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test starts the way start-up does, with defaults and then the stability preset. TearDown
// restores the defaults so the next test does not inherit changed settings.
struct ConfigTest : DataFolderTest {
    void SetUp() override
    {
        DataFolderTest::SetUp();
        settings_reset_defaults();
        config_apply_stability_preset();
    }
    void TearDown() override
    {
        settings_reset_defaults();
        DataFolderTest::TearDown();
    }
    // Reads text as the user's "@config".
    void read(const std::string& text)
    {
        write(user + "config", text);
        config_read();
    }
    // Formats a setting as the configuration file would write it. The key must exist, since the
    // record is dereferenced without a check.
    std::string value(const char* key) { return setting_text(*setting_find(key)); }
};

// Defaults are reset before each case, so a value that fails to apply shows up as the default.
// minutes is clamped to 0..60, map_scale to 0.125..8 and auto_clutch_rpms to its maximum of 5000.
// "yes" does not match the choice "Yes", so record stays No.
TEST_F(ConfigTest, ValuesAreReadByTheirKind)
{
    struct Case {
        const char* text;      // the file
        const char* key;       // the setting looked at
        const char* expected;  // its value as the file would write it
    } cases[] = {
        {"minutes=90\n", "minutes", "60.000000"},
        {"minutes=-3\n", "minutes", "0.000000"},
        {"minutes=lots\n", "minutes", "0.000000"},                   // does not convert: unchanged
        {"map_scale=20\n", "map_scale", "8.000000"},
        {"map_scale=0\n", "map_scale", "0.125000"},
        {"record=yes\n", "record", "No"},                            // names match exactly
        {"record=Yes\r\n", "record", "Yes"},                         // line ends go
        {"slot05=Robot (2 stroke)\n", "slot05", "Robot (2 stroke)"},
        {"bike=yz250f\n", "bike", "yz250f(2008)"},
        {"bike=penny farthing\n", "bike", "yz250f(2017)"},           // no such model: unchanged
        {"number=12345\n", "number", "123"},                         // cut to its length
        {"xres=1024\nyres\nyres=768=5\n", "xres", "1024"},           // a line without "=" is skipped
        {"billboard_optimize_lookahead=-4\n", "billboard_optimize_lookahead", "-4"},   // integers are not clamped
        {"use_fbo=No\n", "render_texture", "Hardware/Copy"},
        {"auto_clutch_rpms=9000\n", "auto_clutch_rpms", "5000.000000"},
        {"stop_wheelies=Front Only\n", "stop_wheelies", "Front Only"},
        {"arcade=No\n", "arcade", "No"},
        {"throttle_key=(k)q\n", "throttle_key", "(k)q"},
        {"throttle_key=  q\n", "throttle_key", "(k)q"},
        {"left_key=(0.1,0.9)joy axis 2\n", "left_key", "(0.100000,0.900000)joy axis 2"},
        {"left_key=(0.1)x\n", "left_key", "(k)(0.1)x"},              // not two numbers: a key name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        settings_reset_defaults();
        read(c.text);
        EXPECT_EQ(value(c.key), c.expected);
    }
    // The previous case's settings are not reset here. Only yres is read, and 768 shows that the
    // second "=" belongs to the value, which still converts as a number.
    read("yres=768=5\n");
    EXPECT_EQ(settings.yres, 768);   // the value is the text after the first "="
}

TEST_F(ConfigTest, StabilityPresetThenSingleValues)
{
    // The file is read in order, so roll_damping 30 replaces the preset's value. The other three
    // values are those of the stability 50 preset.
    read("stability=50\nroll_damping=30\n");
    EXPECT_FLOAT_EQ(settings.setup.roll_damping, 30);
    EXPECT_FLOAT_EQ(settings.setup.roll_limit_factor, 21);
    EXPECT_FLOAT_EQ(settings.setup.slow_damping_factor, 1.75f);
    EXPECT_FLOAT_EQ(settings.setup.restricted_lock, 7.5f);

    // The preset for 100 gives direct_steering 0.125 and roll_damping 80, which differ from the
    // setup table's defaults (1 and 60) that the fresh-configuration test expects.
    settings_reset_defaults();
    read("stability=100\n");
    EXPECT_FLOAT_EQ(settings.setup.direct_steering, 0.125f);
    EXPECT_FLOAT_EQ(settings.setup.roll_damping, 80);
}

TEST_F(ConfigTest, BadLinesNeverLoseTheOthers)
{
    // Bad lines include a 3000-character key, control bytes, an unknown key and a 200-character
    // history entry. They sit between laps and fov, and both of those are still read.
    std::string text = "laps=7\n" + std::string(3000, 'z') + "=1\n\x01\x02=\xff\nunknown=3\nground_texture_distance=9\n"
                       "server_name_hist00=" + std::string(200, 'h') + "\nfov=90\n";
    read(text);
    EXPECT_EQ(settings.laps, 7);
    EXPECT_EQ(settings.fov, 90);
    EXPECT_STREQ(settings.server_history[0], "");   // too long for the history: left out
}

// Integers gain 3, so xres 640 and yres 480 are written as 643 and 483. Numbers go to a quarter of
// their range, choices to their last name and texts to "changed". Bindings are set one by one
// afterwards. The read then overrides some values.
TEST_F(ConfigTest, WriteOrderAndRoundTrip)
{
    // Every setting away from its default.
    int count;
    const SettingRecord* config = config_settings(&count);
    for (int i = 0; i < count; i++) {
        const SettingRecord& r = config[i];
        switch (r.kind) {
        case SETTING_INTEGER: *static_cast<int*>(r.value) += 3; break;
        case SETTING_NUMBER: *static_cast<double*>(r.value) = r.min + (r.max - r.min) * 0.25; break;
        case SETTING_CHOICE: if (r.names) *static_cast<int*>(r.value) = r.count - 1; break;
        case SETTING_TEXT: setting_read(r, "changed"); break;
        case SETTING_BINDING: break;
        default: break;
        }
    }
    settings_lists.video_modes = {"Default Fullscreen", "Windowed", "800x600"};
    settings.video_mode = 2;
    setting_read(*setting_find("throttle_key"), "(0.25,0.75)pad 1 axis 3");
    setting_read(*setting_find("pause_key"), "(k)p");
    read("stability=37\nbike=kx250f(2018)\nname=Ann\narcade=No\nfront_brake=Normal\nleveling=33\n");

    // Checks the order of the written file: it starts with xres and yres, keeps the setup block in
    // table order and ends with screenshot_key.
    ASSERT_TRUE(config_write_file("@config"));
    std::string first = slurp(user + "config");
    EXPECT_EQ(first.rfind("xres=643\nyres=483\n", 0), 0u) << first.substr(0, 40);
    EXPECT_NE(first.find("time_trial_abort=Yes\nbike=kx250f(2018)\nname=Ann\n"), std::string::npos);
    EXPECT_NE(first.find("stability=37.000000\nleveling=33.000000\n"), std::string::npos);
    EXPECT_NE(first.find("rider_mass_distribution=0.330000\nvideo_mode=800x600\n"), std::string::npos);
    EXPECT_NE(first.find("throttle_key=(0.250000,0.750000)pad 1 axis 3\n"), std::string::npos);
    const std::string last = "screenshot_key=(k)s\n";
    EXPECT_EQ(first.substr(first.size() - last.size()), last);

    // Resetting, reading the file back and writing it again must give the same bytes. The value
    // read back shows that a written line restores its setting.
    settings_reset_defaults();
    config_apply_stability_preset();
    config_read();
    ASSERT_TRUE(config_write_file("@config"));
    EXPECT_EQ(slurp(user + "config"), first);
    EXPECT_FLOAT_EQ(settings.setup.leveling, 33);
    EXPECT_FALSE(settings.setup.arcade);

    // A binding with neither key nor axis is left out of the file.
    *static_cast<BindingSetting*>(setting_find("step_key")->value) = BindingSetting{};
    ASSERT_TRUE(config_write_file("@config"));
    EXPECT_EQ(slurp(user + "config").find("step_key="), std::string::npos);
    // Clears the video modes so later tests do not see the list set here.
    settings_lists = SettingsLists{};
}

TEST_F(ConfigTest, TheBikeSetupBlockOfAFreshConfiguration)
{
    // Before start-up's stability preset: the defaults of the setup table.
    settings_reset_defaults();
    ASSERT_TRUE(config_write_file("@config"));
    std::string text = slurp(user + "config");
    const char* expected =
        "bike=yz250f(2017)\nname=Joe Motocross\nnumber=999\nrider_texture=\nhead_texture=\nbike_texture=\n"
        "wheel_texture=\nstability=100.000000\nleveling=20.000000\nroll_damping=60.000000\n"
        "roll_limit_angle=45.000000\nroll_limit_factor=10.000000\nsteering_damping=45.000000\n"
        "steering_strength=75.000000\nmax_steering_force=400.000000\ndirect_steering=1.000000\n"
        "slow_damping_speed=40.000000\nslow_damping_factor=2.000000\nland_damping_falloff=0.250000\n"
        "land_damping_factor=2.000000\nfull_lock_speed=10.000000\nrestricted_lock_speed=50.000000\n"
        "restricted_lock=7.500000\narcade=Yes\nfront_brake=Antilock\nrear_brake=Normal\nstop_wheelies=Yes\n"
        "auto_shift=Yes\nauto_dab=Yes\nauto_align=Yes\nsticky_dab=No\nreverse_steering=Yes\nlean_indicator=Yes\n"
        "auto_clutch_rpms=5000.000000\nbrake_torque=500.000000\nrear_brake_torque=250.000000\n"
        "max_dab_speed=60.000000\nfront_sprocket_adjustment=0.000000\nrear_sprocket_adjustment=0.000000\n"
        "fork_compression_adjustment=50.000000\nfork_slow_compression_adjustment=50.000000\n"
        "fork_rebound_adjustment=50.000000\nfork_slow_rebound_adjustment=50.000000\n"
        "fork_spring_rate_adjustment=50.000000\nfork_preload_adjustment=50.000000\nfork_oil_level_adjustment=50.000000\n"
        "shock_compression_adjustment=75.000000\nshock_slow_compression_adjustment=50.000000\n"
        "shock_rebound_adjustment=75.000000\nshock_slow_rebound_adjustment=50.000000\n"
        "shock_spring_rate_adjustment=50.000000\nshock_preload_adjustment=50.000000\nrider_yspring=50.000000\n"
        "rider_ydamping=50.000000\nrider_zspring=50.000000\nrider_zdamping=50.000000\n"
        "rider_mass_distribution=0.330000\nvideo_mode=";
    EXPECT_NE(text.find(expected), std::string::npos) << text;
}

TEST_F(ConfigTest, AFailedWriteKeepsThePreviousFile)
{
    std::string old = "laps=9\n" + std::string(4000, '#') + "\n";
    write(user + "config", old);
    std::string log = root + "/log.txt";
    // Forking limits the file size for the child only. Ignoring SIGXFSZ turns an oversized write
    // into a write error instead of killing the child. The old file, over 4000 bytes, could not
    // fit in 200.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The disk fills after 200 bytes of any file this process writes.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{200, 200};
        setrlimit(RLIMIT_FSIZE, &limit);
        log_reset_for_tests();
        log_printf("PADL_LOGFILE=%s", log.c_str());
        bool written = config_write_file("@config");
        log_printf(nullptr);
        // _exit skips the test framework's exit handlers in the child. Exit status 0 means the
        // write reported its failure.
        _exit(written ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write was reported as done";
    // The previous file must be unchanged, no temporary file may remain, and the child's log must
    // name the kept file.
    EXPECT_EQ(slurp(user + "config"), old);
    EXPECT_FALSE(std::filesystem::exists(user + "config.tmp"));
    EXPECT_NE(slurp(log).find("Can't write '@config': the previous file is kept"), std::string::npos) << slurp(log);
}

TEST_F(ConfigTest, GraphicsPresets)
{
    // The record defaults match no preset's values, so the name is Custom. Loading each known
    // preset names it, and an unknown name such as "Ultra" returns false.
    EXPECT_STREQ(graphics_preset_name(), "Current Settings: Custom");   // the record defaults match no column
    for (const char* name : {"Compatibility", "High FPS", "Normal", "High Detail"}) {
        ASSERT_TRUE(config_load_graphics_preset(name));
        EXPECT_EQ(std::string(graphics_preset_name()), std::string("Current Settings: ") + name);
    }
    EXPECT_FALSE(config_load_graphics_preset("Ultra"));
    settings.fov = 90;   // not a graphics preset setting
    EXPECT_STREQ(graphics_preset_name(), "Current Settings: High Detail");
    // A single graphics setting away from the preset is enough to turn the name back to Custom;
    // fov, which is not part of any preset, is not.
    settings.roost_density = 990;
    EXPECT_STREQ(graphics_preset_name(), "Current Settings: Custom");
}

}  // namespace
