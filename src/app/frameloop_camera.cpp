/*
 * Places the cameras of the frame loop each step and draws the view the loop selects. chase_camera
 * reads the watched rider's frame body from the physics world and puts the camera behind it (or on
 * an orbit for riders that are not the local player). frame_aim_camera keeps file-local state: the
 * camera aimed at the last step, so that a change of camera reaches track_camera_aim as a cut, and
 * whether the free camera has been placed. ground_average_height keeps both the chase and the free
 * camera above a smoothed ground, and scene_settings_apply copies the configuration into the
 * settings that chase_camera and the scene read.
 */
#include "app/frameloop_camera.h"

#include <algorithm>
#include <cmath>

#include <ode/ode.h>

#include "app/cmdline.h"
#include "app/frameloop.h"
#include "app/settings.h"
#include "content/terrain.h"
#include "content/track.h"
#include "content/track_objects.h"
#include "physics/bike.h"
#include "race/gate_sequence.h"
#include "race/riders.h"
#include "render/cameras.h"
#include "render/hud.h"
#include "render/scene.h"
#include "render/views.h"

CameraSettings camera_settings;

float ground_average_height(const Terrain* t, float x, float z, float r)
{
    // A missing terrain, or one with no grid points or no spacing, reads as height 0.
    if (!t || t->points_per_side <= 0 || t->spacing <= 0) return 0;
    const float s = t->spacing, reach = r + s;
    const int last = t->points_per_side - 1;
    // The index box that can hold points within r + s, clamped to the grid; a point far outside
    // the grid leaves c0 > c1 or r0 > r1, so the loops run zero times.
    int c0 = std::max(0, int(std::floor((x - reach) / s))), c1 = std::min(last, int(std::ceil((x + reach) / s)));
    int r0 = std::max(0, int(std::floor((z - reach) / s))), r1 = std::min(last, int(std::ceil((z + reach) / s)));
    double sum = 0, weight = 0;
    for (int row = r0; row <= r1; row++)
        for (int column = c0; column <= c1; column++) {
            float d = std::hypot(column * s - x, row * s - z);
            // With s = 2 and r = 10, a point 11 away weighs 1 - (11 - 10) / 2 = 0.5 and one 12 or
            // more away weighs 0 and is skipped.
            float w = d <= r ? 1.0f : std::max(0.0f, 1.0f - (d - r) / s);
            if (w <= 0) continue;
            // Heights are row-major, row along z and column along x; the sums are kept in double.
            sum += double(w) * t->heights[size_t(row) * size_t(t->points_per_side) + size_t(column)];
            weight += w;
        }
    // When no grid point weighed anything, the single interpolated height at (x, z) is used.
    return weight > 0 ? float(sum / weight) : terrain_height_at(t, x, z);
}

bool chase_camera(ChaseCamera* out)
{
    // An out-of-range watched rider, like one without a bike, gives no chase camera.
    if (watched_rider < 0 || watched_rider >= MAX_RIDERS) return false;
    const Rider& rider = rider_table[watched_rider];
    if (!rider.bike) return false;
    dBodyID frame = rider.bike->bodies[BODY_FRAME];
    const float* c = startup_options.chase_center;
    dVector3 target;
    // The chase centre from the command line is in the frame body's coordinates and is turned into
    // a world point.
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
            // At 30 or more horizontal speed the camera follows the velocity alone; below that t
            // blends from the facing at 10 (t = 0) to the velocity at 30 (t = 1), e.g. speed 20
            // gives t = 0.5. The blend mixes a unit vector with a raw velocity; the normalising
            // below makes the result a direction.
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
        // Other riders are orbited: angle 0 puts the camera on the target's +z side.
        dir[0] = std::sin(frame_loop.orbit_angle);
        dir[2] = std::cos(frame_loop.orbit_angle);
        distance = frame_loop.orbit_distance;
        height = frame_loop.orbit_height;
    }
    dir[1] = 0;
    float len = std::hypot(dir[0], dir[2]);
    // A zero horizontal direction is left zero, so the camera sits straight above the target.
    if (len > 0) dir[0] /= len, dir[2] /= len;
    for (int k = 0; k < 3; k++) out->target[k] = float(target[k]);
    out->position[0] = out->target[0] + dir[0] * distance;
    out->position[2] = out->target[2] + dir[2] * distance;
    out->position[1] = out->target[1] + height;
    // The camera stays at least 5 above the ground averaged over a radius of 10 around it.
    if (track.terrain)
        out->position[1] = std::max(out->position[1],
                                    ground_average_height(track.terrain, out->position[0], out->position[2], 10) + 5);
    return true;
}

namespace {

int aimed_camera = -2;   // the camera aimed at the last step (-1 the free camera, -2 none yet)
bool free_camera_placed = false;

}  // namespace

int section_camera(const Bike* bike)
{
    const TimingData& t = track_objects.timing;
    int g = bike->gate_progress;
    // Gate progress past the first lap is folded into one normal lap: first_lap_count 20,
    // normal_lap_count 15 and g = 40 give 20 + 20 % 15 = 25. A track with no normal lap uses gate
    // 0.
    if (t.normal_lap_count == 0) g = 0;
    else if (g >= t.first_lap_count) g = t.first_lap_count + (g - t.first_lap_count) % t.normal_lap_count;
    int c = gate_checkpoint(g);
    // Checkpoints outside 0..255 have no entry in camera_for_gate and give -1.
    return c >= 0 && c < 256 ? track_objects.camera_for_gate[c] : -1;
}

void frame_aim_camera()
{
    FrameLoop& f = frame_loop;
    // Leaving the trackside view forgets the aimed camera, so coming back is always a cut.
    if (f.view_mode != VIEW_TRACK_CAMERA) {
        aimed_camera = -2;
        return;
    }
    const Rider* r = watched_rider >= 0 && watched_rider < MAX_RIDERS ? &rider_table[watched_rider] : nullptr;
    const Bike* bike = r ? r->bike : nullptr;
    bool follow = f.auto_camera || (r && r->kind == RIDER_HUMAN);
    // An explicit camera choice (camera_chosen) stops the automatic switching, and so does a track
    // without cameras.
    if (bike && follow && !f.camera_chosen && track_camera_count() > 0) {
        int c = section_camera(bike);
        if (c >= 0 && c < track_camera_count()) f.selected_camera = c;
    }
    TrackCameraState* cam = track_camera_state(f.selected_camera);
    int which = cam ? f.selected_camera : -1;
    // A selected index that is not a track camera falls to the free camera; its field of view
    // follows the setting every step, and it is set 5 above the bike only the first time a bike is
    // there.
    if (!cam) {
        cam = &free_camera;
        cam->fov = float(settings.fov);
        if (!free_camera_placed && bike) {
            const dReal* p = dBodyGetPosition(bike->bodies[BODY_FRAME]);
            cam->position[0] = float(p[0]), cam->position[1] = float(p[1]) + 5, cam->position[2] = float(p[2]);
            free_camera_placed = true;
        }
    }
    // The first step after a reset compares against -2, so it is a cut too.
    bool cut = which != aimed_camera;
    aimed_camera = which;
    float target[3] = {0, 0, 0}, velocity[3] = {0, 0, 0};
    if (bike) {
        const dReal* p = dBodyGetPosition(bike->bodies[BODY_FRAME]);
        const dReal* v = dBodyGetLinearVel(bike->bodies[BODY_FRAME]);
        for (int k = 0; k < 3; k++) {
            target[k] = float(p[k]);
            // Paused, the camera is handed no velocity, so it does not lead a bike that is not
            // moving.
            velocity[k] = f.paused ? 0.0f : float(v[k]);
        }
    }
    const float* in = f.control_inputs;
    bool human = r && r->kind == RIDER_HUMAN;
    // Steer and shift turn the camera only when the watched rider is not the local player, whose
    // inputs ride the bike.
    track_camera_aim(cam, follow && bike, human ? 0.0f : in[INPUT_STEER], human ? 0.0f : in[INPUT_SHIFT], target,
                     velocity, cut);
    // The free camera flies along its view direction, speed times SIM_STEP a step, and stays at
    // least 2 above the averaged ground.
    if (cam == &free_camera && std::fabs(f.free_camera_speed) > 0.0001f) {
        float step = f.free_camera_speed * float(SIM_STEP);
        cam->position[0] += step * std::sin(cam->yaw) * std::cos(cam->pitch);
        cam->position[1] += step * std::sin(cam->pitch);
        cam->position[2] += step * std::cos(cam->yaw) * std::cos(cam->pitch);
        if (track.terrain)
            cam->position[1] = std::max(cam->position[1],
                                        ground_average_height(track.terrain, cam->position[0], cam->position[2], 10) + 2);
    }
}

bool frame_draw_view(int width, int height)
{
    // Without terrain no view draws, whatever the mode.
    if (!track.terrain) return false;
    switch (frame_loop.view_mode) {
    case VIEW_RIDER:
        if (watched_rider < 0 || watched_rider >= MAX_RIDERS || !rider_table[watched_rider].bike) return false;
        view_rider(watched_rider, width, height, startup_options.print_orientation);
        return true;
    case VIEW_CHASE: {
        ChaseCamera c;
        if (!chase_camera(&c)) return false;
        view_look_at(c.position, c.target, float(settings.fov), width, height);
        return true;
    }
    case VIEW_TRACK_CAMERA:
        // The trackside view's result tells the head-up display to place its text below the
        // ticker.
        hud_options.below_ticker = view_track_camera(frame_loop.selected_camera, width, height);
        return true;
    default: return false;
    }
}

void scene_settings_apply()
{
    scene_settings.hide_rider = settings.hide_rider != 0;
    scene_settings.ghost_fade_distance = float(settings.ghost_fade_distance);
    scene_settings.lens_flare = settings.lens_flare != 0;
    scene_settings.billboard_lookahead = settings.billboard_optimize_lookahead;
    scene_settings.model_detail = float(settings.model_detail);
    scene_settings.fugly = startup_options.fugly;
    scene_settings.online = startup_options.connect;
    rider_view_settings.height = float(settings.first_person_height);
    rider_view_settings.angle = float(settings.first_person_angle);
    rider_view_settings.fov = float(settings.fov);
    camera_settings.rigid_camera = settings.rigid_camera != 0;
    camera_settings.third_person_distance = float(settings.third_person_distance);
    camera_settings.third_person_height = float(settings.third_person_height);
}
