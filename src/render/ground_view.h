// One view of the ground alone: projection, camera, light and fog, then the terrain renderer's
// update and draw. The frame loop's views and lmshot use it until the whole scene is drawn.
#pragma once

struct Terrain;

// A camera: position, and axes as the columns right, up and back (the camera looks along -back).
struct GroundCamera {
    float position[3];
    float axes[9];          // row-major 3 x 3; column 0 right, 1 up, 2 back
    float fov;              // degrees, horizontal for a 4:3 picture
};

// The camera at (x, y, z) looking along yaw and pitch (radians) as the trackside cameras do: the view
// direction is (sin yaw * cos pitch, sin pitch, cos yaw * cos pitch), so yaw 0 looks south (+z).
GroundCamera ground_camera_look(float x, float y, float z, float yaw, float pitch, float fov);
// The camera at eye looking at target with world up.
GroundCamera ground_camera_at(const float eye[3], const float target[3], float fov);

// Clears the frame to the sky colour and draws the ground of t seen by the camera into a
// width x height view. Leaves the modelview matrix at identity and the depth function at always.
void ground_view_render(Terrain* t, const GroundCamera& camera, int width, int height);
