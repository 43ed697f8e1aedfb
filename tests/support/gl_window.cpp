/*
 * Opens and closes the test window; a failed open frees whatever was made, and close accepts a
 * partly built GlWindow.
 */
#include "support/gl_window.h"

#include "platform/window.h"

bool gl_window_open(GlWindow* w, int width, int height, const char** why)
{
    *why = nullptr;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        *why = SDL_GetError();
        return false;
    }
    // Must be set before the window and context are created.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    w->window = SDL_CreateWindow("test", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (w->window) w->context = SDL_GL_CreateContext(w->window);
    // Also catches a failed window creation, since the context then stays null.
    if (!w->context) {
        *why = SDL_GetError();
        gl_window_close(w);
        return false;
    }
    padl_keep_loaded_libraries();
    return true;
}

void gl_window_close(GlWindow* w)
{
    if (w->context) SDL_GL_DeleteContext(w->context);
    if (w->window) SDL_DestroyWindow(w->window);
    w->context = nullptr;
    w->window = nullptr;
    SDL_Quit();
}
