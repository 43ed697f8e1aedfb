// lmserver: the dedicated race server. Loads its tracks from the game data as the game does (the
// track hash is what clients compare), listens on one UDP port and runs races for the clients that
// connect: handshake, clock, relayed states, chat, gate times, erosion, results, restarts.
//
//   lmserver --track DIR [--track DIR2 ...] [--port N] [--address A] [--laps N] [--minutes M]
//            [--max-players N] [--password TEXT] [--no-arcade] [--erode MODE] [--knockout N ...]
//            [--off-course-bias S] [--off-course-scale F] [--motd TEXT] [--drop SECONDS]
//            [--pause SECONDS] [--folder DIR] [--config FILE]
//
// --track may be given more than once: the rotation, one race on each in turn. --config reads the same
// settings from a file, one "key value" a line ("track valley", "laps 3", "no-arcade"; "#" starts a
// comment). --port 0 picks a free port. Every start-up line, join, leave, chat line and result goes
// to standard output with a time stamp; the first line names the address and port listened on.
// --folder is where results.txt is written (default: the current folder). --drop is the race time of
// the gate drop (default 15 s), --pause the time between a race's end and the next (default 10 s).
// SIGINT and SIGTERM stop the server, telling every client. Bad options, an unknown track or a port
// in use: a message on standard error and exit status 1.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/log.h"
#include "content/datafile.h"
#include "content/model.h"
#include "content/shape.h"
#include "content/track.h"
#include "content/track_objects.h"
#include "content/tracklist.h"
#include "lmserver/server.h"

namespace {

// The signal handler's one flag: a signal handler can reach nothing else.
volatile sig_atomic_t stop_requested = 0;

void on_signal(int) { stop_requested = 1; }

void usage(FILE* out)
{
    fprintf(out,
            "Usage: lmserver --track DIR [--track DIR2 ...] [--port N] [--address A] [--laps N] [--minutes M]\n"
            "                [--max-players N] [--password TEXT] [--no-arcade] [--erode MODE] [--knockout N ...]\n"
            "                [--off-course-bias S] [--off-course-scale F] [--motd TEXT] [--drop SECONDS]\n"
            "                [--pause SECONDS] [--folder DIR] [--config FILE]\n");
}

bool fail(const std::string& text)
{
    fprintf(stderr, "lmserver: %s\n", text.c_str());
    return false;
}

bool parse_long(const std::string& text, long low, long high, long* out)
{
    errno = 0;
    char* end = nullptr;
    long v = strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || errno == ERANGE || v < low || v > high) return false;
    *out = v;
    return true;
}

bool parse_double(const std::string& text, double low, double high, double* out)
{
    errno = 0;
    char* end = nullptr;
    double v = strtod(text.c_str(), &end);
    if (text.empty() || *end || errno == ERANGE || !std::isfinite(v) || v < low || v > high) return false;
    *out = v;
    return true;
}

bool read_config(const std::string& path, ServerConfig* c, int depth);

// One setting by name (without "--") with its values; false with a message when it is wrong.
bool apply(const std::string& name, const std::vector<std::string>& values, ServerConfig* c, int depth)
{
    auto need = [&](size_t n) {
        if (values.size() == n) return true;
        return fail("--" + name + (n ? " needs a value" : " takes no value"));
    };
    auto bad = [&]() { return fail("bad value '" + (values.empty() ? std::string() : values[0]) + "' for --" + name); };
    long l;
    double d;
    if (name == "track") {
        if (!need(1)) return false;
        c->tracks.push_back(values[0][0] == '@' ? values[0].substr(1) : values[0]);
    } else if (name == "port") {
        if (!need(1)) return false;
        if (!parse_long(values[0], 0, 65535, &l)) return bad();
        c->port = int(l);
    } else if (name == "address") {
        if (!need(1)) return false;
        in_addr a;
        if (inet_pton(AF_INET, values[0].c_str(), &a) != 1) return bad();
        c->address = values[0];
    } else if (name == "laps") {
        if (!need(1)) return false;
        if (!parse_long(values[0], 1, 1000, &l)) return bad();
        c->laps = int(l);
    } else if (name == "minutes") {
        if (!need(1)) return false;
        if (!parse_double(values[0], 0, 600, &d)) return bad();
        c->minutes = d;
    } else if (name == "max-players") {
        if (!need(1)) return false;
        if (!parse_long(values[0], 1, MAX_RIDERS, &l)) return bad();
        c->max_players = int(l);
    } else if (name == "password") {
        if (!need(1)) return false;
        if (values[0].size() > 200) return bad();
        c->password = values[0];
    } else if (name == "no-arcade") {
        if (!need(0)) return false;
        c->no_arcade = true;
    } else if (name == "erode") {
        if (!need(1)) return false;
        if (!parse_long(values[0], 0, 1 << 20, &l)) return bad();
        c->erode = int(l);
    } else if (name == "knockout") {
        if (values.empty() || values.size() > size_t(NET_KNOCKOUT_VALUES)) return fail("--knockout needs 1 to 16 values");
        c->knockout.clear();
        for (const std::string& v : values) {
            if (!parse_long(v, 0, 460800, &l)) return fail("bad value '" + v + "' for --knockout");
            c->knockout.push_back(int(l));
        }
    } else if (name == "off-course-bias" || name == "off-course-scale") {
        if (!need(1)) return false;
        if (!parse_double(values[0], 0, 1000, &d)) return bad();
        if (name == "off-course-bias") c->off_course_bias = float(d), c->off_course_bias_set = true;
        else c->off_course_scale = float(d), c->off_course_scale_set = true;
    } else if (name == "motd") {
        if (!need(1)) return false;
        c->motd = values[0];
    } else if (name == "drop" || name == "pause") {
        if (!need(1)) return false;
        if (!parse_double(values[0], 0, 3600, &d)) return bad();
        (name == "drop" ? c->drop_seconds : c->pause_seconds) = d;
    } else if (name == "folder") {
        if (!need(1)) return false;
        c->folder = values[0];
    } else if (name == "config") {
        if (!need(1)) return false;
        return read_config(values[0], c, depth + 1);
    } else {
        return fail("unknown option '--" + name + "'");
    }
    return true;
}

bool read_config(const std::string& path, ServerConfig* c, int depth)
{
    if (depth > 4) return fail("settings files include each other: '" + path + "'");
    std::ifstream in(path);
    if (!in) return fail("can't read '" + path + "'");
    std::string line;
    while (std::getline(in, line)) {
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream words(line);
        std::string name;
        if (!(words >> name)) continue;
        std::vector<std::string> values;
        std::string rest;
        if (name == "knockout") {
            while (words >> rest) values.push_back(rest);
        } else {
            // The rest of the line is one value (a message of the day has spaces).
            std::getline(words >> std::ws, rest);
            while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r')) rest.pop_back();
            if (!rest.empty()) values.push_back(rest);
        }
        if (!apply(name, values, c, depth)) return fail("in '" + path + "'");
    }
    return true;
}

bool parse_options(int argc, char** argv, ServerConfig* c)
{
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            exit(0);
        }
        if (arg.rfind("--", 0) != 0) return fail("unexpected argument '" + arg + "'");
        std::string name = arg.substr(2);
        std::vector<std::string> values;
        if (name == "knockout") {
            long l;
            while (i + 1 < argc && parse_long(argv[i + 1], LONG_MIN, LONG_MAX, &l)) values.push_back(argv[++i]);
        } else if (name != "no-arcade" && i + 1 < argc) {
            values.push_back(argv[++i]);
        }
        if (!apply(name, values, c, 0)) return false;
    }
    if (c->tracks.empty()) return fail("--track DIR is required");
    return true;
}

// The rotation's track as clients see it: the game's load gives the hash and the lap structure.
bool load_track(const char* folder, ServerTrack* out)
{
    if (track_list_find(folder) < 0) return false;
    if (!track_load(folder)) return false;
    out->folder = folder;
    out->digest = track.hash;
    const TimingData& t = track_objects.timing;
    bool timed = t.valid && t.first_lap_count > 0 && t.normal_lap_count > 0;
    out->first_lap_gates = timed ? t.first_lap_count : 0;
    out->lap_gates = timed ? t.normal_lap_count : 0;
    track_unload();
    return true;
}

struct Socket {
    int fd = -1;
};

void send_datagram(void* context, const NetAddr& to, const uint8_t* data, int length)
{
    const Socket* sock = static_cast<const Socket*>(context);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(to.ip);
    a.sin_port = htons(to.port);
    // A full send buffer or an unreachable client loses the datagram, as the network may.
    sendto(sock->fd, data, size_t(length), 0, reinterpret_cast<const sockaddr*>(&a), sizeof a);
}

bool open_socket(const ServerConfig& c, Socket* sock, int* port)
{
    sock->fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (sock->fd < 0) return fail(std::string("can't create a socket: ") + strerror(errno));
    fcntl(sock->fd, F_SETFL, fcntl(sock->fd, F_GETFL) | O_NONBLOCK);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(c.port));
    inet_pton(AF_INET, c.address.c_str(), &a.sin_addr);
    if (bind(sock->fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) < 0)
        return fail("can't listen on " + c.address + ":" + std::to_string(c.port) + ": " + strerror(errno));
    socklen_t n = sizeof a;
    getsockname(sock->fd, reinterpret_cast<sockaddr*>(&a), &n);
    *port = ntohs(a.sin_port);
    return true;
}

int run(Server* s, Socket* sock)
{
    uint8_t buffer[2048];
    while (!stop_requested) {
        double now = steady_seconds();
        // Wake for the next tick of the clock.
        double next = s->clock_base + (s->race.tick + 1) / 128.0;
        int wait_ms = s->clock_running ? int(std::ceil((next - now) * 1000)) : 50;
        pollfd p{sock->fd, POLLIN, 0};
        poll(&p, 1, wait_ms < 1 ? 1 : wait_ms > 50 ? 50 : wait_ms);
        for (int k = 0; k < 4096; k++) {
            sockaddr_in from{};
            socklen_t from_n = sizeof from;
            ssize_t n = recvfrom(sock->fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &from_n);
            if (n < 0) break;
            NetAddr addr{ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)};
            server_receive(s, addr, buffer, size_t(n), steady_seconds());
        }
        server_update(s, steady_seconds());
    }
    server_log(s, "stopping");
    server_stop(s);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    data_use_build_game_folder();
    if (argc < 2) {
        usage(stderr);
        return 1;
    }
    // The server record is large (a slot and a racer for every rider number): on the heap.
    Server* s = new Server();
    if (!parse_options(argc, argv, &s->config)) return 1;
    track_list_build(0);
    for (const std::string& t : s->config.tracks)
        if (track_list_find(t.c_str()) < 0) {
            fail("unknown track '" + t + "'");
            return 1;
        }
    data_make_folders((s->config.folder + "/").c_str());
    struct stat st;
    if (stat(s->config.folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        fail("can't use the folder '" + s->config.folder + "'");
        return 1;
    }
    Socket sock;
    int port = 0;
    if (!open_socket(s->config, &sock, &port)) return 1;
    s->log = stdout;
    s->send = send_datagram;
    s->send_context = &sock;
    s->load_track = load_track;
    uint32_t seed = uint32_t(steady_ms()) ^ uint32_t(getpid()) << 16;
    if (!server_start(s, steady_seconds(), seed)) {
        fail("can't load track '" + s->config.tracks[0] + "'");
        return 1;
    }
    server_log(s, "listening on %s:%d", s->config.address.c_str(), port);
    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);
    signal(SIGPIPE, SIG_IGN);
    int status = run(s, &sock);
    close(sock.fd);
    // The tracks' statues left their models and shapes in the caches.
    model_sweep(MODEL_SWEEP_ALL);
    shape_cache_free();
    track_list_free();
    delete s;
    return status;
}
