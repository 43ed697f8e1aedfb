/*
 * Synthesises engine sound one sample at a time and places it for a listener. Each sample sums
 * pipe taps, which echo earlier output read back from a ring history, with four sampled voices. A
 * fixed-point firing phase advances every sample; when it wraps, fire() computes the next firing
 * rate from interpolated rpm and re-aims the four voices at the table cells bracketing rpm and
 * load, with bilinear gains. engine_sound_builtin and engine_sound_configure_pipe fill the
 * description beforehand. write_pos, firing_phase, firing_count, prev_rpm and the voices carry
 * over between calls.
 */
#include "sound/engine_sound.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Masking wraps ring indices; this only works as a modulo when ENGINE_RING is a power of two.
constexpr int32_t RING_MASK = ENGINE_RING - 1;
// firing_phase is fixed point with 24 fractional bits of a period.
constexpr int32_t PERIOD = 1 << 24;   // one firing period of firing_phase


// A null class counts as four-stroke; otherwise a trailing 'f' marks one, so "250f" is four-stroke
// and "250" and "" are not.
bool four_stroke_class(const char* engine_class)
{
    size_t n = engine_class ? strlen(engine_class) : 0;
    return !engine_class || (n > 0 && engine_class[n - 1] == 'f');
}

// The step is the share of a period the phase advances per sample. For example, hz = ENGINE_RATE /
// 100 gives 167772.
int32_t firing_step(float hz) { return int32_t(std::lround(double(hz) / ENGINE_RATE * PERIOD)); }

float clamp01(float v) { return v > 0 ? (v < 1 ? v : 1) : 0; }   // NaN gives 0

// Index of the first key greater than value among count keys (count when none), stepping by stride.
int first_greater(const SoundCell* cells, int count, int stride, bool rpm, float value)
{
    for (int i = 0; i < count; i++) {
        const SoundCell& c = cells[i * stride];
        if ((rpm ? c.rpm_key : c.load_key) > value) return i;
    }
    return count;
}

// A firing event at sample k of count: the next firing rate and the four voices for it.
void fire(EngineSound* es, float rpm, float load, int32_t k, int32_t count, int32_t* step)
{
    EngineSoundDesc& d = es->desc;
    // Subtracting a period, rather than zeroing, keeps the overshoot so firing times do not drift.
    es->firing_phase -= PERIOD;
    uint32_t k0 = es->firing_count++;
    // Rpm is interpolated across the block at sample k, then offset by bias and multiplied by
    // scale, both cycled by firing count. For example, prev 3000 and rpm 4000 at k = count / 2
    // give 3500 before bias.
    float e = (es->prev_rpm + float(k) / float(count) * (rpm - es->prev_rpm) + d.bias[k0 % uint32_t(d.bias_count)]) *
              d.scale[k0 % uint32_t(d.scale_count)];
    // The negated comparison also catches NaN.
    if (!(e >= d.min_rpm)) e = d.min_rpm;
    // With 0.5 firings per revolution, 6000 rpm gives 50 Hz.
    float hz = e * d.firings_per_rev / 60.0f;
    if (!(hz >= 5.0f)) hz = 5.0f;
    hz = std::min(hz, MAX_FIRING_HZ);
    es->firing_hz = hz;
    *step = firing_step(hz);

    const SoundTable* t = d.table;
    const int rows = t->rows, columns = t->columns;
    int i = first_greater(t->cells, rows, columns, true, e);
    // Below the first key both rows are 0, and above the last both are rows - 1; u is then 1, so
    // all weight goes to G.
    int F = std::clamp(i - 1, 0, rows - 1), G = std::clamp(i, 0, rows - 1);
    float kF = t->cells[F * columns].rpm_key, kG = t->cells[G * columns].rpm_key;
    float u = F == G || !(kG > kF) ? 1.0f : clamp01((e - kF) / (kG - kF));
    int j = first_greater(t->cells, columns, 1, false, load);
    int I = std::clamp(j - 1, 0, columns - 1), J = std::clamp(j, 0, columns - 1);
    float lI = t->cells[I].load_key, lJ = t->cells[J].load_key;
    float w = I == J || !(lJ > lI) ? 1.0f : clamp01((load - lI) / (lJ - lI));

    const SoundCell* cells[4] = {&t->cells[F * columns + I], &t->cells[G * columns + I], &t->cells[F * columns + J],
                                 &t->cells[G * columns + J]};
    // The four bilinear gains always sum to 1.
    const float gains[4] = {(1 - u) * (1 - w), u * (1 - w), (1 - u) * w, u * w};
    for (int v = 0; v < 4; v++) {
        const SoundCell& c = *cells[v];
        EngineVoice& voice = es->voice[v];
        uint32_t n = es->firing_count;
        if (c.remap) n = uint32_t(c.remap[n % uint32_t(c.remap_count)]);
        float spc = float(c.sample_count) / float(c.cycles);
        voice.samples = c.samples;
        voice.sample_count = c.sample_count;
        voice.gain = gains[v];
        // Voice phase has 10 fractional bits. It starts at cycle n of the cell, and the step plays
        // one cycle per firing.
        voice.phase = uint32_t(spc * float(n % uint32_t(c.cycles))) * 1024u;
        voice.step = uint32_t(spc * hz / ENGINE_RATE * 1024.0f);
    }
}

}  // namespace

EngineSoundDesc engine_sound_builtin(const char* engine_class)
{
    EngineSoundDesc d{};
    bool fifty = engine_class && strcmp(engine_class, "50") == 0;
    bool four = !fifty && four_stroke_class(engine_class);
    d.table = four ? sound_table_four_stroke() : sound_table_two_stroke();
    d.firings_per_rev = four ? 0.5f : 1.0f;
    d.low_torque = four ? -2.5f : -3.5f;
    d.high_torque = four ? 2.5f : fifty ? 1.5f : 3.5f;
    d.min_rpm = 1000;
    PipeShape p = engine_sound_class_pipe(four);
    engine_sound_configure_pipe(&d, p.length, p.spread, p.gain, 0, 15);
    d.bias[0] = 0;
    d.bias_count = 1;
    d.scale[0] = 1;
    d.scale_count = 1;
    return d;
}

PipeShape engine_sound_class_pipe(bool four_stroke)
{
    return four_stroke ? PipeShape{5.0f, 0.9182072f, -0.85f} : PipeShape{1.75f, 0.3f, -0.75f};
}

void engine_sound_configure_pipe(EngineSoundDesc* d, float length, float spread, float gain, int first, int last)
{
    int a = std::clamp(first, 0, PIPE_TAPS - 1);
    // last below first collapses the range to the single tap a. Taps outside a..b keep their
    // earlier values, which is how several pipe lines combine.
    int b = last < a ? a : std::min(last, PIPE_TAPS - 1);
    float m = std::min(length, spread);
    int n = b - a;
    for (int k = a; k <= b; k++) {
        float j = float(k - a);
        // Tap lengths fall from length at tap a to length − m at tap b, never below 0. For
        // example, 5 and 0.9182072 over taps 0..15 run from 5 down to about 4.08.
        float p = n == 0 ? length : length - m * (j + j * j / float(n * n)) / float(n + 1);
        double delay = 2.0 * ENGINE_RATE * double(p) / double(SPEED_OF_SOUND);
        // Delays outside the ring (or not numbers) are held to it.
        int32_t samples = delay >= 0 && delay < ENGINE_RING ? int32_t(delay) : (delay >= ENGINE_RING ? ENGINE_RING - 1 : 0);
        // delay is the round trip 2p / SPEED_OF_SOUND in samples. Storing ENGINE_RING − samples
        // makes (offset + pos) & RING_MASK read the output from that many samples ago.
        d->tap_offset[k] = ENGINE_RING - samples;
        d->tap_gain[k] = gain / float(n + 1);
    }
}

void engine_sound_synthesise(EngineSound* es, float rpm, float torque, int32_t count)
{
    EngineSoundDesc& d = es->desc;
    // Load maps torque linearly from low_torque (0) to high_torque (1).
    float load = clamp01((torque - d.low_torque) / (d.high_torque - d.low_torque));
    // Synthesis resumes at the rate set by the last firing.
    int32_t step = firing_step(es->firing_hz);
    float* history = es->history;
    int32_t pos = es->write_pos;
    for (int32_t k = 0; k < count; k++) {
        float s = 0;
        for (int t = 0; t < PIPE_TAPS; t++) s += d.tap_gain[t] * history[(d.tap_offset[t] + pos) & RING_MASK];
        for (EngineVoice& v : es->voice) {
            uint32_t index = v.phase >> 10;
            // Past the end of its samples, a voice holds its last sample.
            if (index >= uint32_t(v.sample_count)) index = uint32_t(v.sample_count - 1);
            s += v.gain * v.samples[index];
            v.phase += v.step;
        }
        s = s > -16.0f ? (s < 16.0f ? s : 16.0f) : -16.0f;   // NaN goes to -16 too
        history[pos] = s;
        es->firing_phase += step;
        if (es->firing_phase > PERIOD - 1) {
            es->write_pos = pos;
            fire(es, rpm, load, k, count, &step);
        }
        pos = (pos + 1) & RING_MASK;
    }
    es->write_pos = pos;
    // prev_rpm is where the next block's rpm interpolation starts.
    es->prev_rpm = rpm;
}

SoundPlacement engine_sound_place(const float P[3], const float Vs[3], const SoundListener& l, float loudness,
                                  float presence)
{
    float d[3] = {l.position[0] - P[0], l.position[1] - P[1], l.position[2] - P[2]};
    float d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    float dist = std::sqrt(d2);
    float doppler = 1, pan = 0;
    // Closer than 1/32 unit, dist is too small to divide by, so doppler stays 1 and pan stays 0.
    if (d2 >= 1.0f / 1024) {
        float n[3] = {d[0] / dist, d[1] / dist, d[2] / dist};
        float a = 1 - (Vs[0] * n[0] + Vs[1] * n[1] + Vs[2] * n[2]) / SPEED_OF_SOUND;
        float b = 1 - (l.velocity[0] * n[0] + l.velocity[1] * n[1] + l.velocity[2] * n[2]) / SPEED_OF_SOUND;
        doppler = 8 * a >= b ? b / a : 0.125f;
        // d points from source to listener, so a source on the listener's right gives a negative
        // dot product and a positive pan.
        pan = -(n[0] * l.right[0] + n[1] * l.right[1] + n[2] * l.right[2]);
    }
    SoundPlacement out;
    float rate = doppler * ENGINE_RATE;
    out.rate = int32_t(rate >= 100 ? (rate <= 1000000 ? rate : 1000000) : 100);
    // Attenuation is 1 within 1 unit, then grows linearly: at a distance of 49 it is 2, halving
    // the volume.
    float attenuation = std::max(1.0f, 1 + (dist - 1) / 48);
    float volume = 32767 * loudness * presence / attenuation;
    out.volume = int32_t(volume > 0 ? (volume < 32767 ? volume : 32767) : 0);
    pan = pan > -1 ? (pan < 1 ? pan : 1) : -1;
    out.pan = int32_t(pan * 32767);
    return out;
}

