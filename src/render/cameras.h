// The cameras of the views: the first-person rider camera, the look-at camera, the trackside cameras
// with their aiming and auto-fov, and the key-frame camera path. Each fills a Camera for scene_render.
#pragma once

#include <vector>

struct Bike;

// What every view passes to scene_render. axes[0], axes[1], axes[2] are the camera's right, up and
// back directions in world coordinates (the columns of its rotation); it looks along -back.
struct Camera {
    float position[3];
    float axes[3][3];
    float fov;                    // degrees
    int first_person_rider;       // the rider slot whose eyes the camera is, or -1
    float listener_velocity[3];   // for the engine sounds' listener
};

// The first-person settings of the rider view (from the configuration).
struct RiderViewSettings {
    float height = 0;    // "first_person_height", 0..1
    float angle = 0;     // "first_person_angle", degrees 0..40; positive looks down
    float fov = 110;     // "fov"
};
extern RiderViewSettings rider_view_settings;

// The eye of the bike's rider body, turned down by the 1st-person angle; first_person_rider = slot.
void camera_rider(const Bike* bike, int slot, Camera* out);
// At eye looking at target with world up; first_person_rider -1, no velocity.
void camera_look_at(const float eye[3], const float target[3], float fov, Camera* out);

// A trackside camera's aiming state (also the free camera's).
struct TrackCameraState {
    float position[3];
    float yaw, pitch;              // view direction (sin yaw cos pitch, sin pitch, cos yaw cos pitch)
    float yaw_rate, pitch_rate;    // radians per second
    float fov;                     // degrees
    float autofov_size;            // 0: the fov stays as set
};
// The cameras of the loaded track (rebuilt from track_objects.cameras when that table changes) and
// the free camera.
TrackCameraState* track_camera_state(int index);   // null when index is outside the table
int track_camera_count();
extern TrackCameraState free_camera;

// One simulation step of a camera's aim. auto_aim follows the target at target moving with velocity;
// manual aim turns with steer (yaw) and shift (pitch). cut: the camera has just been switched to.
void track_camera_aim(TrackCameraState* cam, bool auto_aim, float steer, float shift, const float target[3],
                      const float velocity[3], bool cut);
// The camera of a trackside record: axes from yaw and pitch, its fov, no rider.
void camera_from_track(const TrackCameraState* cam, Camera* out);

// The key-frame camera path (frames in ascending step order; the console records them).
struct KeyFrame {
    float position[3];
    float orientation[4];   // unit quaternion (x, y, z, w)
    float fov;
    int step;
};
struct KeyCamera {
    std::vector<KeyFrame> frames;
    bool active = false;
};
extern KeyCamera key_camera;
// The camera at race step; false when there are no key frames.
bool key_camera_pose(const KeyCamera& keys, int race_step, Camera* out);
// Key camera files: one line per frame, "%.4f %.4f %.4f %.4f %.4f %.4f %.4f %.2f %d" (position,
// quaternion x y z w, fov, step). Reading empties the frames and keeps every line that reads whole, in
// file order, up to the first that does not (false then, and false when the file does not open).
bool key_camera_read(KeyCamera* keys, const char* data_name);
// Written beside the name and moved over it when complete; false when it could not be.
bool key_camera_write(const KeyCamera& keys, const char* data_name);
