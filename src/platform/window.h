// Window and OpenGL context. Until the windowing layer is built, no window can be created:
// padl_window_open reports why and fails, and everything that asks for a size gets none.
#pragma once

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
// The display's modes in the order the system reports them; returns how many were written.
int padl_display_modes(DisplayMode* out, int max);
