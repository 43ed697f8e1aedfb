// Building, switching and feeding the programs of the shader table.
#include "render/shaders.h"

#include <string>

#include "common/log.h"
#include "render/gl_caps.h"
#include "render/shader_sources.h"

ShaderTable shader_table;

namespace {

// Indexed by slot, in the same order as ShaderSlot and shader_source.
const char* const NAMES[SHADER_SLOTS] = {"fixed", "lit", "env", "norm_lit", "norm_env", "norm_spec_lit",
                                         "terrain_normals", "terrain"};

// Logs a non-empty info log as "<what> for <name>:\n<log>\n".
void log_info(GLhandleARB object, const char* what, const char* name)
{
    GLint length = 0;
    gl_procs.GetObjectParameteriv(object, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
    // A length of 1 is only the terminating zero, so empty logs are skipped.
    if (length <= 1) return;
    std::string text(size_t(length), '\0');
    GLsizei got = 0;
    gl_procs.GetInfoLog(object, length, &got, text.data());
    // Keeps only the characters actually written, dropping the terminator.
    text.resize(size_t(got));
    if (!text.empty()) log_printf("%s for %s:\n%s\n", what, name, text.c_str());
}

bool compile(GLenum kind, const char* source, const char* what, const char* name, unsigned* out)
{
    // The handle is stored before the null check, so shaders_destroy can still delete an object
    // whose compile failed. The info log is written whether or not the compile succeeded.
    GLhandleARB s = gl_procs.CreateShaderObject(kind);
    *out = s;
    if (!s) return false;
    gl_procs.ShaderSource(s, 1, &source, nullptr);
    gl_procs.CompileShader(s);
    log_info(s, what, name);
    GLint ok = 0;
    gl_procs.GetObjectParameteriv(s, GL_OBJECT_COMPILE_STATUS_ARB, &ok);
    return ok != 0;
}

bool build_slot(int slot)
{
    ShaderTable& t = shader_table;
    ShaderSource src = shader_source(slot);
    const char* name = NAMES[slot];
    // A failure leaves the handles made so far in the table; shaders_build then calls
    // shaders_destroy to delete them.
    if (!compile(GL_VERTEX_SHADER_ARB, src.vertex, "vertex shader status", name, &t.vertex[slot])) return false;
    if (!compile(GL_FRAGMENT_SHADER_ARB, src.fragment, "fragment shader status", name, &t.fragment[slot]))
        return false;
    GLhandleARB p = gl_procs.CreateProgramObject();
    // Stored before the check for the same reason as in compile.
    t.program[slot] = p;
    if (!p) return false;
    gl_procs.AttachObject(p, t.vertex[slot]);
    gl_procs.AttachObject(p, t.fragment[slot]);
    gl_procs.LinkProgram(p);
    log_info(p, "link status", name);
    GLint ok = 0;
    gl_procs.GetObjectParameteriv(p, GL_OBJECT_LINK_STATUS_ARB, &ok);
    return ok != 0;
}

void bind_sampler(int slot, const char* sampler, int unit)
{
    // A sampler that is not an active uniform has location -1 and is left alone. Uniform1i sets
    // the current program, so the caller must make the program current first.
    GLint where = gl_procs.GetUniformLocation(shader_table.program[slot], sampler);
    if (where >= 0) gl_procs.Uniform1i(where, unit);
}

// Uniform locations of a slot, looked up on its first use.
void look_up(int slot)
{
    ShaderTable& t = shader_table;
    // Runs once per slot. reset_table clears looked_up, so a rebuilt table looks the names up
    // again.
    if (t.looked_up[slot] || !t.program[slot]) return;
    t.looked_up[slot] = true;
    GLhandleARB p = t.program[slot];
    t.nbones[slot] = gl_procs.GetUniformLocation(p, "nbones");
    t.bone_c[slot] = gl_procs.GetUniformLocation(p, "bone_c");
    t.bone_t[slot] = gl_procs.GetUniformLocation(p, "bone_t");
    t.bone_r[slot] = gl_procs.GetUniformLocation(p, "bone_r");
    // Only the two env programs declare envmat; the other slots keep -1.
    if (slot == SHADER_ENV || slot == SHADER_NORM_ENV) t.envmat[slot] = gl_procs.GetUniformLocation(p, "envmat");
}

void reset_table()
{
    ShaderTable& t = shader_table;
    // -1 means "no such uniform" and makes every Uniform call skip. Zero would be a real location.
    t = ShaderTable{};
    for (int i = 0; i < SHADER_SLOTS; i++) t.nbones[i] = t.bone_c[i] = t.bone_t[i] = t.bone_r[i] = t.envmat[i] = -1;
}

}  // namespace

const char* shader_name(int slot) { return slot >= 0 && slot < SHADER_SLOTS ? NAMES[slot] : "?"; }

int shaders_build()
{
    // Any earlier build is destroyed first, so a repeated call starts from an empty table.
    shaders_destroy();
    if (!gl_caps.context || !gl_caps.vertex_shaders || !gl_caps.fragment_shaders) return 0;
    for (int slot = 1; slot < SHADER_SLOTS; slot++) {
        if (!build_slot(slot)) {
            shaders_destroy();
            return 0;
        }
    }
    // These slots sample a normal map: tex on unit 0 and nmap on unit 1. Slots 5 and 7 also read
    // smap on unit 2.
    for (int slot : {3, 4, 5, 7}) {
        gl_procs.UseProgramObject(shader_table.program[slot]);
        bind_sampler(slot, "tex", 0);
        bind_sampler(slot, "nmap", 1);
        if (slot == 5 || slot == 7) bind_sampler(slot, "smap", 2);
    }
    // These use tex only. Slot 6 also reads the base normals on unit 1, where bind_base_normals
    // puts them.
    for (int slot : {1, 2, 6}) {
        gl_procs.UseProgramObject(shader_table.program[slot]);
        bind_sampler(slot, "tex", 0);
        if (slot == 6) bind_sampler(slot, "base", 1);
    }
    // The UseProgramObject calls above bypass shader_use, so in_use stays 0, which matches the
    // fixed pipeline restored here.
    gl_procs.UseProgramObject(0);
    shader_table.built = true;
    return 1;
}

void shaders_destroy()
{
    ShaderTable& t = shader_table;
    // Without a context or loaded entry points, only the table is reset.
    if (gl_caps.context && gl_procs.DeleteObject) {
        if (t.in_use) gl_procs.UseProgramObject(0);
        for (int slot = 1; slot < SHADER_SLOTS; slot++) {
            if (t.program[slot]) {
                if (t.vertex[slot]) gl_procs.DetachObject(t.program[slot], t.vertex[slot]);
                if (t.fragment[slot]) gl_procs.DetachObject(t.program[slot], t.fragment[slot]);
                gl_procs.DeleteObject(t.program[slot]);
            }
            if (t.vertex[slot]) gl_procs.DeleteObject(t.vertex[slot]);
            if (t.fragment[slot]) gl_procs.DeleteObject(t.fragment[slot]);
        }
    }
    reset_table();
}

void shader_use(int slot)
{
    ShaderTable& t = shader_table;
    // Asking for the slot already in use makes no call and no count. A slot that was never built
    // is refused and the previous program stays in use.
    if (slot < 0 || slot >= SHADER_SLOTS || slot == t.in_use) return;
    if (slot != 0 && !t.program[slot]) return;
    t.in_use = slot;
    // in_use and switches change even without a context, so the statistic still counts.
    t.switches++;
    if (!gl_caps.context || !gl_procs.UseProgramObject) return;
    look_up(slot);
    gl_procs.UseProgramObject(slot ? t.program[slot] : 0);
}

unsigned shader_program(int slot) { return slot >= 1 && slot < SHADER_SLOTS ? shader_table.program[slot] : 0; }

void shader_set_envmat(const float m[9])
{
    if (!shader_table.built) return;
    // shader_use makes each env program current, so UniformMatrix3fv reaches it. GL_TRUE turns the
    // row-major matrix into GL's column order.
    for (int slot : {SHADER_ENV, SHADER_NORM_ENV}) {
        shader_use(slot);
        if (shader_table.envmat[slot] >= 0) gl_procs.UniformMatrix3fv(shader_table.envmat[slot], 1, GL_TRUE, m);
    }
    // The caller ends on slot 0, so a program that was in use before must be chosen again.
    shader_use(SHADER_FIXED);
}

void shader_set_bones(int count, const float centre[][3], const float translation[][3], const float rotation[][9])
{
    ShaderTable& t = shader_table;
    int slot = t.in_use;
    // Only the program in use receives bones; slot 0 has no uniforms.
    if (slot == 0 || !t.built) return;
    look_up(slot);
    // A count of 20 becomes 10 and a negative count becomes 0. With nbones 0 the vertex stage
    // skips skinning, so the arrays are not sent.
    if (count > SHADER_MAX_BONES) count = SHADER_MAX_BONES;
    if (count < 0) count = 0;
    if (t.nbones[slot] >= 0) gl_procs.Uniform1i(t.nbones[slot], count);
    if (count == 0) return;
    if (t.bone_c[slot] >= 0) gl_procs.Uniform3fv(t.bone_c[slot], count, &centre[0][0]);
    if (t.bone_t[slot] >= 0) gl_procs.Uniform3fv(t.bone_t[slot], count, &translation[0][0]);
    if (t.bone_r[slot] >= 0) gl_procs.UniformMatrix3fv(t.bone_r[slot], count, GL_TRUE, &rotation[0][0]);
}
