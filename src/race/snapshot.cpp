/*
 * Packs one bike's pose and rider state into the fixed bytes of a RiderSnapshot and turns them
 * back into body poses, in two layouts: version 4 puts a rider-slide byte at 20 and the wheels,
 * status and rpm at 21 to 25, while every other version uses bytes 20 to 38. encode_snapshot
 * stores each value as an unsigned fraction of 1 to 3 bytes, and positions as fractions of the
 * terrain extent from snapshot_space, so both sides must use the same terrain. decode_snapshot
 * places the bodies from the frame outwards, each from a body already placed. apply_snapshot
 * either places the bike directly from the prev, next and now snapshots, or, when the bike is
 * active, leaves it simulated and pulls it with forces in steer_towards. interpolate_snapshot
 * blends two non-version-4 snapshots for in-between times.
 */
#include "race/snapshot.h"

#include <algorithm>
#include <cmath>

#include "common/maths.h"
#include "common/sim.h"
#include "content/terrain.h"
#include "physics/bike.h"
#include "physics/crash.h"

namespace {

constexpr double RAD_S_TO_RPM = 9.549296585513721;
constexpr double RPM_TO_RAD_S = 0.10471975511965977;   // 2 pi / 60
// Top of the 2-byte rpm field: a stored fraction of 1 means 32768 rpm.
constexpr double MAX_RPM = 32768;
constexpr double RIDER_REACH = 16;                     // ft: the rider's offset from the frame, each axis
constexpr double STEER_RANGE = M_PI / 4;
constexpr float DAB_GROWTH = 8;                         // per second while replayed with a foot down
// Value of the status byte's low three bits that marks a crashed rider instead of a gear.
constexpr int CRASHED_GEAR = 7;
constexpr int MAX_GEAR = 5;
constexpr float STEER_FORCE_CAP = 2500;

// Byte offsets.
enum : int {
    AT_X = 0, AT_Y = 3, AT_Z = 6, AT_FRAME_Q = 9, AT_STEER = 17, AT_SWINGARM = 18, AT_FORK = 19,
    AT_RIDER = 20, AT_RIDER_Q = 26, AT_FRONT_WHEEL = 34, AT_REAR_WHEEL = 35, AT_STATUS = 36, AT_RPM = 37,
    // The version-4 form from byte 20 on.
    V4_SLIDE = 20, V4_FRONT_WHEEL = 21, V4_REAR_WHEEL = 22, V4_STATUS = 23, V4_RPM = 24,
};

// Version 4 keeps status, rpm and wheels 13 bytes earlier, so every read of them goes through
// these helpers.
int status_at(int version) { return version == 4 ? V4_STATUS : AT_STATUS; }
int rpm_at(int version) { return version == 4 ? V4_RPM : AT_RPM; }
int wheel_at(int version, int w) { return version == 4 ? V4_FRONT_WHEEL + w : AT_FRONT_WHEEL + w; }

double clampd(double v, double lo, double hi) { return std::min(hi, std::max(lo, v)); }

// Quaternions (w, x, y, z) as four signed fractions.
void quat_write(uint8_t* out, const double q[4])
{
    // Each component maps -1..1 onto 0..1 in 2 bytes; 0 becomes floor(32767.5 + 0.5) = 32768,
    // which reads back as about 0.0000153, so quat_read results need normalising.
    for (int k = 0; k < 4; k++) unorm_write(out + 2 * k, 2, (clampd(q[k], -1, 1) + 1) / 2);
}
void quat_read(const uint8_t* in, double q[4])
{
    for (int k = 0; k < 4; k++) q[k] = unorm_read(in + 2 * k, 2) * 2 - 1;
}
// Unit length; the identity when there is nothing to scale (a damaged snapshot).
void quat_normalise(double q[4])
{
    double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    // The negated test also sends NaN lengths to the identity.
    if (!(n > 1e-9)) {
        q[0] = 1;
        q[1] = q[2] = q[3] = 0;
        return;
    }
    for (int k = 0; k < 4; k++) q[k] /= n;
}

// r = a * b for ODE's 3x4 rotation matrices.
void rot_multiply(const dReal* a, const dReal* b, dMatrix3 r)
{
    for (int i = 0; i < 3; i++) {
        // Row i of a times column j of b; the fourth column is padding and is set to 0.
        for (int j = 0; j < 3; j++) r[i * 4 + j] = a[i * 4] * b[j] + a[i * 4 + 1] * b[4 + j] + a[i * 4 + 2] * b[8 + j];
        r[i * 4 + 3] = 0;
    }
}

void set_pose(dBodyID body, const dVector3 p, const dReal* R)
{
    dBodySetPosition(body, p[0], p[1], p[2]);
    dBodySetRotation(body, R);
}

void sub3(const float a[3], const float b[3], double out[3])
{
    for (int k = 0; k < 3; k++) out[k] = double(a[k]) - double(b[k]);
}

// Body body's image (world position) of the body-local point p.
void image(dBodyID body, const double p[3], dVector3 out) { dBodyGetRelPointPos(body, p[0], p[1], p[2], out); }

void unit(double v[3])
{
    double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (n > 0)
        for (int k = 0; k < 3; k++) v[k] /= n;
}

// The rider goes back on the seat (after a crash) without moving: the mount is made at the seat, then
// the rider's pose is given back.
void reseat(Bike* bike)
{
    const BikeInfo& b = bike->info;
    dBodyID frame = bike->bodies[BODY_FRAME], rider = bike->bodies[BODY_RIDER];
    const dReal* p = dBodyGetPosition(rider);
    const dReal* q = dBodyGetQuaternion(rider);
    // Copies, because the pointers returned by ODE point at the body's own data, which set_pose
    // overwrites.
    dVector3 keep_p = {p[0], p[1], p[2]};
    dQuaternion keep_q = {q[0], q[1], q[2], q[3]};
    double seat[3];
    sub3(b.rider_centre, b.frame_centre, seat);
    dVector3 at;
    image(frame, seat, at);
    set_pose(rider, at, dBodyGetRotation(frame));
    // The mount joint is made while the rider sits at the seat's rest offset and the frame's
    // rotation, so the joint holds that relation; the rider's pose is put back afterwards.
    bike_mount_rider(bike);
    dBodySetPosition(rider, keep_p[0], keep_p[1], keep_p[2]);
    dBodySetQuaternion(rider, keep_q);
}

int status_gear(const Bike* bike, int bits)
{
    // Low three bits, capped at 5, then lowered past gears whose ratio is not positive; e.g. bits
    // 6 give 5, or 4 if gear 5 has no ratio.
    int gear = std::min(bits & 7, MAX_GEAR);
    while (gear > 0 && !(bike->info.gear_ratio[gear] > 0)) gear--;
    return gear;
}

// Status byte: crash state, gear, throttle.
void decode_status(Bike* bike, int bits)
{
    if ((bits & 7) == CRASHED_GEAR) {
        dJointAttach(bike->joints[JOINT_RIDER_MOUNT], nullptr, nullptr);
        bike->in.throttle = 0;
        // High nibble 0..15 becomes a countdown of 1..128 (15 * 127 / 15 + 1 = 128), so a crashed
        // bike always ends with a non-zero countdown.
        bike->crash_countdown = (bits >> 4) * 127 / 15 + 1;
        return;
    }
    // A bike leaving a crash is put back on the seat before gear and throttle are taken.
    if (bike->crash_countdown > 0) reseat(bike);
    bike->crash_countdown = 0;
    bike->in.gear = status_gear(bike, bits);
    // High nibble as throttle: 0xA0 gives 10 / 15, about 0.667.
    bike->in.throttle = float(clampd((bits >> 4) / 15.0, 0, 1));
}

struct Pose {
    dVector3 p[BIKE_BODIES];
    dQuaternion q[BIKE_BODIES];
};
void remember(const Bike* bike, Pose* out)
{
    for (int i = 0; i < BIKE_BODIES; i++) {
        const dReal* p = dBodyGetPosition(bike->bodies[i]);
        const dReal* q = dBodyGetQuaternion(bike->bodies[i]);
        for (int k = 0; k < 3; k++) out->p[i][k] = p[k];
        for (int k = 0; k < 4; k++) out->q[i][k] = q[k];
    }
}

// The rotation (axis x angle, world axes) that turns orientation a into b.
void rotation_between(const dReal* a, const dReal* b, double out[3])
{
    // r = b * conj(a)
    double aw = a[0], ax = -a[1], ay = -a[2], az = -a[3];
    // Hamilton product b * conj(a).
    double w = b[0] * aw - b[1] * ax - b[2] * ay - b[3] * az;
    double x = b[0] * ax + b[1] * aw + b[2] * az - b[3] * ay;
    double y = b[0] * ay - b[1] * az + b[2] * aw + b[3] * ax;
    double z = b[0] * az + b[1] * ay - b[2] * ax + b[3] * aw;
    // q and -q are the same rotation; w >= 0 picks the one with angle at most pi.
    if (w < 0) {
        w = -w;
        x = -x;
        y = -y;
        z = -z;
    }
    double s = std::sqrt(x * x + y * y + z * z);
    double angle = 2 * std::atan2(s, w);
    // As s tends to 0 with w near 1, angle / s tends to 2, which is the value used below the
    // threshold.
    double scale = s > 1e-12 ? angle / s : 2.0;
    out[0] = x * scale;
    out[1] = y * scale;
    out[2] = z * scale;
}

void cap_length(double v[3], double cap)
{
    double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (n > cap)
        for (int k = 0; k < 3; k++) v[k] *= cap / n;
}

bool status_crashed(int bits) { return (bits & 7) == CRASHED_GEAR; }

// Online: the bike is simulated, and forces pull it towards the snapshot.
void steer_towards(Bike* bike, const Terrain* t, const RiderSnapshot& now, const RiderSnapshot& prev,
                   const RiderSnapshot& next, int gap, int version)
{
    // Gains by activity: none above 0.75, ramping from 0 to 5000/500 between 0.75 and 0.5 (a =
    // 0.625 gives kp 2500, kd 250), and kp rising towards 50000 below 0.5.
    float a = bike->activity;
    double kp, kd;
    if (a > 0.75f) {
        kp = kd = 0;
    } else if (a > 0.5f) {
        double g = clampd((0.75 - a) * 4, 0, 1);
        kp = 5000 * g;
        kd = 500 * g;
    } else {
        double g = clampd((0.5 - a) * 2, 0, 1);
        kp = 5000 + 45000 * g;
        kd = 500;
    }
    dBodyID frame = bike->bodies[BODY_FRAME];
    double X[3], Xp[3], Xn[3];
    snapshot_frame_position(now, t, X);
    snapshot_frame_position(prev, t, Xp);
    snapshot_frame_position(next, t, Xn);
    // Time between prev and next; at least one step so the velocity estimate never divides by
    // zero.
    double d = std::max(gap, 1) * SIM_STEP;
    const dReal* x = dBodyGetPosition(frame);
    const dReal* v = dBodyGetLinearVel(frame);
    double F[3];
    // Spring towards the snapshot position plus damping towards the velocity estimated from prev
    // to next.
    for (int k = 0; k < 3; k++) F[k] = kp * (X[k] - x[k]) - kd * (v[k] - (Xn[k] - Xp[k]) / d);
    cap_length(F, STEER_FORCE_CAP);
    dBodyAddForce(frame, F[0], F[1], F[2]);

    double q[4];
    quat_read(now.bytes + AT_FRAME_Q, q);
    quat_normalise(q);
    dQuaternion target = {q[0], q[1], q[2], q[3]};
    double theta[3];
    // The frame is turned towards the snapshot orientation by the same spring and damper, with the
    // rotation as axis times angle.
    rotation_between(dBodyGetQuaternion(frame), target, theta);
    const dReal* w = dBodyGetAngularVel(frame);
    double T[3];
    for (int k = 0; k < 3; k++) T[k] = kp * theta[k] - kd * w[k];
    cap_length(T, STEER_FORCE_CAP);
    dBodyAddTorque(frame, T[0], T[1], T[2]);

    // Byte 0..1 back to -pi/4..pi/4; the steering input is a quarter of the angle error minus the
    // hinge rate, clamped to -1..1.
    double steer_target = unorm_read(now.bytes + AT_STEER, 1) * 2 * STEER_RANGE - STEER_RANGE;
    dJointID steering = bike->joints[JOINT_STEERING];
    bike->in.steering = float(clampd(0.25 * (steer_target - dJointGetHingeAngle(steering) - dJointGetHingeAngleRate(steering)), -1, 1));

    int bits = now.bytes[status_at(version)];
    if (status_crashed(bits)) {
        // Feet are started only on the step the snapshot goes from riding to crashed.
        if (!bike_crashed(bike)) crash_start_feet(bike);
        decode_status(bike, bits);
        bike->in.dab = 0;
        bike->in.lean = 0;
    } else {
        decode_status(bike, bits);
        float dab = (bits & 8) ? 1.0f : 0.0f;
        bike->in.dab = dab;
        // The rider's offset in the frame's own axes under the snapshot's orientation.
        double o[3];
        // Each 2-byte offset maps 0..1 back to -16..16 ft.
        for (int k = 0; k < 3; k++) o[k] = unorm_read(now.bytes + AT_RIDER + 2 * k, 2) * 2 * RIDER_REACH - RIDER_REACH;
        dMatrix3 R;
        dQtoR(target, R);
        double local[3];
        // Multiplies by the transpose of R, turning the world offset into the frame's own axes.
        for (int k = 0; k < 3; k++) local[k] = R[k] * o[0] + R[4 + k] * o[1] + R[8 + k] * o[2];
        double S[3];
        sub3(bike->info.rider_centre, bike->info.frame_centre, S);
        // Lean follows how far the rider sits from his rest offset along the frame's y and z; the
        // y part counts half unless a foot is down.
        bike->in.lean = float(clampd((S[1] - local[1]) * (0.5 + 0.5 * dab) - (S[2] - local[2]), -1, 1));
    }
    // Stored rpm fraction times 32768 rpm, converted to rad/s.
    bike->engine_speed = float(unorm_read(now.bytes + rpm_at(version), 2) * MAX_RPM * RPM_TO_RAD_S);
}

}  // namespace

void unorm_write(uint8_t* out, int n, double v)
{
    // Largest n-byte value; e.g. n = 1, v = 0.5 gives floor(127.5 + 0.5) = 128, stored least
    // significant byte first.
    double top = double((1u << (8 * n)) - 1);
    v = clampd(std::isnan(v) ? 0 : v, 0, 1);
    uint32_t q = uint32_t(std::floor(v * top + 0.5));
    for (int k = 0; k < n; k++) out[k] = uint8_t(q >> (8 * k));
}

double unorm_read(const uint8_t* in, int n)
{
    uint32_t q = 0;
    for (int k = 0; k < n; k++) q |= uint32_t(in[k]) << (8 * k);
    // Dividing by the all-ones value reads 0 and all ones back as exactly 0 and 1.
    return double(q) / double((1u << (8 * n)) - 1);
}

SnapshotSpace snapshot_space(const Terrain* t)
{
    // Without a terrain of positive extent, positions are fractions of 2048 above height 0;
    // encoder and decoder must choose the same case.
    if (t && t->extent > 0) return {t->extent, t->min_height};
    return {2048, 0};
}

RiderSnapshot encode_snapshot(const Bike* bike, const Terrain* t)
{
    RiderSnapshot s{};
    uint8_t* o = s.bytes;
    SnapshotSpace sp = snapshot_space(t);
    const BikeInfo& b = bike->info;
    dBodyID frame = bike->bodies[BODY_FRAME], rider = bike->bodies[BODY_RIDER];
    const dReal* p = dBodyGetPosition(frame);
    // 3 bytes per axis: with extent 2048 a step is 2048 / 16777215, about 0.000122; positions
    // outside the extent are clamped to its edges.
    unorm_write(o + AT_X, 3, p[0] / sp.extent);
    unorm_write(o + AT_Y, 3, (p[1] - sp.min_height) / sp.extent);
    unorm_write(o + AT_Z, 3, p[2] / sp.extent);
    const dReal* q = dBodyGetQuaternion(frame);
    double fq[4] = {q[0], q[1], q[2], q[3]};
    quat_write(o + AT_FRAME_Q, fq);

    double steer = clampd(dJointGetHingeAngle(bike->joints[JOINT_STEERING]), -STEER_RANGE, STEER_RANGE);
    unorm_write(o + AT_STEER, 1, (steer + STEER_RANGE) / (2 * STEER_RANGE));
    double m = b.swingarm_travel;
    double arm = clampd(dJointGetHingeAngle(bike->joints[JOINT_SWINGARM]), -m, 0);
    // Swingarm angle -m..0 as 0..1; with no travel the byte is full.
    unorm_write(o + AT_SWINGARM, 1, m > 0 ? (arm + m) / m : 1);
    double travel = b.fork_travel;
    double fork = clampd(dJointGetSliderPosition(bike->joints[JOINT_FORK]), -travel, 0);
    unorm_write(o + AT_FORK, 1, travel > 0 ? (fork + travel) / travel : 1);

    const dReal* rp = dBodyGetPosition(rider);
    for (int k = 0; k < 3; k++)
        unorm_write(o + AT_RIDER + 2 * k, 2, (clampd(rp[k] - p[k], -RIDER_REACH, RIDER_REACH) + RIDER_REACH) / (2 * RIDER_REACH));
    const dReal* rq = dBodyGetQuaternion(rider);
    double riderq[4] = {rq[0], rq[1], rq[2], rq[3]};
    quat_write(o + AT_RIDER_Q, riderq);

    const int axles[2] = {JOINT_FRONT_AXLE, JOINT_REAR_AXLE};
    for (int w = 0; w < 2; w++) {
        double a = clampd(dJointGetHingeAngle(bike->joints[axles[w]]), -M_PI, M_PI);
        // Wheel angle -pi..pi as one byte, about 1.4 degrees per step.
        unorm_write(o + AT_FRONT_WHEEL + w, 1, (a + M_PI) / (2 * M_PI));
    }

    int status;
    if (bike->crash_countdown <= 0) {
        int throttle = std::clamp(int(15 * bike->in.throttle), 0, 15);
        // Gear in the low bits, bit 8 for a foot down, throttle as a nibble: 0.5 gives int(7.5) =
        // 7.
        status = std::clamp(bike->in.gear, 0, 6) | (bike->dab_amount > 0 ? 8 : 0) | (throttle << 4);
    } else {
        long long c = bike->crash_countdown;
        // Inverse of decode_status: a countdown of 128 gives (1920 - 15) / 127 = 15; 1 gives 0.
        status = CRASHED_GEAR | int(std::min<long long>(15, (15 * c - 15) / 127) << 4);
    }
    o[AT_STATUS] = uint8_t(status);
    // Engine speed in rad/s converted to rpm, clamped to 0..32768.
    unorm_write(o + AT_RPM, 2, clampd(double(bike->engine_speed) * RAD_S_TO_RPM, 0, MAX_RPM) / MAX_RPM);
    return s;
}

void decode_snapshot(Bike* bike, const Terrain* t, const RiderSnapshot& s, int version)
{
    const uint8_t* in = s.bytes;
    const BikeInfo& b = bike->info;
    SnapshotSpace sp = snapshot_space(t);
    dBodyID* body = bike->bodies;

    // 1. Frame.
    dBodyID frame = body[BODY_FRAME];
    dBodySetPosition(frame, unorm_read(in + AT_X, 3) * sp.extent, sp.min_height + unorm_read(in + AT_Y, 3) * sp.extent,
                     unorm_read(in + AT_Z, 3) * sp.extent);
    double q[4];
    quat_read(in + AT_FRAME_Q, q);
    quat_normalise(q);
    dQuaternion fq = {q[0], q[1], q[2], q[3]};
    dBodySetQuaternion(frame, fq);
    const dReal* Rf = dBodyGetRotation(frame);

    // 2. Steering head: turned about the steering axis.
    double axis[3], local[3];
    sub3(b.steering_head, b.fork_lower, axis);
    dMatrix3 turn, R;
    // The steering axis runs from the lower fork point to the steering head in frame coordinates;
    // the turn is applied in the frame's axes.
    dRFromAxisAndAngle(turn, axis[0], axis[1], axis[2], unorm_read(in + AT_STEER, 1) * 2 * STEER_RANGE - STEER_RANGE);
    rot_multiply(Rf, turn, R);
    dVector3 at;
    sub3(b.steering_head, b.frame_centre, local);
    image(frame, local, at);
    set_pose(body[BODY_FORK_UPPER], at, R);

    // 3. Swingarm: about the pivot's x axis.
    double m = b.swingarm_travel;
    // Byte 0..1 back to an angle of -m..0.
    double arm = unorm_read(in + AT_SWINGARM, 1) * m - m;
    dMatrix3 Rx;
    dRFromAxisAndAngle(Rx, 1, 0, 0, arm);
    double c[3];
    sub3(b.swingarm_centre, b.swingarm_pivot, c);
    // The swingarm centre is rotated about the pivot, then made relative to the frame centre.
    for (int k = 0; k < 3; k++) local[k] = b.swingarm_pivot[k] + Rx[k * 4] * c[0] + Rx[k * 4 + 1] * c[1] + Rx[k * 4 + 2] * c[2] - b.frame_centre[k];
    image(frame, local, at);
    rot_multiply(Rf, Rx, R);
    set_pose(body[BODY_SWINGARM], at, R);

    // 4. Lower fork: slid along the fork.
    double u[3];
    sub3(b.fork_lower, b.steering_head, u);
    unit(u);
    // Fork byte back to -travel..0, slid along the unit direction from steering head to lower
    // fork.
    double fork = unorm_read(in + AT_FORK, 1) * b.fork_travel - b.fork_travel;
    for (int k = 0; k < 3; k++) local[k] = double(b.fork_lower[k]) - b.steering_head[k] + fork * u[k];
    // Placed from the upper fork body, so step 2 must come before this one.
    image(body[BODY_FORK_UPPER], local, at);
    set_pose(body[BODY_FORK_LOWER], at, dBodyGetRotation(body[BODY_FORK_UPPER]));

    // 5. Rider.
    if (version == 4) {
        // Version 4 slides the rider along one direction of the bike's data, between its two
        // encoding limits, and gives him the frame's rotation.
        double w[3] = {b.snapshot_values[0], b.snapshot_values[1], b.snapshot_values[2]};
        unit(w);
        double lo = b.snapshot_encoding[0], hi = b.snapshot_encoding[1];
        double slide = lo + unorm_read(in + V4_SLIDE, 1) * (hi - lo);
        for (int k = 0; k < 3; k++) local[k] = double(b.rider_centre[k]) - b.frame_centre[k] + slide * w[k];
        image(frame, local, at);
        set_pose(body[BODY_RIDER], at, Rf);
    } else {
        const dReal* fp = dBodyGetPosition(frame);
        double d[3];
        // Other versions: a world-axis offset from the frame and the rider's own stored
        // orientation.
        for (int k = 0; k < 3; k++) d[k] = unorm_read(in + AT_RIDER + 2 * k, 2) * 2 * RIDER_REACH - RIDER_REACH;
        dBodySetPosition(body[BODY_RIDER], fp[0] + d[0], fp[1] + d[1], fp[2] + d[2]);
        quat_read(in + AT_RIDER_Q, q);
        quat_normalise(q);
        dQuaternion rq = {q[0], q[1], q[2], q[3]};
        dBodySetQuaternion(body[BODY_RIDER], rq);
    }

    // 6. Wheels, turned backwards about their axles.
    const int carrier[2] = {BODY_FORK_LOWER, BODY_SWINGARM};
    const float* centre[2] = {b.fork_lower, b.swingarm_centre};
    const float* wheel[2] = {b.front_wheel, b.rear_wheel};
    for (int w = 0; w < 2; w++) {
        // The front wheel hangs on the lower fork and the rear on the swingarm, both already
        // placed above.
        dBodyID holder = body[carrier[w]];
        sub3(wheel[w], centre[w], local);
        image(holder, local, at);
        dRFromAxisAndAngle(turn, -1, 0, 0, unorm_read(in + wheel_at(version, w), 1) * 2 * M_PI - M_PI);
        rot_multiply(dBodyGetRotation(holder), turn, R);
        set_pose(body[BODY_FRONT_WHEEL + w], at, R);
    }

    // 7, 8. Status and engine.
    decode_status(bike, in[status_at(version)]);
    bike->engine_speed = float(unorm_read(in + rpm_at(version), 2) * MAX_RPM * RPM_TO_RAD_S);
}

RiderSnapshot interpolate_snapshot(const RiderSnapshot& a, const RiderSnapshot& b, float f, int version)
{
    // Version 4 snapshots and f = 0 give a unchanged.
    if (f == 0 || version == 4) return a;
    RiderSnapshot r = a;
    // The frame's position follows the line through both, also beyond b.
    for (int at = AT_X; at <= AT_Z; at += 3) {
        double x = unorm_read(a.bytes + at, 3), y = unorm_read(b.bytes + at, 3);
        // Unclamped f extrapolates past b; unorm_write keeps the result inside the extent.
        unorm_write(r.bytes + at, 3, x + f * (y - x));
    }
    // Every other field stops at b.
    double g = std::min(f, 1.0f);
    for (int at : {AT_FRAME_Q, AT_RIDER_Q}) {
        double qa[4], qb[4], q[4];
        quat_read(a.bytes + at, qa);
        quat_read(b.bytes + at, qb);
        // Flipping qa to the same hemisphere as qb blends along the shorter arc.
        if (qa[0] * qb[0] + qa[1] * qb[1] + qa[2] * qb[2] + qa[3] * qb[3] < 0)
            for (double& v : qa) v = -v;
        for (int k = 0; k < 4; k++) q[k] = qa[k] + g * (qb[k] - qa[k]);
        quat_normalise(q);
        quat_write(r.bytes + at, q);
    }
    struct Field {
        int at, n;
    };
    const Field linear[] = {{AT_STEER, 1}, {AT_SWINGARM, 1}, {AT_FORK, 1}, {AT_RIDER, 2}, {AT_RIDER + 2, 2}, {AT_RIDER + 4, 2}, {AT_RPM, 2}};
    for (const Field& fl : linear) {
        double x = unorm_read(a.bytes + fl.at, fl.n), y = unorm_read(b.bytes + fl.at, fl.n);
        unorm_write(r.bytes + fl.at, fl.n, x + g * (y - x));
    }
    // Wheel angles as fractions of a turn: forwards across the wrap, not back through half a turn.
    for (int at : {AT_FRONT_WHEEL, AT_REAR_WHEEL}) {
        double x = unorm_read(a.bytes + at, 1), y = unorm_read(b.bytes + at, 1);
        // Forward across the wrap: x = 0.9, y = 0.05 makes x = -0.1, and g = 0.5 gives -0.025,
        // stored as 0.975.
        if (y < x - 0.125) x -= 1;
        else if (y > x + 0.875) y -= 1;
        double v = x + g * (y - x);
        if (v < 0) v += 1;
        unorm_write(r.bytes + at, 1, v);
    }
    return r;
}

void apply_snapshot(Bike* bike, const Terrain* t, const RiderSnapshot& now, const RiderSnapshot& prev,
                    const RiderSnapshot& next, int gap, int version)
{
    // An active bike stays simulated and is steered by forces; otherwise it is placed from the
    // snapshots.
    if (bike->activity > 0.25f) {
        steer_towards(bike, t, now, prev, next, gap, version);
        return;
    }
    // Taken before decoding, because decode_status changes crash_countdown.
    bool was_crashed = bike->crash_countdown != 0;
    Pose before;
    // The prev and next poses give each body's velocity as their difference over the gap; the now
    // pose is set last, and setting positions leaves those velocities in place.
    decode_snapshot(bike, t, prev, version);
    remember(bike, &before);
    decode_snapshot(bike, t, next, version);
    double d = std::max(gap, 1) * SIM_STEP;
    for (int i = 0; i < BIKE_BODIES; i++) {
        dBodyID body = bike->bodies[i];
        const dReal* p = dBodyGetPosition(body);
        dBodySetLinearVel(body, (p[0] - before.p[i][0]) / d, (p[1] - before.p[i][1]) / d, (p[2] - before.p[i][2]) / d);
        double w[3];
        rotation_between(before.q[i], dBodyGetQuaternion(body), w);
        dBodySetAngularVel(body, w[0] / d, w[1] / d, w[2] / d);
    }
    decode_snapshot(bike, t, now, version);

    // Never below the ground: the rear tyre's lowest point is lifted onto it.
    if (t && t->points_per_side > 0) {
        const BikeWheel& rear = bike->wheels[1];
        const dReal* c = dBodyGetPosition(rear.body);
        dVector3 down;
        // The tyre's lowest point is taken one ring radius down along the frame's y axis.
        dBodyVectorToWorld(bike->bodies[BODY_FRAME], 0, -rear.ring_radius, 0, down);
        double px = c[0] + down[0], py = c[1] + down[1], pz = c[2] + down[2];
        double ground = terrain_height_at(t, float(px), float(pz));
        if (ground > py) {
            double lift = ground - py;
            // Every body is lifted by the same amount, so the bike keeps its shape.
            for (dBodyID body : bike->bodies) {
                const dReal* p = dBodyGetPosition(body);
                dBodySetPosition(body, p[0], p[1] + lift, p[2]);
            }
        }
    }
    int bits = now.bytes[status_at(version)];
    // Feet start only when this call turned a riding bike into a crashed one.
    if (!was_crashed && bike->crash_countdown != 0) crash_start_feet(bike);
    // A foot down or a crash grows dab_amount by 8 per second, reaching 1 from 0 in 1/8 s.
    if (status_crashed(bits) || (bits & 8)) bike->dab_amount = std::min(1.0f, bike->dab_amount + DAB_GROWTH * float(SIM_STEP));
}

bool snapshot_crashed(const RiderSnapshot& s, int version) { return status_crashed(s.bytes[status_at(version)]); }

// Rpm as stored, with no conversion to rad/s.
float snapshot_rpm(const RiderSnapshot& s, int version) { return float(unorm_read(s.bytes + rpm_at(version), 2) * MAX_RPM); }

void snapshot_frame_position(const RiderSnapshot& s, const Terrain* t, double out[3])
{
    // Same mapping as the frame position in decode_snapshot.
    SnapshotSpace sp = snapshot_space(t);
    out[0] = unorm_read(s.bytes + AT_X, 3) * sp.extent;
    out[1] = sp.min_height + unorm_read(s.bytes + AT_Y, 3) * sp.extent;
    out[2] = unorm_read(s.bytes + AT_Z, 3) * sp.extent;
}
