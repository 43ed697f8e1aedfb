/*
 * Builds the text of model and collision-shape fixture files from in-memory chunks and spheres.
 * jm_text writes each chunk as a count line, then one line per vertex, then one line per triangle;
 * from version 1 on it adds a header and per-chunk material values. shp_text writes a sphere
 * count, then one line per sphere. Every number goes through append.
 */
#include "support/model_fixture.h"

#include <cstdio>

namespace {

void append(std::string* out, const char* format, double value)
{
    char buf[64];
    // "%g" keeps the text short: 1.0f prints as "1" and 0.5 as "0.5".
    snprintf(buf, sizeof buf, format, value);
    *out += buf;
}

}  // namespace

FixtureChunk fixture_square(float y, float size)
{
    FixtureChunk c;
    c.vertices = {{{0, y, 0}, {0, 1, 0}, {0, 0}, {}},
                  {{size, y, 0}, {0, 1, 0}, {1, 0}, {}},
                  {{size, y, size}, {0, 1, 0}, {1, 1}, {}},
                  {{0, y, size}, {0, 1, 0}, {0, 1}, {}}};
    // Both triangles share the diagonal from vertex 0 to vertex 2.
    c.triangles = {{0, 2, 1}, {0, 3, 2}};
    return c;
}

std::string jm_text(int version, const std::vector<FixtureChunk>& chunks, int bones, const char* word)
{
    std::string out;
    if (version == 1) out += "JM1\n";
    if (version == 2) out += "JM2\n" + std::to_string(bones) + " " + word + "\n";
    for (const FixtureChunk& c : chunks) {
        if (version == 0) {
            out += std::to_string(c.vertices.size()) + " " + std::to_string(c.triangles.size()) + "\n";
        } else {
            // Versions 1 and 2 put shininess, reflectivity and the three colour channels ahead of
            // the counts, on the same line.
            for (float v : {c.shininess, c.reflectivity, c.colour[0], c.colour[1], c.colour[2]}) append(&out, "%g ", v);
            out += std::to_string(c.vertices.size()) + " " + std::to_string(c.triangles.size()) + "\n";
        }
        for (const FixtureVertex& v : c.vertices) {
            for (float x : v.position) append(&out, "%g ", x);
            for (float x : v.normal) append(&out, "%g ", x);
            append(&out, "%g ", v.uv[0]);
            append(&out, "%g", v.uv[1]);
            if (version == 2)
                for (int b = 0; b < bones; b++) append(&out, " %g", b < int(v.weights.size()) ? v.weights[size_t(b)] : 0.0);
            out += "\n";
        }
        for (const std::array<int, 3>& t : c.triangles)
            out += std::to_string(t[0]) + " " + std::to_string(t[1]) + " " + std::to_string(t[2]) + "\n";
        // Version 0 holds a single chunk, so later chunks are dropped.
        if (version == 0) break;
    }
    return out;
}

std::string shp_text(const std::vector<FixtureSphere>& spheres)
{
    std::string out = std::to_string(spheres.size()) + "\n";
    for (const FixtureSphere& s : spheres) {
        for (float x : s.centre) append(&out, "%g ", x);
        append(&out, "%g ", s.radius);
        append(&out, "%g ", s.friction);
        append(&out, "%g ", s.stiffness);
        append(&out, "%g\n", s.damping);
    }
    return out;
}
