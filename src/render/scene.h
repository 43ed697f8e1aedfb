// The scene: every view of the race world is one scene_render with a camera. It draws, in an order the
// depth and blending set-up relies on, the sky, the ground, the opaque riders, the statues, the
// billboards, the translucent riders and the lens flares, after bringing the flaggers up to date.
#pragma once

#include <cstdint>

#include "common/sim.h"

struct Camera;

// What the scene reads of the settings (filled by the application from its configuration).
struct SceneSettings {
    bool hide_rider = false;             // "hide_rider": the first-person rider is not drawn
    float ghost_fade_distance = 10;      // "ghost_fade_distance", 0..40
    bool lens_flare = true;              // "lens_flare"
    int billboard_lookahead = 8;         // "billboard_optimize_lookahead"
    float model_detail = 50;             // "model_detail": statues are culled by distance at 10 or less
    bool fugly = false;                  // "--fugly": a plain cleared background, no sky box
    bool online = false;                 // connected to a server: ghosts do not fade
    int local_slot = MAX_RIDERS;         // the local player's slot online
};
extern SceneSettings scene_settings;

// What the scene needs of the other drawing modules; each may be null (that step is left out).
struct SceneHooks {
    // Whether a rider is neither drawn nor heard at the current step.
    bool (*rider_hidden)(int slot);
};
extern SceneHooks scene_hooks;

// Counters of the last frame (reset at the start of every scene_render); the HUD keeps their maxima.
struct SceneStats {
    int64_t polygons;
    int billboards;
    int texture_changes;
    int shader_changes;
    int statues_drawn;       // statues that reached model_draw
    int riders_drawn;
    int64_t draw_calls;      // model chunks, billboard batches and sky faces handed to the driver
};
extern SceneStats scene_stats;

// The projection of the last frame (projection_set's): half-width and half-height factors on the plane
// at distance 1, the frame size and the depth planes.
struct SceneProjection {
    float hw, hh;
    int width, height;
    float near_plane, far_plane;
};
extern SceneProjection scene_projection;

// The listener of the engine sounds: the last camera and its velocity.
struct SceneListener {
    float position[3];
    float axes[3][3];
    float velocity[3];
};
extern SceneListener scene_listener;

// Opacity of every rider slot for this frame: 1 ordinary, 0 not seen, in between a fading ghost.
extern float rider_opacity[MAX_RIDERS];

// A ghost's opacity at distance d from the local rider with fade distance D.
float ghost_opacity(float d, float D);
// Recomputes rider_opacity for the current rider table.
void rider_opacity_update();

// Draws one frame of the world for the camera into a width x height frame. Leaves the modelview at
// identity, the depth function at always-pass and fog off.
void scene_render(const Camera& camera, int width, int height);

// Whether a sphere at centre with radius may be seen by the camera of the last scene_render (the
// statues and bikes outside the view cost no draw call).
bool scene_sphere_visible(const float centre[3], float radius);
