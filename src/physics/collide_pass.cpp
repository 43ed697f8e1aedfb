/*
 * Collides each bike with the track on the physics threads while keeping joint creation order
 * fixed: on a worker, contact_sink points at that bike's buffer, so contact_joint_add and
 * motor_joint_add record PendingContact entries instead of making joints. The caller then flushes
 * by index, which makes the joints in rider order. With one thread or no terrain nothing is found
 * ahead, and collide_pass_flush collides its bike there and then. Each bike's frame speed and box
 * are recorded beside its collision, so the pair search reads them instead of the bodies.
 */
#include "physics/collide_pass.h"

#include "common/growlist.h"
#include "common/maths.h"
#include "common/sim.h"
#include "physics/bike.h"
#include "physics/bike_collide.h"
#include "physics/physics_threads.h"
#include "physics/world.h"

namespace {

// A joint of the step not made yet: a contact joint, or (motor) an angular motor on body1.
struct PendingContact {
    dContact contact;
    dBodyID body1, body2;
    dJointFeedback* feedback;
    bool motor;
    // Read only when motor is set.
    float axis[3], rate, max_torque;
};

// The joints one bike's track collision (or own step) made, in the order it made them.
using ContactBuffer = GrowList<PendingContact>;

struct CollidePass {
    ContactBuffer buffers[MAX_RIDERS];
    CollideStanding standing[MAX_RIDERS];
    // Indexed by the worker's lane, so no two threads share scratch.
    CollideScratch lanes[PHYSICS_MAX_THREADS];   // one per thread of the pool
    Bike* const* bikes = nullptr;
    int count = 0;
    const Terrain* terrain = nullptr;
    bool ran = false;                   // the buffers hold this pass's contacts
};
CollidePass pass;

// The buffer this thread's contacts go to; null: straight into the contact group.
thread_local ContactBuffer* contact_sink = nullptr;

void find_standing(int item)
{
    const Bike* bike = pass.bikes[item];
    CollideStanding& s = pass.standing[item];
    s.speed = float(length3(dBodyGetLinearVel(bike->bodies[BODY_FRAME])));
    bike_bound(bike, s.lo, s.hi);
}

void collide_one(void*, int lane, int item)
{
    ContactBuffer* buffer = &pass.buffers[item];
    // Resetting count keeps the buffer's storage for reuse each step.
    buffer->count = 0;
    contact_sink = buffer;
    bike_track_collide(pass.bikes[item], pass.terrain, &pass.lanes[lane]);
    contact_sink = nullptr;
    // Placed right after its collision on the same thread, where bike_bike_touch expects the
    // shapes.
    bike_place_shapes(pass.bikes[item]);
    find_standing(item);
}

dJointID make_joint(const dContact& contact, dBodyID body1, dBodyID body2, dJointFeedback* feedback)
{
    // Made in physics.contacts, the group emptied after each world step.
    dJointID j = dJointCreateContact(physics.world, physics.contacts, &contact);
    dJointAttach(j, body1, body2);
    if (feedback) dJointSetFeedback(j, feedback);
    return j;
}

dJointID make_motor(dBodyID body, const float axis[3], float rate, float max_torque)
{
    dJointID j = dJointCreateAMotor(physics.world, physics.contacts);
    // The second body is null, so the motor acts on body alone against the static world.
    dJointAttach(j, body, nullptr);
    dJointSetAMotorNumAxes(j, 1);
    dJointSetAMotorAxis(j, 0, 0, axis[0], axis[1], axis[2]);
    dJointSetAMotorParam(j, dParamVel, rate);
    dJointSetAMotorParam(j, dParamFMax, max_torque);
    return j;
}

void make(const PendingContact& c)
{
    if (c.motor) make_motor(c.body1, c.axis, c.rate, c.max_torque);
    else make_joint(c.contact, c.body1, c.body2, c.feedback);
}

}  // namespace

dJointID contact_joint_add(const dContact& contact, dBodyID body1, dBodyID body2, dJointFeedback* feedback)
{
    if (!contact_sink) return make_joint(contact, body1, body2, feedback);
    PendingContact c{};
    c.contact = contact;
    c.body1 = body1;
    c.body2 = body2;
    c.feedback = feedback;
    growlist_push(contact_sink, c);
    // Null tells the caller the joint is deferred and cannot be adjusted now.
    return nullptr;
}

dJointID motor_joint_add(dBodyID body, const float axis[3], float rate, float max_torque)
{
    if (!contact_sink) return make_motor(body, axis, rate, max_torque);
    PendingContact c{};
    c.body1 = body;
    c.motor = true;
    for (int k = 0; k < 3; k++) c.axis[k] = axis[k];
    c.rate = rate;
    c.max_torque = max_torque;
    growlist_push(contact_sink, c);
    return nullptr;
}

void joint_buffer_begin(int index)
{
    ContactBuffer* buffer = &pass.buffers[index];
    buffer->count = 0;
    contact_sink = buffer;
}

void joint_buffer_end() { contact_sink = nullptr; }

void joint_buffer_flush(int index)
{
    ContactBuffer& b = pass.buffers[index];
    for (const PendingContact& c : b) make(c);
    b.count = 0;
}

void collide_pass_run(Bike* const* bikes, int count, const Terrain* t)
{
    pass.bikes = bikes;
    pass.count = count;
    pass.terrain = t;
    // Buffers are used only with more than one thread and a terrain; otherwise flush works
    // serially.
    pass.ran = physics_threads_active() > 1 && t;
    if (pass.ran) physics_parallel_for(count, collide_one, nullptr);
}

void collide_pass_flush(int index)
{
    // Indices outside the last run are ignored.
    if (index < 0 || index >= pass.count) return;
    if (!pass.ran) {
        // With no terrain there is nothing to collide, yet the standing is still filled in.
        if (pass.terrain) {
            bike_track_collide(pass.bikes[index], pass.terrain);
            bike_place_shapes(pass.bikes[index]);
        }
        find_standing(index);
        return;
    }
    joint_buffer_flush(index);
}

const CollideStanding& collide_pass_standing(int index)
{
    // A zeroed standing for any index outside the last run.
    static const CollideStanding none{};
    return index >= 0 && index < pass.count ? pass.standing[index] : none;
}

void collide_pass_free()
{
    for (ContactBuffer& b : pass.buffers) growlist_free(&b);
    for (CollideScratch& s : pass.lanes) collide_scratch_free(&s);
    // Also drops the stored bike and terrain pointers and clears ran.
    pass = CollidePass{};
}
