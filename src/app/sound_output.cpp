#include "app/sound_output.h"

#include <cmath>
#include <cstdio>

#include <ode/ode.h>

#include "app/cmdline.h"
#include "app/frameloop.h"
#include "app/frameloop_camera.h"
#include "app/settings.h"
#include "common/log.h"
#include "content/track.h"
#include "content/track_objects.h"
#include "physics/bike.h"
#include "platform/audio.h"
#include "race/riders.h"
#include "race/state_history.h"
#include "sound/engine_sound.h"
#include "sound/sound_table.h"

namespace {

constexpr int RECORD_RATE = 88320;   // 690 samples per step of 1/128 s
constexpr int RECORD_BLOCK = 690;
constexpr float RIDER_EYE_HEIGHT = 2.52f;   // ft above the frame's centre, where the chase view aims

AudioDevice* device = nullptr;
FILE* record_file = nullptr;

void copy3(float* out, const dReal* v)
{
    for (int k = 0; k < 3; k++) out[k] = float(v[k]);
}

// The right axis of a camera at `from` looking at `to` with world y up.
void right_towards(const float from[3], const float to[3], float right[3])
{
    float f[3] = {to[0] - from[0], 0, to[2] - from[2]};
    float len = std::hypot(f[0], f[2]);
    if (len <= 0) {
        right[0] = 1, right[1] = 0, right[2] = 0;
        return;
    }
    // forward x up, with the vertical part dropped
    right[0] = -f[2] / len;
    right[1] = 0;
    right[2] = f[0] / len;
}

// Each engine at the loudness the views, menus and settings give it.
void update_engines()
{
    const FrameLoop& f = frame_loop;
    const Rider* watched = watched_rider >= 0 && watched_rider < MAX_RIDERS ? &rider_table[watched_rider] : nullptr;
    bool watched_human = watched && watched->bike && watched->kind == RIDER_HUMAN;
    float factor = 1;
    if (f.paused || f.view_mode == VIEW_EDITOR) factor = 0;
    else if (f.menu_state != MENU_NONE) factor = watched_human ? 0 : 0.25f;
    float own = float(settings.volume) * factor * 0.1f;
    float others = own * float(settings.comp_volume) * 0.1f;
    SoundListener listener;
    sound_listener(&listener);
    for (int i = 0; i < MAX_RIDERS; i++) {
        const Rider& r = rider_table[i];
        if (!r.bike || !engine_sounds[i].stream) continue;
        float volume = rider_hidden(i) ? 0.0f : i == watched_rider ? own : others;   // a replay's gone riders fall silent
        engine_sound_update(&engine_sounds[i], r.bike, volume, listener);
    }
}

}  // namespace

void sound_listener(SoundListener* out)
{
    *out = SoundListener{};
    out->right[0] = 1;
    const Rider* r = watched_rider >= 0 && watched_rider < MAX_RIDERS ? &rider_table[watched_rider] : nullptr;
    if (!r || !r->bike) return;
    dBodyID frame = r->bike->bodies[BODY_FRAME];
    const dReal* p = dBodyGetPosition(frame);
    float bike_at[3];
    copy3(bike_at, p);
    switch (frame_loop.view_mode) {
    case VIEW_RIDER: {
        // The rider's eyes, above the frame (so his own engine sounds from the middle), with the
        // frame's velocity and right axis.
        dVector3 eyes;
        dBodyGetRelPointPos(frame, 0, RIDER_EYE_HEIGHT, 0, eyes);
        copy3(out->position, eyes);
        copy3(out->velocity, dBodyGetLinearVel(frame));
        const dReal* R = dBodyGetRotation(frame);
        out->right[0] = float(R[0]), out->right[1] = float(R[4]), out->right[2] = float(R[8]);
        break;
    }
    case VIEW_CHASE: {
        ChaseCamera cam;
        if (!chase_camera(&cam)) return;
        for (int k = 0; k < 3; k++) out->position[k] = cam.position[k];
        copy3(out->velocity, dBodyGetLinearVel(frame));
        right_towards(cam.position, cam.target, out->right);
        break;
    }
    case VIEW_TRACK_CAMERA: {
        // The selected trackside camera (standing still), looking at the watched bike; the free
        // camera hears from the bike's side.
        int c = frame_loop.selected_camera;
        if (c >= 0 && c < int(track_objects.cameras.size())) {
            const TrackCamera& cam = track_objects.cameras[size_t(c)];
            out->position[0] = cam.x, out->position[1] = cam.y, out->position[2] = cam.z;
        } else {
            for (int k = 0; k < 3; k++) out->position[k] = bike_at[k];
            out->position[0] += 20;
        }
        right_towards(out->position, bike_at, out->right);
        break;
    }
    default:
        for (int k = 0; k < 3; k++) out->position[k] = bike_at[k];
        break;
    }
}

void sound_output_open()
{
    if (startup_options.record_audio) {
        record_file = fopen(startup_options.record_audio, "wb");
        if (!record_file) {
            log_printf("Can't open '%s' for recording audio\n", startup_options.record_audio);
            fprintf(stderr, "Can't write the audio recording '%s'\n", startup_options.record_audio);
        }
        device = audio_open_readback(RECORD_RATE, RECORD_BLOCK);
        return;
    }
    if (!startup_options.nosound && !startup_options.headless) device = audio_open();
}

void sound_output_close()
{
    // Streams still alive (the riders normally took theirs) go with the output, never after it.
    for (EngineSound& es : engine_sounds) engine_sound_free(&es);
    audio_close(device);
    device = nullptr;
    if (record_file) fclose(record_file);
    record_file = nullptr;
    sound_tables_free();
}

void sound_waveforms_free() { sample_cache_free(); }

void sound_frame_update()
{
    if (!device) return;
    update_engines();
    audio_update(device);
}

void sound_step_recorded()
{
    if (!device || !record_file) return;
    update_engines();
    const uint8_t* block = audio_read_back(device);
    if (!block) return;
    if (fwrite(block, 1, RECORD_BLOCK * 2, record_file) != RECORD_BLOCK * 2 || fflush(record_file) != 0) {
        log_printf("Can't write the audio recording; recording stops\n");
        fprintf(stderr, "Can't write the audio recording '%s'; recording stops\n", startup_options.record_audio);
        fclose(record_file);
        record_file = nullptr;
    }
}
