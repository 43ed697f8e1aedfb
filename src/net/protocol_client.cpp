// The datagrams a client sends: written by the game's client, read by the race server.
#include <cstring>

#include "net/protocol_internal.h"

using namespace net_wire;

namespace {

// Type, client index and connection id: the head of every client datagram but the hello.
int put_head(const NetClientMessage& m, uint8_t* out)
{
    // Byte 0 is the type, bytes 1–4 the client index and bytes 5–8 the connection id, each written
    // little-endian by put32; the returned 9 is where the type's own fields begin.
    out[0] = uint8_t(m.type);
    put32(out + 1, uint32_t(m.client_index));
    put32(out + 5, uint32_t(m.connection_id));
    return 9;
}

// The shortest datagram of each type; 0 for types a client does not send.
int min_length(int type)
{
    // These are fixed parts. Client info and reliable datagrams carry text or an item body after
    // them. For example, NET_STATE is the 9-byte head plus race id, server tick and client tick
    // (21 bytes), followed by the snapshot.
    switch (type) {
    case NET_HELLO: return 21;
    case NET_CLIENT_INFO: return NET_CLIENT_INFO_HEADER;
    case NET_TRACK_ACK:
    case NET_WAITING:
    case NET_RESTART_REQUEST:
    case NET_RESTART_ACK:
    case NET_RELIABLE_ACK: return 13;
    case NET_BIKE_ACK: return 17;
    case NET_STATE: return 21 + SNAPSHOT_SIZE;
    case NET_DISCONNECT: return 9;
    case NET_RELIABLE: return 14;
    default: return 0;
    }
}

}  // namespace

int net_encode_client(const NetClientMessage& m, uint8_t out[NET_DATAGRAM_MAX])
{
    // A type with no length here gives 0 and writes nothing to out.
    int n = min_length(m.type);
    if (n == 0) return 0;
    // Zeroing the fixed part first makes unwritten gaps go out as zero. For hello these are bytes
    // 2–8 and 17–20; for client info, bytes 13–16.
    memset(out, 0, size_t(n));
    if (m.type == NET_HELLO) {
        out[0] = NET_HELLO;
        out[1] = m.password ? 1 : 0;
        put32(out + 9, uint32_t(m.build));
        put32(out + 13, m.nonce);
        return n;
    }
    put_head(m, out);
    switch (m.type) {
    case NET_CLIENT_INFO:
        memcpy(out + 9, m.password_proof, 4);
        put32(out + 17, m.nonce);
        // The description follows the 21 fixed bytes with no terminator, at most
        // NET_DESCRIPTION_MAX bytes; the decoder reads it up to the datagram's end.
        return n + put_text(out + n, NET_DESCRIPTION_MAX, m.description, int(sizeof m.description));
    case NET_TRACK_ACK:
    case NET_WAITING:
    case NET_RESTART_ACK:
        put32(out + 9, uint32_t(m.race_id));
        return n;
    case NET_RESTART_REQUEST:
        // This slot holds race_id in other types but the constant 1 here; net_decode_client
        // rejects a restart request carrying any other value.
        put32(out + 9, 1);
        return n;
    case NET_BIKE_ACK:
        put32(out + 9, uint32_t(m.race_id));
        put32(out + 13, uint32_t(m.last_rider));
        return n;
    case NET_STATE:
        put32(out + 9, uint32_t(m.race_id));
        put32(out + 13, uint32_t(m.server_tick));
        put32(out + 17, uint32_t(m.client_tick));
        memcpy(out + 21, m.snapshot.bytes, SNAPSHOT_SIZE);
        return n;
    case NET_RELIABLE:
        put32(out + 9, m.sequence);
        out[13] = uint8_t(m.item.type);
        // The body's room stops at NET_CLIENT_RELIABLE_MAX, so the datagram passes the length
        // check in net_decode_client.
        return n + item_write(m.item, true, out + n, NET_CLIENT_RELIABLE_MAX - n);
    case NET_RELIABLE_ACK:
        put32(out + 9, m.sequence);
        return n;
    default:   // disconnect
        return n;
    }
}

bool net_decode_client(const uint8_t* data, size_t len, NetClientMessage* out)
{
    // Clearing first leaves every field the datagram does not carry at zero, including on a false
    // return. It also gives item_read the zeroed item it requires.
    memset(out, 0, sizeof *out);
    // n is len capped at NET_DATAGRAM_MAX. It is 0 for an empty datagram, an unknown type or fewer
    // bytes than the type's fixed part.
    int n = readable_length(data, len, min_length);
    if (n == 0) return false;
    out->type = data[0];
    int need = min_length(out->type);
    if (out->type == NET_HELLO) {
        // A hello carries no head, so the sender is marked as having no client index.
        out->client_index = NET_NO_CLIENT;
        out->password = data[1] != 0;
        out->build = get32s(data + 9);
        out->nonce = get32(data + 13);
        return true;
    }
    out->client_index = get32s(data + 1);
    out->connection_id = get32s(data + 5);
    // Accepted indexes run from 0 up to and including NET_NO_CLIENT; bytes ff ff ff ff read as -1
    // and fail.
    if (out->client_index < 0 || out->client_index > NET_NO_CLIENT) return false;
    switch (out->type) {
    case NET_CLIENT_INFO:
        memcpy(out->password_proof, data + 9, 4);
        out->nonce = get32(data + 17);
        // The text starts after the fixed part and is cut at its first NUL or at the buffer size
        // minus one.
        copy_text(out->description, sizeof out->description, data + need, size_t(n - need));
        return true;
    case NET_TRACK_ACK:
    case NET_WAITING:
    case NET_RESTART_ACK:
        out->race_id = get32s(data + 9);
        return true;
    case NET_RESTART_REQUEST:
        out->race_id = get32s(data + 9);
        return out->race_id == 1;
    case NET_BIKE_ACK:
        out->race_id = get32s(data + 9);
        out->last_rider = get32s(data + 13);
        return out->last_rider >= 0 && out->last_rider <= NET_NO_CLIENT;
    case NET_STATE:
        out->race_id = get32s(data + 9);
        out->server_tick = get32s(data + 13);
        out->client_tick = get32s(data + 17);
        memcpy(out->snapshot.bytes, data + 21, SNAPSHOT_SIZE);
        return true;
    case NET_RELIABLE:
        // A reliable datagram longer than the client limit is refused whole rather than cut.
        if (n > NET_CLIENT_RELIABLE_MAX) return false;
        out->sequence = get32(data + 9);
        item_read(data[13], data + need, n - need, true, &out->item);
        return true;
    case NET_RELIABLE_ACK:
        out->sequence = get32(data + 9);
        return true;
    default:   // disconnect
        return true;
    }
}
