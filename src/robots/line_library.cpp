#include "robots/line_library.h"

// The line library fills these in.
bool line_library_in_use() { return false; }
void line_library_write() {}
void line_library_clear() {}
void line_library_load(int) {}
void line_library_race_reset() {}
