// Helpers shared by the two surface file readers.
#pragma once

#include "content/surface.h"

RoostEntry surface_roost_defaults();
// Copies the name (cut to the record's buffer) and sets the name key from it.
void surface_set_texture_name(Surface* s, const char* name);
// Loads the ground picture: a texture, or with software compositing the picture in memory.
void surface_load_picture(Surface* s, const char* name, const SurfaceLoadOptions& options);
unsigned surface_load_roost_texture(const char* name, const SurfaceLoadOptions& options);
