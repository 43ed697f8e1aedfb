// The integer mixer against a plain floating-point mix of the same sounds, and its edge cases: the
// zero-crossing fades, the audible budget, sounds running off their end, wrapping writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio_mixer.h"

namespace {

// A mixer with its own accumulators and output.
struct TestMixer {
    MixerState m{};
    std::vector<int32_t> left, right;
    std::vector<uint8_t> out8;
    std::vector<int16_t> out16;
    TestMixer(int rate, int block, bool stereo, int audible = 16, bool sixteen = false)
    {
        left.resize(size_t(block));
        right.resize(size_t(block));
        out8.resize(size_t(block) * 2);
        out16.resize(size_t(block) * 2);
        m.left_acc = left.data();
        m.right_acc = stereo ? right.data() : nullptr;
        m.out_buffer = sixteen ? static_cast<void*>(out16.data()) : static_cast<void*>(out8.data());
        m.stereo = stereo;
        m.mix_rate = rate;
        m.block_length = block;
        m.audible_limit = audible;
        m.sixteen_bit = sixteen;
    }
    // Output sample i of a channel as a signed value (-128..127 for 8-bit, the 16-bit value / 256).
    int sample(int i, int channel) const
    {
        int k = m.stereo ? 2 * i + channel : i;
        return m.sixteen_bit ? out16[size_t(k)] / 256 : int(out8[size_t(k)]) - 128;
    }
};

struct SoundCase {
    std::vector<uint8_t> data;
    int rate, volume, pan;
    bool loop;
};

std::vector<uint8_t> sine(int n, double period, double amplitude, double phase = 0)
{
    std::vector<uint8_t> d(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) d[size_t(i)] = uint8_t(std::lround(128 + amplitude * std::sin(2 * M_PI * i / period + phase)));
    return d;
}

std::vector<uint8_t> square(int n, int half, int high, int low)
{
    std::vector<uint8_t> d(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) d[size_t(i)] = uint8_t((i / half) % 2 ? low : high);
    return d;
}

// The volume law in real numbers: a sample s = byte - 128 at level L contributes (|s| - 1) L / 32
// with its sign (the most negative byte counts as -127).
double contribution(uint8_t byte, int level)
{
    int s = int(byte) - 128;
    if (s == 0) return 0;
    int magnitude = s == -128 ? 127 : std::abs(s) - 1;
    return (s > 0 ? 1 : -1) * double(magnitude) * level / 32.0;
}

int level_of(int volume, int pan, int channel, bool stereo)
{
    if (!stereo) pan = -32768;
    double v = channel == 0 ? double(32767 - pan) * volume : double(volume) * (pan + 32768);
    return int(std::floor(v / 67108864.0));
}

// Reference value of one sound at output sample i: the nearest-lower sample at the exact position
// i * R / M, or at a position up to `lag` samples behind it (the mixer's 32-bit fractional step may
// trail). A run, from the start of each block or of the data, reads floor((length - 1 - p) * M / R)
// samples from the whole sample p before the data end counts as reached (so the last sample is never
// read); a looping sound then starts again at the beginning with its fraction kept, any other ends.
struct RefSound {
    const SoundCase* sound;
    int mix_rate;
    double position = 0;
    long run = -1;
    bool ended = false;
    long run_length() const
    {
        return long(std::floor((double(sound->data.size()) - 1 - std::floor(position)) * mix_rate / sound->rate));
    }
    void candidates(double lag, uint8_t* a, uint8_t* b) const
    {
        *a = sound->data[size_t(position)];
        *b = sound->data[size_t(std::max(0.0, std::floor(position - lag)))];
    }
    // Whether a sample is heard now (starting the first run).
    bool sounding()
    {
        if (run < 0) run = run_length();
        while (!ended && run == 0) {
            if (!sound->loop || position < 1) {
                ended = true;
                break;
            }
            position -= std::floor(position);
            run = run_length();
        }
        return !ended;
    }
    void advance()
    {
        position += double(sound->rate) / mix_rate;
        run--;
    }
};

struct MixCase {
    const char* name;
    int mix_rate, block, blocks;
    bool stereo, sixteen;
    std::vector<SoundCase> sounds;
};

void check_against_reference(const MixCase& c)
{
    SCOPED_TRACE(c.name);
    TestMixer t(c.mix_rate, c.block, c.stereo, 16, c.sixteen);
    struct Sounds : std::vector<MixerSound*> {
        ~Sounds()
        {
            for (MixerSound* m : *this) mixer_free(m);
        }
    } sounds;
    std::vector<RefSound> refs;
    for (const SoundCase& s : c.sounds) {
        MixerSound* m = mixer_create(&t.m, int32_t(s.data.size()), s.data.data(), 0);
        ASSERT_NE(m, nullptr);
        mixer_set_rate(m, s.rate);
        mixer_set_volume(m, s.volume);
        mixer_set_pan(m, s.pan);
        mixer_set_loop(m, s.loop);
        mixer_play(m);
        sounds.push_back(m);
        refs.push_back(RefSound{&s, c.mix_rate});
    }
    const double lag = 0.05;
    int checked = 0, nonzero = 0;
    for (int block = 0; block < c.blocks; block++) {
        mix_block(&t.m);
        for (RefSound& r : refs) r.run = -1;   // each block starts a new run
        for (int i = 0; i < c.block; i++) {
            for (int ch = 0; ch < (c.stereo ? 2 : 1); ch++) {
                double lo = 0, hi = 0;
                int contributing = 0;
                std::string detail;
                for (RefSound& r : refs) {
                    if (!r.sounding()) continue;
                    int level = level_of(r.sound->volume, r.sound->pan, ch, c.stereo);
                    if (level == 0) continue;
                    uint8_t a, b;
                    r.candidates(lag, &a, &b);
                    double x = contribution(a, level), y = contribution(b, level);
                    detail += " [pos " + std::to_string(r.position) + " level " + std::to_string(level) + " " +
                              std::to_string(x) + "/" + std::to_string(y) + "]";
                    lo += std::min(x, y);
                    hi += std::max(x, y);
                    contributing++;
                }
                double limit_lo = c.sixteen ? -127 : -128, limit_hi = 127;
                double ref_lo = std::clamp(std::floor(lo) - contributing, limit_lo, limit_hi);
                double ref_hi = std::clamp(std::ceil(hi) + contributing, limit_lo, limit_hi);
                int got = t.sample(i, ch);
                ASSERT_GE(got, ref_lo - 1) << "block " << block << " sample " << i << " channel " << ch << detail;
                ASSERT_LE(got, ref_hi) << "block " << block << " sample " << i << " channel " << ch;
                checked++;
                nonzero += got != 0;
            }
            for (RefSound& r : refs)
                if (r.sounding()) r.advance();
        }
    }
    EXPECT_GT(nonzero, checked / 4);   // the case mixes something
}

TEST(AudioMixer, MixesLikeAPlainFloatingPointMix)
{
    const std::vector<MixCase> cases = {
        {"mono, one sound at the output rate, ending inside the third block", 22050, 344, 4, false, false,
         {{sine(800, 50, 100), 22050, 32767, 0, false}}},
        {"stereo, twice the output rate, panned left, looping", 22050, 344, 5, true, false,
         {{sine(300, 37, 120), 44100, 20000, -16000, true}}},
        {"stereo, half the output rate, fully right", 22050, 344, 4, true, false,
         {{sine(900, 64, 110), 11025, 32767, 32767, false}}},
        {"a rate that is no multiple of the output rate, looping", 32768, 512, 4, true, false,
         {{sine(777, 41, 90), 12345, 30000, 5000, true}}},
        {"three sounds: one ends mid-block, two loop at their own rates", 22050, 344, 4, true, false,
         {{sine(500, 23, 60), 22050, 25000, -8000, false},
          {sine(1000, 90, 70, 1.0), 30000, 32767, 12000, true},
          {sine(333, 17, 50, 2.0), 16000, 16000, 0, true}}},
        {"clipping at full scale: four loud squares", 22050, 344, 2, true, false,
         {{square(400, 7, 255, 0), 22050, 32767, 0, true},
          {square(400, 7, 255, 0), 22050, 32767, 0, true},
          {square(400, 7, 255, 0), 22050, 32767, 0, true},
          {square(400, 7, 255, 0), 22050, 32767, 0, true}}},
        {"signed 16-bit output", 22050, 344, 3, true, true,
         {{sine(600, 31, 127), 22050, 32767, 20000, true}, {sine(600, 45, 127), 44100, 32767, -20000, true}}},
    };
    for (const MixCase& c : cases) check_against_reference(c);
}

TEST(AudioMixer, ClippedOutputCoversTheWholeByteRange)
{
    TestMixer t(22050, 344, false);
    std::vector<MixerSound*> s;
    for (int i = 0; i < 3; i++) {
        auto data = square(1000, 10, 255, 0);
        s.push_back(mixer_create(&t.m, 1000, data.data(), 0));
        mixer_set_loop(s.back(), true);
        mixer_play(s.back());
    }
    mix_block(&t.m);
    EXPECT_EQ(*std::min_element(t.out8.begin(), t.out8.begin() + 344), 0);
    EXPECT_EQ(*std::max_element(t.out8.begin(), t.out8.begin() + 344), 255);
    for (MixerSound* m : s) mixer_free(m);

    TestMixer t16(22050, 344, false, 16, true);
    auto data = square(1000, 10, 255, 0);
    MixerSound* one = mixer_create(&t16.m, 1000, data.data(), 0);
    MixerSound* two = mixer_clone(one);
    for (MixerSound* m : {one, two}) {
        mixer_set_loop(m, true);
        mixer_play(m);
    }
    mix_block(&t16.m);
    EXPECT_EQ(*std::min_element(t16.out16.begin(), t16.out16.begin() + 344), -32512);
    EXPECT_EQ(*std::max_element(t16.out16.begin(), t16.out16.begin() + 344), 127 * 256);
    mixer_free(one);
    mixer_free(two);
}

TEST(AudioMixer, VolumeTableAndLevels)
{
    const int8_t* top = mixer_volume_row(31);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top[255], 122);
    EXPECT_EQ(top[0], -123);
    EXPECT_EQ(top[128], 0);
    EXPECT_EQ(top[129], 0);   // s = 1 contributes nothing
    for (int level = 1; level <= 31; level++)
        for (int b = 0; b < 256; b++) EXPECT_EQ(mixer_volume_row(level)[b], int(contribution(uint8_t(b), level)));
    int l, r;
    mixer_levels(32767, 0, &l, &r);
    EXPECT_EQ(l, 15);
    EXPECT_EQ(r, 15);
    mixer_levels(32767, 32767, &l, &r);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(r, 31);
    mixer_levels(32767, -32768, &l, &r);
    EXPECT_EQ(l, 31);
}

TEST(AudioMixer, OnlyTheLoudestEntriesWithinTheBudgetAreHeard)
{
    // Four stereo sounds panned hard left at levels 31, 20, 10, 5 (their right entries at level 0); a
    // budget of two hears the two loudest only.
    TestMixer t(22050, 344, true, 2);
    const int volumes[] = {32767, 21200, 10700, 5400};
    std::vector<MixerSound*> s;
    auto data = std::vector<uint8_t>(2000, 160);   // a constant +32
    for (int v : volumes) {
        s.push_back(mixer_create(&t.m, 2000, data.data(), 0));
        mixer_set_volume(s.back(), v);
        mixer_set_pan(s.back(), -32768);
        mixer_set_loop(s.back(), true);
        mixer_play(s.back());
    }
    mix_block(&t.m);
    int expected = mixer_volume_row(31)[160] + mixer_volume_row(20)[160];
    EXPECT_EQ(t.sample(10, 0), expected);
    EXPECT_EQ(t.sample(10, 1), 0);
    // The silent ones still advance: all four are at the same position.
    for (MixerSound* m : s) EXPECT_EQ(mixer_get_position(m), 344);
    for (MixerSound* m : s) mixer_free(m);
}

TEST(AudioMixer, PositionIsZeroUntilTheRestartIsTaken)
{
    TestMixer t(22050, 344, true);
    auto data = sine(5000, 40, 100);
    MixerSound* s = mixer_create(&t.m, 5000, data.data(), 0);
    EXPECT_EQ(mixer_get_position(s), 0);   // not playing
    mixer_play(s);
    EXPECT_EQ(mixer_get_position(s), 0);   // restart pending
    mix_block(&t.m);
    EXPECT_EQ(mixer_get_position(s), 344);
    mixer_play(s);                          // a restart of a playing sound
    EXPECT_EQ(mixer_get_position(s), 0);
    mix_block(&t.m);
    EXPECT_LT(mixer_get_position(s), 344);  // the old waveform faded to a zero crossing, then restarted
    mixer_free(s);
}

TEST(AudioMixer, ALevelChangeWaitsForTheZeroCrossing)
{
    // A positive half-wave of 100 samples, then negative: raising the volume after 50 samples keeps
    // the old level until the samples turn negative.
    TestMixer t(22050, 50, false);
    auto data = square(400, 100, 228, 28);
    MixerSound* s = mixer_create(&t.m, 400, data.data(), 0);
    mixer_set_volume(s, 16384);
    mixer_play(s);
    mix_block(&t.m);
    int old_level, unused;
    mixer_levels(16384, -32768, &old_level, &unused);
    EXPECT_EQ(t.sample(49, 0), mixer_volume_row(old_level)[228]);
    mixer_set_volume(s, 32767);
    mix_block(&t.m);   // samples 50..99: still positive, still the old level
    EXPECT_EQ(t.sample(0, 0), mixer_volume_row(old_level)[228]);
    EXPECT_EQ(t.sample(49, 0), mixer_volume_row(old_level)[228]);
    mix_block(&t.m);   // samples 100..149: negative, the new level from the crossing on
    EXPECT_EQ(t.sample(0, 0), mixer_volume_row(31)[28]);
    // An unchanged level with no restart skips the fade: the level holds straight into the next block.
    mix_block(&t.m);
    EXPECT_EQ(t.sample(0, 0), mixer_volume_row(31)[28]);
    mixer_free(s);
}

TEST(AudioMixer, ASoundRunsOffItsEndAndCanPlayAgain)
{
    TestMixer t(22050, 344, false);
    auto data = std::vector<uint8_t>(100, 228);
    MixerSound* s = mixer_create(&t.m, 100, data.data(), 0);
    mixer_play(s);
    mix_block(&t.m);
    EXPECT_NE(t.sample(50, 0), 0);
    EXPECT_EQ(t.sample(99, 0), 0);   // the last sample is never read; silence after the end
    EXPECT_EQ(t.sample(200, 0), 0);
    EXPECT_FALSE(s->flags & MIX_PLAYING);
    EXPECT_EQ(s->left.position, 0);
    mix_block(&t.m);
    EXPECT_EQ(t.sample(10, 0), 0);
    mixer_play(s);
    mix_block(&t.m);
    EXPECT_NE(t.sample(10, 0), 0);
    // One sample from the end: no output in that run, the sound finishes.
    s->left.position = 99;
    s->flags = uint8_t(s->flags & ~MIX_RESTART);
    mix_block(&t.m);
    EXPECT_EQ(t.sample(0, 0), 0);
    EXPECT_FALSE(s->flags & MIX_PLAYING);
    mixer_free(s);
}

TEST(AudioMixer, AStoppedSoundFadesAtItsZeroCrossingAndIsUnlinked)
{
    TestMixer t(22050, 344, false);
    auto data = square(2000, 30, 228, 28);
    MixerSound* s = mixer_create(&t.m, 2000, data.data(), 0);
    mixer_set_loop(s, true);
    mixer_play(s);
    mix_block(&t.m);
    int32_t at = mixer_get_position(s);   // 344: samples 330..359 are positive
    mixer_stop(s);
    mix_block(&t.m);
    EXPECT_EQ(at, 344);
    EXPECT_NE(t.sample(0, 0), 0);
    EXPECT_NE(t.sample(15, 0), 0);
    EXPECT_EQ(t.sample(16, 0), 0);   // sample 360 turns negative: silence from there
    EXPECT_FALSE(s->flags & MIX_PLAYING);
    mixer_free(s);
}

TEST(AudioMixer, WritesWrapAndKeepTheLastBytesOfALongWrite)
{
    TestMixer t(22050, 344, false);
    std::vector<uint8_t> zero(32768, 128);
    MixerSound* s = mixer_create(&t.m, 32768, zero.data(), 0);
    std::vector<uint8_t> data(40000);
    for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 7 + 3);
    const int32_t q = 30000;
    mixer_write(s, 40000, data.data(), q);
    for (int32_t i = 0; i < 32768; i++)
        ASSERT_EQ(s->block->data[(q + 7232 + i) % 32768], data[size_t(7232 + i)]) << i;
    uint8_t three[3] = {1, 2, 3};
    mixer_write(s, 3, three, 32767);   // runs past the end and continues at the start
    EXPECT_EQ(s->block->data[32767], 1);
    EXPECT_EQ(s->block->data[0], 2);
    EXPECT_EQ(s->block->data[1], 3);
    mixer_free(s);
}

TEST(AudioMixer, CreationResamplesAndClonesShareTheData)
{
    TestMixer t(22050, 344, true);
    std::vector<uint8_t> data(441);
    for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i);
    MixerSound* s = mixer_create(&t.m, 441, data.data(), 44100);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->block->length, 220);
    for (int i = 0; i < 220; i++) EXPECT_EQ(s->block->data[i], uint8_t(i * 441 / 220)) << i;
    EXPECT_EQ(s->volume, 32767);
    EXPECT_EQ(s->pan, 0);
    EXPECT_EQ(s->rate, 22050);
    MixerSound* c = mixer_clone(s);
    EXPECT_EQ(c->block, s->block);
    EXPECT_EQ(s->block->refcount, 2);
    mixer_free(s);
    EXPECT_EQ(c->block->refcount, 1);
    mixer_free(c);
    EXPECT_EQ(mixer_create(&t.m, 1, data.data(), 44100), nullptr);   // nothing left after conversion

    TestMixer mono(22050, 344, false);
    MixerSound* m = mixer_create(&mono.m, 10, data.data(), 0);
    mixer_set_pan(m, 30000);
    EXPECT_EQ(m->pan, -32768);   // a mono mixer pans every sound fully left: the one channel
    EXPECT_EQ(m->left.target_level, 31);
    mixer_free(m);
}

}  // namespace
