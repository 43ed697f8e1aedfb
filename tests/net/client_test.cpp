// The network client against a fake race server inside the test: a UDP socket on 127.0.0.1 that
// answers with scripted datagrams. The handshake to racing, the riders and the entry, the clock,
// other riders' states, the reliable channel in order and once, gate reports, restart, disconnect,
// refusals and a connection that loses everything.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>
#include <string>

#include "content/tracklist.h"
#include "net/client.h"
#include "physics/bike.h"
#include "physics/controls.h"
#include "physics/generic_shapes.h"
#include "physics/knockout.h"
#include "platform/clock.h"
#include "physics/erosion.h"
#include "race/demo.h"
#include "race/race_fixture.h"
#include "race/snapshot.h"
#include "race/state_history.h"
#include "race/world_tick.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

// The server's side of the test: one socket, the client's address from its first datagram.
struct FakeServer {
    int fd = -1;
    int port = 0;
    sockaddr_in client{};
    bool have_client = false;

    FakeServer()
    {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t n = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
    }
    ~FakeServer() { close(fd); }
    std::string address() const { return "127.0.0.1:" + std::to_string(port); }

    // The next datagram from the client (run the client's update first), within 0.5 s.
    bool receive(NetClientMessage* m)
    {
        uint8_t bytes[2048];
        for (int i = 0; i < 50; i++) {
            socklen_t n = sizeof client;
            ssize_t got = recvfrom(fd, bytes, sizeof bytes, 0, reinterpret_cast<sockaddr*>(&client), &n);
            if (got >= 0) {
                have_client = true;
                return net_decode_client(bytes, size_t(got), m);
            }
            usleep(10000);
        }
        return false;
    }
    // Reads datagrams until one of the type comes (at most 20).
    bool receive_type(int type, NetClientMessage* m)
    {
        for (int i = 0; i < 20; i++)
            if (receive(m) && m->type == type) return true;
        return false;
    }
    void drain()
    {
        uint8_t bytes[2048];
        while (recv(fd, bytes, sizeof bytes, 0) >= 0) {}
    }
    void send(const NetServerMessage& m)
    {
        uint8_t out[NET_DATAGRAM_MAX];
        int n = net_encode_server(m, out);
        ASSERT_GT(n, 0);
        ASSERT_TRUE(have_client);
        sendto(fd, out, size_t(n), 0, reinterpret_cast<const sockaddr*>(&client), sizeof client);
        usleep(2000);
    }
};

NetServerMessage& server_message(int type, int32_t race_id = 1)
{
    static NetServerMessage m;
    m = NetServerMessage{};
    m.type = type;
    m.race_id = race_id;
    return m;
}

void reliable(FakeServer& s, uint32_t sequence, int item_type, const char* text)
{
    NetServerMessage& m = server_message(NET_RELIABLE);
    m.sequence = sequence;
    m.item.type = item_type;
    m.item.length = int(strlen(text));
    memcpy(m.item.data, text, strlen(text));
    s.send(m);
}

struct NetClientTest : GameRaceTest {
    FakeServer server;
    LogCapture log;
    Digest testpad{};
    NetHooks saved_hooks = net_hooks;
    ControlOptions saved_controls = control_options;
    int saved_shapes = generic_shapes_ok;

    void SetUp() override
    {
        GameRaceTest::SetUp();
        // The track the server names, as this game has it.
        codes[0] = SLOT_ROBOT;
        ASSERT_TRUE(start("testpad"));
        testpad = track.hash;
        race_free_all();
        net_client = NetClient{};
        net_hooks = NetHooks{};
        track_list_build(0);
        generic_shapes_check();   // as start-up does: a client with altered shapes does not connect
        ASSERT_TRUE(generic_shapes_ok);
    }
    void TearDown() override
    {
        net_leave();
        net_client = NetClient{};
        net_hooks = saved_hooks;
        control_options = saved_controls;
        generic_shapes_ok = saved_shapes;
        knockout_reset();
        track_list_free();
        GameRaceTest::TearDown();
    }
    // Runs the client's update, then reads what it sent.
    bool step(NetClientMessage* m)
    {
        net_update();
        return server.receive(m);
    }
    void update(int n = 1)
    {
        for (int i = 0; i < n; i++) net_update();
    }

    // Hello, welcome, client info, track, riders 4, 2 and 7, entry, clock: racing as rider 3.
    void handshake(const char* password = "")
    {
        NetClientMessage m;
        net_connect(server.address().c_str(), password);
        ASSERT_TRUE(step(&m));
        ASSERT_EQ(m.type, NET_HELLO);
        EXPECT_EQ(m.nonce, net_client.nonce);
        EXPECT_EQ(m.password, *password != 0);

        NetServerMessage& w = server_message(NET_WELCOME);
        w.client_index = 3;
        w.connection_id = 77;
        w.version = NET_PROTOCOL_VERSION;
        server.send(w);
        ASSERT_TRUE(step(&m));
        ASSERT_EQ(m.type, NET_CLIENT_INFO);
        EXPECT_EQ(m.client_index, 3);
        EXPECT_EQ(m.connection_id, 77);
        uint8_t proof[4];
        net_password_proof(password, 77, proof);
        EXPECT_EQ(memcmp(proof, m.password_proof, 4), 0);
        EXPECT_NE(std::string(m.description).find('\n'), std::string::npos) << "model, number and name";

        NetServerMessage& t = server_message(NET_TRACK);
        t.laps = 2;
        t.drop_tick = 400;
        t.track_digest = testpad;
        snprintf(t.text, sizeof t.text, "testpad");
        server.send(t);
        ASSERT_TRUE(step(&m));
        EXPECT_EQ(m.type, NET_TRACK_ACK);
        EXPECT_EQ(net_client.state, NET_TRACK_KNOWN);

        for (int rider : {4, 2, 7}) {
            NetServerMessage& r = server_message(NET_RIDER);
            r.rider = rider;
            snprintf(r.text, sizeof r.text, "yz250f(2017)\n%d\nRider %d", 10 + rider, rider);
            server.send(r);
        }
        ASSERT_TRUE(step(&m));
        EXPECT_EQ(m.type, NET_BIKE_ACK);
        EXPECT_EQ(m.last_rider, 7);

        NetServerMessage& e = server_message(NET_ENTRY);
        e.entry = 0;
        snprintf(e.text, sizeof e.text, "yz250f(2017)\n33\nMe");
        server.send(e);
        ASSERT_TRUE(step(&m));
        EXPECT_EQ(m.type, NET_WAITING);
        EXPECT_EQ(net_client.state, NET_WAITING_CLOCK);

        NetServerMessage& k = server_message(NET_CLOCK);
        k.server_tick = 50;
        server.send(k);
        update();
        ASSERT_EQ(net_client.state, NET_RACING);
    }
};

TEST_F(NetClientTest, TheHandshakeSetsUpTheServersRaceAndStatesFlowBothWays)
{
    handshake("secret");
    // Riders 4 and 7 race as remote players; 2 came after 4 and was dropped; we are rider 3.
    EXPECT_EQ(rider_table[3].kind, RIDER_HUMAN);
    ASSERT_NE(rider_table[3].bike, nullptr);
    EXPECT_STREQ(rider_table[3].identity.number, "33");
    for (int r : {4, 7}) {
        ASSERT_NE(rider_table[r].bike, nullptr) << r;
        EXPECT_EQ(rider_table[r].kind, RIDER_REPLAYED) << r;
    }
    EXPECT_STREQ(rider_table[7].identity.name, "Rider 7");
    EXPECT_EQ(rider_table[2].bike, nullptr);
    EXPECT_TRUE(net.connected);
    EXPECT_EQ(net.local_slot, 3);
    EXPECT_EQ(race.gate_drop_step, 400);
    EXPECT_EQ(race.race_step, 50) << "the clock jumps to the server's";
    EXPECT_NE(log.text().find("2 laps\n"), std::string::npos);

    // Our state goes out on every fourth step, with our step for the server to echo.
    server.drain();
    NetClientMessage m;
    race.race_step = 52;
    ASSERT_TRUE(server.receive_type(NET_STATE, (net_update(), &m)));
    EXPECT_EQ(m.client_tick, 52);
    EXPECT_EQ(m.race_id, 1);

    // Another rider's state lands in its history; an older one than applied is ignored.
    NetServerMessage& st = server_message(NET_STATES);
    st.server_tick = 60;
    st.echo = 44;
    st.state_count = 1;
    st.states[0] = {4, 3, 58, encode_snapshot(rider_table[4].bike, track.terrain)};
    server.send(st);
    update();
    EXPECT_EQ(history_newest_step(4), 58);
    EXPECT_EQ(net_client.ping, race.race_step - 44);
    st.states[0].tick = 57;
    server.send(st);
    update();
    EXPECT_EQ(history_newest_step(4), 58);
    int ping = 0, server_step = 0;
    EXPECT_TRUE(net_ping(&ping, &server_step));
    EXPECT_GE(server_step, 60);
}

TEST_F(NetClientTest, ReliableItemsRunInOrderOnceAndAreAlwaysAcknowledged)
{
    handshake();
    server.drain();
    reliable(server, 0, NET_ITEM_TEXT, "Welcome to the test server");
    reliable(server, 2, NET_ITEM_COMMAND, "off_course_bias 4.5");   // early: waits for 1
    update();
    EXPECT_NE(log.text().find("Welcome to the test server\n"), std::string::npos);
    EXPECT_FLOAT_EQ(net.off_course_bias, 10.0f);
    reliable(server, 1, NET_ITEM_COMMAND, "knockout 100 200");
    update();
    EXPECT_FLOAT_EQ(net.off_course_bias, 4.5f) << "2 ran right after 1";
    int expected[KNOCKOUT_ENTRIES];
    for (int i = 0; i < KNOCKOUT_ENTRIES; i++) expected[i] = i == 0 ? 100 : 200;
    EXPECT_EQ(memcmp(knockout, expected, sizeof expected), 0);
    // A duplicate is acknowledged again and not run again.
    reliable(server, 0, NET_ITEM_TEXT, "Welcome to the test server");
    reliable(server, 3, NET_ITEM_COMMAND, "erode nonsense");
    reliable(server, 4, NET_ITEM_COMMAND, "no_arcade");
    update();
    std::string text = log.text();
    size_t first = text.find("Welcome to the test server\n");
    EXPECT_EQ(text.find("Welcome to the test server\n", first + 1), std::string::npos);
    EXPECT_NE(text.find("Malformed erode command received\n"), std::string::npos);
    EXPECT_TRUE(control_options.no_arcade);
    EXPECT_FALSE(rider_table[3].bike->setup.arcade);
    std::vector<uint32_t> acked;
    NetClientMessage m;
    while (server.receive(&m))
        if (m.type == NET_RELIABLE_ACK) acked.push_back(m.sequence);
    EXPECT_EQ(acked, (std::vector<uint32_t>{0, 2, 1, 0, 3, 4}));
}

TEST_F(NetClientTest, GateReportsAndChatGoOutOneAtATimeUntilAcknowledged)
{
    handshake();
    server.drain();
    ASSERT_TRUE(net_send_chat("hello all"));
    Bike* bike = rider_table[3].bike;
    growlist_push(&bike->gate_times, 420);
    bike->gate_progress = 1;
    NetClientMessage m;
    ASSERT_TRUE(server.receive_type(NET_RELIABLE, (net_update(), &m)));
    EXPECT_EQ(m.sequence, 0u);
    EXPECT_EQ(m.item.type, NET_ITEM_TEXT);
    EXPECT_STREQ(reinterpret_cast<const char*>(m.item.data), "hello all");
    // Unacknowledged, the chat goes again after half a second, and the gate report waits behind it.
    server.drain();
    double until = padl_time_seconds() + 0.7;
    bool again = false;
    while (padl_time_seconds() < until && !again) {
        net_update();
        while (server.receive(&m))
            if (m.type == NET_RELIABLE) {
                EXPECT_EQ(m.sequence, 0u);
                again = true;
            }
    }
    EXPECT_TRUE(again);
    NetServerMessage& ack = server_message(NET_RELIABLE_ACK);
    ack.sequence = 0;
    server.send(ack);
    ASSERT_TRUE(server.receive_type(NET_RELIABLE, (net_update(), &m)));
    EXPECT_EQ(m.sequence, 1u);
    EXPECT_EQ(m.item.type, NET_ITEM_GATES);
    EXPECT_EQ(m.item.gate, 0);
    EXPECT_EQ(m.item.gate_tick, 420);
}

TEST_F(NetClientTest, ADemoRecordedOnlineHoldsTheServersTextAndTheEchoedErosion)
{
    handshake();
    TempDir out;
    const std::string file = out / "online.lmdemo";
    ASSERT_EQ(demo_record_to(file.c_str()), 1);
    // Our own wheels' packet goes to the server, not into the demo; the server's echo of another
    // rider's does, and so does its text.
    uint8_t ours[EROSION_PACKET_HEADER] = {1, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 9, 9, 9, 9, 9, 9, 0, 0};
    uint8_t echoed[EROSION_PACKET_HEADER] = {1, 0xa1, 0xb2, 0xc3, 0xd4, 0xe5, 0xf6, 0x17, 0x28, 7, 7, 7, 7, 7, 7, 0, 0};
    net_erosion_publish(ours, int(sizeof ours));
    NetServerMessage& m = server_message(NET_RELIABLE);
    m.sequence = 0;
    m.item.type = NET_ITEM_EROSION;
    m.item.race_id = 1;
    m.item.length = int(sizeof echoed);
    memcpy(m.item.data, echoed, sizeof echoed);
    server.send(m);
    reliable(server, 1, NET_ITEM_TEXT, "Track closes in five minutes");
    update(2);
    demo_finish_recording();
    std::string bytes = read_file(file);
    auto holds = [&bytes](const uint8_t* p, size_t n) { return bytes.find(std::string(reinterpret_cast<const char*>(p), n)) != std::string::npos; };
    EXPECT_TRUE(holds(echoed, sizeof echoed));
    EXPECT_FALSE(holds(ours, sizeof ours));
    EXPECT_NE(bytes.find("Track closes in five minutes"), std::string::npos);
    // And ours went out as the first reliable item.
    NetClientMessage sent;
    bool found = false;
    while (!found && server.receive(&sent))
        found = sent.type == NET_RELIABLE && sent.item.type == NET_ITEM_EROSION;
    ASSERT_TRUE(found);
    EXPECT_EQ(memcmp(sent.item.data, ours, sizeof ours), 0);
}

TEST_F(NetClientTest, RestartAndDisconnectFollowTheServer)
{
    handshake();
    NetClientMessage m;
    server.send(server_message(NET_RESTART, 1));   // not a newer race: ignored
    update();
    EXPECT_EQ(net_client.state, NET_RACING);
    server.send(server_message(NET_RESTART, 2));
    server.drain();
    ASSERT_TRUE(server.receive_type(NET_RESTART_ACK, (net_update(), &m)));
    EXPECT_EQ(m.race_id, 2);
    EXPECT_EQ(net_client.state, NET_RESTARTING);

    net_disconnect();
    ASSERT_TRUE(server.receive_type(NET_DISCONNECT, (net_update(), &m)));
    EXPECT_EQ(net_client.state, NET_LEAVING);
    server.send(server_message(NET_DISCONNECTED));
    update();
    EXPECT_FALSE(net_active());
    EXPECT_FALSE(net.connected);
    EXPECT_NE(log.text().find("Disconnected\n"), std::string::npos);
}

TEST_F(NetClientTest, RefusalsAndABadTrackEndInLeaving)
{
    struct Case {
        int version;
        const char* track;
        const char* says;
    } cases[] = {
        {5, "testpad", "Server version does not match client version"},
        {7, "testpad", "Server version does not match client version"},
        {6, "nowhere", "Can't find track 'nowhere'"},
    };
    for (const Case& k : cases) {
        net_client = NetClient{};
        NetClientMessage m;
        net_connect(server.address().c_str(), "");
        ASSERT_TRUE(step(&m));
        NetServerMessage& w = server_message(NET_WELCOME);
        w.client_index = 1;
        w.version = k.version;
        server.send(w);
        // A second welcome changes nothing once one was taken.
        w.client_index = 9;
        server.send(w);
        update();
        if (k.version == NET_PROTOCOL_VERSION) {
            EXPECT_EQ(net_client.client_index, 1);
            NetServerMessage& t = server_message(NET_TRACK);
            snprintf(t.text, sizeof t.text, "%s", k.track);
            server.send(t);
            update();
        }
        EXPECT_EQ(net_client.state, NET_LEAVING) << k.says;
        EXPECT_NE(log.text().find(k.says), std::string::npos) << k.says;
        net_leave();
        server.drain();
    }
}

TEST_F(NetClientTest, WithEverythingLostTheClientKeepsSayingHello)
{
    net_client.fake_loss = 100;
    NetClientMessage m;
    net_connect(server.address().c_str(), "");
    ASSERT_TRUE(step(&m));
    NetServerMessage& w = server_message(NET_WELCOME);
    w.client_index = 1;
    w.version = NET_PROTOCOL_VERSION;
    int hellos = 1;
    double until = padl_time_seconds() + 1.3;
    while (padl_time_seconds() < until) {
        server.send(w);
        net_update();
        while (server.receive(&m)) hellos += m.type == NET_HELLO;
    }
    EXPECT_EQ(net_client.state, NET_CONTACTING);
    EXPECT_EQ(hellos, 2) << "once a second";
}

}  // namespace

namespace {

// A rider on another machine, as the client sees it: a weaving ride recorded on its own world (the
// sender), its snapshots sent every fourth step, arriving 8 to 12 steps later in a jittered order,
// drawn here by the world tick. Where it is drawn, against where the sender had it at the same step.
struct RemoteRider : GameRaceTest {
    NetClient saved_client = net_client;
    void TearDown() override
    {
        GameRaceTest::TearDown();
        net_client = NetClient{};
    }
};

TEST_F(RemoteRider, IsDrawnWhereTheSenderWas)
{
    constexpr int STEPS = 128 * 12, DROP = 16;
    std::vector<std::array<double, 3>> truth(STEPS);
    std::vector<RiderSnapshot> sent(STEPS);
    codes[0] = SLOT_HUMAN;
    ASSERT_TRUE(start("testpad", DROP));
    RiderIdentity sender = rider_table[0].identity;
    rider_table[0].bike->setup.arcade = true;
    for (int s = 0; s < STEPS; s++) {
        // Away from the gate, weaving: speed, turns and the lean that goes with them.
        Controls c{};
        c.throttle = s > DROP ? 0.8f : 0;
        c.steering = 0.25f * float(std::sin(s * SIM_STEP * 1.3));
        apply_controls(rider_table[0].bike, c);
        world_tick();
        sent[size_t(s)] = encode_snapshot(rider_table[0].bike, track.terrain);
        snapshot_frame_position(sent[size_t(s)], track.terrain, truth[size_t(s)].data());
    }
    race_free_all();
    double travelled = std::hypot(truth.back()[0] - truth[DROP][0], truth.back()[2] - truth[DROP][2]);
    ASSERT_GT(travelled, 100) << "the sender rode off";

    // The receiver: the player at slot 1, the sender's rider as a remote player at slot 0.
    net_client = NetClient{};
    net_client.has_identity[0] = true;
    net_client.identities[0] = sender;
    net.connected = true;
    net.local_slot = 1;
    net.race_slot = 1;
    codes[0] = SLOT_NETWORK;
    codes[1] = SLOT_HUMAN;
    ASSERT_TRUE(start("testpad", DROP));
    ASSERT_EQ(rider_table[0].kind, RIDER_REPLAYED);
    uint32_t jitter = 12345;
    std::vector<std::pair<int, int>> in_flight;   // arrival step, sent step
    double sum = 0, worst = 0;
    int measured = 0;
    for (int s = 0; s < STEPS; s++) {
        if (s % 4 == 0) {
            jitter = jitter * 1103515245u + 12345u;
            in_flight.push_back({s + 8 + int((jitter >> 16) % 5), s});
        }
        for (auto it = in_flight.begin(); it != in_flight.end();)
            if (it->first <= s) {
                add_state_to_history(0, sent[size_t(it->second)], it->second);
                rider_table[0].last_update_step = std::max(rider_table[0].last_update_step, it->second);
                it = in_flight.erase(it);
            } else {
                ++it;
            }
        world_tick();
        if (s < DROP + 128) continue;   // from a second after the drop, at speed
        double at[3];
        snapshot_frame_position(encode_snapshot(rider_table[0].bike, track.terrain), track.terrain, at);
        double error = std::hypot(at[0] - truth[size_t(s)][0], at[1] - truth[size_t(s)][1], at[2] - truth[size_t(s)][2]);
        sum += error;
        worst = std::max(worst, error);
        measured++;
    }
    double mean = sum / measured;
    RecordProperty("mean_error_ft", std::to_string(mean));
    RecordProperty("worst_error_ft", std::to_string(worst));
    printf("remote rider at %.1f mph on average, drawn %.2f ft from the sender's position on average, %.2f ft at worst\n",
           travelled / ((STEPS - DROP) * SIM_STEP) * 3600 / 5280, mean, worst);
    EXPECT_LT(mean, 2.0);
    EXPECT_LT(worst, 8.0);
}

}  // namespace
