// The track collisions (ground and statues) of many bikes found side by side on the physics threads.
// Each bike's contact joints wait in its own buffer until collide_pass_flush makes them, and the
// caller flushes in a fixed order, so the joints, and with them the world step, are the same
// whatever thread found them and in whatever order the threads ran.
#pragma once

#include <ode/ode.h>

struct Bike;
struct Terrain;

// Finds the track collisions of bikes[0 .. count-1] into their buffers and leaves each bike's part
// shapes placed where it stands (for bike_bike_touch). With one physics thread it finds nothing
// ahead: each flush then collides its bike (and places its shapes) there and then, as a plain serial
// pass.
void collide_pass_run(Bike* const* bikes, int count, const Terrain* t);
// Makes the contact joints of bikes[index] of the last run (or, with one thread, collides it now).
void collide_pass_flush(int index);
// How bikes[index] of the last run stands once flushed, for the search of bike pairs: its frame's
// speed and its box (bike_bound). On several threads these are found beside its collisions, so the
// calling thread need not read the bodies that another thread steps.
struct CollideStanding {
    float speed;
    float lo[3], hi[3];
};
const CollideStanding& collide_pass_standing(int index);
// Frees the buffers (with the world).
void collide_pass_free();

// A contact joint of the step between body1 and body2 (either may be null), with its feedback record
// when given: made in the contact group at once (and returned), or, on a thread colliding a bike of
// the pass or stepping a bike ahead of its turn, kept in that bike's buffer (null returned).
dJointID contact_joint_add(const dContact& contact, dBodyID body1, dBodyID body2, dJointFeedback* feedback = nullptr);
// A one-step angular motor turning body about the world axis at rate with at most max_torque, made
// or kept like contact_joint_add.
dJointID motor_joint_add(dBodyID body, const float axis[3], float rate, float max_torque);

// The same buffers for the bikes' own steps run ahead on the physics threads (physics_step): between
// begin and end the calling thread's joints go to buffer index; flush makes them, in the order made.
// Made in rider order, the world holds the joints in the order a serial step would have made them.
void joint_buffer_begin(int index);
void joint_buffer_end();
void joint_buffer_flush(int index);
