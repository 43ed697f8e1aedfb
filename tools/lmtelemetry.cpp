// lmtelemetry: listens for the game's live telemetry datagrams (--telemetry-udp) and prints each as a
// CSV line, a reference reader for dashboards and rigs.
//
//   lmtelemetry listen PORT [--count N] [--seconds S] [--bind ADDRESS]
//
// Listens on ADDRESS (default 127.0.0.1) and PORT; ends after N datagrams, after S seconds, or on
// Ctrl-C. Datagrams that are not telemetry are counted on standard error and skipped. Exit status: 0,
// 1 when the port cannot be bound, 2 usage.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/telemetry_udp.h"

namespace {

// Written only by the SIGINT and SIGTERM handlers and read by the receive loop; it is volatile
// sig_atomic_t so the loop sees a write made inside a handler.
volatile sig_atomic_t stop = 0;

const char USAGE[] =
    "Usage: lmtelemetry listen PORT [--count N] [--seconds S] [--bind ADDRESS]\n"
    "Prints the game's live telemetry datagrams (loamster --telemetry-udp HOST:PORT) as CSV, one line\n"
    "each, until N datagrams, S seconds or Ctrl-C. ADDRESS defaults to 127.0.0.1.\n";

// Accepts only a whole base-ten number in [lo, hi] and leaves *out untouched on failure: "80x"
// fails on the trailing character, and "70000" for a port fails the range check.
bool parse_long(const char* text, long lo, long hi, long* out)
{
    char* end = nullptr;
    // strtol sets errno only on overflow, so it is cleared first; otherwise a stale ERANGE could
    // reject valid input.
    errno = 0;
    long v = strtol(text, &end, 10);
    if (end == text || *end || errno == ERANGE || v < lo || v > hi) return false;
    *out = v;
    return true;
}

void print_header()
{
    // The columns must stay in the same order as the arguments in print_packet, one column to each
    // value.
    printf("sequence,step,t,x,y,z,vx,vy,vz,ax,ay,az,yaw,pitch,roll,wx,wy,wz,speed_mph,rpm,throttle,front_brake,"
           "rear_brake,clutch,steering,steer_deg,fork,shock,front_slip,rear_slip,lap_time,last_lap,best_lap,gear,"
           "flags,lap,place,race_state,rider,crash_count,gates\n");
}

void print_packet(const TelemetryPacket& p)
{
    printf("%u,%d,%.4f,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.2f,%.2f,%.2f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.2f,%.0f,%.3f,%.3f,%.3f,%.3f,"
           "%.3f,%.2f,%.4f,%.4f,%.2f,%.2f,%.3f,%.3f,%.3f,%d,%u,%u,%u,%u,%u,%u,%u\n",
           p.sequence, p.step, p.t, p.position[0], p.position[1], p.position[2], p.velocity[0], p.velocity[1],
           p.velocity[2], p.acceleration[0], p.acceleration[1], p.acceleration[2], p.yaw, p.pitch, p.roll,
           p.angular_velocity[0], p.angular_velocity[1], p.angular_velocity[2], p.speed_mph, p.rpm, p.throttle,
           p.front_brake, p.rear_brake, p.clutch, p.steering, p.steer_deg, p.fork, p.shock, p.front_slip, p.rear_slip,
           p.lap_time, p.last_lap, p.best_lap, p.gear, p.flags, p.lap, p.place, p.race_state, p.rider, p.crash_count,
           p.gates);
    // The output is flushed after each line so a reader on a pipe gets each datagram as it
    // arrives, not when the buffer fills.
    fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        fputs(USAGE, stdout);
        return 0;
    }
    long port = 0, count = 0, seconds = 0;
    const char* bind_address = "127.0.0.1";
    if (argc < 3 || strcmp(argv[1], "listen") != 0 || !parse_long(argv[2], 1, 65535, &port)) {
        fputs(USAGE, stderr);
        return 2;
    }
    for (int i = 3; i < argc; i++) {
        // Every option takes a value, so an option given last is rejected here before argv[++i]
        // could read past the end.
        bool ok = i + 1 < argc;
        if (ok && strcmp(argv[i], "--count") == 0) ok = parse_long(argv[++i], 1, 1L << 30, &count);
        else if (ok && strcmp(argv[i], "--seconds") == 0) ok = parse_long(argv[++i], 1, 1L << 30, &seconds);
        else if (ok && strcmp(argv[i], "--bind") == 0) bind_address = argv[++i];
        else ok = false;
        if (!ok) {
            fprintf(stderr, "lmtelemetry: bad argument '%s'\n%s", argv[i], USAGE);
            return 2;
        }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port was already limited to 1..65535, so the cast to uint16_t cannot wrap.
    address.sin_port = htons(uint16_t(port));
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (inet_pton(AF_INET, bind_address, &address.sin_addr) != 1 || s < 0 ||
        bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        fprintf(stderr, "lmtelemetry: can't listen on %s:%ld: %s\n", bind_address, port, strerror(errno));
        // The socket may have been created even when the address or the bind failed, so it is
        // closed here.
        if (s >= 0) close(s);
        return 1;
    }
    // The handlers only set the flag, and the 100 ms poll timeout means the loop notices within a
    // tenth of a second.
    signal(SIGINT, [](int) { stop = 1; });
    signal(SIGTERM, [](int) { stop = 1; });
    print_header();
    auto start = std::chrono::steady_clock::now();
    long received = 0, skipped = 0;
    // A count of 0 means there is no datagram limit, and a seconds value of 0 skips the time check
    // below.
    while (!stop && (count == 0 || received < count)) {
        double gone = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (seconds > 0 && gone >= double(seconds)) break;
        pollfd p{s, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;   // wakes ten times a second to see the time and the signals
        uint8_t buffer[2048];
        // A datagram longer than the buffer is cut to 2048 bytes, and the decoder sees only that
        // prefix.
        ssize_t n = recv(s, buffer, sizeof buffer, 0);
        // A failed recv is neither printed nor counted as skipped.
        if (n < 0) continue;
        TelemetryPacket packet;
        // Only datagrams that decode count toward --count, so N rejected datagrams never end the
        // run.
        if (!telemetry_packet_decode(buffer, size_t(n), &packet)) {
            skipped++;
            continue;
        }
        print_packet(packet);
        received++;
    }
    close(s);
    // The skipped total is reported once, at exit, and it leaves the exit status at 0.
    if (skipped) fprintf(stderr, "lmtelemetry: %ld datagrams were not telemetry\n", skipped);
    return 0;
}
