// The ".braap" descriptions and SOUNDTABLE files with small fixture files: the search by sound name,
// the directives, the tables and their waveform cache, and every failure message.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "content/data_fixture.h"
#include "sound/braap.h"
#include "sound/engine_sound.h"
#include "support/messages.h"

namespace {

struct EngineSoundFiles : DataFolderTest {
    void put(const std::string& name, const std::string& bytes)
    {
        std::filesystem::path p = game + name;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
        data_shutdown();   // the next open indexes the folders again
    }
    void TearDown() override
    {
        sound_tables_free();
        sample_cache_free();
        DataFolderTest::TearDown();
    }
    // The description read for a sound name and class, starting from the class's built-in one.
    EngineSoundDesc read_for(const char* sound_name, const char* engine_class)
    {
        EngineSoundDesc d = engine_sound_builtin(engine_class);
        DataFile* f = braap_find(sound_name, engine_class);
        if (f) {
            braap_read(f, &d);
            data_close(f);
        }
        return d;
    }
    // n samples of signed 16-bit little-endian, sample i = (i + 1) * 100.
    static std::string waveform(int n, int extra_bytes = 0)
    {
        std::string s;
        for (int i = 0; i < n; i++) {
            int v = (i + 1) * 100;
            s += char(v & 0xff);
            s += char((v >> 8) & 0xff);
        }
        return s + std::string(size_t(extra_bytes), '\x7f');
    }
};

TEST_F(EngineSoundFiles, TheSearchDropsOneDashPartAtATimeThenTakesTheClassDefault)
{
    put("paints/sponsor-red-big.braap", "minrpm 1\n");
    put("paints/sponsor.braap", "minrpm 2\n");
    put("default125.braap", "minrpm 3\n");
    put("default450f.braap", "minrpm 4\n");
    put("sponsor-blue.braap", "minrpm 5\n");   // not in the paint's folder: never found for it
    struct Case {
        const char* name;
        const char* engine_class;
        float min_rpm;
    } cases[] = {
        {"@paints/sponsor-red-big.png", "125", 1},
        {"@paints/sponsor-red.png", "125", 2},       // sponsor-red.braap missing: sponsor.braap
        {"@paints/sponsor-blue.png", "125", 2},
        {"@paints/other-red.png", "125", 3},         // nothing by name: the class default
        {"@paints/sponsor-red", "450f", 4},          // no "." in the last component: straight to the default
        {"@pa.ints/sponsor", "450f", 4},             // the "." must be in the last component
        {"@sponsor-blue.png", "450f", 5},
        {nullptr, "125", 3},
        {"@paints/other.png", "250", 1000},          // no default file: the built-in description
        {"@paints/other.png", "80", 1000},           // a class without a default file
    };
    for (const Case& c : cases) EXPECT_EQ(read_for(c.name, c.engine_class).min_rpm, c.min_rpm) << (c.name ? c.name : "(none)");
}

TEST_F(EngineSoundFiles, DirectivesSetTheDescription)
{
    put("a.braap",
        "# a comment line\n"
        "minrpm 1500   # trailing comment\n"
        "lowtorque -6\n"
        "hightorque 28.5\n"
        "  bias 0 200\n"
        "scale 1 1.02 0.98\n"
        "pipe 2.0 0.5 -0.6 0 7\n"
        "pipe 3.0\n"            // the defaults for the rest: spread 0.9182072, gain -0.85, taps 0..15
        "pipe 1.0 0.2 -0.4 12 12\n"
        "biasing 5\n"           // not the word "bias": ignored
        "nonsense line\n");
    EngineSoundDesc d = read_for("@a.png", "450f");
    EXPECT_EQ(d.min_rpm, 1500);
    EXPECT_EQ(d.low_torque, -6);
    EXPECT_FLOAT_EQ(d.high_torque, 28.5f);
    ASSERT_EQ(d.bias_count, 2);
    EXPECT_EQ(d.bias[1], 200);
    ASSERT_EQ(d.scale_count, 3);
    EXPECT_FLOAT_EQ(d.scale[2], 0.98f);
    // "pipe 3.0" covered every tap; the last line changed tap 12 only.
    EngineSoundDesc expect{};
    engine_sound_configure_pipe(&expect, 3.0f, 0.9182072f, -0.85f, 0, 15);
    engine_sound_configure_pipe(&expect, 1.0f, 0.2f, -0.4f, 12, 12);
    for (int t = 0; t < PIPE_TAPS; t++) {
        EXPECT_EQ(d.tap_offset[t], expect.tap_offset[t]) << t;
        EXPECT_FLOAT_EQ(d.tap_gain[t], expect.tap_gain[t]) << t;
    }
    EXPECT_FLOAT_EQ(d.tap_gain[12], -0.4f);
    EXPECT_EQ(d.tap_offset[12], 32768 - int(2 * 44100 * 1.0 / 1140.63));
}

TEST_F(EngineSoundFiles, AFileWithoutPipeLinesIsDryAndEmptyListsAreRepairedAtSetUp)
{
    put("dry.braap", "bias\nscale x\n");
    EngineSoundDesc d = read_for("@dry.png", "450f");
    for (float g : d.tap_gain) EXPECT_EQ(g, 0);
    EXPECT_EQ(d.bias_count, 0);
    EXPECT_EQ(d.scale_count, 0);
    EngineSound* es = new EngineSound{};
    engine_sound_setup(es, nullptr, "@dry.png");
    EXPECT_EQ(es->desc.bias_count, 1);
    EXPECT_EQ(es->desc.bias[0], 0);
    EXPECT_EQ(es->desc.scale_count, 1);
    EXPECT_EQ(es->desc.scale[0], 1);
    EXPECT_EQ(es->stream, nullptr);   // no audio output open
    delete es;
}

TEST_F(EngineSoundFiles, PipeConfigurationSpreadsTheTaps)
{
    EngineSoundDesc d{};
    engine_sound_configure_pipe(&d, 5.0f, 0.9182072f, -0.85f, 0, 15);
    for (int k = 0; k < 16; k++) {
        double j = k, p = 5.0 - 0.9182072 * (j + j * j / 225.0) / 16.0;
        EXPECT_EQ(d.tap_offset[k], 32768 - int(2 * 44100 * p / 1140.63)) << k;
        EXPECT_FLOAT_EQ(d.tap_gain[k], -0.85f / 16);
    }
    // First beyond 15 is held to 15; a last before the first is the first.
    engine_sound_configure_pipe(&d, 2.0f, 1.0f, 0.5f, 99, 3);
    EXPECT_EQ(d.tap_offset[15], 32768 - int(2 * 44100 * 2.0 / 1140.63));
    EXPECT_FLOAT_EQ(d.tap_gain[15], 0.5f);
    EXPECT_FLOAT_EQ(d.tap_gain[14], -0.85f / 16);
}

TEST_F(EngineSoundFiles, TablesLoadAreSharedAndReadTheirWaveformsOnce)
{
    put("w1.raw", waveform(40, 1));   // a trailing odd byte is ignored
    put("w2.raw", waveform(30));
    put("t.table",
        "SOUNDTABLE 2 2\n"
        "1000 8000\n"
        "0 1\n"
        "-1 1 @w1.raw\n"
        "0 2 1 -1 3 @w2.raw\n"
        "4 -1 2 @w1.raw   -7 -1 2.9 @w2.raw\n");
    put("a.braap", "soundtable   @t.table   \n");
    put("b.braap", "soundtable @t.table\n");
    EngineSoundDesc a = read_for("@a.png", "450f");
    EngineSoundDesc b = read_for("@b.png", "450f");
    ASSERT_EQ(a.table, b.table);
    EXPECT_STREQ(a.table->name, "@t.table");
    EXPECT_EQ(sample_cache_count(), 2);
    const SoundTable& t = *a.table;
    ASSERT_EQ(t.rows, 2);
    ASSERT_EQ(t.columns, 2);
    EXPECT_EQ(t.cells[0].sample_count, 40);
    EXPECT_FLOAT_EQ(t.cells[0].samples[2], 300 / 32768.0f);
    EXPECT_EQ(t.cells[0].remap, nullptr);
    ASSERT_EQ(t.cells[1].remap_count, 3);
    EXPECT_EQ(t.cells[1].cycles, 3);
    EXPECT_EQ(t.cells[1].remap[1], 2);
    EXPECT_EQ(t.cells[2].remap[0], 0);    // 4 mod 2
    EXPECT_EQ(t.cells[3].cycles, 2);      // 2.9 truncated
    EXPECT_EQ(t.cells[3].remap[0], 1);    // -7 mod 2, as a non-negative remainder
    EXPECT_EQ(t.cells[2].rpm_key, 8000);
    EXPECT_EQ(t.cells[3].load_key, 1);
    EXPECT_EQ(t.cells[0].samples, t.cells[2].samples);   // one cached waveform
}

TEST_F(EngineSoundFiles, EveryTableFailureIsReportedAndKeepsThePreviousTable)
{
    put("w.raw", waveform(10));
    put("empty.raw", "");
    put("one_byte.raw", "x");
    put("good.table", "SOUNDTABLE 1 1 0 0 -1 1 @w.raw\n");
    struct Case {
        const char* file;
        const char* table;
        std::vector<std::string> messages;
    } cases[] = {
        {"remap.table", "SOUNDTABLE 1 2 0 0 1\n-1 1 @w.raw\n0 x -1 1 @w.raw\n",
         {"(0, 1) Bad remap entry", "Error reading '@remap.table'"}},
        {"missing.table", "SOUNDTABLE 1 1 0 0\n-1 1 @nowhere.raw\n",
         {"(0, 0) Error reading '@nowhere.raw'", "Error reading '@missing.table'"}},
        {"empty.table", "SOUNDTABLE 1 1 0 0\n-1 1 @empty.raw\n",
         {"(0, 0) Error reading '@empty.raw'", "Error reading '@empty.table'"}},
        {"odd.table", "SOUNDTABLE 1 1 0 0\n-1 1 @one_byte.raw\n",
         {"(0, 0) Error reading '@one_byte.raw'", "Error reading '@odd.table'"}},
        {"cycles.table", "SOUNDTABLE 1 1 0 0\n-1 0.5 @w.raw\n",
         {"(0, 0) Error reading '@w.raw'", "Error reading '@cycles.table'"}},
        {"short.table", "SOUNDTABLE 2 1 0 1 0\n-1 1 @w.raw\n",
         {"(1, 0) Bad remap entry", "Error reading '@short.table'"}},
        {"header.table", "SOUNDTABLES 1 1\n", {"Error reading '@header.table'"}},
        {"zero.table", "SOUNDTABLE 0 3\n", {"Bad SOUNDTABLE header in '@zero.table'", "Error reading '@zero.table'"}},
        {"absent.table", nullptr, {"Error reading '@absent.table'"}},
    };
    for (const Case& c : cases) {
        if (c.table) put(c.file, c.table);
        put("x.braap", std::string("soundtable @good.table\nsoundtable @") + c.file + "\n");
        MessageCapture messages;
        EngineSoundDesc d = read_for("@x.png", "450f");
        EXPECT_EQ(messages.lines(), c.messages) << c.file;
        ASSERT_NE(d.table, nullptr);
        EXPECT_STREQ(d.table->name, "@good.table") << c.file;
        EXPECT_EQ(sound_table_find((std::string("@") + c.file).c_str()), nullptr);
    }
    EXPECT_EQ(sample_cache_count(), 1);   // w.raw, read once, kept through the failures
}

TEST_F(EngineSoundFiles, ACaseMismatchReusesTheTableWithAWarning)
{
    put("w.raw", waveform(10));
    put("Mixed.table", "SOUNDTABLE 1 1 0 0 -1 1 @w.raw\n");
    const SoundTable* t = sound_table_get("@Mixed.table");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(sound_table_get("@mixed.TABLE"), t);
}

}  // namespace
