// The one-line text entry with a cursor, used by the console line and the menus' text settings.
#pragma once

#include <cstdint>

constexpr int TEXT_ENTRY_MAX = 255;

struct TextEntry {
    const char* label = "";            // the prompt drawn before the text
    int max_length = TEXT_ENTRY_MAX;   // at most TEXT_ENTRY_MAX
    char text[TEXT_ENTRY_MAX + 1] = {};
    int cursor = 0;                    // 0 .. length
    bool insert = true;                // insert (else overwrite) typed characters
};

// Sets the text (cut to the maximum length) with the cursor at its end.
void text_entry_set(TextEntry* e, const char* text);
// One key: the Left and Right keys move the cursor, Backspace (8) deletes before it, Delete (127) at
// it; a printable character is stored at the cursor (inserted or overwriting) while the cursor is
// below the maximum length. Other codes above 255 are ignored.
void text_entry_key(TextEntry* e, int32_t key);
// Draws the label and the text at the current origin (text units) with a bar at the cursor.
void text_entry_draw(const TextEntry* e, float red, float green, float blue);
