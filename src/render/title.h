// The title screen with its status line, drawn while loading and shutting down. Not built yet: it
// draws nothing.
#pragma once

void title_screen_present(int width, int height, const char* status);
