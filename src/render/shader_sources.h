// The GLSL text of the seven programs (vertex and fragment source per slot 1..7).
#pragma once

struct ShaderSource {
    const char* vertex;
    const char* fragment;
};
// Slot 1..7; slot 0 has no sources.
ShaderSource shader_source(int slot);
