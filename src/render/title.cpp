#include "render/title.h"

// Drawn by the head-up display once a window and the font exist.
void title_screen_present(int, int, const char*) {}
