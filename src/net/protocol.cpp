// The protocol's shared pieces: the password proof, the rider description text, and which server
// messages and items the client acts on in which connection state.
#include "net/protocol.h"

#include <cstdio>
#include <cstring>

#include "common/digest.h"
#include "net/protocol_internal.h"
#include "race/riders.h"

using namespace net_wire;

namespace {

// Only a race number's first three characters are kept: copy_field gets NUMBER_CHARS + 1 bytes, so
// "1234" becomes "123".
constexpr int NUMBER_CHARS = 3;   // of a race number, the characters that count

// Copies at most size - 1 bytes and always ends out with a NUL; size must be at least 1. For
// example, n = 40 with size 32 copies 31 bytes.
void copy_field(char* out, int size, const char* from, size_t n)
{
    if (n > size_t(size - 1)) n = size_t(size - 1);
    memcpy(out, from, n);
    out[n] = 0;
}

// Covers waiting for the clock (9) and racing (11), so the race's clock and states messages are
// also taken before the first clock arrives.
bool racing_state(int state)
{
    return state == 9 || state == 11;
}

}  // namespace

void net_password_proof(const char* password, int32_t connection_id, uint8_t out[4])
{
    // Zeroing first makes the no-password proof four zero bytes.
    memset(out, 0, 4);
    if (!password || !*password) return;
    uint8_t id[4];
    put32(id, uint32_t(connection_id));
    DigestState s;
    digest_init(&s);
    digest_update(&s, password, strlen(password));
    digest_update(&s, id, sizeof id);
    Digest d = digest_final(&s);
    // The first four digest bytes are written reversed: out[0] is d.bytes[3].
    for (int k = 0; k < 4; k++) out[k] = d.bytes[3 - k];
}

int net_description_write(const RiderIdentity& id, char* out, int size)
{
    if (size <= 0) return 0;
    char full[8 * RIDER_TEXT_SIZE];
    rider_description(id, full, int(sizeof full));
    int n = int(strlen(full));
    if (n < size) {
        memcpy(out, full, size_t(n) + 1);
        return n;
    }
    // snprintf returns the length it would have written, so a cut short form is reported as size -
    // 1. With size 10 and a would-be 15, the result is 9.
    n = snprintf(out, size_t(size), "%s\n%s\n%s", id.bike, id.number, id.name);
    return n < size ? n : size - 1;
}

void net_description_parse(const char* text, RiderIdentity* out)
{
    // Zeroing first leaves every field that is not found empty.
    memset(out, 0, sizeof *out);
    if (!text) return;
    const char* first_break = strchr(text, '\n');
    const char* second_break = first_break ? strchr(first_break + 1, '\n') : nullptr;
    // The bar split is bounded to the first line, so bars in the number or name lines are not
    // treated as field separators.
    size_t line_n = first_break ? size_t(first_break - text) : strlen(text);
    // "model|rider|bike|wheel|head": the fifth field ends at any further bar.
    char* fields[5] = {out->bike, out->rider_texture, out->bike_texture, out->wheel_texture, out->head_texture};
    const char* p = text;
    const char* line_end = text + line_n;
    for (int k = 0; k < 5 && p; k++) {
        const char* bar = static_cast<const char*>(memchr(p, '|', size_t(line_end - p)));
        copy_field(fields[k], RIDER_TEXT_SIZE, p, size_t((bar ? bar : line_end) - p));
        p = bar ? bar + 1 : nullptr;
    }
    if (!first_break) return;
    const char* number = first_break + 1;
    size_t number_n = second_break ? size_t(second_break - number) : strlen(number);
    copy_field(out->number, NUMBER_CHARS + 1, number, number_n);
    if (second_break) copy_field(out->name, RIDER_TEXT_SIZE, second_break + 1, strlen(second_break + 1));
}

bool net_server_message_accepted(const NetClientView& c, const NetServerMessage& m)
{
    switch (m.type) {
    case NET_SERVER_FULL:
    case NET_DISCONNECTED:
    case NET_REFUSAL:
    case NET_RELIABLE:
    // These types pass in any state and before a client index is known.
    case NET_RELIABLE_ACK: return true;
    case NET_WELCOME: return c.state == 0;
    case NET_REDIRECT: return c.state == 0 && m.nonce == c.nonce;
    default: break;
    }
    // The race's messages wait for a client index.
    if (c.client_index < 0 || c.client_index >= MAX_RIDERS) return false;
    switch (m.type) {
    // A race id of 0 means none is known yet, so the first track message is accepted whatever its
    // id.
    case NET_TRACK: return (c.state == 3 || c.state == 14) && (c.race_id == 0 || m.race_id == c.race_id);
    case NET_RIDER:
    case NET_ENTRY: return (c.state == 5 || c.state == 7) && m.race_id == c.race_id;
    case NET_CLOCK:
    case NET_STATES: return racing_state(c.state) && m.race_id == c.race_id;
    case NET_IGNORED: return racing_state(c.state);
    // Requiring a larger id makes a repeated restart for the same race be ignored.
    case NET_RESTART: return racing_state(c.state) && m.race_id > c.race_id;
    default: return false;
    }
}

bool net_server_item_accepted(const NetClientView& c, const NetItem& item)
{
    if (!item.ok) return false;
    switch (item.type) {
    case NET_ITEM_GATES:
    case NET_ITEM_EROSION: return item.race_id == c.race_id;
    // Commands other than "erode" are acted on whatever race is current.
    case NET_ITEM_COMMAND: return item.command.kind != NET_CMD_ERODE || item.command.race_id == c.race_id;
    default: return true;
    }
}
