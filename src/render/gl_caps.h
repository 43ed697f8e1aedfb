// What the OpenGL driver offers, as far as texture uploads need it. Filled by gl_caps_init right
// after the context is created; until then (and after gl_caps_reset) no context exists and the
// texture manager uploads nothing.
#pragma once

struct GlCaps {
    bool context = false;            // a current GL context exists
    int major = 0;                   // version string read with "%d.%d"
    int minor = 0;
    bool clamp_to_edge = false;      // version 1.2 or GL_EXT/SGIS_texture_edge_clamp
    bool compression = false;        // generic compressed formats: version 2 or higher
    int max_texture_size = 0;        // GL_MAX_TEXTURE_SIZE
};

extern GlCaps gl_caps;

// Reads version, extensions and limits from the current context, marks the context present and
// gives the texture and model caches the GL texture device.
void gl_caps_init();
// The context is gone: back to the headless state (the caches upload nothing).
void gl_caps_reset();

// True when name occurs in the extension string as a whole word (at the start or after a blank,
// followed by a blank or the end).
bool gl_extension_present(const char* extensions, const char* name);
