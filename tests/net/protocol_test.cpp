// The race server protocol: every message of both directions round trips, a few are checked byte
// for byte against hand-built datagrams, broken datagrams are refused, and the client's acceptance
// rules. The fuzz seeds in fuzz/seeds/net_protocol are the sample datagrams here
// (LM_WRITE_FUZZ_SEEDS=1 rewrites them).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "net/protocol.h"
#include "race/riders.h"

namespace {

using Bytes = std::vector<uint8_t>;

template <class T>
T zeroed()
{
    T v;
    memset(&v, 0, sizeof v);
    return v;
}

// Appends v least significant byte first, the order every multi-byte field in these datagrams
// uses; for example, 1792 (0x700) becomes 00 07 00 00, as in the track's drop tick.
void le32(Bytes& b, uint32_t v)
{
    for (int k = 0; k < 4; k++) b.push_back(uint8_t(v >> (8 * k)));
}

// Copies the characters without the terminating NUL. Expected datagrams that end in a NUL push it
// themselves, as the description item does.
void append(Bytes& b, const char* text)
{
    b.insert(b.end(), text, text + strlen(text));
}

// Each byte is i*3+salt, cut to 8 bits, so snapshots with different salts differ at every
// position. For example, salt 1 gives 1, 4, 7, ... and salt 2 gives 2, 5, 8, ...
RiderSnapshot sample_snapshot(int salt)
{
    RiderSnapshot s;
    for (int i = 0; i < SNAPSHOT_SIZE; i++) s.bytes[i] = uint8_t(i * 3 + salt);
    return s;
}

// An erosion packet of two points (kind 1, step range, first point, one step).
const uint8_t EROSION_PACKET[21] = {1, 0x10, 0x7f, 0x20, 0x7f, 0x30, 0x80, 0x40, 0x80, 0x00, 0x00, 0x40,
                                    0x00, 0x00, 0x20, 0x81, 0x7e, 0x80, 0x7f, 0x91, 0x6d};

// An item as a decoder leaves it: ok, data terminated, a command parsed.
NetItem make_item(int type, const void* data = nullptr, int length = 0)
{
    // Starting from a zeroed item keeps unused data bytes and fields at zero, which the memcmp
    // round trips need. Length is set even when data is null, so make_item(type) yields an empty
    // body that tests can fill by hand.
    NetItem it = zeroed<NetItem>();
    it.type = type;
    it.ok = true;
    if (data) memcpy(it.data, data, size_t(length));
    it.length = length;
    // The command is parsed here, with no problem pointer, so the sample already holds the parsed
    // fields that a decoded copy is compared against byte for byte.
    if (type == NET_ITEM_COMMAND) it.command = net_command_parse(it.data, length, nullptr);
    return it;
}

NetItem text_item(int type, const char* text)
{
    // Length is strlen, so no NUL is counted. Any NUL in the datagram comes from the encoder, as
    // with the description item.
    return make_item(type, text, int(strlen(text)));
}

struct ClientSample {
    std::string name;
    NetClientMessage m;
};
struct ServerSample {
    std::string name;
    NetServerMessage m;
};

// Shared header values that the byte-layout tests expect: client index 3 at byte 1, and connection
// id 0x01020304 at bytes 5 to 8 as 04 03 02 01.
NetClientMessage client(int type)
{
    NetClientMessage m = zeroed<NetClientMessage>();
    m.type = type;
    m.client_index = 3;
    m.connection_id = 0x01020304;
    m.race_id = 7;
    return m;
}

NetClientMessage client_reliable(uint32_t sequence, const NetItem& item)
{
    NetClientMessage m = client(NET_RELIABLE);
    // The client reliable header has no race field (the sequence sits at byte 9 and the item at
    // 13). Race 0 keeps the sample equal to what decoding yields.
    m.race_id = 0;
    m.sequence = sequence;
    m.item = item;
    return m;
}

// One sample per client message type, then one per reliable item. Other tests find samples by
// name, and the names become fuzz seed file names. CutsTextToItsRoom takes index 1 as the client
// info sample, so the order must stay.
std::vector<ClientSample> client_samples()
{
    std::vector<ClientSample> v;
    // Hello is built from a zeroed struct rather than client(), since there is no client index
    // yet; NET_NO_CLIENT stands in that field.
    NetClientMessage m = zeroed<NetClientMessage>();
    m.type = NET_HELLO;
    m.client_index = NET_NO_CLIENT;
    m.password = true;
    m.build = NET_CLIENT_BUILD;
    m.nonce = 0xdeadbeef;
    v.push_back({"client_hello", m});

    // Reassigning m from client() clears every field that hello set, so samples share nothing but
    // the values set here.
    m = client(NET_CLIENT_INFO);
    m.race_id = 0;
    // The proof depends on both the password and the connection id, so a proof made for one
    // connection does not match another.
    net_password_proof("secret", m.connection_id, m.password_proof);
    m.nonce = 0xdeadbeef;
    strcpy(m.description, "mx250|rider_red|paint_blue|spokes|helmet\n42\nAce Rider");
    v.push_back({"client_info", m});

    v.push_back({"client_track_ack", client(NET_TRACK_ACK)});
    m = client(NET_BIKE_ACK);
    m.last_rider = NET_NO_CLIENT;
    v.push_back({"client_bike_ack", m});
    v.push_back({"client_waiting", client(NET_WAITING)});
    m = client(NET_STATE);
    m.server_tick = 100000;
    m.client_tick = 99996;
    m.snapshot = sample_snapshot(1);
    v.push_back({"client_state", m});
    // A restart request is encoded with 1 in the race field whatever race is current, and the
    // decoder refuses any other value. The sample must therefore hold 1 for the round trip to
    // match.
    m = client(NET_RESTART_REQUEST);
    m.race_id = 1;
    v.push_back({"client_restart_request", m});
    m = client(NET_RESTART_ACK);
    m.race_id = 8;
    v.push_back({"client_restart_ack", m});
    m = client(NET_DISCONNECT);
    m.race_id = 0;
    v.push_back({"client_disconnect", m});
    m = client(NET_RELIABLE_ACK);
    m.race_id = 0;
    m.sequence = 41;
    v.push_back({"client_reliable_ack", m});

    v.push_back({"client_item_description", client_reliable(0, text_item(NET_ITEM_DESCRIPTION, "mx250\n7\nNo Gear"))});
    v.push_back({"client_item_chat", client_reliable(1, text_item(NET_ITEM_TEXT, "good race"))});
    NetItem gate = make_item(NET_ITEM_GATES);
    gate.race_id = 7, gate.gate = 12, gate.gate_tick = 4321;
    v.push_back({"client_item_gate", client_reliable(2, gate)});
    v.push_back({"client_item_sendfile", client_reliable(3, text_item(NET_ITEM_COMMAND, "sendfile"))});
    // This part holds NUL and high bytes after "sendpart -", to show that the argument travels as
    // raw bytes and not as a C string.
    const uint8_t part[] = {'s', 'e', 'n', 'd', 'p', 'a', 'r', 't', ' ', '-', 0x89, 'P', 'N', 'G', 0, 0, 0, 13, 0xff};
    v.push_back({"client_item_sendpart", client_reliable(4, make_item(NET_ITEM_COMMAND, part, sizeof part))});
    v.push_back({"client_item_namefile", client_reliable(5, text_item(NET_ITEM_COMMAND, "namefile best_lap.lmdemo"))});
    NetItem erosion = make_item(NET_ITEM_EROSION, EROSION_PACKET, sizeof EROSION_PACKET);
    erosion.race_id = 7;
    v.push_back({"client_item_erosion", client_reliable(6, erosion)});
    return v;
}

NetServerMessage server(int type)
{
    // Only the type is set; every other field stays zero so it matches what a decoder leaves for
    // fields the type does not carry.
    NetServerMessage m = zeroed<NetServerMessage>();
    m.type = type;
    return m;
}

NetServerMessage server_reliable(uint32_t sequence, const NetItem& item)
{
    NetServerMessage m = server(NET_RELIABLE);
    m.sequence = sequence;
    m.item = item;
    return m;
}

// One sample per server message type, then reliable items. Tests index this list by position (2 is
// the track, 6 the states), so the order must not change.
std::vector<ServerSample> server_samples()
{
    std::vector<ServerSample> v;
    v.push_back({"server_full", server(NET_SERVER_FULL)});
    NetServerMessage m = server(NET_WELCOME);
    m.client_index = 3, m.connection_id = 0x01020304, m.version = NET_PROTOCOL_VERSION;
    v.push_back({"server_welcome", m});
    m = server(NET_TRACK);
    // The drop tick 1792 is encoded as 00 07 00 00, which is what ServerDatagramsAsLaidOut checks
    // at bytes 13 to 16.
    m.race_id = 7, m.time_limit = 0, m.laps = 3, m.drop_tick = 1792;
    m.track_digest = digest_of("valley", 6);
    strcpy(m.text, "valley");
    v.push_back({"server_track", m});
    m = server(NET_RIDER);
    m.race_id = 7, m.rider = 12;
    strcpy(m.text, "mx250|||spokes|\n13\nDusty");
    v.push_back({"server_rider", m});
    m = server(NET_ENTRY);
    m.race_id = 7, m.entry = NET_NO_CLIENT;
    strcpy(m.text, "mx125\n42\nAce Rider");
    v.push_back({"server_entry", m});
    m = server(NET_CLOCK);
    m.race_id = 7, m.server_tick = 5000, m.echo = 4996;
    v.push_back({"server_clock", m});
    m = server(NET_STATES);
    m.race_id = 7, m.server_tick = 5004, m.echo = 0, m.state_count = 2;
    // Records are {rider, ping, tick, snapshot}. Rider 159 is the highest index the decoder keeps
    // (160 is refused), and ping 65535 fills the 16-bit field.
    m.states[0] = {0, 9, 5000, sample_snapshot(2)};
    m.states[1] = {159, 65535, 4996, sample_snapshot(5)};
    v.push_back({"server_states", m});
    m = server(NET_IGNORED);
    m.race_id = 7;
    v.push_back({"server_ignored", m});
    m = server(NET_RESTART);
    m.race_id = 8;
    v.push_back({"server_restart", m});
    v.push_back({"server_disconnected", server(NET_DISCONNECTED)});
    m = server(NET_REFUSAL);
    strcpy(m.text, "Wrong password");
    v.push_back({"server_refusal", m});
    m = server(NET_RELIABLE_ACK);
    m.sequence = 6;
    v.push_back({"server_reliable_ack", m});
    m = server(NET_REDIRECT);
    m.nonce = 0xdeadbeef;
    strcpy(m.text, "race2.example.org:19801");
    v.push_back({"server_redirect", m});

    v.push_back({"server_item_message", server_reliable(0, text_item(NET_ITEM_TEXT, "Ace Rider joined"))});
    NetItem gates = make_item(NET_ITEM_GATES);
    gates.race_id = 7, gates.gate_count = 2;
    gates.gates[0] = {12, 4, 3000};
    gates.gates[1] = {0, 0, 1900};
    v.push_back({"server_item_gates", server_reliable(1, gates)});
    // Each sample name takes the command's first word, found with strcspn; for example,
    // "off_course_bias 12.5" becomes server_item_off_course_bias.
    const char* commands[] = {"no_arcade", "off_course_bias 12.5", "off_course_scale 2", "knockout 100 200",
                              "erode 7 1", "sendready", "senddenied"};
    // Sequences continue from the two items above. The seven commands take 2 to 8, so "erode 7 1"
    // (index 4) gets 6, as its byte test expects, and erosion gets 9.
    uint32_t sequence = 2;
    for (const char* c : commands)
        v.push_back({"server_item_" + std::string(c, strcspn(c, " ")), server_reliable(sequence++, text_item(NET_ITEM_COMMAND, c))});
    NetItem erosion = make_item(NET_ITEM_EROSION, EROSION_PACKET, sizeof EROSION_PACKET);
    erosion.race_id = 7;
    v.push_back({"server_item_erosion", server_reliable(sequence, erosion)});
    return v;
}

Bytes encoded(const NetClientMessage& m)
{
    // The encoder returns the byte count it wrote into out. A result of 0 gives an empty vector,
    // which the round-trip tests treat as a failure.
    uint8_t out[NET_DATAGRAM_MAX];
    return Bytes(out, out + net_encode_client(m, out));
}

Bytes encoded(const NetServerMessage& m)
{
    uint8_t out[NET_DATAGRAM_MAX];
    return Bytes(out, out + net_encode_server(m, out));
}

// Prints each byte as two hex digits and a space, so a failed string comparison shows exactly
// which byte differs. h has room for "xx " and its NUL.
std::string hex(const Bytes& b)
{
    std::string s;
    char h[4];
    for (uint8_t c : b) snprintf(h, sizeof h, "%02x ", c), s += h;
    return s;
}

}  // namespace

TEST(ProtocolRoundTrip, EveryClientMessage)
{
    for (const ClientSample& s : client_samples()) {
        Bytes b = encoded(s.m);
        ASSERT_FALSE(b.empty()) << s.name;
        NetClientMessage back;
        ASSERT_TRUE(net_decode_client(b.data(), b.size(), &back)) << s.name << ": " << hex(b);
        // memcmp compares the whole struct, padding and unused array tails included, so the
        // decoder must also leave untouched bytes at zero.
        EXPECT_EQ(memcmp(&back, &s.m, sizeof back), 0) << s.name << ": " << hex(b);
        if (s.m.type == NET_RELIABLE) {
            // A reliable datagram from the client must stay within the smaller reliable limit, not
            // just the datagram size.
            EXPECT_LE(b.size(), size_t(NET_CLIENT_RELIABLE_MAX)) << s.name;
        }
    }
}

TEST(ProtocolRoundTrip, EveryServerMessage)
{
    for (const ServerSample& s : server_samples()) {
        Bytes b = encoded(s.m);
        ASSERT_FALSE(b.empty()) << s.name;
        NetServerMessage back;
        ASSERT_TRUE(net_decode_server(b.data(), b.size(), &back)) << s.name << ": " << hex(b);
        EXPECT_EQ(memcmp(&back, &s.m, sizeof back), 0) << s.name << ": " << hex(b);
        if (s.m.type == NET_RELIABLE) {
            // A reliable item that decodes without ok set is not accepted by
            // net_server_item_accepted, so every sample item must come back ok.
            EXPECT_TRUE(back.item.ok) << s.name;
        }
    }
}

TEST(ProtocolBytes, ClientDatagramsAsLaidOut)
{
    std::vector<ClientSample> samples = client_samples();
    // On a missing name, the lambda records a failure and returns the first sample, so the
    // remaining checks still run.
    auto find = [&](const char* name) {
        for (const ClientSample& s : samples)
            if (s.name == name) return s.m;
        ADD_FAILURE() << name;
        return samples[0].m;
    };
    // Hello: password flag, zeros, build 29, nonce, zeros; 21 bytes.
    Bytes hello = {0, 1, 0, 0, 0, 0, 0, 0, 0, 29, 0, 0, 0, 0xef, 0xbe, 0xad, 0xde, 0, 0, 0, 0};
    EXPECT_EQ(hex(encoded(find("client_hello"))), hex(hello));

    // Client info: the proof of "secret" for connection 0x01020304 is the digest's first four bytes
    // reversed (RIPEMD-160 of "secret" 04 03 02 01 = f48b208a..., computed independently).
    Bytes info = {3, 3, 0, 0, 0, 4, 3, 2, 1, 0x8a, 0x20, 0x8b, 0xf4, 0, 0, 0, 0, 0xef, 0xbe, 0xad, 0xde};
    // The info header is padded with zeros to its fixed size. The description follows directly,
    // with no NUL after it.
    info.resize(NET_CLIENT_INFO_HEADER, 0);
    append(info, "mx250|rider_red|paint_blue|spokes|helmet\n42\nAce Rider");
    EXPECT_EQ(hex(encoded(find("client_info"))), hex(info));

    // State: id, race, newest server tick, own tick, then the snapshot at 21; 60 bytes.
    Bytes state = {11, 3, 0, 0, 0, 4, 3, 2, 1, 7, 0, 0, 0};
    le32(state, 100000);
    le32(state, 99996);
    RiderSnapshot snap = sample_snapshot(1);
    state.insert(state.end(), snap.bytes, snap.bytes + SNAPSHOT_SIZE);
    // 60 = 13 header bytes + two 4-byte ticks + the snapshot. With the snapshot starting at 21,
    // SNAPSHOT_SIZE works out to 39.
    ASSERT_EQ(state.size(), 60u);
    EXPECT_EQ(hex(encoded(find("client_state"))), hex(state));

    // Restart request carries 1 whatever the race; a gate report is item 21 at byte 13.
    EXPECT_EQ(hex(encoded(find("client_restart_request"))), hex({13, 3, 0, 0, 0, 4, 3, 2, 1, 1, 0, 0, 0}));
    // Type 17 is reliable, the sequence 2 sits at bytes 9 to 12, item 21 at byte 13, then race 7,
    // gate 12 and tick 4321, each as 32 bits.
    Bytes gate = {17, 3, 0, 0, 0, 4, 3, 2, 1, 2, 0, 0, 0, 21, 7, 0, 0, 0, 12, 0, 0, 0};
    le32(gate, 4321);
    EXPECT_EQ(hex(encoded(find("client_item_gate"))), hex(gate));
    // The description item ends in a NUL; chat does not.
    Bytes description = {17, 3, 0, 0, 0, 4, 3, 2, 1, 0, 0, 0, 0, 3};
    append(description, "mx250\n7\nNo Gear");
    description.push_back(0);
    EXPECT_EQ(hex(encoded(find("client_item_description"))), hex(description));
}

TEST(ProtocolBytes, ServerDatagramsAsLaidOut)
{
    std::vector<ServerSample> samples = server_samples();
    auto find = [&](const char* name) {
        for (const ServerSample& s : samples)
            if (s.name == name) return s.m;
        ADD_FAILURE() << name;
        return samples[0].m;
    };
    // States: race, server tick, echo, count, then 47-byte records (u16 rider, u16 ping, u32 tick).
    Bytes states = {11, 7, 0, 0, 0};
    le32(states, 5004);
    le32(states, 0);
    le32(states, 2);
    Bytes r0 = {0, 0, 9, 0};
    le32(r0, 5000);
    RiderSnapshot s0 = sample_snapshot(2), s1 = sample_snapshot(5);
    r0.insert(r0.end(), s0.bytes, s0.bytes + SNAPSHOT_SIZE);
    Bytes r1 = {159, 0, 0xff, 0xff};
    le32(r1, 4996);
    r1.insert(r1.end(), s1.bytes, s1.bytes + SNAPSHOT_SIZE);
    states.insert(states.end(), r0.begin(), r0.end());
    states.insert(states.end(), r1.begin(), r1.end());
    // The header is 17 bytes: type, race, server tick, echo and count, four bytes each after the
    // type. Each record is 2 + 2 + 4 + 39 = 47 bytes.
    ASSERT_EQ(states.size(), size_t(17 + 2 * 47));
    EXPECT_EQ(hex(encoded(find("server_states"))), hex(states));

    // Track: race, time limit, laps, drop tick, digest at 17, name at 37.
    Bytes track = {4, 7, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0x00, 0x07, 0, 0};
    Digest d = digest_of("valley", 6);
    track.insert(track.end(), d.bytes, d.bytes + DIGEST_SIZE);
    append(track, "valley");
    EXPECT_EQ(hex(encoded(find("server_track"))), hex(track));

    // Server items start at byte 6, after the sequence and the item byte.
    Bytes erode = {17, 6, 0, 0, 0, 24};
    append(erode, "erode 7 1");
    EXPECT_EQ(hex(encoded(find("server_item_erode"))), hex(erode));
    // The server's gates item carries race 7 and count 2, then three 32-bit values per entry: 12,
    // 4, 3000 and 0, 0, 1900.
    Bytes gates = {17, 1, 0, 0, 0, 21, 7, 0, 0, 0, 2, 0, 0, 0, 12, 0, 0, 0, 4, 0, 0, 0};
    le32(gates, 3000);
    le32(gates, 0), le32(gates, 0), le32(gates, 1900);
    EXPECT_EQ(hex(encoded(find("server_item_gates"))), hex(gates));
}

// The proof against a digest computed outside this program.
TEST(ProtocolBytes, PasswordProof)
{
    uint8_t proof[4];
    net_password_proof("secret", 0x12345678, proof);   // RIPEMD-160 dc6f875c b18275ba ...
    // An empty password and a null one both give a zero proof, so both are checked against all
    // zeros.
    EXPECT_EQ(hex(Bytes(proof, proof + 4)), hex({0x5c, 0x87, 0x6f, 0xdc}));
    net_password_proof("", 0x12345678, proof);
    EXPECT_EQ(hex(Bytes(proof, proof + 4)), hex({0, 0, 0, 0}));
    net_password_proof(nullptr, 1, proof);
    EXPECT_EQ(hex(Bytes(proof, proof + 4)), hex({0, 0, 0, 0}));
}

// Datagrams a decoder must refuse: short, counts and indices out of range, unknown types.
TEST(ProtocolDecode, RefusesBrokenDatagrams)
{
    // with overwrites bytes from position at in a copy of b; cut keeps the first n bytes. Both
    // leave the sample lists untouched.
    auto with = [](Bytes b, size_t at, std::initializer_list<uint8_t> v) {
        std::copy(v.begin(), v.end(), b.begin() + long(at));
        return b;
    };
    std::vector<ClientSample> cs = client_samples();
    std::vector<ServerSample> ss = server_samples();
    // An unknown name yields an empty datagram, which the decoder refuses anyway, so a misspelled
    // name cannot make a case pass for the wrong reason.
    auto c = [&](const char* name) {
        for (const ClientSample& s : cs)
            if (s.name == name) return encoded(s.m);
        return Bytes{};
    };
    auto s = [&](const char* name) {
        for (const ServerSample& x : ss)
            if (x.name == name) return encoded(x.m);
        return Bytes{};
    };
    auto cut = [](Bytes b, size_t n) { return Bytes(b.begin(), b.begin() + long(n)); };
    Bytes long_reliable = c("client_item_chat");
    // Padding with 'x' makes the chat datagram one byte over the client reliable limit, while it
    // is still a valid chat item otherwise.
    long_reliable.resize(NET_CLIENT_RELIABLE_MAX + 1, 'x');
    Bytes long_redirect = {25, 0xef, 0xbe, 0xad, 0xde};
    // Type 25 and the nonce take 5 bytes, so the address here is NET_ADDRESS_MAX + 1 characters
    // long.
    long_redirect.resize(5 + NET_ADDRESS_MAX + 1, 'a');
    struct Case {
        const char* what;
        bool from_server;
        Bytes bytes;
    } cases[] = {
        {"empty", false, {}},
        {"empty", true, {}},
        {"unknown client type", false, {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"unknown server type", true, {3, 0, 0, 0, 0}},
        {"short hello", false, cut(c("client_hello"), 20)},
        {"short client info", false, cut(c("client_info"), 40)},
        {"short bike ack", false, cut(c("client_bike_ack"), 16)},
        {"short state", false, cut(c("client_state"), 59)},
        {"short disconnect", false, cut(c("client_disconnect"), 8)},
        {"reliable without an item byte", false, cut(c("client_item_chat"), 13)},
        {"client reliable over 500 bytes", false, long_reliable},
        {"client index 161", false, with(c("client_waiting"), 1, {161})},
        {"negative client index", false, with(c("client_waiting"), 4, {0x80})},
        {"bike ack past rider 160", false, with(c("client_bike_ack"), 13, {161})},
        {"restart request without its 1", false, with(c("client_restart_request"), 9, {2})},
        {"short welcome", true, cut(s("server_welcome"), 12)},
        {"welcome to client 160", true, with(s("server_welcome"), 1, {160})},
        {"track without its digest", true, cut(s("server_track"), 36)},
        {"track with negative laps", true, with(s("server_track"), 12, {0xff})},
        {"rider 160", true, with(s("server_rider"), 5, {160})},
        {"rider index past 32 bits of sense", true, with(s("server_rider"), 8, {1})},
        {"entry 161", true, with(s("server_entry"), 5, {161})},
        {"short clock", true, cut(s("server_clock"), 12)},
        {"states without a count", true, cut(s("server_states"), 16)},
        {"reliable without an item byte", true, cut(s("server_item_message"), 5)},
        {"short restart", true, cut(s("server_restart"), 4)},
        {"redirect without an address", true, {25, 0xef, 0xbe, 0xad, 0xde}},
        {"redirect address over 127 characters", true, long_redirect},
    };
    // Each case goes to the decoder for its direction, and a true result from any of them fails
    // the test.
    for (const Case& k : cases) {
        if (k.from_server) {
            NetServerMessage m;
            EXPECT_FALSE(net_decode_server(k.bytes.data(), k.bytes.size(), &m)) << k.what;
        } else {
            NetClientMessage m;
            EXPECT_FALSE(net_decode_client(k.bytes.data(), k.bytes.size(), &m)) << k.what;
        }
    }
}

TEST(ProtocolDecode, StatePacketShorterThanItsCount)
{
    // Index 6 is the states sample, holding two records. A third is added so that the datagram can
    // be cut through it.
    NetServerMessage m = server_samples()[6].m;
    ASSERT_EQ(m.type, NET_STATES);
    m.states[2] = {44, 1, 5004, sample_snapshot(9)};
    m.state_count = 3;
    Bytes b = encoded(m);
    // Announces 3, carries 2 whole records and part of the third.
    b.resize(b.size() - 10);
    NetServerMessage back;
    ASSERT_TRUE(net_decode_server(b.data(), b.size(), &back));
    EXPECT_EQ(back.state_count, 2);
    EXPECT_EQ(back.states[1].rider, 159);
    ASSERT_NE(back.problem, nullptr);
    EXPECT_STREQ(back.problem, "State packet too small");

    // A record for no rider (160 and up) is dropped; the others apply. A count below the records
    // present reads only that many.
    b = encoded(m);
    // Byte 17 is the low byte of the first record's rider. Setting it to 160 drops that record,
    // leaving 159 and 44 with no problem reported.
    b[17] = 160;
    ASSERT_TRUE(net_decode_server(b.data(), b.size(), &back));
    EXPECT_EQ(back.problem, nullptr);
    ASSERT_EQ(back.state_count, 2);
    EXPECT_EQ(back.states[0].rider, 159);
    EXPECT_EQ(back.states[1].rider, 44);
    b = encoded(m);
    // Byte 13 is the low byte of the count. With a count of 1, only the first record is read,
    // although three are present.
    b[13] = 1;
    ASSERT_TRUE(net_decode_server(b.data(), b.size(), &back));
    EXPECT_EQ(back.state_count, 1);
}

// Text ends at the received length or the first NUL; at most 1023 bytes are read; a reliable datagram
// whose item is unknown or malformed still decodes, so that it is acknowledged and sequenced.
TEST(ProtocolDecode, TextLimitsAndItemsThatDoNothing)
{
    // Type 16 is the refusal, followed by 2999 bytes of text. Only NET_DATAGRAM_MAX - 1 of them
    // reach m.text.
    Bytes refusal = {16};
    refusal.resize(3000, 'z');
    NetServerMessage m;
    ASSERT_TRUE(net_decode_server(refusal.data(), refusal.size(), &m));
    EXPECT_EQ(strlen(m.text), size_t(NET_DATAGRAM_MAX - 1));
    Bytes track = encoded(server_samples()[2].m);
    // A NUL followed by more bytes after the track name ends the name at the NUL, so "hidden" is
    // not read.
    track.push_back(0);
    append(track, "hidden");
    ASSERT_TRUE(net_decode_server(track.data(), track.size(), &m));
    EXPECT_STREQ(m.text, "valley");

    struct Case {
        const char* what;
        bool from_server;
        Bytes item;   // item byte and body
        const char* problem;
    } cases[] = {
        {"unknown item", true, {99, 1, 2, 3}, nullptr},
        {"description item from the server", true, {3, 'a'}, nullptr},
        {"gate times counting past the datagram", true, {21, 7, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0}, nullptr},
        {"negative gate count", true, {21, 7, 0, 0, 0, 0xff, 0xff, 0xff, 0xff}, nullptr},
        {"short gate report", false, {21, 7, 0, 0, 0, 1, 0, 0, 0}, nullptr},
        {"negative gate index", false, {21, 7, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0}, nullptr},
        {"erosion without a whole first point", true, {27, 7, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, nullptr},
        {"erosion packet of another kind", false, {27, 7, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, nullptr},
        {"erode with one number", true, {24, 'e', 'r', 'o', 'd', 'e', ' ', '7'}, "Malformed erode command received"},
        {"erode with a word", true, {24, 'e', 'r', 'o', 'd', 'e', ' ', 'x', ' ', '1'}, "Malformed erode command received"},
        {"a client's command from the server", true, {24, 's', 'e', 'n', 'd', 'f', 'i', 'l', 'e'}, nullptr},
        {"a server's command from a client", false, {24, 'n', 'o', '_', 'a', 'r', 'c', 'a', 'd', 'e'}, nullptr},
        {"unknown command", true, {24, 'r', 'e', 'b', 'o', 'o', 't'}, nullptr},
    };
    for (const Case& k : cases) {
        // Both headers carry sequence 9: the server's right after the type byte, the client's
        // after the client index and connection id.
        Bytes b = k.from_server ? Bytes{17, 9, 0, 0, 0} : Bytes{17, 3, 0, 0, 0, 4, 3, 2, 1, 9, 0, 0, 0};
        b.insert(b.end(), k.item.begin(), k.item.end());
        const NetItem* item;
        NetServerMessage sm;
        NetClientMessage cm;
        if (k.from_server) {
            ASSERT_TRUE(net_decode_server(b.data(), b.size(), &sm)) << k.what;
            // The sequence survives a useless item, so the datagram can still be acknowledged and
            // kept in order.
            EXPECT_EQ(sm.sequence, 9u) << k.what;
            item = &sm.item;
        } else {
            ASSERT_TRUE(net_decode_client(b.data(), b.size(), &cm)) << k.what;
            EXPECT_EQ(cm.sequence, 9u) << k.what;
            item = &cm.item;
        }
        EXPECT_FALSE(item->ok) << k.what;
        EXPECT_EQ(item->type, k.item[0]) << k.what;
        if (k.problem) EXPECT_STREQ(item->problem, k.problem) << k.what;
        else EXPECT_EQ(item->problem, nullptr) << k.what;
        // The view is in state 11, with client index 3 and race 7, which are the racing values
        // that accept every sample item in StatesClientIndexAndRace. A refusal here therefore
        // comes only from the item not being ok.
        NetClientView view{11, 3, 7, 0};
        EXPECT_FALSE(net_server_item_accepted(view, *item)) << k.what;
    }
}

// Long text is cut to its room: the client's description at 982 bytes, a client's reliable datagram
// at 500 with the description item keeping its NUL.
TEST(ProtocolEncode, CutsTextToItsRoom)
{
    // Index 1 is the client info sample. A description one byte short of its array fills the
    // datagram exactly to NET_DATAGRAM_MAX, so the excess is cut.
    NetClientMessage m = client_samples()[1].m;
    memset(m.description, 'd', sizeof m.description - 1);
    EXPECT_EQ(encoded(m).size(), size_t(NET_DATAGRAM_MAX));

    NetItem chat = make_item(NET_ITEM_TEXT);
    memset(chat.data, 'c', 900);
    Bytes b = encoded(client_reliable(0, chat));
    EXPECT_EQ(b.size(), size_t(NET_CLIENT_RELIABLE_MAX));
    NetItem description = make_item(NET_ITEM_DESCRIPTION);
    memset(description.data, 'd', 900);
    b = encoded(client_reliable(0, description));
    ASSERT_EQ(b.size(), size_t(NET_CLIENT_RELIABLE_MAX));
    EXPECT_EQ(b.back(), 0);
    NetClientMessage back;
    ASSERT_TRUE(net_decode_client(b.data(), b.size(), &back));
    // 500 bytes less 13 header bytes, the item byte and the kept NUL leaves 485 bytes of
    // description.
    EXPECT_EQ(back.item.length, NET_CLIENT_RELIABLE_MAX - 15);

    // The server's gate times stop at what a datagram holds.
    NetItem gates = make_item(NET_ITEM_GATES);
    // The count is set past the maximum while gates holds zeros. The encoder writes only
    // NET_GATE_TIMES_MAX entries, and the decoder reads back that many.
    gates.gate_count = NET_GATE_TIMES_MAX + 10;
    b = encoded(server_reliable(0, gates));
    EXPECT_LE(b.size(), size_t(NET_DATAGRAM_MAX));
    NetServerMessage sm;
    ASSERT_TRUE(net_decode_server(b.data(), b.size(), &sm));
    EXPECT_EQ(sm.item.gate_count, NET_GATE_TIMES_MAX);
}

TEST(ProtocolDescription, FullAndShortForms)
{
    RiderIdentity id{};
    strcpy(id.bike, "mx250");
    strcpy(id.rider_texture, "rider_red");
    strcpy(id.bike_texture, "paint_blue");
    strcpy(id.wheel_texture, "spokes");
    strcpy(id.head_texture, "helmet");
    strcpy(id.number, "142");
    strcpy(id.name, "Ace Rider");
    char text[NET_DESCRIPTION_MAX + 1];
    const char* full = "mx250|rider_red|paint_blue|spokes|helmet\n142\nAce Rider";
    // The return value is the written length without the NUL, here 53 characters.
    EXPECT_EQ(net_description_write(id, text, sizeof text), int(strlen(full)));
    EXPECT_STREQ(text, full);
    // When the full form does not fit, the three-line short form goes instead.
    EXPECT_EQ(net_description_write(id, text, int(strlen(full))), 19);
    EXPECT_STREQ(text, "mx250\n142\nAce Rider");

    struct Case {
        const char* text;
        const char* bike;
        const char* rider;
        const char* head;
        const char* number;
        const char* name;
    } cases[] = {
        {"mx250|rider_red|paint_blue|spokes|helmet\n142\nAce Rider", "mx250", "rider_red", "helmet", "142", "Ace Rider"},
        {"mx250\n7\nNo Gear", "mx250", "", "", "7", "No Gear"},
        {"mx250|a|b|c|d|e\n12345\nName\nwith a break", "mx250", "a", "d", "123", "Name\nwith a break"},
        {"mx250|a", "mx250", "a", "", "", ""},
        {"", "", "", "", "", ""},
        {"||||\n\n", "", "", "", "", ""},
    };
    for (const Case& k : cases) {
        RiderIdentity out;
        // Filling out with 0x55 first shows that parsing writes every checked field, empty ones
        // included, rather than relying on zeroed memory.
        memset(&out, 0x55, sizeof out);
        net_description_parse(k.text, &out);
        EXPECT_STREQ(out.bike, k.bike) << k.text;
        EXPECT_STREQ(out.rider_texture, k.rider) << k.text;
        EXPECT_STREQ(out.head_texture, k.head) << k.text;
        EXPECT_STREQ(out.number, k.number) << k.text;
        EXPECT_STREQ(out.name, k.name) << k.text;
    }
    // Over-long fields are cut to the record's room.
    std::string long_text = std::string(300, 'm') + "\n1\n" + std::string(300, 'n');
    RiderIdentity out;
    net_description_parse(long_text.c_str(), &out);
    EXPECT_EQ(strlen(out.bike), size_t(RIDER_TEXT_SIZE - 1));
    EXPECT_EQ(strlen(out.name), size_t(RIDER_TEXT_SIZE - 1));
}

TEST(ProtocolCommands, ParsedAsSent)
{
    auto parse = [](const char* text, const char** problem) {
        // The length excludes the NUL, as it does for a received item body.
        return net_command_parse(reinterpret_cast<const uint8_t*>(text), int(strlen(text)), problem);
    };
    const char* problem;
    NetCommand c = parse("knockout 100 200", &problem);
    EXPECT_EQ(c.kind, NET_CMD_KNOCKOUT);
    ASSERT_EQ(c.count, 2);
    EXPECT_EQ(c.values[1], 200);
    // Seventeen numbers are sent, and only the first 16 are kept, so values[15] is 16.
    c = parse("knockout 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17", &problem);
    EXPECT_EQ(c.count, 16);
    EXPECT_EQ(c.values[15], 16);
    c = parse("knockout", &problem);
    EXPECT_EQ(c.kind, NET_CMD_KNOCKOUT);
    EXPECT_EQ(c.count, 0);
    // A negative mode is accepted, and a successful parse leaves problem null.
    c = parse("erode 12 -1", &problem);
    EXPECT_EQ(c.kind, NET_CMD_ERODE);
    EXPECT_EQ(c.race_id, 12);
    EXPECT_EQ(c.mode, -1);
    EXPECT_EQ(problem, nullptr);
    c = parse("off_course_bias 12.5", &problem);
    EXPECT_EQ(c.kind, NET_CMD_OFF_COURSE_BIAS);
    EXPECT_EQ(c.value, 12.5f);

    struct Bad {
        const char* text;
        const char* problem;
    } bad[] = {
        {"erode", "Malformed erode command received"},
        {"erode 1", "Malformed erode command received"},
        {"erode 1 99999999999", "Malformed erode command received"},
        {"off_course_bias", nullptr},
        {"off_course_scale nan", nullptr},
        {"off_course_scale inf", nullptr},
        {"namefile ", nullptr},
        {"namefile ../x", nullptr},
        {"namefile ..", nullptr},
        {"namefile a b", nullptr},
        {"no_arcade now", nullptr},
    };
    // Every bad text parses as NET_CMD_UNKNOWN, and only the malformed erode commands also report
    // a problem string.
    for (const Bad& k : bad) {
        EXPECT_EQ(parse(k.text, &problem).kind, NET_CMD_UNKNOWN) << k.text;
        if (k.problem) EXPECT_STREQ(problem, k.problem) << k.text;
        else EXPECT_EQ(problem, nullptr) << k.text;
    }
    // A file part carries up to 256 raw bytes, NULs included.
    Bytes part;
    append(part, "sendpart -");
    // "sendpart -" followed by exactly NET_SENDPART_MAX zero bytes is accepted as a file part. One
    // more byte makes the command unknown.
    part.resize(part.size() + NET_SENDPART_MAX, 0);
    c = net_command_parse(part.data(), int(part.size()), &problem);
    EXPECT_EQ(c.kind, NET_CMD_SENDPART);
    EXPECT_EQ(c.arg_length, NET_SENDPART_MAX);
    part.push_back(0);
    EXPECT_EQ(net_command_parse(part.data(), int(part.size()), &problem).kind, NET_CMD_UNKNOWN);

    // Letters, underscores and several dots are accepted; an empty name, a slash or a hyphen is
    // refused.
    EXPECT_TRUE(net_file_name_ok("best_lap.v2.lmdemo"));
    EXPECT_FALSE(net_file_name_ok(""));
    EXPECT_FALSE(net_file_name_ok("a/b"));
    EXPECT_FALSE(net_file_name_ok("a-b"));
}

// Which server messages the client acts on, by state, client index and race.
TEST(ProtocolAccept, StatesClientIndexAndRace)
{
    std::vector<ServerSample> ss = server_samples();
    // msg takes the first sample of the type and sets its race. Types with no sample fall back to
    // a bare server(type).
    auto msg = [&](int type, int32_t race) {
        for (const ServerSample& s : ss)
            if (s.m.type == type) {
                NetServerMessage m = s.m;
                m.race_id = race;
                return m;
            }
        return server(type);
    };
    const uint32_t nonce = 0xdeadbeef;
    struct Case {
        const char* what;
        NetClientView view;
        NetServerMessage m;
        bool accepted;
    } cases[] = {
        {"welcome while contacting", {0, NET_NO_CLIENT, 0, nonce}, msg(NET_WELCOME, 0), true},
        {"welcome while identifying", {3, 3, 0, nonce}, msg(NET_WELCOME, 0), false},
        {"server full at any time", {11, 3, 7, nonce}, msg(NET_SERVER_FULL, 0), true},
        {"refusal at any time", {5, 3, 7, nonce}, msg(NET_REFUSAL, 0), true},
        {"reliable at any time", {0, NET_NO_CLIENT, 0, nonce}, msg(NET_RELIABLE, 0), true},
        {"first track", {3, 3, 0, nonce}, msg(NET_TRACK, 7), true},
        {"track after a restart to race 8", {14, 3, 8, nonce}, msg(NET_TRACK, 8), true},
        {"track of another race after a restart", {14, 3, 8, nonce}, msg(NET_TRACK, 7), false},
        {"track while racing", {11, 3, 7, nonce}, msg(NET_TRACK, 7), false},
        {"track without a client index", {3, NET_NO_CLIENT, 0, nonce}, msg(NET_TRACK, 7), false},
        {"rider", {5, 3, 7, nonce}, msg(NET_RIDER, 7), true},
        {"rider of another race", {7, 3, 7, nonce}, msg(NET_RIDER, 6), false},
        {"rider while waiting", {9, 3, 7, nonce}, msg(NET_RIDER, 7), false},
        {"entry", {7, 3, 7, nonce}, msg(NET_ENTRY, 7), true},
        {"clock while waiting", {9, 3, 7, nonce}, msg(NET_CLOCK, 7), true},
        {"clock of another race", {9, 3, 7, nonce}, msg(NET_CLOCK, 8), false},
        {"states while racing", {11, 3, 7, nonce}, msg(NET_STATES, 7), true},
        {"states without a client index", {11, NET_NO_CLIENT, 7, nonce}, msg(NET_STATES, 7), false},
        {"states while receiving riders", {7, 3, 7, nonce}, msg(NET_STATES, 7), false},
        {"restart to a larger race", {11, 3, 7, nonce}, msg(NET_RESTART, 8), true},
        {"restart to the same race", {11, 3, 7, nonce}, msg(NET_RESTART, 7), false},
        {"restart to an older race", {9, 3, 7, nonce}, msg(NET_RESTART, 6), false},
        {"restart while restarting", {14, 3, 7, nonce}, msg(NET_RESTART, 9), false},
        {"redirect with this nonce", {0, NET_NO_CLIENT, 0, nonce}, msg(NET_REDIRECT, 0), true},
        {"redirect with another nonce", {0, NET_NO_CLIENT, 0, nonce + 1}, msg(NET_REDIRECT, 0), false},
        {"redirect after the welcome", {3, 3, 0, nonce}, msg(NET_REDIRECT, 0), false},
        {"unknown type", {11, 3, 7, nonce}, server(99), false},
    };
    // The cases show the rules: a welcome only in state 0 without a client index; a restart only
    // to a larger race and not in state 14; a redirect only in state 0 with the matching nonce.
    for (const Case& k : cases) EXPECT_EQ(net_server_message_accepted(k.view, k.m), k.accepted) << k.what;

    // Items carrying a race id act only for the current race.
    NetClientView racing{11, 3, 7, nonce};
    for (const ServerSample& s : ss) {
        if (s.m.type != NET_RELIABLE) continue;
        EXPECT_TRUE(net_server_item_accepted(racing, s.m.item)) << s.name;
        // A view on race 8 must refuse items tied to race 7 (gates, erosion and erode) and still
        // take the others.
        NetClientView other = racing;
        other.race_id = 8;
        bool raced = s.m.item.type == NET_ITEM_GATES || s.m.item.type == NET_ITEM_EROSION ||
                     s.m.item.command.kind == NET_CMD_ERODE;
        EXPECT_EQ(net_server_item_accepted(other, s.m.item), !raced) << s.name;
    }
}

// The fuzz seeds are these samples' datagrams.
TEST(ProtocolSeeds, MatchTheSamples)
{
    std::vector<std::pair<std::string, Bytes>> seeds;
    for (const ClientSample& s : client_samples()) seeds.push_back({s.name, encoded(s.m)});
    for (const ServerSample& s : server_samples()) seeds.push_back({s.name, encoded(s.m)});
    // LM_SOURCE_DIR must be defined when building, and each sample name becomes a file name in
    // this directory.
    const std::string dir = std::string(LM_SOURCE_DIR) + "/fuzz/seeds/net_protocol/";
    bool write = getenv("LM_WRITE_FUZZ_SEEDS") != nullptr;
    for (const auto& [name, bytes] : seeds) {
        if (write) {
            // In write mode each seed file is overwritten and no comparison is made, so that run
            // passes whatever the earlier contents were.
            std::ofstream(dir + name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
            continue;
        }
        std::ifstream f(dir + name, std::ios::binary);
        // Without write mode, a missing seed file fails the test, and the message names the
        // variable that creates the seeds.
        ASSERT_TRUE(f.good()) << dir + name << " (LM_WRITE_FUZZ_SEEDS=1 writes the seeds)";
        Bytes stored((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        EXPECT_EQ(hex(stored), hex(bytes)) << name;
    }
}
