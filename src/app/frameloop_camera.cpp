#include "app/frameloop_camera.h"

#include <algorithm>
#include <cmath>

#include "app/cmdline.h"
#include "app/frameloop.h"
#include "app/settings.h"
#include "content/terrain.h"
#include "content/track.h"
#include "content/track_objects.h"
#include "physics/bike.h"
#include "race/riders.h"
#include "render/ground_view.h"

CameraSettings camera_settings;

float ground_average_height(const Terrain* t, float x, float z, float r)
{
    if (!t || t->points_per_side <= 0 || t->spacing <= 0) return 0;
    const float s = t->spacing, reach = r + s;
    const int last = t->points_per_side - 1;
    int c0 = std::max(0, int(std::floor((x - reach) / s))), c1 = std::min(last, int(std::ceil((x + reach) / s)));
    int r0 = std::max(0, int(std::floor((z - reach) / s))), r1 = std::min(last, int(std::ceil((z + reach) / s)));
    double sum = 0, weight = 0;
    for (int row = r0; row <= r1; row++)
        for (int column = c0; column <= c1; column++) {
            float d = std::hypot(column * s - x, row * s - z);
            float w = d <= r ? 1.0f : std::max(0.0f, 1.0f - (d - r) / s);
            if (w <= 0) continue;
            sum += double(w) * t->heights[size_t(row) * size_t(t->points_per_side) + size_t(column)];
            weight += w;
        }
    return weight > 0 ? float(sum / weight) : terrain_height_at(t, x, z);
}

bool chase_camera(ChaseCamera* out)
{
    if (watched_rider < 0 || watched_rider >= MAX_RIDERS) return false;
    const Rider& rider = rider_table[watched_rider];
    if (!rider.bike) return false;
    dBodyID frame = rider.bike->bodies[BODY_FRAME];
    const float* c = startup_options.chase_center;
    dVector3 target;
    dBodyGetRelPointPos(frame, c[0], c[1], c[2], target);
    float dir[3], distance, height;
    if (rider.kind == RIDER_HUMAN) {
        const dReal* R = dBodyGetRotation(frame);
        const dReal* v = dBodyGetLinearVel(frame);
        float fx = float(-R[2]), fz = float(-R[10]);   // forward: the negative body z axis, level
        float f = std::hypot(fx, fz);
        if (f > 0) fx /= f, fz /= f;
        float vx = float(v[0]), vz = float(v[2]);
        float speed2 = vx * vx + vz * vz;
        dir[0] = fx;
        dir[2] = fz;
        if (!camera_settings.rigid_camera) {
            if (speed2 >= 900) {
                dir[0] = vx, dir[2] = vz;
            } else {
                float t = std::clamp((std::sqrt(speed2) - 10) * 0.05f, 0.0f, 1.0f);
                dir[0] = fx + (vx - fx) * t;
                dir[2] = fz + (vz - fz) * t;
            }
        }
        dir[0] = -dir[0], dir[2] = -dir[2];   // the camera sits behind
        distance = camera_settings.third_person_distance;
        height = camera_settings.third_person_height;
    } else {
        dir[0] = std::sin(frame_loop.orbit_angle);
        dir[2] = std::cos(frame_loop.orbit_angle);
        distance = frame_loop.orbit_distance;
        height = frame_loop.orbit_height;
    }
    dir[1] = 0;
    float len = std::hypot(dir[0], dir[2]);
    if (len > 0) dir[0] /= len, dir[2] /= len;
    for (int k = 0; k < 3; k++) out->target[k] = float(target[k]);
    out->position[0] = out->target[0] + dir[0] * distance;
    out->position[2] = out->target[2] + dir[2] * distance;
    out->position[1] = out->target[1] + height;
    if (track.terrain)
        out->position[1] = std::max(out->position[1],
                                    ground_average_height(track.terrain, out->position[0], out->position[2], 10) + 5);
    return true;
}

bool view_ground_camera(int view_mode, GroundCamera* out)
{
    const Terrain* t = track.terrain;
    if (!t) return false;
    const float fov = float(settings.fov);
    const Rider* rider = watched_rider >= 0 && watched_rider < MAX_RIDERS ? &rider_table[watched_rider] : nullptr;
    const Bike* bike = rider ? rider->bike : nullptr;
    if (view_mode == VIEW_RIDER && bike) {
        // The rider's eyes: the chase centre on the frame, looking along the bike.
        dBodyID frame = bike->bodies[BODY_FRAME];
        const float* c = startup_options.chase_center;
        dVector3 eye, ahead;
        dBodyGetRelPointPos(frame, c[0], c[1], c[2], eye);
        dBodyGetRelPointPos(frame, c[0], c[1], c[2] - 10, ahead);
        float e[3] = {float(eye[0]), float(eye[1]), float(eye[2])};
        float a[3] = {float(ahead[0]), float(ahead[1]), float(ahead[2])};
        *out = ground_camera_at(e, a, fov);
        return true;
    }
    ChaseCamera chase;
    if ((view_mode == VIEW_CHASE || view_mode == VIEW_EDITOR || view_mode == VIEW_RIDER) && chase_camera(&chase)) {
        *out = ground_camera_at(chase.position, chase.target, fov);
        return true;
    }
    // Trackside: the selected camera (else the first, else high over the field) looking at the
    // watched bike, or at the middle of the field without one.
    float target[3] = {t->extent / 2, 0, t->extent / 2};
    target[1] = terrain_height_at(t, target[0], target[2]);
    if (bike) {
        const dReal* p = dBodyGetPosition(bike->bodies[BODY_FRAME]);
        for (int k = 0; k < 3; k++) target[k] = float(p[k]);
    }
    const std::vector<TrackCamera>& cameras = track_objects.cameras;
    float eye[3];
    if (!cameras.empty()) {
        const TrackCamera& c = cameras[size_t(std::clamp(frame_loop.selected_camera, 0, int(cameras.size()) - 1))];
        eye[0] = c.x, eye[1] = c.y, eye[2] = c.z;
        *out = ground_camera_at(eye, target, c.fov > 0 ? c.fov : fov);
        return true;
    }
    eye[0] = target[0], eye[1] = target[1] + t->extent / 4, eye[2] = target[2] + t->extent / 4;
    *out = ground_camera_at(eye, target, fov);
    return true;
}
