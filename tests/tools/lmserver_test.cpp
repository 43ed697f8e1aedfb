// lmserver: its start-up, the handshake and a race driven by scripted clients on 127.0.0.1, what it
// does with strangers, bad datagrams, silence and signals, a handshake through the lossy relay, and
// its race rules on their own. The fuzz seeds in fuzz/seeds/lmserver are framed client datagrams made
// here (LM_WRITE_FUZZ_SEEDS=1 rewrites them).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <tuple>

#include "lmserver/server.h"
#include "support/temp_dir.h"
#include "tools/server_client.h"

namespace {

constexpr int EROSION_SEED_BYTES = 17;   // the kind byte and the rest of an erosion packet's header

// Each test starts one lmserver on a system-chosen port in its own temporary folder and opens
// scripted clients against it. The fixture owns those clients and closes them before killing the
// server in TearDown. client() reads server.port, so it must follow start() unless a port such as
// a relay's is passed.
struct LmServer : ::testing::Test {
    TempDir dir;
    Process server;
    std::vector<std::unique_ptr<TestClient>> owned;
    uint32_t next_nonce = 1000;

    // Game data comes from the source tree's game folder, and user data goes into the temporary
    // folder.
    std::string env() const { return "LM_HOME=" + std::string(LM_GAME_DIR) + " XDG_DATA_HOME=" + dir.path + "/user"; }
    void TearDown() override
    {
        for (auto& c : owned) client_close(c.get());
        if (server.pid > 0) stop_process(&server, SIGKILL, 5);
    }
    void start(const std::string& args)
    {
        // With --port 0 the system picks a free port, which start_listener hands back in
        // server.port; the server's output goes to server.out so a failed assertion can print it.
        ASSERT_TRUE(start_listener("lmserver", "--port 0 --address 127.0.0.1 --folder " + dir / "srv" + " " + args,
                                   dir / "server.out", env(), &server))
            << log();
    }
    std::string log() const { return file_exists(dir / "server.out") ? read_file(dir / "server.out") : ""; }
    TestClient* client(const std::string& name, const std::string& number, int port = 0)
    {
        owned.push_back(std::make_unique<TestClient>());
        TestClient* c = owned.back().get();
        c->name = name;
        c->number = number;
        // Each client's snapshot is filled with its own byte, 0x11 for the first and 0x22 for the
        // second, so a state relayed to another client can be matched to its sender with memcmp.
        memset(c->snapshot.bytes, int(owned.size()) * 0x11, sizeof c->snapshot.bytes);
        // Nonces count up from 1000, so no two clients of one test share one.
        client_open(c, port ? port : server.port, next_nonce++);
        return c;
    }
    // Steps the clients until every one of them races.
    bool all_racing(const std::vector<TestClient*>& cs, double seconds = 15)
    {
        // 11 is the state a racing client reaches; run_clients gives false if not all of them
        // reach it within the seconds given.
        return run_clients(cs, seconds, [&] {
            for (TestClient* c : cs)
                if (c->state != 11) return false;
            return true;
        });
    }
    // Alice, Bob and Carol racing; all null when they do not get there.
    std::tuple<TestClient*, TestClient*, TestClient*> three_racing()
    {
        TestClient* a = client("Alice", "1");
        TestClient* b = client("Bob", "2");
        TestClient* c = client("Carol", "3");
        if (!all_racing({a, b, c})) return {nullptr, nullptr, nullptr};
        return {a, b, c};
    }
    // A number from the server's log after the text.
    int logged(const std::string& after) const
    {
        std::string text = log();
        size_t at = text.find(after);
        // atoi reads the digits right after the text, so a log holding "(first lap 3" gives 3; -1
        // means the text never appeared.
        return at == std::string::npos ? -1 : atoi(text.c_str() + at + after.size());
    }
};

bool has_text(const TestClient* c, const std::string& text)
{
    // Only a whole message that matches exactly counts, not a substring.
    for (const std::string& t : client_texts(c))
        if (t == text) return true;
    return false;
}

TEST_F(LmServer, BadStartsExitWithStatusOneAndAMessage)
{
    // The config's laps line is bad, so loading the file must fail with the same message the
    // command line gives for --laps.
    write_file(dir / "bad.cfg", "track valley\nlaps many\n");
    struct Case {
        std::string args, message;
    } cases[] = {
        {"", "Usage"},
        {"--laps 3", "--track DIR is required"},
        {"--track nowhere", "unknown track 'nowhere'"},
        {"--track valley --laps zero", "bad value 'zero' for --laps"},
        {"--track valley --max-players 161", "bad value '161' for --max-players"},
        {"--track valley --knockout", "--knockout needs 1 to 16 values"},
        {"--track valley --frobnicate 1", "unknown option '--frobnicate'"},
        {"--track valley --address nowhere.example", "bad value 'nowhere.example' for --address"},
        {"--config " + dir / "missing.cfg", "can't read"},
        {"--config " + dir / "bad.cfg", "bad value 'many' for --laps"},
    };
    for (const Case& c : cases) {
        // Each bad start runs as its own process, which must exit with status 1 and name the
        // problem on stderr.
        CommandResult r = run_command(std::string(LM_TOOLS_DIR) + "/lmserver " + c.args, env());
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    }
    // A port in use.
    start("--track valley");
    CommandResult r = run_command(std::string(LM_TOOLS_DIR) + "/lmserver --track valley --address 127.0.0.1 --port " +
                                      std::to_string(server.port),
                                  env());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("can't listen on 127.0.0.1:" + std::to_string(server.port)), std::string::npos) << r.err;
}

TEST_F(LmServer, TwoClientsRaceSeeEachOtherChatReportGatesAndRestart)
{
    // Two tracks make a rotation for the restart, one lap and a one-second pause keep the race
    // short, and --erode 0 shows up in the erode command checked below.
    start("--track valley --track arena --drop 2 --laps 1 --pause 1 --no-arcade --knockout 100 200 --erode 0 --motd Welcome");
    // The server logs the first lap's gate count, and the gate loop below reports exactly that
    // many gates.
    int first_lap = logged("(first lap ");
    ASSERT_GT(first_lap, 0) << log();
    TestClient* a = client("Alice", "11");
    ASSERT_TRUE(all_racing({a})) << log();
    TestClient* b = client("Bob", "22");
    ASSERT_TRUE(all_racing({a, b})) << log();

    // The handshake: the track, one rider message for the rider already there, start positions.
    EXPECT_EQ(a->track_name, "valley");
    EXPECT_EQ(a->laps, 1);
    // --drop 2 at 128 ticks a second gives 2 × 128 = 256, the same rate that puts the drop at tick
    // 128 in the ServerRace tests.
    EXPECT_EQ(a->drop_tick, 256);
    EXPECT_EQ(a->race_id, b->race_id);
    EXPECT_TRUE(a->riders.empty());
    ASSERT_EQ(b->riders.size(), 1u);
    EXPECT_EQ(b->riders.begin()->first, a->client_index);
    // The description holds the bike with its empty fields, then the number and the name, each on
    // its own line.
    EXPECT_EQ(b->riders.begin()->second, "yz250f(2017)||||\n11\nAlice");
    // Start positions follow the order of joining.
    EXPECT_EQ(a->entry, 0);
    EXPECT_EQ(b->entry, 1);
    EXPECT_NE(a->client_index, b->client_index);

    // Each sees the other's state, never its own.
    ASSERT_TRUE(run_clients({a, b}, 5, [&] { return a->states.count(b->client_index) && b->states.count(a->client_index); }));
    // Alice's copy of Bob's state must equal Bob's 0x22-filled snapshot byte for byte.
    EXPECT_EQ(memcmp(a->states[b->client_index].bytes, b->snapshot.bytes, SNAPSHOT_SIZE), 0);
    EXPECT_EQ(memcmp(b->states[a->client_index].bytes, a->snapshot.bytes, SNAPSHOT_SIZE), 0);
    EXPECT_EQ(a->states.count(a->client_index), 0u);

    // The server's commands, then chat with the sender's name, once each and in order, to everyone.
    auto commands = [](const TestClient* c) {
        std::vector<std::string> out;
        for (const NetItem& item : c->items)
            if (item.type == NET_ITEM_COMMAND) out.emplace_back(reinterpret_cast<const char*>(item.data));
        return out;
    };
    std::string erode = "erode " + std::to_string(a->race_id) + " 0";
    // The erode command carries the race id and the --erode value 0.
    EXPECT_EQ(commands(a), (std::vector<std::string>{"no_arcade", "knockout 100 200", erode}));
    client_chat(a, "hello there");
    // The tab must arrive as a space, as the second expected line shows.
    client_chat(a, "second\tline");
    std::vector<std::string> chat = {"Alice: hello there", "Alice: second line"};
    auto chat_of = [](const TestClient* c) {
        std::vector<std::string> out;
        for (const std::string& t : client_texts(c))
            if (t.rfind("Alice: ", 0) == 0) out.push_back(t);
        return out;
    };
    ASSERT_TRUE(run_clients({a, b}, 5, [&] { return chat_of(a).size() >= 2 && chat_of(b).size() >= 2; }));
    // Running on past the first two lines catches any duplicate or late extra line before the
    // exact comparison.
    run_clients({a, b}, 0.3, [] { return false; });
    EXPECT_EQ(chat_of(a), chat);
    EXPECT_EQ(chat_of(b), chat);
    EXPECT_TRUE(has_text(a, "Welcome"));
    EXPECT_TRUE(has_text(a, "Bob joined the server"));

    // After the drop each reports the first lap's gates; the other hears them as gate times.
    ASSERT_TRUE(run_clients({a, b}, 5, [&] { return client_tick(a, test_now()) > uint32_t(a->drop_tick) + 64; }));
    uint32_t now = client_tick(a, test_now());
    for (int g = 0; g < first_lap; g++) {
        // Alice's gates come 30 ticks before Bob's, so she finishes first.
        client_gate(a, g, int32_t(now - 60 + g));
        client_gate(b, g, int32_t(now - 30 + g));
    }
    auto gates_of = [](const TestClient* c, int rider) {
        std::vector<NetGateTime> out;
        for (const NetItem& item : c->items)
            if (item.type == NET_ITEM_GATES)
                for (int i = 0; i < item.gate_count; i++)
                    if (item.gates[i].rider == rider) out.push_back(item.gates[i]);
        return out;
    };
    // With one lap and --pause 1, both finishing ends the race, and each client counts the restart
    // that follows.
    ASSERT_TRUE(run_clients({a, b}, 15, [&] { return b->restarts > 0 && a->restarts > 0; })) << log();
    std::vector<NetGateTime> heard = gates_of(b, a->client_index);
    ASSERT_EQ(int(heard.size()), first_lap);
    for (int g = 0; g < first_lap; g++) {
        EXPECT_EQ(heard[size_t(g)].gate, g);
        EXPECT_EQ(heard[size_t(g)].tick, int32_t(now - 60 + g));
    }
    // A rider's own gate times are not sent back to it.
    EXPECT_TRUE(gates_of(a, a->client_index).empty());

    // Both finished: the results, Alice first, in the game's format.
    std::string results = read_file(dir / "srv/results.txt");
    EXPECT_EQ(results.rfind("Time=0.00|Laps=1|Track=valley|Date=", 0), 0u) << results;
    // Lines end in CRLF, and the second line is the column header.
    size_t line2 = results.find("\r\n") + 2;
    EXPECT_EQ(results.substr(line2, results.find("\r\n", line2) - line2),
              " No. |         Bike | Laps | Total Time | BLap |  Best Time");
    // Rider numbers are right-aligned in four columns, and Alice's row must come before Bob's.
    size_t alice = results.find("  11 | yz250f(2017) |    1 | ");
    size_t bob = results.find("  22 | yz250f(2017) |    1 | ");
    EXPECT_NE(alice, std::string::npos) << results;
    EXPECT_LT(alice, bob) << results;
    EXPECT_TRUE(has_text(b, "Alice wins"));

    // The restart: both come back through the handshake into the next race, on the rotation's next track.
    ASSERT_TRUE(all_racing({a, b})) << log();
    ASSERT_EQ(a->track_race_ids.size(), 2u);
    // The next race's id is one more than the last.
    EXPECT_EQ(a->track_race_ids[1], a->track_race_ids[0] + 1);
    EXPECT_EQ(a->race_id, b->race_id);
    EXPECT_EQ(a->track_name, "arena");
    EXPECT_EQ(b->track_name, "arena");
}

TEST_F(LmServer, ErosionIsEchoedToEveryoneInOneOrderAndLateJoinersWatchAndCatchUp)
{
    start("--track valley --drop 1 --erode 1024");
    TestClient* a = client("Alice", "1");
    TestClient* b = client("Bob", "2");
    ASSERT_TRUE(all_racing({a, b})) << log();
    // Five strokes from each, queued at once: marked with the sender and a count.
    for (int k = 0; k < 5; k++)
        for (TestClient* c : {a, b}) {
            NetItem item;
            // Zeroing the item leaves every byte past the three set data bytes zero, up to the
            // 17-byte length.
            memset(&item, 0, sizeof item);
            item.type = NET_ITEM_EROSION;
            item.race_id = c->race_id;
            item.length = EROSION_SEED_BYTES;
            item.data[0] = 1;   // the packet's kind
            // The second and third bytes label each stroke by sender and count, so the echo order
            // reads back as "a0", "b0" and so on.
            item.data[1] = uint8_t(c == a ? 'a' : 'b'), item.data[2] = uint8_t(k);
            client_queue(c, item);
        }
    auto strokes = [](const TestClient* c) {
        std::string order;
        for (const NetItem& item : c->items)
            if (item.type == NET_ITEM_EROSION) order += std::string(1, char(item.data[1])) + char('0' + item.data[2]);
        return order;
    };
    // Ten strokes of two characters each: both clients must hold all 20 characters.
    ASSERT_TRUE(run_clients({a, b}, 10, [&] { return strokes(a).size() == 20 && strokes(b).size() == 20; }));
    EXPECT_EQ(strokes(a), strokes(b));
    std::string only_a, only_b;
    // Splitting the shared order by sender checks that each sender's strokes keep their own order,
    // however the two senders were interleaved.
    for (size_t i = 0; i < strokes(a).size(); i += 2) (strokes(a)[i] == 'a' ? only_a : only_b) += strokes(a).substr(i, 2);
    EXPECT_EQ(only_a, "a0a1a2a3a4");
    EXPECT_EQ(only_b, "b0b1b2b3b4");

    // After the drop a newcomer watches, gets the race's erosion so far, and stays on though it sends
    // nothing: the server asks it for acknowledgments.
    ASSERT_TRUE(run_clients({a, b}, 5, [&] { return client_tick(a, test_now()) > uint32_t(a->drop_tick); }));
    TestClient* c = client("Carol", "3");
    ASSERT_TRUE(all_racing({a, b, c})) << log();
    // A watcher joining after the drop has NET_NO_CLIENT as its entry, since it gets no start
    // position.
    EXPECT_EQ(c->entry, NET_NO_CLIENT);
    // The late joiner gets all ten strokes, in the same order as the clients already racing.
    ASSERT_TRUE(run_clients({a, b, c}, 10, [&] { return strokes(c).size() == 20; }));
    EXPECT_EQ(strokes(c), strokes(a));
    // This waits past SERVER_KEEPALIVE while the newcomer sends nothing of its own. It then looks
    // for an item of type 0 among what the newcomer received, taken here as the server's request
    // for acknowledgments.
    run_clients({a, b, c}, SERVER_KEEPALIVE + 1, [] { return false; });
    bool asked = false;
    for (const NetItem& item : c->items) asked |= item.type == 0;
    EXPECT_TRUE(asked);
    EXPECT_FALSE(c->disconnected);
}

TEST_F(LmServer, LeavingAndSilentClientsAreDroppedAndEveryoneIsTold)
{
    start("--track valley --drop 1");
    auto [a, b, c] = three_racing();
    ASSERT_TRUE(c) << log();
    client_leave(c);
    // The wait needs both the leaver's own disconnect and the notice to the others.
    ASSERT_TRUE(run_clients({a, b, c}, 5, [&] { return c->disconnected && has_text(a, "Carol left the server"); }));
    double silent_from = test_now();
    // A silent client stops sending, so only the server's timeout can remove it.
    b->silent = true;
    ASSERT_TRUE(run_clients({a, b}, 14, [&] { return has_text(a, "Bob left the server"); })) << log();
    // The drop may not come much before SERVER_TIMEOUT; half a second allows for the polling
    // steps.
    EXPECT_GE(test_now() - silent_from, SERVER_TIMEOUT - 0.5);
    EXPECT_NE(log().find("Bob (rider"), std::string::npos);
    EXPECT_NE(log().find("timed out"), std::string::npos);
    EXPECT_EQ(a->state, 11);
    EXPECT_FALSE(a->disconnected);
}

TEST_F(LmServer, RefusesWrongBuildAndPasswordsAndSaysWhenFull)
{
    // One player slot and a password: the refusals are checked first, then Alice takes the only
    // slot.
    start("--track valley --max-players 1 --password secret");
    struct Case {
        int32_t build;
        std::string password, refusal;
    } cases[] = {
        {28, "secret", "Wrong build"},
        {NET_CLIENT_BUILD, "", "Password required"},
        {NET_CLIENT_BUILD, "guess", "Wrong password"},
    };
    for (const Case& k : cases) {
        // Each case gets a fresh client; only the first case has a wrong build.
        TestClient* c = client("Mallory", "6");
        c->build = k.build;
        c->password = k.password;
        EXPECT_TRUE(run_clients({c}, 5, [&] { return !c->refusal.empty(); })) << k.refusal;
        EXPECT_EQ(c->refusal, k.refusal);
    }
    TestClient* a = client("Alice", "1");
    a->password = "secret";
    ASSERT_TRUE(all_racing({a})) << log();
    TestClient* b = client("Bob", "2");
    b->password = "secret";
    // Bob has the right password, so the full server is the only reason left to turn him away, and
    // he gets no client index.
    EXPECT_TRUE(run_clients({a, b}, 5, [&] { return b->full; }));
    EXPECT_EQ(b->client_index, NET_NO_CLIENT);
}

TEST_F(LmServer, StrangersAndBadDatagramsDoNotDisturbTheRace)
{
    start("--track valley --drop 1");
    TestClient* a = client("Alice", "1");
    TestClient* b = client("Bob", "2");
    ASSERT_TRUE(all_racing({a, b})) << log();
    ASSERT_TRUE(run_clients({a, b}, 5, [&] { return b->states.count(a->client_index) > 0; }));

    int stranger = socket(AF_INET, SOCK_DGRAM, 0);
    // The socket is non-blocking, so the reply loop below stops once recv has nothing more to
    // return.
    fcntl(stranger, F_SETFL, O_NONBLOCK);
    auto send_raw = [&](const std::vector<uint8_t>& bytes) {
        sendto(stranger, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&a->server), sizeof a->server);
    };
    // Alice's slot and connection id from another port, a wrong connection id from nowhere, random
    // bytes of every type and length: nothing reaches the race, and no answer outgrows its question.
    std::vector<std::vector<uint8_t>> attacks;
    auto encoded = [&](NetClientMessage m) {
        uint8_t out[NET_DATAGRAM_MAX];
        int n = net_encode_client(m, out);
        attacks.emplace_back(out, out + n);
    };
    NetClientMessage m;
    memset(&m, 0, sizeof m);
    // Alice's own index, connection id and race id go out from another socket, with a snapshot of
    // 0xEE bytes that must never reach Bob.
    m.client_index = a->client_index;
    m.connection_id = a->connection_id;
    m.race_id = a->race_id;
    m.type = NET_STATE;
    memset(m.snapshot.bytes, 0xEE, SNAPSHOT_SIZE);
    encoded(m);
    m.type = NET_DISCONNECT;
    encoded(m);
    // Flipping the lowest bit gives a connection id one off from Alice's.
    m.connection_id ^= 1;
    encoded(m);
    // Seed 7 makes every run send the same bytes.
    std::mt19937 random(7);
    for (int k = 0; k < 120; k++) {
        // Lengths run from 0 to 1099 bytes, and the first byte cycles through types 0 to 29.
        std::vector<uint8_t> bytes(random() % 1100);
        for (uint8_t& x : bytes) x = uint8_t(random());
        if (!bytes.empty()) bytes[0] = uint8_t(k % 30);
        // Every third datagram longer than 8 bytes carries Alice's client index in bytes 1 to 4.
        if (bytes.size() > 8 && k % 3 == 0) memcpy(&bytes[1], &a->client_index, 4);
        attacks.push_back(bytes);
    }
    int answers = 0;
    for (const std::vector<uint8_t>& bytes : attacks) {
        send_raw(bytes);
        // A short run after each datagram gives the server time to answer before its replies are
        // drained.
        run_clients({a, b}, 0.02, [] { return false; });
        uint8_t reply[2048];
        // Every reply is drained, and each must be no longer than the datagram that prompted it,
        // so the server sends an unknown address no more bytes than it received.
        for (ssize_t n; (n = recv(stranger, reply, sizeof reply, 0)) >= 0; answers++)
            EXPECT_LE(size_t(n), bytes.size()) << "type " << int(bytes.empty() ? -1 : bytes[0]);
    }
    close(stranger);
    run_clients({a, b}, 0.5, [] { return false; });
    EXPECT_EQ(a->state, 11);
    EXPECT_EQ(b->state, 11);
    EXPECT_FALSE(a->disconnected);
    // Bob still holds Alice's real snapshot, not the 0xEE one.
    EXPECT_EQ(memcmp(b->states[a->client_index].bytes, a->snapshot.bytes, SNAPSHOT_SIZE), 0);
    // Signal 0 only checks that the server process still exists.
    EXPECT_EQ(kill(server.pid, 0), 0);
}

TEST_F(LmServer, ARestartAskedForByMostRacersComes)
{
    start("--track valley --drop 1");
    auto [a, b, c] = three_racing();
    ASSERT_TRUE(c) << log();
    int32_t race = a->race_id;
    client_request_restart(a);
    // The server gets a second to act on a single request before the check.
    run_clients({a, b, c}, 1, [] { return false; });
    EXPECT_EQ(a->restarts, 0);   // one of three is not enough
    // A second request makes two of three, which is enough.
    client_request_restart(b);
    ASSERT_TRUE(run_clients({a, b, c}, 5, [&] { return a->restarts > 0 && b->restarts > 0 && c->restarts > 0; }));
    EXPECT_TRUE(has_text(c, "Restart voted"));
    ASSERT_TRUE(all_racing({a, b, c})) << log();
    EXPECT_EQ(c->race_id, race + 1);
}

TEST_F(LmServer, StopsOnSigtermTellingItsClients)
{
    start("--track valley");
    TestClient* a = client("Alice", "1");
    ASSERT_TRUE(all_racing({a})) << log();
    // SIGTERM gives a clean exit with status 0, and the server tells its client before it goes.
    EXPECT_EQ(stop_process(&server, SIGTERM, 10), 0);
    EXPECT_TRUE(run_clients({a}, 2, [&] { return a->disconnected; }));
    EXPECT_NE(log().find("stopping"), std::string::npos);
}

TEST_F(LmServer, HandshakeAndChatGetThroughALossyReorderingLink)
{
    start("--track valley --drop 1");
    Process relay;
    ASSERT_TRUE(start_listener("lmrelay",
                               "--server 127.0.0.1:" + std::to_string(server.port) +
                                   " --loss 20 --reorder 20 --duplicate 5 --delay 30 --jitter 30 --seconds 50 --seed 3",
                               dir / "relay.out", "", &relay));
    // Both clients talk to the relay's port, not to the server's.
    TestClient* a = client("Alice", "1", relay.port);
    TestClient* b = client("Bob", "2", relay.port);
    // The handshake gets 30 seconds, since lost packets have to be sent again.
    EXPECT_TRUE(all_racing({a, b}, 30)) << log();
    std::vector<std::string> sent;
    for (int k = 0; k < 5; k++) {   // five at once: the most a client may send in a burst
        sent.push_back("Alice: line " + std::to_string(k));
        client_chat(a, "line " + std::to_string(k));
    }
    auto chat_of = [](const TestClient* c) {
        std::vector<std::string> out;
        for (const std::string& t : client_texts(c))
            if (t.rfind("Alice: ", 0) == 0) out.push_back(t);
        return out;
    };
    EXPECT_TRUE(run_clients({a, b}, 20, [&] { return chat_of(b).size() >= sent.size(); }));
    run_clients({a, b}, 1, [] { return false; });
    // Every line arrives once and in the order sent, despite loss, reordering and duplication.
    EXPECT_EQ(chat_of(b), sent);
    EXPECT_EQ(stop_process(&relay, SIGTERM, 5), 0);
    std::string counts = read_file(relay.out);
    EXPECT_NE(counts.find("dropped="), std::string::npos);
    // The relay must have dropped something, or the test would not have exercised loss.
    EXPECT_EQ(counts.find("dropped=0 "), std::string::npos) << counts;
}

// The race rules on their own: a track of 3 first-lap gates and 2 a lap, two laps.
struct ServerRace : ::testing::Test {
    std::unique_ptr<Server> s = std::make_unique<Server>();
    // Set as load_track, this gives every track 3 gates in the first lap and 2 a lap after,
    // without reading the folder.
    static bool load(const char* folder, ServerTrack* out)
    {
        out->folder = folder;
        out->first_lap_gates = 3;
        out->lap_gates = 2;
        return true;
    }
    void SetUp() override
    {
        s->config.tracks = {"oval"};
        s->config.laps = 2;
        s->config.drop_seconds = 1;
        s->load_track = load;
        ASSERT_TRUE(server_start(s.get(), 0, 1));
        // With the clock at 1000, one second past the drop at 128, a report far ahead is cut to
        // 1000 + 128 = 1128.
        s->race.tick = 1000;
        // Only slots 4 and 9 hold racers; the other slots stay empty for the no-such-racer cases.
        for (int i : {4, 9}) {
            Racer& r = s->race.racers[i];
            r.present = true;
            r.name = "R" + std::to_string(i), r.number = std::to_string(i), r.bike = "cr125";
        }
    }
};

TEST_F(ServerRace, GateReportsAreBoundedAndOnlyGrow)
{
    struct Case {
        int rider, gate, tick;
        bool taken;
        int stored;   // tick kept
    } cases[] = {
        {4, 3, 300, false, 0},     // three gates skipped: too far
        {4, 0, 100, true, 128},    // before the drop: the drop
        {4, 0, 400, false, 0},     // again: progress only grows
        {4, 2, 5000, true, 1128},  // one skipped; far ahead of the clock: the clock plus a second
        {4, 3, 200, true, 1128},   // before the previous gate: the previous gate's tick
        {9, -1, 300, false, 0},
        {77, 0, 300, false, 0},    // no such racer
        {200, 0, 300, false, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(race_gate_report(s.get(), c.rider, c.gate, c.tick), c.taken) << c.gate << " " << c.tick;
        if (c.taken) EXPECT_EQ(s->race.racers[c.rider].gate_times.back(), c.stored);
    }
    // Gate 1 was skipped, so its slot holds -1; refused reports left no entry.
    EXPECT_EQ(s->race.racers[4].gate_times, (std::vector<int32_t>{128, -1, 1128, 1128}));
}

TEST_F(ServerRace, FirstToCompleteTheLapsWinsTheOthersFinishAtTheirNextLapAndTheResultsFollow)
{
    // Both racers have a state as of the current tick.
    for (int i : {4, 9}) s->race.racers[i].has_state = true, s->race.racers[i].last_state_tick = s->race.tick;
    // Rider 9 completes lap 2 first (position 4) and wins; rider 4, a lap down, races on.
    for (int g = 0; g < 5; g++) EXPECT_TRUE(race_gate_report(s.get(), 9, g, 128 + 96 * (g + 1)));
    EXPECT_TRUE(race_rider_finished(s.get(), 9));
    EXPECT_FALSE(race_rider_finished(s.get(), 4));
    EXPECT_FALSE(race_check_over(s.get()));
    // Rider 4 takes the flag at its next lap end (gate 1 skipped), and the race is over.
    EXPECT_TRUE(race_gate_report(s.get(), 4, 0, 320));
    // Tick 704 at gate 2 ends rider 4's first lap after a skipped gate 1; since a winner already
    // exists, that lap end is rider 4's finish.
    EXPECT_TRUE(race_gate_report(s.get(), 4, 2, 704));
    EXPECT_TRUE(race_rider_finished(s.get(), 4));
    EXPECT_EQ(race_order(s.get()), (std::vector<int>{9, 4}));
    EXPECT_TRUE(race_check_over(s.get()));
    // Times are ticks past the drop divided by 128. Rider 9's total is (608 - 128) / 128 = 3.75 s,
    // lap 1 takes (416 - 128) / 128 = 2.25 s and lap 2 takes (608 - 416) / 128 = 1.5 s, so lap 2
    // is best. Rider 4's skipped gate shows as -1.
    EXPECT_EQ(race_results_text(s.get(), 1234),
              "Time=0.00|Laps=2|Track=oval|Date=1234\r\n"
              " No. |         Bike | Laps | Total Time | BLap |  Best Time\r\n"
              "   9 |        cr125 |    2 |   0:03.750 |    2 |   0:01.500\r\n"
              "   4 |        cr125 |    1 |   0:04.500 |    0 |   0:00.000\r\n"
              "\r\n5\r\n"
              "   0.750    1.500    2.250\r\n"
              "   3.000    3.750\r\n"
              "\r\n3\r\n"
              "   1.500       -1    4.500\r\n");
}

TEST_F(ServerRace, ATimedRaceRunsOnUntilTheLapUnderWayWhenTimeRanOutAndItsLapsMore)
{
    // 1000 ticks from the drop at 128 run out at 1128, while the leader is on lap 3.
    s->race.time_limit = 1000;
    // With a lap count this high, only the time limit can set the finish.
    s->race.laps_to_finish = 1000000;
    // A clock of 1300 is past every reported tick, including 1200, so no report is cut back to the
    // clock plus a second.
    s->race.tick = 1300;
    s->race.racers[9].has_state = true, s->race.racers[9].last_state_tick = s->race.tick;
    const int ticks[] = {200, 300, 400, 600, 800, 1000, 1200};   // lap ends at positions 2, 4 and 6
    for (int g = 0; g < 7; g++) EXPECT_TRUE(race_gate_report(s.get(), 9, g, ticks[g]));
    EXPECT_FALSE(race_check_over(s.get()));
    EXPECT_EQ(s->race.laps_to_finish, 3 + 2);   // the lap completed after the time ran out, then two more
    EXPECT_FALSE(s->race.racers[9].finished);
}

TEST_F(ServerRace, ARaceNobodyIsInIsAbandonedAfterTenSecondsWithoutResults)
{
    // Neither racer has sent a state. The race is first over at drop_tick + 10 +
    // SERVER_ABANDON_TICKS, one tick after the last check that says no.
    s->race.tick = s->race.drop_tick + 10;
    EXPECT_FALSE(race_check_over(s.get()));
    s->race.tick += SERVER_ABANDON_TICKS - 1;
    EXPECT_FALSE(race_check_over(s.get()));
    s->race.tick += 1;
    EXPECT_TRUE(race_check_over(s.get()));
}

// One client datagram of each type, each framed for the fuzz target (fuzz_lmserver.cpp) as sent from
// every one of its five clients with their own index and connection id, a sixtieth of a second apart.
TEST(LmServerSeeds, MatchTheFramedDatagrams)
{
    // Every sample starts zeroed with race id 1, so the seed bytes depend only on the fields set
    // below.
    auto zeroed = [] {
        NetClientMessage m;
        memset(&m, 0, sizeof m);
        m.race_id = 1;
        return m;
    };
    std::vector<std::pair<std::string, NetClientMessage>> samples;
    NetClientMessage m = zeroed();
    // Here password is only a flag, set to true.
    m.type = NET_HELLO, m.build = NET_CLIENT_BUILD, m.nonce = 99, m.password = true;
    samples.push_back({"hello", m});
    m = zeroed();
    m.type = NET_CLIENT_INFO, m.nonce = 40001;
    snprintf(m.description, sizeof m.description, "cr125|r|b|w|h\n12\nSeed");
    samples.push_back({"client_info", m});
    for (auto [name, type] : {std::pair<const char*, int>{"track_ack", NET_TRACK_ACK}, {"bike_ack", NET_BIKE_ACK},
                              {"waiting", NET_WAITING}, {"state", NET_STATE}, {"restart_request", NET_RESTART_REQUEST},
                              {"restart_ack", NET_RESTART_ACK}, {"disconnect", NET_DISCONNECT},
                              {"reliable_ack", NET_RELIABLE_ACK}}) {
        m = zeroed();
        // Each plain type carries no rider (NET_NO_CLIENT) and a client tick of 300.
        m.type = type, m.last_rider = NET_NO_CLIENT, m.client_tick = 300;
        samples.push_back({name, m});
    }
    auto item = [&](const char* name, int type, const std::string& data, int32_t gate) {
        NetClientMessage r = zeroed();
        r.type = NET_RELIABLE;
        r.item.type = type;
        r.item.race_id = 1;
        r.item.gate = gate, r.item.gate_tick = 400;
        r.item.length = int(data.size());
        memcpy(r.item.data, data.data(), data.size());
        samples.push_back({name, r});
    };
    item("chat", NET_ITEM_TEXT, "hello", 0);
    item("gate", NET_ITEM_GATES, "", 0);
    item("sendfile", NET_ITEM_COMMAND, "sendfile", 0);
    item("description", NET_ITEM_DESCRIPTION, "yz250f(2017)||||\n5\nNew", 0);
    // The erosion item is 17 bytes: kind byte 1, then 16 zeros.
    item("erosion", NET_ITEM_EROSION, std::string(1, '\1') + std::string(EROSION_SEED_BYTES - 1, '\0'), 0);

    const std::string dir = std::string(LM_SOURCE_DIR) + "/fuzz/seeds/lmserver/";
    // With LM_WRITE_FUZZ_SEEDS set, the seed files are rewritten and not compared.
    bool write = getenv("LM_WRITE_FUZZ_SEEDS") != nullptr;
    for (const auto& [name, message] : samples) {
        uint8_t out[NET_DATAGRAM_MAX];
        int n = net_encode_client(message, out);
        ASSERT_GT(n, 0) << name;
        std::string framed;
        for (int source = 0; source < 5; source++) {
            // Each copy gets four header bytes: the source 0 to 4 with bit 3 set, a 1, then the
            // datagram length's low and high bytes, so n = 300 gives 44 and 1.
            framed += char(source | 8), framed += char(1), framed += char(n & 255), framed += char(n >> 8);
            framed.append(reinterpret_cast<const char*>(out), size_t(n));
        }
        if (write) {
            std::ofstream(dir + name, std::ios::binary) << framed;
            continue;
        }
        std::ifstream f(dir + name, std::ios::binary);
        // A missing seed file fails with a hint on how to write the seeds.
        ASSERT_TRUE(f.good()) << dir + name << " (LM_WRITE_FUZZ_SEEDS=1 writes the seeds)";
        std::string stored((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        EXPECT_EQ(stored, framed) << name;
    }
}

}  // namespace
