// A hidden SDL window with an OpenGL compatibility context for tests that need a real driver (run
// under xvfb-run), and what the leak check at exit needs to tell the driver's blocks from ours.
#pragma once

#include <SDL2/SDL.h>

struct GlWindow {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
};

// Starts SDL's video, opens a hidden width x height window with a current GL context and keeps the
// driver's libraries loaded (padl_keep_loaded_libraries), so the leak check at exit can tell the
// driver's blocks from ours. Returns false with SDL's reason in *why.
bool gl_window_open(GlWindow* w, int width, int height, const char** why);
// Deletes the context and the window and quits SDL.
void gl_window_close(GlWindow* w);
