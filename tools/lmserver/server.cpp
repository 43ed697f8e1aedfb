// The race server's datagram handling: who may talk (slots, addresses, connection ids, rates), the
// handshake from the server's side, the reliable channel, relaying states, chat, gate reports and
// erosion, and the race's life from set-up to restart.
#include "server.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "race/riders.h"

namespace {

constexpr char REFUSE_BUILD[] = "Wrong build";         // at most 20 bytes: answers a 21-byte hello
// Each refusal goes out through answer_stranger, which sends nothing when the encoded refusal is
// longer than the hello it answers, so these texts must stay short enough to fit that budget.
constexpr char REFUSE_PASSWORD[] = "Password required";
constexpr char REFUSE_WRONG_PASSWORD[] = "Wrong password";

// Zeroes the whole message so every field the caller does not set encodes as zero, for example an
// empty text or a race id of 0.
NetServerMessage message(int type)
{
    NetServerMessage m;
    memset(&m, 0, sizeof m);
    m.type = type;
    return m;
}

// A length of zero or less is what a failed encoding gives, so nothing is sent or counted.
// stats.sent counts only datagrams handed to the send callback, and hello relies on that to tell
// whether answer_stranger sent anything.
void send_bytes(Server* s, const NetAddr& to, const uint8_t* data, int n)
{
    if (n <= 0 || !s->send) return;
    s->stats.sent++;
    s->stats.bytes_sent += n;
    s->send(s->send_context, to, data, n);
}

void send_message(Server* s, const NetAddr& to, const NetServerMessage& m)
{
    uint8_t out[NET_DATAGRAM_MAX];
    send_bytes(s, to, out, net_encode_server(m, out));
}

// An answer to an address without a slot: never more bytes than it sent, and only at its rate.
void answer_stranger(Server* s, const NetAddr& to, const NetServerMessage& m, size_t received)
{
    // The answer is encoded before any rate state changes. An answer that fails to encode or would
    // be larger than the datagram received is dropped without costing the stranger a token.
    uint8_t out[NET_DATAGRAM_MAX];
    int n = net_encode_server(m, out);
    if (n <= 0 || size_t(n) > received) return;
    Stranger* st = nullptr;
    for (Stranger& x : s->strangers)
        if (x.addr == to) st = &x;
    if (!st) {
        // The table is full, so the entry least recently touched is reused. Its time is updated on
        // every answer attempt, not only on answers that are sent.
        if (int(s->strangers.size()) >= STRANGERS_MAX) {
            // Forget the one heard from longest ago.
            auto oldest = std::min_element(s->strangers.begin(), s->strangers.end(),
                                           [](const Stranger& a, const Stranger& b) { return a.time < b.time; });
            *oldest = Stranger{};
            st = &*oldest;
        } else {
            s->strangers.push_back(Stranger{});
            st = &s->strangers.back();
        }
        st->addr = to;
        // A new stranger starts with a full bucket, so its first answer goes out at once.
        st->tokens = STRANGER_RATE;
        st->time = s->now;
    }
    // Token bucket: refills at STRANGER_RATE a second and holds at most STRANGER_RATE. For
    // example, 0.25 tokens left and half a second gone add 0.5 × STRANGER_RATE.
    st->tokens = std::min(STRANGER_RATE, st->tokens + (s->now - st->time) * STRANGER_RATE);
    st->time = s->now;
    if (st->tokens < 1) return;
    st->tokens -= 1;
    send_bytes(s, to, out, n);
}

// Pointer difference into the slot array: the slot must be one of s->slots, and the index is also
// the rider number used for s->race.racers.
int slot_index(const Server* s, const Slot* slot) { return int(slot - s->slots); }

// Replaces control characters and cuts to at most max characters.
std::string clean_text(const char* text, size_t max, bool keep_line_breaks)
{
    std::string out;
    // Stops at the first NUL or once max characters are written. Bytes of 128 and above pass
    // through unchanged, so max counts bytes, not letters.
    for (const char* c = text; *c && out.size() < max; c++) {
        unsigned char u = static_cast<unsigned char>(*c);
        // "a\tb" becomes "a b". A newline becomes a space unless keep_line_breaks is set.
        if (u == '\n' && keep_line_breaks) out += '\n';
        else out += u < 32 || u == 127 ? ' ' : char(u);
    }
    return out;
}

// Takes a client's description: parsed, cleaned and written again in the protocol's form.
void take_description(Slot* slot, int index, const char* text)
{
    RiderIdentity id;
    std::string clean = clean_text(text, NET_DESCRIPTION_MAX, true);
    net_description_parse(clean.c_str(), &id);
    // A missing name or number is filled from the slot. Index 4 gives "Player 5" and number "5";
    // index 999 would give number "0" because of the % 1000.
    if (!id.name[0]) snprintf(id.name, sizeof id.name, "Player %d", index + 1);
    if (!id.number[0]) snprintf(id.number, sizeof id.number, "%d", (index + 1) % 1000);
    char out[NET_DESCRIPTION_MAX + 1];
    // The description is written back in the protocol's own form, so other clients receive the
    // normalized text and not what the client sent.
    net_description_write(id, out, int(sizeof out));
    slot->description = out;
    slot->name = id.name;
    slot->number = id.number;
    slot->bike = id.bike;
}

// --- Reliable channel ---------------------------------------------------------------------------

void drop_slot(Server* s, Slot* slot, const char* why, bool tell_client);

void queue_item(Server* s, Slot* slot, const NetItem& item)
{
    // A slot reset by drop_slot may still be reached by callers in the same pass, so items for a
    // free slot are discarded.
    if (slot->state == SLOT_FREE) return;
    // A full queue means the client has stopped acknowledging, so it is dropped and told.
    // drop_slot then announces the departure to every other slot through this same function.
    if (int(slot->out.size()) >= SERVER_OUT_QUEUE_MAX) {
        drop_slot(s, slot, "not acknowledging", true);
        return;
    }
    NetServerMessage m = message(NET_RELIABLE);
    // The sequence is fixed before encoding and the bytes are stored once, so every retransmission
    // of the item is byte-for-byte identical.
    m.sequence = slot->next_out_seq++;
    m.item = item;
    uint8_t out[NET_DATAGRAM_MAX];
    int n = net_encode_server(m, out);
    ReliablePacket p;
    p.sequence = m.sequence;
    p.next_send = slot->out.empty() ? s->now : 0;   // the head goes out at once; the rest in turn
    p.bytes.assign(out, out + n);
    bool was_empty = slot->out.empty();
    slot->out.push_back(std::move(p));
    // Only the head of the queue is ever in flight. Later items wait until acknowledged makes them
    // the head, so the client receives them strictly in order.
    if (was_empty) {
        send_bytes(s, slot->addr, slot->out.front().bytes.data(), int(slot->out.front().bytes.size()));
        slot->out.front().next_send = s->now + SERVER_RETRANSMIT;
    }
}

NetItem text_item(int type, const std::string& text)
{
    NetItem item;
    memset(&item, 0, sizeof item);
    item.type = type;
    // The text is cut to fit the item; the bytes after it stay zero from the memset. An empty text
    // with type 0 is the keepalive that server_update sends.
    item.length = int(std::min(text.size(), size_t(NET_DATAGRAM_MAX - 6)));
    memcpy(item.data, text.data(), size_t(item.length));
    return item;
}

void queue_text(Server* s, Slot* slot, int type, const std::string& text) { queue_item(s, slot, text_item(type, text)); }

// A server message (item 19) to every client.
void tell_everyone(Server* s, const std::string& text, const Slot* except = nullptr)
{
    // except keeps a message from reaching the slot it is about, such as a client's own "joined"
    // line.
    for (Slot& other : s->slots)
        if (other.state != SLOT_FREE && &other != except) queue_text(s, &other, NET_ITEM_TEXT, text);
}

void acknowledged(Slot* slot, uint32_t sequence, Server* s)
{
    // Only an acknowledgment of the head counts. A repeated acknowledgment of an item already
    // removed, or one for a later sequence, is ignored.
    if (slot->out.empty() || slot->out.front().sequence != sequence) return;
    slot->out.erase(slot->out.begin());
    // The next item goes out at once rather than waiting for the retransmit timer, and the timer
    // restarts from now.
    if (!slot->out.empty()) {
        ReliablePacket& head = slot->out.front();
        send_bytes(s, slot->addr, head.bytes.data(), int(head.bytes.size()));
        head.next_send = s->now + SERVER_RETRANSMIT;
    }
}

// --- The race -------------------------------------------------------------------------------------

void send_track(Server* s, Slot* slot, int32_t race_id)
{
    NetServerMessage m = message(NET_TRACK);
    // race_id may be older than the current race when answering a restart acknowledgment; the rest
    // describes the current race and track.
    m.race_id = race_id;
    m.time_limit = s->race.time_limit;
    m.laps = s->race.laps;
    m.drop_tick = int32_t(s->race.drop_tick);
    m.track_digest = s->track.digest;
    // The folder name is cut to fit m.text. Clients compare track_digest against their own load of
    // that folder.
    snprintf(m.text, sizeof m.text, "%s", s->track.folder.c_str());
    send_message(s, slot->addr, m);
}

// The commands and catch-up a client gets once per race: the erosion mode, everybody's gates so far
// and the erosion so far; the first time also the persistent commands and the message of the day.
void welcome_to_race(Server* s, Slot* slot)
{
    // new_race clears welcomed_to_race, so this catch-up runs once per race per client.
    if (slot->welcomed_to_race) return;
    slot->welcomed_to_race = true;
    const ServerConfig& c = s->config;
    char text[512];
    // sent_persistent is only cleared when the slot is reset on leaving, so a client that stays
    // across races gets these commands and the message of the day once.
    if (!slot->sent_persistent) {
        slot->sent_persistent = true;
        if (c.no_arcade) queue_text(s, slot, NET_ITEM_COMMAND, "no_arcade");
        if (c.off_course_bias_set) {
            snprintf(text, sizeof text, "off_course_bias %g", double(c.off_course_bias));
            queue_text(s, slot, NET_ITEM_COMMAND, text);
        }
        if (c.off_course_scale_set) {
            snprintf(text, sizeof text, "off_course_scale %g", double(c.off_course_scale));
            queue_text(s, slot, NET_ITEM_COMMAND, text);
        }
        if (!c.knockout.empty()) {
            std::string k = "knockout";
            for (size_t i = 0; i < c.knockout.size() && i < size_t(NET_KNOCKOUT_VALUES); i++)
                k += " " + std::to_string(c.knockout[i]);
            queue_text(s, slot, NET_ITEM_COMMAND, k);
        }
        if (!c.motd.empty()) queue_text(s, slot, NET_ITEM_TEXT, clean_text(c.motd.c_str(), CHAT_MAX, false));
    }
    // The erode command carries the race id, which lets the client match the erosion items that
    // follow to this race.
    snprintf(text, sizeof text, "erode %d %d", int(s->race.id), c.erode);
    queue_text(s, slot, NET_ITEM_COMMAND, text);
    // Where everybody is: each racer's latest passed gate (at most two items for a full field).
    NetItem gates;
    memset(&gates, 0, sizeof gates);
    gates.type = NET_ITEM_GATES;
    gates.race_id = s->race.id;
    for (int i = 0; i < MAX_RIDERS; i++) {
        const Racer& r = s->race.racers[i];
        // Takes the racer's highest gate index that holds a time. Negative entries count as not
        // passed: gate_times {100, 250, -1} gives gate 1 at time 250.
        int g = r.present ? int(r.gate_times.size()) - 1 : -1;
        while (g >= 0 && r.gate_times[size_t(g)] < 0) g--;
        if (g < 0) continue;
        gates.gates[gates.gate_count++] = NetGateTime{i, g, r.gate_times[size_t(g)]};
        // A full item is queued and the next one starts empty, so every present racer's latest
        // gate is sent whatever the field size.
        if (gates.gate_count == NET_GATE_TIMES_MAX) {
            queue_item(s, slot, gates);
            gates.gate_count = 0;
        }
    }
    if (gates.gate_count > 0) queue_item(s, slot, gates);
    // The erosion log is replayed in the order it was accepted, giving a late client the same
    // sequence the others received.
    for (const ErosionRecord& e : s->race.erosion_log) {
        NetItem item;
        memset(&item, 0, sizeof item);
        item.type = NET_ITEM_EROSION;
        item.race_id = s->race.id;
        item.length = int(e.packet.size());
        memcpy(item.data, e.packet.data(), e.packet.size());
        queue_item(s, slot, item);
    }
}

// The client's entry in the current race: a start position while the gate is up, else watching.
int32_t entry_for(Server* s, Slot* slot)
{
    RaceRecord& race = s->race;
    // The answer is memoized per race through entry_race. A client gets one decision per race, and
    // a watcher stays a watcher until the race id changes.
    if (slot->entry_race == race.id) return slot->entry;
    slot->entry_race = race.id;
    slot->entry = NET_NO_CLIENT;
    int index = slot_index(s, slot);
    // Start positions are handed out in order of first request (0, 1, 2, ...) and only before the
    // gate drop of a race not yet over. The racer record is indexed by slot, not by start
    // position.
    if (race.tick < race.drop_tick && !race.over && race.next_entry < MAX_RIDERS) {
        slot->entry = race.next_entry++;
        Racer& r = race.racers[index];
        r = Racer{};
        r.present = true;
        r.entry = slot->entry;
        r.name = slot->name, r.number = slot->number, r.bike = slot->bike;
        server_log(s, "%s (rider %d) races from start position %d", slot->name.c_str(), index, int(slot->entry));
    } else {
        server_log(s, "%s (rider %d) watches until the next race", slot->name.c_str(), index);
    }
    return slot->entry;
}

void send_entry(Server* s, Slot* slot, int32_t race_id, int32_t entry)
{
    NetServerMessage m = message(NET_ENTRY);
    m.race_id = race_id;
    m.entry = entry;
    // The client receives its own normalized description along with its entry.
    snprintf(m.text, sizeof m.text, "%s", slot->description.c_str());
    send_message(s, slot->addr, m);
}

// Riders above last (NET_NO_CLIENT: all), then the entry once the client has them all.
void send_riders_or_entry(Server* s, Slot* slot, int32_t last)
{
    int self = slot_index(s, slot);
    int highest = -1;
    // highest is the largest slot index of another client that has a description; the client's own
    // slot is never sent to it as a rider.
    for (int i = 0; i < MAX_RIDERS; i++)
        if (i != self && s->slots[i].state != SLOT_FREE && !s->slots[i].description.empty()) highest = i;
    slot->state = SLOT_RIDERS_SENT;
    // With no other riders, or once the client reports it already has rider highest, the entry is
    // sent. For example, others at 2 and 5 with last 2 send rider 5; a later acknowledgment with
    // last 5 gets the entry.
    if (highest < 0 || (last != NET_NO_CLIENT && last >= highest)) {
        send_entry(s, slot, s->race.id, entry_for(s, slot));
        return;
    }
    // Every remaining rider above last is sent in this one call; the client's next BIKE_ACK names
    // the last one it got.
    for (int i = last == NET_NO_CLIENT ? 0 : last + 1; i <= highest; i++) {
        const Slot& other = s->slots[i];
        if (i == self || other.state == SLOT_FREE || other.description.empty()) continue;
        NetServerMessage m = message(NET_RIDER);
        m.race_id = s->race.id;
        m.rider = i;
        snprintf(m.text, sizeof m.text, "%s", other.description.c_str());
        send_message(s, slot->addr, m);
    }
}

void write_results(Server* s)
{
    std::vector<int> order = race_order(s);
    // A race whose first-placed racer has not finished is abandoned: nothing is written and
    // results_written stays false.
    bool leader_finished = !order.empty() && s->race.racers[order[0]].finished;
    if (!leader_finished) {
        server_log(s, "race %d on %s abandoned", int(s->race.id), s->track.folder.c_str());
        tell_everyone(s, "Race abandoned");
        return;
    }
    std::string text = race_results_text(s, long(time(nullptr)));
    std::string path = s->config.folder + "/results.txt";
    // "wb" replaces results.txt, so the file holds only the latest finished race.
    FILE* f = fopen(path.c_str(), "wb");
    if (f) {
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
        s->race.results_written = true;
    } else {
        server_log(s, "can't write %s", path.c_str());
    }
    server_log(s, "race %d on %s over", int(s->race.id), s->track.folder.c_str());
    int place = 1;
    // Places count finished racers only, in race_order's order; unfinished racers get no place and
    // no log line.
    for (int i : order) {
        const Racer& r = s->race.racers[i];
        if (!r.finished) continue;
        server_log(s, "  %d. %s (#%s) %d laps", place, r.name.c_str(), r.number.c_str(), race_completed_laps(s, r));
        if (place == 1) tell_everyone(s, r.name + " wins");
        place++;
    }
}

// A new race on the next track of the rotation (the same track when the next cannot be loaded).
void new_race(Server* s, bool next_track)
{
    RaceRecord& race = s->race;
    int track = race.track;
    // The rotation advances modulo the track count. If the next track fails to load, race.track is
    // kept, so the next restart tries the same next track again.
    if (next_track && s->config.tracks.size() > 1) {
        int next = (track + 1) % int(s->config.tracks.size());
        ServerTrack t;
        if (s->load_track && s->load_track(s->config.tracks[size_t(next)].c_str(), &t)) {
            s->track = t;
            track = next;
        } else {
            server_log(s, "can't load track '%s'; staying on '%s'", s->config.tracks[size_t(next)].c_str(),
                       s->track.folder.c_str());
        }
    }
    int32_t id = race.id + 1;
    // Resetting the record clears the racers, the erosion log, the tick and the over flag; only
    // the id and track carry over.
    race = RaceRecord{};
    race.id = id;
    race.track = track;
    // Seconds become ticks at 128 a second with rounding: 15 s gives 1920, and 2.3 s gives 294.4 +
    // 0.5, truncated to 294.
    race.drop_tick = uint32_t(std::max(0.0, s->config.drop_seconds) * 128 + 0.5);
    // 1.5 minutes gives 1.5 × 60 × 128 = 11520 ticks; 0 minutes gives no time limit.
    race.time_limit = int32_t(s->config.minutes * 60 * 128 + 0.5);
    race.laps = s->config.laps;
    // A timed race sets the lap target to 1000000 instead of the configured laps.
    race.laps_to_finish = race.time_limit > 0 ? 1000000 : race.laps;
    // The new race's tick 0 is now, so the clock continues without a jump.
    s->clock_base = s->now;
    for (Slot& slot : s->slots) {
        // The per-race welcome and restart votes are cleared. entry_race needs no reset because
        // the race id has changed, so entry_for decides afresh.
        slot.welcomed_to_race = false;
        slot.restart_requested = false;
    }
    server_log(s, "race %d on %s: %d laps%s, gate drop at tick %u (first lap %d gates, then %d a lap)", int(id),
               s->track.folder.c_str(), race.laps, race.time_limit > 0 ? " after the time limit" : "", race.drop_tick,
               s->track.first_lap_gates, s->track.lap_gates);
}

void restart(Server* s)
{
    new_race(s, true);
    NetServerMessage m = message(NET_RESTART);
    m.race_id = s->race.id;
    for (Slot& slot : s->slots) {
        if (slot.state == SLOT_FREE) continue;
        // Only racing clients are told here. Clients in other states meet the new race id on their
        // next message, and restarting ones are resent the restart by server_update.
        if (slot.state == SLOT_RACING) {
            slot.state = SLOT_RESTARTING;
            slot.next_resend = s->now + SERVER_RETRANSMIT;
            send_message(s, slot.addr, m);
        }
    }
}

// --- Slots ---------------------------------------------------------------------------------------

void drop_slot(Server* s, Slot* slot, const char* why, bool tell_client)
{
    if (slot->state == SLOT_FREE) return;
    int index = slot_index(s, slot);
    // The client is told before the slot is reset, because the address is lost once the slot is
    // cleared.
    if (tell_client) send_message(s, slot->addr, message(NET_DISCONNECTED));
    std::string name = slot->name.empty() ? "a client" : slot->name;
    bool announced = !slot->description.empty();
    server_log(s, "%s (rider %d) left: %s", name.c_str(), index, why);
    Racer& r = s->race.racers[index];
    // The racer stays present and marked left, so free_slot keeps this rider number out of use for
    // the rest of the race.
    if (r.present) r.left = true;
    *slot = Slot{};
    if (announced) tell_everyone(s, name + " left the server");
}

Slot* slot_by_address(Server* s, const NetAddr& addr)
{
    // Used only for hellos; other messages find their slot through client_index.
    for (Slot& slot : s->slots)
        if (slot.state != SLOT_FREE && slot.addr == addr) return &slot;
    return nullptr;
}

// A free slot whose rider number is not taken by a racer of the current race who left.
Slot* free_slot(Server* s)
{
    int used = 0;
    for (const Slot& slot : s->slots) used += slot.state != SLOT_FREE;
    // max_players limits occupied slots; the race's racers do not count toward it.
    if (used >= s->config.max_players) return nullptr;
    for (int i = 0; i < MAX_RIDERS; i++)
        if (s->slots[i].state == SLOT_FREE && !s->race.racers[i].present) return &s->slots[i];
    return nullptr;
}

bool take_token(Server* s, Slot* slot)
{
    // Each accepted datagram costs one token. The bucket refills at SOURCE_RATE a second and holds
    // up to two seconds' worth, so short bursts pass.
    slot->rate_tokens = std::min(2 * SOURCE_RATE, slot->rate_tokens + (s->now - slot->rate_time) * SOURCE_RATE);
    slot->rate_time = s->now;
    if (slot->rate_tokens < 1) return false;
    slot->rate_tokens -= 1;
    return true;
}

void hello(Server* s, const NetAddr& from, const NetClientMessage& m, size_t length)
{
    Slot* slot = slot_by_address(s, from);
    // Same nonce and still only welcomed means the welcome was lost, so the same index and
    // connection id are sent again, rate-limited as slot traffic.
    if (slot && slot->nonce == m.nonce && slot->state == SLOT_WELCOMED) {
        // The welcome was lost: the same answer again.
        if (!take_token(s, slot)) return;
        NetServerMessage w = message(NET_WELCOME);
        w.client_index = slot_index(s, slot);
        w.connection_id = slot->connection_id;
        w.version = NET_PROTOCOL_VERSION;
        send_message(s, from, w);
        return;
    }
    if (slot && slot->nonce == m.nonce) return;   // a late copy of the hello that started this connection
    // A new nonce from an address that already has a slot is a fresh connection; the old slot is
    // dropped without a message to that address.
    if (slot) drop_slot(s, slot, "connected again", false);
    NetServerMessage r = message(NET_REFUSAL);
    if (m.build != NET_CLIENT_BUILD) {
        snprintf(r.text, sizeof r.text, "%s", REFUSE_BUILD);
        answer_stranger(s, from, r, length);
        return;
    }
    // The hello only says whether a password was given; the password itself is checked later in
    // client_info.
    if (!s->config.password.empty() && !m.password) {
        snprintf(r.text, sizeof r.text, "%s", REFUSE_PASSWORD);
        answer_stranger(s, from, r, length);
        return;
    }
    slot = free_slot(s);
    if (!slot) {
        answer_stranger(s, from, message(NET_SERVER_FULL), length);
        return;
    }
    // The welcome is the stranger's answer too: at its rate, and not bigger than the hello.
    NetServerMessage w = message(NET_WELCOME);
    int32_t id = 0;
    while (id == 0) id = int32_t(s->random());
    w.client_index = slot_index(s, slot);
    w.connection_id = id;
    w.version = NET_PROTOCOL_VERSION;
    long sent = s->stats.sent;
    answer_stranger(s, from, w, length);
    // The welcome went through the stranger's bucket, so an unchanged sent counter means it was
    // suppressed. No slot is taken for a hello that got no answer.
    if (s->stats.sent == sent) return;   // over its rate: no slot
    *slot = Slot{};
    slot->state = SLOT_WELCOMED;
    slot->addr = from;
    slot->connection_id = id;
    slot->nonce = m.nonce;
    slot->password_given = m.password;
    slot->last_heard = s->now;
    slot->rate_time = s->now;
    slot->rate_tokens = SOURCE_RATE;
    slot->chat_time = s->now;
    // Chat starts with the full five-line allowance that handle_item caps it at.
    slot->chat_tokens = 5;
    // The first client starts the clock. The base is set so the current tick keeps its value: at
    // tick 300, the base is now − 2.34375 s.
    if (!s->clock_running) {
        s->clock_running = true;
        s->clock_base = s->now - double(s->race.tick) / 128;
    }
}

void client_info(Server* s, Slot* slot, const NetClientMessage& m)
{
    // A client info carrying another nonce belongs to an earlier connection from this address and
    // is ignored.
    if (m.nonce != slot->nonce) return;
    if (slot->state == SLOT_WELCOMED) {
        uint8_t proof[4];
        // The proof mixes the password with this connection's id, but it is compared only when the
        // server has a password.
        net_password_proof(s->config.password.c_str(), slot->connection_id, proof);
        if (!s->config.password.empty() && memcmp(proof, m.password_proof, 4) != 0) {
            NetServerMessage r = message(NET_REFUSAL);
            snprintf(r.text, sizeof r.text, "%s", REFUSE_WRONG_PASSWORD);
            // The refusal is sent directly, and the slot is cleared without drop_slot, so no
            // departure is announced for a client that never joined.
            send_message(s, slot->addr, r);
            server_log(s, "rider %d refused: wrong password", slot_index(s, slot));
            *slot = Slot{};
            return;
        }
        take_description(slot, slot_index(s, slot), m.description);
        // Setting TRACK_SENT here makes the check below send the track on this first client info
        // as well as on repeats.
        slot->state = SLOT_TRACK_SENT;
        server_log(s, "%s (rider %d, #%s, %s) joined", slot->name.c_str(), slot_index(s, slot), slot->number.c_str(),
                   slot->bike.c_str());
        tell_everyone(s, slot->name + " joined the server", slot);
    }
    // The track again for a repeated client info (the client waits for it in its identifying state).
    if (slot->state == SLOT_TRACK_SENT) send_track(s, slot, s->race.id);
}

void handle_item(Server* s, Slot* slot, const NetItem& item)
{
    // Items that failed to decode are ignored.
    if (!item.ok) return;
    int index = slot_index(s, slot);
    switch (item.type) {
    case NET_ITEM_DESCRIPTION:
        take_description(slot, index, reinterpret_cast<const char*>(item.data));
        break;
    case NET_ITEM_TEXT: {
        // Chat has its own bucket of at most five lines, refilling at CHAT_RATE a second. A line
        // that cleans to nothing is not sent but still costs a token.
        slot->chat_tokens = std::min(5.0, slot->chat_tokens + (s->now - slot->chat_time) * CHAT_RATE);
        slot->chat_time = s->now;
        if (slot->chat_tokens < 1) {
            queue_text(s, slot, NET_ITEM_TEXT, "Chat dropped: one line a second");
            break;
        }
        slot->chat_tokens -= 1;
        std::string text = clean_text(reinterpret_cast<const char*>(item.data), CHAT_MAX, false);
        if (text.empty()) break;
        server_log(s, "chat %s: %s", slot->name.c_str(), text.c_str());
        tell_everyone(s, slot->name + ": " + text);
        break;
    }
    case NET_ITEM_GATES: {
        // Gates count only for the current race and only from a client holding a start position in
        // it.
        if (item.race_id != s->race.id || slot->entry_race != s->race.id || slot->entry == NET_NO_CLIENT) break;
        Racer& r = s->race.racers[index];
        // race_gate_report decides whether the report counts. The others are sent the time the
        // server recorded (gate_times.back()), not the client's tick.
        if (!race_gate_report(s, index, item.gate, item.gate_tick)) break;
        NetItem out;
        memset(&out, 0, sizeof out);
        out.type = NET_ITEM_GATES;
        out.race_id = s->race.id;
        out.gate_count = 1;
        out.gates[0] = NetGateTime{index, item.gate, r.gate_times.back()};
        // Clients not yet welcomed to this race are skipped; they get all gates in the catch-up of
        // welcome_to_race.
        for (Slot& other : s->slots)
            if (&other != slot && other.state != SLOT_FREE && other.welcomed_to_race) queue_item(s, &other, out);
        break;
    }
    case NET_ITEM_COMMAND:
        // File uploads are not taken.
        if (item.command.kind == NET_CMD_SENDFILE) queue_text(s, slot, NET_ITEM_COMMAND, "senddenied");
        break;
    case NET_ITEM_EROSION: {
        // Erosion is taken only when erode is on, for the current race, and before the race ends.
        if (item.race_id != s->race.id || s->config.erode <= 0 || s->race.over) break;
        // Past the log cap, erosion is neither logged nor relayed, so late joiners and current
        // clients stay in step.
        if (int(s->race.erosion_log.size()) >= SERVER_EROSION_LOG_MAX) break;
        ErosionRecord e;
        e.packet.assign(item.data, item.data + item.length);
        s->race.erosion_log.push_back(std::move(e));
        NetItem out;
        memset(&out, 0, sizeof out);
        out.type = NET_ITEM_EROSION;
        out.race_id = s->race.id;
        out.length = item.length;
        memcpy(out.data, item.data, size_t(item.length));
        // Unlike gates, erosion is sent back to its sender too, so every client applies the same
        // accepted sequence.
        for (Slot& other : s->slots)
            if (other.state != SLOT_FREE && other.welcomed_to_race) queue_item(s, &other, out);
        break;
    }
    default:
        break;
    }
}

void reliable(Server* s, Slot* slot, const NetClientMessage& m, const uint8_t* data, size_t length)
{
    // Every reliable datagram is acknowledged, duplicates and early ones included, so the client
    // stops resending it.
    NetServerMessage ack = message(NET_RELIABLE_ACK);
    ack.sequence = m.sequence;
    send_message(s, slot->addr, ack);
    // Items belong to a client that has identified itself.
    if (slot->state == SLOT_WELCOMED) return;
    if (m.sequence < slot->in_expected) return;   // a duplicate
    if (m.sequence > slot->in_expected) {
        // Early items wait in a list sorted by sequence. Duplicates and items beyond the cap are
        // dropped, and the client resends them later.
        if (int(slot->in.size()) >= SERVER_IN_QUEUE_MAX) return;
        auto at = std::lower_bound(slot->in.begin(), slot->in.end(), m.sequence,
                                   [](const ReliablePacket& p, uint32_t q) { return p.sequence < q; });
        if (at != slot->in.end() && at->sequence == m.sequence) return;
        ReliablePacket p;
        p.sequence = m.sequence;
        // The raw datagram is kept and decoded again when its turn comes.
        p.bytes.assign(data, data + length);
        slot->in.insert(at, std::move(p));
        return;
    }
    int index = slot_index(s, slot);
    // For example, with 7 expected and 9 then 8 waiting: 7 is handled, then 8 and 9 are drained,
    // and 10 is expected.
    slot->in_expected++;
    handle_item(s, slot, m.item);
    // Waiting packets whose turn has come (the slot may have gone while handling).
    NetClientMessage queued;
    // handle_item can drop the slot, for example when a queue overflows, so the slot's state is
    // checked through the array on each step.
    while (s->slots[index].state != SLOT_FREE && !slot->in.empty() && slot->in.front().sequence == slot->in_expected) {
        ReliablePacket p = std::move(slot->in.front());
        slot->in.erase(slot->in.begin());
        slot->in_expected++;
        if (net_decode_client(p.bytes.data(), p.bytes.size(), &queued)) handle_item(s, slot, queued.item);
    }
}

// A state message: the rider's snapshot for the others.
void state(Server* s, Slot* slot, const NetClientMessage& m)
{
    int index = slot_index(s, slot);
    Racer& r = s->race.racers[index];
    // Any state message makes the slot racing and triggers the per-race welcome, watchers
    // included.
    slot->state = SLOT_RACING;
    welcome_to_race(s, slot);
    // The client's tick is kept to be echoed once in the next relay.
    if (m.client_tick != 0) slot->echo = m.client_tick;
    // Ping is in ticks: at tick 1000, an echoed server tick of 968 gives 32 (a quarter second). It
    // is capped to fit 16 bits.
    if (m.server_tick > 0 && uint32_t(m.server_tick) <= s->race.tick)
        slot->ping = int(std::min<uint32_t>(0xffff, s->race.tick - uint32_t(m.server_tick)));
    if (slot->entry_race != s->race.id || slot->entry == NET_NO_CLIENT || !r.present || r.left) return;
    int64_t skew = int64_t(m.client_tick) - int64_t(s->race.tick);
    // Snapshots whose tick is further than SERVER_TICK_SKEW from the server's clock are ignored.
    if (skew > SERVER_TICK_SKEW || skew < -SERVER_TICK_SKEW) return;
    if (r.has_state && uint32_t(m.client_tick) <= r.snapshot_tick) return;   // older than the one we have
    r.has_state = true;
    r.snapshot = m.snapshot;
    r.snapshot_tick = uint32_t(m.client_tick);
    r.last_state_tick = s->race.tick;
    // Stamped with the next round, so relay sends each snapshot exactly once.
    r.snapshot_round = s->race.relay_round + 1;
}

// Every fourth tick: the states that arrived since the last round to every racing client, or the
// clock when there are none.
void relay(Server* s)
{
    RaceRecord& race = s->race;
    // Advancing the round first makes fresh the snapshots stored since the previous relay.
    race.relay_round++;
    std::vector<int> fresh;
    for (int i = 0; i < MAX_RIDERS; i++)
        if (race.racers[i].present && !race.racers[i].left && race.racers[i].snapshot_round == race.relay_round)
            fresh.push_back(i);
    NetServerMessage m;
    for (int c = 0; c < MAX_RIDERS; c++) {
        Slot& slot = s->slots[c];
        if (slot.state != SLOT_RACING) continue;
        memset(&m, 0, sizeof m);
        m.race_id = race.id;
        m.server_tick = race.tick;
        m.echo = slot.echo;
        // The echo goes out once, in the first datagram to this client, and is then cleared.
        slot.echo = 0;
        bool sent = false;
        m.type = NET_STATES;
        for (int i : fresh) {
            // A client is never sent its own state.
            if (i == c) continue;
            const Racer& r = race.racers[i];
            NetStateRecord& rec = m.states[m.state_count++];
            rec.rider = i;
            rec.ping = s->slots[i].ping;
            rec.tick = r.snapshot_tick;
            rec.snapshot = r.snapshot;
            // A full batch is sent at once and the next starts empty, with no echo.
            if (m.state_count == NET_STATES_MAX) {
                send_message(s, slot.addr, m);
                sent = true;
                m.state_count = 0;
                m.echo = 0;
            }
        }
        // A client that got no states at all receives a clock message instead, so every racing
        // client hears from the server every fourth tick.
        if (m.state_count > 0 || !sent) {
            if (m.state_count == 0) m.type = NET_CLOCK;
            send_message(s, slot.addr, m);
        }
    }
}

void handle(Server* s, Slot* slot, const NetClientMessage& m, const uint8_t* data, size_t length)
{
    RaceRecord& race = s->race;
    // Until its client info is accepted, a slot may only send client info, acknowledgments,
    // restart messages and disconnects.
    bool identified = slot->state != SLOT_WELCOMED;
    switch (m.type) {
    case NET_CLIENT_INFO:
        client_info(s, slot, m);
        break;
    case NET_TRACK_ACK:
    case NET_BIKE_ACK:
        if (!identified) break;
        if (m.race_id != race.id) {
            // A client still in a race that has ended: let it through to the restart.
            send_entry(s, slot, m.race_id, NET_NO_CLIENT);
            break;
        }
        if (slot->state == SLOT_TRACK_SENT || slot->state == SLOT_RIDERS_SENT || slot->state == SLOT_RESTARTING)
            send_riders_or_entry(s, slot, m.type == NET_TRACK_ACK ? NET_NO_CLIENT : m.last_rider);
        break;
    case NET_WAITING:
    case NET_STATE:
        if (!identified) break;
        if (m.race_id != race.id) {
            NetServerMessage r = message(NET_RESTART);
            r.race_id = race.id;
            slot->state = SLOT_RESTARTING;
            slot->next_resend = s->now + SERVER_RETRANSMIT;
            send_message(s, slot->addr, r);
            break;
        }
        // A client that has not yet received its entry for this race cannot race or watch in it.
        if (slot->entry_race != race.id) break;   // no entry sent for this race yet
        if (m.type == NET_STATE) {
            state(s, slot, m);
        } else {
            slot->state = SLOT_RACING;
            welcome_to_race(s, slot);
            // A waiting client has no state to relay, so it gets the clock directly.
            NetServerMessage c = message(NET_CLOCK);
            c.race_id = race.id;
            c.server_tick = race.tick;
            send_message(s, slot->addr, c);
        }
        break;
    case NET_RESTART_ACK:
        if (slot->state != SLOT_RESTARTING && slot->state != SLOT_TRACK_SENT) break;
        // The track of the race the client took (the current one; an older id leads on to a restart).
        slot->state = SLOT_TRACK_SENT;
        send_track(s, slot, m.race_id == race.id || m.race_id <= 0 ? race.id : m.race_id);
        break;
    case NET_RESTART_REQUEST: {
        if (slot->state != SLOT_RACING || slot->restart_requested) break;
        slot->restart_requested = true;
        int racing = 0, asking = 0;
        for (const Slot& other : s->slots) {
            racing += other.state == SLOT_RACING;
            asking += other.state == SLOT_RACING && other.restart_requested;
        }
        server_log(s, "%s asks for a restart (%d of %d)", slot->name.c_str(), asking, racing);
        // A strict majority of racing clients is needed: with 5 racing, 3 asking gives 6 > 5,
        // while 2 gives 4, which is not enough. No results are written for a voted restart.
        if (2 * asking > racing && !race.over) {
            tell_everyone(s, "Restart voted");
            race.over = true;
            // restart_at set to now makes server_update restart on its next call.
            race.restart_at = s->now;
        }
        break;
    }
    case NET_DISCONNECT:
        drop_slot(s, slot, "disconnected", true);
        break;
    case NET_RELIABLE:
        if (identified) reliable(s, slot, m, data, length);
        break;
    case NET_RELIABLE_ACK:
        // Acknowledgments are taken in any state, since the server may have queued items before
        // identification completes.
        acknowledged(slot, m.sequence, s);
        break;
    default:
        break;
    }
}

}  // namespace

void server_log(Server* s, const char* format, ...)
{
    if (!s->log) return;
    // Time stamps are in UTC.
    char stamp[32];
    time_t t = time(nullptr);
    struct tm tm;
    gmtime_r(&t, &tm);
    strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    fprintf(s->log, "[%s] ", stamp);
    va_list ap;
    va_start(ap, format);
    vfprintf(s->log, format, ap);
    va_end(ap);
    fputc('\n', s->log);
    // Flushed on each line so the log appears as it happens even when standard output is a file or
    // pipe.
    fflush(s->log);
}

bool server_start(Server* s, double now, uint32_t seed)
{
    s->now = now;
    s->random.seed(seed);
    if (s->config.tracks.empty() || !s->load_track) return false;
    if (!s->load_track(s->config.tracks[0].c_str(), &s->track)) return false;
    s->race.track = 0;
    // new_race adds one, so seed 123456 gives 456000 here and a first race id of 456001.
    s->race.id = int32_t(seed % 1000) * 1000;   // a fresh range of race ids for every server run
    new_race(s, false);
    // The clock waits for the first hello.
    s->clock_running = false;
    return true;
}

void server_receive(Server* s, const NetAddr& from, const uint8_t* data, size_t length, double now)
{
    s->now = now;
    s->stats.received++;
    NetClientMessage m;
    if (!net_decode_client(data, length, &m)) {
        s->stats.ignored++;
        return;
    }
    // Clipped after decoding: the length only bounds how large the stranger answers may be and how
    // much of a reliable datagram is stored.
    if (length > size_t(NET_DATAGRAM_MAX)) length = NET_DATAGRAM_MAX;
    if (m.type == NET_HELLO) {
        hello(s, from, m, length);
        return;
    }
    // Everything else must come from the slot's address with its connection id.
    int index = m.client_index;
    Slot* slot = index >= 0 && index < MAX_RIDERS ? &s->slots[index] : nullptr;
    // Index, address and connection id must all match. Anything else is counted and ignored, and
    // it costs the real slot no rate tokens.
    if (!slot || slot->state == SLOT_FREE || !(slot->addr == from) || slot->connection_id != m.connection_id) {
        // A client that lost its slot keeps saying goodbye until it hears it is gone.
        if (m.type == NET_DISCONNECT) answer_stranger(s, from, message(NET_DISCONNECTED), length);
        s->stats.ignored++;
        return;
    }
    if (!take_token(s, slot)) {
        s->stats.rate_limited++;
        return;
    }
    // Only accepted datagrams keep a slot from timing out.
    slot->last_heard = now;
    handle(s, slot, m, data, length);
}

void server_update(Server* s, double now)
{
    s->now = now;
    RaceRecord& race = s->race;
    // The clock runs while anybody is connected.
    // Nobody left after the drop: a fresh race waits for the next client.
    if (server_client_count(s) == 0 && s->clock_running) {
        s->clock_running = false;
        // If the race had begun or ended, a fresh race on the same track is set up, so the next
        // client starts before a gate drop.
        if (race.tick >= race.drop_tick || race.over) {
            new_race(s, false);
            race.tick = 0;
        }
    }
    if (s->clock_running) {
        double target = (now - s->clock_base) * 128;
        // At most a second of ticks at once; a longer stall moves the base instead.
        if (target - race.tick > 128) {
            s->clock_base = now - (race.tick + 128) / 128.0;
            target = race.tick + 128;
        }
        while (race.tick + 1 <= target) {
            race.tick++;
            if (race.tick == race.drop_tick) server_log(s, "race %d: the gate drops", int(race.id));
            // Relaying every fourth tick gives 32 rounds a second.
            if (race.tick % 4 == 0) relay(s);
        }
    }
    // Retransmits and timeouts.
    for (Slot& slot : s->slots) {
        if (slot.state == SLOT_FREE) continue;
        if (now - slot.last_heard >= SERVER_TIMEOUT) {
            // A timed-out client is still sent a disconnect, in case only its own messages were
            // being lost.
            drop_slot(s, &slot, "timed out", true);
            continue;
        }
        // A client that only listens (a watcher sends no states) is asked for an acknowledgment: an
        // item of no type, which clients acknowledge and ignore.
        if (slot.out.empty() && now - slot.last_heard >= SERVER_KEEPALIVE) queue_item(s, &slot, text_item(0, ""));
        if (!slot.out.empty() && now >= slot.out.front().next_send) {
            ReliablePacket& head = slot.out.front();
            send_bytes(s, slot.addr, head.bytes.data(), int(head.bytes.size()));
            head.next_send = now + SERVER_RETRANSMIT;
        }
        // The restart until it is acknowledged: a watcher has nothing else to answer.
        if (slot.state == SLOT_RESTARTING && now >= slot.next_resend) {
            NetServerMessage r = message(NET_RESTART);
            r.race_id = race.id;
            send_message(s, slot.addr, r);
            slot.next_resend = now + SERVER_RETRANSMIT;
        }
    }
    // The race's end and the restart after the pause.
    if (!race.over && s->clock_running && race_check_over(s)) {
        write_results(s);
        race.restart_at = now + s->config.pause_seconds;
    }
    // This covers both a finished race after the pause and a voted restart, whose restart_at is
    // already past.
    if (race.over && now >= race.restart_at) restart(s);
}

void server_stop(Server* s)
{
    for (Slot& slot : s->slots)
        if (slot.state != SLOT_FREE) {
            // Each client is told once, with no retransmission, and no departures are announced.
            send_message(s, slot.addr, message(NET_DISCONNECTED));
            server_log(s, "%s (rider %d) told the server stops", slot.name.c_str(), int(&slot - s->slots));
            slot = Slot{};
        }
}

int server_client_count(const Server* s)
{
    int n = 0;
    // Counts every occupied slot, whatever its state.
    for (const Slot& slot : s->slots) n += slot.state != SLOT_FREE;
    return n;
}
