// Live telemetry: the datagram's layout round trip, broken datagrams refused, and a headless race's
// datagrams agreeing with the --telemetry CSV rows of the same steps.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/telemetry_udp.h"
#include "support/csv.h"
#include "support/temp_dir.h"

namespace {

// The game binary inside LM_GAME_DIR, started by each test through run_command.
const std::string GAME = std::string(LM_GAME_DIR) + "/loamster";

// Every field gets a distinct value, including a negative step and time, crash_count 65535 and
// gates 300 (more than one byte holds), so a field stored too narrow or without its sign does not
// come back equal.
TelemetryPacket sample_packet()
{
    TelemetryPacket p{};
    p.sequence = 7;
    p.step = -3;
    p.t = -12.5f;
    // Gives positions 100.25, 200.5 and 300.75 and angular velocities 0, -0.5 and -1.0, which are
    // checked after decoding.
    for (int k = 0; k < 3; k++) p.position[k] = 100.25f * float(k + 1), p.angular_velocity[k] = -0.5f * float(k);
    p.velocity[2] = -44;
    p.acceleration[1] = 31.5f;
    p.yaw = 1.25f, p.pitch = -0.125f, p.roll = 0.5f;
    p.speed_mph = 30, p.rpm = 9500, p.throttle = 1, p.clutch = 0.75f, p.steering = -0.25f;
    p.last_lap = 98.75f, p.best_lap = 97.5f;
    p.gear = 3, p.flags = TF_REAR_CONTACT | TF_PAUSED, p.lap = 2, p.place = 5, p.race_state = TRS_RACING;
    p.rider = 159, p.crash_count = 65535, p.gates = 300;
    return p;
}

TEST(TelemetryPacket, RoundTripAndFixedOffsets)
{
    uint8_t bytes[TELEMETRY_PACKET_BYTES];
    TelemetryPacket p = sample_packet();
    telemetry_packet_encode(p, bytes);
    // Little-endian: version and size take two bytes each, sequence and step four each, so step -3
    // shows as fd ff ff ff.
    EXPECT_EQ(memcmp(bytes, "LMTE\x01\x00\x98\x00\x07\x00\x00\x00\xfd\xff\xff\xff", 16), 0);   // magic, 1, 152, 7, -3
    float t;
    // Copied out with memcpy rather than read through a cast pointer, since offset 16 of a byte
    // array need not be float-aligned.
    memcpy(&t, bytes + 16, 4);
    EXPECT_EQ(t, -12.5f);
    EXPECT_EQ(bytes[140], 3);     // gear
    EXPECT_EQ(bytes[145], 159);   // rider
    TelemetryPacket back;
    ASSERT_TRUE(telemetry_packet_decode(bytes, sizeof bytes, &back));
    EXPECT_EQ(back.step, -3);
    EXPECT_EQ(back.position[2], 300.75f);
    EXPECT_EQ(back.angular_velocity[2], -1.0f);
    EXPECT_EQ(back.clutch, 0.75f);
    EXPECT_EQ(back.best_lap, 97.5f);
    EXPECT_EQ(back.flags, TF_REAR_CONTACT | TF_PAUSED);
    EXPECT_EQ(back.crash_count, 65535);
    EXPECT_EQ(back.gates, 300);

    // A later version's longer datagram of version 1 reads; anything else is refused untouched.
    std::vector<uint8_t> longer(bytes, bytes + sizeof bytes);
    // 48 bytes of 0xAB are added and the size field is set to 200, the datagram's new length;
    // version 1 with a size at least the layout's 152 and no larger than the datagram is accepted.
    longer.resize(200, 0xAB);
    longer[6] = 200;
    EXPECT_TRUE(telemetry_packet_decode(longer.data(), longer.size(), &back));
    // Each case changes one byte of a valid copy, or passes a length one short, and must be
    // refused.
    struct Case {
        const char* what;
        size_t offset;
        uint8_t value;
        size_t size;
    } cases[] = {
        {"short", 0, 'L', TELEMETRY_PACKET_BYTES - 1},
        {"magic", 3, 'X', TELEMETRY_PACKET_BYTES},
        {"version", 4, 2, TELEMETRY_PACKET_BYTES},
        {"size below the layout", 6, 151, TELEMETRY_PACKET_BYTES},
        {"size past the datagram", 6, 153, TELEMETRY_PACKET_BYTES},
    };
    for (const Case& c : cases) {
        uint8_t broken[TELEMETRY_PACKET_BYTES];
        memcpy(broken, bytes, sizeof broken);
        broken[c.offset] = c.value;
        // The sequence is preset to 12345 so a refused decode can be seen leaving the output as it
        // was.
        TelemetryPacket untouched = sample_packet();
        untouched.sequence = 12345;
        EXPECT_FALSE(telemetry_packet_decode(broken, c.size, &untouched)) << c.what;
        EXPECT_EQ(untouched.sequence, 12345u) << c.what;
    }
    EXPECT_FALSE(telemetry_packet_decode(nullptr, 0, &back));
}

// A UDP socket on 127.0.0.1 at a free port.
struct Listener {
    // If bind or getsockname fails, port stays 0, which the test asserts against before running
    // the game.
    int fd = -1;
    int port = 0;
    Listener()
    {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        // drain only runs after the game has exited, so every datagram of the run must wait in the
        // receive buffer; 1 MiB gives room for them at telemetry_rate=1000.
        int big = 1 << 20;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
        // Port 0 in the address lets bind choose a free port, and getsockname reads back which one
        // it chose.
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
            port = ntohs(a.sin_port);
    }
    ~Listener() { close(fd); }
    // What arrived, without waiting.
    std::vector<TelemetryPacket> drain()
    {
        std::vector<TelemetryPacket> out;
        uint8_t buffer[2048];
        // recv with MSG_DONTWAIT returns a negative count once the queue is empty, which ends the
        // loop; the 100000 cap bounds it otherwise.
        for (int i = 0; i < 100000; i++) {
            ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n < 0) break;
            TelemetryPacket p;
            // Datagrams that do not decode are dropped, not counted.
            if (telemetry_packet_decode(buffer, size_t(n), &p)) out.push_back(p);
        }
        return out;
    }
};

TEST(TelemetryUdp, AHeadlessRacesDatagramsMatchItsCsvRows)
{
    TempDir home;
    Listener listener;
    ASSERT_GT(listener.port, 0);
    write_file(home / "Loamster/config", "telemetry_rate=1000\n");
    std::string csv = home / "ride.csv";
    CommandResult r = run_command("timeout 120 " + GAME + " --headless --warp --track testpad --quit-after 30 --telemetry " + csv +
                                      " --telemetry-udp 127.0.0.1:" + std::to_string(listener.port),
                                  "LM_HOME=" + std::string(LM_GAME_DIR) + " XDG_DATA_HOME=" + home.path + " ");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<TelemetryPacket> packets = listener.drain();
    ASSERT_GE(packets.size(), 5u);

    // CSV rows by their time column: t,x,y,z,speed_mph,rpm,gear,...,gates(15),rear_slip,lap,position.
    std::map<std::string, std::vector<double>> rows;
    // Rows are keyed by their time printed to four decimals, so a packet's float t printed the
    // same way finds the row of its step.
    for (const std::vector<double>& row : csv_rows(read_file(csv))) {
        char key[32];
        snprintf(key, sizeof key, "%.4f", row[0]);
        rows[key] = row;
    }
    int matched = 0;
    double moving = 0;
    for (size_t i = 0; i < packets.size(); i++) {
        const TelemetryPacket& p = packets[i];
        // Arrival order must show sequence and step both strictly increasing.
        if (i > 0) {
            EXPECT_GT(p.sequence, packets[i - 1].sequence);
            EXPECT_GT(p.step, packets[i - 1].step);
        }
        char key[32];
        snprintf(key, sizeof key, "%.4f", double(p.t));
        auto found = rows.find(key);
        // A packet with no row of its time is skipped; the check after the loop allows at most one
        // such packet.
        if (found == rows.end()) continue;
        const std::vector<double>& row = found->second;
        matched++;
        for (int k = 0; k < 3; k++) EXPECT_NEAR(p.position[k], row[1 + k], 2e-3) << key;
        EXPECT_NEAR(p.speed_mph, row[4], 0.01) << key;
        EXPECT_NEAR(p.rpm, row[5], 1) << key;
        EXPECT_EQ(p.gear, row[6]) << key;
        // The packet's roll is in radians, while CSV column 7 is in degrees.
        EXPECT_NEAR(p.roll * 180 / M_PI, row[7], 0.01) << key;
        EXPECT_EQ(p.gates, row[15]) << key;
        EXPECT_EQ(p.lap, row[17]) << key;
        EXPECT_EQ(p.place, row[18]) << key;
        // Negative race time means the riders are still at the gate.
        EXPECT_EQ(p.race_state, p.t < 0 ? TRS_AT_GATE : TRS_RACING) << key;
        moving = std::max(moving, double(p.speed_mph));
    }
    EXPECT_GE(matched, int(packets.size()) - 1) << "every datagram is of a step the CSV has";
    EXPECT_GT(moving, 10) << "the watched robot rode off";
}

TEST(TelemetryUdp, ABadAddressEndsTheStartWithAMessage)
{
    TempDir home;
    std::string env = "LM_HOME=" + std::string(LM_GAME_DIR) + " XDG_DATA_HOME=" + home.path + " ";
    CommandResult r = run_command(GAME + " --headless --track testpad --telemetry-udp nocolon", env);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Bad arg for --telemetry-udp"), std::string::npos) << r.err;
    // A port of 0 parses as HOST:PORT but is still refused, with its own message.
    r = run_command(GAME + " --headless --track testpad --telemetry-udp 127.0.0.1:0", env);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Can't send live telemetry: '127.0.0.1:0' is not HOST:PORT"), std::string::npos) << r.err;
}

}  // namespace
