// The streaming output: the mixer fills 1/64 s fragments on our own audio thread and queues them on an
// SDL audio device opened for unsigned 8-bit samples, keeping `mixahead` fragments ahead of playback.
#include <SDL2/SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "common/alloc.h"
#include "common/log.h"
#include "platform/audio.h"
#include "platform/options.h"


namespace {

// Fragment slots in the ring at memory; the thread mixes into slot 0, 1, … 63 and then starts over
// at 0.
constexpr int FRAGMENTS = 64;
// Bits of thread_flags: stream_close sets THREAD_STOP and the thread clears it as it exits; the
// thread sets THREAD_ERROR when SDL refuses a fragment.
constexpr uint8_t THREAD_ERROR = 1, THREAD_STOP = 2;
// Poll interval while waiting for SDL's queue to drain; 66 such waits use up the roughly
// one-second reset budget in audio_thread.
constexpr int WAIT_MS = 15;

// State of the single stream, shared by the caller's thread and the audio thread: the atomics are
// touched from both, and once the thread exists, mixer calls on base run under mutex.
struct StreamDevice {
    AudioDevice base;
    SDL_AudioDeviceID output;       // 0 when closed
    // Fragments mixed since the last open; the thread increments it before each mix and
    // audio_stream_fragments reads it from other threads.
    std::atomic<uint32_t> fragments;
    // Fragments kept queued ahead of playback, taken from audio_stream_settings and so within
    // 1..32.
    int32_t mixahead;
    int channels;
    // Bytes per fragment: block_length samples times channels, one byte per sample for unsigned
    // 8-bit.
    int fragment_bytes;
    std::atomic<uint8_t> thread_flags;
    uint8_t* memory;                // FRAGMENTS fragments of sample data
    // block_length int32 sums per channel; when stereo, the right channel's half starts
    // block_length entries in.
    int32_t* accumulators;
    SDL_Thread* thread;
    SDL_mutex* mutex;
};
// The one device instance: stream_open refuses a second open while output is nonzero.
StreamDevice device;

// Locks the device's mutex (when it exists) for one mixer operation.
struct Hold {
    // Before a successful open and after close there is no mutex, and the operation then runs
    // unlocked.
    Hold()
    {
        if (device.mutex) SDL_LockMutex(device.mutex);
    }
    ~Hold()
    {
        if (device.mutex) SDL_UnlockMutex(device.mutex);
    }
};

// Loops until THREAD_STOP: mixes the next slot under the mutex, queues it on SDL, and from the
// mixahead-th fragment on waits until SDL holds at most mixahead - 1 fragments. At 22050 Hz stereo
// with the default 125 ms, fragments are 344 × 2 = 688 bytes, mixahead is 8 and keep is 7 × 688 =
// 4816 bytes.
int audio_thread(void*)
{
    log_printf("Audio thread begin\n");
    const uint32_t keep = uint32_t(device.mixahead - 1) * uint32_t(device.fragment_bytes);
    int b = 0;
    while (!(device.thread_flags & THREAD_STOP)) {
        // Counting starts at 1, so fragments 1 to mixahead - 1 skip the wait and fill SDL's queue
        // back to back.
        uint32_t count = ++device.fragments;
        uint8_t* fragment = device.memory + size_t(b) * size_t(device.fragment_bytes);
        {
            Hold hold;
            // Set on every pass because the slot changes; the mixer writes straight into it.
            device.base.mixer.out_buffer = fragment;
            mix_block(&device.base.mixer);
        }
        // A refused fragment is logged and flagged, and the loop carries on with the next one.
        if (SDL_QueueAudio(device.output, fragment, uint32_t(device.fragment_bytes)) != 0) {
            log_printf("Audio thread: Write error\n");
            device.thread_flags |= THREAD_ERROR;
        }
        b = (b + 1) % FRAGMENTS;
        if (count < uint32_t(device.mixahead)) continue;
        // Wait until no more than mixahead - 1 fragments are queued; a device that stops taking
        // them is reset about once a second.
        int budget = 1000 - WAIT_MS;
        // The stop check lets stream_close end this wait without the queue draining. The budget of
        // 985 ms runs out on the 66th wait (985 - 66 × 15 = -5); the queue is then cleared and the
        // next reset comes after 67 more waits.
        while (SDL_GetQueuedAudioSize(device.output) > keep && !(device.thread_flags & THREAD_STOP)) {
            SDL_Delay(WAIT_MS);
            budget -= WAIT_MS;
            if (budget <= 0) {
                SDL_ClearQueuedAudio(device.output);
                log_printf("Audio thread: Timeout on fragment %u\n", count);
                budget = 1000;
            }
        }
    }
    log_printf("Audio thread end\n");
    device.thread_flags &= uint8_t(~THREAD_STOP);
    return 0;
}

// Also undoes a half-finished stream_open, so thread and mutex are checked before use. The thread
// is joined first, since it locks the mutex and queues on the device torn down after it.
void stream_close(AudioDevice*)
{
    if (!device.output) {
        log_printf("Can't close audio, not open\n");
        return;
    }
    log_printf("Closing audio\n");
    if (device.thread) {
        device.thread_flags |= THREAD_STOP;
        SDL_WaitThread(device.thread, nullptr);
        device.thread = nullptr;
    }
    if (device.mutex) SDL_DestroyMutex(device.mutex);
    device.mutex = nullptr;
    SDL_ClearQueuedAudio(device.output);
    SDL_CloseAudioDevice(device.output);
    device.output = 0;
    free_bytes(device.memory);
    free_bytes(device.accumulators);
    device.memory = nullptr;
    device.accumulators = nullptr;
    // Balances the SDL_InitSubSystem made by stream_open.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// The SDL buffer: the power of two nearest a fragment, so the device asks for about one at a time.
uint16_t device_buffer_samples(int32_t block)
{
    // Doubles from 64 while the fragment exceeds 1.5 times the current size, capped at 8192: for
    // 344 samples (22050 Hz) it goes 64, 128, 256 and stops because 384 is not below 344, giving
    // 256.
    uint16_t s = 64;
    while (s < 8192 && s * 3 / 2 < block) s = uint16_t(s * 2);
    return s;
}

// The ALSA library, which SDL loads on machines without a sound server, reports a missing card on
// standard error, line after line; its reports go to our log instead.
void alsa_report(const char* file, int line, const char* function, int err, const char* fmt, ...)
{
    (void)file, (void)line, (void)function, (void)err;
    // Reports longer than 255 characters are cut by vsnprintf.
    char text[256];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    log_printf("ALSA: %s\n", text);
}

void route_alsa_reports_to_log()
{
    // Only the first call loads and installs the handler; later opens skip straight out.
    static bool done = false;
    if (done) return;
    done = true;
    // Loaded for good: SDL shares the handle, and the handler must outlive the library's last call.
    void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_GLOBAL | RTLD_NOLOAD);
    // RTLD_NOLOAD only finds a copy already loaded; failing that, the library is loaded here, and
    // if that fails too ALSA's reports are left as they are.
    if (!alsa) alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_GLOBAL);
    if (!alsa) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    // Looked up by name, so nothing here needs ALSA at link time; a missing symbol just skips the
    // step.
    auto set_handler = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (set_handler) set_handler(alsa_report);
}

// Returns null with audio closed on any failure, so the game carries on silent; on success the
// thread is already mixing when playback is unpaused.
AudioDevice* stream_open()
{
    log_printf("Opening waveOut audio...\n");
    if (device.output) {
        log_printf("Audio already open\n");
        return nullptr;
    }
    // Fresh state for each open: the mixer struct, the count audio_stream_fragments reports, and
    // any flags left by an earlier thread.
    device.base = AudioDevice{};
    device.fragments = 0;
    device.thread_flags = 0;
    route_alsa_reports_to_log();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        log_printf("No audio device\n");
        log_printf("SDL audio: %s; the game runs without sound\n", SDL_GetError());
        return nullptr;
    }
    // Device 0's name when SDL lists one, else the driver's name; used only for the log.
    const char* name = SDL_GetNumAudioDevices(0) > 0 ? SDL_GetAudioDeviceName(0, 0) : SDL_GetCurrentAudioDriver();
    log_printf("Found a %s\n", name ? name : "sound device");

    StreamSettings st = audio_stream_settings();
    SDL_AudioSpec caps{};
    // Mono only when device 0 reports a mono preferred spec; a failed query or any other count
    // gives stereo.
    device.channels = SDL_GetAudioDeviceSpec(0, 0, &caps) == 0 && caps.channels == 1 ? 1 : 2;
    log_printf("Waveout rate: %d\n", st.mix_rate);
    log_printf("Waveout channels: %d\n", st.audible_limit);
    // Logs mixahead back in milliseconds: 8 fragments × 1000 / 64 = 125.
    log_printf("Waveout mixahead: %d\n", st.mixahead * 1000 / 64);

    SDL_AudioSpec want{}, have{};
    want.freq = st.mix_rate;
    want.format = AUDIO_U8;
    want.channels = uint8_t(device.channels);
    want.samples = device_buffer_samples(st.block_length);
    // With no changes allowed, SDL converts as needed, so the wanted rate, format and channels
    // hold and have is not read.
    device.output = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!device.output) {
        log_printf("Can't open waveOut\n");
        log_printf("SDL audio: %s; the game runs without sound\n", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    MixerState& m = device.base.mixer;
    // Matches the AUDIO_U8 mono or stereo format opened above.
    m.stereo = device.channels == 2;
    m.sixteen_bit = false;
    m.mix_rate = st.mix_rate;
    m.block_length = st.block_length;
    m.audible_limit = st.audible_limit;
    device.mixahead = st.mixahead;
    device.fragment_bytes = st.block_length * device.channels;

    const char* failure = nullptr;
    device.memory = static_cast<uint8_t*>(alloc_zeroed(size_t(FRAGMENTS) * size_t(device.fragment_bytes), 1));
    device.accumulators = static_cast<int32_t*>(alloc_zeroed(size_t(st.block_length) * size_t(device.channels), sizeof(int32_t)));
    if (!device.memory || !device.accumulators) failure = "malloc() failed\n";
    if (!failure) {
        m.left_acc = device.accumulators;
        // Mono leaves right_acc null; stereo splits the accumulator block into a left half then a
        // right half.
        m.right_acc = m.stereo ? device.accumulators + st.block_length : nullptr;
        m.out_buffer = device.memory;
        device.mutex = SDL_CreateMutex();
        if (!device.mutex) failure = "Can't create mutex\n";
    }
    if (!failure) {
        // Created last: the thread starts mixing at once and needs memory, accumulators and mutex
        // in place.
        device.thread = SDL_CreateThread(audio_thread, "audio", nullptr);
        if (!device.thread) failure = "Can't create thread\n";
    }
    if (failure) {
        log_printf("%s", failure);
        // stream_close undoes whatever was made, including the open SDL device and the audio
        // subsystem.
        stream_close(&device.base);
        return nullptr;
    }
    // SDL opens devices paused; playback starts only once the thread exists.
    SDL_PauseAudioDevice(device.output, 0);
    log_printf("Audio opened!\n");
    return &device.base;
}

// Does no work and reports 1; mixing runs on the audio thread.
int stream_update(AudioDevice*) { return 1; }
const uint8_t* stream_read_back(AudioDevice*) { return nullptr; }

// Every mixer operation inside the mutex.
AudioSound* stream_create(AudioDevice* d, int32_t count, const uint8_t* data, int32_t rate)
{
    Hold hold;
    return mixer_create(&d->mixer, count, data, rate);
}
AudioSound* stream_clone(AudioSound* s)
{
    Hold hold;
    return mixer_clone(s);
}
void stream_free(AudioSound* s)
{
    Hold hold;
    mixer_free(s);
}
int stream_play(AudioSound* s)
{
    Hold hold;
    return mixer_play(s);
}
int stream_stop(AudioSound* s)
{
    Hold hold;
    return mixer_stop(s);
}
int stream_set_rate(AudioSound* s, int32_t rate)
{
    Hold hold;
    return mixer_set_rate(s, rate);
}
int stream_set_volume(AudioSound* s, int32_t volume)
{
    Hold hold;
    return mixer_set_volume(s, volume);
}
int stream_set_pan(AudioSound* s, int32_t pan)
{
    Hold hold;
    return mixer_set_pan(s, pan);
}
int stream_set_loop(AudioSound* s, bool loop)
{
    Hold hold;
    return mixer_set_loop(s, loop);
}
int32_t stream_get_position(AudioSound* s)
{
    Hold hold;
    return mixer_get_position(s);
}
int stream_write(AudioSound* s, int32_t count, const uint8_t* data, int32_t position)
{
    Hold hold;
    return mixer_write(s, count, data, position);
}

// Always null, so this driver opens no readback device.
AudioDevice* no_open_readback(int32_t, int32_t) { return nullptr; }

}  // namespace

// Positional initialisation: the entries must stay in the order of AudioDriver's fields.
const AudioDriver stream_driver = {
    stream_open,     no_open_readback,  stream_close,        stream_update,     stream_read_back, stream_create,
    stream_clone,    stream_free,       stream_play,         stream_stop,       stream_set_rate,  stream_set_volume,
    stream_set_pan,  stream_set_loop,   stream_get_position, stream_write,
};

StreamSettings audio_stream_settings()
{
    StreamSettings s;
    s.audible_limit = padl_option_int("sound-channels", 16);
    s.mix_rate = std::clamp<int32_t>(padl_option_int("sound-rate", 22050), 4000, 192000);
    // Fragments are 1/64 s: at the default 22050 Hz a block is 22050 / 64 = 344 samples, rounded
    // down.
    s.block_length = s.mix_rate / 64;
    // The option is in milliseconds, turned into fragments in 64-bit math so large values don't
    // overflow: 125 ms gives 8000 / 1000 = 8 fragments, then clamped to 1..32.
    s.mixahead = std::clamp<int32_t>(int32_t(int64_t(padl_option_int("sound-mixahead", 125)) * 64 / 1000), 1, 32);
    return s;
}

// 0 while no device is open; the count restarts at each open.
uint32_t audio_stream_fragments() { return device.output ? device.fragments.load() : 0; }
