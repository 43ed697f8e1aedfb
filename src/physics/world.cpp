#include "physics/world.h"

PhysicsWorld physics;

void physics_library_init() { dInitODE2(0); }

void physics_world_create()
{
    physics.world = dWorldCreate();
    dWorldSetGravity(physics.world, 0, -32, 0);
    physics.contacts = dJointGroupCreate(0);
}

void physics_world_destroy()
{
    if (physics.contacts) dJointGroupDestroy(physics.contacts);
    if (physics.world) dWorldDestroy(physics.world);
    physics = PhysicsWorld{};
}

void physics_library_close() { dCloseODE(); }
