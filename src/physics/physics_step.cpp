#include "physics/physics_step.h"

#include "common/sim.h"
#include "physics/bike.h"
#include "physics/bike_collide.h"
#include "physics/bike_step.h"
#include "physics/collide_pass.h"
#include "physics/physics_threads.h"
#include "physics/world.h"

namespace {

// The bikes' own steps on several threads. Ahead, side by side: each bike whose before_bike_ahead
// says so takes its step, its joints held in its buffer. Then in rider order: a bike stepped ahead
// gets its joints made; any other finishes before_bike and steps now; and after_bike runs.
struct Ahead {
    const PhysicsStepCalls* calls;
    Bike* const* bikes;
    const Terrain* terrain;
    bool stepped[MAX_RIDERS];
};
Ahead ahead;

void step_ahead(void*, int lane, int i)
{
    ahead.bikes[i]->lane = lane;
    const PhysicsStepCalls& c = *ahead.calls;
    ahead.stepped[i] = c.before_bike_ahead(c.user, ahead.bikes[i]);
    if (!ahead.stepped[i]) return;
    joint_buffer_begin(i);
    bike_step(ahead.bikes[i], ahead.terrain);
    joint_buffer_end();
}

void steps_ahead(const PhysicsStepCalls& c, Bike* const* bikes, int count, const Terrain* t)
{
    ahead.calls = &c;
    ahead.bikes = bikes;
    ahead.terrain = t;
    physics_parallel_for(count, step_ahead, nullptr);
    for (int i = 0; i < count; i++) {
        if (ahead.stepped[i]) {
            joint_buffer_flush(i);
        } else {
            if (c.before_bike) c.before_bike(c.user, bikes[i]);
            bikes[i]->lane = 0;
            bike_step(bikes[i], t);
        }
        if (c.after_bike) c.after_bike(c.user, bikes[i]);
    }
}

}  // namespace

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
    if (c.before_bike_ahead && physics_threads_active() > 1 && count > 1 && count <= MAX_RIDERS) {
        steps_ahead(c, bikes, count, t);
        return;
    }
    for (int i = 0; i < count; i++) {
        if (c.before_bike) c.before_bike(c.user, bikes[i]);
        bike_step(bikes[i], t);
        if (c.after_bike) c.after_bike(c.user, bikes[i]);
    }
}
