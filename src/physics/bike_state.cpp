// Putting a bike back at rest, moving it as a whole, and switching its simulation on and off.
#include <cstring>

#include "physics/bike.h"

namespace {

// Stops a body dead: both velocities and the force and torque accumulated for the next step are
// zeroed.
void zero_motion(dBodyID body)
{
    dBodySetLinearVel(body, 0, 0, 0);
    dBodySetAngularVel(body, 0, 0, 0);
    dBodySetForce(body, 0, 0, 0);
    dBodySetTorque(body, 0, 0, 0);
}

// Keeps velocities and clears only the accumulated force and torque, so forces added before a
// switch do not act in the next world step.
void zero_forces(Bike* bike)
{
    for (dBodyID body : bike->bodies) {
        dBodySetForce(body, 0, 0, 0);
        dBodySetTorque(body, 0, 0, 0);
    }
}

void set_enabled(Bike* bike, bool enabled)
{
    for (dBodyID body : bike->bodies) enabled ? dBodyEnable(body) : dBodyDisable(body);
}

}  // namespace

// Reads the frame's current pose for the anchor and axes, so it must run after the frame and rider
// bodies are placed; bike_reset calls it last for that reason.
void bike_mount_rider(Bike* bike)
{
    const BikeInfo& b = bike->info;
    dBodyID frame = bike->bodies[BODY_FRAME];
    dJointID mount = bike->joints[JOINT_RIDER_MOUNT];
    dJointAttach(mount, bike->bodies[BODY_RIDER], frame);
    // The anchor lies 50 ft ahead of the bike at the rider's height, so the rider swings up and down
    // on a long arm, and slides along axis 1 only through the joint's suspension.
    dVector3 anchor, axis1, axis2;
    dBodyGetRelPointPos(frame, -b.frame_centre[0], b.rider_centre[1] - b.frame_centre[1], -50 - b.frame_centre[2], anchor);
    // Axis 1 lies between the frame's y and z axes; axis 2 is the frame's x axis.
    dBodyVectorToWorld(frame, 0, 1, 1, axis1);
    dBodyVectorToWorld(frame, 1, 0, 0, axis2);
    dJointSetHinge2Anchor(mount, anchor[0], anchor[1], anchor[2]);
    dJointSetHinge2Axes(mount, axis1, axis2);
    // Equal low and high stops of 0 hold axis 1's angle fixed, leaving only axis 2 free to turn.
    dJointSetHinge2Param(mount, dParamLoStop, 0);
    dJointSetHinge2Param(mount, dParamHiStop, 0);
}

void bike_reset(Bike* bike)
{
    const BikeInfo& b = bike->info;
    dMatrix3 identity;
    dRSetIdentity(identity);
    // The loop covers only the bodies before BODY_RIDER; the rider is placed from the frame below.
    const float* rest[BIKE_BODIES] = {b.frame_centre, b.front_wheel,     b.rear_wheel, b.steering_head,
                                      b.fork_lower,   b.swingarm_centre, nullptr};
    for (int i = 0; i < BODY_RIDER; i++) {
        dBodySetPosition(bike->bodies[i], rest[i][0], rest[i][1], rest[i][2]);
        dBodySetRotation(bike->bodies[i], identity);
        zero_motion(bike->bodies[i]);
    }
    // The rider sits at the frame's seat point, turned with the frame.
    dBodyID frame = bike->bodies[BODY_FRAME];
    dBodyID rider = bike->bodies[BODY_RIDER];
    dVector3 seat;
    // The seat is the rider centre relative to the frame centre, turned by the frame's rotation;
    // with the identity rotation set above it is exactly rider_centre.
    dBodyGetRelPointPos(frame, b.rider_centre[0] - b.frame_centre[0], b.rider_centre[1] - b.frame_centre[1],
                        b.rider_centre[2] - b.frame_centre[2], seat);
    dBodySetPosition(rider, seat[0], seat[1], seat[2]);
    dBodySetRotation(rider, dBodyGetRotation(frame));
    zero_motion(rider);
    bike_mount_rider(bike);

    bike->in = BikeInputs{};
    bike->engine_speed = 0;
    bike->drive_angle = 0;
    bike->crash_countdown = 0;
    bike->crash_count = 0;
    bike->fallen = false;
    bike->land_damping_gain = 1;
    // Activity 1 is fully awake; bike_fade and bike_wake treat 0.25 and below as switched off.
    bike->activity = 1;
    set_enabled(bike, true);
    bike->airborne_step = bike->landed_step = 0;
    bike->no_crash_timer = 0;
    bike->dab_assist = 0;
    bike->dab_amount = 0;
    // -1 means no bike-to-bike contact recorded yet.
    bike->last_bike_contact_step = -1;
    memset(bike->velocity_ring, 0, sizeof bike->velocity_ring);
    memset(bike->foot_position, 0, sizeof bike->foot_position);
    memset(bike->foot_velocity, 0, sizeof bike->foot_velocity);
    memset(bike->joint_feedback, 0, sizeof bike->joint_feedback);
    memset(bike->erosion, 0, sizeof bike->erosion);
    for (BikeWheel& w : bike->wheels) {
        memset(w.contact_point, 0, sizeof w.contact_point);
        memset(w.contact_velocity, 0, sizeof w.contact_velocity);
        memset(w.contact_normal, 0, sizeof w.contact_normal);
        w.contact_depth = 0;
        memset(&w.contact_feedback, 0, sizeof w.contact_feedback);
    }
    bike->gate_progress = 0;
    bike->finished = 0;
    bike->race_over = 0;
    growlist_clear(&bike->gate_times);
}

// Rotates the whole bike about an axis through the world origin: each position is multiplied by r
// and every body gets r itself, which is the bike's full turn only when the bodies started at the
// identity, as after bike_reset.
void bike_rotate(Bike* bike, const float axis[3], float angle)
{
    dMatrix3 r;
    dRFromAxisAndAngle(r, axis[0], axis[1], axis[2], angle);
    for (dBodyID body : bike->bodies) {
        const dReal* p = dBodyGetPosition(body);
        dReal q[3];
        // An ODE dMatrix3 row is four values wide, so row k starts at index 4 * k.
        for (int k = 0; k < 3; k++) q[k] = r[4 * k] * p[0] + r[4 * k + 1] * p[1] + r[4 * k + 2] * p[2];
        dBodySetRotation(body, r);
        dBodySetPosition(body, q[0], q[1], q[2]);
    }
}

void bike_translate(Bike* bike, float dx, float dy, float dz)
{
    for (dBodyID body : bike->bodies) {
        const dReal* p = dBodyGetPosition(body);
        dBodySetPosition(body, p[0] + dx, p[1] + dy, p[2] + dz);
    }
}

void bike_activate(Bike* bike)
{
    // At 0.25 or below the bodies were disabled, so forces left from before are cleared before
    // they act again.
    if (bike->activity <= 0.25f) zero_forces(bike);
    bike->activity = 1;
    set_enabled(bike, true);
}

void bike_deactivate(Bike* bike)
{
    zero_forces(bike);
    bike->activity = 0;
    set_enabled(bike, false);
}

void bike_wake(Bike* bike)
{
    // Fully asleep goes straight to awake; in the band above 0 up to 0.25, activity is held at
    // 0.25 with bodies still off; above 0.25 nothing changes.
    if (bike->activity == 0) {
        zero_forces(bike);
        bike->activity = 1;
        set_enabled(bike, true);
    } else if (bike->activity > 0 && bike->activity <= 0.25f) {
        zero_forces(bike);
        bike->activity = 0.25f;
        set_enabled(bike, false);
    }
}

// Lowers activity by one SIM_STEP per call until 0; bodies stay enabled only above 0.25, so from 1
// they switch off after 0.75 s of steps and activity reaches 0 after 1 s.
void bike_fade(Bike* bike)
{
    float old = bike->activity;
    // Zero, negative or NaN activity is already idle and is left alone.
    if (!(old > 0)) return;
    if (old <= 0.25f) zero_forces(bike);
    float now = old - float(SIM_STEP);
    bike->activity = now > 0 ? now : 0;
    set_enabled(bike, bike->activity > 0.25f);
}
