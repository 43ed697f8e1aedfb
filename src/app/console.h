// The console and chat line: the Chat key opens an overlay of the recent game messages with an entry
// line; Enter hands the line to console_execute, where "/" or "\" starts a command (display toggles,
// demo naming, bike setup files, camera aiming, the key camera's frames) and anything else is chat.
#pragma once

#include <cstdint>

#include "render/text_entry.h"

constexpr int CONSOLE_LINE_MAX = 119;
constexpr int CONSOLE_HISTORY = 100;
constexpr int CONSOLE_VIEW_LINES = 50;
constexpr int CONSOLE_SCROLL_MAX = 950;
constexpr double CHAT_PACE = 2.0;   // s of game_clock between chat lines

// The console's state for the whole run.
struct Console {
    TextEntry entry{"> ", CONSOLE_LINE_MAX};                  // the prompt and the longest line
    char history[CONSOLE_HISTORY][CONSOLE_LINE_MAX + 1] = {};   // 0: the line being edited, 1: the last accepted
    int history_cursor = 0;                                     // the entry shown
    int scroll = 0;                                             // lines scrolled back, 0..950
    double last_chat = -1e9;                                    // game_clock of the last chat line sent
    bool swallow_char = false;                                  // the Chat key's own character, typed after it
};
extern Console console;

// Back to empty: no history, no scroll, no chat yet.
void console_reset();
// The Chat key opened the overlay: the key's character that follows is not typed.
void console_open();
// One pressed key or typed character while the overlay is open.
void console_line_key(int32_t code);
// 1 when the line was handled (it then enters the history), 0 when it stays for editing.
int console_execute(const char* text);
// The overlay: the message lines, the scroll mark and the entry line.
void console_draw();
