// Detection of what the driver offers for texture uploads.
#include "render/gl_caps.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstring>

#include "render/texture_device_gl.h"

GlCaps gl_caps;

bool gl_extension_present(const char* extensions, const char* name)
{
    if (!extensions || !name || !*name) return false;
    size_t n = strlen(name);
    for (const char* p = strstr(extensions, name); p; p = strstr(p + 1, name)) {
        bool starts = p == extensions || p[-1] == ' ';
        bool ends = p[n] == ' ' || p[n] == 0;
        if (starts && ends) return true;
    }
    return false;
}

void gl_caps_init()
{
    gl_caps = GlCaps{};
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (!version) return;   // no current context
    gl_caps.context = true;
    if (sscanf(version, "%d.%d", &gl_caps.major, &gl_caps.minor) != 2) gl_caps.major = gl_caps.minor = 0;
    gl_caps.clamp_to_edge = gl_caps.major > 1 || (gl_caps.major == 1 && gl_caps.minor >= 2) ||
                            gl_extension_present(extensions, "GL_EXT_texture_edge_clamp") ||
                            gl_extension_present(extensions, "GL_SGIS_texture_edge_clamp");
    gl_caps.compression = gl_caps.major >= 2;
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    gl_caps.max_texture_size = size;
    texture_device_attach();
}

void gl_caps_reset()
{
    gl_caps = GlCaps{};
    texture_device_detach();
}
