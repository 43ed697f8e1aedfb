#include "sound/engine_sound.h"

// The engine sound module fills these in.
void engine_sound_load(int, Bike*) {}
void engine_sound_release(int) {}
