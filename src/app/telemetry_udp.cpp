/*
 * Packs the watched bike's state into a fixed 152-byte little-endian datagram and sends it over a
 * non-blocking UDP socket, with all sender state in the global telemetry_udp. telemetry_udp_open
 * parses HOST:PORT, resolves it, and stores the socket, address and send interval.
 * telemetry_udp_observe must run every simulation step, because the velocity difference between
 * steps gives the acceleration. telemetry_udp_frame, called per frame, builds the packet with
 * fill_packet, encodes it and sends it once the interval has passed. telemetry_packet_decode reads
 * the same layout back field for field, so encode and decode must change together.
 */
#include "app/telemetry_udp.h"

#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/telemetry.h"
#include "common/log.h"
#include "physics/bike.h"
#include "race/gates.h"
#include "race/race_clock.h"
#include "race/race_query.h"

TelemetryUdp telemetry_udp;

namespace {

// Little-endian writer and reader over a fixed buffer.
struct Put {
    // Advances past each byte written; the buffer must hold every byte the caller writes.
    uint8_t* p;
    void u8(unsigned v) { *p++ = uint8_t(v); }
    // Low byte first: 0x1234 goes out as 0x34, 0x12; u32 splits the same way into two u16 halves.
    void u16(unsigned v) { u8(v & 0xFF), u8(v >> 8); }
    void u32(uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); }
    void f32(float v)
    {
        uint32_t bits;
        // Copies the float's 32 bits unchanged, so the value travels exactly.
        memcpy(&bits, &v, 4);
        u32(bits);
    }
    void f32s(const float* v, int n)
    {
        for (int i = 0; i < n; i++) f32(v[i]);
    }
};

struct Get {
    const uint8_t* p;
    unsigned u8() { return *p++; }
    unsigned u16()
    {
        // The low byte is read into a variable first, because two u8 calls in one expression would
        // have no fixed order.
        unsigned lo = u8();
        return lo | u8() << 8;
    }
    uint32_t u32()
    {
        uint32_t lo = u16();
        return lo | uint32_t(u16()) << 16;
    }
    float f32()
    {
        uint32_t bits = u32();
        float v;
        memcpy(&v, &bits, 4);
        return v;
    }
    void f32s(float* v, int n)
    {
        for (int i = 0; i < n; i++) v[i] = f32();
    }
};

// World vector into the bike frame: the rows of the frame's rotation are its axes in the world.
void to_bike_frame(const dReal* R, const double w[3], float out[3])
{
    // R is ODE's 3x4 rotation with rows 4 apart, so R[i], R[4+i], R[8+i] form column i; each
    // out[i] is that column dotted with w, the transpose of R applied to w.
    for (int i = 0; i < 3; i++) out[i] = float(R[i] * w[0] + R[4 + i] * w[1] + R[8 + i] * w[2]);
}

int race_state(const Bike* b)
{
    // A frozen result outranks a finished rider, who outranks the gate and racing states.
    if (race.results_frozen) return TRS_RACE_OVER;
    if (b->finished) return TRS_FINISHED;
    return race.race_step < race.gate_drop_step ? TRS_AT_GATE : TRS_RACING;
}

void fill_packet(const Bike* b, int step, bool paused, TelemetryPacket* out)
{
    TelemetryUdp& u = telemetry_udp;
    TelemetryPacket& p = *out;
    // Zeroes every field first, so anything not set below goes out as zero.
    p = TelemetryPacket{};
    TelemetrySample s;
    // Time from the gate drop, negative before it: step 100 with the gate dropping at step 250
    // gives -150 steps times SIM_STEP.
    double t = (step - race.gate_drop_step) * SIM_STEP;
    telemetry_sample(t, b, &s);
    dBodyID frame = b->bodies[BODY_FRAME];
    const dReal* R = dBodyGetRotation(frame);
    const dReal* v = dBodyGetLinearVel(frame);
    const dReal* w = dBodyGetAngularVel(frame);
    p.sequence = u.sequence;
    p.step = step;
    p.t = float(t);
    for (int k = 0; k < 3; k++) {
        p.position[k] = float(s.position[k]);
        p.velocity[k] = float(v[k]);
    }
    // The acceleration from telemetry_udp_observe is in world axes; it and the angular velocity
    // are turned into the bike frame, while position and velocity stay in world axes.
    double a[3] = {u.acceleration[0], u.acceleration[1], u.acceleration[2]}, wv[3] = {w[0], w[1], w[2]};
    to_bike_frame(R, a, p.acceleration);
    to_bike_frame(R, wv, p.angular_velocity);
    // Forward is the frame's -z axis (the third column of R, negated).
    double fx = -R[2], fy = -R[6], fz = -R[10];
    // For the unrotated bike R[10] is 1, so forward is (0, 0, -1) and yaw is atan2(0, 1) = 0.
    p.yaw = float(std::atan2(-fx, -fz));
    // The clamp keeps asin's argument within -1..1 when rounding leaves fy just outside, which
    // would give NaN.
    p.pitch = float(std::asin(std::fmax(-1.0, std::fmin(1.0, fy))));
    p.roll = float(s.lean_deg * M_PI / 180);
    p.speed_mph = float(s.speed_mph);
    p.rpm = float(s.rpm);
    p.throttle = b->in.throttle;
    p.front_brake = b->in.front_brake;
    p.rear_brake = b->in.rear_brake;
    p.clutch = b->in.clutch;
    p.steering = b->in.steering;
    p.steer_deg = float(s.steer_deg);
    p.fork = float(s.fork);
    p.shock = float(s.shock);
    const BikeWheel& front = b->wheels[0];
    const float* cv = front.contact_velocity;
    // Front slip is worked out here from the wheel's contact velocity, while the rear slip comes
    // from the sample; each is 0 while its wheel is off the ground.
    p.front_slip = front.contact_depth > 0 ? std::sqrt(cv[0] * cv[0] + cv[1] * cv[1] + cv[2] * cv[2]) : 0.0f;
    p.rear_slip = float(s.rear_slip);
    int laps = completed_laps(b);
    // The current lap starts at the gate drop on the first lap, otherwise at the bike's time at
    // the finish gate of its last completed lap.
    int lap_start = laps == 0 ? race.gate_drop_step : gate_time(b, lap_finish_position(laps));
    // A lap start below 0, a step not yet past it, or a finished bike gives a lap time of 0.
    p.lap_time = lap_start >= 0 && step > lap_start && !b->finished ? float((step - lap_start) * SIM_STEP) : 0.0f;
    p.last_lap = float(lap_time_steps(b, laps) * SIM_STEP);
    int best = best_lap(b);
    // A best_lap of 0 or less means no lap to show, sent as 0 seconds.
    p.best_lap = best > 0 ? float(lap_time_steps(b, best) * SIM_STEP) : 0.0f;
    p.gear = int8_t(s.gear);
    p.flags = uint8_t((s.front_contact ? TF_FRONT_CONTACT : 0) | (s.rear_contact ? TF_REAR_CONTACT : 0) |
                      (s.crashed ? TF_CRASHED : 0) | (b->finished ? TF_FINISHED : 0) | (paused ? TF_PAUSED : 0));
    // Clamped before the narrowing cast so a large count sticks at the maximum instead of
    // wrapping: 300 laps sends 255, not 44.
    p.lap = uint8_t(std::min(s.lap, 255));
    p.place = uint8_t(std::min(s.place, 255));
    p.race_state = uint8_t(race_state(b));
    p.rider = uint8_t(b->rider);
    p.crash_count = uint16_t(std::min(s.crash_count, 65535));
    p.gates = uint16_t(std::min(s.gates, 65535));
}

}  // namespace

void telemetry_packet_encode(const TelemetryPacket& p, uint8_t out[TELEMETRY_PACKET_BYTES])
{
    Put w{out};
    // Byte layout, 152 in all: 4 magic, 2 version, 2 size, 4 sequence, 4 step, 31 floats of 4
    // bytes (124), six single bytes, then crash count, gates and a zero pad at 2 bytes each.
    for (uint8_t m : TELEMETRY_MAGIC) w.u8(m);
    w.u16(TELEMETRY_VERSION);
    w.u16(TELEMETRY_PACKET_BYTES);
    w.u32(p.sequence);
    w.u32(uint32_t(p.step));
    w.f32(p.t);
    w.f32s(p.position, 3);
    w.f32s(p.velocity, 3);
    w.f32s(p.acceleration, 3);
    w.f32(p.yaw), w.f32(p.pitch), w.f32(p.roll);
    w.f32s(p.angular_velocity, 3);
    w.f32(p.speed_mph), w.f32(p.rpm);
    w.f32(p.throttle), w.f32(p.front_brake), w.f32(p.rear_brake), w.f32(p.clutch);
    w.f32(p.steering), w.f32(p.steer_deg);
    w.f32(p.fork), w.f32(p.shock);
    w.f32(p.front_slip), w.f32(p.rear_slip);
    w.f32(p.lap_time), w.f32(p.last_lap), w.f32(p.best_lap);
    w.u8(uint8_t(p.gear)), w.u8(p.flags), w.u8(p.lap), w.u8(p.place);
    w.u8(p.race_state), w.u8(p.rider), w.u16(p.crash_count);
    w.u16(p.gates), w.u16(0);
}

bool telemetry_packet_decode(const uint8_t* data, size_t size, TelemetryPacket* out)
{
    // Rejects null data, a datagram shorter than the version-1 layout and a wrong magic before
    // reading any field.
    if (!data || size < TELEMETRY_PACKET_BYTES || memcmp(data, TELEMETRY_MAGIC, 4) != 0) return false;
    Get r{data + 4};
    unsigned version = r.u16(), declared = r.u16();
    // A declared size above the version-1 size is accepted as long as the datagram really holds
    // it; bytes past the fields read here are ignored.
    if (version != TELEMETRY_VERSION || declared < TELEMETRY_PACKET_BYTES || declared > size) return false;
    // Filled in a local so out is written only after every check has passed.
    TelemetryPacket p;
    p.sequence = r.u32();
    p.step = int32_t(r.u32());
    p.t = r.f32();
    r.f32s(p.position, 3);
    r.f32s(p.velocity, 3);
    r.f32s(p.acceleration, 3);
    p.yaw = r.f32(), p.pitch = r.f32(), p.roll = r.f32();
    r.f32s(p.angular_velocity, 3);
    p.speed_mph = r.f32(), p.rpm = r.f32();
    p.throttle = r.f32(), p.front_brake = r.f32(), p.rear_brake = r.f32(), p.clutch = r.f32();
    p.steering = r.f32(), p.steer_deg = r.f32();
    p.fork = r.f32(), p.shock = r.f32();
    p.front_slip = r.f32(), p.rear_slip = r.f32();
    p.lap_time = r.f32(), p.last_lap = r.f32(), p.best_lap = r.f32();
    p.gear = int8_t(r.u8()), p.flags = uint8_t(r.u8()), p.lap = uint8_t(r.u8()), p.place = uint8_t(r.u8());
    p.race_state = uint8_t(r.u8()), p.rider = uint8_t(r.u8()), p.crash_count = uint16_t(r.u16());
    p.gates = uint16_t(r.u16());
    *out = p;
    return true;
}

bool telemetry_udp_open(const char* host_port, double rate, char* why, size_t why_size)
{
    // Closing first means a second open replaces the earlier socket and restarts the sequence and
    // acceleration state.
    telemetry_udp_close();
    TelemetryUdp& u = telemetry_udp;
    std::string text = host_port ? host_port : "";
    // The last colon splits host from port, so IPv6 text works: "[::1]:20777" gives host "[::1]",
    // whose brackets are stripped below, and port 20777.
    size_t colon = text.rfind(':');
    char* end = nullptr;
    long port = colon == std::string::npos ? 0 : strtol(text.c_str() + colon + 1, &end, 10);
    // The port text must be wholly digits in range: "host:80x" fails on the leftover x, "host:"
    // parses as 0, and a leading colon leaves no host.
    if (colon == std::string::npos || colon == 0 || !end || *end || port < 1 || port > 65535) {
        snprintf(why, why_size, "'%s' is not HOST:PORT (for example 127.0.0.1:20777)", text.c_str());
        return false;
    }
    std::string host = text.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);   // [::1]
    addrinfo hints{}, *found = nullptr;
    hints.ai_socktype = SOCK_DGRAM;
    // The port text is passed as the service; with no family in hints the name may resolve to IPv4
    // or IPv6, and only the first result is used.
    int err = getaddrinfo(host.c_str(), text.c_str() + colon + 1, &hints, &found);
    if (err != 0 || !found) {
        snprintf(why, why_size, "can't find the host '%s': %s", host.c_str(), gai_strerror(err));
        return false;
    }
    int s = socket(found->ai_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // The resolved address must also fit the 128-byte storage in TelemetryUdp.
    if (s < 0 || found->ai_addrlen > sizeof u.address) {
        snprintf(why, why_size, "can't open a UDP socket: %s", strerror(errno));
        if (s >= 0) close(s);
        freeaddrinfo(found);
        return false;
    }
    memcpy(u.address, found->ai_addr, found->ai_addrlen);
    u.address_size = unsigned(found->ai_addrlen);
    freeaddrinfo(found);
    u.socket = s;
    // A rate of 0 or less gives no minimum interval, so every frame sends; a rate of 60 gives
    // about 0.0167 s.
    u.interval = rate > 0 ? 1.0 / rate : 0;
    log_printf("Live telemetry to %s, at most %g datagrams a second\n", text.c_str(), rate);
    return true;
}

bool telemetry_udp_is_open() { return telemetry_udp.socket >= 0; }

void telemetry_udp_observe(const Bike* bike)
{
    TelemetryUdp& u = telemetry_udp;
    if (u.socket < 0 || !bike) return;
    const dReal* v = dBodyGetLinearVel(bike->bodies[BODY_FRAME]);
    // A difference is taken only for the same bike; after the watched bike changes, the
    // acceleration is 0 for one step rather than a jump between two bikes.
    bool same = u.observed == bike;
    for (int k = 0; k < 3; k++) {
        u.acceleration[k] = same ? float((v[k] - u.last_velocity[k]) / SIM_STEP) : 0.0f;
        u.last_velocity[k] = v[k];
    }
    u.observed = bike;
}

void telemetry_udp_frame(const Bike* bike, int step, double now, bool paused)
{
    TelemetryUdp& u = telemetry_udp;
    // Throttled by platform time; last_sent starts at -1e9, so the first frame after open always
    // sends.
    if (u.socket < 0 || !bike || now - u.last_sent < u.interval) return;
    TelemetryPacket p;
    fill_packet(bike, step, paused, &p);
    uint8_t bytes[TELEMETRY_PACKET_BYTES];
    telemetry_packet_encode(p, bytes);
    // Never waits: a full socket buffer or an unreachable port drops this datagram only.
    if (sendto(u.socket, bytes, sizeof bytes, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(u.address), u.address_size) ==
        ssize_t(sizeof bytes))
        u.sequence++;
    // Updated even when sendto failed, so a dropped datagram still uses its slot in the rate; the
    // sequence rises only for whole datagrams sent.
    u.last_sent = now;
}

void telemetry_udp_close()
{
    TelemetryUdp& u = telemetry_udp;
    if (u.socket >= 0) close(u.socket);
    // Back to the defaults: socket -1 makes telemetry_udp_is_open false, and the next open starts
    // its sequence at 0.
    u = TelemetryUdp{};
}
