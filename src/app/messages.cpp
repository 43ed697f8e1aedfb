/*
 * Sends log output to the screen: messages_attach points the log hooks here, messages go into a
 * fixed ring of lines and status text is drawn on the title screen. Each message overwrites the
 * oldest slot, shows one more line (up to settings.message_lines) and sets a 2-second expiry;
 * message_ring_expire then hides one line per expiry, 5 seconds apart.
 */
#include "app/messages.h"

#include <cstdio>
#include <cstring>

#include "app/frameloop.h"
#include "app/settings.h"
#include "common/log.h"
#include "platform/input.h"
#include "platform/window.h"
#include "render/title.h"

MessageRing message_ring;

namespace {

// The status line goes on the title screen, drawn only when the window reports a size.
bool status_on_title(const char* text)
{
    // Nothing typed while loading may act later.
    padl_input_discard_events();
    int width, height;
    if (!padl_window_size(&width, &height)) return false;
    title_screen_present(width, height, text);
    return true;
}

}  // namespace

void messages_attach()
{
    log_hooks.message = message_ring_add;
    log_hooks.status = status_on_title;
}

void message_ring_add(const char* text)
{
    snprintf(message_ring.lines[message_ring.write_index], MESSAGE_LINE_BYTES, "%s", text);
    message_ring.write_index = (message_ring.write_index + 1) % MESSAGE_RING_LINES;
    if (message_ring.visible < settings.message_lines) message_ring.visible++;
    message_ring.expiry = game_clock + 2.0;
}

void message_ring_clear() { memset(&message_ring, 0, sizeof message_ring); }

void message_ring_expire(double clock)
{
    if (clock > message_ring.expiry && message_ring.visible > 0) {
        message_ring.visible--;
        message_ring.expiry = clock + 5.0;
    }
}

const char* message_ring_visible_line(int k)
{
    if (k < 0 || k >= message_ring.visible) return nullptr;
    int back = message_ring.visible - k;
    // Example: write_index 0 and visible 2 give slot RING-2 for k 0 (oldest) and RING-1 for k 1
    // (newest), where RING is MESSAGE_RING_LINES; adding RING before the second modulo brings the
    // negative difference back into range.
    int slot = ((message_ring.write_index - back) % MESSAGE_RING_LINES + MESSAGE_RING_LINES) % MESSAGE_RING_LINES;
    return message_ring.lines[slot];
}
