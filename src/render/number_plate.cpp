#include "render/number_plate.h"

// The plate picture is written with the font rasteriser, which the text drawing brings; until then
// bikes are built without a plate texture and their plates are simply not drawn.
unsigned number_plate_texture(const char*, const float[3], const float[3]) { return 0; }

void number_plate_free(unsigned) {}
