// The network client: one connection to a race server per process. It walks the server through the
// handshake (hello, client info, track, riders, entry), keeps the local race clock in step with the
// server's, sends the local rider's state 32 times a second, poses the other players from theirs,
// and carries a reliable channel (one packet in flight) for chat, gate reports, erosion, commands and
// file uploads. Everything runs on the main thread; the update never blocks.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <vector>

#include "common/digest.h"
#include "common/sim.h"
#include "net/protocol.h"
#include "race/online.h"
#include "race/riders.h"

struct Bike;
struct SetupValues;

// Connection states, in the order a connection goes through them.
enum NetState : int {
    NET_CONTACTING = 0,      // hello until the welcome
    NET_IDENTIFYING = 3,     // client info until the track
    NET_TRACK_KNOWN = 5,     // track acknowledgment until the riders
    NET_RIDERS = 7,          // bike acknowledgments until the entry
    NET_WAITING_CLOCK = 9,   // the race is set up; waiting for the server's clock
    NET_RACING = 11,         // the local state goes out every fourth step
    NET_RESTARTING = 14,     // restart acknowledgment until the next track
    NET_LEAVING = 15,        // disconnect until the server answers
};

constexpr int NET_IN_QUEUE_MAX = 64;       // server packets held for an earlier one still missing
constexpr int NET_OUT_QUEUE_MAX = 4096;    // reliable packets waiting to be sent
constexpr int NET_DELAY_QUEUE_MAX = 1024;  // received datagrams held back by --fake-lag
constexpr int NET_HISTORY = 16;            // server addresses remembered
constexpr int NET_ADDRESS_TEXT = 128;
constexpr double NET_RESEND_SECONDS = 0.5; // a reliable packet not yet acknowledged goes again
constexpr double NET_UPLOAD_CHUNK_SECONDS = 0.25;

struct NetOutPacket {
    uint32_t sequence;
    double next_send;                      // real time; 0: at once
    int length;
    uint8_t bytes[NET_CLIENT_RELIABLE_MAX];
};

struct NetInPacket {
    uint32_t sequence;
    NetItem item;
};

struct NetDelayed {
    double arrival;
    int length;
    uint8_t bytes[NET_DATAGRAM_MAX];
};

// A file going up to the server ("sendfile"): opened, waiting for "sendready", then 256 bytes a chunk.
struct NetTransfer {
    FILE* file = nullptr;
    bool sending = false;
    double next_chunk = 0;
    char closing[NET_ADDRESS_TEXT + 16] = "";   // "namefile NAME", queued after the last chunk
};

// What the game lends the client: the setup the player's bike gets in a server's race, and what
// happens when that race is set up. Filled once by the game (app_attach); null members do nothing.
struct NetHooks {
    const SetupValues* (*setup)();
    void (*race_started)();                 // the server's race is set up (menus close, views reset)
};
extern NetHooks net_hooks;

struct NetClient {
    char target[NET_ADDRESS_TEXT] = "";     // address to contact; empty: none
    char password[NET_ADDRESS_TEXT] = "";
    int socket = -1;
    sockaddr_in address = {};
    int state = NET_CONTACTING;
    int client_index = NET_NO_CLIENT;
    int32_t connection_id = 0;
    uint32_t nonce = 0;
    int32_t race_id = 0;
    int32_t race_time = 0, race_laps = 0, gate_drop_tick = 0;
    Digest track_digest = {};
    char track_name[NET_DATAGRAM_MAX + 1] = "";
    int last_rider = NET_NO_CLIENT;
    int entry = NET_NO_CLIENT;
    uint32_t server_tick_seen = 0;
    double server_tick_estimate = 0;
    int ping = 0;                           // ticks, from the echo of our state messages
    int gate_reported = 0;
    bool description_changed = false;
    std::deque<NetOutPacket> out_queue;
    uint32_t next_out_seq = 0;
    uint32_t in_expected = 0;
    std::vector<NetInPacket> in_queue;      // sorted by sequence
    double next_send = 0;
    NetTransfer transfer;
    // The server's rules, back to these at a reset.
    bool no_arcade = false;
    int erode_mode = -1;                    // -1: unset
    // What the server told of each slot.
    bool has_identity[MAX_RIDERS] = {};
    RiderIdentity identities[MAX_RIDERS] = {};
    uint32_t applied_tick[MAX_RIDERS] = {};
    int rider_ping[MAX_RIDERS] = {};
    // A poor connection on purpose (--fake-lag, --fake-loss).
    double fake_lag = 0;                    // seconds
    int fake_loss = 0;                      // percent
    std::deque<NetDelayed> delay_queue;
    uint32_t loss_random = 1;
};
extern NetClient net_client;

// Sets the server to contact (a host, optionally ":port"; a "loamster:" prefix is dropped) and the
// password; the next update opens the socket and says hello.
void net_connect(const char* address, const char* password);
// The menu's disconnect: from a connection, leave (the server is told until it answers); before one,
// reset at once. Logs "Disconnected".
void net_disconnect();
// Leaving for an offline race: one disconnect message, then reset without waiting for an answer.
void net_leave();
// Once per world tick, before it: receive, act, send. Never blocks.
void net_update();
// One datagram as if it came from the server: what the receive loop does with each (the fuzz target
// feeds it directly).
void net_receive_datagram(const uint8_t* bytes, int length);
// Whether a server connection exists or is being made (the game is online: no pause, no warp).
bool net_active();
// The reliable item of type with payload (cut at the 500-byte datagram); false when not connected.
bool net_queue_item(int type, const void* payload, int length);
// Chat: a line to everyone on the server.
bool net_send_chat(const char* text);
// The console's "sendfile NAME": the message to show (null when the upload started).
const char* net_send_file(const char* name);
// The menu's Request Restart (racing only): logs "Requesting restart".
void net_request_restart();
// The HUD's ping: ping and the server's step estimate, false when not racing on a server.
bool net_ping(int* ping_steps, int* server_step);
// The clock-following factor for a frame (1 offline): a race behind the server runs faster, one
// ahead runs slower.
double net_clock_factor();
// The local rider's description changed (menus): it is sent again while racing.
void net_description_changed();

// Offline race set-up: forgets the identities a server sent and resets the network race state.
void net_race_reset();
// The identity the server sent for a slot; false when it sent none.
bool net_client_slot_identity(int slot, RiderIdentity* out);
// Network correction of a replayed remote rider before its bike step.
void net_remote_adjust(Bike* bike);
// Local erosion while connected goes to the server and is dug when it comes back; offline it is dug.
void net_erosion_publish(const uint8_t* packet, int length);
