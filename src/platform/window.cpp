#include "platform/window.h"

#include <cstdio>

#include "common/log.h"

int padl_window_open(const WindowRequest* request)
{
    log_printf("Can't create window \"%s\": this build has no window support yet\n", request->title);
    fprintf(stderr, "Can't create a window: this build has no window support yet (--headless runs without one)\n");
    return 0;
}

void padl_window_close() {}

bool padl_window_exists() { return false; }

bool padl_window_size(int*, int*) { return false; }

void padl_message_box(const char* title, const char* text)
{
    fprintf(stderr, "%s: %s", title, text);
    size_t n = 0;
    while (text[n]) n++;
    if (n == 0 || text[n - 1] != '\n') fputc('\n', stderr);
}

int padl_display_modes(DisplayMode*, int) { return 0; }
