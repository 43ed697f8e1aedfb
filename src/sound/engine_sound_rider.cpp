// Engine sounds of the riders: set-up for a bike, the per-frame update of its stream, the console's
// "pipe" and the race's hooks.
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

// One engine sound per rider slot, indexed by rider number through the race's hooks at the end of
// this file.
EngineSound engine_sounds[MAX_RIDERS];

namespace {

// ENGINE_RING is 32768, a power of two, so masking with 32767 wraps an index into the ring even
// when the subtraction before it went negative.
constexpr int32_t RING_MASK = ENGINE_RING - 1;
// It also serves as the silence handed to audio_create, so it holds a whole ring of bytes,
// although one update converts at most ENGINE_MAX_WRITE of them.
uint8_t convert_buffer[ENGINE_RING];  // the byte conversion of every engine (main thread only)

// Points all four voices at the table's first cell with zero gain, phase and step, so they stay
// silent until synthesis starts a firing. The description's table must already be set and hold at
// least one cell.
void voices_reset(EngineSound* es)
{
    const SoundCell& first = es->desc.table->cells[0];
    for (EngineVoice& v : es->voice) v = EngineVoice{first.samples, first.sample_count, 0, 0, 0};
}

const char* bike_class(const Bike* bike) { return bike ? bike->info.engine_class : nullptr; }

}  // namespace

// Freeing any old stream first lets the same slot be set up again. The new stream starts as a
// looping ring of bytes of 128, the midpoint of unsigned 8-bit samples, at volume 0 until the
// first update places it. The sound name is chosen in this order: a non-empty sound_name, then the
// name of the bike's texture, then the bike's texture file entry. A .braap file found under that
// name overrides the built-in description for the class.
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
    // A count of zero or less becomes a single neutral entry (offset 0, multiplier 1), so the
    // description always holds at least one of each.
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

void engine_sound_update(EngineSound* es, const Bike* bike, float loudness, const SoundListener& listener)
{
    if (!es->stream || !bike) return;
    int32_t pos = audio_get_position(es->stream);
    // C++ % keeps the sign of the dividend, so the second modulo brings the result into 0..32767.
    // For example, pos 32000 and write_pos 2000 give 32000 + 4410 - 2000 = 34410, which wraps to
    // 1642.
    int32_t count = ((pos + ENGINE_LEAD - es->write_pos) % ENGINE_RING + ENGINE_RING) % ENGINE_RING;
    // This caps one frame's work at 8820 samples (0.2 s at 44100 Hz), for example after a long
    // stall.
    count = std::min(count, ENGINE_MAX_WRITE);
    if (count > 0) {
        engine_sound_synthesise(es, engine_rpm(bike), engine_torque(bike), count);
        // Reads back the count samples that end at write_pos and writes them to the stream at the
        // same ring offset, so the ring and the stream stay aligned.
        int32_t start = (es->write_pos - count) & RING_MASK;
        for (int32_t i = 0; i < count; i++) {
            // Maps ±1.0 onto 0..254 around 127. For example, 0.5 gives 190.5, which lround makes
            // 191. Anything beyond ±1 is clamped to 0 or 255.
            float v = es->history[(start + i) & RING_MASK] * 127.0f + 127.0f;
            convert_buffer[i] = uint8_t(std::clamp(std::lround(v), 0L, 255L));
        }
        audio_write(es->stream, count, convert_buffer, start);
    }
    // Placement runs on every update, even when no samples were due, so rate, volume and pan
    // follow the camera each frame. It uses the frame body's position and linear velocity.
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

// Nulling the pointer makes a second call do nothing, and it lets a later setup skip its own free.
void engine_sound_free(EngineSound* es)
{
    if (es->stream) audio_free(es->stream);
    es->stream = nullptr;
}

// The defaults come from the class's pipe, and only "250f" and "450f" count as four-strokes.
// sscanf fills the fields in order and stops at the first one that does not convert. For example,
// "3.0" changes only the length and keeps the class spread and gain, with taps 0..15.
int engine_sound_pipe_command(EngineSound* es, const Bike* bike, const char* args)
{
    if (!bike) return 0;
    const char* c = bike->info.engine_class;
    bool four = strcmp(c, "250f") == 0 || strcmp(c, "450f") == 0;
    PipeShape p = engine_sound_class_pipe(four);
    int first = 0, last = 15;
    sscanf(args ? args : "", "%f %f %f %d %d", &p.length, &p.spread, &p.gain, &first, &last);
    engine_sound_configure_pipe(&es->desc, p.length, p.spread, p.gain, first, last);
    show_message("Pipe updated");
    return 1;
}

// The rider's chosen bike texture becomes the sound name. An empty one falls back, in setup, to
// the bike's own texture. Rider numbers outside 0..MAX_RIDERS-1 are ignored.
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
