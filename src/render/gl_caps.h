// What the OpenGL driver offers: the strings, the version, the extensions the renderer uses, the
// texture units, and the extension entry points (fetched by name from the driver). Filled by
// gl_detect right after the context is created; until then (and after gl_caps_reset) no context
// exists and the texture manager uploads nothing.
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

struct GlCaps {
    bool context = false;            // a current GL context exists
    const char* vendor = "NULL";     // glGetString, "NULL" when the driver gives none
    const char* renderer = "NULL";
    const char* version = "NULL";
    const char* extensions = "NULL";
    int major = 0;                   // version string read with "%d.%d"
    int minor = 0;
    bool clamp_to_edge = false;      // version 1.2 or GL_EXT/SGIS_texture_edge_clamp
    bool compression = false;        // texture compression possible: version 2 or higher
    bool generate_mipmap = false;    // GL_SGIS_generate_mipmap
    bool framebuffer_objects = false;  // GL_EXT_framebuffer_object with its entry points
    bool multitexture = false;       // GL_ARB_multitexture with its entry points
    int texture_units = 1;           // GL_MAX_TEXTURE_UNITS_ARB with multitexture
    bool fragment_shaders = false;   // GL_ARB_fragment_shader
    bool vertex_shaders = false;     // GL_ARB_vertex_shader
    bool shaders_possible = false;   // fragment shaders and at least 4 texture units
    int max_texture_size = 0;        // GL_MAX_TEXTURE_SIZE
};

extern GlCaps gl_caps;

// Extension entry points; null where the driver has none (the switches above decide what is used).
struct GlProcs {
    PFNGLACTIVETEXTUREARBPROC ActiveTexture;
    PFNGLCLIENTACTIVETEXTUREARBPROC ClientActiveTexture;
    PFNGLMULTITEXCOORD2FARBPROC MultiTexCoord2f;
    PFNGLMULTITEXCOORD3FARBPROC MultiTexCoord3f;
    PFNGLMULTITEXCOORD4FARBPROC MultiTexCoord4f;
    PFNGLGENFRAMEBUFFERSEXTPROC GenFramebuffers;
    PFNGLBINDFRAMEBUFFEREXTPROC BindFramebuffer;
    PFNGLFRAMEBUFFERTEXTURE2DEXTPROC FramebufferTexture2D;
    PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC CheckFramebufferStatus;
    PFNGLDELETEFRAMEBUFFERSEXTPROC DeleteFramebuffers;
    PFNGLGENERATEMIPMAPEXTPROC GenerateMipmap;
    PFNGLGENRENDERBUFFERSEXTPROC GenRenderbuffers;
    PFNGLBINDRENDERBUFFEREXTPROC BindRenderbuffer;
    PFNGLRENDERBUFFERSTORAGEEXTPROC RenderbufferStorage;
    PFNGLFRAMEBUFFERRENDERBUFFEREXTPROC FramebufferRenderbuffer;
    PFNGLDELETERENDERBUFFERSEXTPROC DeleteRenderbuffers;
    PFNGLCREATESHADEROBJECTARBPROC CreateShaderObject;
    PFNGLSHADERSOURCEARBPROC ShaderSource;
    PFNGLCOMPILESHADERARBPROC CompileShader;
    PFNGLCREATEPROGRAMOBJECTARBPROC CreateProgramObject;
    PFNGLATTACHOBJECTARBPROC AttachObject;
    PFNGLLINKPROGRAMARBPROC LinkProgram;
    PFNGLUSEPROGRAMOBJECTARBPROC UseProgramObject;
    PFNGLGETOBJECTPARAMETERIVARBPROC GetObjectParameteriv;
    PFNGLGETINFOLOGARBPROC GetInfoLog;
    PFNGLDETACHOBJECTARBPROC DetachObject;
    PFNGLDELETEOBJECTARBPROC DeleteObject;
    PFNGLGETUNIFORMLOCATIONARBPROC GetUniformLocation;
    PFNGLUNIFORM1IARBPROC Uniform1i;
    PFNGLUNIFORM1FARBPROC Uniform1f;
    PFNGLUNIFORM3FVARBPROC Uniform3fv;
    PFNGLUNIFORMMATRIX3FVARBPROC UniformMatrix3fv;
    PFNGLVERTEXATTRIB4FARBPROC VertexAttrib4f;
    PFNGLVERTEXATTRIBPOINTERARBPROC VertexAttribPointer;
    PFNGLENABLEVERTEXATTRIBARRAYARBPROC EnableVertexAttribArray;
    PFNGLDISABLEVERTEXATTRIBARRAYARBPROC DisableVertexAttribArray;
};
extern GlProcs gl_procs;

// The capabilities from the strings alone (no context needed): the whole-word extension test, the
// version, the derived switches for the given number of texture units. Entry points are not touched.
void gl_caps_from_strings(GlCaps* caps, const char* version, const char* extensions, int texture_units);

// Fills the capabilities and entry points from the current context and logs "%d texture units\n".
void gl_detect();
// gl_detect, then gives the texture and model caches the GL texture device.
void gl_caps_init();
// Logs "GL_VENDOR: %s\n", "GL_RENDERER: %s\n", "GL_VERSION: %s\n" and "GL_EXTENSIONS: %s\n".
void gl_caps_log();
// The context is gone: back to the headless state (the caches upload nothing, no entry points).
void gl_caps_reset();

// True when name occurs in the extension string as a whole word (at the start or after a blank,
// followed by a blank or the end).
bool gl_extension_present(const char* extensions, const char* name);
