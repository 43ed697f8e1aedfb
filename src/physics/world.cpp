/*
 * Creates and tears down the one global ODE world, with its contact joint group and physics
 * threads attached. Library init must come before creating the world, and destroy must come before
 * close.
 */
#include "physics/world.h"

#include "physics/collide_pass.h"
#include "physics/physics_threads.h"

PhysicsWorld physics;

void physics_library_init() { dInitODE2(0); }

void physics_world_create()
{
    physics.world = dWorldCreate();
    dWorldSetGravity(physics.world, 0, -32, 0);
    physics.contacts = dJointGroupCreate(0);
    physics_threads_attach(physics.world);
}

void physics_world_destroy()
{
    collide_pass_free();
    if (physics.world) physics_threads_detach(physics.world);
    if (physics.contacts) dJointGroupDestroy(physics.contacts);
    if (physics.world) dWorldDestroy(physics.world);
    // Resetting to defaults nulls both handles, so a repeated destroy skips the thread, group and
    // world releases.
    physics = PhysicsWorld{};
}

void physics_library_close()
{
    physics_threads_close();
    dCloseODE();
}
