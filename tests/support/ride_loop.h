// A minimal world loop for riding bikes without a race: each step collides every bike with the
// ground, steps the ODE world, empties the contact group, runs bike_step for every bike and advances
// the race clock. A recorder keeps per-step samples of one bike and writes them as CSV for review.
#pragma once

#include <string>
#include <vector>

#include "common/maths.h"   // wrap_angle, MPH_TO_FTS and PI for the riding tests

struct Bike;
struct BikeSetup;
struct Terrain;

// A large flat field at height 0 (512 ft across, flat beyond its border too) of one surface with the
// given friction and the default rolling resistance (5 at no tyre compression, 15 at full).
void proving_ground(Terrain* t, float friction = 1.1f);

void ride_step(Bike* const* bikes, int count, const Terrain* t);
inline void ride_step(Bike* bike, const Terrain* t) { ride_step(&bike, 1, t); }

struct RideSample {
    double time;                 // s since the recording began
    float x, y, z;               // frame position
    float speed;                 // horizontal frame speed, ft/s
    float forward_speed;         // along the frame's forward axis
    float heading;               // yaw, rad (0 facing -z, positive turned left)
    float lean, steer;           // frame lean, steering head angle
    float rpm;
    int gear;
    float fork, shock;           // travel fractions
    float front_depth, rear_depth;
    float pitch;                 // nose-up angle of the frame, rad
    float throttle, front_brake, rear_brake, steering;
};

struct RideRecord {
    std::vector<RideSample> samples;
    void add(const Bike* bike, double time);
    // Writes the samples as CSV with a header line; false when the file cannot be written.
    bool write_csv(const std::string& path) const;
    // Writes to $LM_RIDE_CSV_DIR/<name>.csv when that variable is set (for review); else nothing.
    void save_if_asked(const std::string& name) const;
};

// One sample of a bike's state.
RideSample ride_sample(const Bike* bike, double time);
