// The rider's items of the bike step: the springs that hold him in his seat, crash detection and
// handling, the back-up and automatic-dab aids, the dab and the rider animation (feet). bike_step calls
// them at their places in its order; crash.h starts a crash.
//
// The lean input moves the rider along the bike: -1 (Lean Forward) towards the bars, +1 (Lean
// Backward) towards the rear.
#pragma once

struct Bike;
struct Terrain;

// Two soft springs that pull the rider body to the seat point along the frame's y and z axes (made
// every step, also while crashed), and the rider mount's damping along its axis 1.
void rider_springs(Bike* bike);

// Starts a crash when the rider is thrown too hard (only while riding, not in arcade mode, and while
// no_crash_timer is not negative): his speed relative to the frame beyond CRASH_RELATIVE_SPEED or
// the acceleration he feels beyond CRASH_ACCELERATION, each times crash_tolerance.
// Also a crash, in every mode: the bike lying over beyond CRASH_FALLEN_LEAN with a wheel on the ground,
// once per fall (Bike::fallen; up again means back within CRASH_UPRIGHT_LEAN).
void crash_check(Bike* bike);
constexpr float CRASH_FALLEN_LEAN = 1.2217305f;   // rad, 70 degrees: past any lean the tyres can hold
constexpr float CRASH_UPRIGHT_LEAN = 0.5f;        // rad
constexpr float CRASH_RELATIVE_SPEED = 31;   // ft/s
constexpr float CRASH_ACCELERATION = 1376;   // ft/s^2, gravity included
// What crash_check measures: the rider's speed relative to the frame (ft/s) and the acceleration he
// feels over the last four steps (ft/s^2, gravity included).
struct CrashLoads {
    float relative_speed, felt_acceleration;
};
CrashLoads crash_loads(const Bike* bike);
// 1.5, falling towards 1.0 in the first quarter second after a jump of more than 0.559 s air time.
float crash_tolerance(const Bike* bike);

// While crashed: the ropes to the bars while the rider tumbles (the countdown waits for him to come
// nearly to rest), the recovery pull back to the seat, the high-side foot swing, the re-seating.
void crash_update(Bike* bike);

// Backing up (a walking push rearwards with the bars turning the bike) and the automatic dab with the
// hold of a stopped bike; may override the dab and brake inputs for this step only.
void assist_step(Bike* bike, const Terrain* t);

// The foot put down: the dab amount, the torque that holds a slow bike up or lifts a fallen one, and
// the realignment of a fallen bike towards the course during a race.
void dab_step(Bike* bike, const Terrain* t);
// The lean (rad) from which the dab pushes at full strength at speed v: 0 at a standstill, growing to
// the roll limit angle by 15 ft/s and to 2 pi at the max dab speed; before its margin of 1.25.
float dab_lean_threshold(float v, float max_dab_speed, float roll_limit_angle);

// The rider animation, every step (also while the bike is frozen): the dab amount falls; riding feet
// follow the riding pose; a crashed rider's feet are particles held by his legs.
void feet_step(Bike* bike);
