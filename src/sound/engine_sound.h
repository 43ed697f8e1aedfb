// Engine sounds as race set-up uses them. The engine sound module fills these in; until then bikes
// are silent.
#pragma once

struct Bike;

// Loads the bike's engine description and gives the rider a voice.
void engine_sound_load(int rider, Bike* bike);
// Releases the rider's voice.
void engine_sound_release(int rider);
