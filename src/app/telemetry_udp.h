// Live telemetry out: one UDP datagram per frame (at most `rate` a second) with the watched rider's
// state, for dashboards, motion platforms and data loggers. Send-only and never blocking: a datagram
// that cannot go now is dropped. The layout is versioned and little-endian (docs/telemetry.md).
#pragma once

#include <cstddef>
#include <cstdint>

struct Bike;

constexpr uint8_t TELEMETRY_MAGIC[4] = {'L', 'M', 'T', 'E'};
constexpr int TELEMETRY_VERSION = 1;
constexpr int TELEMETRY_PACKET_BYTES = 152;

// Race states of the datagram.
enum TelemetryRaceState { TRS_NO_RACE = 0, TRS_AT_GATE = 1, TRS_RACING = 2, TRS_FINISHED = 3, TRS_RACE_OVER = 4 };
// Flag bits of the datagram.
enum TelemetryFlags { TF_FRONT_CONTACT = 1, TF_REAR_CONTACT = 2, TF_CRASHED = 4, TF_FINISHED = 8, TF_PAUSED = 16 };

// One datagram's content. Bike frame: x right, y up, z back (the bike faces -z).
struct TelemetryPacket {
    uint32_t sequence;           // datagrams sent before this one
    int32_t step;                // race step
    float t;                     // race time, s (0 at the gate drop)
    float position[3];           // ft, world (y up)
    float velocity[3];           // ft/s, world
    float acceleration[3];       // ft/s^2, bike frame, over the last step (gravity not included)
    float yaw, pitch, roll;      // rad: heading (the bike rides towards -sin yaw, -cos yaw), nose up, lean
    float angular_velocity[3];   // rad/s about the bike frame's axes
    float speed_mph, rpm;
    float throttle, front_brake, rear_brake, clutch;   // 0..1; clutch 1 = lever released
    float steering;              // input, -1..1
    float steer_deg;             // the bars' angle
    float fork, shock;           // suspension travel
    float front_slip, rear_slip; // ft/s the tyre slides at its contact
    float lap_time, last_lap, best_lap;   // s; 0: none yet
    int8_t gear;                 // 1..6
    uint8_t flags;               // TelemetryFlags
    uint8_t lap;                 // the lap being ridden, from 1
    uint8_t place;               // in the race order, 0: none
    uint8_t race_state;          // TelemetryRaceState
    uint8_t rider;               // rider slot
    uint16_t crash_count;
    uint16_t gates;              // timing gates passed
};

void telemetry_packet_encode(const TelemetryPacket& p, uint8_t out[TELEMETRY_PACKET_BYTES]);
// False (out untouched) unless data is a whole datagram of a version this reader knows: the magic, a
// version of 1 and a size of at least TELEMETRY_PACKET_BYTES (later versions may append fields).
bool telemetry_packet_decode(const uint8_t* data, size_t size, TelemetryPacket* out);

// The game's sender, one per process.
struct TelemetryUdp {
    int socket = -1;
    uint8_t address[128];        // sockaddr storage
    unsigned address_size = 0;
    double interval = 0;         // s between datagrams
    double last_sent = -1e9;     // platform clock of the last datagram
    uint32_t sequence = 0;
    double last_velocity[3] = {};   // of the watched frame at the previous step
    float acceleration[3] = {};     // ft/s^2 world, over the last step
    const Bike* observed = nullptr; // the bike last_velocity belongs to
};
extern TelemetryUdp telemetry_udp;

// Opens the socket towards "HOST:PORT" (a name or an address; the port 1..65535). False with the
// reason in why (why_size bytes) when the text or the host is no good.
bool telemetry_udp_open(const char* host_port, double rate, char* why, size_t why_size);
bool telemetry_udp_is_open();
// Every step: the watched bike's velocity, for the acceleration.
void telemetry_udp_observe(const Bike* bike);
// Every frame: a datagram of the bike's state at race step `step`, when the rate allows at platform
// time now (s).
void telemetry_udp_frame(const Bike* bike, int step, double now, bool paused);
void telemetry_udp_close();
