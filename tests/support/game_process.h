// The game as a separate process in a real X window, for the display tests: started with its own user
// folder, driven with xdotool, watched through its log and its window.
#pragma once

#include <sys/types.h>

#include <string>

#include "support/temp_dir.h"

extern const std::string GAME_PATH;

struct Game {
    pid_t pid = -1;
};

// Starts the game with the user folder home and the arguments, standard output to out (and standard
// error to err when given).
Game start_game(const std::string& home, const std::string& args, const std::string& out = "/dev/null",
                const std::string& err = "");
// Waits for the game to end: its exit status, or 128 + the signal that ended it.
int wait_game(const Game& g);
// Waits for the game to end for up to seconds; -1 when it is still running then.
int wait_game_for(const Game& g, double seconds);
// Runs xdotool with the arguments; a failure fails the test.
void xdo(const std::string& args);
// Presses the keys one after another (xdotool names), with a pause after each for the frame loop.
void press_keys(const std::string& keys, int pause_ms = 250);
// Presses the keys one after another, each once the game has logged the one before (a game started
// with --super-debug logs every input event): keys reach the pages they were meant for, however
// slowly the game runs.
void press_keys_seen(const TempDir& home, const std::string& keys);
// Runs xdotool with the arguments (a key, a click) and waits until the game has logged the release.
void xdo_seen(const TempDir& home, const std::string& args);
// Waits (up to a minute) until the game's log holds the text.
bool wait_for_log(const TempDir& home, const std::string& text);
// The game's window (its X id), found by the game's process; 0 when none shows within ten seconds.
unsigned long game_window(const Game& g);
// Sends the window manager's close request (WM_DELETE_WINDOW), as a click on the close box does.
void send_close_request(unsigned long window);
// The mean of the window's red, green and blue as the X server shows it (0..255), -1 when unreadable.
double window_brightness(unsigned long window);
