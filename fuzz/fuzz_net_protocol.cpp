// Fuzzes the race server protocol's decoders, both directions: no datagram may crash them or make
// them read past it, and a datagram they accept encodes to one that decodes to the same record
// (within the 500 bytes of a client's reliable datagram). Seeds: the protocol test's sample
// datagrams, in fuzz/seeds/net_protocol/ (run the target with a copy of that folder as its corpus).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "net/protocol.h"
#include "race/riders.h"

namespace {

NetClientMessage client, client_again;
NetServerMessage server, server_again;

void check_client(const uint8_t* data, size_t size)
{
    if (!net_decode_client(data, size, &client)) return;
    uint8_t out[NET_DATAGRAM_MAX];
    int n = net_encode_client(client, out);
    if (n <= 0 || n > NET_DATAGRAM_MAX) abort();
    if (client.type == NET_RELIABLE && n > NET_CLIENT_RELIABLE_MAX) abort();
    if (!net_decode_client(out, size_t(n), &client_again)) abort();
    // A malformed item is acknowledged and kept as raw bytes; only well-formed ones must come back.
    if (client.type == NET_RELIABLE && !client.item.ok) return;
    if (memcmp(&client, &client_again, sizeof client) != 0) abort();
    RiderIdentity id;
    net_description_parse(client.description, &id);
}

void check_server(const uint8_t* data, size_t size)
{
    if (!net_decode_server(data, size, &server)) return;
    const int states[] = {0, 3, 5, 7, 9, 11, 14, 15};
    for (int state : states) {
        NetClientView view{state, state ? 3 : NET_NO_CLIENT, 7, 0xdeadbeef};
        net_server_message_accepted(view, server);
        net_server_item_accepted(view, server.item);
    }
    RiderIdentity id;
    net_description_parse(server.text, &id);
    uint8_t out[NET_DATAGRAM_MAX];
    int n = net_encode_server(server, out);
    if (n <= 0 || n > NET_DATAGRAM_MAX) abort();
    if (!net_decode_server(out, size_t(n), &server_again)) abort();
    if (server.type == NET_RELIABLE && !server.item.ok) return;
    // The re-encoded states message carries only the complete records: no complaint the second time.
    server.problem = nullptr;
    if (server_again.problem) abort();
    if (memcmp(&server, &server_again, sizeof server) != 0) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    check_client(data, size);
    check_server(data, size);
    const char* problem;
    net_command_parse(data, int(size < 2048 ? size : 2048), &problem);
    return 0;
}
