#include "render/terrain_renderer.h"

#include "content/terrain.h"

// The renderer keeps no data yet.
void terrain_renderer_setup(Terrain*) {}

void terrain_renderer_free(Terrain* t) { t->renderer = nullptr; }
