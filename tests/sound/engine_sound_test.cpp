// Engine-note synthesis without game data: the built-in descriptions, the firing train, the blending
// of table cells, remapped cycles, the uneven idle of a bias list, and the placement of a sound
// (distance, Doppler, pan) relative to the listener.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

#include "physics/bike.h"
#include "sound/engine_sound.h"
#include "support/messages.h"
#include "support/sound_analysis.h"

namespace {

// A heap engine sound (its ring is 128 KB) with a description and no stream.
std::unique_ptr<EngineSound> engine(const EngineSoundDesc& d)
{
    auto es = std::make_unique<EngineSound>();
    engine_sound_setup(es.get(), nullptr, nullptr);
    es->desc = d;
    const SoundCell& first = d.table->cells[0];
    for (EngineVoice& v : es->voice) v = EngineVoice{first.samples, first.sample_count, 0, 0, 0};
    return es;
}

EngineSoundDesc dry(const char* engine_class)
{
    EngineSoundDesc d = engine_sound_builtin(engine_class);
    engine_sound_configure_pipe(&d, 1, 1, 0, 0, 15);
    return d;
}

// The last n samples written to the ring, oldest first.
std::vector<float> last_samples(const EngineSound& es, int n)
{
    std::vector<float> out(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) out[size_t(i)] = es.history[(es.write_pos - n + i) & (ENGINE_RING - 1)];
    return out;
}

TEST(EngineSound, BuiltInDescriptionsByClass)
{
    struct Case {
        const char* engine_class;
        const char* table;
        float firings, low, high;
        float first_tap_length;
    } cases[] = {
        {"50", "default_two_stroke", 1.0f, -3.5f, 1.5f, 1.75f},
        {"125", "default_two_stroke", 1.0f, -3.5f, 3.5f, 1.75f},
        {"250", "default_two_stroke", 1.0f, -3.5f, 3.5f, 1.75f},
        {"250f", "default_four_stroke", 0.5f, -2.5f, 2.5f, 5.0f},
        {"450f", "default_four_stroke", 0.5f, -2.5f, 2.5f, 5.0f},
        {nullptr, "default_four_stroke", 0.5f, -2.5f, 2.5f, 5.0f},
    };
    for (const Case& c : cases) {
        EngineSoundDesc d = engine_sound_builtin(c.engine_class);
        SCOPED_TRACE(c.engine_class ? c.engine_class : "no bike");
        EXPECT_STREQ(d.table->name, c.table);
        EXPECT_EQ(d.firings_per_rev, c.firings);
        EXPECT_EQ(d.low_torque, c.low);
        EXPECT_EQ(d.high_torque, c.high);
        EXPECT_EQ(d.min_rpm, 1000);
        EXPECT_EQ(d.tap_offset[0], 32768 - int(2 * 44100 * c.first_tap_length / 1140.63));
        EXPECT_EQ(d.bias_count, 1);
        EXPECT_EQ(d.scale_count, 1);
    }
    const SoundTable* four = sound_table_four_stroke();
    ASSERT_EQ(four->rows, 1);
    ASSERT_EQ(four->columns, 2);
    EXPECT_EQ(four->cells[1].sample_count, 1024);
    float x = 100 / 1023.0f;
    EXPECT_NEAR(four->cells[1].samples[100], 0.5f * (std::fabs(std::sin(3 * M_PI * x + 0.5246)) - 0.5) +
                                                 std::sin(16 * M_PI * x) * (1 - 4 * x), 1e-5);
    EXPECT_FLOAT_EQ(four->cells[0].samples[100], 0.25f * four->cells[1].samples[100]);
    EXPECT_EQ(sound_table_two_stroke()->cells[1].samples[600], 0.0f);
}

TEST(EngineSound, TheFiringTrainFollowsTheEngineSpeed)
{
    struct Case {
        const char* engine_class;
        float rpm;
        float firing_hz;
    } cases[] = {
        {"450f", 6000, 50},       // a four-stroke fires every second turn
        {"125", 6000, 100},       // a two-stroke every turn
        {"450f", 0, 1000 * 0.5f / 60},   // standstill: min_rpm still fires
        {"125", 12000, 200},
    };
    for (const Case& c : cases) {
        auto es = engine(dry(c.engine_class));
        engine_sound_synthesise(es.get(), c.rpm, 0, 4410);   // settles from the previous speed
        uint32_t before = es->firing_count;
        engine_sound_synthesise(es.get(), c.rpm, 0, 44100);
        EXPECT_NEAR(es->firing_hz, c.firing_hz, 1e-3) << c.engine_class << " " << c.rpm;
        EXPECT_NEAR(double(es->firing_count - before), c.firing_hz, 1.01) << c.engine_class << " " << c.rpm;
        // And the note is heard at the firing rate.
        std::vector<float> s = last_samples(*es, 32768);
        EXPECT_NEAR(fundamental_hz(s.data(), int(s.size()), ENGINE_RATE, 4, 400), c.firing_hz, c.firing_hz * 0.05 + 1)
            << c.engine_class << " " << c.rpm;
    }
    // Never slower than 5 Hz.
    EngineSoundDesc slow = dry("450f");
    slow.min_rpm = 0;
    auto es = engine(slow);
    engine_sound_synthesise(es.get(), 0, 0, 44100);
    EXPECT_EQ(es->firing_hz, 5.0f);
}

TEST(EngineSound, CellsBlendBySpeedAndLoad)
{
    // A 2 x 2 table of constant waveforms (1, 2 / 4, 8): each firing's voices carry the bilinear
    // weights of speed and load, so the dry output is their weighted sum.
    static const float values[4] = {1, 2, 4, 8};
    static float waves[4][64];
    static SoundCell cells[4];
    for (int c = 0; c < 4; c++) {
        for (float& v : waves[c]) v = values[c] * 0.1f;
        cells[c] = SoundCell{waves[c], 64, 1, nullptr, 0, c < 2 ? 2000.0f : 6000.0f, c % 2 ? 1.0f : 0.0f};
    }
    static SoundTable table{"grid", 2, 2, cells};
    EngineSoundDesc d = dry("450f");
    d.table = &table;
    d.low_torque = 0;
    d.high_torque = 10;
    struct Case {
        float rpm, torque, expected;
    } cases[] = {
        {2000, 0, 0.1f},          // F = G at the lowest row... (2000 is not below the first key)
        {1000, 0, 0.1f},          // below the first key: the first row at full weight
        {9000, 10, 0.8f},         // above the last: the last row; full load
        {4000, 5, 0.1f * (0.25f * 1 + 0.25f * 2 + 0.25f * 4 + 0.25f * 8)},
        {3000, 2.5f, 0.1f * (0.75f * 0.75f * 1 + 0.75f * 0.25f * 2 + 0.25f * 0.75f * 4 + 0.25f * 0.25f * 8)},
    };
    for (const Case& c : cases) {
        auto es = engine(d);
        es->prev_rpm = c.rpm;
        engine_sound_synthesise(es.get(), c.rpm, c.torque, 20000);
        std::vector<float> s = last_samples(*es, 1000);
        for (float v : s) ASSERT_NEAR(v, c.expected, 1e-4) << c.rpm << " " << c.torque;
    }
}

TEST(EngineSound, OneCellCarriesEverythingAndRemappedCyclesPlayInTheirOrder)
{
    // One cell of three recorded cycles (values 0, 1, 2 by cycle) with the remap list 0 2 1.
    static float wave[300];
    for (int i = 0; i < 300; i++) wave[i] = float(i / 100) * 0.1f;
    static int32_t remap[3] = {0, 2, 1};
    static SoundCell cell{wave, 300, 3, remap, 3, 0, 0};
    static SoundTable table{"one", 1, 1, &cell};
    EngineSoundDesc d = dry("450f");
    d.table = &table;
    auto es = engine(d);
    std::vector<float> played;
    for (int firing = 1; firing <= 6; firing++) {
        // Run to just after the next firing and read which cycle its voice started.
        uint32_t count = es->firing_count;
        while (es->firing_count == count) engine_sound_synthesise(es.get(), 1000, 0, 1);
        EXPECT_EQ(es->voice[3].gain, 1.0f);
        played.push_back(float(es->voice[3].phase >> 10) / 100.0f);
    }
    EXPECT_EQ(played, (std::vector<float>{2, 1, 0, 2, 1, 0}));
    // Without the remap list: 1, 2, 0, 1, 2, 0.
    cell.remap = nullptr;
    cell.remap_count = 0;
    auto plain = engine(d);
    played.clear();
    for (int firing = 1; firing <= 6; firing++) {
        uint32_t count = plain->firing_count;
        while (plain->firing_count == count) engine_sound_synthesise(plain.get(), 1000, 0, 1);
        played.push_back(float(plain->voice[3].phase >> 10) / 100.0f);
    }
    EXPECT_EQ(played, (std::vector<float>{1, 2, 0, 1, 2, 0}));
}

TEST(EngineSound, ABiasListMakesEverySecondFiringFaster)
{
    EngineSoundDesc d = dry("125");
    d.bias[0] = 0;
    d.bias[1] = 200;
    d.bias_count = 2;
    auto es = engine(d);
    std::vector<float> rates;
    for (int firing = 0; firing < 6; firing++) {
        uint32_t count = es->firing_count;
        while (es->firing_count == count) engine_sound_synthesise(es.get(), 3000, 0, 1);
        rates.push_back(es->firing_hz);
    }
    // Firing count k0 = 0, 1, 2, ...: bias 0, 200, 0, ... on 3000 rpm, one firing per turn.
    for (int i = 0; i < 6; i++) EXPECT_FLOAT_EQ(rates[size_t(i)], (3000 + (i % 2 ? 200 : 0)) / 60.0f) << i;
}

TEST(EngineSound, SynthesisStaysFiniteAndInsideTheClampWhateverTheInputs)
{
    EngineSoundDesc d = engine_sound_builtin("450f");
    engine_sound_configure_pipe(&d, 5, 0.9f, 1.5f, 0, 15);   // runaway feedback: clamped at +-16
    auto es = engine(d);
    const float speeds[] = {NAN, 1e30f, -1e30f, 0, 12000};
    for (float rpm : speeds) engine_sound_synthesise(es.get(), rpm, NAN, 8000);
    for (float s : es->history) ASSERT_TRUE(s >= -16 && s <= 16);
}

TEST(EngineSound, PlacementGivesDistanceDopplerAndPan)
{
    SoundListener l{};
    l.right[0] = 1;   // the camera looks down -z with +x to its right
    const float still[3] = {0, 0, 0};
    auto at = [&](float x, float z, const float v[3], float loudness = 1) {
        float p[3] = {x, 0, z};
        return engine_sound_place(p, v, l, loudness, 1);
    };
    // Close by: full volume, no Doppler, the rate of synthesis.
    SoundPlacement close = at(0, 0, still);
    EXPECT_EQ(close.rate, 44100);
    EXPECT_EQ(close.volume, 32767);
    EXPECT_EQ(close.pan, 0);
    // 97 ft away: attenuation 1 + 96 / 48 = 3.
    EXPECT_EQ(at(0, -97, still).volume, 32767 / 3);
    EXPECT_EQ(at(0, -97, still, 0.5f).volume, int(32767 * 0.5f / 3));
    // To the right: pan positive; to the left: negative.
    EXPECT_EQ(at(50, 0, still).pan, 32767);
    EXPECT_EQ(at(-50, 0, still).pan, -32767);
    // Coming at the listener at 100 ft/s: higher; going away: lower.
    const float towards[3] = {0, 0, 100}, away[3] = {0, 0, -100};
    EXPECT_EQ(at(0, -200, towards).rate, int(44100 / (1 - 100 / 1140.63f)));
    EXPECT_EQ(at(0, -200, away).rate, int(44100 / (1 + 100 / 1140.63f)));
    // Faster than sound towards the listener: the factor is held at 1/8.
    const float supersonic[3] = {0, 0, 1100};
    EXPECT_EQ(at(0, -200, supersonic).rate, int(44100 * 0.125f));
    // A moving listener: the same approach speed from the listener's side.
    l.velocity[2] = -100;
    EXPECT_EQ(at(0, -200, still).rate, int(44100 * (1 + 100 / 1140.63f)));
}

TEST(EngineSound, TheConsolePipeCommandTakesTheClassDefaultsForMissingValues)
{
    auto bike = std::make_unique<Bike>();
    auto es = engine(dry("450f"));
    struct Case {
        const char* engine_class;
        const char* args;
        PipeShape expect;
        int first, last;
    } cases[] = {
        {"450f", "", {5.0f, 0.9182072f, -0.85f}, 0, 15},
        {"250f", "3.5", {3.5f, 0.9182072f, -0.85f}, 0, 15},
        {"125", "2 0.5", {2.0f, 0.5f, -0.75f}, 0, 15},
        {"50", "1 1 -0.2 4 6", {1.0f, 1.0f, -0.2f}, 4, 6},
    };
    for (const Case& c : cases) {
        snprintf(bike->info.engine_class, sizeof bike->info.engine_class, "%s", c.engine_class);
        EngineSoundDesc expect = es->desc;
        engine_sound_configure_pipe(&expect, c.expect.length, c.expect.spread, c.expect.gain, c.first, c.last);
        MessageCapture messages;
        EXPECT_EQ(engine_sound_pipe_command(es.get(), bike.get(), c.args), 1);
        EXPECT_TRUE(messages.saw("Pipe updated")) << c.args;
        for (int t = 0; t < PIPE_TAPS; t++) {
            EXPECT_EQ(es->desc.tap_offset[t], expect.tap_offset[t]) << c.args << " tap " << t;
            EXPECT_EQ(es->desc.tap_gain[t], expect.tap_gain[t]) << c.args << " tap " << t;
        }
    }
    EXPECT_EQ(engine_sound_pipe_command(es.get(), nullptr, "1 1 1"), 0);   // no watched bike
}

}  // namespace
