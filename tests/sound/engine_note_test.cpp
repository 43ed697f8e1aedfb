// The engine note of scripted rides on the generated test pad, recorded the way "--record-audio" records
// the game (88320 Hz stereo, one block per step, the engine sounds brought up to date every step) and
// measured: the note's fundamental follows rpm x firings per turn / 60 through the gears, two-strokes
// and four-strokes differ, and a bike passing a listener shows the Doppler shift and swings the pan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/cmdline.h"
#include "app/config.h"
#include "app/settings.h"
#include "app/frameloop.h"
#include "app/sound_output.h"
#include "physics/bike.h"
#include "physics/controls.h"
#include "physics/engine.h"
#include "race/race_fixture.h"
#include "race/world_tick.h"
#include "sound/engine_sound.h"
#include "support/sound_analysis.h"

namespace {

constexpr float STRIP_X = 140, STRIP_Z = 600, EAST = -1.5707963f;   // west end of the acceleration strip
constexpr int STEPS_PER_SECOND = 128;
constexpr double LEAD_SECONDS = double(ENGINE_LEAD) / ENGINE_RATE;   // the synthesis runs this far ahead

struct Ride {
    std::vector<float> rpm;            // per step
    std::vector<float> x;              // frame position per step
    std::string recording;             // the recorded file
};

// What a new player rides with: the stability preset's aids, automatic shifting among them.
const SetupValues* new_player_setup()
{
    settings_reset_defaults();
    config_apply_stability_preset();
    return &settings.setup;
}

struct EngineNote : GameRaceTest {
    TempDir out;
    StartupOptions saved = startup_options;
    const char* saved_bike = race_defaults.bike;

    void TearDown() override
    {
        GameRaceTest::TearDown();   // the riders go first: their streams are freed on the open output
        sound_output_close();
        sound_waveforms_free();
        startup_options = saved;
        race_defaults.bike = saved_bike;
        frame_loop = FrameLoop{};
    }

    // The player alone on the test pad with a setup (null: as built), dropped on the strip.
    Bike* start_on_strip(const char* bike_model, const SetupValues* setup)
    {
        race_defaults.bike = bike_model;
        codes[0] = SLOT_HUMAN;
        RaceStart s;
        s.track = "testpad";
        s.lineup = codes;
        s.laps = 3;
        s.drop_step = 1;
        s.setup = setup;
        EXPECT_TRUE(race_setup(&s));
        Bike* bike = rider_table[0].bike;
        if (bike) bike_drop(bike, track.terrain, STRIP_X, STRIP_Z, EAST);
        return bike;
    }

    // Full throttle from standstill on the strip for the given seconds; with shift_rpm, shifting up
    // there up to max_gear (0-based). The rider's own view hears it, as the game records it.
    Ride ride(const char* bike_model, const SetupValues* setup, double seconds, float shift_rpm, int max_gear,
              const std::string& name)
    {
        Ride r;
        r.recording = out / name;
        startup_options.record_audio = r.recording.c_str();
        startup_options.headless = true;
        sound_output_open();
        Bike* bike = start_on_strip(bike_model, setup);
        EXPECT_NE(bike, nullptr);
        if (!bike) return r;
        frame_loop = FrameLoop{};
        frame_loop.menu_state = MENU_NONE;
        frame_loop.view_mode = VIEW_RIDER;
        watched_rider = 0;
        int shift_hold = 0;
        for (int step = 0; step < int(seconds * STEPS_PER_SECOND); step++) {
            Controls c{};
            c.throttle = 1;
            c.lean = -0.3f;
            if (shift_hold > 0) {
                c.shift = 1;
                shift_hold--;
            } else if (engine_rpm(bike) > shift_rpm && bike->in.gear < max_gear) {
                shift_hold = 2;
            }
            apply_controls(bike, c);
            world_tick();
            sound_step_recorded();
            r.rpm.push_back(engine_rpm(bike));
            r.x.push_back(float(dBodyGetPosition(bike->bodies[BODY_FRAME])[0]));
        }
        return r;
    }
};

// Windows of 0.25 s where the engine speed held within 4 %: the measured fundamental against the
// expected firing rate. Returns the ratios measured / expected.
std::vector<double> pitch_ratios(const Ride& r, float firings_per_rev, std::vector<double>* rpms = nullptr)
{
    StereoRecording rec = read_recording(r.recording);
    std::vector<double> ratios;
    const double window = 0.25;
    for (double t = 0.5; t + window < double(r.rpm.size()) / STEPS_PER_SECOND; t += 0.25) {
        // The samples heard in [t, t + window) were synthesised LEAD_SECONDS earlier.
        int a = int((t - LEAD_SECONDS) * STEPS_PER_SECOND), b = int((t + window - LEAD_SECONDS) * STEPS_PER_SECOND);
        auto [lo, hi] = std::minmax_element(r.rpm.begin() + a, r.rpm.begin() + b);
        double mean = 0;
        for (int i = a; i < b; i++) mean += r.rpm[size_t(i)];
        mean /= (b - a);
        if (mean < 2500 || (*hi - *lo) > 0.04 * mean) continue;
        std::vector<float> s = rec.mono_half_rate(t, window);
        double expected = mean * firings_per_rev / 60;
        double f0 = fundamental_hz(s.data(), int(s.size()), rec.rate / 2, 12, 500);
        ratios.push_back(f0 / expected);
        if (rpms) rpms->push_back(mean);
    }
    return ratios;
}

TEST_F(EngineNote, TheFundamentalFollowsTheEngineThroughTheGears)
{
    struct Case {
        const char* bike;
        float firings_per_rev;
    } cases[] = {{"450sxf(2018)", 0.5f}, {"yz125", 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bike);
        Ride r = ride(c.bike, new_player_setup(), 10, 1e9f, 0, std::string(c.bike) + ".raw");
        ASSERT_FALSE(r.rpm.empty());
        // One block of 1380 bytes per step.
        StereoRecording rec = read_recording(r.recording);
        EXPECT_EQ(rec.left.size(), r.rpm.size() * 690);
        EXPECT_GT(*std::max_element(r.rpm.begin(), r.rpm.end()), 9000);
        std::vector<double> rpms;
        std::vector<double> ratios = pitch_ratios(r, c.firings_per_rev, &rpms);
        ASSERT_GE(ratios.size(), 8u);
        int near = 0;
        for (size_t i = 0; i < ratios.size(); i++) {
            near += std::fabs(ratios[i] - 1) < 0.06;
            printf("  %s: rpm %.0f  fundamental/expected %.3f\n", c.bike, rpms[i], ratios[i]);
        }
        EXPECT_GE(near, int(ratios.size() * 8 / 10));
        // The note was followed over a good part of the rev range.
        auto [slowest, fastest] = std::minmax_element(rpms.begin(), rpms.end());
        EXPECT_GT(*fastest - *slowest, 2000);
        EXPECT_GT(*fastest, 9000);
        // It is loud (the rider's own engine) and not clipped flat.
        std::vector<float> s = rec.mono_half_rate(2, 4);
        EXPECT_GT(rms(s.data(), int(s.size())), 0.05);
        GameRaceTest::TearDown();
        sound_output_close();
        GameRaceTest::SetUp();
    }
}

TEST_F(EngineNote, TwoStrokeAndFourStrokeDifferAtTheSameEngineSpeed)
{
    // Both held in first gear against their rev range: the same rpm, different notes.
    Ride four = ride("450sxf(2018)", nullptr, 3, 1e9f, 0, "450.raw");
    GameRaceTest::TearDown();
    sound_output_close();
    GameRaceTest::SetUp();
    Ride two = ride("yz125", nullptr, 3, 1e9f, 0, "125.raw");
    auto at_rpm = [](const Ride& r, float rpm) {
        for (size_t i = 0; i < r.rpm.size(); i++)
            if (r.rpm[i] >= rpm) return double(i) / STEPS_PER_SECOND + LEAD_SECONDS;
        return -1.0;
    };
    double t4 = at_rpm(four, 8000), t2 = at_rpm(two, 8000);
    ASSERT_GT(t4, 0);
    ASSERT_GT(t2, 0);
    StereoRecording r4 = read_recording(four.recording), r2 = read_recording(two.recording);
    std::vector<float> s4 = r4.mono_half_rate(t4 - 0.1, 0.2), s2 = r2.mono_half_rate(t2 - 0.1, 0.2);
    double f4 = fundamental_hz(s4.data(), int(s4.size()), 44160, 12, 500);
    double f2 = fundamental_hz(s2.data(), int(s2.size()), 44160, 12, 500);
    printf("  at 8000 rpm: four-stroke %.1f Hz, two-stroke %.1f Hz; centroids %.0f and %.0f Hz\n", f4, f2,
           spectral_centroid_hz(s4.data(), int(s4.size()), 44160, 20, 4000),
           spectral_centroid_hz(s2.data(), int(s2.size()), 44160, 20, 4000));
    EXPECT_NEAR(f4, 8000 * 0.5 / 60, 8);
    EXPECT_NEAR(f2, 8000 * 1.0 / 60, 12);
    // The two-stroke's rasp and chamber ring make its spectrum brighter.
    EXPECT_GT(spectral_centroid_hz(s2.data(), int(s2.size()), 44160, 20, 4000),
              1.2 * spectral_centroid_hz(s4.data(), int(s4.size()), 44160, 20, 4000));
}

TEST_F(EngineNote, APassingBikeShiftsInPitchAndSwingsFromLeftToRight)
{
    // A first ride finds where the bike is after 6 s; the listener stands 25 ft south of that point,
    // facing north (+x to its right), and hears the same ride again.
    Ride dry = ride("450sxf(2018)", new_player_setup(), 6, 1e9f, 0, "dry.raw");
    ASSERT_FALSE(dry.x.empty());
    float pass_x = dry.x.back();
    GameRaceTest::TearDown();
    sound_output_close();
    GameRaceTest::SetUp();

    TempDir here;
    std::string path = here / "pass.raw", unused = here / "unused.raw";
    startup_options.record_audio = unused.c_str();   // the output the game opens; this ride writes its own file
    sound_output_open();
    Bike* bike = start_on_strip("450sxf(2018)", new_player_setup());
    ASSERT_NE(bike, nullptr);
    float ground = float(dBodyGetPosition(bike->bodies[BODY_FRAME])[1]);
    SoundListener listener{};
    listener.position[0] = pass_x;
    listener.position[1] = ground + 3;
    listener.position[2] = STRIP_Z + 25;
    listener.right[0] = 1;
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::vector<float> rpm, speed;
    for (int step = 0; step < 12 * STEPS_PER_SECOND; step++) {
        Controls c{};
        c.throttle = 1;
        c.lean = -0.3f;
        apply_controls(bike, c);
        world_tick();
        engine_sound_update(&engine_sounds[0], bike, 1.0f, listener);
        fwrite(audio_read_back(audio_current_device()), 1, 1380, f);
        rpm.push_back(engine_rpm(bike));
        speed.push_back(float(dBodyGetLinearVel(bike->bodies[BODY_FRAME])[0]));
    }
    fclose(f);
    StereoRecording rec = read_recording(path);
    const double pass_t = 6.0;
    // Pitch against the engine speed of the same moment, 1.5 to 0.5 s before and after passing.
    auto ratio = [&](double t) {
        std::vector<float> s = rec.mono_half_rate(t, 0.25);
        double mean = 0;
        int a = int((t - LEAD_SECONDS) * STEPS_PER_SECOND), b = a + 32;
        for (int i = a; i < b; i++) mean += rpm[size_t(i)];
        mean /= 32;
        double expected = mean * 0.5 / 60;
        return fundamental_hz(s.data(), int(s.size()), 44160, expected / 1.5, expected * 1.5) / expected;
    };
    double before = (ratio(pass_t - 1.5) + ratio(pass_t - 1.0)) / 2;
    double after = (ratio(pass_t + 0.5) + ratio(pass_t + 1.0)) / 2;
    double v = speed[size_t(pass_t * STEPS_PER_SECOND)];
    printf("  passing at %.0f ft/s: pitch ratio %.3f before, %.3f after\n", v, before, after);
    ASSERT_GT(v, 40);
    EXPECT_GT(before, 1.0 + 0.3 * v / 1140.63);
    EXPECT_LT(after, 1.0 - 0.3 * v / 1140.63);
    // Left louder while it comes from the left, right louder once it has gone past.
    auto balance = [&](double t) {
        size_t a = size_t(t * rec.rate), b = a + size_t(0.5 * rec.rate);
        double l = rms(rec.left.data() + a, int(b - a)), r = rms(rec.right.data() + a, int(b - a));
        return (r - l) / (r + l);
    };
    printf("  balance (right - left) / sum: %.2f before, %.2f after\n", balance(pass_t - 2), balance(pass_t + 1));
    EXPECT_LT(balance(pass_t - 2), -0.2);
    EXPECT_GT(balance(pass_t + 1), 0.2);
}

TEST(EngineNoteGame, TheGameRecordsOneBlockPerStep)
{
    TempDir home;
    std::string raw = home / "race.raw";
    CommandResult r = run_command(std::string(LM_GAME_DIR) + "/loamster --headless --track testpad --race --warp --quit-after 3 "
                                  "--record-audio " + raw,
                                  "XDG_DATA_HOME=" + home.path + " ");
    ASSERT_EQ(r.status, 0) << r.err;
    StereoRecording rec = read_recording(raw);
    ASSERT_GT(rec.left.size(), 0u);
    EXPECT_EQ(rec.left.size() % 690, 0u);
    // The player's engine idles at the gate, heard from the rider's view: a note, not silence.
    std::vector<float> s = rec.mono_half_rate(1, 1);
    EXPECT_GT(rms(s.data(), int(s.size())), 0.02);
    std::string log = read_file(home / "Loamster/lastlog.txt");
    EXPECT_NE(log.find("Opening readback audio...\n"), std::string::npos);
    EXPECT_EQ(log.find("Opening waveOut"), std::string::npos);
}

}  // namespace
