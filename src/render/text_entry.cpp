/*
 * A single-line editable text with a cursor, an insert or overwrite mode and a length limit. Every
 * operation first bounds the length at TEXT_ENTRY_MAX and the limit at 0 to TEXT_ENTRY_MAX, and
 * clamps the cursor to the current text, so a struct edited from outside cannot make it write past
 * the buffer. Keys change the text in place with memmove. Drawing measures the label plus the text
 * before the cursor to place the cursor mark.
 */
#include "render/text_entry.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/input.h"
#include "render/font.h"
#include "render/hud_draw.h"

namespace {

constexpr int32_t BACKSPACE = 8;
constexpr int32_t DELETE = 127;

int length_of(const TextEntry* e) { return int(strnlen(e->text, size_t(TEXT_ENTRY_MAX))); }

int limit_of(const TextEntry* e) { return std::clamp(e->max_length, 0, TEXT_ENTRY_MAX); }

}  // namespace

void text_entry_set(TextEntry* e, const char* text)
{
    // snprintf with a size of limit + 1 cuts the text to the limit and always terminates it. A
    // null text is treated as empty.
    snprintf(e->text, size_t(limit_of(e)) + 1, "%s", text ? text : "");
    e->cursor = length_of(e);
}

void text_entry_key(TextEntry* e, int32_t key)
{
    // The arrow key codes are looked up once, on the first key. A negative code is never taken as
    // a match.
    static const int32_t left = padl_key_code("left"), right = padl_key_code("right");
    const int length = length_of(e), limit = limit_of(e);
    e->cursor = std::clamp(e->cursor, 0, length);
    if (key >= 0 && key == left) {
        e->cursor = std::max(0, e->cursor - 1);
        return;
    }
    if (key >= 0 && key == right) {
        e->cursor = std::min(length, e->cursor + 1);
        return;
    }
    if (key < 0 || key > 255) return;
    if (key == BACKSPACE) {
        if (e->cursor == 0) return;
        // The move includes the terminator: removing 'b' from "abc" with the cursor at 2 moves 2
        // bytes and leaves "ac" with the cursor at 1.
        memmove(e->text + e->cursor - 1, e->text + e->cursor, size_t(length - e->cursor + 1));
        e->cursor--;
        return;
    }
    if (key == DELETE) {
        if (e->cursor < length) memmove(e->text + e->cursor, e->text + e->cursor + 1, size_t(length - e->cursor));
        return;
    }
    // Printable ASCII only, and nothing is typed once the cursor reaches the limit, in either
    // mode.
    if (key < 32 || key > 126 || e->cursor >= limit) return;
    if (e->insert) {
        // The rest moves right; what passes the maximum is lost.
        int keep = std::min(length, limit - 1);
        // Example: "abc" with limit 10 and cursor 1 moves "bc" one place right and terminates at
        // index 4, so typing X gives "aXbc". At length 10 the last character is dropped.
        memmove(e->text + e->cursor + 1, e->text + e->cursor, size_t(std::max(0, keep - e->cursor)));
        e->text[keep + 1] = 0;
    } else if (e->cursor == length) {
        // Overwriting at the end extends the text by one, so the new end needs a terminator;
        // overwriting inside the text keeps the length.
        e->text[length + 1] = 0;
    }
    e->text[e->cursor++] = char(key);
}

void text_entry_draw(const TextEntry* e, float red, float green, float blue)
{
    char shown[TEXT_ENTRY_MAX * 2 + 2];
    snprintf(shown, sizeof shown, "%s%s", e->label ? e->label : "", e->text);
    text_draw_shadowed(red, green, blue, 1, shown);
    char before[TEXT_ENTRY_MAX * 2 + 2];
    // The cursor is clamped only to the buffer size here, and %.* stops at the terminator, so the
    // prefix is never longer than the text.
    snprintf(before, sizeof before, "%s%.*s", e->label ? e->label : "", std::clamp(e->cursor, 0, TEXT_ENTRY_MAX), e->text);
    // The cursor: a thin bar, or a block over the character in overwrite mode.
    const float x = text_width(before);
    const float w = e->insert ? 0.08f : FONT_MISSING_ADVANCE * 0.75f;
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    hud_colour_quad(x, 0, x + w, 1, red, green, blue, 0.6f);
    glPopAttrib();
}
