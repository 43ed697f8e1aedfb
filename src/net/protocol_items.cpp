// Reliable items: their bodies in both directions and the command texts they carry.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "net/protocol_internal.h"
#include "physics/erosion.h"

using namespace net_wire;

namespace {

constexpr char MALFORMED_ERODE[] = "Malformed erode command received";

bool starts_with(const char* text, const char* prefix)
{
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

// One integer at *p after optional white space, as scanf's %d reads it; false (p unchanged) when
// there is none or it does not fit 32 bits.
bool read_int(const char** p, int32_t* out)
{
    char* end = nullptr;
    errno = 0;
    long v = strtol(*p, &end, 10);
    if (end == *p || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
    *out = int32_t(v);
    *p = end;
    return true;
}

bool read_float(const char* p, float* out)
{
    char* end = nullptr;
    float v = strtof(p, &end);
    if (end == p || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

bool from_server(int kind)
{
    return kind >= NET_CMD_NO_ARCADE && kind <= NET_CMD_SENDDENIED;
}

bool from_client(int kind)
{
    return kind >= NET_CMD_SENDFILE && kind <= NET_CMD_NAMEFILE;
}

}  // namespace

bool net_file_name_ok(const char* name)
{
    if (!name || !*name) return false;
    for (const char* c = name; *c; c++)
        if (!isalnum(static_cast<unsigned char>(*c)) && *c != '_' && *c != '.') return false;
    return true;
}

NetCommand net_command_parse(const uint8_t* bytes, int length, const char** problem)
{
    NetCommand c{};
    if (problem) *problem = nullptr;
    if (!bytes || length <= 0) return c;
    if (length > NET_DATAGRAM_MAX) length = NET_DATAGRAM_MAX;
    // A terminated copy for the text parts; a sendpart's bytes are measured from the original length.
    char text[NET_DATAGRAM_MAX + 1];
    memcpy(text, bytes, size_t(length));
    text[length] = 0;

    if (!strcmp(text, "no_arcade")) c.kind = NET_CMD_NO_ARCADE;
    else if (!strcmp(text, "sendready")) c.kind = NET_CMD_SENDREADY;
    else if (!strcmp(text, "senddenied")) c.kind = NET_CMD_SENDDENIED;
    else if (!strcmp(text, "sendfile")) c.kind = NET_CMD_SENDFILE;
    else if (starts_with(text, "off_course_bias")) {
        if (read_float(text + strlen("off_course_bias"), &c.value)) c.kind = NET_CMD_OFF_COURSE_BIAS;
    } else if (starts_with(text, "off_course_scale")) {
        if (read_float(text + strlen("off_course_scale"), &c.value)) c.kind = NET_CMD_OFF_COURSE_SCALE;
    } else if (starts_with(text, "knockout")) {
        // Up to 16 integers; the list stops at the first word that is not one.
        const char* p = text + strlen("knockout");
        int32_t v;
        while (c.count < NET_KNOCKOUT_VALUES && read_int(&p, &v)) c.values[c.count++] = v;
        c.kind = NET_CMD_KNOCKOUT;
    } else if (starts_with(text, "erode")) {
        const char* p = text + strlen("erode");
        if (read_int(&p, &c.race_id) && read_int(&p, &c.mode)) c.kind = NET_CMD_ERODE;
        else if (problem) *problem = MALFORMED_ERODE;
    } else if (starts_with(text, NET_SENDPART_PREFIX)) {
        int offset = int(strlen(NET_SENDPART_PREFIX));
        if (length - offset <= NET_SENDPART_MAX) c.kind = NET_CMD_SENDPART, c.arg_offset = offset, c.arg_length = length - offset;
    } else if (starts_with(text, NET_NAMEFILE_PREFIX)) {
        const char* name = text + strlen(NET_NAMEFILE_PREFIX);
        // The server writes the file under this name: "." and ".." are no names.
        if (net_file_name_ok(name) && strcmp(name, ".") && strcmp(name, ".."))
            c.kind = NET_CMD_NAMEFILE, c.arg_offset = int(name - text), c.arg_length = int(strlen(name));
    }
    if (c.kind == NET_CMD_UNKNOWN) {
        NetCommand none{};
        return none;
    }
    return c;
}

namespace net_wire {

int item_write(const NetItem& item, bool client, uint8_t* out, int room)
{
    int n = 0;
    switch (item.type) {
    case NET_ITEM_DESCRIPTION:
        if (!client) break;
        // NUL-terminated, cut to leave room for the terminator.
        n = put_text(out, room - 1, reinterpret_cast<const char*>(item.data), int(sizeof item.data));
        out[n++] = 0;
        return n;
    case NET_ITEM_TEXT:
        return put_text(out, room, reinterpret_cast<const char*>(item.data), int(sizeof item.data));
    case NET_ITEM_GATES:
        put32(out, uint32_t(item.race_id));
        if (client) {
            put32(out + 4, uint32_t(item.gate));
            put32(out + 8, uint32_t(item.gate_tick));
            return 12;
        } else {
            int count = item.gate_count < 0 ? 0 : item.gate_count;
            if (count > NET_GATE_TIMES_MAX) count = NET_GATE_TIMES_MAX;
            if (count > (room - 8) / 12) count = (room - 8) / 12;
            put32(out + 4, uint32_t(count));
            n = 8;
            for (int i = 0; i < count; i++, n += 12) {
                put32(out + n, uint32_t(item.gates[i].rider));
                put32(out + n + 4, uint32_t(item.gates[i].gate));
                put32(out + n + 8, uint32_t(item.gates[i].tick));
            }
            return n;
        }
    case NET_ITEM_EROSION:
        put32(out, uint32_t(item.race_id));
        n = item.length < room - 4 ? item.length : room - 4;
        memcpy(out + 4, item.data, size_t(n > 0 ? n : 0));
        return 4 + (n > 0 ? n : 0);
    default:
        break;
    }
    // Commands and items of other types: their bytes as they are.
    n = item.length < room ? item.length : room;
    if (n < 0) n = 0;
    memcpy(out, item.data, size_t(n));
    return n;
}

void item_read(int type, const uint8_t* body, int n, bool client, NetItem* item)
{
    item->type = type;
    item->length = n < NET_DATAGRAM_MAX ? n : NET_DATAGRAM_MAX;
    memcpy(item->data, body, size_t(item->length));
    item->data[item->length] = 0;
    switch (type) {
    case NET_ITEM_DESCRIPTION:
        if (!client) return;
        item->length = text_length(item->data, size_t(item->length));
        item->ok = true;
        break;
    case NET_ITEM_TEXT:
        item->length = text_length(item->data, size_t(item->length));
        item->ok = true;
        break;
    case NET_ITEM_GATES:
        if (n < 8) return;
        item->race_id = get32s(body);
        if (client) {
            if (n < 12) return;
            item->gate = get32s(body + 4);
            item->gate_tick = get32s(body + 8);
            if (item->gate < 0) return;
        } else {
            int32_t count = get32s(body + 4);
            if (count < 0 || count > (n - 8) / 12) return;
            // Records for no rider or no gate are dropped; the rest apply.
            for (int i = 0; i < count; i++) {
                const uint8_t* r = body + 8 + 12 * i;
                NetGateTime g{get32s(r), get32s(r + 4), get32s(r + 8)};
                if (g.rider < 0 || g.rider >= MAX_RIDERS || g.gate < 0) continue;
                item->gates[item->gate_count++] = g;
            }
        }
        item->length = 0;
        item->ok = true;
        break;
    case NET_ITEM_COMMAND: {
        item->command = net_command_parse(item->data, item->length, &item->problem);
        int kind = item->command.kind;
        item->ok = client ? from_client(kind) : from_server(kind);
        if (!item->ok) item->command = NetCommand{};
        break;
    }
    case NET_ITEM_EROSION:
        // The race id, then one erosion packet: kind 1 and at least its first point.
        if (n < 4 + EROSION_PACKET_HEADER || body[4] != 1) return;
        item->race_id = get32s(body);
        item->length -= 4;
        memmove(item->data, item->data + 4, size_t(item->length));
        item->ok = true;
        break;
    default:
        break;
    }
    // Nothing of the raw body is left behind what an item keeps.
    if (item->ok) memset(item->data + item->length, 0, sizeof item->data - size_t(item->length));
    item->data[item->length] = 0;
}

}  // namespace net_wire
