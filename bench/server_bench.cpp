// The race server's cost with 8, 40 and 160 racing clients: each iteration is one simulated second in
// which every client sends its 32 state messages and the server's clock runs 128 ticks (relaying
// states, the race rules). Protocol only: the clients are encoded datagrams handed to the server
// record, its sends counted, no sockets. Counters: sim_s_per_s (simulated seconds per wall second of
// server work) and bytes_per_client_s (bytes the server sends each client a second).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "common/clock.h"
#include "lmserver/server.h"

namespace {

struct Sink {
    long bytes = 0;
    NetServerMessage last;
    bool keep = false;
};

void on_send(void* context, const NetAddr&, const uint8_t* data, int n)
{
    Sink* sink = static_cast<Sink*>(context);
    sink->bytes += n;
    if (sink->keep) net_decode_server(data, size_t(n), &sink->last);
}

bool load(const char* folder, ServerTrack* out)
{
    out->folder = folder;
    out->first_lap_gates = 40;
    out->lap_gates = 38;
    return true;
}

void receive(Server* s, const NetAddr& from, const NetClientMessage& m, double now)
{
    uint8_t out[NET_DATAGRAM_MAX];
    int n = net_encode_client(m, out);
    server_receive(s, from, out, size_t(n), now);
}

void BM_ServerRelay(benchmark::State& state)
{
    int clients = int(state.range(0));
    auto s = std::make_unique<Server>();
    Sink sink;
    s->config.tracks = {"bench"};
    s->config.max_players = clients;
    s->config.drop_seconds = 1;
    s->load_track = load;
    s->send = on_send;
    s->send_context = &sink;
    server_start(s.get(), 0, 1);
    std::vector<NetClientMessage> states(static_cast<size_t>(clients));
    std::vector<NetAddr> addrs(static_cast<size_t>(clients));
    double now = 0;
    // Every client through the handshake into the race.
    for (int k = 0; k < clients; k++) {
        addrs[size_t(k)] = NetAddr{0x0a000001u + uint32_t(k), uint16_t(30000 + k)};
        NetClientMessage m;
        memset(&m, 0, sizeof m);
        m.type = NET_HELLO, m.build = NET_CLIENT_BUILD, m.nonce = uint32_t(k + 1);
        sink.keep = true;
        receive(s.get(), addrs[size_t(k)], m, now);
        m.client_index = sink.last.client_index, m.connection_id = sink.last.connection_id;
        sink.keep = false;
        m.type = NET_CLIENT_INFO;
        snprintf(m.description, sizeof m.description, "yz250f(2017)||||\n%d\nRider %d", k, k);
        receive(s.get(), addrs[size_t(k)], m, now);
        m.race_id = s->race.id;
        m.type = NET_BIKE_ACK, m.last_rider = MAX_RIDERS - 1;
        receive(s.get(), addrs[size_t(k)], m, now);
        m.type = NET_WAITING;
        receive(s.get(), addrs[size_t(k)], m, now);
        m.type = NET_STATE;
        memset(m.snapshot.bytes, k, sizeof m.snapshot.bytes);
        states[size_t(k)] = m;
    }
    double work = 0;
    long bytes = 0, seconds = 0;
    for (auto _ : state) {
        sink.bytes = 0;
        double t0 = steady_seconds();
        for (int tick = 0; tick < 128; tick++) {
            now += 1.0 / 128;
            if (tick % 4 == 0)
                for (int k = 0; k < clients; k++) {
                    NetClientMessage& m = states[size_t(k)];
                    m.server_tick = int32_t(s->race.tick);
                    m.client_tick = int32_t(s->race.tick);
                    receive(s.get(), addrs[size_t(k)], m, now);
                }
            server_update(s.get(), now);
        }
        work += steady_seconds() - t0;
        bytes += sink.bytes;
        seconds++;
    }
    state.counters["sim_s_per_s"] = work > 0 ? double(seconds) / work : 0;
    state.counters["bytes_per_client_s"] = seconds ? double(bytes) / double(seconds) / clients : 0;
    state.counters["clients_racing"] = server_client_count(s.get());
}

BENCHMARK(BM_ServerRelay)->Arg(8)->Arg(40)->Arg(160)->Unit(benchmark::kMillisecond);

}  // namespace
