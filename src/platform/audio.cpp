#include "platform/audio.h"

bool audio_device_open() { return false; }

void audio_close_device() {}
