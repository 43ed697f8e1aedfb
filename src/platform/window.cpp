/*
 * Keeps one SDL window with its OpenGL context in the_window. padl_window_open creates it and
 * padl_window_close tears it down; closing also stops SDL video and drops the cached mode list.
 * The video subsystem starts lazily, at the first mode query or window, and the desktop and
 * display modes are collected once into mode_list. padl_window_pump drains SDL's events into the
 * input queue, stamped on the platform clock. Drawing is bracketed by padl_begin_frame and
 * padl_end_frame, which hold draw_lock between them; size-change events and mode switches take the
 * same lock.
 */
#include "platform/window.h"

#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <link.h>
#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "common/log.h"
#include "platform/clock.h"
#include "platform/input.h"
#include "platform/options.h"

namespace {

// width and height start as the requested size, then follow the drawable size and SIZE_CHANGED
// events. mode_width and mode_height hold the size last chosen for full screen, and not_drawable
// is raised while padl_set_video_mode switches modes.
struct PadlWindow {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    int width = 0, height = 0;
    int colour_bits = 0;
    int mode_width = 0, mode_height = 0;
    std::string title;
    bool fullscreen = false;
    bool threaded = false;
    bool not_drawable = false;
    std::mutex draw_lock;
};

PadlWindow* the_window = nullptr;
bool options_logged = false;

bool video_started = false;
bool modes_built = false;
// Filled by build_modes, which stops adding at 511 entries; mode_count is reset when the window
// closes, so the next query builds the list again.
DisplayMode mode_list[512];
int mode_count = 0;
int desktop_width = 0, desktop_height = 0;

bool start_video()
{
    if (video_started) return true;
    // Without a display there is nothing to start (and SDL's probing would only print its own errors).
    if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY")) {
        SDL_SetError("no display (DISPLAY is not set)");
        return false;
    }
    // Only an X display: SDL would otherwise probe Wayland too, which prints its own complaint to
    // standard error when the X server is slow to answer.
    const char* wanted = getenv("SDL_VIDEODRIVER");
    if (!(wanted && *wanted) && !getenv("WAYLAND_DISPLAY")) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    // A display that cannot be reached makes SDL fall back to a driver whose windows nobody sees
    // (offscreen, the console's): that is no window for a player. A driver asked for by name stays.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = getenv("SDL_VIDEODRIVER");
    if (!(asked && *asked) && driver && strcmp(driver, "x11") != 0 && strcmp(driver, "wayland") != 0) {
        const char* display = getenv("DISPLAY") ? getenv("DISPLAY") : getenv("WAYLAND_DISPLAY");
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_SetError("the display '%s' can't be reached (only the '%s' video driver started)", display, driver);
        return false;
    }
    // Video counts as started only with an X11 or Wayland driver, or with a driver named in
    // SDL_VIDEODRIVER. Every failure leaves SDL's error text for the caller to log.
    video_started = true;
    return true;
}

void stop_video()
{
    if (!video_started) return;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    video_started = false;
}

bool usable_depth(int bits) { return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32; }

void build_modes()
{
    // modes_built is set only once video has started, so a missing display is retried at the next
    // query, but a started display is listed only once.
    if (modes_built || !start_video()) return;
    modes_built = true;
    SDL_DisplayMode desk;
    if (SDL_GetDesktopDisplayMode(0, &desk) == 0) {
        desktop_width = desk.w;
        desktop_height = desk.h;
        int bits = int(SDL_BITSPERPIXEL(desk.format));
        if (usable_depth(bits)) {
            log_printf("Registry mode is %dx%dx%d@%dhz\n", desk.w, desk.h, bits, desk.refresh_rate);
            // The desktop mode goes in first; later modes with the same width, height and depth
            // are then skipped by the seen check.
            mode_list[mode_count++] = {desk.w, desk.h, bits};
        } else {
            log_printf("Registry mode is %dx%dx%d@%dhz (ignored)\n", desk.w, desk.h, bits, desk.refresh_rate);
        }
    }
    int n = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < n && mode_count < 511; i++) {
        SDL_DisplayMode m;
        if (SDL_GetDisplayMode(0, i, &m) != 0) continue;
        int bits = int(SDL_BITSPERPIXEL(m.format));
        if (!usable_depth(bits)) {
            log_printf("Found mode %dx%dx%d@%dhz (ignored)\n", m.w, m.h, bits, m.refresh_rate);
            continue;
        }
        bool seen = false;
        // A linear scan over everything kept so far, so a size offered at several refresh rates is
        // kept once, at the first rate reported.
        for (int k = 0; k < mode_count; k++)
            seen = seen || (mode_list[k].width == m.w && mode_list[k].height == m.h && mode_list[k].bits == bits);
        if (seen) continue;
        mode_list[mode_count++] = {m.w, m.h, bits};
        log_printf("Found mode %dx%dx%d@%dhz\n", m.w, m.h, bits, m.refresh_rate);
    }
}

// Full screen at the chosen mode: the desktop size uses the desktop as it is, any other size changes
// the display mode for as long as the window is full screen.
bool enter_fullscreen(PadlWindow* w, int width, int height)
{
    // padl_choose_mode returns the desktop size for a 0 request or when no mode is large enough,
    // and that case takes the desktop path below, with no mode change.
    padl_choose_mode(mode_list, mode_count, desktop_width, desktop_height, width, height, &w->mode_width,
                     &w->mode_height);
    if (w->mode_width == desktop_width && w->mode_height == desktop_height)
        return SDL_SetWindowFullscreen(w->window, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0;
    SDL_DisplayMode want{}, got;
    want.w = w->mode_width;
    want.h = w->mode_height;
    // The closest mode SDL finds can differ from mode_width x mode_height; got is what is set,
    // while the chosen size stays in the fields for the failure log.
    if (!SDL_GetClosestDisplayMode(0, &want, &got)) return false;
    if (SDL_SetWindowDisplayMode(w->window, &got) != 0) return false;
    return SDL_SetWindowFullscreen(w->window, SDL_WINDOW_FULLSCREEN) == 0;
}

void log_options_once()
{
    // options_logged is never reset, so only the first window opened in the process logs the
    // options.
    if (options_logged) return;
    options_logged = true;
    bool threaded = padl_option_bool("threaded", 0) != 0;
    log_printf("Options:\n");
    log_printf("%10s [%s]\n", "threaded:", threaded ? "on" : "off");
}

uint32_t event_time(uint32_t sdl_stamp)
{
    // SDL stamps events with its own millisecond counter; the queue uses the platform clock.
    uint32_t age = SDL_GetTicks() - sdl_stamp;
    // For example, SDL ticks 5000 and a stamp of 4990 give an age of 10, so the event is stamped
    // padl_time_ms() - 10. A stamp later than the ticks wraps the unsigned subtraction to a huge
    // age, which, like any age of 10 s or more, is taken as 0, meaning now.
    return padl_time_ms() - (age < 10000 ? age : 0);
}

void queue_text(const char* utf8, uint32_t time)
{
    // Characters 0..255: one byte, or a two-byte sequence of U+0080..U+00FF.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8); *p;) {
        if (*p < 0x80) {
            // Character codes 0..255 stay below INPUT_KEY_BASE and the mouse codes, so typed text
            // never collides with key or button events.
            padl_queue_event(*p++, true, time);
        } else if ((*p == 0xC2 || *p == 0xC3) && (p[1] & 0xC0) == 0x80) {
            // For example, the bytes 0xC3 0xA9 give (3 << 6) | 0x29 = 0xE9.
            padl_queue_event(((p[0] & 0x1F) << 6) | (p[1] & 0x3F), true, time);
            p += 2;
        } else {
            // Any other lead byte is skipped together with its continuation bytes, so characters
            // above U+00FF queue nothing.
            p++;
            while ((*p & 0xC0) == 0x80) p++;
        }
    }
}

void handle_window_event(PadlWindow* w, const SDL_WindowEvent& e)
{
    switch (e.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
        // padl_begin_frame reads these as its fallback size while holding the same lock.
        std::lock_guard<std::mutex> hold(w->draw_lock);
        w->width = e.data1;
        w->height = e.data2;
        log_printf("WM_SIZE message %dx%d\n", e.data1, e.data2);
        break;
    }
    case SDL_WINDOWEVENT_CLOSE:
        // Closing only queues INPUT_CLOSE; the window stays until padl_window_close is called.
        padl_queue_event(INPUT_CLOSE, true, padl_time_ms());
        break;
    default:
        break;
    }
}

}  // namespace

void padl_choose_mode(const DisplayMode* modes, int count, int desk_w, int desk_h, int width, int height,
                      int* out_width, int* out_height)
{
    *out_width = desk_w;
    *out_height = desk_h;
    // For example, given modes 640x480, 800x600 and 1024x768 and a request of 700x500, 640x480 is
    // too small and 800x600 (sum 1400) beats 1024x768 (sum 1792). A request of 2000x2000 fits
    // nothing and keeps the desktop size.
    if (width == 0 || height == 0 || !modes) return;
    int best = -1;
    for (int i = 0; i < count; i++) {
        if (modes[i].width < width || modes[i].height < height) continue;
        if (best < 0 || modes[i].width + modes[i].height < modes[best].width + modes[best].height) best = i;
    }
    if (best < 0) return;
    *out_width = modes[best].width;
    *out_height = modes[best].height;
}

int padl_display_modes(DisplayMode* out, int max)
{
    build_modes();
    // The first call starts video and builds the list, so an unreachable display yields 0. At most
    // max modes are copied.
    int n = mode_count < max ? mode_count : max;
    for (int i = 0; i < n; i++) out[i] = mode_list[i];
    return n;
}

int padl_window_open(const WindowRequest* request)
{
    // Only one window can exist at a time: a second open returns 0 and leaves the first one
    // untouched.
    if (the_window) return 0;
    if (!start_video()) {
        log_printf("Can't create window!\n");
        log_printf("The video system did not start: %s\n", SDL_GetError());
        fprintf(stderr, "Can't create a window: %s (--headless runs without one)\n", SDL_GetError());
        return 0;
    }
    build_modes();
    log_options_once();
    auto* w = new PadlWindow;
    w->width = request->width;
    w->height = request->height;
    // Only the low byte of the requested depth is kept; a depth of 16 or less asks for 5 bits per
    // channel, and anything more asks for 8.
    w->colour_bits = request->colour_bits & 0xFF;
    w->title = request->title;
    w->threaded = padl_option_bool("threaded", 0) != 0;
    // SDL reads a window's events only on the thread that started its video system, so the events are
    // processed on the main thread in either case; the queue and the frame lock stay guarded.
    if (w->threaded) log_printf("Message processing stays on the main thread (SDL reads events there only)\n");

    // The GL attributes stand for the pixel format: RGB of the colour depth (32 asked as 24), no alpha,
    // the depth bits, no stencil, double buffered, a compatibility context.
    int channel = w->colour_bits <= 16 ? 5 : 8;
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, channel);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, channel);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, channel);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, request->depth_bits);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);

    int width = request->width, height = request->height;
    // A zero or negative request opens the window at the desktop size, or at 640x480 when no
    // desktop mode was read. The full-screen step below still receives the original request, which
    // padl_choose_mode turns into the desktop size.
    if (width <= 0 || height <= 0) {
        width = desktop_width > 0 ? desktop_width : 640;
        height = desktop_height > 0 ? desktop_height : 480;
    }
    log_printf("Creating window\n");
    w->window = SDL_CreateWindow(request->title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                                 SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
    // The window stays hidden until the full-screen switch below has been tried, and only then is
    // it shown and raised.
    if (!w->window) {
        log_printf("Can't create window!\n");
        log_error(SDL_GetError());
        fprintf(stderr, "Can't create a window: %s\n", SDL_GetError());
        delete w;
        return 0;
    }
    if (request->fullscreen) {
        // A failed switch is logged and the window stays windowed; opening goes on.
        if (enter_fullscreen(w, request->width, request->height))
            w->fullscreen = true;
        else
            log_printf("Can't set the display mode %dx%d: %s\n", w->mode_width, w->mode_height, SDL_GetError());
    }
    SDL_ShowWindow(w->window);
    SDL_RaiseWindow(w->window);
    log_printf("Foregrounded and locked\n");

    // Input devices are opened before the GL context, so the context failure path closes them
    // again before destroying the window.
    padl_input_devices_open(padl_option_bool("dinput", 1) != 0);

    log_printf("Creating OpenGL context\n");
    w->context = SDL_GL_CreateContext(w->window);
    if (!w->context) {
        log_printf("Couldn't create OpenGL context\n");
        fprintf(stderr, "Can't create an OpenGL context: %s\n", SDL_GetError());
        padl_input_devices_close();
        SDL_DestroyWindow(w->window);
        delete w;
        return 0;
    }
    SDL_GL_MakeCurrent(w->window, w->context);
    SDL_GL_SetSwapInterval(0);   // the frame loop paces itself
    // Runs after the context exists, so the GL driver's libraries are among those pinned.
    padl_keep_loaded_libraries();
    SDL_StartTextInput();
    // The stored size becomes the real drawable size, which can differ from the request.
    SDL_GL_GetDrawableSize(w->window, &w->width, &w->height);
    // the_window is set last, so the pump, frame and size functions see no window until every step
    // has succeeded.
    the_window = w;
    return 1;
}

void padl_window_close()
{
    PadlWindow* w = the_window;
    if (!w) return;
    // Cleared first, so the other entry points see no window during teardown; the context is
    // released and deleted before the window is destroyed.
    the_window = nullptr;
    if (w->context) {
        log_printf("Deleting OpenGL context\n");
        SDL_GL_MakeCurrent(w->window, nullptr);
        SDL_GL_DeleteContext(w->context);
    }
    padl_input_devices_close();
    log_printf("Destroying window\n");
    SDL_StopTextInput();
    SDL_DestroyWindow(w->window);
    log_printf("Window shutdown complete\n");
    delete w;
    // Stopping video and clearing the mode count make the next mode query or window start SDL
    // video and rebuild the list.
    stop_video();
    modes_built = false;
    mode_count = 0;
}

bool padl_window_exists() { return the_window != nullptr; }

bool padl_window_size(int* width, int* height)
{
    PadlWindow* w = the_window;
    if (!w) return false;
    // Pumps first, so events pending since the last pump reach the input queue and the window
    // flags read below are current.
    padl_window_pump();
    if (SDL_GetWindowFlags(w->window) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) return false;
    SDL_GL_GetDrawableSize(w->window, width, height);
    return *width > 0 && *height > 0;
}

void padl_window_pump()
{
    PadlWindow* w = the_window;
    if (!w) return;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT:
            padl_queue_event(INPUT_CLOSE, true, padl_time_ms());
            break;
        case SDL_WINDOWEVENT:
            handle_window_event(w, e.window);
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            // Keys pressed with Alt are the system's, as on a desktop that uses Alt for its own menus.
            if (e.key.keysym.mod & KMOD_ALT) break;
            int scan = padl_scan_code_from_sdl(e.key.keysym.scancode);
            uint32_t time = event_time(e.key.timestamp);
            // A key without a set-1 code queues no key event, but it can still queue its control
            // character below.
            if (scan) padl_queue_event(INPUT_KEY_BASE + scan, e.type == SDL_KEYDOWN, time);
            // The control characters come as characters too, after their key, as typed text does.
            if (e.type == SDL_KEYDOWN) {
                SDL_Keycode k = e.key.keysym.sym;
                // Return and keypad Enter both give 13; any other key gives 0, and 0 queues
                // nothing.
                int c = k == SDLK_TAB ? 9 : k == SDLK_RETURN || k == SDLK_KP_ENTER ? 13 : k == SDLK_BACKSPACE ? 8
                        : k == SDLK_ESCAPE ? 27 : k == SDLK_DELETE ? 127 : 0;
                if (c) padl_queue_event(c, true, time);
            }
            break;
        }
        case SDL_TEXTINPUT:
            queue_text(e.text.text, event_time(e.text.timestamp));
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            int code = e.button.button == SDL_BUTTON_LEFT     ? INPUT_MOUSE_LEFT
                       : e.button.button == SDL_BUTTON_MIDDLE ? INPUT_MOUSE_MIDDLE
                       : e.button.button == SDL_BUTTON_RIGHT  ? INPUT_MOUSE_RIGHT
                                                              : 0;
            // Buttons other than left, middle and right queue nothing.
            if (code) padl_queue_event(code, e.type == SDL_MOUSEBUTTONDOWN, event_time(e.button.timestamp));
            break;
        }
        case SDL_MOUSEMOTION:
            // Motion only updates the cursor device's position; no event is queued.
            padl_input_set_cursor(e.motion.x, e.motion.y);
            break;
        case SDL_JOYDEVICEADDED:
            // SDL reports a device index when a joystick is added and an instance id when one is
            // removed, and each is passed on as given.
            padl_input_joystick_added(e.jdevice.which);
            break;
        case SDL_JOYDEVICEREMOVED:
            padl_input_joystick_removed(e.jdevice.which);
            break;
        default:
            break;
        }
    }
}

bool padl_begin_frame(FrameInfo* info)
{
    PadlWindow* w = the_window;
    if (!w || !w->context) return false;
    if (SDL_GetWindowFlags(w->window) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) return false;
    // The lock is taken only after the minimised or hidden check and is released again on the
    // not_drawable path, so every false return leaves it free.
    w->draw_lock.lock();
    if (w->not_drawable) {
        w->draw_lock.unlock();
        return false;
    }
    SDL_GL_GetDrawableSize(w->window, &info->width, &info->height);
    // A zero drawable size falls back to the last size stored by open or by a SIZE_CHANGED event.
    if (info->width <= 0 || info->height <= 0) {
        info->width = w->width;
        info->height = w->height;
    }
    return true;
}

bool padl_end_frame()
{
    PadlWindow* w = the_window;
    if (!w || !w->context) return false;
    SDL_GL_SwapWindow(w->window);
    // Releases the draw_lock held since padl_begin_frame, after presenting the frame.
    w->draw_lock.unlock();
    return true;
}

void* padl_gl_proc_address(const char* name) { return name ? SDL_GL_GetProcAddress(name) : nullptr; }

void padl_read_frame_rgb(int width, int height, unsigned char* out)
{
    // An alignment of 1 packs each row into exactly width * 3 bytes, matching the row stride used
    // by the flip below; the back buffer holds the frame drawn before padl_end_frame swaps.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, out);
    // GL gives the bottom row first; the picture goes out top row first.
    size_t row = size_t(width) * 3;
    std::string tmp(row, '\0');
    // For example, a height of 5 swaps rows 0 and 4, then 1 and 3, and leaves row 2 in place.
    for (int y = 0; y < height / 2; y++) {
        unsigned char* a = out + size_t(y) * row;
        unsigned char* b = out + size_t(height - 1 - y) * row;
        memcpy(tmp.data(), a, row);
        memcpy(a, b, row);
        memcpy(b, tmp.data(), row);
    }
}

int padl_set_video_mode(int width, int height, bool fullscreen)
{
    PadlWindow* w = the_window;
    // Returns 1 in every case, including when there is no window and when a full-screen switch
    // fails, which leaves fullscreen false.
    if (!w) return 1;
    std::lock_guard<std::mutex> hold(w->draw_lock);
    w->not_drawable = true;
    if (fullscreen) {
        w->fullscreen = false;
        if (enter_fullscreen(w, width, height)) w->fullscreen = true;
    } else {
        w->fullscreen = false;
        SDL_SetWindowFullscreen(w->window, 0);
        // A windowed request with a zero or negative size takes the desktop size.
        if (width <= 0 || height <= 0) {
            width = desktop_width;
            height = desktop_height;
        }
        SDL_SetWindowSize(w->window, width, height);
    }
    w->not_drawable = false;
    return 1;
}

void padl_message_box(const char* title, const char* text)
{
    // A box when a display can show one; standard error always, so scripts and logs see it too.
    fprintf(stderr, "%s: %s", title, text);
    size_t n = strlen(text);
    // A newline is added only when the text lacks one, so the message always ends its line; empty
    // text prints just the title and a newline.
    if (n == 0 || text[n - 1] != '\n') fputc('\n', stderr);
    // Shown only while a window exists; SDL's simple box waits until it is dismissed.
    if (the_window) SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title, text, nullptr);
}

namespace {

int keep_library(dl_phdr_info* info, size_t, void*)
{
    const char* name = info->dlpi_name;
    // RTLD_NOLOAD finds the library already loaded; RTLD_NODELETE then keeps it for good. The extra
    // reference this takes is never dropped, which is the point.
    if (name && *name) dlopen(name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    // Returning 0 lets dl_iterate_phdr go on through every loaded object; the main program's empty
    // name is skipped.
    return 0;
}

}  // namespace

void padl_keep_loaded_libraries() { dl_iterate_phdr(keep_library, nullptr); }
