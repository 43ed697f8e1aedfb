#include "sound/engine_sound.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <ode/ode.h>

#include "common/log.h"
#include "content/datafile.h"
#include "content/texture.h"
#include "physics/bike.h"
#include "physics/engine.h"
#include "race/riders.h"
#include "sound/braap.h"

EngineSound engine_sounds[MAX_RIDERS];

namespace {

constexpr int32_t RING_MASK = ENGINE_RING - 1;
constexpr int32_t PERIOD = 1 << 24;   // one firing period of firing_phase

uint8_t convert_buffer[ENGINE_RING];  // the byte conversion of every engine (main thread only)

struct PipeDefaults {
    float length, spread, gain;
};
constexpr PipeDefaults FOUR_STROKE_PIPE{5.0f, 0.9182072f, -0.85f};
constexpr PipeDefaults TWO_STROKE_PIPE{1.75f, 0.3f, -0.75f};

bool four_stroke_class(const char* engine_class)
{
    size_t n = engine_class ? strlen(engine_class) : 0;
    return !engine_class || (n > 0 && engine_class[n - 1] == 'f');
}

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
    es->firing_phase -= PERIOD;
    uint32_t k0 = es->firing_count++;
    float e = (es->prev_rpm + float(k) / float(count) * (rpm - es->prev_rpm) + d.bias[k0 % uint32_t(d.bias_count)]) *
              d.scale[k0 % uint32_t(d.scale_count)];
    if (!(e >= d.min_rpm)) e = d.min_rpm;
    float hz = e * d.firings_per_rev / 60.0f;
    if (!(hz >= 5.0f)) hz = 5.0f;
    hz = std::min(hz, MAX_FIRING_HZ);
    es->firing_hz = hz;
    *step = firing_step(hz);

    const SoundTable* t = d.table;
    const int rows = t->rows, columns = t->columns;
    int i = first_greater(t->cells, rows, columns, true, e);
    int F = std::clamp(i - 1, 0, rows - 1), G = std::clamp(i, 0, rows - 1);
    float kF = t->cells[F * columns].rpm_key, kG = t->cells[G * columns].rpm_key;
    float u = F == G || !(kG > kF) ? 1.0f : clamp01((e - kF) / (kG - kF));
    int j = first_greater(t->cells, columns, 1, false, load);
    int I = std::clamp(j - 1, 0, columns - 1), J = std::clamp(j, 0, columns - 1);
    float lI = t->cells[I].load_key, lJ = t->cells[J].load_key;
    float w = I == J || !(lJ > lI) ? 1.0f : clamp01((load - lI) / (lJ - lI));

    const SoundCell* cells[4] = {&t->cells[F * columns + I], &t->cells[G * columns + I], &t->cells[F * columns + J],
                                 &t->cells[G * columns + J]};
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
        voice.phase = uint32_t(spc * float(n % uint32_t(c.cycles))) * 1024u;
        voice.step = uint32_t(spc * hz / ENGINE_RATE * 1024.0f);
    }
}

void voices_reset(EngineSound* es)
{
    const SoundCell& first = es->desc.table->cells[0];
    for (EngineVoice& v : es->voice) v = EngineVoice{first.samples, first.sample_count, 0, 0, 0};
}

const char* bike_class(const Bike* bike) { return bike ? bike->info.engine_class : nullptr; }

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
    PipeDefaults p = four ? FOUR_STROKE_PIPE : TWO_STROKE_PIPE;
    engine_sound_configure_pipe(&d, p.length, p.spread, p.gain, 0, 15);
    d.bias[0] = 0;
    d.bias_count = 1;
    d.scale[0] = 1;
    d.scale_count = 1;
    return d;
}

void engine_sound_configure_pipe(EngineSoundDesc* d, float length, float spread, float gain, int first, int last)
{
    int a = std::clamp(first, 0, PIPE_TAPS - 1);
    int b = last < a ? a : std::min(last, PIPE_TAPS - 1);
    float m = std::min(length, spread);
    int n = b - a;
    for (int k = a; k <= b; k++) {
        float j = float(k - a);
        float p = n == 0 ? length : length - m * (j + j * j / float(n * n)) / float(n + 1);
        double delay = 2.0 * ENGINE_RATE * double(p) / double(SPEED_OF_SOUND);
        // Delays outside the ring (or not numbers) are held to it.
        int32_t samples = delay >= 0 && delay < ENGINE_RING ? int32_t(delay) : (delay >= ENGINE_RING ? ENGINE_RING - 1 : 0);
        d->tap_offset[k] = ENGINE_RING - samples;
        d->tap_gain[k] = gain / float(n + 1);
    }
}

void engine_sound_setup(EngineSound* es, const Bike* bike, const char* sound_name)
{
    if (es->stream) engine_sound_free(es);
    if (AudioDevice* device = audio_current_device()) {
        uint8_t* silence = convert_buffer;
        memset(silence, 128, sizeof convert_buffer);
        es->stream = audio_create(device, ENGINE_RING, silence, 0);
        if (es->stream) {
            audio_set_loop(es->stream, true);
            audio_set_volume(es->stream, 0);
            audio_play(es->stream);
        }
    }
    std::fill(std::begin(es->history), std::end(es->history), 0.0f);
    es->firing_hz = 10.0f;
    es->presence = 1.0f;
    es->prev_rpm = 1000.0f;
    es->write_pos = 11025;
    es->firing_phase = 0;
    es->firing_count = 0;

    const char* engine_class = bike_class(bike);
    es->desc = engine_sound_builtin(engine_class);
    const char* name = sound_name && *sound_name ? sound_name : nullptr;
    if (!name && bike && bike->bike_texture.base) name = texture_name(bike->bike_texture.base);
    if (!name && bike) name = bike->info.files[BF_BIKE_TEXTURE];
    if (DataFile* f = braap_find(name, engine_class)) {
        braap_read(f, &es->desc);
        data_close(f);
    }
    EngineSoundDesc& d = es->desc;
    if (d.bias_count <= 0) {
        d.bias[0] = 0;
        d.bias_count = 1;
    }
    if (d.scale_count <= 0) {
        d.scale[0] = 1;
        d.scale_count = 1;
    }
    voices_reset(es);
}

void engine_sound_synthesise(EngineSound* es, float rpm, float torque, int32_t count)
{
    EngineSoundDesc& d = es->desc;
    float load = clamp01((torque - d.low_torque) / (d.high_torque - d.low_torque));
    int32_t step = firing_step(es->firing_hz);
    float* history = es->history;
    int32_t pos = es->write_pos;
    for (int32_t k = 0; k < count; k++) {
        float s = 0;
        for (int t = 0; t < PIPE_TAPS; t++) s += d.tap_gain[t] * history[(d.tap_offset[t] + pos) & RING_MASK];
        for (EngineVoice& v : es->voice) {
            uint32_t index = v.phase >> 10;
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
    es->prev_rpm = rpm;
}

SoundPlacement engine_sound_place(const float P[3], const float Vs[3], const SoundListener& l, float loudness,
                                  float presence)
{
    float d[3] = {l.position[0] - P[0], l.position[1] - P[1], l.position[2] - P[2]};
    float d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    float dist = std::sqrt(d2);
    float doppler = 1, pan = 0;
    if (d2 >= 1.0f / 1024) {
        float n[3] = {d[0] / dist, d[1] / dist, d[2] / dist};
        float a = 1 - (Vs[0] * n[0] + Vs[1] * n[1] + Vs[2] * n[2]) / SPEED_OF_SOUND;
        float b = 1 - (l.velocity[0] * n[0] + l.velocity[1] * n[1] + l.velocity[2] * n[2]) / SPEED_OF_SOUND;
        doppler = 8 * a >= b ? b / a : 0.125f;
        pan = -(n[0] * l.right[0] + n[1] * l.right[1] + n[2] * l.right[2]);
    }
    SoundPlacement out;
    float rate = doppler * ENGINE_RATE;
    out.rate = int32_t(rate >= 100 ? (rate <= 1000000 ? rate : 1000000) : 100);
    float attenuation = std::max(1.0f, 1 + (dist - 1) / 48);
    float volume = 32767 * loudness * presence / attenuation;
    out.volume = int32_t(volume > 0 ? (volume < 32767 ? volume : 32767) : 0);
    pan = pan > -1 ? (pan < 1 ? pan : 1) : -1;
    out.pan = int32_t(pan * 32767);
    return out;
}

void engine_sound_update(EngineSound* es, const Bike* bike, float loudness, const SoundListener& listener)
{
    if (!es->stream || !bike) return;
    int32_t pos = audio_get_position(es->stream);
    int32_t count = ((pos + ENGINE_LEAD - es->write_pos) % ENGINE_RING + ENGINE_RING) % ENGINE_RING;
    count = std::min(count, ENGINE_MAX_WRITE);
    if (count > 0) {
        engine_sound_synthesise(es, engine_rpm(bike), engine_torque(bike), count);
        int32_t start = (es->write_pos - count) & RING_MASK;
        for (int32_t i = 0; i < count; i++) {
            float v = es->history[(start + i) & RING_MASK] * 127.0f + 127.0f;
            convert_buffer[i] = uint8_t(std::clamp(std::lround(v), 0L, 255L));
        }
        audio_write(es->stream, count, convert_buffer, start);
    }
    dBodyID frame = bike->bodies[BODY_FRAME];
    const dReal* p = dBodyGetPosition(frame);
    const dReal* v = dBodyGetLinearVel(frame);
    float P[3] = {float(p[0]), float(p[1]), float(p[2])};
    float Vs[3] = {float(v[0]), float(v[1]), float(v[2])};
    SoundPlacement place = engine_sound_place(P, Vs, listener, loudness, es->presence);
    audio_set_rate(es->stream, place.rate);
    audio_set_volume(es->stream, place.volume);
    audio_set_pan(es->stream, place.pan);
}

void engine_sound_free(EngineSound* es)
{
    if (es->stream) audio_free(es->stream);
    es->stream = nullptr;
}

int engine_sound_pipe_command(EngineSound* es, const Bike* bike, const char* args)
{
    if (!bike) return 0;
    const char* c = bike->info.engine_class;
    bool four = strcmp(c, "250f") == 0 || strcmp(c, "450f") == 0;
    PipeDefaults p = four ? FOUR_STROKE_PIPE : TWO_STROKE_PIPE;
    int first = 0, last = 15;
    sscanf(args ? args : "", "%f %f %f %d %d", &p.length, &p.spread, &p.gain, &first, &last);
    engine_sound_configure_pipe(&es->desc, p.length, p.spread, p.gain, first, last);
    show_message("Pipe updated");
    return 1;
}

void engine_sound_load(int rider, Bike* bike)
{
    if (rider < 0 || rider >= MAX_RIDERS) return;
    const char* name = rider_table[rider].identity.bike_texture;
    engine_sound_setup(&engine_sounds[rider], bike, name);
}

void engine_sound_release(int rider)
{
    if (rider < 0 || rider >= MAX_RIDERS) return;
    engine_sound_free(&engine_sounds[rider]);
}
