// The one physics world of the program: ODE with gravity (0, -32, 0) ft/s^2 and one contact joint group.
#pragma once

#include <ode/ode.h>

struct PhysicsWorld {
    dWorldID world = nullptr;
    dJointGroupID contacts = nullptr;
};

extern PhysicsWorld physics;

void physics_library_init();
void physics_world_create();
void physics_world_destroy();
// Clears the library's temporary state and shuts it down (at program end).
void physics_library_close();
