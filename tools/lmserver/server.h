// The race server's state and the handling of every datagram: one Server record owns the slots of
// the connected clients, the race under way and the rotation of tracks. The record knows nothing of
// sockets or clocks: the program (lmserver.cpp) passes each datagram with its source and the time in,
// and the server hands every datagram it sends to its send hook. Tests and the fuzz target drive it
// the same way.
//
// What the server simulates: the race clock (128 ticks a second from the race's set-up), the gate
// drop, each racer's gate times as the clients report them, the race order, the finish and race-over
// rules, the results; it runs no physics. What it trusts from clients: their own rider's state
// snapshot (relayed unchanged), their gate reports (bounded in gate and tick), their erosion records
// (relayed in one order), their description and chat text (cleaned).
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/digest.h"
#include "common/sim.h"
#include "net/protocol.h"

// An IPv4 address and port, both in host order.
struct NetAddr {
    uint32_t ip = 0;
    uint16_t port = 0;
};
inline bool operator==(const NetAddr& a, const NetAddr& b) { return a.ip == b.ip && a.port == b.port; }

constexpr double SERVER_TIMEOUT = 10.0;          // s of silence after which a client is dropped
constexpr double SERVER_RETRANSMIT = 0.5;        // s between sends of the reliable packet in flight
constexpr double SERVER_KEEPALIVE = 2.0;         // s of silence after which a client is sent an empty item
constexpr int SERVER_OUT_QUEUE_MAX = 2048;       // reliable items waiting for one client; beyond: client dropped
constexpr int SERVER_IN_QUEUE_MAX = 64;          // early reliable packets kept per client
constexpr int SERVER_GATES_MAX = 4096;           // gate positions a racer may report in one race
constexpr int SERVER_EROSION_LOG_MAX = 1024;     // erosion items of a race; beyond: no more erosion that race
constexpr int SERVER_STATE_OUT_TICKS = 128 * 3;  // a racer without a state this long is out of the race
constexpr int SERVER_ABANDON_TICKS = 128 * 10;   // after the drop with every racer out this long: abandoned
constexpr int SERVER_TICK_SKEW = 128 * 10;       // how far a client's state tick may be from the server's
constexpr double SOURCE_RATE = 400;              // datagrams a second a client may send (and a burst of 2 s)
constexpr double STRANGER_RATE = 4;              // datagrams a second answered for an unknown address
constexpr int STRANGERS_MAX = 256;               // unknown addresses remembered for their rate
constexpr double CHAT_RATE = 1;                  // chat lines a second per client (burst of 5)
constexpr int CHAT_MAX = 200;                    // characters of a chat line relayed

// One track of the rotation as the server needs it: what clients compare and the lap structure.
struct ServerTrack {
    std::string folder;                  // data name without "@", sent as the track name
    Digest digest{};                     // the track hash the game computes when loading the track
    int first_lap_gates = 0;             // positions of the first lap; 0 with the next: no timing
    int lap_gates = 0;                   // positions of every further lap
};

// The settings of the command line or the settings file.
struct ServerConfig {
    std::vector<std::string> tracks;     // the rotation, in order
    int port = NET_DEFAULT_PORT;
    std::string address = "0.0.0.0";
    int laps = 5;
    double minutes = 0;
    int max_players = 40;
    std::string password;
    bool no_arcade = false;
    int erode = 0;                       // erosion amount x 1024 sent in "erode"; 0: erosion ignored
    std::vector<int> knockout;           // sent as "knockout" when given
    bool off_course_bias_set = false, off_course_scale_set = false;
    float off_course_bias = 10, off_course_scale = 1.5f;
    std::string motd;                    // sent as a server message to every new client
    double drop_seconds = 15;            // race time of the gate drop
    double pause_seconds = 10;           // between the race's end and the restart
    std::string folder = ".";            // where results.txt is written
};

// A reliable packet waiting for its acknowledgment (out: the datagram to send) or its turn (in: the
// datagram as received).
struct ReliablePacket {
    uint32_t sequence = 0;
    double next_send = 0;
    std::vector<uint8_t> bytes;
};

// An erosion item of the race, kept for clients who join later.
struct ErosionRecord {
    std::vector<uint8_t> packet;
};

enum SlotState : int {
    SLOT_FREE = 0,
    SLOT_WELCOMED,       // welcome sent; waits for the client info
    SLOT_TRACK_SENT,     // track sent; waits for the track acknowledgment
    SLOT_RIDERS_SENT,    // riders (or the entry) sent; waits for the bike acknowledgment or "waiting"
    SLOT_RACING,         // clock and states flow
    SLOT_RESTARTING,     // restart sent; waits for the restart acknowledgment
    SLOT_STATE_COUNT
};

// One connected client; its index is its rider number.
struct Slot {
    int state = SLOT_FREE;
    NetAddr addr;
    int32_t connection_id = 0;
    uint32_t nonce = 0;
    bool password_given = false;
    double last_heard = 0;
    double rate_tokens = 0, rate_time = 0;
    double chat_tokens = 0, chat_time = 0;
    std::string description;             // rebuilt from what the client sent: three clean lines
    std::string name, number, bike;
    int32_t entry = NET_NO_CLIENT;       // race slot in the current race, NET_NO_CLIENT: watching
    int32_t entry_race = 0;              // the race the entry belongs to
    bool welcomed_to_race = false;       // the current race's commands and catch-up items are queued
    bool sent_persistent = false;        // no_arcade, knockout, off-course and the message of the day
    bool restart_requested = false;
    double next_resend = 0;              // restarting: when the restart goes again
    // Reliable channel.
    std::vector<ReliablePacket> out;     // head in flight
    uint32_t next_out_seq = 0;
    uint32_t in_expected = 0;
    std::vector<ReliablePacket> in;      // sorted by sequence
    // Relaying.
    int32_t echo = 0;                    // the client's newest tick to echo, 0 when already echoed
    int ping = 0;                        // ticks
};

// One racer of the current race: kept when the client leaves, until the next race.
struct Racer {
    bool present = false;
    int entry = NET_NO_CLIENT;
    std::string name, number, bike;
    std::vector<int32_t> gate_times;     // per passed position: tick, or -1 for a skipped gate
    bool finished = false;
    bool left = false;
    uint32_t last_state_tick = 0;        // server tick of the newest state, 0 when none
    bool has_state = false;
    RiderSnapshot snapshot{};
    uint32_t snapshot_tick = 0;          // the client's tick of the snapshot
    uint32_t snapshot_round = 0;         // relay round in which it arrived
};

// The race under way.
struct RaceRecord {
    int32_t id = 0;
    int track = 0;                       // index into the rotation
    uint32_t tick = 0;                   // server tick: steps since the race's set-up
    uint32_t drop_tick = 0;
    int32_t time_limit = 0;              // ticks, 0: laps only
    int laps = 0;
    int laps_to_finish = 0;
    bool over = false;
    bool results_written = false;
    double restart_at = 0;               // real time of the restart once over
    uint32_t all_out_since = 0;          // tick since which no racer has been in the race, 0: someone is
    int next_entry = 0;
    Racer racers[MAX_RIDERS];
    std::vector<ErosionRecord> erosion_log;   // every echoed erosion item, for late joiners
    uint32_t relay_round = 0;
};

struct Server;
using ServerSend = void (*)(void* context, const NetAddr& to, const uint8_t* data, int length);
// Loads a track of the rotation by folder into out; false when it cannot be loaded.
using ServerLoadTrack = bool (*)(const char* folder, ServerTrack* out);

// An unknown source and what it may still be answered.
struct Stranger {
    NetAddr addr;
    double tokens = 0, time = 0;
};

struct ServerStats {
    long received = 0, ignored = 0, rate_limited = 0;
    long sent = 0, bytes_sent = 0;
};

struct Server {
    ServerConfig config;
    ServerSend send = nullptr;
    void* send_context = nullptr;
    ServerLoadTrack load_track = nullptr;
    FILE* log = nullptr;                 // time-stamped lines of joins, leaves, chat and results; null: none
    ServerTrack track;                   // the loaded track of the race
    Slot slots[MAX_RIDERS];
    RaceRecord race;
    double clock_base = 0;               // real time of race tick 0 (the clock holds while nobody is on)
    bool clock_running = false;
    std::vector<Stranger> strangers;
    std::mt19937 random;
    ServerStats stats;
    double now = 0;                      // time of the latest call
};

// Sets the server up with its configuration and the first track of the rotation (through
// load_track); false when that track cannot be loaded. send, load_track and log are set before.
bool server_start(Server* s, double now, uint32_t seed);
// One received datagram from a source at time now.
void server_receive(Server* s, const NetAddr& from, const uint8_t* data, size_t length, double now);
// Advances the clock to now: relays states, retransmits, drops silent clients, ends and restarts races.
void server_update(Server* s, double now);
// Tells every client the server is going away (type 15) and frees the slots.
void server_stop(Server* s);
// Clients connected.
int server_client_count(const Server* s);

// The race rules (server_race.cpp).
// A racer passed gate position g at tick; false when the report is out of bounds (ignored).
bool race_gate_report(Server* s, int rider, int32_t g, int32_t tick);
// Completed laps of a racer.
int race_completed_laps(const Server* s, const Racer& r);
// The riders of the race order, leader first.
std::vector<int> race_order(const Server* s);
// Whether the racer has taken the chequered flag (may set it).
bool race_rider_finished(Server* s, int rider);
// Applies the time limit and decides whether the race is over; true when it just ended.
bool race_check_over(Server* s);
// The results text in the format of the game's results.txt for the race, dated date.
std::string race_results_text(const Server* s, long date);

// Writes a time-stamped line to the server's log.
void server_log(Server* s, const char* format, ...) __attribute__((format(printf, 2, 3)));
