// Audio output device. Until the audio layer is built there is no device; closing is a no-op.
#pragma once

bool audio_device_open();
void audio_close_device();
