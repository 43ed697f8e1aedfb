// The race server's wire protocol: every UDP datagram a client sends and every one a server sends, as
// plain records with an encoder and a decoder for each direction. The game's client and the race
// server both speak through these; neither builds or parses bytes of its own.
//
// Byte 0 is the message type; integers are 32-bit little-endian; text is 8-bit and ends at the first
// NUL or at the end of the datagram; at most NET_DATAGRAM_MAX bytes of a datagram are read.
//
// Client to server (after byte 0; "id" = client index, connection id, two int32 at 1 and 5):
//   0  hello          21  password flag at 1, zeros to 8, build at 9, nonce at 13, zeros to 20
//   3  client info    41+ id, password proof at 9..12, zeros, nonce at 17, zeros to 40, description
//   5  track ack      13  id, race id          7  bike ack   17  id, race id, last rider index
//   9  waiting        13  id, race id         11  state      60  id, race id, server tick, client
//                                                                 tick, the 39-byte snapshot at 21
//   13 restart req.   13  id, 1               14  restart ack 13 id, race id
//   15 disconnect      9  id                  17  reliable  13+  id, sequence at 9, item at 13 (<= 500)
//   18 reliable ack   13  id, the server sequence acknowledged
// Server to client:
//   1  server full     2  welcome 13: client index, connection id, protocol version
//   4  track 37+: race id, time limit, laps, drop tick, the track's digest at 17, track name at 37
//   6  rider 9+: race id, rider index, description        8  entry 9+: race id, entry, description
//   10 clock 13: race id, server tick, echo               11 states 17+: as 10, count N, N x 47 bytes
//   13 (ignored) 5: int32     14 restart 5: new race id    15 disconnected   16 refusal: text
//   17 reliable 6+: sequence, item at 5                    18 reliable ack 5: client sequence
//   25 redirect 5+: client nonce, new address (at most 127 characters)
// State record (47): u16 rider, u16 ping in ticks, u32 snapshot tick, the 39-byte snapshot.
//
// Reliable items (byte 13 of a client's type 17, byte 5 of a server's):
//   3  rider description, NUL-terminated (client)     19 chat (client), server message (server)
//   21 client: race id, gate index, gate tick;  server: race id, count N, N x (rider, gate, tick)
//   24 command text (see NetCommand)                  27 race id, then one erosion packet
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/digest.h"
#include "common/sim.h"
#include "race/snapshot.h"

struct RiderIdentity;

constexpr int NET_DEFAULT_PORT = 19800;
constexpr int NET_DATAGRAM_MAX = 1023;              // read of a datagram; the most an encoder writes
constexpr int NET_CLIENT_BUILD = 29;                // sent in the hello
constexpr int NET_PROTOCOL_VERSION = 6;             // a welcome with any other version is refused
constexpr int NET_NO_CLIENT = MAX_RIDERS;           // client index before the welcome; "no rider"
constexpr int NET_CLIENT_INFO_HEADER = 41;
constexpr int NET_DESCRIPTION_MAX = NET_DATAGRAM_MAX - NET_CLIENT_INFO_HEADER;   // 982
constexpr int NET_CLIENT_RELIABLE_MAX = 500;        // a client's reliable datagram, whole
constexpr int NET_STATE_RECORD_SIZE = 8 + SNAPSHOT_SIZE;                          // 47
constexpr int NET_STATES_HEADER = 17;
constexpr int NET_STATES_MAX = (NET_DATAGRAM_MAX - NET_STATES_HEADER) / NET_STATE_RECORD_SIZE;   // 21
constexpr int NET_GATE_TIMES_MAX = (NET_DATAGRAM_MAX - 6 - 8) / 12;              // 84
constexpr int NET_ADDRESS_MAX = 127;                // redirect address
constexpr int NET_KNOCKOUT_VALUES = 16;

enum NetClientType : int {
    NET_HELLO = 0,
    NET_CLIENT_INFO = 3,
    NET_TRACK_ACK = 5,
    NET_BIKE_ACK = 7,
    NET_WAITING = 9,
    NET_STATE = 11,
    NET_RESTART_REQUEST = 13,
    NET_RESTART_ACK = 14,
    NET_DISCONNECT = 15,
    NET_RELIABLE = 17,       // both directions
    NET_RELIABLE_ACK = 18,   // both directions
};

enum NetServerType : int {
    NET_SERVER_FULL = 1,
    NET_WELCOME = 2,
    NET_TRACK = 4,
    NET_RIDER = 6,
    NET_ENTRY = 8,
    NET_CLOCK = 10,
    NET_STATES = 11,
    NET_IGNORED = 13,
    NET_RESTART = 14,
    NET_DISCONNECTED = 15,
    NET_REFUSAL = 16,
    NET_REDIRECT = 25,
};

enum NetItemType : int {
    NET_ITEM_DESCRIPTION = 3,
    NET_ITEM_TEXT = 19,      // chat from a client, a server message from the server
    NET_ITEM_GATES = 21,
    NET_ITEM_COMMAND = 24,
    NET_ITEM_EROSION = 27,
};

enum NetCommandKind : int {
    NET_CMD_UNKNOWN = 0,
    // from the server
    NET_CMD_NO_ARCADE,         // "no_arcade"
    NET_CMD_OFF_COURSE_BIAS,   // "off_course_bias %f"
    NET_CMD_OFF_COURSE_SCALE,  // "off_course_scale %f"
    NET_CMD_KNOCKOUT,          // "knockout" and up to 16 integers
    NET_CMD_ERODE,             // "erode %d %d": race id, erosion mode
    NET_CMD_SENDREADY,         // "sendready"
    NET_CMD_SENDDENIED,        // "senddenied"
    // from a client
    NET_CMD_SENDFILE,          // "sendfile"
    NET_CMD_SENDPART,          // "sendpart -" and up to 256 raw file bytes
    NET_CMD_NAMEFILE,          // "namefile " and a file name
};

constexpr int NET_SENDPART_MAX = 256;
constexpr char NET_SENDPART_PREFIX[] = "sendpart -";
constexpr char NET_NAMEFILE_PREFIX[] = "namefile ";

// A parsed command item.
struct NetCommand {
    int kind;                            // NetCommandKind
    float value;                         // off_course_bias, off_course_scale (finite)
    int count;                           // knockout: values given (0..16)
    int values[NET_KNOCKOUT_VALUES];     // knockout, as given (knockout_set clamps and repeats them)
    int32_t race_id, mode;               // erode
    int arg_offset, arg_length;          // sendpart: the file bytes; namefile: the name (in the item's data)
};

// One rider's gate time in a server's gate item.
struct NetGateTime {
    int32_t rider, gate, tick;
};

// One reliable item. data holds what follows the item's fixed fields: the text of 3 and 19 (sent up
// to its NUL), the command of 24 (length bytes: a sendpart carries raw file bytes), the erosion
// packet of 27 (length bytes); after decoding, the whole body of an unknown or malformed item.
// Decoded, data[length] is 0, so text reads as a C string.
struct NetItem {
    int type;                            // NetItemType, or any byte as received
    bool ok;                             // decoded: the body is well formed for its type and direction
    const char* problem;                 // decoded: the message to log for a malformed body, or null
    int32_t race_id;                     // 21, 27
    int32_t gate, gate_tick;             // 21 from a client: gate index (gates passed - 1), its tick
    int gate_count;                      // 21 from the server
    NetGateTime gates[NET_GATE_TIMES_MAX];
    NetCommand command;                  // 24, decoded
    int length;
    uint8_t data[NET_DATAGRAM_MAX + 1];
};

// A datagram from a client. Fields are used by the types named beside them.
struct NetClientMessage {
    int type;                            // NetClientType
    int32_t client_index;                // all but hello: 0..159, NET_NO_CLIENT before the welcome
    int32_t connection_id;               // all but hello
    bool password;                       // hello: a password is given
    int32_t build;                       // hello: NET_CLIENT_BUILD
    uint32_t nonce;                      // hello, client info
    uint8_t password_proof[4];           // client info: as on the wire (net_password_proof)
    int32_t race_id;                     // track ack, bike ack, waiting, state, restart ack; restart request: 1
    int32_t last_rider;                  // bike ack: highest rider index received, NET_NO_CLIENT for none
    int32_t server_tick, client_tick;    // state
    RiderSnapshot snapshot;              // state
    uint32_t sequence;                   // reliable; reliable ack: the server sequence acknowledged
    NetItem item;                        // reliable
    char description[NET_DESCRIPTION_MAX + 1];   // client info
};

// One rider's state in a states message.
struct NetStateRecord {
    int rider;                           // 0..159
    int ping;                            // ticks
    uint32_t tick;                       // of the snapshot
    RiderSnapshot snapshot;
};

// A datagram from the server.
struct NetServerMessage {
    int type;                            // NetServerType
    const char* problem;                 // decoded: a message to log ("State packet too small"), or null
    int32_t client_index, connection_id, version;   // welcome
    int32_t race_id;                     // track, rider, entry, clock, states, 13 (its int32); restart: the new id
    int32_t time_limit, laps, drop_tick; // track: ticks (0 = no limit), laps, tick of the gate drop
    Digest track_digest;                 // track
    int32_t rider;                       // rider: 0..159
    int32_t entry;                       // entry: the client's race slot, NET_NO_CLIENT to watch
    uint32_t server_tick;                // clock, states
    int32_t echo;                        // clock, states: a client tick from a state message, 0 = none
    int state_count;                     // states: complete records (the count sent when encoding)
    NetStateRecord states[NET_STATES_MAX];
    uint32_t sequence;                   // reliable; reliable ack: the client sequence acknowledged
    NetItem item;                        // reliable
    uint32_t nonce;                      // redirect
    char text[NET_DATAGRAM_MAX + 1];     // track name, descriptions, refusal text, redirect address
};

// Encoders write the datagram into out and return its length, 0 for a type they do not know. Text
// and items longer than their room are cut (a client's description at NET_DESCRIPTION_MAX, a client's
// reliable datagram at NET_CLIENT_RELIABLE_MAX); a states message carries at most NET_STATES_MAX
// records and a gate item NET_GATE_TIMES_MAX.
int net_encode_client(const NetClientMessage& m, uint8_t out[NET_DATAGRAM_MAX]);
int net_encode_server(const NetServerMessage& m, uint8_t out[NET_DATAGRAM_MAX]);

// Decoders read len bytes (at most NET_DATAGRAM_MAX) into out and return true when the datagram is
// one to act on: a known type, long enough, its counts and indices in range. Otherwise false (ignore
// it silently). A reliable datagram decodes whenever its header does, so that it is acknowledged and
// keeps its place in the sequence; its item says with ok whether there is anything to do. A states
// message whose records run past the datagram keeps the complete ones and sets problem.
bool net_decode_client(const uint8_t* data, size_t len, NetClientMessage* out);
bool net_decode_server(const uint8_t* data, size_t len, NetServerMessage* out);

// What the client's acceptance check needs of its connection.
struct NetClientView {
    int state;                           // 0, 3, 5, 7, 9, 11, 14 or 15
    int client_index;                    // NET_NO_CLIENT before the welcome
    int32_t race_id;                     // 0 before the first track message
    uint32_t nonce;                      // this connection attempt's client nonce
};
// Whether the client acts on a decoded server message now: the states that accept its type, a client
// index for the race messages, the current race id (a track message also when none is known yet; a
// restart only with a larger one), the nonce of a redirect.
bool net_server_message_accepted(const NetClientView& c, const NetServerMessage& m);
// Whether a reliable item from the server is acted on when its turn comes: well formed, and the
// gate times, erosion and "erode" command only for the current race.
bool net_server_item_accepted(const NetClientView& c, const NetItem& item);

// Parses a command item's text (length bytes; a sendpart's file bytes may hold NULs). Sets problem to
// "Malformed erode command received" for an "erode" text that is not "erode %d %d".
NetCommand net_command_parse(const uint8_t* text, int length, const char** problem);
// A file name the upload accepts: letters, digits, '_' and '.', not empty.
bool net_file_name_ok(const char* name);

// The four bytes of the password proof for a connection: the digest of the password and the
// connection id (4 bytes, little-endian), its first four bytes in reverse order. All 0 without a
// password (null or empty).
void net_password_proof(const char* password, int32_t connection_id, uint8_t out[4]);

// The rider description: "model|rider|bike|wheel|head\nnumber\nname", or "model\nnumber\nname" when
// that does not fit in size - 1 characters. Returns the length written.
int net_description_write(const RiderIdentity& id, char* out, int size);
// Splits a received description at its first two line breaks and its first line at "|"; fields that
// are missing are left empty (the defaults apply); only the number's first 3 characters count.
void net_description_parse(const char* text, RiderIdentity* out);
