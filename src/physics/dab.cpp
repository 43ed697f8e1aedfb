// The dab: a foot put down holds a slow bike up, lifts a fallen one, and in a race a fallen bike is
// turned back towards the course.
#include <algorithm>
#include <cmath>

#include "common/maths.h"
#include "physics/crash.h"
#include "physics/ground_contact.h"
#include "physics/primitives.h"
#include "physics/rider.h"
#include "physics/rider_internal.h"
#include "physics/world.h"

namespace {

bool race_running() { return physics.step.race_running && physics.step.race_running(); }
bool race_over(Bike* bike) { return physics.step.race_over && physics.step.race_over(bike); }

constexpr float SLOW = 5;              // ft/s
constexpr float DAB_FAST = 15;         // ft/s: above this the dab needs both wheels down and a lean
constexpr float DAB_TORQUE = 400;      // lbf: the push of the foot, 4 ft above the frame centre
constexpr float ALIGN_TORQUE = 320;    // per slug of the whole bike

void raise_dab(Bike* bike) { bike->dab_amount = std::min(1.0f, bike->dab_amount + 8 * float(SIM_STEP)); }

// With the front wheel in the air the foot reaches the ground only when the rider is near it.
bool rider_near_ground(const Bike* bike, const Terrain* t)
{
    const dReal* p = dBodyGetPosition(bike->bodies[BODY_RIDER]);
    double reach = bike->info.rider_centre[1] + 1;
    if (!t) return p[1] - reach < 0;
    ContactResult c;
    return sphere_ground_contact(t, p, reach, &c);
}

float top_dab_speed(const Bike* bike)
{
    float top = bike->setup.max_dab_speed;
    return bike->no_crash_timer <= -512 ? std::max(top, 75.0f) : top;
}

// Turns a fallen bike about the vertical towards the course point ahead. Far off course (the point
// behind or more than about 76 degrees off the nose) it turns at full torque and the wheels are lifted,
// and the dab torque is left out (false); nearer it turns more gently and the dab torque follows.
bool realign(Bike* bike)
{
    float target[3];
    if (!physics.step.course_point_ahead || !physics.step.course_point_ahead(bike, target)) return true;
    dBodyID frame = bike->bodies[BODY_FRAME];
    const dReal* p = dBodyGetPosition(frame);
    dVector3 z;
    dBodyVectorToWorld(frame, 0, 0, 1, z);
    float hl = float(std::hypot(z[0], z[2]));
    if (!(hl > 1e-6f)) return true;
    float hx = float(z[0]) / hl, hz = float(z[2]) / hl;   // rearwards, horizontal
    float dx = target[0] - float(p[0]), dz = target[2] - float(p[2]);
    float along = dx * hx + dz * hz, across = dx * hz - dz * hx;
    float rate = bike->no_crash_timer < 0 ? PI : PI / 2;
    if (across >= 0) rate = -rate;
    float mass = bike->total_mass;
    const float up[3] = {0, 1, 0};
    if (along >= 0 || std::fabs(across) >= -0.25f * along) {
        angular_motor_step(frame, up, rate, ALIGN_TORQUE * mass);
        for (int w = 0; w < 2; w++)
            if (wheel_on_ground(bike, w)) dBodyAddForce(bike->wheels[w].body, 0, 32 * mass, 0);
        return false;
    }
    angular_motor_step(frame, up, rate, std::fabs(across / (0.25f * along)) * ALIGN_TORQUE * mass);
    return true;
}

// The foot's push sideways at the top of the frame, towards upright at a limited roll rate; weaker near
// upright and, when moving, only as far as the lean exceeds what the speed carries.
void dab_torque(Bike* bike, float v, float lean)
{
    dBodyID frame = bike->bodies[BODY_FRAME];
    const BikeSetup& s = bike->setup;
    const dReal* w = dBodyGetAngularVel(frame);
    dVector3 local_w;
    dBodyVectorFromWorld(frame, w[0], w[1], w[2], local_w);
    float roll_rate = float(local_w[2]);
    float a = std::fabs(lean);
    float r0 = lean >= 0 ? -PI / 8 : PI / 8;
    if (s.auto_dab && bike->no_crash_timer < 0) r0 *= 3;
    if (a < PI / 16) r0 = a * r0 * 16 / PI;
    float u = 0;
    if (r0 > 0 && r0 > roll_rate) u = -DAB_TORQUE;
    else if (r0 < 0 && r0 < roll_rate) u = DAB_TORQUE;
    if (a < PI / 32) u = a * u * 32 / PI;

    if (bike->in.back_up < 0.125f || v > SLOW) {
        float theta = dab_lean_threshold(v, s.max_dab_speed, s.roll_limit_angle) * 1.25f;
        float g = std::clamp((a - theta) / 0.25f, 0.0f, 1.0f);
        float sigma = r0 >= 0 ? -bike->in.steering : bike->in.steering;
        float steer = std::clamp(2 * (sigma - 0.5f), 0.0f, 1.0f);
        u *= g + (1 - g) * steer;
        if (v > SLOW) u *= bike->dab_assist;
    }
    if (u == 0) return;
    dVector3 up;
    dBodyVectorToWorld(frame, 0, 1, 0, up);
    if (up[1] >= 0.707) {
        dBodyAddForceAtRelPos(frame, 0, std::fabs(u) / 8, 0, 0, 4, 0);
        dBodyAddRelForceAtRelPos(frame, u, 0, 0, 0, 4, 0);
    } else {
        // A bike lying on its side is lifted.
        dBodyAddForceAtRelPos(frame, 0, std::fabs(u), 0, 0, 4, 0);
    }
}

}  // namespace

float dab_lean_threshold(float v, float max_dab_speed, float roll_limit_angle)
{
    if (v <= 0) return 0;
    if (v >= max_dab_speed) return 2 * PI;
    float top2 = max_dab_speed * max_dab_speed;
    if (v <= DAB_FAST) return (1 - std::pow(1 - std::min(v * v / top2, 1.0f), 32.0f)) * roll_limit_angle;
    float span = top2 - DAB_FAST * DAB_FAST;
    float t = span > 0 ? std::clamp((v * v - DAB_FAST * DAB_FAST) / span, 0.0f, 1.0f) : 1.0f;
    return roll_limit_angle + (2 * PI - roll_limit_angle) * t;
}

void dab_step(Bike* bike, const Terrain* t)
{
    if (bike_crashed(bike)) {
        raise_dab(bike);
        return;
    }
    const BikeInputs& in = bike->in;
    if (!(in.dab > 0)) return;
    if (!wheel_on_ground(bike, 0) && !rider_near_ground(bike, t)) return;
    dBodyID frame = bike->bodies[BODY_FRAME];
    float v = body_speed(frame);
    if (v > top_dab_speed(bike)) return;
    float lean = lean_angle(frame), a = std::fabs(lean);
    if (v > DAB_FAST && !(wheel_on_ground(bike, 0) && wheel_on_ground(bike, 1) && a >= 3 * PI / 16)) return;
    raise_dab(bike);
    if (bike->setup.arcade) return;
    if (v >= SLOW && bike->no_crash_timer > 0) return;

    bool fallen = v < SLOW && a > PI / 8 && a < 0.35f * PI;
    if (fallen && race_running() && bike->gate_progress > 0 && !race_over(bike) && bike->setup.auto_align &&
        in.back_up <= 0.125f && !realign(bike))
        return;
    dab_torque(bike, v, lean);
}
