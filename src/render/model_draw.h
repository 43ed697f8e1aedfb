// Drawing models: the level of detail for the view, the lit pass (ordinary and self-coloured chunks)
// and the environment pass (chrome chunks), with CPU skinning for skinned chunks. GL calls are made
// only when a context exists; without one the level choice, skinning and statistics still run.
#pragma once

#include <cstdint>

struct Model;

constexpr int MODEL_DRAW_MAX_BONES = 10;

// Skinning data: a vertex weighted to bone i moves to rotation[i] * (vertex - centre[i]) +
// translation[i]. Rotations are row-major 3 x 3. Influences of bones at or beyond count are ignored.
struct ModelBones {
    int count = 0;
    float centre[MODEL_DRAW_MAX_BONES][3];
    float translation[MODEL_DRAW_MAX_BONES][3];
    float rotation[MODEL_DRAW_MAX_BONES][9];
};

// Where the model stands and where the camera is, in world coordinates. rotation (row-major 3 x 3)
// turns the model's rigid coordinates into world directions; skinned vertices are already in world
// coordinates.
struct ModelView {
    double camera[3];
    double position[3];
    double rotation[9];
};

enum ModelPass { MODEL_PASS_LIT, MODEL_PASS_ENVIRONMENT };

// Counts of the chunks drawn, for the render statistics; the caller resets them.
struct ModelDrawStats {
    int64_t vertices = 0;
    int64_t triangles = 0;
    int64_t draw_calls = 0;     // chunks handed to the driver (display list calls or arrays)
};
extern ModelDrawStats model_draw_stats;

// Draws the level of model chosen for the distance from view->position to view->camera. bones may
// be null for rigid models (skinned chunks are then drawn in their rest pose).
void model_draw(Model* model, const ModelView* view, const ModelBones* bones, ModelPass pass);

// The GL state of a lit pass over models: lighting and light 0 on, material diffuse (1, 1, 1, alpha),
// blending with source alpha, texturing with modulate.
void model_lit_state(float alpha);

// Multiplies the GL modelview matrix by the view's position and rotation (pushed first), and pops it.
// Rigid models are drawn in their own coordinates between the two.
void model_matrix_push(const ModelView* view);
void model_matrix_pop();
// The largest distance of a vertex of the model (its first level, drawn positions) from its origin.
float model_radius(const Model* model);

// CPU skinning of every skinned chunk of model into its drawn positions, normals and tangents.
void model_skin(Model* model, const ModelBones* bones);
// Reflection texture coordinates of a chrome chunk's vertices (as the "env" program computes them).
void model_env_coords(Model* model, const ModelView* view);
