// The game messages the player sees: the ring of recent messages whose newest lines the head-up
// display shows, and the status line on the title screen. messages_attach hangs both under the log.
#pragma once

constexpr int MESSAGE_RING_LINES = 1000;
constexpr int MESSAGE_LINE_BYTES = 128;

// Recent game messages; the head-up display draws the visible ones, oldest first.
struct MessageRing {
    char lines[MESSAGE_RING_LINES][MESSAGE_LINE_BYTES];
    int write_index;       // the slot the next message takes
    int visible;           // lines shown now, never more than the message_lines setting
    double expiry;         // game_clock time at which the oldest visible line goes
};
extern MessageRing message_ring;

// Makes show_message fill the ring and show_status draw the title screen.
void messages_attach();
// A new message in the ring (what show_message calls once attached).
void message_ring_add(const char* text);
void message_ring_clear();
// Once per frame while a track is loaded: lets the oldest visible line go when its time has come.
void message_ring_expire(double game_clock);
// The k-th visible line, k = 0 being the oldest one shown; null when k is out of range.
const char* message_ring_visible_line(int k);
