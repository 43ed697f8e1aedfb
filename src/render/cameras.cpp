// The view cameras: rider eye, look-at, trackside aiming with auto-fov, key-frame path.
#include "render/cameras.h"

#include <ode/ode.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/maths.h"
#include "common/sim.h"
#include "content/datafile.h"
#include "content/track_objects.h"
#include "physics/bike.h"

RiderViewSettings rider_view_settings;
// Yaw and pitch 0 look along +z, and autofov_size 0 keeps the 90-degree fov fixed.
TrackCameraState free_camera = {{0, 50, 0}, 0, 0, 0, 0, 90, 0};
KeyCamera key_camera;

namespace {

// Holds one state per track_objects.cameras entry. It is rebuilt, losing any aim it had gathered,
// when the table's data pointer or size changes.
std::vector<TrackCameraState> camera_states;
const TrackCamera* camera_states_source = nullptr;   // the table the states were made from

// A rate approaches the wanted one by at most pi * dt per step.
float approach_rate(float stored, float wanted)
{
    const float limit = PI * SIM_STEP;
    float g = stored - wanted;
    // The gap shrinks toward zero by at most limit and never overshoots: stored 1, wanted 0 and
    // limit 0.1 give 0.9, and a gap within the limit returns wanted exactly.
    g = g >= 0 ? std::max(g - limit, 0.0f) : std::min(g + limit, 0.0f);
    return wanted + g;
}

bool same_sign(float a, float b) { return (a < 0) == (b < 0); }

// Cubic Hermite segment from p1 to p2 over steps s1..s2, tangents from the neighbours p0 and p3.
float hermite(float p0, float p1, float p2, float p3, double s0, double s1, double s2, double s3, float u)
{
    if (s2 == s1) return p1;
    double span = s2 - s1;
    // Each tangent averages the segment's chord with the neighbouring chord rescaled to this span,
    // so unevenly spaced keys keep an even speed. A neighbour at the same step gives a tangent of
    // 0. u = 0 yields p1 and u = 1 yields p2.
    float m1 = s1 - s0 > 0 ? float(0.5 * ((p2 - p1) + (p1 - p0) * span / (s1 - s0))) : 0.0f;
    float m2 = s3 - s2 > 0 ? float(0.5 * ((p2 - p1) + (p3 - p2) * span / (s3 - s2))) : 0.0f;
    return p1 + m1 * u + (3 * (p2 - p1) - 2 * m1 - m2) * u * u + (2 * (p1 - p2) + m1 + m2) * u * u * u;
}

}  // namespace

void camera_rider(const Bike* bike, int slot, Camera* out)
{
    dBodyID body = bike->bodies[BODY_RIDER];
    float h = std::clamp(rider_view_settings.height, 0.0f, 1.0f);
    // The eye point in the rider body's frame, linear in h: h = 0 gives (0, 0.5, -0.4) and h = 1
    // gives (0, 1.0583830, -1.1933695).
    float eye[3] = {0, 0.5f + (1.0583830f - 0.5f) * h, -0.4f + (-1.1933695f + 0.4f) * h};
    dVector3 p;
    dBodyGetRelPointPos(body, eye[0], eye[1], eye[2], p);
    const dReal* r = dBodyGetRotation(body);
    const dReal* v = dBodyGetLinearVel(body);
    float a = degrees_to_radians(rider_view_settings.angle), c = std::cos(a), s = std::sin(a);
    for (int k = 0; k < 3; k++) {
        out->position[k] = float(p[k]);
        // r[4k + j] is world component k of body axis j, since ODE stores the rotation as 3 by 4
        // row-major. Up and back are turned about right, so for positive angles the view direction
        // -back gains a -up part.
        float up = float(r[4 * k + 1]), back = float(r[4 * k + 2]);
        out->axes[0][k] = float(r[4 * k]);
        out->axes[1][k] = up * c - back * s;
        out->axes[2][k] = up * s + back * c;
        out->listener_velocity[k] = float(v[k]);
    }
    out->fov = rider_view_settings.fov;
    out->first_person_rider = slot;
}

void camera_look_at(const float eye[3], const float target[3], float fov, Camera* out)
{
    float back[3] = {eye[0] - target[0], eye[1] - target[1], eye[2] - target[2]};
    // Right is world up crossed with back, so it stays horizontal and the camera never rolls; up =
    // back × right then completes a right-handed frame.
    float right[3] = {back[2], 0, -back[0]};
    normalise3(right);
    float up[3];
    cross3(back, right, up);
    normalise3(up);
    normalise3(back);
    for (int k = 0; k < 3; k++) {
        out->position[k] = eye[k];
        out->axes[0][k] = right[k];
        out->axes[1][k] = up[k];
        out->axes[2][k] = back[k];
        out->listener_velocity[k] = 0;
    }
    out->fov = fov;
    out->first_person_rider = -1;
}

TrackCameraState* track_camera_state(int index)
{
    const auto& cams = track_objects.cameras;
    // Rebuilt states take each camera's position, fov and autofov_size, with yaw, pitch and both
    // rates at zero. The index is then checked against the rebuilt table.
    if (camera_states_source != cams.data() || camera_states.size() != cams.size()) {
        camera_states.clear();
        for (const TrackCamera& c : cams)
            camera_states.push_back(TrackCameraState{{c.x, c.y, c.z}, 0, 0, 0, 0, c.fov, c.autofov_size});
        camera_states_source = cams.data();
    }
    if (index < 0 || index >= int(camera_states.size())) return nullptr;
    return &camera_states[size_t(index)];
}

int track_camera_count() { return int(track_objects.cameras.size()); }

void track_camera_aim(TrackCameraState* cam, bool auto_aim, float steer, float shift, const float target[3],
                      const float velocity[3], bool cut)
{
    const float dt = SIM_STEP;
    float yaw = cam->yaw, pitch = cam->pitch, want_yaw, want_pitch;
    if (auto_aim) {
        float d[3], dn[3];
        // d is the target's offset now and dn its offset one step later. Their bearing and
        // elevation differences divided by dt give feed-forward rates, clamped to ±2π radians per
        // second.
        for (int k = 0; k < 3; k++) {
            d[k] = target[k] - cam->position[k];
            dn[k] = target[k] + velocity[k] * dt - cam->position[k];
        }
        float y0 = std::atan2(d[0], d[2]);
        float yaw_feed = std::clamp(wrap_angle(std::atan2(dn[0], dn[2]) - y0) / dt, -TWO_PI, TWO_PI);
        if (cut) yaw = y0;
        float e = std::clamp(wrap_angle(y0 - yaw), -PI / 2, PI / 2);
        // The feed is added only when it turns the same way as the correction e, with zero
        // counting as positive. e itself is clamped to ±π/2 and used directly as a rate.
        want_yaw = same_sign(yaw_feed, e) ? e + yaw_feed : e;

        float p0 = std::atan2(d[1], std::hypot(d[0], d[2]));
        float pitch_feed = std::clamp((std::atan2(dn[1], std::hypot(dn[0], dn[2])) - p0) / dt, -TWO_PI, TWO_PI);
        if (cut) pitch = p0;
        float diff = p0 - pitch;
        // For example, a target 0.2 radians above the aim with no feed wants 0.2 · π/4 ≈ 0.157
        // radians per second.
        want_pitch = diff * (PI / 4) + (same_sign(pitch_feed, diff) ? pitch_feed : 0.0f);
        // Setting the rates on a cut makes approach_rate below return them unchanged, so there is
        // no slewing from the previous camera's rates.
        if (cut) {
            cam->yaw_rate = want_yaw;
            cam->pitch_rate = want_pitch;
        }
        if (cam->autofov_size > 0) {
            float want_fov = float(std::atan2(double(cam->autofov_size), double(length3(d))) * 114.59155902616465);
            if (cut) {
                cam->fov = want_fov;
            } else {
                // The fov closes by dt(2|delta| + 1) degrees per step, faster when far off, and
                // lands exactly on the wanted fov: a 10-degree gap closes by 21 dt.
                float delta = cam->fov - want_fov, j = dt * (2 * std::fabs(delta) + 1);
                cam->fov = delta >= 0 ? want_fov + std::max(delta - j, 0.0f) : want_fov + std::min(delta + j, 0.0f);
            }
        }
    } else {
        want_yaw = steer * 1.1780972450961724f;
        want_pitch = shift * (PI / 4);
    }
    cam->yaw_rate = approach_rate(cam->yaw_rate, want_yaw);
    cam->pitch_rate = approach_rate(cam->pitch_rate, want_pitch);
    // Rates change by at most π·dt per step and are then integrated; pitch is clamped to ±π/2.
    cam->yaw = wrap_angle(yaw + dt * cam->yaw_rate);
    cam->pitch = std::clamp(pitch + dt * cam->pitch_rate, -PI / 2, PI / 2);
}

void camera_from_track(const TrackCameraState* cam, Camera* out)
{
    float sy = std::sin(cam->yaw), cy = std::cos(cam->yaw), sp = std::sin(cam->pitch), cp = std::cos(cam->pitch);
    // The rows are right, up and back. Back is the negation of the header's view direction, and
    // right × up = back.
    const float axes[3][3] = {{-cy, 0, sy}, {-sp * sy, cp, -sp * cy}, {-sy * cp, -sp, -cy * cp}};
    for (int k = 0; k < 3; k++) {
        out->position[k] = cam->position[k];
        for (int a = 0; a < 3; a++) out->axes[a][k] = axes[a][k];
        out->listener_velocity[k] = 0;
    }
    out->fov = cam->fov;
    out->first_person_rider = -1;
}

bool key_camera_pose(const KeyCamera& keys, int race_step, Camera* out)
{
    const auto& f = keys.frames;
    const int count = int(f.size());
    if (count == 0) return false;
    // i stops at the first frame after race_step: 0 before the path starts, count at or after its
    // end. Both of those cases take an end frame's pose.
    int i = 0;
    while (i < count && f[size_t(i)].step <= race_step) i++;
    float position[3], q[4], fov;
    if (i > 0 && i < count) {
        // Frames i-1 and i bracket race_step, and the neighbours clamp to the ends, which zeroes
        // the end tangents. Steps 0, 100, 200 at race_step 150 give frames 0, 1, 2, 2 and u = 0.5.
        const KeyFrame* k[4] = {&f[size_t(std::max(i - 2, 0))], &f[size_t(i - 1)], &f[size_t(i)],
                                &f[size_t(std::min(i + 1, count - 1))]};
        double s[4] = {double(k[0]->step), double(k[1]->step), double(k[2]->step), double(k[3]->step)};
        float u = s[2] == s[1] ? 0.0f : std::clamp(float((race_step - s[1]) / (s[2] - s[1])), 0.0f, 1.0f);
        for (int c = 0; c < 3; c++)
            position[c] = hermite(k[0]->position[c], k[1]->position[c], k[2]->position[c], k[3]->position[c], s[0],
                                  s[1], s[2], s[3], u);
        // Each quaternion on the same side as the segment's end, so the path takes the short way.
        float qs[4][4];
        for (int n = 0; n < 4; n++) {
            float d = 0;
            for (int c = 0; c < 4; c++) d += k[n]->orientation[c] * k[2]->orientation[c];
            for (int c = 0; c < 4; c++) qs[n][c] = d < 0 ? -k[n]->orientation[c] : k[n]->orientation[c];
        }
        for (int c = 0; c < 4; c++) q[c] = hermite(qs[0][c], qs[1][c], qs[2][c], qs[3][c], s[0], s[1], s[2], s[3], u);
        // Interpolated components lose unit length, so q is rescaled. The fov is interpolated
        // linearly, not along the curve.
        float l = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        if (l > 0)
            for (float& c : q) c /= l;
        fov = k[1]->fov + (k[2]->fov - k[1]->fov) * u;
    } else {
        const KeyFrame& k = f[size_t(i == 0 ? 0 : count - 1)];
        for (int c = 0; c < 3; c++) position[c] = k.position[c];
        for (int c = 0; c < 4; c++) q[c] = k.orientation[c];
        fov = k.fov;
    }
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    const float m[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                           {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                           {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
    // Negating rows 0 and 2 is a half turn about world y, so the axes stay right-handed; axes[c]
    // takes column c of the quaternion's matrix.
    const float row_sign[3] = {-1, 1, -1};
    for (int r = 0; r < 3; r++) {
        out->position[r] = position[r];
        out->listener_velocity[r] = 0;
        for (int c = 0; c < 3; c++) out->axes[c][r] = row_sign[r] * m[r][c];
    }
    out->fov = fov;
    out->first_person_rider = -1;
    return true;
}

bool key_camera_read(KeyCamera* keys, const char* data_name)
{
    DataFile* f = data_open(data_name, "rb");
    if (!f) return false;
    // Frames are cleared only after the file opens, so a missing file keeps the old path. Frames
    // stay in file order, and key_camera_pose expects ascending steps.
    keys->frames.clear();
    char line[512];
    bool ok = true;
    while (data_gets(line, sizeof line, f)) {
        KeyFrame k;
        if (sscanf(line, "%f %f %f %f %f %f %f %f %d", &k.position[0], &k.position[1], &k.position[2], &k.orientation[0],
                   &k.orientation[1], &k.orientation[2], &k.orientation[3], &k.fov, &k.step) != 9) {
            ok = false;
            break;
        }
        keys->frames.push_back(k);
    }
    data_close(f);
    return ok;
}

bool key_camera_write(const KeyCamera& keys, const char* data_name)
{
    // Rounding to four decimals (two for the fov) means a path read back differs slightly from the
    // recorded one.
    DataFile* f = data_open_replace(data_name);
    if (!f) return false;
    for (const KeyFrame& k : keys.frames)
        data_printf(f, "%.4f %.4f %.4f %.4f %.4f %.4f %.4f %.2f %d\n", k.position[0], k.position[1], k.position[2],
                    k.orientation[0], k.orientation[1], k.orientation[2], k.orientation[3], k.fov, k.step);
    return data_commit(f, data_name) != 0;
}
