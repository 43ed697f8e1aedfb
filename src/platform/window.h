// The game's window with its OpenGL compatibility context (SDL2), the display modes, full screen and
// windowed switching, the frame lock and the message box. The window's events become input events
// (platform/input.h).
#pragma once

#include <cstdint>

struct WindowRequest {
    const char* title;
    int width, height;       // 0 x 0 full-screen means the desktop size
    bool fullscreen;
    int colour_bits, depth_bits;
};

int padl_window_open(const WindowRequest* request);   // 1 on success
void padl_window_close();
bool padl_window_exists();
// The drawable size; false while the window has none (or there is no window).
bool padl_window_size(int* width, int* height);
// A message box; on standard error when there is no display.
void padl_message_box(const char* title, const char* text);

struct DisplayMode {
    int width, height, bits;
};
// The display's modes: the desktop mode first (when its depth is usable), then every further mode in
// the order the system reports them, without repeats of width, height and depth. Built once; returns
// how many were written.
int padl_display_modes(DisplayMode* out, int max);
// The full-screen size for a requested size: among the modes at least that large the one with the
// smallest width + height (the earlier on a tie); the desktop size when the request is 0 or nothing fits.
void padl_choose_mode(const DisplayMode* modes, int count, int desktop_width, int desktop_height, int width,
                      int height, int* out_width, int* out_height);

// The frame lock: begin gives the drawable size and holds draw_lock, or false when nothing can be
// drawn now (minimised, hidden, switching modes); every successful begin is followed by one end, which
// presents the frame. End is false when there is no window to present to.
struct FrameInfo {
    int width, height;
};
bool padl_begin_frame(FrameInfo* info);
bool padl_end_frame();
// The address of an OpenGL entry point of the current context's driver by name; null when it has none.
void* padl_gl_proc_address(const char* name);
// Reads the frame just drawn as 8-bit RGB rows from the top row down (width * height * 3 bytes).
void padl_read_frame_rgb(int width, int height, unsigned char* out);
// Full screen at width x height (the chosen mode) or a window with a client area of that size.
int padl_set_video_mode(int width, int height, bool fullscreen);
// Turns the window's pending events into input events. The event readers call it.
void padl_window_pump();

// Milliseconds of the steady clock and the precise sleep are in platform/clock.h.

// Marks every shared library loaded now (the GL driver among them, once a context exists) as never to
// be unloaded. Closing the window unloads the GL library and its driver; a driver that keeps blocks
// would then be reported at exit by a leak checker with no module name, so no narrow suppression could
// match it. Kept loaded, its frames name the driver's library (see common/system_leaks.h).
void padl_keep_loaded_libraries();
