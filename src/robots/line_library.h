// The robots' line library as race set-up and tear-down use it. The line library fills these in;
// until then no library is ever in use.
#pragma once

// Whether a library file is in use, and writing it back.
bool line_library_in_use();
void line_library_write();
void line_library_clear();
// Loads the library of the loaded track for a skill ("Analyzing lines").
void line_library_load(int skill);
// Forgets the per-race bookkeeping (lines picked, recordings under way).
void line_library_race_reset();
