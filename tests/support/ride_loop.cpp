/*
 * Sets up a flat test field, advances bikes one physics step at a time and records their state.
 * proving_ground fills a Terrain directly. ride_step runs physics_step with the race step context
 * and then bumps race.race_step. ride_sample reads one bike's frame body, joints, engine and
 * inputs into a RideSample, which RideRecord collects and can write as CSV.
 */
#include "support/ride_loop.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "content/surface.h"
#include "content/terrain.h"
#include "physics/bike.h"
#include "physics/bike_collide.h"
#include "physics/bike_step.h"
#include "physics/engine.h"
#include "physics/physics_step.h"
#include "physics/primitives.h"
#include "physics/world.h"
#include "race/race_clock.h"
#include "race/race_query.h"

void proving_ground(Terrain* t, float friction)
{
    // The sizes must agree: 1 << 4 = 16 tiles per side, 2 * 16 + 1 = 33 points at 16 ft spacing,
    // and 16 tiles of 32 ft make 512 ft.
    t->tile_bits = 4;
    t->tiles_per_side = 16;
    t->points_per_side = 33;
    t->spacing = 16;
    t->tile_size = 32;
    t->extent = 512;
    t->heights.assign(33 * 33, 0.0f);
    t->base_heights = t->heights;
    t->min_height = t->max_height = 0;
    t->tile_map.assign(16 * 16, 0);
    Surface s = surface_defaults();
    // Only friction[0] is set, to the given value paired with 1; every other surface value stays
    // as surface_defaults gives it.
    s.friction[0] = {friction, 1.0f};
    t->surfaces.items.assign(1, s);
}

void ride_step(Bike* const* bikes, int count, const Terrain* t)
{
    physics_step(race_step_context(), bikes, count, t);
    // The context is taken before the count goes up, so each step runs with the count it started
    // at.
    race.race_step++;
}

RideSample ride_sample(const Bike* bike, double time)
{
    dBodyID frame = bike->bodies[BODY_FRAME];
    const dReal* p = dBodyGetPosition(frame);
    const dReal* v = dBodyGetLinearVel(frame);
    dVector3 f;
    // f is the frame's local -z axis in world coordinates, used as the bike's forward direction.
    dBodyVectorToWorld(frame, 0, 0, -1, f);
    RideSample s{};
    s.time = time;
    s.x = float(p[0]), s.y = float(p[1]), s.z = float(p[2]);
    s.speed = float(std::hypot(v[0], v[2]));
    s.forward_speed = float(v[0] * f[0] + v[1] * f[1] + v[2] * f[2]);
    // Facing -z gives f = (0, 0, -1) and atan2(0, 1) = 0; facing -x gives f = (-1, 0, 0) and
    // atan2(1, 0) = pi/2.
    s.heading = float(std::atan2(-f[0], -f[2]));
    // The clamp stops rounding past 1 from making asin return NaN.
    s.pitch = float(std::asin(std::fmax(-1.0, std::fmin(1.0, f[1]))));
    s.lean = lean_angle(frame);
    s.steer = float(dJointGetHingeAngle(bike->joints[JOINT_STEERING]));
    s.rpm = engine_rpm(bike);
    s.gear = bike->in.gear;
    s.fork = fork_state(bike).travel;
    s.shock = shock_state(bike).travel;
    s.front_depth = bike->wheels[0].contact_depth;
    s.rear_depth = bike->wheels[1].contact_depth;
    s.throttle = bike->in.throttle;
    s.front_brake = bike->in.front_brake;
    s.rear_brake = bike->in.rear_brake;
    s.steering = bike->in.steering;
    return s;
}

void RideRecord::add(const Bike* bike, double time) { samples.push_back(ride_sample(bike, time)); }

bool RideRecord::write_csv(const std::string& path) const
{
    FILE* out = fopen(path.c_str(), "w");
    if (!out) return false;
    fputs("time,x,y,z,speed,forward_speed,heading,pitch,lean,steer,rpm,gear,fork,shock,front_depth,rear_depth,"
          "throttle,front_brake,rear_brake,steering\n",
          out);
    for (const RideSample& s : samples)
        fprintf(out, "%.4f,%.3f,%.3f,%.3f,%.3f,%.3f,%.4f,%.4f,%.4f,%.4f,%.0f,%d,%.4f,%.4f,%.4f,%.4f,%.2f,%.2f,%.2f,%.2f\n",
                s.time, s.x, s.y, s.z, s.speed, s.forward_speed, s.heading, s.pitch, s.lean, s.steer, s.rpm, s.gear + 1,
                s.fork, s.shock, s.front_depth, s.rear_depth, s.throttle, s.front_brake, s.rear_brake, s.steering);
    // fclose is checked because buffered writes can fail only when they are flushed.
    return fclose(out) == 0;
}

void RideRecord::save_if_asked(const std::string& name) const
{
    const char* dir = getenv("LM_RIDE_CSV_DIR");
    // An empty value counts as unset.
    if (dir && *dir) write_csv(std::string(dir) + "/" + name + ".csv");
}
