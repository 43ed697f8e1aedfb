#include "physics/collide_pass.h"

#include "common/growlist.h"
#include "common/sim.h"
#include "physics/bike_collide.h"
#include "physics/physics_threads.h"
#include "physics/world.h"

namespace {

struct PendingContact {
    dContact contact;
    dBodyID body1, body2;
    dJointFeedback* feedback;
};

// The contacts one bike's track collision found, in the order they were found.
using ContactBuffer = GrowList<PendingContact>;

struct CollidePass {
    ContactBuffer buffers[MAX_RIDERS];
    CollideScratch lanes[PHYSICS_MAX_THREADS];   // one per thread of the pool
    Bike* const* bikes = nullptr;
    int count = 0;
    const Terrain* terrain = nullptr;
    bool ran = false;                   // the buffers hold this pass's contacts
};
CollidePass pass;

// The buffer this thread's contacts go to; null: straight into the contact group.
thread_local ContactBuffer* contact_sink = nullptr;

void collide_one(void*, int lane, int item)
{
    ContactBuffer* buffer = &pass.buffers[item];
    buffer->count = 0;
    contact_sink = buffer;
    bike_track_collide(pass.bikes[item], pass.terrain, &pass.lanes[lane]);
    contact_sink = nullptr;
    bike_place_shapes(pass.bikes[item]);
}

void make_joint(const dContact& contact, dBodyID body1, dBodyID body2, dJointFeedback* feedback)
{
    dJointID j = dJointCreateContact(physics.world, physics.contacts, &contact);
    dJointAttach(j, body1, body2);
    if (feedback) dJointSetFeedback(j, feedback);
}

}  // namespace

void contact_joint_add(const dContact& contact, dBodyID body1, dBodyID body2, dJointFeedback* feedback)
{
    if (contact_sink)
        growlist_push(contact_sink, PendingContact{contact, body1, body2, feedback});
    else
        make_joint(contact, body1, body2, feedback);
}

void collide_pass_run(Bike* const* bikes, int count, const Terrain* t)
{
    pass.bikes = bikes;
    pass.count = count;
    pass.terrain = t;
    pass.ran = physics_threads() > 1 && t;
    if (pass.ran) physics_parallel_for(count, collide_one, nullptr);
}

void collide_pass_flush(int index)
{
    if (index < 0 || index >= pass.count) return;
    if (!pass.ran) {
        if (pass.terrain) bike_track_collide(pass.bikes[index], pass.terrain);
        return;
    }
    ContactBuffer& b = pass.buffers[index];
    for (const PendingContact& c : b) make_joint(c.contact, c.body1, c.body2, c.feedback);
    b.count = 0;
}

void collide_pass_free()
{
    for (ContactBuffer& b : pass.buffers) growlist_free(&b);
    for (CollideScratch& s : pass.lanes) collide_scratch_free(&s);
    pass = CollidePass{};
}
