// The datagrams a server sends: written by the race server, read by the game's client.
#include <cstring>

#include "net/protocol_internal.h"

using namespace net_wire;

namespace {

// Set as the decoded message's problem when a states datagram announces more records than it
// holds.
constexpr char STATES_TOO_SMALL[] = "State packet too small";

// The fixed part of each type; 0 for types a server does not send.
int min_length(int type)
{
    // Each value is the type byte plus fixed fields. For example, NET_CLOCK is 1 + race id +
    // server tick + echo = 13 bytes.
    switch (type) {
    case NET_SERVER_FULL:
    case NET_DISCONNECTED:
    case NET_REFUSAL: return 1;
    case NET_WELCOME:
    case NET_CLOCK: return 13;
    case NET_TRACK: return 37;
    case NET_RIDER:
    case NET_ENTRY: return 9;
    case NET_STATES: return NET_STATES_HEADER;
    case NET_IGNORED:
    case NET_RESTART:
    case NET_RELIABLE_ACK:
    case NET_REDIRECT: return 5;
    case NET_RELIABLE: return 6;
    default: return 0;
    }
}

// Appends text at offset n, bounded by what is left of NET_DATAGRAM_MAX, and returns the new end.
int put_text_at(uint8_t* out, int n, const char* text, int cap)
{
    return n + put_text(out + n, NET_DATAGRAM_MAX - n, text, cap);
}

}  // namespace

int net_encode_server(const NetServerMessage& m, uint8_t out[NET_DATAGRAM_MAX])
{
    int n = min_length(m.type);
    if (n == 0) return 0;
    memset(out, 0, size_t(n));
    out[0] = uint8_t(m.type);
    switch (m.type) {
    case NET_WELCOME:
        put32(out + 1, uint32_t(m.client_index));
        put32(out + 5, uint32_t(m.connection_id));
        put32(out + 9, uint32_t(m.version));
        return n;
    case NET_TRACK:
        put32(out + 1, uint32_t(m.race_id));
        put32(out + 5, uint32_t(m.time_limit));
        put32(out + 9, uint32_t(m.laps));
        put32(out + 13, uint32_t(m.drop_tick));
        memcpy(out + 17, m.track_digest.bytes, DIGEST_SIZE);
        // The text follows the fixed part with no terminator; the decoder takes the rest of the
        // datagram as that text.
        return put_text_at(out, n, m.text, int(sizeof m.text));
    case NET_RIDER:
    case NET_ENTRY:
        put32(out + 1, uint32_t(m.race_id));
        // Rider and entry share one layout; only the meaning of the second field differs.
        put32(out + 5, uint32_t(m.type == NET_RIDER ? m.rider : m.entry));
        return put_text_at(out, n, m.text, int(sizeof m.text));
    case NET_CLOCK:
    case NET_STATES: {
        put32(out + 1, uint32_t(m.race_id));
        put32(out + 5, m.server_tick);
        put32(out + 9, uint32_t(m.echo));
        // A clock is the first 13 bytes of a states header, without the count or records.
        if (m.type == NET_CLOCK) return n;
        // The count is clamped to 0..NET_STATES_MAX: -3 sends a header with no records.
        int count = m.state_count < 0 ? 0 : m.state_count > NET_STATES_MAX ? NET_STATES_MAX : m.state_count;
        put32(out + 13, uint32_t(count));
        // Each record is NET_STATE_RECORD_SIZE bytes: rider (16 bits), ping (16 bits at +2), tick
        // at +4 and the snapshot at +8.
        for (int i = 0; i < count; i++, n += NET_STATE_RECORD_SIZE) {
            const NetStateRecord& r = m.states[i];
            put16(out + n, uint32_t(r.rider));
            // The ping saturates to fit 16 bits: 70000 goes out as 65535 and -5 as 0.
            put16(out + n + 2, uint32_t(r.ping < 0 ? 0 : r.ping > 0xffff ? 0xffff : r.ping));
            put32(out + n + 4, r.tick);
            memcpy(out + n + 8, r.snapshot.bytes, SNAPSHOT_SIZE);
        }
        return n;
    }
    case NET_IGNORED:
    case NET_RESTART:
        put32(out + 1, uint32_t(m.race_id));
        return n;
    case NET_REFUSAL:
        return put_text_at(out, n, m.text, int(sizeof m.text));
    case NET_RELIABLE:
        put32(out + 1, m.sequence);
        out[5] = uint8_t(m.item.type);
        return n + item_write(m.item, false, out + n, NET_DATAGRAM_MAX - n);
    case NET_RELIABLE_ACK:
        put32(out + 1, m.sequence);
        return n;
    case NET_REDIRECT:
        put32(out + 1, m.nonce);
        // The address text is capped at NET_ADDRESS_MAX, matching the decoder, which refuses an
        // empty address or a longer one.
        return n + put_text(out + n, NET_ADDRESS_MAX, m.text, int(sizeof m.text));
    default:   // server full, disconnected
        return n;
    }
}

bool net_decode_server(const uint8_t* data, size_t len, NetServerMessage* out)
{
    // Zeroing first means fields the datagram does not carry read as zero, and item_read gets a
    // zeroed item.
    memset(out, 0, sizeof *out);
    int n = readable_length(data, len, min_length);
    if (n == 0) return false;
    out->type = data[0];
    int need = min_length(out->type);
    // Whatever follows the fixed part is the type's text or body; text_n may be 0.
    const uint8_t* text = data + need;
    size_t text_n = size_t(n - need);
    switch (out->type) {
    case NET_WELCOME:
        out->client_index = get32s(data + 1);
        out->connection_id = get32s(data + 5);
        out->version = get32s(data + 9);
        // A welcome is accepted only with a rider slot index below MAX_RIDERS.
        return out->client_index >= 0 && out->client_index < MAX_RIDERS;
    case NET_TRACK:
        out->race_id = get32s(data + 1);
        out->time_limit = get32s(data + 5);
        out->laps = get32s(data + 9);
        out->drop_tick = get32s(data + 13);
        memcpy(out->track_digest.bytes, data + 17, DIGEST_SIZE);
        copy_text(out->text, sizeof out->text, text, text_n);
        // The fields are filled even when a negative time limit or lap count makes the message
        // fail.
        return out->time_limit >= 0 && out->laps >= 0;
    case NET_RIDER:
    case NET_ENTRY: {
        out->race_id = get32s(data + 1);
        // Reading unsigned turns a negative value into a large one: ff ff ff ff fails both range
        // checks below.
        uint32_t v = get32(data + 5);
        copy_text(out->text, sizeof out->text, text, text_n);
        // The comma expression stores the value and then returns whether it is a valid rider slot.
        if (out->type == NET_RIDER) return (out->rider = int32_t(v)), v < uint32_t(MAX_RIDERS);
        return (out->entry = int32_t(v)), v <= uint32_t(NET_NO_CLIENT);
    }
    case NET_CLOCK:
    case NET_STATES: {
        out->race_id = get32s(data + 1);
        out->server_tick = get32(data + 5);
        out->echo = get32s(data + 9);
        if (out->type == NET_CLOCK) return true;
        // The complete records up to the count; a count beyond the datagram keeps what arrived.
        uint32_t announced = get32(data + 13);
        // Only complete records count; trailing bytes of a partial record are ignored.
        uint32_t present = uint32_t(n - need) / NET_STATE_RECORD_SIZE;
        if (announced > present) out->problem = STATES_TOO_SMALL;
        // With 5 announced and 3 present, three records are read, the problem is set, and the
        // decode still succeeds.
        uint32_t count = announced < present ? announced : present;
        for (uint32_t i = 0; i < count; i++) {
            const uint8_t* r = data + need + i * NET_STATE_RECORD_SIZE;
            // A dropped record takes no slot, so state_count counts only the kept records.
            if (get16(r) >= uint32_t(MAX_RIDERS)) continue;   // no such rider: dropped
            NetStateRecord& s = out->states[out->state_count];
            s.rider = int(get16(r));
            s.ping = int(get16(r + 2));
            s.tick = get32(r + 4);
            memcpy(s.snapshot.bytes, r + 8, SNAPSHOT_SIZE);
            out->state_count++;
        }
        return true;
    }
    case NET_IGNORED:
    case NET_RESTART:
        out->race_id = get32s(data + 1);
        return true;
    case NET_REFUSAL:
        copy_text(out->text, sizeof out->text, text, text_n);
        return true;
    case NET_RELIABLE:
        out->sequence = get32(data + 1);
        // The item body is everything after the 6 fixed bytes.
        item_read(data[5], text, int(text_n), false, &out->item);
        return true;
    case NET_RELIABLE_ACK:
        out->sequence = get32(data + 1);
        return true;
    case NET_REDIRECT: {
        out->nonce = get32(data + 1);
        // The address length is measured up to the first NUL within the text.
        int k = text_length(text, text_n);
        if (k == 0 || k > NET_ADDRESS_MAX) return false;
        copy_text(out->text, sizeof out->text, text, text_n);
        return true;
    }
    default:   // server full, disconnected
        return true;
    }
}
