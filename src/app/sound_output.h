// The game's sound: opening the audio output at start-up ("--record-audio", "--nosound", "--headless"),
// the frame loop's engine-sound update with the volumes of the views and menus, the recording of
// every step's mix, and closing again at shutdown.
#pragma once

struct SoundListener;

// Start-up: with "--record-audio" the file and the recording output (88320 Hz, 690 samples a step);
// otherwise, unless "--nosound" or "--headless", the streaming output. A missing device leaves the
// game silent (logged).
void sound_output_open();
// Shutdown: the output, the recording file, then the loaded tables.
void sound_output_close();
// Shutdown, later: the waveform cache.
void sound_waveforms_free();

// Frame step 4: every rider's engine sound at the volume of the view and menus, then the output's
// per-frame update. Nothing without an audio output.
void sound_frame_update();
// After a world tick: with "--record-audio", the step's samples go to the file. The engine sounds
// are brought up to date first, so a recording stays continuous however many steps a frame runs.
void sound_step_recorded();

// Where the engines are heard from in the current view: its camera's position, velocity and right axis.
void sound_listener(SoundListener* out);
