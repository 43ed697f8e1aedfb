// The screenshot key: the frame as an 8-bit RGB PNG "screenshot%03d.png" in the user folder.
#pragma once

// The number of the first screenshot of a run: one more than the largest n of the names in list
// (null-terminated) that start "screenshot" followed by n; 1 when there is none.
int screenshot_first_number(const char* const* names);
// Asks for a screenshot of the next frame drawn (the key comes between frames).
void screenshot_request();
bool screenshot_requested();
// Reads the frame just drawn (width x height) and writes "@screenshot%03d.png", then shows
// "Saved \"screenshot%03d.png\"". Returns the number written, 0 on failure.
int screenshot_save(int width, int height);
// Forgets the counter (tests).
void screenshot_reset();
