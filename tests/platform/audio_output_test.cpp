// The audio output: the streaming driver on SDL's disk driver (the fragments reach the device, from our
// audio thread), no device at all (a log line and no handle), the options, and the recording driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/log.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/options.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

struct AudioOutput : ::testing::Test {
    void SetUp() override { padl_options_reset_for_tests(); }
    void TearDown() override
    {
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
        unsetenv("PADL_OPTIONS");
        padl_options_reset_for_tests();
    }
    static void options(const char* text)
    {
        setenv("PADL_OPTIONS", text, 1);
        padl_options_reset_for_tests();
    }
};

TEST_F(AudioOutput, StreamingReachesTheDeviceFromTheAudioThread)
{
    TempDir dir;
    std::string out = dir / "device.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
    options("[sound-rate:22050][sound-mixahead:60][sound-channels:8]");
    LogCapture log;
    AudioDevice* d = audio_open();
    ASSERT_NE(d, nullptr) << log.text();
    EXPECT_EQ(audio_current_device(), d);
    EXPECT_EQ(audio_open(), nullptr);   // one driver at a time
    EXPECT_EQ(d->mixer.block_length, 344);
    EXPECT_EQ(d->mixer.audible_limit, 8);
    // A loud square wave, looping.
    std::vector<uint8_t> wave(2205);
    for (size_t i = 0; i < wave.size(); i++) wave[i] = (i / 50) % 2 ? 20 : 236;
    AudioSound* s = audio_create(d, int32_t(wave.size()), wave.data(), 0);
    ASSERT_NE(s, nullptr);
    audio_set_loop(s, true);
    audio_play(s);
    padl_sleep_ms(600);
    EXPECT_GT(audio_get_position(s), 0);
    EXPECT_GT(audio_stream_fragments(), 20u);
    audio_free(s);
    audio_close(d);
    EXPECT_EQ(audio_current_device(), nullptr);
    std::string text = log.text();
    for (const char* line : {"Opening waveOut audio...\n", "Waveout rate: 22050\n", "Waveout channels: 8\n",
                             "Waveout mixahead: 46\n", "Audio opened!\n", "Audio thread begin\n", "Closing audio\n",
                             "Audio thread end\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
    // The device received unsigned 8-bit samples of the square wave (centred: level 15 of 31 on each
    // side, so 128 +- 50): both half-waves are there.
    std::string bytes = read_file(out);
    ASSERT_GT(bytes.size(), 2000u);
    int high = 0, low = 0;
    for (unsigned char c : bytes) {
        high += c > 170;
        low += c < 86;
    }
    EXPECT_GT(high, 500);
    EXPECT_GT(low, 500);
}

TEST_F(AudioOutput, NoDeviceIsALogLineAndNoHandle)
{
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    LogCapture log;
    EXPECT_EQ(audio_open(), nullptr);
    EXPECT_EQ(audio_current_device(), nullptr);
    std::string text = log.text();
    EXPECT_NE(text.find("No audio device\n"), std::string::npos) << text;
    EXPECT_NE(text.find("the game runs without sound"), std::string::npos) << text;
    // Sound operations without a device do nothing.
    EXPECT_EQ(audio_create(nullptr, 10, nullptr, 0), nullptr);
    audio_close(nullptr);
}

TEST_F(AudioOutput, SwitchedOffDriversAreNotTried)
{
    options("[dsnd:off][waveout:off]");
    LogCapture log;
    EXPECT_EQ(audio_open(), nullptr);
    EXPECT_EQ(log.text(), "");
    // "dsnd" on: logged, and the streaming driver is tried (here: switched off).
    options("[waveout:off]");
    EXPECT_EQ(audio_open(), nullptr);
    EXPECT_NE(log.text().find("(dsnd)"), std::string::npos);
    EXPECT_EQ(log.text().find("Opening waveOut"), std::string::npos);
}

TEST_F(AudioOutput, StreamSettingsFromTheOptions)
{
    struct Case {
        const char* options;
        int rate, block, mixahead, channels;
    } cases[] = {
        {"", 22050, 344, 8, 16},
        {"[sound-rate:8000]", 8000, 125, 8, 16},
        {"[sound-rate:44100Hz]", 44100, 689, 8, 16},
        {"[sound-rate:fast]", 22050, 344, 8, 16},
        {"[sound-mixahead:0]", 22050, 344, 1, 16},
        {"[sound-mixahead:-20]", 22050, 344, 1, 16},
        {"[sound-mixahead:10]", 22050, 344, 1, 16},
        {"[sound-mixahead:1000]", 22050, 344, 32, 16},
        {"[sound-channels:4]", 22050, 344, 8, 4},
    };
    for (const Case& c : cases) {
        options(c.options);
        StreamSettings s = audio_stream_settings();
        EXPECT_EQ(s.mix_rate, c.rate) << c.options;
        EXPECT_EQ(s.block_length, c.block) << c.options;
        EXPECT_EQ(s.mixahead, c.mixahead) << c.options;
        EXPECT_EQ(s.audible_limit, c.channels) << c.options;
    }
}

TEST_F(AudioOutput, RecordingReturnsOneBlockOfStereoPairsPerCall)
{
    LogCapture log;
    AudioDevice* d = audio_open_readback(88320, 690);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(audio_open_readback(88320, 690), nullptr);
    EXPECT_NE(log.text().find("Opening readback audio...\nAudio opened!\n"), std::string::npos) << log.text();
    const uint8_t* silent = audio_read_back(d);
    ASSERT_NE(silent, nullptr);
    for (int i = 0; i < 1380; i++) ASSERT_EQ(silent[i], 128);
    // A sound at 44100 Hz panned right: every source sample lasts two output samples, on the right.
    std::vector<uint8_t> ramp(1000);
    for (size_t i = 0; i < ramp.size(); i++) ramp[i] = uint8_t(128 + (i % 100));
    AudioSound* s = audio_create(d, 1000, ramp.data(), 0);
    audio_set_rate(s, 44100);
    audio_set_pan(s, 32767);
    audio_play(s);
    const uint8_t* block = audio_read_back(d);
    int repeats = 0, left_sound = 0, loudest = 0;
    for (int i = 0; i < 690; i++) {
        left_sound += block[2 * i] != 128;
        loudest = std::max(loudest, int(block[2 * i + 1]));
        if (i > 0) repeats += block[2 * i + 1] == block[2 * i - 1];
    }
    EXPECT_EQ(left_sound, 0);
    EXPECT_GT(loudest, 128 + 80);
    EXPECT_GT(repeats, 300);   // about every second output sample repeats the one before
    EXPECT_LT(repeats, 400);
    audio_free(s);
    audio_close(d);
    EXPECT_EQ(audio_current_device(), nullptr);
}

}  // namespace
