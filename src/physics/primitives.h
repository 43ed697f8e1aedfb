// The handful of physical building blocks every part of the bike physics is made of. Bodies and joints
// are ODE's (double precision); the arithmetic here is single precision, as in the rest of the physics.
// Units: feet, slugs, seconds, pounds-force, radians. Bodies face -z with +x to the right and +y up.
#pragma once

#include <ode/ode.h>

// Roll of a body about its forward axis: 0 upright, negative leaning to its right. A body whose
// forward axis points straight up or down has no defined roll and gives 0.
float lean_angle(dBodyID body);

// A horizontal force of at most max_force dragging the body's velocity towards target. Nothing below
// an error of 0.25 ft/s; the full force from 1.5 ft/s.
void push_toward_velocity(dBodyID body, float max_force, const float target[3]);

// ERP and CFM of a spring of stiffness k and damping b over one step.
struct SoftSpring {
    float erp, cfm;
};
SoftSpring soft_spring_params(float k, float b);

// A one-step contact joint in the contact group acting as a spring: it pushes body1 away from body2
// along normal, at position, by depth. Frictionless. Either body may be 0 (the static world). Null
// when the joint waits in a bike's buffer (contact_joint_add).
dJointID soft_spring(dBodyID body1, dBodyID body2, const float position[3], const float normal[3], float depth, float k,
                     float b);

// Keeps the body-local points pa (on a) and pb (on b) at most length apart with a stiff one-step
// spring (k 5000, b 500). Nothing is created while they are close enough.
void rope_between(dBodyID a, const float pa[3], dBodyID b, const float pb[3], float length);

// A signed force along a slider's axis (torque about a hinge's axis), as the joint's motor would give
// it: positive values drive towards extension with that force (applied to the two bodies, the motor
// off), negative ones only resist motion (through the motor, target speed 0).
void slider_motor_force(dJointID slider, float force);
void hinge_motor_force(dJointID hinge, float torque);

// A one-step angular motor turning body about the world axis at rate, with at most max_torque (null
// when it waits in a bike's buffer, motor_joint_add).
dJointID angular_motor_step(dBodyID body, const float axis[3], float rate, float max_torque);
