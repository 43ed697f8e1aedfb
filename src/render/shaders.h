// The seven GLSL programs (ARB shader objects) that light models per pixel and compose and light the
// ground, with the program table: slot 0 is the fixed-function pipeline, slots 1-7 the programs.
// Shader lighting is all or nothing: shaders_build keeps every program or none.
#pragma once

enum ShaderSlot {
    SHADER_FIXED = 0,
    SHADER_LIT = 1,               // textured models lit per pixel
    SHADER_ENV = 2,               // environment-mapped (chrome) models
    SHADER_NORM_LIT = 3,          // models with a normal map
    SHADER_NORM_ENV = 4,          // environment mapping with a normal map
    SHADER_NORM_SPEC_LIT = 5,     // models with normal and specular maps
    SHADER_TERRAIN_NORMALS = 6,   // composing the ground's normal texture
    SHADER_TERRAIN = 7,           // the ground with per-pixel light
    SHADER_SLOTS = 8
};

constexpr int SHADER_MAX_BONES = 10;

struct ShaderTable {
    unsigned program[SHADER_SLOTS];
    unsigned vertex[SHADER_SLOTS];
    unsigned fragment[SHADER_SLOTS];
    int nbones[SHADER_SLOTS], bone_c[SHADER_SLOTS], bone_t[SHADER_SLOTS], bone_r[SHADER_SLOTS];
    int envmat[SHADER_SLOTS];
    bool looked_up[SHADER_SLOTS];
    int in_use;                   // the slot in use
    int switches;                 // program switches (a render statistic)
    bool built;
};
extern ShaderTable shader_table;

// The program's name ("lit" ... "terrain"); "fixed" for slot 0.
const char* shader_name(int slot);
// Compiles and links all seven programs (needs both shader extensions); 1, or 0 after deleting every
// program and shader object built so far. Info logs go to the log as "%s for %s:\n%s\n".
int shaders_build();
// Detaches and deletes every program and shader object.
void shaders_destroy();
// Switches to the slot (0..7) only when it differs from the slot in use, and counts the switch.
void shader_use(int slot);
// Slot 1..7 -> the program handle (0 when not built).
unsigned shader_program(int slot);
// The environment matrix (3 x 3 row-major, passed transposed) for slots 2 and 4; back to slot 0 after.
void shader_set_envmat(const float m[9]);
// Bone count, centres, translations and rotations (row-major 3 x 3) for the slot in use (not slot 0).
void shader_set_bones(int count, const float centre[][3], const float translation[][3], const float rotation[][9]);
