// Fuzzes the network client's receive path: a connection state, a client index and a race id from the
// first six bytes, then server datagrams framed as a 2-byte little-endian length and the bytes. No
// datagram sequence may crash, hang, leave the client in a state it does not have or let its queues
// grow past their bounds. Seeds (fuzz/seeds/net_client) frame the server datagrams the protocol's
// encoders make, one per state that takes them, and the whole handshake from hello to racing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "net/client.h"
#include "race/race_clock.h"
#include "race/riders.h"
#include "fuzz_world.h"

namespace {

const int STATES[] = {NET_CONTACTING, NET_IDENTIFYING, NET_TRACK_KNOWN, NET_RIDERS,
                      NET_WAITING_CLOCK, NET_RACING, NET_RESTARTING, NET_LEAVING};

void check()
{
    const NetClient& c = net_client;
    bool known = false;
    for (int s : STATES) known |= c.state == s;
    if (!known) abort();
    if (c.in_queue.size() > size_t(NET_IN_QUEUE_MAX) || c.out_queue.size() > size_t(NET_OUT_QUEUE_MAX)) abort();
    for (size_t i = 1; i < c.in_queue.size(); i++)
        if (c.in_queue[i - 1].sequence >= c.in_queue[i].sequence) abort();
    for (const NetInPacket& p : c.in_queue)
        if (p.sequence <= c.in_expected - 1 && c.in_expected > 0) abort();
    if (c.client_index < 0 || c.client_index > NET_NO_CLIENT) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_world_once();
    if (size < 6) return 0;
    net_client = NetClient{};
    net_client.state = STATES[data[0] % 8];
    net_client.client_index = data[1] % (MAX_RIDERS + 1);
    net_client.race_id = data[2] | (data[3] << 8);
    race_state_reset();
    size_t at = 6;
    for (int n = 0; n < 256 && at + 2 <= size; n++) {
        size_t length = size_t(data[at] | (data[at + 1] << 8));
        at += 2;
        if (length > size - at) length = size - at;
        net_receive_datagram(data + at, int(length));
        at += length;
        check();
    }
    net_leave();
    riders_remove_all();
    return 0;
}
