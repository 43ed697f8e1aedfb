// Sound costs in CPU seconds per second of audio ("cpu_s_per_audio_s"), each with a plain copy of the
// same number of samples measured in the same run ("x_copy": how many copies the work costs):
// - BM_EngineSynthesis160: 160 engine sounds synthesised (16 pipe taps and 4 voices per sample) at
//   speeds that sweep through the firing table;
// - BM_Mixer160Playing16Audible: one 1/64 s block of the streaming output's mixer (22050 Hz stereo)
//   with 160 looping sounds playing, 16 channel entries audible.
// A full field on one core needs the sum well below 1, with room left for physics and drawing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "common/sim.h"
#include "platform/audio_mixer.h"
#include "sound/engine_sound.h"

namespace {

// Seconds per call of f, from enough calls to take about 50 ms.
template <class F>
double seconds_per_call(F f)
{
    using clock = std::chrono::steady_clock;
    int calls = 1;
    for (;;) {
        auto start = clock::now();
        for (int i = 0; i < calls; i++) f();
        double s = std::chrono::duration<double>(clock::now() - start).count();
        if (s > 0.05) return s / calls;
        calls *= 2;
    }
}

void BM_EngineSynthesis160(benchmark::State& state)
{
    constexpr int SAMPLES = ENGINE_RATE / 100;   // 10 ms of audio per engine per iteration
    std::vector<EngineSound> engines(MAX_RIDERS);
    for (int i = 0; i < MAX_RIDERS; i++) {
        EngineSound& es = engines[size_t(i)];
        engine_sound_setup(&es, nullptr, nullptr);
        es.desc = engine_sound_builtin(i % 2 ? "125" : "450f");
    }
    float rpm = 2000;
    auto synthesise = [&] {
        for (int i = 0; i < MAX_RIDERS; i++) engine_sound_synthesise(&engines[size_t(i)], rpm + float(i) * 50, 10, SAMPLES);
        rpm = rpm > 12000 ? 2000 : rpm + 37;
    };
    for (auto _ : state) {
        synthesise();
        benchmark::ClobberMemory();
    }
    std::vector<float> from(size_t(MAX_RIDERS) * SAMPLES, 0.25f), to(from.size());
    double copy = seconds_per_call([&] {
        memcpy(to.data(), from.data(), from.size() * sizeof(float));
        benchmark::ClobberMemory();
    });
    double work = seconds_per_call(synthesise);
    state.counters["cpu_s_per_audio_s"] =
        benchmark::Counter(double(SAMPLES) / ENGINE_RATE, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["x_copy"] = work / copy;
}
BENCHMARK(BM_EngineSynthesis160)->Unit(benchmark::kMicrosecond);

void BM_Mixer160Playing16Audible(benchmark::State& state)
{
    constexpr int RATE = 22050, BLOCK = RATE / 64, SOUNDS = MAX_RIDERS;
    std::vector<int32_t> left(BLOCK), right(BLOCK);
    std::vector<uint8_t> out(BLOCK * 2);
    MixerState m{out.data(), left.data(), right.data(), 16, true, RATE, BLOCK, false};
    std::vector<uint8_t> ring(32768);
    for (size_t i = 0; i < ring.size(); i++) ring[i] = uint8_t(128 + (int(i * 37) % 200 - 100));
    std::vector<MixerSound*> sounds;
    for (int i = 0; i < SOUNDS; i++) {
        MixerSound* s = mixer_create(&m, int32_t(ring.size()), ring.data(), 0);
        mixer_set_loop(s, true);
        mixer_set_rate(s, 44100 - i * 97);            // engine streams at their Doppler rates
        mixer_set_volume(s, 32767 - i * 200);         // every one at its own distance
        mixer_set_pan(s, (i * 7919) % 65536 - 32768);
        mixer_play(s);
        sounds.push_back(s);
    }
    for (auto _ : state) {
        mix_block(&m);
        benchmark::ClobberMemory();
    }
    // The copy: the samples of the audible entries of one block.
    std::vector<uint8_t> from(size_t(16) * BLOCK, 100), to(from.size());
    double copy = seconds_per_call([&] {
        memcpy(to.data(), from.data(), from.size());
        benchmark::ClobberMemory();
    });
    double work = seconds_per_call([&] { mix_block(&m); });
    state.counters["cpu_s_per_audio_s"] =
        benchmark::Counter(double(BLOCK) / RATE, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["x_copy"] = work / copy;
    for (MixerSound* s : sounds) mixer_free(s);
}
BENCHMARK(BM_Mixer160Playing16Audible)->Unit(benchmark::kMicrosecond);

}  // namespace
