// Detection of what the driver offers and the extension entry points.
#include "render/gl_caps.h"

#include <cstdio>
#include <cstring>

#include "common/log.h"
#include "platform/window.h"
#include "render/texture_device_gl.h"

// Shared by the whole renderer; gl_detect and gl_caps_reset rebuild both from their defaults.
GlCaps gl_caps;
GlProcs gl_procs;

namespace {

// Turns a null driver string into "NULL", so the logging and the extension tests always receive a
// C string.
const char* string_or_null(GLenum which)
{
    const char* s = reinterpret_cast<const char*>(glGetString(which));
    return s ? s : "NULL";
}

// Stores the driver's entry point under the slot's own pointer type; a null result is what the
// checks in gl_detect treat as missing.
template <typename F>
void fetch(F* slot, const char* name)
{
    *slot = reinterpret_cast<F>(padl_gl_proc_address(name));
}

// Asks for every entry point by its extension name, whether or not the extension string lists it;
// gl_detect then drops each switch whose required entry points came back null.
void fetch_procs()
{
    GlProcs& p = gl_procs;
    fetch(&p.ActiveTexture, "glActiveTextureARB");
    fetch(&p.ClientActiveTexture, "glClientActiveTextureARB");
    fetch(&p.MultiTexCoord2f, "glMultiTexCoord2fARB");
    fetch(&p.MultiTexCoord3f, "glMultiTexCoord3fARB");
    fetch(&p.MultiTexCoord4f, "glMultiTexCoord4fARB");
    fetch(&p.GenFramebuffers, "glGenFramebuffersEXT");
    fetch(&p.BindFramebuffer, "glBindFramebufferEXT");
    fetch(&p.FramebufferTexture2D, "glFramebufferTexture2DEXT");
    fetch(&p.CheckFramebufferStatus, "glCheckFramebufferStatusEXT");
    fetch(&p.DeleteFramebuffers, "glDeleteFramebuffersEXT");
    fetch(&p.GenerateMipmap, "glGenerateMipmapEXT");
    fetch(&p.GenRenderbuffers, "glGenRenderbuffersEXT");
    fetch(&p.BindRenderbuffer, "glBindRenderbufferEXT");
    fetch(&p.RenderbufferStorage, "glRenderbufferStorageEXT");
    fetch(&p.FramebufferRenderbuffer, "glFramebufferRenderbufferEXT");
    fetch(&p.DeleteRenderbuffers, "glDeleteRenderbuffersEXT");
    fetch(&p.CreateShaderObject, "glCreateShaderObjectARB");
    fetch(&p.ShaderSource, "glShaderSourceARB");
    fetch(&p.CompileShader, "glCompileShaderARB");
    fetch(&p.CreateProgramObject, "glCreateProgramObjectARB");
    fetch(&p.AttachObject, "glAttachObjectARB");
    fetch(&p.LinkProgram, "glLinkProgramARB");
    fetch(&p.UseProgramObject, "glUseProgramObjectARB");
    fetch(&p.GetObjectParameteriv, "glGetObjectParameterivARB");
    fetch(&p.GetInfoLog, "glGetInfoLogARB");
    fetch(&p.DetachObject, "glDetachObjectARB");
    fetch(&p.DeleteObject, "glDeleteObjectARB");
    fetch(&p.GetUniformLocation, "glGetUniformLocationARB");
    fetch(&p.Uniform1i, "glUniform1iARB");
    fetch(&p.Uniform1f, "glUniform1fARB");
    fetch(&p.Uniform3fv, "glUniform3fvARB");
    fetch(&p.UniformMatrix3fv, "glUniformMatrix3fvARB");
    fetch(&p.VertexAttrib4f, "glVertexAttrib4fARB");
    fetch(&p.VertexAttribPointer, "glVertexAttribPointerARB");
    fetch(&p.EnableVertexAttribArray, "glEnableVertexAttribArrayARB");
    fetch(&p.DisableVertexAttribArray, "glDisableVertexAttribArrayARB");
}

}  // namespace

// Hits inside longer names are skipped: for "GL_ARB_multitexture_x GL_ARB_multitexture" and name
// "GL_ARB_multitexture", the first hit ends at '_', so the search moves on and the second hit,
// after a blank and ending at the terminator, returns true.
bool gl_extension_present(const char* extensions, const char* name)
{
    // An empty name would match at every position, so it counts as absent.
    if (!extensions || !name || !*name) return false;
    size_t n = strlen(name);
    // Restarting at p + 1 instead of past the hit keeps overlapping occurrences from being missed.
    for (const char* p = strstr(extensions, name); p; p = strstr(p + 1, name)) {
        bool starts = p == extensions || p[-1] == ' ';
        bool ends = p[n] == ' ' || p[n] == 0;
        if (starts && ends) return true;
    }
    return false;
}

void gl_caps_from_strings(GlCaps* c, const char* version, const char* extensions, int texture_units)
{
    // "2.1 Mesa" gives 2 and 1; a null or unreadable version gives 0.0, which turns off every
    // version-based switch below.
    if (!version || sscanf(version, "%d.%d", &c->major, &c->minor) != 2) c->major = c->minor = 0;
    // Version 1.1 gets clamping only through one of the two extensions.
    c->clamp_to_edge = c->major > 1 || (c->major == 1 && c->minor >= 2) ||
                       gl_extension_present(extensions, "GL_EXT_texture_edge_clamp") ||
                       gl_extension_present(extensions, "GL_SGIS_texture_edge_clamp");
    c->compression = c->major >= 2;
    c->generate_mipmap = gl_extension_present(extensions, "GL_SGIS_generate_mipmap");
    c->framebuffer_objects = gl_extension_present(extensions, "GL_EXT_framebuffer_object");
    c->multitexture = gl_extension_present(extensions, "GL_ARB_multitexture");
    // Without GL_ARB_multitexture the queried count is ignored and a single unit is assumed.
    c->texture_units = c->multitexture ? texture_units : 1;
    c->fragment_shaders = gl_extension_present(extensions, "GL_ARB_fragment_shader");
    c->vertex_shaders = gl_extension_present(extensions, "GL_ARB_vertex_shader");
    // With 3 units, shaders stay impossible even when the fragment shader extension is present.
    c->shaders_possible = c->fragment_shaders && c->texture_units >= 4;
}

// Both globals are reset first, so a call without a current context leaves the headless defaults
// in place.
void gl_detect()
{
    gl_caps = GlCaps{};
    gl_procs = GlProcs{};
    if (!glGetString(GL_VERSION)) return;   // no current context
    GlCaps& c = gl_caps;
    c.context = true;
    c.vendor = string_or_null(GL_VENDOR);
    c.renderer = string_or_null(GL_RENDERER);
    c.version = string_or_null(GL_VERSION);
    c.extensions = string_or_null(GL_EXTENSIONS);
    GLint units = 1;
    // The unit count is queried only when the extension is listed; otherwise units stays 1.
    bool multitexture = gl_extension_present(c.extensions, "GL_ARB_multitexture");
    if (multitexture) glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
    gl_caps_from_strings(&c, c.version, c.extensions, units);
    if (multitexture) log_printf("%d texture units\n", int(units));
    fetch_procs();
    // An extension whose entry points are missing is of no use.
    const GlProcs& p = gl_procs;
    // gl_caps_from_strings knows nothing of entry points, so the downgrades have to come after it;
    // dropping to one unit also rules out shaders.
    if (!p.ActiveTexture || !p.ClientActiveTexture || !p.MultiTexCoord2f) {
        c.multitexture = false;
        c.texture_units = 1;
        c.shaders_possible = false;
    }
    // Only these six entry points decide; the renderbuffer ones do not enter this test.
    if (!p.GenFramebuffers || !p.BindFramebuffer || !p.FramebufferTexture2D || !p.CheckFramebufferStatus ||
        !p.DeleteFramebuffers || !p.GenerateMipmap)
        c.framebuffer_objects = false;
    // Uniform1f and the vertex-attribute entry points are not part of this test.
    if (!p.CreateShaderObject || !p.ShaderSource || !p.CompileShader || !p.CreateProgramObject || !p.AttachObject ||
        !p.LinkProgram || !p.UseProgramObject || !p.GetObjectParameteriv || !p.GetInfoLog || !p.DetachObject ||
        !p.DeleteObject || !p.GetUniformLocation || !p.Uniform1i || !p.Uniform3fv || !p.UniformMatrix3fv) {
        c.fragment_shaders = c.vertex_shaders = false;
        c.shaders_possible = false;
    }
    // Starts at 0 so the capability has a defined value before the query writes it.
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    c.max_texture_size = size;
}

void gl_caps_init()
{
    gl_detect();
    // The caches get the GL texture device only when detection found a context; otherwise they
    // stay headless.
    if (gl_caps.context) texture_device_attach();
}

void gl_caps_log()
{
    log_printf("GL_VENDOR: %s\n", gl_caps.vendor);
    log_printf("GL_RENDERER: %s\n", gl_caps.renderer);
    log_printf("GL_VERSION: %s\n", gl_caps.version);
    log_printf("GL_EXTENSIONS: %s\n", gl_caps.extensions);
}

// Clears the capabilities and entry points before detaching, so the texture device is no longer
// selected once the context is gone.
void gl_caps_reset()
{
    gl_caps = GlCaps{};
    gl_procs = GlProcs{};
    texture_device_detach();
}
