/*
 * Writes the log. The first call picks the file, from the environment or from a leading setting
 * line. Each later call formats its text once, on the stack or on the heap for long text, and
 * writes it with a time stamp to the file and without one to the echo stream. A recursive mutex
 * serialises this in log_vprintf. The status functions draw through log_hooks.status and keep the
 * longest gap between two drawn status lines, together with the text that was shown during it.
 */
#include "common/log.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "common/clock.h"

double max_loading_delay = 0;
int log_debug_level = 0;
FILE* log_echo = nullptr;
LogHooks log_hooks;

namespace {

struct LogState {
    FILE* file = nullptr;
    bool initialised = false;
    // The last text given to log_error, cut to 255 characters.
    char last_error[256] = "";
};
LogState log_state;

constexpr int STATUS_TEXT = 80;   // 79 characters and the terminating zero

struct StatusState {
    char previous[STATUS_TEXT] = "";
    char longest_pause[STATUS_TEXT] = "";
    // -1 means no status line has been drawn yet, so the first one records no pause.
    double last_time = -1;
    int dots = 0;
    // -1 here means the first show_progress call always draws.
    double last_progress = -1;
};
StatusState status;
bool echo_paused = false;   // status lines go to the log but not to the echo

void copy_cut(char* dst, size_t size, const char* src)
{
    // snprintf with "%s" copies and cuts at size-1 characters, and always ends the copy with a
    // zero, even when src is longer.
    snprintf(dst, size, "%s", src);
}

// Formats into a stack buffer, or a heap one for long lines.
struct Formatted {
    char small[2048];
    std::vector<char> big;
    const char* text = small;
    int length = 0;
};

void format_into(Formatted* out, const char* format, va_list ap)
{
    va_list copy;
    // The first pass uses up a copy, so ap is still unused if the longer second pass is needed.
    va_copy(copy, ap);
    int n = vsnprintf(out->small, sizeof out->small, format, copy);
    va_end(copy);
    // A formatting error counts as an empty line.
    if (n < 0) n = 0;
    // n is the full length wanted, so a 3000-character line gets 3001 heap bytes and is formatted
    // again into them.
    if (n >= static_cast<int>(sizeof out->small)) {
        out->big.resize(n + 1);
        vsnprintf(out->big.data(), n + 1, format, ap);
        out->text = out->big.data();
    }
    out->length = n;
}

// One time-stamped line, written with one write and flushed.
void write_line(const char* text, int length)
{
    if (log_echo && !echo_paused) fwrite(text, 1, length, log_echo);
    if (!log_state.file) return;
    uint32_t ms = steady_ms();
    char stamp[48];
    // Hours, minutes, seconds and hundredths of the steady clock; for example, 3723456 ms gives
    // "[1:02:03.45] ". The hours restart when the 32-bit count wraps.
    int n = snprintf(stamp, sizeof stamp, "[%d:%02d:%02d.%02d] ", static_cast<int>(ms / 3600000),
                     static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60),
                     static_cast<int>(ms / 10 % 100));
    // The stamp and the text are joined in one buffer so that a single fwrite puts out the whole
    // line; the flush keeps the file current after every line.
    std::vector<char> line(n + length);
    memcpy(line.data(), stamp, n);
    memcpy(line.data() + n, text, length);
    fwrite(line.data(), 1, line.size(), log_state.file);
    fflush(log_state.file);
}

void write_linef(const char* format, ...) __attribute__((format(printf, 1, 2)));
void write_linef(const char* format, ...)
{
    Formatted f;
    va_list ap;
    va_start(ap, format);
    format_into(&f, format, ap);
    va_end(ap);
    write_line(f.text, f.length);
}

// The first log call decides the file: the environment wins over a "PADL_LOGFILE=" setting line.
void open_log(const char* setting)
{
    const char* name = getenv("PADL_LOGFILE");
    const char* flags = getenv("PADL_LOGFILE_FLAGS");
    if (!name) name = setting;
    // The log is marked as decided before anything can fail, so a missing name or a file that will
    // not open is not tried again on the next call.
    log_state.initialised = true;
    if (!name) return;
    const char* mode = "w";
    // One leading '>' is dropped and the file is still truncated, while ">>" appends: ">>game.log"
    // opens game.log with "a". PADL_LOGFILE_FLAGS, when set, replaces either mode.
    if (*name == '>') {
        name++;
        if (*name == '>') {
            name++;
            mode = "a";
        }
    }
    if (flags) mode = flags;
    log_state.file = fopen(name, mode);
    if (!log_state.file) return;
    write_linef("Logfile \"%s\" opened\n", name);
    write_linef("PADL 0.31\n");
}

}  // namespace

void log_vprintf(const char* format, va_list ap)
{
    // The audio thread logs too; lines never interleave.
    static std::recursive_mutex lock;
    std::lock_guard<std::recursive_mutex> hold(lock);
    // A null format closes the file and leaves the log decided, so later lines reach only the echo
    // stream.
    if (!format) {
        if (log_state.file) fclose(log_state.file);
        log_state.file = nullptr;
        log_state.initialised = true;
        return;
    }
    static const char SETTING[] = "PADL_LOGFILE=";
    if (!log_state.initialised) {
        // The setting line is formatted, and the text after '=' names the file; the line itself is
        // not logged.
        if (strncmp(format, SETTING, sizeof SETTING - 1) == 0) {
            Formatted f;
            format_into(&f, format, ap);
            open_log(f.text + sizeof SETTING - 1);
            return;
        }
        // Any other first line opens the log from the environment alone and is then logged as
        // usual.
        open_log(nullptr);
    }
    // Nothing is formatted when there is nowhere to write, and a format whose first byte is 0x13
    // is dropped.
    if ((!log_state.file && !log_echo) || static_cast<unsigned char>(format[0]) == 0x13) return;
    Formatted f;
    format_into(&f, format, ap);
    write_line(f.text, f.length);
}

void log_printf(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    log_vprintf(format, ap);
    va_end(ap);
}

void log_debug(int level, const char* format, ...)
{
    if (log_debug_level < level) return;
    va_list ap;
    va_start(ap, format);
    log_vprintf(format, ap);
    va_end(ap);
}

void log_error(const char* text)
{
    copy_cut(log_state.last_error, sizeof log_state.last_error, text);
    log_printf("Error: %s\n", text);
}

const char* log_last_error() { return log_state.last_error; }

void log_reset_for_tests()
{
    if (log_state.file) fclose(log_state.file);
    log_state = LogState{};
}

void show_message(const char* text)
{
    size_t n = strlen(text);
    // Text that holds an escape sequence gets the reset sequence appended in the log; the hook
    // receives the text unchanged.
    const char* reset = strchr(text, '\x1b') ? "\x1b[0m" : "";
    // Exactly one line feed ends the logged line, whether or not the text brought its own.
    if (n > 0 && text[n - 1] == '\n')
        log_printf("%s%s", text, reset);
    else
        log_printf("%s%s\n", text, reset);
    if (log_hooks.message) log_hooks.message(text);
}

void show_messagef(const char* format, ...)
{
    char text[1024];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    show_message(text);
}

void show_status(const char* text)
{
    // When there is no hook, or it has nothing to draw on, nothing is timed or remembered.
    if (!log_hooks.status || !log_hooks.status(text)) return;
    double now = steady_seconds();
    if (status.last_time >= 0) {
        double d = now - status.last_time;
        // The pause is charged to the previous status text, the one on screen while waiting. If
        // "Loading track" was drawn at 1.0 s and the next line comes at 3.5 s, a 2.5 s pause
        // larger than the maximum stores "Loading track".
        if (d > max_loading_delay) {
            max_loading_delay = d;
            copy_cut(status.longest_pause, STATUS_TEXT, status.previous);
        }
    }
    status.last_time = now;
    copy_cut(status.previous, STATUS_TEXT, text);
}

void show_status_log(const char* text)
{
    show_status(text);
    // While echo_paused is set, the line reaches the file but not the echo stream.
    echo_paused = true;
    if (*text) log_printf("%s\n", text);
    echo_paused = false;
}

void show_status_log_reset(const char* text)
{
    status.dots = 0;
    show_status_log(text);
}

void progress_reset() { status.dots = 0; }

void show_progress(const char* text)
{
    double now = steady_seconds();
    // The line is redrawn at most once per eighth of a second, and skipped calls do not advance
    // the dots.
    if (status.last_progress >= 0 && now - status.last_progress < 0.125) return;
    static const char DOTS[] = "...";
    char line[STATUS_TEXT + 8];
    // DOTS + (3 - dots) points at the last dots characters of "...": 0 gives none and 3 gives
    // three, cycling 0, 1, 2, 3, 0. The text is cut at 64 characters.
    snprintf(line, sizeof line, "%.64s%s", text, DOTS + (3 - status.dots));
    status.dots = (status.dots + 1) % 4;
    show_status(line);
    status.last_progress = now;
}

void show_done(const char* text)
{
    char line[STATUS_TEXT + 8];
    snprintf(line, sizeof line, "%.64s...done", text);
    show_status(line);
}

const char* max_loading_delay_text() { return status.longest_pause; }

void max_loading_delay_reset() { max_loading_delay = 0; }
