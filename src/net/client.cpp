/*
 * Runs the client side of a networked race over one nonblocking UDP socket to a single server
 * address. net_connect only records the target. net_update, called repeatedly, opens the socket,
 * passes every waiting datagram to handle, then sends: a handshake message for the current state
 * once a second until racing, gate reports and state snapshots while racing, the head of the
 * reliable queue, and upload chunks. Server messages move the state from contacting through
 * identifying, track known, riders and waiting for the clock to racing. Reliable items go out one
 * at a time until acknowledged and are handled in sequence, once each. All state lives in the
 * global net_client, reached here as c.
 */
#include "net/client.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/log.h"
#include "content/datafile.h"
#include "content/terrain.h"
#include "content/track.h"
#include "content/tracklist.h"
#include "physics/bike.h"
#include "physics/controls.h"
#include "physics/erosion.h"
#include "physics/generic_shapes.h"
#include "physics/knockout.h"
#include "platform/clock.h"
#include "race/demo.h"
#include "race/gates.h"
#include "race/race_clock.h"
#include "race/race_setup.h"
#include "race/results.h"
#include "race/state_history.h"

NetClient net_client;
NetHooks net_hooks;

namespace {

NetClient& c = net_client;

// Only the state, index, race id and nonce are handed to the acceptance checks.
NetClientView view() { return {c.state, c.client_index, c.race_id, c.nonce}; }

// ---- sending ----

void send_bytes(const uint8_t* bytes, int length)
{
    // With no socket, or when encoding gave no bytes, nothing is sent; a full socket buffer
    // (EAGAIN) drops the datagram without a log line.
    if (c.socket < 0 || length <= 0) return;
    ssize_t n = sendto(c.socket, bytes, size_t(length), 0, reinterpret_cast<const sockaddr*>(&c.address), sizeof c.address);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        const char* name = strerrorname_np(errno);
        log_printf("sendto error (%.100s)\n", name ? name : "unknown");
    }
}

// A message of this type with the connection's identifiers filled in (one record, reused: the
// messages are large and go out one at a time).
NetClientMessage& message(int type)
{
    // Static, so the returned reference is only good until the next call; each caller fills it and
    // sends it before asking for another.
    static NetClientMessage m;
    m = NetClientMessage{};
    m.type = type;
    m.client_index = c.client_index;
    m.connection_id = c.connection_id;
    m.race_id = c.race_id;
    return m;
}

void send_message(const NetClientMessage& m)
{
    uint8_t out[NET_DATAGRAM_MAX];
    // The encoder's return value is the length, and send_bytes ignores anything not positive.
    send_bytes(out, net_encode_client(m, out));
}

void send_simple(int type)
{
    NetClientMessage& m = message(type);
    send_message(m);
}

// The description the server shows of the local player.
void local_description(char* out, int size)
{
    RiderIdentity id;
    player_identity(&id);
    net_description_write(id, out, size);
}

// ---- reset ----

void close_transfer()
{
    // Dropping the record also clears the sending flag and the closing command text.
    if (c.transfer.file) fclose(c.transfer.file);
    c.transfer = NetTransfer{};
}

void server_rules_default()
{
    c.no_arcade = false;
    control_options.no_arcade = false;
    // -1 means the server has sent no erode command; set_up_race turns it into net.erode 0 and
    // reloads the track only for values above 0.
    c.erode_mode = -1;
    net.off_course_bias = 10.0f;
    net.off_course_scale = 1.5f;
    knockout_reset();
}

void reset()
{
    // The target is cleared as well, so net_update will not reconnect until net_connect sets a new
    // one.
    if (c.socket >= 0) close(c.socket);
    c.socket = -1;
    c.target[0] = 0;
    c.state = NET_CONTACTING;
    c.client_index = NET_NO_CLIENT;
    c.connection_id = 0;
    c.race_id = 0;
    c.entry = NET_NO_CLIENT;
    c.last_rider = NET_NO_CLIENT;
    c.next_out_seq = c.in_expected = 0;
    c.server_tick_seen = 0;
    c.server_tick_estimate = 0;
    c.ping = 0;
    c.gate_reported = 0;
    c.out_queue.clear();
    c.in_queue.clear();
    c.delay_queue.clear();
    close_transfer();
    server_rules_default();
    net.connected = false;
    // MAX_RIDERS is one past the last slot and stands for no slot.
    net.local_slot = MAX_RIDERS;
    net.race_slot = MAX_RIDERS;
    net.track = nullptr;
}

// ---- connecting ----

bool resolve(const char* target, sockaddr_in* out)
{
    char host[NET_ADDRESS_TEXT];
    // A copy is taken so the port can be cut off. "host:2000" gives port 2000 and host "host";
    // with "host:abc" the whole text is kept as the host and the default port is used.
    snprintf(host, sizeof host, "%s", target);
    int port = NET_DEFAULT_PORT;
    if (char* colon = strrchr(host, ':')) {
        char* end;
        long p = strtol(colon + 1, &end, 10);
        if (colon[1] && *end == 0 && p > 0 && p < 65536) {
            port = int(p);
            *colon = 0;
        }
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    // An empty host fails, and only the first IPv4 result is used.
    if (!*host || getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return false;
    *out = *reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    // The port is set afterwards because the lookup was given no service.
    out->sin_port = htons(uint16_t(port));
    freeaddrinfo(found);
    return true;
}

void send_hello()
{
    NetClientMessage& m = message(NET_HELLO);
    // Only whether a password exists is sent here; the proof follows in the client info, once the
    // welcome has supplied a connection id.
    m.password = c.password[0] != 0;
    m.build = NET_CLIENT_BUILD;
    m.nonce = c.nonce;
    send_message(m);
    log_printf("Contacting server\n");
}

void open_connection()
{
    // Each failure clears the target so net_update stops retrying on every call.
    if (!generic_shapes_ok) {
        log_printf("Fixed file mismatch\n");
        c.target[0] = 0;
        return;
    }
    if (!resolve(c.target, &c.address)) {
        log_printf("Can't resolve address\n");
        c.target[0] = 0;
        return;
    }
    c.socket = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (c.socket < 0) {
        log_printf("Can't create socket\n");
        c.target[0] = 0;
        return;
    }
    double now = padl_time_seconds();
    // The nonce comes from the microsecond part of the clock, put through one multiply-add step;
    // for example f = 0 gives 12345.
    uint32_t f = uint32_t((now - std::floor(now)) * 1000000.0);
    c.nonce = f * 1103515245u + 12345u;
    c.state = NET_CONTACTING;
    send_hello();
    // The hello is repeated by send_handshake once a second until a welcome arrives.
    c.next_send = now + 1;
}

// ---- the server's race ----

void log_race_length()
{
    if (c.race_time <= 0) {
        log_printf("%d laps\n", c.race_laps);
        return;
    }
    // race_time counts simulation steps; multiplying by SIM_STEP gives seconds, and dividing by 60
    // and rounding gives whole minutes.
    int minutes = int(std::lround(c.race_time * SIM_STEP / 60.0));
    if (c.race_laps > 0) log_printf("%d minutes + %d laps\n", minutes, c.race_laps);
    else log_printf("%d minutes\n", minutes);
}

// The entry: the race set up as the server runs it, every slot it told of riding.
void set_up_race(const NetServerMessage& m)
{
    // Records the server's entry and the local identity, then builds the lineup and runs
    // race_setup, leaving on failure or on a track mismatch.
    c.entry = m.entry;
    net_description_parse(m.text, &c.identities[c.client_index]);
    c.has_identity[c.client_index] = true;
    net.connected = true;
    net.local_slot = c.client_index;
    net.race_slot = c.entry;
    net.track = c.track_name;
    net.gate_drop_step = c.gate_drop_tick;
    net.erode = std::max(c.erode_mode, 0);
    // Static so the lineup pointer handed to race_setup refers to storage that lasts beyond this
    // call.
    static int codes[MAX_RIDERS];
    for (int i = 0; i < MAX_RIDERS; i++)
        codes[i] = i == c.client_index ? SLOT_HUMAN : c.has_identity[i] ? SLOT_NETWORK : SLOT_EMPTY;
    RaceStart s;
    s.track = c.track_name;
    s.lineup = codes;
    s.minutes = c.race_time * SIM_STEP / 60.0;
    s.laps = c.race_laps;
    s.drop_step = c.gate_drop_tick;
    s.setup = net_hooks.setup ? net_hooks.setup() : nullptr;
    s.reload = c.erode_mode > 0;
    // The state is set before race_setup so both failure paths below can override it with leaving;
    // applied_tick is zeroed so each rider's first state is accepted.
    c.state = NET_WAITING_CLOCK;
    c.next_send = 0;
    c.gate_reported = 0;
    std::fill(std::begin(c.applied_tick), std::end(c.applied_tick), 0u);
    if (!race_setup(&s)) {
        log_printf("Can't find track '%.150s'\n", c.track_name);
        c.state = NET_LEAVING;
        return;
    }
    // The digest is compared after race_setup has loaded the track, so a locally changed track
    // makes the client leave.
    if (memcmp(track.hash.bytes, c.track_digest.bytes, DIGEST_SIZE) != 0) {
        log_printf("Client track modified - does not match server's track (%.100s)\n", c.track_name);
        c.state = NET_LEAVING;
        return;
    }
    // The no-arcade rule is applied again to the newly created human bikes.
    if (c.no_arcade)
        for (const Rider& r : rider_table)
            if (r.bike && r.kind == RIDER_HUMAN) r.bike->setup.arcade = false;
    if (net_hooks.race_started) net_hooks.race_started();
}

// The server's clock from a clock or states message.
void follow_clock(const NetServerMessage& m)
{
    // Ping is the current race step minus the echoed value, in race steps; 0 means nothing was
    // echoed.
    if (m.echo != 0) c.ping = race.race_step - m.echo;
    // The first clock message sets the local race step to the server's tick.
    if (c.server_tick_seen == 0) race.race_step = int(m.server_tick);
    // Ticks that are older or repeated never move the estimate back.
    if (m.server_tick > c.server_tick_seen) {
        c.server_tick_seen = m.server_tick;
        c.server_tick_estimate = m.server_tick;
    }
    // The first clock or states message switches to racing and logs the race length once.
    if (c.state != NET_RACING) {
        log_race_length();
        c.state = NET_RACING;
    }
}

void apply_states(const NetServerMessage& m)
{
    for (int i = 0; i < m.state_count; i++) {
        const NetStateRecord& s = m.states[i];
        // The local rider is never overwritten from the server.
        if (s.rider < 0 || s.rider >= MAX_RIDERS || s.rider == c.client_index) continue;
        Rider& r = rider_table[s.rider];
        // Only replayed riders with a bike, and only ticks newer than the last one applied, are
        // taken; repeats and late arrivals are dropped.
        if (!r.bike || r.kind != RIDER_REPLAYED || s.tick <= c.applied_tick[s.rider]) continue;
        // The history takes int ticks, so larger values are skipped.
        if (s.tick > uint32_t(INT32_MAX)) continue;
        c.applied_tick[s.rider] = s.tick;
        c.rider_ping[s.rider] = s.ping;
        add_state_to_history(s.rider, s.snapshot, int(s.tick));
        // max keeps the last update step from going backwards.
        r.last_update_step = std::max(r.last_update_step, int(s.tick));
    }
}

// ---- reliable items from the server ----

void run_command(const NetItem& item)
{
    const NetCommand& cmd = item.command;
    switch (cmd.kind) {
    case NET_CMD_NO_ARCADE: {
        const SetupValues* own = net_hooks.setup ? net_hooks.setup() : nullptr;
        // The message is logged only on the first switch, and only when the local setup had arcade
        // physics.
        if (!c.no_arcade && own && own->arcade) log_printf("Arcade physics disabled\n");
        c.no_arcade = true;
        control_options.no_arcade = true;
        for (const Rider& r : rider_table)
            if (r.bike && r.kind == RIDER_HUMAN) r.bike->setup.arcade = false;
        break;
    }
    case NET_CMD_OFF_COURSE_BIAS: net.off_course_bias = cmd.value; break;
    case NET_CMD_OFF_COURSE_SCALE: net.off_course_scale = cmd.value; break;
    case NET_CMD_KNOCKOUT: knockout_set(cmd.values, cmd.count); break;
    case NET_CMD_ERODE:
        c.erode_mode = cmd.mode;
        net.erode = std::max(cmd.mode, 0);
        if (demo_recording()) demo_write_erode(cmd.mode);
        // A positive mode marks the track for reloading; 0 or below leaves net.erode at 0.
        if (cmd.mode > 0) race_defaults.reload_track = true;
        break;
    // The upload begins at the next update, and only if a file is open.
    case NET_CMD_SENDREADY:
        if (c.transfer.file) {
            c.transfer.sending = true;
            c.transfer.next_chunk = padl_time_seconds();
        }
        break;
    case NET_CMD_SENDDENIED:
        show_message("Send file denied");
        close_transfer();
        break;
    default: break;
    }
}

void handle_item(const NetItem& item)
{
    if (item.problem) log_printf("%s\n", item.problem);
    // The acceptance check runs before anything has an effect, while a decoding problem is still
    // logged.
    if (!net_server_item_accepted(view(), item)) return;
    const char* text = reinterpret_cast<const char*>(item.data);
    switch (item.type) {
    case NET_ITEM_TEXT:
        show_message(text);
        if (demo_recording()) demo_write_message(text);
        break;
    case NET_ITEM_GATES:
        for (int i = 0; i < item.gate_count; i++) {
            const NetGateTime& g = item.gates[i];
            // The local rider's gate times come from the local simulation; results are refreshed
            // once after the whole batch.
            if (g.rider < 0 || g.rider >= MAX_RIDERS || g.rider == c.client_index) continue;
            if (Bike* bike = rider_table[g.rider].bike) gate_report_apply(bike, g.gate, g.tick);
        }
        results_update();
        break;
    case NET_ITEM_COMMAND: run_command(item); break;
    case NET_ITEM_EROSION:
        erosion_enqueue(track.terrain, item.data, item.length);
        if (demo_recording()) demo_write_erosion(item.data, item.length);
        break;
    default: break;
    }
}

// In order, once each: early packets wait for the missing ones, duplicates are dropped.
void receive_reliable(uint32_t sequence, const NetItem& item)
{
    // Example with in_expected 5: sequence 3 is dropped as already handled, 7 is stored in order,
    // and 5 is handled and raises expected to 6; 7 then waits until 6 arrives, after which both
    // run.
    if (sequence < c.in_expected) return;
    if (sequence > c.in_expected) {
        auto at = std::lower_bound(c.in_queue.begin(), c.in_queue.end(), sequence,
                                   [](const NetInPacket& p, uint32_t s) { return p.sequence < s; });
        if (at != c.in_queue.end() && at->sequence == sequence) return;
        if (int(c.in_queue.size()) >= NET_IN_QUEUE_MAX) return;   // it comes again
        c.in_queue.insert(at, NetInPacket{sequence, item});
        return;
    }
    c.in_expected++;
    handle_item(item);
    // in_queue is kept sorted by the lower_bound insertion, so the next sequence can only be at
    // the front.
    while (!c.in_queue.empty() && c.in_queue.front().sequence == c.in_expected) {
        NetInPacket next = c.in_queue.front();
        c.in_queue.erase(c.in_queue.begin());
        c.in_expected++;
        handle_item(next.item);
    }
}

// ---- one datagram from the server ----

void handle(const uint8_t* bytes, int length)
{
    // Static because the decoded message is large; decode problems are logged only when decoding
    // still succeeded.
    static NetServerMessage m;
    bool decoded = net_decode_server(bytes, size_t(length), &m);
    if (m.problem && decoded) log_printf("%s\n", m.problem);
    if (!decoded || !net_server_message_accepted(view(), m)) return;
    switch (m.type) {
    case NET_SERVER_FULL:
        show_message("Server is full");
        break;
    case NET_WELCOME:
        c.client_index = m.client_index;
        c.connection_id = m.connection_id;
        // On a version mismatch the client moves to leaving, and send_handshake then sends a
        // disconnect once a second.
        if (m.version == NET_PROTOCOL_VERSION) {
            c.state = NET_IDENTIFYING;
            c.next_send = 0;
        } else {
            show_message("Server version does not match client version");
            c.state = NET_LEAVING;
        }
        break;
    case NET_TRACK:
        c.race_id = m.race_id;
        c.race_time = m.time_limit;
        c.race_laps = m.laps;
        c.gate_drop_tick = m.drop_tick;
        c.track_digest = m.track_digest;
        snprintf(c.track_name, sizeof c.track_name, "%s", m.text);
        // An unknown track makes the client leave before any race state is cleared.
        if (track_list_find(c.track_name) < 0) {
            log_printf("Can't find track '%.150s'\n", c.track_name);
            c.state = NET_LEAVING;
            break;
        }
        // A new track clears the state history, the known identities, the rider order and the
        // server tick.
        history_clear();
        std::fill(std::begin(c.has_identity), std::end(c.has_identity), false);
        c.last_rider = NET_NO_CLIENT;
        c.entry = NET_NO_CLIENT;
        c.server_tick_seen = 0;
        c.server_tick_estimate = 0;
        c.state = NET_TRACK_KNOWN;
        c.next_send = 0;
        break;
    case NET_RIDER:
        if (m.rider < 0 || m.rider >= MAX_RIDERS) break;
        // Riders are taken only in rising index order; a repeat or an earlier index is ignored.
        if (c.last_rider != NET_NO_CLIENT && m.rider <= c.last_rider) break;
        net_description_parse(m.text, &c.identities[m.rider]);
        c.has_identity[m.rider] = true;
        c.last_rider = m.rider;
        c.state = NET_RIDERS;
        c.next_send = 0;
        break;
    case NET_ENTRY:
        // set_up_race indexes the identities by the client's own index, so it must be a valid
        // slot.
        if (c.client_index < 0 || c.client_index >= MAX_RIDERS) break;
        set_up_race(m);
        break;
    case NET_CLOCK: follow_clock(m); break;
    case NET_STATES:
        follow_clock(m);
        apply_states(m);
        break;
    case NET_RESTART:
        c.race_id = m.race_id;
        c.state = NET_RESTARTING;
        c.next_send = 0;
        break;
    case NET_DISCONNECTED:
        show_message("Disconnected");
        reset();
        break;
    case NET_REFUSAL:
        show_message(m.text);
        c.state = NET_LEAVING;
        break;
    case NET_RELIABLE: {
        // Every reliable message is acknowledged, repeats included, before it goes through the
        // sequence check.
        NetClientMessage& ack = message(NET_RELIABLE_ACK);
        ack.sequence = m.sequence;
        send_message(ack);
        receive_reliable(m.sequence, m.item);
        break;
    }
    case NET_RELIABLE_ACK:
        // Only an ack for the front packet removes it; the next packet still has next_send 0, so
        // it goes out at this update's send.
        if (!c.out_queue.empty() && c.out_queue.front().sequence == m.sequence) c.out_queue.pop_front();
        break;
    case NET_REDIRECT: {
        char address[NET_ADDRESS_TEXT];
        // Both values are copied first because net_connect fills c.target and c.password from its
        // arguments.
        snprintf(address, sizeof address, "%s", m.text);
        char password[NET_ADDRESS_TEXT];
        snprintf(password, sizeof password, "%s", c.password);
        reset();
        // The new target is opened at the next net_update.
        net_connect(address, password);
        break;
    }
    default: break;
    }
}

// Every datagram waiting, from the server's address only, through the fake loss and lag.
void receive_all(double now)
{
    uint8_t bytes[NET_DATAGRAM_MAX + 1];
    // At most 4096 datagrams per call; the socket check stops the loop once handle has reset the
    // connection, and n < 0 also covers an empty socket.
    for (int k = 0; k < 4096 && c.socket >= 0; k++) {
        sockaddr_in from{};
        socklen_t from_length = sizeof from;
        ssize_t n = recvfrom(c.socket, bytes, sizeof bytes, 0, reinterpret_cast<sockaddr*>(&from), &from_length);
        if (n < 0) break;
        // Datagrams from any other address or port are ignored.
        if (from.sin_addr.s_addr != c.address.sin_addr.s_addr || from.sin_port != c.address.sin_port) continue;
        // A datagram longer than NET_DATAGRAM_MAX is cut to that length.
        int length = int(std::min<ssize_t>(n, NET_DATAGRAM_MAX));
        if (c.fake_loss > 0) {
            // loss x 327 of 32768 would let 0.2 % through at 100 %: all of it is lost then.
            c.loss_random = c.loss_random * 1103515245u + 12345u;
            if (c.fake_loss >= 100 || int((c.loss_random >> 16) & 0x7fff) < c.fake_loss * 327) continue;
        }
        if (c.fake_lag > 0) {
            // When the delay queue is full, new datagrams are dropped.
            if (int(c.delay_queue.size()) >= NET_DELAY_QUEUE_MAX) continue;
            NetDelayed& d = c.delay_queue.emplace_back();
            d.arrival = now;
            d.length = length;
            memcpy(d.bytes, bytes, size_t(length));
            continue;
        }
        handle(bytes, length);
    }
    // Delayed datagrams are handled in arrival order once fake_lag seconds have passed.
    while (!c.delay_queue.empty() && c.delay_queue.front().arrival + c.fake_lag <= now && c.socket >= 0) {
        NetDelayed d = c.delay_queue.front();
        c.delay_queue.pop_front();
        handle(d.bytes, d.length);
    }
}

// ---- sending each update ----

void send_reliable_head(double now)
{
    // Only the front packet is ever sent; it is resent every NET_RESEND_SECONDS until its ack
    // arrives.
    if (c.out_queue.empty()) return;
    NetOutPacket& p = c.out_queue.front();
    if (now < p.next_send) return;
    send_bytes(p.bytes, p.length);
    p.next_send = now + NET_RESEND_SECONDS;
}

void send_handshake(double now)
{
    // There is no handshake while racing; otherwise at most one message goes out per second.
    if (c.state == NET_RACING || now < c.next_send) return;
    c.next_send = now + 1;
    switch (c.state) {
    case NET_CONTACTING: send_hello(); break;
    case NET_IDENTIFYING: {
        NetClientMessage& m = message(NET_CLIENT_INFO);
        // The proof is built from the password and the connection id the welcome gave.
        net_password_proof(c.password, c.connection_id, m.password_proof);
        m.nonce = c.nonce;
        local_description(m.description, sizeof m.description);
        send_message(m);
        log_printf("Sending client info\n");
        break;
    }
    case NET_TRACK_KNOWN:
        send_simple(NET_TRACK_ACK);
        log_printf("Sending track acknowledgment\n");
        break;
    case NET_RIDERS: {
        NetClientMessage& m = message(NET_BIKE_ACK);
        m.last_rider = c.last_rider;
        send_message(m);
        log_printf("Sending bike acknowledgment %d\n", c.last_rider);
        break;
    }
    case NET_WAITING_CLOCK: send_simple(NET_WAITING); break;
    case NET_RESTARTING:
        send_simple(NET_RESTART_ACK);
        log_printf("Sending restart\n");
        break;
    case NET_LEAVING:
        send_simple(NET_DISCONNECT);
        log_printf("Disconnecting\n");
        break;
    default: break;
    }
}

// Packets carry the connection's identifiers as they stand: items are queued only after the welcome.
void queue_item(const NetItem& item)
{
    // Before the welcome there is no client index, so items are dropped, as they are when the
    // queue is full.
    if (c.client_index == NET_NO_CLIENT || int(c.out_queue.size()) >= NET_OUT_QUEUE_MAX) return;
    NetClientMessage& m = message(NET_RELIABLE);
    m.sequence = c.next_out_seq++;
    m.item = item;
    NetOutPacket& p = c.out_queue.emplace_back();
    p.sequence = m.sequence;
    p.next_send = 0;
    // The packet is encoded once, with the identifiers as they stand now, and every resend reuses
    // those bytes.
    p.length = net_encode_client(m, p.bytes);
}

NetItem& blank_item(int type)
{
    // Static like message(): each use fills it and queues it before the next call.
    static NetItem item;
    item = NetItem{};
    item.type = type;
    return item;
}

void send_racing()
{
    Bike* bike = c.client_index < MAX_RIDERS ? rider_table[c.client_index].bike : nullptr;
    // gate_progress counts the gates passed, and only the latest one, index gate_progress - 1, is
    // reported.
    if (bike && bike->gate_progress != c.gate_reported) {
        NetItem& item = blank_item(NET_ITEM_GATES);
        item.race_id = c.race_id;
        item.gate = bike->gate_progress - 1;
        item.gate_tick = gate_time(bike, item.gate);
        queue_item(item);
        c.gate_reported = bike->gate_progress;
    }
    // After the entry, a state snapshot goes out on every fourth race step.
    if (c.entry != NET_NO_CLIENT && bike && race.race_step % 4 == 0) {
        NetClientMessage& m = message(NET_STATE);
        m.server_tick = int32_t(c.server_tick_seen);
        m.client_tick = race.race_step;
        m.snapshot = encode_snapshot(bike, track.terrain);
        send_message(m);
    }
    if (c.description_changed) {
        NetItem& item = blank_item(NET_ITEM_DESCRIPTION);
        // The new description is sent as a reliable item.
        local_description(reinterpret_cast<char*>(item.data), int(sizeof item.data));
        item.length = int(strlen(reinterpret_cast<char*>(item.data)));
        queue_item(item);
        c.description_changed = false;
    }
}

void send_upload_chunk(double now)
{
    NetTransfer& t = c.transfer;
    // One chunk goes out per NET_UPLOAD_CHUNK_SECONDS, and only after the server's send-ready
    // command.
    if (!t.file || !t.sending || now < t.next_chunk) return;
    t.next_chunk = now + NET_UPLOAD_CHUNK_SECONDS;
    NetItem& item = blank_item(NET_ITEM_COMMAND);
    int prefix = int(strlen(NET_SENDPART_PREFIX));
    memcpy(item.data, NET_SENDPART_PREFIX, size_t(prefix));
    // At end of file, or if nothing can be read, the closing command carrying the file name is
    // queued and the file is closed.
    size_t n = fread(item.data + prefix, 1, NET_SENDPART_MAX, t.file);
    if (n > 0) {
        item.length = prefix + int(n);
        queue_item(item);
        return;
    }
    NetItem& closing = blank_item(NET_ITEM_COMMAND);
    snprintf(reinterpret_cast<char*>(closing.data), sizeof closing.data, "%s", t.closing);
    closing.length = int(strlen(t.closing));
    queue_item(closing);
    close_transfer();
}

}  // namespace

void net_connect(const char* address, const char* password)
{
    if (!address) return;
    // An address that starts with this 9-character scheme prefix is used without it.
    if (strncmp(address, "loamster:", 9) == 0) address += 9;
    // An open socket is closed so the next update connects to the new target.
    if (c.socket >= 0) reset();
    snprintf(c.target, sizeof c.target, "%s", address);
    snprintf(c.password, sizeof c.password, "%s", password ? password : "");
}

void net_disconnect()
{
    // Once past contacting, the client switches to leaving, and the disconnect is sent once a
    // second by send_handshake; otherwise it resets at once.
    if (c.socket >= 0 && c.state != NET_CONTACTING) {
        c.state = NET_LEAVING;
        c.next_send = 0;
        return;
    }
    reset();
    log_printf("Disconnected\n");
}

void net_leave()
{
    // A single disconnect is sent with no repeat, then everything is reset.
    if (c.socket >= 0) {
        send_simple(NET_DISCONNECT);
        log_printf("Disconnecting\n");
    }
    reset();
}

void net_receive_datagram(const uint8_t* bytes, int length)
{
    // Over-long input is cut to NET_DATAGRAM_MAX.
    if (bytes && length > 0) handle(bytes, std::min(length, NET_DATAGRAM_MAX));
}

// Also true while a target waits to be opened.
bool net_active() { return c.socket >= 0 || c.target[0] != 0; }

void net_update()
{
    if (c.socket < 0) {
        if (c.target[0]) open_connection();
        return;
    }
    double now = padl_time_seconds();
    receive_all(now);
    // Something received, such as a disconnect, may have reset the connection.
    if (c.socket < 0) return;   // reset by what came in
    // The estimate advances one step per update and is raised whenever a newer server tick
    // arrives.
    c.server_tick_estimate += 1;
    send_handshake(now);
    if (c.state == NET_RACING) send_racing();
    send_reliable_head(now);
    send_upload_chunk(now);
}

bool net_queue_item(int type, const void* payload, int length)
{
    if (c.socket < 0 || c.client_index == NET_NO_CLIENT) return false;
    NetItem& item = blank_item(type);
    // A negative length becomes 0, and one byte is kept free so the zeroed item stays terminated.
    length = std::clamp(length, 0, int(sizeof item.data) - 1);
    if (payload) memcpy(item.data, payload, size_t(length));
    item.length = length;
    queue_item(item);
    return true;
}

bool net_send_chat(const char* text) { return text && net_queue_item(NET_ITEM_TEXT, text, int(strlen(text))); }

const char* net_send_file(const char* name)
{
    if (!name || !net_file_name_ok(name)) return "Filename may only contain alphanumeric characters, '_' or '.'";
    // Only files in the user folder's outgoing directory can be sent.
    std::string path = std::string(data_user_folder()) + "outgoing/" + name;
    if (path.size() > 1024) return "Filename too long";
    if (c.transfer.file) {
        show_message("Stopping previous transfer");
        close_transfer();
    }
    if (c.socket < 0) return "Not connected to server";
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return "Can't open file";
    c.transfer.file = f;
    snprintf(c.transfer.closing, sizeof c.transfer.closing, "%s%s", NET_NAMEFILE_PREFIX, name);
    // The server answers "sendfile" with send-ready, which starts the chunks, or with send-denied,
    // which closes the file.
    net_queue_item(NET_ITEM_COMMAND, "sendfile", 8);
    log_printf("Sending file\n");
    return nullptr;
}

void net_request_restart()
{
    if (c.state != NET_RACING) return;
    NetClientMessage& m = message(NET_RESTART_REQUEST);
    m.race_id = 1;
    send_message(m);
    log_printf("Requesting restart\n");
}

bool net_ping(int* ping_steps, int* server_step)
{
    if (c.state != NET_RACING) return false;
    *ping_steps = c.ping;
    *server_step = int(c.server_tick_estimate);
    return true;
}

double net_clock_factor()
{
    if (c.socket < 0 || c.server_tick_seen == 0) return 1;
    // b is how many seconds the local step lags the server estimate, less one step; b = 0 gives
    // factor 1.
    double b = (c.server_tick_estimate - race.race_step - 1) * SIM_STEP;
    if (b >= 0) {
        // Before the gate drop the client catches up to four times as fast, reaching that at 1 s
        // behind.
        if (race.race_step < race.gate_drop_step) return 1 + 3 * std::clamp(b, 0.0, 1.0);
        // After the drop it catches up at most 1.125 times as fast, reaching that at 1/8 s behind.
        return 1 + 0.125 * std::clamp(8 * b, 0.0, 1.0);
    }
    // When ahead it slows down, for example to 0.75 at b = -0.5 and to 0.5 at 1 s or more ahead.
    return 0.5 + 0.5 * std::clamp(b + 1, 0.0, 1.0);
}

void net_description_changed() { c.description_changed = true; }

void net_race_reset()
{
    // Forgets every slot's identity, last applied tick and ping, so the next race's states and
    // riders are taken fresh.
    std::fill(std::begin(c.has_identity), std::end(c.has_identity), false);
    std::fill(std::begin(c.applied_tick), std::end(c.applied_tick), 0u);
    std::fill(std::begin(c.rider_ping), std::end(c.rider_ping), 0);
}

bool net_client_slot_identity(int slot, RiderIdentity* out)
{
    // Fails for an index outside the slots or a slot with no identity received.
    if (slot < 0 || slot >= MAX_RIDERS || !c.has_identity[slot]) return false;
    *out = c.identities[slot];
    return true;
}

void net_remote_adjust(Bike*) {}

void net_erosion_publish(const uint8_t* packet, int length)
{
    // Offline or not yet racing, erosion is applied locally at once.
    if (!net.connected || c.state != NET_RACING) {
        erosion_enqueue(track.terrain, packet, length);
        return;
    }
    NetItem& item = blank_item(NET_ITEM_EROSION);
    item.race_id = c.race_id;
    // When racing, the packet is queued to the server instead, cut to the item size less one byte.
    item.length = std::clamp(length, 0, int(sizeof item.data) - 1);
    memcpy(item.data, packet, size_t(item.length));
    queue_item(item);
}
