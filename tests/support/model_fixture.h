// Writers for small model (".jm", versions 0, 1 and 2) and collision-shape (".shp") fixtures.
#pragma once

#include <array>
#include <string>
#include <vector>

struct FixtureVertex {
    float position[3];
    float normal[3];
    float uv[2];                  // as stored in the file (v not yet flipped)
    std::vector<float> weights;   // one per bone, version 2 only
};

struct FixtureChunk {
    float shininess = 32;
    float reflectivity = 1;
    float colour[3] = {1, 1, 1};
    std::vector<FixtureVertex> vertices;
    std::vector<std::array<int, 3>> triangles;
};

struct FixtureSphere {
    float centre[3];
    float radius, friction, stiffness, damping;
};

// A unit square in the x-z plane at height y, normal up, u along x and v along z, two triangles.
FixtureChunk fixture_square(float y = 0, float size = 1);

// Version 0 writes the first chunk only; version 2 writes the bone count and word, then each
// vertex's weights (missing weights are written as 0).
std::string jm_text(int version, const std::vector<FixtureChunk>& chunks, int bones = 0,
                    const char* word = "skeleton");
std::string shp_text(const std::vector<FixtureSphere>& spheres);
