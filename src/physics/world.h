// The one physics world of the program: ODE with gravity (0, -32, 0) ft/s^2 and one contact joint
// group, and the race facts of the step being taken.
#pragma once

#include <ode/ode.h>

struct Bike;

// What the physics needs to know of the race at one step. The race fills it in (race_step_context);
// tests and tools without a race leave the callbacks null: then no race is running, no rider's race
// is over and there is no course to point a fallen bike at.
struct StepContext {
    int race_step = 0;             // steps since race set-up
    int gate_drop_step = 0;        // the step the starting gate falls
    bool (*race_running)() = nullptr;
    // Whether the rider has finished, or the leader finished and the rider completed his lap since.
    bool (*race_over)(Bike* bike) = nullptr;
    // The point of the course a little ahead of the rider (a fallen bike is turned towards it);
    // false when there is none.
    bool (*course_point_ahead)(const Bike* bike, float out[3]) = nullptr;
    // A bike was knocked by another: a robot on it forgets the line it was following.
    void (*knocked_off_line)(int rider) = nullptr;
};

struct PhysicsWorld {
    dWorldID world = nullptr;
    dJointGroupID contacts = nullptr;
    StepContext step;              // the step being taken (set by physics_step)
};

extern PhysicsWorld physics;

void physics_library_init();
void physics_world_create();
void physics_world_destroy();
// Clears the library's temporary state and shuts it down (at program end).
void physics_library_close();
