// Fuzzes the race server's handling of datagrams: a fresh server with five clients, one in each slot
// state (welcomed, track sent, riders sent, racing, restarting), then the input as a series of
// datagrams from those clients' addresses or from strangers, with the clock moving between them. No
// datagram may crash the server or make it read out of bounds; every datagram it sends must decode
// and fit NET_DATAGRAM_MAX; a stranger is never answered with more bytes than it sent.
// Seeds: fuzz/seeds/lmserver/ (client datagrams of every type, framed as below; make_seeds in the
// test file's comment shows how they were made). Run with a copy of that folder as the corpus.
//
// Input framing, repeated: byte 0 picks the source (low 3 bits: client 0..4, 5..7 a stranger) and
// whether the claimed client index and connection id are set to the source's (bit 3); byte 1 moves
// the clock (in 1/64 s); bytes 2..3 the datagram's length (little-endian, cut to what is left); then
// the datagram.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "lmserver/server.h"

namespace {

constexpr int CLIENTS = 5;

struct Harness {
    NetAddr from;            // the source of the datagram being handled
    bool stranger = false;
    size_t length = 0;
    NetServerMessage last;   // the latest datagram sent to the client being set up
    NetAddr watch;
    bool watched = false;
};

void on_send(void* context, const NetAddr& to, const uint8_t* data, int n)
{
    Harness* h = static_cast<Harness*>(context);
    if (n <= 0 || n > NET_DATAGRAM_MAX) abort();
    NetServerMessage m;
    if (!net_decode_server(data, size_t(n), &m)) abort();
    if (h->stranger && to == h->from && size_t(n) > h->length) abort();
    if (h->watched && to == h->watch && m.type == NET_WELCOME) h->last = m;
}

bool load(const char* folder, ServerTrack* out)
{
    out->folder = folder;
    out->first_lap_gates = 5;
    out->lap_gates = 4;
    return true;
}

void send_client(Server* s, Harness* h, const NetAddr& from, NetClientMessage m, double now)
{
    uint8_t out[NET_DATAGRAM_MAX];
    int n = net_encode_client(m, out);
    h->from = from;
    h->stranger = false;
    server_receive(s, from, out, size_t(n), now);
}

// A client taken through the handshake up to a slot state; its index and connection id.
void connect(Server* s, Harness* h, const NetAddr& addr, int depth, int* index, int32_t* id)
{
    NetClientMessage m;
    memset(&m, 0, sizeof m);
    m.type = NET_HELLO;
    m.build = NET_CLIENT_BUILD;
    m.nonce = addr.port;
    m.password = true;
    h->watch = addr;
    h->watched = true;
    memset(&h->last, 0, sizeof h->last);
    send_client(s, h, addr, m, 0);
    h->watched = false;
    *index = h->last.type == NET_WELCOME ? h->last.client_index : 0;
    *id = h->last.connection_id;
    m.client_index = *index;
    m.connection_id = *id;
    m.race_id = s->race.id;
    const int steps[] = {NET_CLIENT_INFO, NET_TRACK_ACK, NET_BIKE_ACK, NET_WAITING, NET_STATE};
    for (int k = 0; k < depth && k < 5; k++) {
        m.type = steps[k];
        m.last_rider = MAX_RIDERS - 1;   // every rider received: the entry follows
        if (m.type == NET_CLIENT_INFO) {
            net_password_proof("pw", *id, m.password_proof);
            snprintf(m.description, sizeof m.description, "cr125|a|b|c|d\n%d\nRider %d", depth, depth);
        }
        if (m.type == NET_STATE) m.race_id = s->race.id - 1;   // an old race: the server restarts it
        send_client(s, h, addr, m, 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto s = std::make_unique<Server>();
    Harness h;
    s->config.tracks = {"fuzz"};
    s->config.password = "pw";
    s->config.erode = 1;
    s->config.laps = 1;
    s->config.drop_seconds = 0.25;
    s->config.pause_seconds = 0.5;
    s->config.knockout = {1, 2};
    s->config.max_players = 8;
    s->load_track = load;
    s->send = on_send;
    s->send_context = &h;
    if (!server_start(s.get(), 0, 42)) abort();
    NetAddr addrs[8];
    int index[CLIENTS];
    int32_t id[CLIENTS];
    for (int k = 0; k < 8; k++) addrs[k] = NetAddr{0x7f000001u, uint16_t(40000 + k)};
    // Welcomed, track sent, riders sent, racing, restarting.
    const int depths[CLIENTS] = {0, 1, 2, 4, 5};
    const int states[CLIENTS] = {SLOT_WELCOMED, SLOT_TRACK_SENT, SLOT_RIDERS_SENT, SLOT_RACING, SLOT_RESTARTING};
    for (int k = 0; k < CLIENTS; k++) {
        connect(s.get(), &h, addrs[k], depths[k], &index[k], &id[k]);
        if (s->slots[index[k]].state != states[k]) abort();   // the set-up must reach every state
    }

    double now = 0;
    uint8_t datagram[2048];
    while (size >= 4) {
        int source = data[0] & 7;
        bool claim = data[0] & 8;
        now += data[1] / 64.0;
        size_t n = size_t(data[2]) | size_t(data[3]) << 8;
        data += 4, size -= 4;
        if (n > size) n = size;
        if (n > sizeof datagram) n = sizeof datagram;
        memcpy(datagram, data, n);
        data += n, size -= n;
        if (claim && source < CLIENTS && n >= 9) {
            memcpy(datagram + 1, &index[source], 4);
            memcpy(datagram + 5, &id[source], 4);
        }
        h.from = addrs[source];
        h.stranger = true;
        for (const Slot& slot : s->slots)
            if (slot.state != SLOT_FREE && slot.addr == h.from) h.stranger = false;
        h.length = n;
        server_receive(s.get(), h.from, datagram, n, now);
        h.stranger = false;
        server_update(s.get(), now);
    }
    server_stop(s.get());
    return 0;
}
