// Terrain erosion: wheels dig the ground. Each locally simulated wheel gathers where and how hard it
// pushed the ground into a stroke; strokes travel as erosion packets; every packet (local, from the
// server or from a demo) goes through the one erosion queue, and the world tick drains the queue a
// little per step, digging under each point and depositing the soil behind it. The same packets in
// the same order give the same ground, bit for bit.
#pragma once

#include <cstdint>

struct BikeWheel;
struct Terrain;
struct WheelErosion;

constexpr int EROSION_QUEUE_SIZE = 131072;
constexpr int EROSION_PACKET_HEADER = 17;                          // kind, step range, first point
constexpr int EROSION_PACKET_MAX = EROSION_PACKET_HEADER + 4 * 63;  // a full stroke of 64 points
constexpr int EROSION_NEVER = 0x7fffffff;                           // deadline: none

// One queued point: where, the push direction and strength (length 1/8 .. 1), and the weight of the
// outer dig (the point's sample count).
struct ErosionEntry {
    float x, z, push_x, push_z, weight;
};

struct ErosionQueue {
    ErosionEntry entries[EROSION_QUEUE_SIZE];
    int head;             // oldest entry
    int count;
    int deadline;         // race step after which the protected point is ignored; EROSION_NEVER
    int dropped;          // points dropped because the queue was full (since the process started)
};
extern ErosionQueue erosion_queue;

// Where a finished stroke goes. Null: straight into the queue (offline). The network client (the
// server returns it to every player) and the demo recorder attach here.
struct ErosionHooks {
    void (*publish)(const uint8_t* packet, int length) = nullptr;
};
extern ErosionHooks erosion_hooks;

// After the world step, for each wheel of a locally simulated bike: gathers where it pushed the
// ground (surface parameters of terrain t) and publishes finished strokes. race_step is the current step.
void wheel_erosion_step(const Terrain* t, int race_step, WheelErosion* record, const BikeWheel* wheel);
// Codes the record's stroke as a packet into out (EROSION_PACKET_MAX bytes); returns its length, 0
// for an empty stroke. Positions are coded against the terrain's extent.
int erosion_packet_write(const Terrain* t, const WheelErosion* record, uint8_t* out);
// A finished packet: to the hook, or into the queue.
void erosion_publish(const Terrain* t, const uint8_t* packet, int length);
// Decodes a packet and queues its points; malformed packets (shorter than 17 bytes, wrong kind) are
// ignored. When the queue is full further points are dropped ("Erode queue full!" logged once).
void erosion_enqueue(const Terrain* t, const uint8_t* packet, int length);
// Digs from the oldest queued points with strength (amount / 1024). Points within 10 ft of protect
// (x, y, z; null for none) wait until the rider has moved on or 256 steps have passed.
void erosion_apply(Terrain* t, int race_step, const float* protect, float strength);
// Empties the queue (a new track).
void erosion_queue_clear();
