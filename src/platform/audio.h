// Audio output: one small set of sound operations over interchangeable drivers, at most one current.
//
// - the streaming driver ("waveout"): the mixer feeding 1/64 s fragments of unsigned 8-bit PCM to an
//   SDL audio device from our own audio thread (one mutex guards the mixer and every sound operation);
// - the recording driver: the mixer without a device; read_back mixes one block on the calling thread
//   ("--record-audio": 88320 Hz, 690 samples per step, 1380 bytes of stereo pairs, left first).
//
// The "dsnd" option asks for a hardware-buffer driver this system does not have: it is logged and the
// streaming driver is tried. Sounds are unsigned 8-bit mono (128 is silence).
#pragma once

#include <cstdint>

#include "platform/audio_mixer.h"

// What open returns (none, null, when sound is off): every driver's device starts with its mixer.
struct AudioDevice {
    MixerState mixer;
};
using AudioSound = MixerSound;      // a sound handle

// The sixteen operations of a driver, in the same order for every driver.
struct AudioDriver {
    AudioDevice* (*open)();
    AudioDevice* (*open_readback)(int32_t rate, int32_t block);
    void (*close)(AudioDevice* device);
    int (*update)(AudioDevice* device);
    const uint8_t* (*read_back)(AudioDevice* device);
    AudioSound* (*create)(AudioDevice* device, int32_t count, const uint8_t* data, int32_t source_rate);
    AudioSound* (*clone)(AudioSound* sound);
    void (*free)(AudioSound* sound);
    int (*play)(AudioSound* sound);
    int (*stop)(AudioSound* sound);
    int (*set_rate)(AudioSound* sound, int32_t rate);
    int (*set_volume)(AudioSound* sound, int32_t volume);
    int (*set_pan)(AudioSound* sound, int32_t pan);
    int (*set_loop)(AudioSound* sound, bool loop);
    int32_t (*get_position)(AudioSound* sound);
    int (*write)(AudioSound* sound, int32_t count, const uint8_t* data, int32_t position);
};

// The streaming output: an SDL device opened for unsigned 8-bit samples and the audio thread.
extern const AudioDriver stream_driver;
// The recording output: the mixer alone, pulled one block per simulation step.
extern const AudioDriver readback_driver;

// Opens the streaming output as the PADL options say; null when a driver is already current, both
// drivers are switched off, or there is no audio device (logged; the game then runs silent).
AudioDevice* audio_open();
// Opens the recording output at rate with blocks of `block` samples per channel.
AudioDevice* audio_open_readback(int32_t rate, int32_t block);
// Closes the current device (null: nothing) and clears the current driver.
void audio_close(AudioDevice* device);
// The device of the current driver, or null when no output is open.
AudioDevice* audio_current_device();

int audio_update(AudioDevice* device);
// The recording output's next block: 2 x block bytes of stereo pairs; null for other drivers.
const uint8_t* audio_read_back(AudioDevice* device);
AudioSound* audio_create(AudioDevice* device, int32_t count, const uint8_t* data, int32_t source_rate);
AudioSound* audio_clone(AudioSound* sound);
void audio_free(AudioSound* sound);
int audio_play(AudioSound* sound);
int audio_stop(AudioSound* sound);
int audio_set_rate(AudioSound* sound, int32_t rate);
int audio_set_volume(AudioSound* sound, int32_t volume);
int audio_set_pan(AudioSound* sound, int32_t pan);
int audio_set_loop(AudioSound* sound, bool loop);
int32_t audio_get_position(AudioSound* sound);
int audio_write(AudioSound* sound, int32_t count, const uint8_t* data, int32_t position);

// What the streaming output chose from the PADL options (for the log and the tests).
struct StreamSettings {
    int32_t audible_limit;   // "sound-channels"
    int32_t mix_rate;        // "sound-rate"
    int32_t block_length;    // mix_rate / 64
    int32_t mixahead;        // "sound-mixahead" in fragments, 1..32
};
StreamSettings audio_stream_settings();
// Fragments the streaming thread has mixed since it started (0 when it does not run).
uint32_t audio_stream_fragments();
