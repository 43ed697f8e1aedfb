/*
 * Keeps at most one audio driver and device current, and sends every sound operation through that
 * driver's function table; when none is open they return 0 or null. audio_open tries only the
 * streaming driver. audio_open_readback sets up the recording device, whose mixer is filled one
 * block per audio_read_back call. audio_close releases the device through the same driver and
 * clears the current one, so another open can follow.
 */
#include "platform/audio.h"

#include "common/alloc.h"
#include "common/log.h"
#include "platform/options.h"


namespace {

// Set together by the two open functions and cleared by audio_close; while a driver is set, both
// opens refuse.
const AudioDriver* current_driver = nullptr;
AudioDevice* current_device = nullptr;

// The recording device: a stereo 8-bit mixer whose accumulators and output lie in one allocation of
// 10 x block bytes (two int32 accumulators, then the interleaved output).
struct ReadbackDevice {
    AudioDevice base;
    uint8_t* memory;
};
ReadbackDevice readback_device;
// While this is set, a second readback open is refused.
bool readback_open = false;

AudioDevice* readback_open_device(int32_t rate, int32_t block)
{
    log_printf("Opening readback audio...\n");
    // Refused while open or for a non-positive rate or block; the log line above is written even
    // then.
    if (readback_open || rate <= 0 || block <= 0) return nullptr;
    MixerState& m = readback_device.base.mixer;
    // Clearing the mixer state first drops any pointers left from an earlier device.
    m = MixerState{};
    m.stereo = true;
    m.sixteen_bit = false;
    m.mix_rate = rate;
    m.block_length = block;
    // Channel entries mixed audibly per block, from the "sound-channels" option with 16 passed as
    // the default.
    m.audible_limit = padl_option_int("sound-channels", 16);
    readback_device.memory = static_cast<uint8_t*>(alloc_bytes(size_t(block) * 10));
    // On failure readback_open stays false, so a later open may try again.
    if (!readback_device.memory) {
        log_printf("Malloc failed\n");
        return nullptr;
    }
    // For block b, left_acc sits at byte 0 and right_acc at 4b (b int32 each), then 2b bytes of
    // stereo 8-bit output at 8b; e.g. block 690 gives 6900 bytes with output at 5520.
    m.left_acc = reinterpret_cast<int32_t*>(readback_device.memory);
    m.right_acc = m.left_acc + block;
    m.out_buffer = readback_device.memory + size_t(block) * 8;
    readback_open = true;
    log_printf("Audio opened!\n");
    return &readback_device.base;
}

// The recording driver has no plain open; its table entry returns null.
AudioDevice* no_open() { return nullptr; }

void readback_close(AudioDevice*)
{
    free_bytes(readback_device.memory);
    // Reset to the zero state so the memory and mixer pointers do not outlive the close.
    readback_device = ReadbackDevice{};
    readback_open = false;
}

// There is no device to feed: blocks are produced only on request through read_back.
int readback_update(AudioDevice*) { return 1; }

const uint8_t* readback_read_back(AudioDevice* device)
{
    // Mixes one block on the calling thread; the returned buffer is overwritten by the next call.
    mix_block(&device->mixer);
    return static_cast<const uint8_t*>(device->mixer.out_buffer);
}

AudioSound* readback_create(AudioDevice* device, int32_t count, const uint8_t* data, int32_t rate)
{
    return mixer_create(&device->mixer, count, data, rate);
}

}  // namespace

// Entries follow AudioDriver's field order exactly; the two lambdas adapt mixer functions that
// take a const sound to the table's non-const signature.
const AudioDriver readback_driver = {
    no_open,        readback_open_device, readback_close,  readback_update, readback_read_back, readback_create,
    [](AudioSound* s) { return mixer_clone(s); }, mixer_free,           mixer_play,      mixer_stop,      mixer_set_rate,     mixer_set_volume,
    mixer_set_pan,  mixer_set_loop,       [](AudioSound* s) { return mixer_get_position(s); }, mixer_write,
};

AudioDevice* audio_open()
{
    if (current_driver) return nullptr;
    // "dsnd" only adds a log line; control goes on to the "waveout" check either way.
    if (padl_option_bool("dsnd", 1))
        log_printf("No hardware-buffer audio on this system (dsnd); trying the streaming output\n");
    // With "waveout" off no driver is opened and nothing plays.
    if (!padl_option_bool("waveout", 1)) return nullptr;
    AudioDevice* d = stream_driver.open();
    // A failed open leaves no driver current, so audio_open can be called again.
    if (d) {
        current_driver = &stream_driver;
        current_device = d;
    }
    return d;
}

AudioDevice* audio_open_readback(int32_t rate, int32_t block)
{
    if (current_driver) return nullptr;
    AudioDevice* d = readback_driver.open_readback(rate, block);
    if (d) {
        current_driver = &readback_driver;
        current_device = d;
    }
    return d;
}

void audio_close(AudioDevice* device)
{
    if (!current_driver || !device) return;
    // Closes through whichever driver is current; the argument is not compared with
    // current_device.
    current_driver->close(device);
    current_driver = nullptr;
    current_device = nullptr;
}

AudioDevice* audio_current_device() { return current_device; }

// The sound operations forward to the current driver; without one they do nothing.
int audio_update(AudioDevice* d) { return current_driver ? current_driver->update(d) : 0; }
const uint8_t* audio_read_back(AudioDevice* d) { return current_driver ? current_driver->read_back(d) : nullptr; }
AudioSound* audio_create(AudioDevice* d, int32_t count, const uint8_t* data, int32_t rate)
{
    // create also needs a device, and free below ignores a null sound; the other operations pass
    // the sound on unchecked.
    return current_driver && d ? current_driver->create(d, count, data, rate) : nullptr;
}
AudioSound* audio_clone(AudioSound* s) { return current_driver ? current_driver->clone(s) : nullptr; }
void audio_free(AudioSound* s)
{
    if (current_driver && s) current_driver->free(s);
}
int audio_play(AudioSound* s) { return current_driver ? current_driver->play(s) : 0; }
int audio_stop(AudioSound* s) { return current_driver ? current_driver->stop(s) : 0; }
int audio_set_rate(AudioSound* s, int32_t r) { return current_driver ? current_driver->set_rate(s, r) : 0; }
int audio_set_volume(AudioSound* s, int32_t v) { return current_driver ? current_driver->set_volume(s, v) : 0; }
int audio_set_pan(AudioSound* s, int32_t p) { return current_driver ? current_driver->set_pan(s, p) : 0; }
int audio_set_loop(AudioSound* s, bool loop) { return current_driver ? current_driver->set_loop(s, loop) : 0; }
int32_t audio_get_position(AudioSound* s) { return current_driver ? current_driver->get_position(s) : 0; }
int audio_write(AudioSound* s, int32_t count, const uint8_t* data, int32_t position)
{
    return current_driver ? current_driver->write(s, count, data, position) : 0;
}
