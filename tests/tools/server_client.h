// A scripted race client for the server's tests, built only from the protocol's encoders and
// decoders: it walks the handshake, follows the server's clock, sends its rider's state, keeps the
// reliable channel in both directions and records everything the server sent. Plus the server and
// relay processes the tests start.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "net/protocol.h"

struct TestClient {
    int fd = -1;
    sockaddr_in server{};
    std::string name = "Tester", number = "7", password;
    int32_t build = NET_CLIENT_BUILD;
    // Connection, as the game's client keeps it.
    int state = 0;
    int client_index = NET_NO_CLIENT;
    int32_t connection_id = 0;
    uint32_t nonce = 0;
    int32_t race_id = 0;
    int last_rider = NET_NO_CLIENT;
    int entry = NET_NO_CLIENT;
    uint32_t server_tick = 0;
    double server_tick_time = 0;          // real time server_tick arrived
    double next_send = 0;
    bool send_states = true;              // in the racing state
    bool silent = false;                  // sends nothing at all (a client that died)
    RiderSnapshot snapshot{};             // sent in every state message
    // Reliable channel.
    uint32_t next_out_seq = 0, in_expected = 0;
    std::vector<std::vector<uint8_t>> out;   // head in flight
    double out_next = 0;
    std::map<uint32_t, NetItem> early;
    // What the server said.
    std::vector<NetItem> items;           // reliable items, in delivery order
    std::map<int, std::string> riders;    // rider messages: index -> description
    std::map<int, RiderSnapshot> states;  // newest state record per rider
    std::map<int, int> state_counts;      // records received per rider
    std::vector<int32_t> track_race_ids;  // every track message taken
    std::string track_name, refusal;
    Digest track_digest{};
    int32_t laps = 0, drop_tick = 0;
    bool full = false, disconnected = false;
    int restarts = 0;
    long datagrams = 0;
};

// Opens the client's socket towards 127.0.0.1:port; the hello goes with the next step.
void client_open(TestClient* c, int port, uint32_t nonce);
void client_close(TestClient* c);
// One pass: receive everything waiting, act, send what is due.
void client_step(TestClient* c, double now);
// Queues a reliable item (chat, gate report, erosion).
void client_queue(TestClient* c, const NetItem& item);
void client_chat(TestClient* c, const std::string& text);
void client_gate(TestClient* c, int32_t gate, int32_t tick);
// Sends a disconnect (the client then waits for the answer in state 15).
void client_leave(TestClient* c);
// Asks for a restart (type 13), once.
void client_request_restart(TestClient* c);
// The client's estimate of the server's tick now.
uint32_t client_tick(const TestClient* c, double now);
// The texts of the server messages (item 19) received.
std::vector<std::string> client_texts(const TestClient* c);

double test_now();
// Steps the clients every few milliseconds until done() holds or seconds pass; whether it held.
bool run_clients(const std::vector<TestClient*>& clients, double seconds, const std::function<bool()>& done);

// A program started in the background with its standard output in a file.
struct Process {
    pid_t pid = -1;
    std::string out;          // path of its standard output
    int port = 0;             // the port its first line names
};
// Starts a tool of the build with the arguments and waits (up to 20 s) for its "listening on" line.
bool start_listener(const std::string& tool, const std::string& args, const std::string& out_path,
                    const std::string& env, Process* p);
// Sends the signal and waits (up to seconds) for the exit: its status, or -1.
int stop_process(Process* p, int signal, double seconds);
