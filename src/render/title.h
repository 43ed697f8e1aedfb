// The title screen, shown while no track is loaded and with the status line while loading and
// shutting down.
#pragma once

// Draws the title picture, the status text (when not empty) and the version text into the current
// frame, with the projection in use.
void title_screen(const char* status);
// A whole frame of the title screen: viewport and projection for the size, the title screen, and
// the frame presented (the status line's drawing while loading).
void title_screen_present(int width, int height, const char* status);
