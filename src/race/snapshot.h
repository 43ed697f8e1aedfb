// The rider snapshot: one rider's state at one step quantised into 39 bytes (frame pose, joint values,
// rider pose, status, engine speed). It is the unit of the state histories, the demo files and the
// network's state messages. Making one from a live bike, posing a bike from one, and the blend of two.
//
// Layout (little-endian unsigned fractions: q / (2^(8n) - 1)):
//   0-8   frame position x, y - min_height, z, each 3 bytes of the terrain's extent
//   9-16  frame orientation w, x, y, z (2 bytes each, (c + 1) / 2)
//   17    steering angle (-pi/4..pi/4)   18 swingarm angle (-travel..0)   19 fork position (-travel..0)
//   20-25 rider offset from the frame x, y, z (2 bytes each, -16..16 ft)
//   26-33 rider orientation, as 9-16     34, 35 front and rear wheel angle (-pi..pi)
//   36    status: riding gear (bits 0-2), dab (bit 3), throttle (bits 4-7); crashed: 7 and the countdown
//   37-38 engine speed (0..32768 rpm)
// Demos of version 4 carry a 26-byte form: bytes 0-19, the rider's slide, the wheel angles, status
// and engine speed.
#pragma once

#include <cstdint>

struct Bike;
struct Terrain;

constexpr int SNAPSHOT_SIZE = 39;
constexpr int SNAPSHOT_V4_SIZE = 26;
constexpr int SNAPSHOT_VERSION = 5;   // the decoding of every demo but version 4 (and of no demo)

struct RiderSnapshot {
    uint8_t bytes[SNAPSHOT_SIZE];
};

// Unsigned n-byte fraction (n = 1..3): v clamped to 0..1, stored as floor(v * (2^(8n) - 1) + 0.5).
void unorm_write(uint8_t* out, int n, double v);
double unorm_read(const uint8_t* in, int n);

// Where the snapshot's positions are measured: the loaded terrain's extent and lowest height (a
// stand-in of 2048 ft from 0 without a terrain).
struct SnapshotSpace {
    float extent, min_height;
};
SnapshotSpace snapshot_space(const Terrain* t);

// The bike's state as a snapshot, positions against the terrain t.
RiderSnapshot encode_snapshot(const Bike* bike, const Terrain* t);
// Poses all seven bodies from the snapshot (version 4: the 26-byte form) and restores the status.
void decode_snapshot(Bike* bike, const Terrain* t, const RiderSnapshot& s, int version);
// The state a fraction f of the way from older a to newer b (the frame position extrapolates past b
// for f > 1; everything else stops at b). Version 4 does not blend: a is returned.
RiderSnapshot interpolate_snapshot(const RiderSnapshot& a, const RiderSnapshot& b, float f, int version);
// Poses a replayed bike at now, with every body's velocity taken from prev to next over gap steps;
// a bike the physics holds (activity above 0.25, online) is steered towards now instead.
void apply_snapshot(Bike* bike, const Terrain* t, const RiderSnapshot& now, const RiderSnapshot& prev,
                    const RiderSnapshot& next, int gap, int version);

// Decoded fields for tools and tests.
bool snapshot_crashed(const RiderSnapshot& s, int version);
float snapshot_rpm(const RiderSnapshot& s, int version);
// The frame position the snapshot holds, in feet.
void snapshot_frame_position(const RiderSnapshot& s, const Terrain* t, double out[3]);
