#include "physics/physics_step.h"

#include "common/sim.h"
#include "physics/bike_collide.h"
#include "physics/bike_step.h"
#include "physics/world.h"

void physics_integrate()
{
    dWorldStep(physics.world, SIM_STEP);
    dJointGroupEmpty(physics.contacts);
}

void physics_step(const StepContext& ctx, Bike* const* bikes, int count, const Terrain* t, const PhysicsStepCalls* calls)
{
    static const PhysicsStepCalls none;
    const PhysicsStepCalls& c = calls ? *calls : none;
    physics.step = ctx;
    if (c.collide)
        c.collide(c.user);
    else
        for (int i = 0; i < count; i++) bike_ground_collide(bikes[i], t);
    physics_integrate();
    if (c.integrated) c.integrated(c.user);
    for (int i = 0; i < count; i++) {
        if (c.before_bike) c.before_bike(c.user, bikes[i]);
        bike_step(bikes[i], t);
        if (c.after_bike) c.after_bike(c.user, bikes[i]);
    }
}
