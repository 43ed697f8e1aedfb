// The per-step dynamics of one bike: bike_step runs once per world step, after the ODE step and after
// the contact group was emptied, and sets every force, torque, motor and one-step joint that acts on
// the bike during the next world step. Its parts: the fork and the shock (suspension.cpp), the
// steering limits, the rider's steering command, arcade steering and steering damping (steering.cpp),
// the stability torque and the joint reaction compensation (stability.cpp), the drivetrain
// (engine.h) and the rider's items (rider.h).
#pragma once

struct Bike;
struct BikeInfo;
struct BikeSetup;
struct Terrain;

// One step of a bike on the given ground (null: flat ground at height 0 with the default surface).
void bike_step(Bike* bike, const Terrain* t);

// ---- Suspension ----

// What the HUD's suspension graph shows: travel 0 (extended) .. 1 (bottomed), velocity (positive
// extending), and an indicator of how far the low-speed damping dominates at that velocity (1 at rest).
struct SuspensionState {
    float travel, velocity, damping;
};
SuspensionState fork_state(const Bike* bike);
SuspensionState shock_state(const Bike* bike);

// A damper with linear high-speed coefficients and low-speed offsets, which move the linear force at
// most by a factor of 8 either way. v > 0 extends (rebound); the result pushes towards extension.
float damper_force(float v, float compression, float slow_compression, float rebound, float slow_rebound);
// The fork's force along its slider at position x (0 extended, -travel bottomed) and rate v: air
// spring, coil spring and damping, faded out over the last 1/32 of travel before full extension.
float fork_force(const BikeInfo& info, const BikeSetup& setup, float x, float v);
// The linkage: shock stroke (ft) and its slope against the swingarm's travel fraction r in 0..1.
struct LinkagePoint {
    float stroke, slope;
};
LinkagePoint linkage_curve(const BikeInfo& info, float r);
// The shock's torque on the swingarm hinge at angle a (0 extended, -travel bottomed) and rate w.
float shock_torque(const BikeInfo& info, const BikeSetup& setup, float a, float w);
void fork_step(Bike* bike);
void shock_step(Bike* bike);

// ---- Steering ----

// Torque T about the steering axis: on the front wheel, its reaction on the frame.
void steering_torque(Bike* bike, float torque);

// The torque window of the steering and the lock (rad) for a front wheel rolling at q ft/s with drift
// angle phi on ground of the given grip, its tyre height above the ground of height ft. Beyond the lock
// the window's side that steers further away from the direction of travel shrinks and then reverses.
struct SteeringLimits {
    float lower, upper, lock;
};
SteeringLimits steering_limits(const BikeSetup& setup, float q, float phi, float grip, float height);

// What the steering controller reads of the bike this step.
struct SteeringSense {
    bool front_rolling;   // front wheel on the ground and turning faster than pi/4 rad/s
    float q;              // front wheel speed estimate, ft/s
    float lean;           // lean_angle of the frame
    float roll_rate;      // frame's angular velocity about its own z axis
    float steer;          // steering head angle (positive: bars turned left)
    float drift;          // drift angle of the front wheel
    float speed;          // frame speed
};
// The rider's steering command: strength * input * direct steering, blended with the lean-rate
// controller by (1 - direct steering) while the front wheel rolls.
float rider_steering_command(const BikeSetup& setup, const SteeringSense& s, float input);
// The stability torque (centring in the air or at a standstill; roll damping and leveling while
// rolling). Updates the landing damping gain.
float stability_torque(Bike* bike, const SteeringSense& s);
// dab_assist of the step: how strongly the steering is past its lock, towards the lean.
float dab_assist_value(const SteeringSense& s, float lock);

// The stability controller with the steering limits, applied to the steering (non-arcade steering).
void stability_step(Bike* bike, const Terrain* t);
// Arcade steering: a motor leans the bike to the steering input and the bars follow the drift.
void arcade_steering_step(Bike* bike, const Terrain* t);
// The arcade bars' tracking of a target steering angle: a dead-banded PD on the steering angle, as a
// fraction of the steering strength.
float arcade_bars_pd(float target, float steer, float steer_rate);
// Resists the front wheel's turning other than its spin.
void steering_damping_step(Bike* bike);
// Removes the net force and torque that the joints exerted inside the bike in the last world step.
void joint_reaction_compensation(Bike* bike);

// The sensed quantities of the steering (needs the ground for nothing; exposed for the tests).
SteeringSense steering_sense(const Bike* bike);
