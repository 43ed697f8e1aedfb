#include "support/gl_window.h"

#include <dlfcn.h>
#include <link.h>

// Blocks that the system's libraries keep for the life of the process: SDL's video start-up leaves one
// in D-Bus, and the GL driver (Mesa's dispatch, its DRI driver and the libraries that driver loads)
// keeps its own. None of these names matches our code.
extern "C" __attribute__((weak, used)) const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n"
           "leak:libGLX_mesa.so\n"
           "leak:libglapi.so\n"
           "leak:_dri.so\n"
           "leak:libgallium\n"
           "leak:libLLVM\n"
           "leak:libdrm\n"
           "leak:libelf.so\n"
           "leak:libsensors.so\n"
           "leak:libpciaccess.so\n";
}

namespace {

int pin_library(dl_phdr_info* info, size_t, void*)
{
    const char* name = info->dlpi_name;
    if (!name || !*name) return 0;   // the executable itself
    // RTLD_NOLOAD finds the library already loaded; RTLD_NODELETE then keeps it for good. The extra
    // reference this takes is never dropped, which is the point.
    dlopen(name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    return 0;
}

}  // namespace

void keep_loaded_libraries() { dl_iterate_phdr(pin_library, nullptr); }

bool gl_window_open(GlWindow* w, int width, int height, const char** why)
{
    *why = nullptr;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        *why = SDL_GetError();
        return false;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    w->window = SDL_CreateWindow("test", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (w->window) w->context = SDL_GL_CreateContext(w->window);
    if (!w->context) {
        *why = SDL_GetError();
        gl_window_close(w);
        return false;
    }
    keep_loaded_libraries();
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
