// The terrain renderer's hooks into the terrain's lifecycle. The renderer owns its data (level-of-
// detail tree, ground textures, low-detail textures, decal buckets) and hangs it on Terrain::renderer.
#pragma once

struct Terrain;

// Called by terrain_load once the ground is complete (heights, shading, surfaces, tile map, dirty
// sets, decals): builds the renderer's data for the whole field.
void terrain_renderer_setup(Terrain* t);
// Called by terrain_free: releases the renderer's data and sets Terrain::renderer to null.
void terrain_renderer_free(Terrain* t);
