/*
 * Runs the game as a child process and steers it from tests. start_game forks and execs it through
 * a shell with its own data folder, and the wait functions collect its exit status. xdotool and
 * Xlib act on its window, while the log file in the user folder shows what it did. Key presses can
 * be paced by time or by counting " released at " lines in the log, so each key waits until the
 * game has logged the one before.
 */
#include "support/game_process.h"

#include <gtest/gtest.h>
// After gtest: X11 defines None, which gtest uses as a name.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

const std::string GAME_PATH = std::string(LM_GAME_DIR) + "/loamster";

Game start_game(const std::string& home, const std::string& args, const std::string& out, const std::string& err)
{
    Game g;
    g.pid = fork();
    // Only the child changes its environment, so the test process keeps its own settings.
    if (g.pid == 0) {
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        unsetenv("PADL_LOGFILE");
        unsetenv("PADL_OPTIONS");
        // exec replaces the shell, so g.pid is the game's own process; waitpid and xdotool search
        // --pid depend on that. The args are pasted in unquoted, so they may hold several words.
        std::string cmd = "exec '" + GAME_PATH + "' " + args + " > '" + out + "'";
        if (!err.empty()) cmd += " 2> '" + err + "'";
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails; wait_game then reports 127. _exit skips the atexit
        // handlers and stdio buffers copied from the parent.
        _exit(127);
    }
    return g;
}

int wait_game(const Game& g)
{
    int status = 0;
    waitpid(g.pid, &status, 0);
    // A game killed by signal 9, for example, gives 128 + 9 = 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void xdo(const std::string& args) { ASSERT_EQ(system(("xdotool " + args).c_str()), 0) << args; }

bool wait_for_log(const TempDir& home, const std::string& text)
{
    for (int i = 0; i < 600; i++) {
        // 600 polls 100 ms apart is about a minute, and each poll rereads the whole log.
        if (read_file(home / "Loamster/lastlog.txt").find(text) != std::string::npos) return true;
        usleep(100000);
    }
    return false;
}

unsigned long game_window(const Game& g)
{
    unsigned long window = 0;
    for (int i = 0; i < 100 && !window; i++) {
        FILE* p = popen(("xdotool search --pid " + std::to_string(g.pid) + " 2>/dev/null").c_str(), "r");
        if (p) {
            // Takes the first id xdotool prints; a poll with no output leaves 0, so the loop tries
            // again.
            if (fscanf(p, "%lu", &window) != 1) window = 0;
            pclose(p);
        }
        if (!window) usleep(100000);
    }
    return window;
}


int wait_game_for(const Game& g, double seconds)
{
    // A wait of 2.5 seconds gives 25 polls; WNOHANG returns 0 while the game still runs.
    for (int i = 0; i < int(seconds * 10); i++) {
        int status = 0;
        if (waitpid(g.pid, &status, WNOHANG) == g.pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        usleep(100000);
    }
    return -1;
}

void press_keys(const std::string& keys, int pause_ms)
{
    std::istringstream in(keys);
    std::string key;
    while (in >> key) {
        xdo("key " + key);
        usleep(useconds_t(pause_ms) * 1000);
    }
}

void send_close_request(unsigned long window)
{
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    // The format is 32 because the message data are longs.
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, window, False, NoEventMask, &e);
    XFlush(d);
    XCloseDisplay(d);
}

double window_brightness(unsigned long window)
{
    Display* d = XOpenDisplay(nullptr);
    if (!d) return -1;
    XWindowAttributes a;
    double mean = -1;
    if (XGetWindowAttributes(d, window, &a)) {
        XImage* image = XGetImage(d, window, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
        if (image) {
            double sum = 0;
            for (int y = 0; y < a.height; y++)
                for (int x = 0; x < a.width; x++) {
                    unsigned long p = XGetPixel(image, x, y);
                    // Takes red, green and blue from bits 16–23, 8–15 and 0–7 of each pixel.
                    sum += double((p >> 16) & 0xFF) + double((p >> 8) & 0xFF) + double(p & 0xFF);
                }
            mean = sum / (3.0 * a.width * a.height);
            XDestroyImage(image);
        }
    }
    XCloseDisplay(d);
    return mean;
}

namespace {

size_t released_events(const TempDir& home)
{
    std::string log = read_file(home / "Loamster/lastlog.txt");
    size_t n = 0;
    for (size_t at = log.find(" released at "); at != std::string::npos; at = log.find(" released at ", at + 1)) n++;
    return n;
}

}  // namespace

void xdo_seen(const TempDir& home, const std::string& args)
{
    size_t before = released_events(home);
    xdo(args);
    // Waits up to 300 × 50 ms = 15 s for a new release line, then 100 ms more; it returns even if
    // none appears.
    for (int i = 0; i < 300 && released_events(home) <= before; i++) usleep(50000);
    usleep(100000);
}

void press_keys_seen(const TempDir& home, const std::string& keys)
{
    std::istringstream in(keys);
    std::string key;
    while (in >> key) xdo_seen(home, "key " + key);
}
