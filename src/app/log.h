// The log file, game messages, the status line and the message ring shown on the head-up display.
#pragma once

#include <cstdarg>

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

// Writes one formatted line to the log (the caller ends it with a line feed). The first call decides
// where the log goes: PADL_LOGFILE, or a first line "PADL_LOGFILE=<name>". A null format closes the log.
void log_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_vprintf(const char* format, va_list ap);
// Logs "Error: <text>" and keeps the text as the platform layer's last error.
void log_error(const char* text);
const char* log_last_error();
// Forgets the log state so the next call decides again (tests; the log stays closed after shutdown otherwise).
void log_reset_for_tests();

// Game message: a log line and a new entry of the message ring.
void show_message(const char* text);
void show_messagef(const char* format, ...) __attribute__((format(printf, 1, 2)));
void message_ring_clear();
// Once per frame while a track is loaded: lets the oldest visible line go when its time has come.
void message_ring_expire(double game_clock);
// The k-th visible line, k = 0 being the oldest one shown; null when k is out of range.
const char* message_ring_visible_line(int k);

// Status line on the title screen (drawn only when the window reports a size).
void show_status(const char* text);
// The form start-up, loading and shutdown use: the status line, then the text logged with a line feed.
void show_status_log(const char* text);
// As show_status_log, and the progress dots start again from none.
void show_status_log_reset(const char* text);
void show_progress(const char* text);
void show_done(const char* text);
void progress_reset();

// Longest pause between two status lines, reset and reported by the race reset.
extern double max_loading_delay;
const char* max_loading_delay_text();
void max_loading_delay_reset();
