// Engine sounds: every rider's engine note is synthesised while the game runs. A train of firing events
// follows the engine speed; each firing starts the next recorded cycle of four waveform cells blended
// from the description's table by engine speed and load; the sum goes through a 16-tap exhaust pipe,
// into a looping 8-bit stream of the audio output written just ahead of its play position, and is
// placed relative to the listener (the camera) with distance attenuation, Doppler and pan.
//
// A bike's sound is described by a ".braap" file (see braap.h); bikes without one get one of three
// built-in descriptions chosen by their class.
#pragma once

#include <cstdint>

#include "common/sim.h"
#include "platform/audio.h"
#include "sound/sound_table.h"

struct Bike;

constexpr int ENGINE_RING = 32768;          // samples in the history ring and the stream
constexpr int ENGINE_RATE = 44100;          // synthesis rate
constexpr int ENGINE_LEAD = 4410;           // samples kept ahead of the play position
constexpr int ENGINE_MAX_WRITE = 8820;      // samples written by one update at most
constexpr int PIPE_TAPS = 16;
constexpr int CYCLE_OFFSETS = 100;
constexpr float SPEED_OF_SOUND = 1140.63f;  // ft/s
constexpr float MAX_FIRING_HZ = 11025;      // the firing step stays far below one period per sample

struct EngineSoundDesc {
    const SoundTable* table;
    float firings_per_rev;      // 0.5 four-stroke, 1.0 two-stroke
    float low_torque;           // torque at load 0
    float high_torque;          // torque at load 1
    float min_rpm;
    int32_t tap_offset[PIPE_TAPS];   // 32768 minus the tap's delay in samples
    float tap_gain[PIPE_TAPS];
    float bias[CYCLE_OFFSETS];       // cyclic engine-speed offsets, one per firing
    int32_t bias_count;
    float scale[CYCLE_OFFSETS];      // cyclic engine-speed multipliers
    int32_t scale_count;
};

struct EngineVoice {
    const float* samples;
    int32_t sample_count;
    float gain;
    uint32_t phase;   // sample index << 10
    uint32_t step;
};

struct EngineSound {
    AudioSound* stream;          // null without an audio output
    EngineSoundDesc desc;
    float history[ENGINE_RING];
    float firing_hz;
    float presence;              // 1 while the rider's state is present (demo playback sets it)
    float prev_rpm;
    int32_t write_pos;
    int32_t firing_phase;        // 2^24 = one firing period
    uint32_t firing_count;
    EngineVoice voice[4];
};

// Where the engines are heard from: the camera's position, velocity and right axis.
struct SoundListener {
    float position[3];
    float velocity[3];
    float right[3];
};

// Stream settings of one engine heard from the listener.
struct SoundPlacement {
    int32_t rate;
    int32_t volume;
    int32_t pan;
};

extern EngineSound engine_sounds[MAX_RIDERS];

// The built-in description for a bike class ("50", "125", "250", "250f", "450f"; null: no bike).
EngineSoundDesc engine_sound_builtin(const char* engine_class);
struct PipeShape {
    float length, spread, gain;
};
// The built-in pipe of four-strokes (5.0, 0.9182072, -0.85) or two-strokes (1.75, 0.3, -0.75).
PipeShape engine_sound_class_pipe(bool four_stroke);
// Pipe taps first..last: echoes spread between lengths L and L - min(L, spread), gain shared equally.
void engine_sound_configure_pipe(EngineSoundDesc* d, float length, float spread, float gain, int first, int last);

// Sets up a rider's engine sound for a bike (may be null) and an optional sound name (the rider's
// chosen bike texture): the stream when an audio output is open, the state, the description.
void engine_sound_setup(EngineSound* es, const Bike* bike, const char* sound_name);
// Per rendered frame: synthesises up to the lead ahead of the play position and places the sound.
void engine_sound_update(EngineSound* es, const Bike* bike, float loudness, const SoundListener& listener);
// Frees the stream (if any).
void engine_sound_free(EngineSound* es);

// The synthesis of count samples into the history ring from the engine speed and torque now (the
// speed is interpolated from the previous update's across the samples).
void engine_sound_synthesise(EngineSound* es, float rpm, float torque, int32_t count);
// Rate, volume and pan of an engine at position P moving at Vs.
SoundPlacement engine_sound_place(const float P[3], const float Vs[3], const SoundListener& listener, float loudness,
                                  float presence);

// The console's "pipe": configures the pipe of the sound from "%f %f %f %d %d" over the class's
// defaults. 0 without a bike.
int engine_sound_pipe_command(EngineSound* es, const Bike* bike, const char* args);

// The race's hooks: a rider's bike was built (its sound is set up with the rider's bike texture as
// sound name), a rider leaves (its stream is freed).
void engine_sound_load(int rider, Bike* bike);
void engine_sound_release(int rider);
