// The console overlay: the whole view darkened with black at 75 %, the message lines oldest at the top,
// the scroll mark on the bottom line while scrolled back, and the entry line below them.
#pragma once

struct TextEntry;

void console_overlay_draw(const char* const* lines, int count, bool scrolled, const TextEntry* entry);
