// Models (".jm" files): meshes in chunks with lit, chrome (environment-mapped) and self-coloured
// materials, optional per-vertex bone weights for skinning, distance levels of detail ("_lod" files),
// per-vertex tangents for normal maps, and the model cache with generations. Drawing is in
// render/model_draw.h, collision shapes in content/shape.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DataFile;

constexpr float MODEL_CHROME = -1.0f;          // shininess of an environment-mapped chunk
constexpr float MODEL_SELF_COLOURED = -2.0f;   // shininess of a chunk lit only by its own colour
constexpr int MODEL_MAX_VERTICES = 1 << 22;    // per chunk; larger counts are rejected as corrupt
constexpr int MODEL_MAX_TRIANGLES = 1 << 22;   // per chunk
constexpr int MODEL_MAX_BONES = 256;           // bone count of a skinned file

// One mesh chunk. Arrays are laid out for OpenGL vertex arrays: 3 floats per position, normal and
// tangent, 2 per texture coordinate, 4 weights and 4 bone indices per vertex when skinned.
struct ModelChunk {
    float shininess = 32;             // specular exponent, or MODEL_CHROME / MODEL_SELF_COLOURED
    float reflectivity = 1;           // chrome and self-coloured chunks: the header's second number
    float colour[3] = {1, 1, 1};      // specular colour, chrome tint or self colour
    int vertex_count = 0;
    int triangle_count = 0;
    std::vector<float> positions;     // the drawn positions (overwritten by CPU skinning)
    std::vector<float> normals;       // the drawn normals
    std::vector<float> uvs;           // v already flipped to 1 - v of the file
    std::vector<float> tangents;      // unit, perpendicular to the normal
    std::vector<uint32_t> triangles;  // 3 vertex indices each, all valid and non-degenerate
    // Skinning (empty unless the file has bones and this chunk's vertices carry weights).
    std::vector<float> weights;       // 4 per vertex, summing to 1
    std::vector<int16_t> bones;       // 4 per vertex, 0..bone_count-1
    std::vector<float> rest_positions;
    std::vector<float> rest_normals;
    std::vector<float> rest_tangents;
    std::vector<float> env_uvs;       // chrome chunks: reflection texture coordinates of the last draw
    unsigned display_list = 0;        // compiled on first draw with a GL context (rigid chunks only)
};

struct Model;

// A further level of detail: drawn from switch_distance (2^N for a "_lodN" file) on.
struct ModelLevel {
    double switch_distance;
    Model* model;                     // owned by the base model
};

struct Model {
    std::string name;                 // the name it was requested by
    std::vector<ModelChunk> chunks;   // drawn in order; chrome chunks come last
    int generation = 0;               // cache generation of its last request (0 = permanent)
    std::vector<ModelLevel> levels;   // ordered by switch distance
    bool has_chrome = false;
    bool skinned = false;             // some chunk carries bone weights
    int bone_count = 0;               // B of a version-2 file
    std::string bone_word;            // the word after B in a version-2 file
    double texture_density = 0;       // largest |du| / length and |dv| / length over edges >= 1/16
};

// Reading one file. model_read parses a ".jm" stream; name is used in messages. Returns null when
// the header is missing or malformed (every problem is logged). A chunk that cannot be read ends the
// chunk list, keeping the chunks before it. Triangles with an index out of range or a squared edge
// cross product below 2^-80 are dropped and counted ("%d degenerate triangles deleted in %.100s").
Model* model_read(DataFile* f, const char* name);
Model* model_load(const char* name);          // opens name through the data layer; null when missing
void model_free(Model* model);                // frees the model, its levels and display lists

// Computed after reading (exposed for tests and tools).
void model_compute_tangents(ModelChunk* chunk);
double model_texture_density(const Model* model);

// The cache, keyed by the requested name. model_get: an exact hit (its generation refreshed), else a
// hit ignoring letter case ("Warning: case mismatch on '%.900s'"), else load, add the level-of-detail
// files (names beginning "<stem>_lod<N>" in the data file list) and cache. Null when the file is
// missing or malformed.
Model* model_get(const char* name);

enum ModelSweep { MODEL_SWEEP_STALE, MODEL_SWEEP_ALL };
// STALE frees models of older generations (generation 0 is permanent), reporting "deleting model
// %.900s" with "--debug"; ALL frees every model (shutdown).
void model_sweep(ModelSweep which);
// Generations: models first requested in generation 0 are permanent; the track loading advances the
// generation before every track load.
void model_generation_advance();
int model_generation();
int model_count();                            // models in the cache (levels not counted)

// Level of detail. Adds the "_lod" files next to a model requested by an "@" name.
void model_add_levels(Model* model, const char* name);
// The level drawn at view distance d with the "--lod-scale" s and "--lod-bias" b of render_settings:
// step to the next level while its distance minus b is not positive or d * s reaches it.
const Model* model_choose_level(const Model* model, double distance);

// Writes the model as a POV-Ray "union" of one "mesh2" per chunk. When declare_name is given the
// union is written as "#declare <name> = union {...}". Returns 0, or -1 when writing failed.
int model_export_pov(const Model* model, DataFile* out, const char* declare_name);
