// Internals of the terrain shared by its source files.
#pragma once

struct Terrain;

// Reads "@<folder>/decals" (optional) into t->decals; decals whose picture cannot be loaded are dropped.
void terrain_load_decals(Terrain* t, const char* folder);
