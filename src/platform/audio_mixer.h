// The software mixer of the audio output: 8-bit unsigned mono sounds with their own rate, volume, pan
// and looping, resampled to the output rate, scaled through a precomputed volume table into 32-bit
// accumulators and converted to the output format. Integer only, no multiplication per sample.
//
// Levels are quantised to 0..31 per output channel; the channel entries of playing sounds sit in one
// list per level so that only the loudest `audible_limit` entries are mixed, the rest advance silently.
// A level change (volume, pan, losing the audible budget, a restart) waits for the next zero crossing.
//
// The mixer has no lock: its owner (the audio output) makes every call, mix_block included, exclusive.
#pragma once

#include <cstdint>

constexpr uint8_t MIX_LOOP = 1;       // continue at the start when the data end is reached
constexpr uint8_t MIX_PLAYING = 2;    // linked into the level lists
constexpr uint8_t MIX_STEREO = 4;     // made on a stereo mixer: the right entry takes part
constexpr uint8_t MIX_RESTART = 8;    // jump to the start once the old sound reached a zero crossing
constexpr uint8_t MIX_FINISHED = 16;  // stopped or ran off the end; unlinked after the current block
// One channel ran off the end in this block: the other channel still plays its own samples up to the
// end before the sound is unlinked (so a stereo sound's right channel is not cut a block short).
constexpr uint8_t MIX_ENDED = 32;

constexpr int MIX_LEVELS = 32;
constexpr int32_t MIX_MAX_VOLUME = 32767;

// Sample data shared by a sound and its clones; freed when the last user goes.
struct SampleBlock {
    int32_t refcount;
    int32_t length;      // samples (bytes); the allocation carries 3 spare bytes behind them
    uint8_t* data;       // unsigned, 128 is silence
};

struct MixerSound;

// One output channel of a sound, linked into the level list of its target level while playing.
struct ChannelEntry {
    MixerSound* owner;
    ChannelEntry* next;
    ChannelEntry* previous;
    bool linked;
    int32_t position;        // next sample to read
    uint32_t fraction;       // units of 2^-32 sample
    uint8_t target_level;    // 0..31, from volume and pan
    uint8_t current_level;   // the level it was last heard at
};

struct MixerSound {
    ChannelEntry left, right;
    int32_t mix_rate;        // the mixer's output rate
    int32_t rate;            // playback rate of the samples
    int32_t volume;          // 0..32767
    int32_t pan;             // -32768 (left) .. 32767 (right)
    uint8_t flags;
    SampleBlock* block;
};

// One per open device; the device fills it and points out_buffer at the next fragment.
struct MixerState {
    void* out_buffer;
    int32_t* left_acc;       // block_length entries
    int32_t* right_acc;      // block_length entries when stereo, else null
    int32_t audible_limit;   // channel entries mixed audibly per block
    bool stereo;
    int32_t mix_rate;
    int32_t block_length;    // samples per channel in one block
    bool sixteen_bit;        // signed 16-bit output, else unsigned 8-bit
};

// A new stopped sound with a copy of the n bytes, converted from source_rate to the mixer's rate by
// nearest-lower resampling (0: already at the mixer's rate). Volume 32767, pan 0, no loop. Null when
// memory runs out or the converted length is 0.
MixerSound* mixer_create(const MixerState* mixer, int32_t n, const uint8_t* data, int32_t source_rate);
// A stopped copy sharing the sample data; null when memory runs out.
MixerSound* mixer_clone(const MixerSound* sound);
void mixer_free(MixerSound* sound);
int mixer_play(MixerSound* sound);
int mixer_stop(MixerSound* sound);
// Samples per second, from the next block; rates below 1 count as 1.
int mixer_set_rate(MixerSound* sound, int32_t rate);
int mixer_set_volume(MixerSound* sound, int32_t volume);
int mixer_set_pan(MixerSound* sound, int32_t pan);
int mixer_set_loop(MixerSound* sound, bool loop);
// Byte offset of the play position; 0 when not playing or a restart is pending.
int32_t mixer_get_position(const MixerSound* sound);
// Overwrites n bytes of the sample data from position q on, wrapping at its end; of more than the
// data holds only the last bytes are written. The play position is not touched.
int mixer_write(MixerSound* sound, int32_t n, const uint8_t* data, int32_t q);
// Mixes block_length samples per channel of every playing sound into out_buffer.
void mix_block(MixerState* mixer);

// The volume table row of a level (1..31): the contribution of each unsigned sample byte.
const int8_t* mixer_volume_row(int level);
// Both target levels of a volume and pan as the mixer derives them.
void mixer_levels(int32_t volume, int32_t pan, int* left, int* right);
