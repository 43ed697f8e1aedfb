/*
 * Drives a scripted client through the server's protocol by hand. client_step drains every waiting
 * datagram, decodes it and lets receive update the TestClient. It then has handshake send whatever
 * the current state calls for, and resends the head of the reliable queue. receive moves the state
 * forward on welcome, track, rider, entry, clock and restart messages. handshake answers each
 * state and repeats the answer every HANDSHAKE_RESEND seconds until the server's next message
 * moves it on. The process helpers fork a tool through the shell, read its port from its output
 * and stop it with a signal, escalating to SIGKILL.
 */
#include "tools/server_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "support/temp_dir.h"

namespace {

constexpr double HANDSHAKE_RESEND = 0.2;   // s: the tests' clients repeat faster than the game's

// Encodes m and sends it to the server; nothing goes out when encoding yields no bytes or the
// client is silent, so a silent client drops every outgoing message here.
void send_client(TestClient* c, const NetClientMessage& m)
{
    uint8_t out[NET_DATAGRAM_MAX];
    int n = net_encode_client(m, out);
    if (n > 0 && !c->silent)
        sendto(c->fd, out, size_t(n), 0, reinterpret_cast<const sockaddr*>(&c->server), sizeof c->server);
}

// Every outgoing message starts from this zeroed message of the given type, stamped with the
// client's index, connection id and race id.
NetClientMessage head(const TestClient* c, int type)
{
    NetClientMessage m;
    memset(&m, 0, sizeof m);
    m.type = type;
    m.client_index = c->client_index;
    m.connection_id = c->connection_id;
    m.race_id = c->race_id;
    return m;
}

void handle_item(TestClient* c, const NetItem& item) { c->items.push_back(item); }

// Every reliable message is acknowledged, even a duplicate or early one, so the server can stop
// resending it. Sequences below in_expected were already delivered and are dropped, and later ones
// wait in early. Example: with in_expected 4, receiving 6 holds it, then receiving 5 delivers 5,
// the loop finds 6 in early and delivers it, and in_expected ends at 7.
void reliable(TestClient* c, const NetServerMessage& m)
{
    NetClientMessage ack = head(c, NET_RELIABLE_ACK);
    ack.sequence = m.sequence;
    send_client(c, ack);
    if (m.sequence < c->in_expected) return;
    if (m.sequence > c->in_expected) {
        c->early.emplace(m.sequence, m.item);
        return;
    }
    c->in_expected++;
    handle_item(c, m.item);
    for (auto it = c->early.find(c->in_expected); it != c->early.end(); it = c->early.find(c->in_expected)) {
        handle_item(c, it->second);
        c->early.erase(it);
        c->in_expected++;
    }
}

// Keeps the newest server tick and the local time it arrived, for client_tick's estimate. A stored
// tick of 0 means none yet (the track message resets it), so the first one is always taken.
void clock(TestClient* c, const NetServerMessage& m, double now)
{
    if (m.server_tick > c->server_tick || c->server_tick == 0) {
        c->server_tick = m.server_tick;
        c->server_tick_time = now;
    }
    if (c->state != 11) c->state = 11;
}

// Drops any message that net_server_message_accepted refuses for the client's state, index, race
// and nonce. Setting next_send to 0 on a state change makes the next handshake answer at once
// instead of after the resend interval.
void receive(TestClient* c, const NetServerMessage& m, double now)
{
    NetClientView view{c->state, c->client_index, c->race_id, c->nonce};
    if (!net_server_message_accepted(view, m)) return;
    switch (m.type) {
    case NET_SERVER_FULL: c->full = true; break;
    case NET_WELCOME:
        c->client_index = m.client_index;
        c->connection_id = m.connection_id;
        // A welcome of another protocol version leads to state 15, where handshake sends a
        // disconnect.
        c->state = m.version == NET_PROTOCOL_VERSION ? 3 : 15;
        c->next_send = 0;
        break;
    case NET_TRACK:
        c->race_id = m.race_id;
        c->laps = m.laps;
        c->drop_tick = m.drop_tick;
        c->track_digest = m.track_digest;
        c->track_name = m.text;
        c->track_race_ids.push_back(m.race_id);
        c->state = 5;
        c->last_rider = NET_NO_CLIENT;
        c->entry = NET_NO_CLIENT;
        c->server_tick = 0;
        c->next_send = 0;
        break;
    case NET_RIDER:
        // Rider messages must come with rising indices after a track message; a repeated or older
        // one is ignored, so last_rider, which the bike ack reports, only grows.
        if (c->last_rider != NET_NO_CLIENT && m.rider <= c->last_rider) break;
        c->riders[m.rider] = m.text;
        c->last_rider = m.rider;
        c->state = 7;
        break;
    case NET_ENTRY:
        c->entry = m.entry;
        c->state = 9;
        c->next_send = 0;
        break;
    case NET_CLOCK: clock(c, m, now); break;
    case NET_STATES:
        clock(c, m, now);
        for (int i = 0; i < m.state_count; i++) {
            c->states[m.states[i].rider] = m.states[i].snapshot;
            c->state_counts[m.states[i].rider]++;
        }
        break;
    case NET_RESTART:
        c->race_id = m.race_id;
        c->state = 14;
        c->restarts++;
        c->next_send = 0;
        break;
    case NET_DISCONNECTED:
        c->disconnected = true;
        c->state = 0;
        c->client_index = NET_NO_CLIENT;
        break;
    case NET_REFUSAL:
        c->refusal = m.text;
        c->state = 15;
        break;
    case NET_RELIABLE: reliable(c, m); break;
    case NET_RELIABLE_ACK:
        if (!c->out.empty()) {
            NetClientMessage d;
            // The ack removes the head only when its sequence matches the one decoded from the
            // head's stored bytes; out_next 0 lets the next step send the new head at once.
            if (net_decode_client(c->out.front().data(), c->out.front().size(), &d) && d.sequence == m.sequence) {
                c->out.erase(c->out.begin());
                c->out_next = 0;
            }
        }
        break;
    default: break;
    }
}

// Outside state 11 this sends at most once per HANDSHAKE_RESEND seconds; in state 11 it sends on
// every step.
void handshake(TestClient* c, double now)
{
    bool racing = c->state == 11;
    if (!racing && now < c->next_send) return;
    c->next_send = now + HANDSHAKE_RESEND;
    NetClientMessage m = head(c, NET_HELLO);
    switch (c->state) {
    case 0:
        // A client that was disconnected, refused or told the server is full stops sending hellos.
        if (c->disconnected || !c->refusal.empty() || c->full) return;
        m.password = !c->password.empty();
        m.build = c->build;
        m.nonce = c->nonce;
        break;
    case 3:
        m.type = NET_CLIENT_INFO;
        m.nonce = c->nonce;
        net_password_proof(c->password.c_str(), c->connection_id, m.password_proof);
        snprintf(m.description, sizeof m.description, "yz250f(2017)|||\n%s\n%s", c->number.c_str(), c->name.c_str());
        break;
    case 5: m.type = NET_TRACK_ACK; break;
    case 7:
        m.type = NET_BIKE_ACK;
        m.last_rider = c->last_rider;
        break;
    case 9: m.type = NET_WAITING; break;
    case 11:
        // State messages go out only once the server has assigned an entry and send_states is on.
        if (!c->send_states || c->entry == NET_NO_CLIENT) return;
        m.type = NET_STATE;
        m.server_tick = int32_t(c->server_tick);
        m.client_tick = int32_t(client_tick(c, now));
        m.snapshot = c->snapshot;
        break;
    case 14: m.type = NET_RESTART_ACK; break;
    case 15:
        // In state 15 a refusal ends all sending; otherwise the disconnect repeats until the
        // server answers.
        if (!c->refusal.empty()) return;
        m.type = NET_DISCONNECT;
        break;
    default: return;
    }
    send_client(c, m);
}

}  // namespace

// Monotonic seconds, so deadlines and resend times don't move when the wall clock is changed.
double test_now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The socket is non-blocking, so client_step's recv returns at once when nothing is waiting; the
// local port is left to the system.
void client_open(TestClient* c, int port, uint32_t nonce)
{
    c->fd = socket(AF_INET, SOCK_DGRAM, 0);
    fcntl(c->fd, F_SETFL, fcntl(c->fd, F_GETFL) | O_NONBLOCK);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(c->fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    c->server.sin_family = AF_INET;
    c->server.sin_port = htons(uint16_t(port));
    c->server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    c->nonce = nonce;
}

void client_close(TestClient* c)
{
    if (c->fd >= 0) close(c->fd);
    c->fd = -1;
}

uint32_t client_tick(const TestClient* c, double now)
{
    return c->server_tick + uint32_t((now - c->server_tick_time) * 128);
}

// Reads at most 1000 datagrams per step, and a failed recv, which includes an empty queue, ends
// the loop. Datagrams that fail to decode still count in datagrams. A silent client keeps
// receiving but sends nothing.
void client_step(TestClient* c, double now)
{
    uint8_t buffer[2048];
    NetServerMessage m;
    for (int k = 0; k < 1000; k++) {
        ssize_t n = recv(c->fd, buffer, sizeof buffer, 0);
        if (n < 0) break;
        c->datagrams++;
        if (net_decode_server(buffer, size_t(n), &m)) receive(c, m, now);
    }
    if (c->silent) return;
    handshake(c, now);
    // Only the head of the reliable queue is in flight, resent every 0.5 s until its ack arrives;
    // later items wait behind it.
    if (!c->out.empty() && now >= c->out_next) {
        sendto(c->fd, c->out.front().data(), c->out.front().size(), 0, reinterpret_cast<const sockaddr*>(&c->server),
               sizeof c->server);
        c->out_next = now + 0.5;
    }
}

// The item is encoded now with the next sequence and the client's current ids, so ids that change
// later don't reach the stored bytes.
void client_queue(TestClient* c, const NetItem& item)
{
    NetClientMessage m = head(c, NET_RELIABLE);
    m.sequence = c->next_out_seq++;
    m.item = item;
    uint8_t out[NET_DATAGRAM_MAX];
    int n = net_encode_client(m, out);
    c->out.emplace_back(out, out + n);
}

// The item is zeroed first, so a text shorter than the data buffer is followed by zero bytes,
// which client_texts relies on to find its end.
void client_chat(TestClient* c, const std::string& text)
{
    NetItem item;
    memset(&item, 0, sizeof item);
    item.type = NET_ITEM_TEXT;
    item.length = int(text.size());
    memcpy(item.data, text.data(), text.size());
    client_queue(c, item);
}

void client_gate(TestClient* c, int32_t gate, int32_t tick)
{
    NetItem item;
    memset(&item, 0, sizeof item);
    item.type = NET_ITEM_GATES;
    item.race_id = c->race_id;
    item.gate = gate;
    item.gate_tick = tick;
    client_queue(c, item);
}

// Only changes the state; because next_send is 0, the next step's handshake sends the disconnect
// immediately.
void client_leave(TestClient* c)
{
    c->state = 15;
    c->next_send = 0;
}

// Sent once and unreliably, outside the handshake's resends.
void client_request_restart(TestClient* c)
{
    NetClientMessage m = head(c, NET_RESTART_REQUEST);
    m.race_id = 1;
    send_client(c, m);
}

// Each text item's data is read up to its first zero byte.
std::vector<std::string> client_texts(const TestClient* c)
{
    std::vector<std::string> texts;
    for (const NetItem& item : c->items)
        if (item.type == NET_ITEM_TEXT) texts.emplace_back(reinterpret_cast<const char*>(item.data));
    return texts;
}

// Steps every client with a fresh time, checks done, and sleeps 5 ms between passes. The last
// done() after the deadline gives a condition that became true in the final pass its chance.
bool run_clients(const std::vector<TestClient*>& clients, double seconds, const std::function<bool()>& done)
{
    double end = test_now() + seconds;
    while (test_now() < end) {
        for (TestClient* c : clients) client_step(c, test_now());
        if (done()) return true;
        usleep(5000);
    }
    return done();
}

// The shell execs env, which runs the tool, so the pid is the tool's own and signals reach it
// directly. Polls for up to 20 s, and gives up early with pid -1 if the child exits first.
bool start_listener(const std::string& tool, const std::string& args, const std::string& out_path,
                    const std::string& env, Process* p)
{
    p->out = out_path;
    std::string command = "exec env " + env + " " + std::string(LM_TOOLS_DIR) + "/" + tool + " " + args + " > " + out_path;
    p->pid = fork();
    if (p->pid == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    double end = test_now() + 20;
    while (test_now() < end) {
        std::string text = file_exists(out_path) ? read_file(out_path) : "";
        size_t at = text.find("listening on 127.0.0.1:");
        // A newline must follow, so a port still being written is not read half done.
        if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
            // A port of 0, or no digits at all, counts as a failure.
            p->port = atoi(text.c_str() + at + strlen("listening on 127.0.0.1:"));
            return p->port > 0;
        }
        int status;
        if (waitpid(p->pid, &status, WNOHANG) == p->pid) {
            p->pid = -1;
            return false;
        }
        usleep(20000);
    }
    return false;
}

// Returns the exit status, or 128 plus the signal number for a death by signal; for example
// SIGTERM (15) gives 143. A process still running at the deadline is killed with SIGKILL and
// reaped, and -1 is returned, as it is when no process was running.
int stop_process(Process* p, int signal, double seconds)
{
    if (p->pid <= 0) return -1;
    kill(p->pid, signal);
    double end = test_now() + seconds;
    while (test_now() < end) {
        int status;
        if (waitpid(p->pid, &status, WNOHANG) == p->pid) {
            p->pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        usleep(10000);
    }
    kill(p->pid, SIGKILL);
    waitpid(p->pid, nullptr, 0);
    p->pid = -1;
    return -1;
}
