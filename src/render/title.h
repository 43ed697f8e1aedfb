// The title screen with its status line, drawn while loading and shutting down.
#pragma once

void title_screen_present(int width, int height, const char* status);
