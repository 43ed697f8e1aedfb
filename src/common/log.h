// The log file, game messages and the loading status line. Every layer writes here; what the player
// sees of messages and status (the on-screen message lines, the title screen) is attached from above
// through log_hooks.
#pragma once

#include <cstdarg>
#include <cstdio>

// Writes one formatted line to the log (the caller ends it with a line feed). The first call decides
// where the log goes: PADL_LOGFILE, or a first line "PADL_LOGFILE=<name>". A null format closes the log.
void log_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_vprintf(const char* format, va_list ap);
// Diagnostic output of "--debug" (level 1) and "--super-debug" (level 2): logged only when
// log_debug_level is at least level.
extern int log_debug_level;
void log_debug(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Logs "Error: <text>" and keeps the text as the platform layer's last error.
void log_error(const char* text);
const char* log_last_error();
// Forgets the log state so the next call decides again (tests; the log stays closed after shutdown otherwise).
void log_reset_for_tests();
// When set, every logged line but the status lines is also written here without its time stamp (the
// tools show the messages and warnings of what they load on standard error).
extern FILE* log_echo;

// What sits above the log: the message lines and the title screen. Null hooks show nothing.
struct LogHooks {
    void (*message)(const char* text);   // a new game message (at most 127 characters are kept)
    bool (*status)(const char* text);    // draws the status line; false when there is nothing to draw on
};
extern LogHooks log_hooks;

// Game message: a log line and a message for the player.
void show_message(const char* text);
void show_messagef(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Status line on the title screen.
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
