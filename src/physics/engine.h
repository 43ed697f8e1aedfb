// Engine, clutch, gearbox and brakes. The engine is one rotating inertia whose speed the bike step
// integrates; a clutch (a torsion spring whose twist is limited by the engagement) couples it through
// the gearbox to the rear wheel, as a body torque on the wheel with the reaction on the frame. Brakes
// are the motors of the two axle hinges. Automatic shifting, the wheelie and stoppie aids and antilock
// live here too. Engine speeds are rad/s; rpm = rad/s * RPM_PER_RAD_S.
#pragma once

#include "common/maths.h"   // RPM_PER_RAD_S

struct Bike;
struct BikeInfo;
struct BikeWheel;

// Engine speed in revolutions per minute.
float engine_rpm(const Bike* bike);
// The engine's own torque at its current speed and throttle, after the wheelie aid.
float engine_torque(const Bike* bike);
// The torque curves at rpm, blended by throttle (0 closed .. 1 open); beyond 24500 rpm the last points.
float torque_curve(const BikeInfo& info, float rpm, float throttle);

// gear + shift, kept within 0..5 and moved down past missing gears (ratio not positive).
int gear_after_shift(const BikeInfo& info, int gear, int shift);
// Engine turns per rear-wheel turn in the bike's gear (primary * gear ratio * final ratio).
float overall_ratio(const Bike* bike);
// The rpm the rear wheel's speed turns the engine at in the bike's gear (the clutch aside).
float wheel_rpm(const Bike* bike);

// Clutch engagement 0..1 at rpm with the lever's engagement input: the automatic clutch takes up the
// drive between auto_clutch_rpm and 2000 rpm above it; engine braking (negative spring torque) always
// gets the lever's value.
float clutch_engagement(float rpm, float auto_clutch_rpm, float input, float spring_torque);
// Whether antilock lets go of a wheel's brake this step: it touches and slides faster than 2 ft/s.
bool antilock_releases(const BikeWheel& wheel);

// One step of the drivetrain: automatic shifting, clutch, engine integration, brakes.
void drivetrain_step(Bike* bike);
// The parts of drivetrain_step, in its order.
void auto_shift_step(Bike* bike);
// Returns the torque the clutch passes to the rear wheel this step (e^2 * T).
float clutch_step(Bike* bike);
void engine_integrate(Bike* bike, float transmitted);
void brakes_step(Bike* bike);
