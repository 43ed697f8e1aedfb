// lmrelay: a lossy UDP link for tests. Clients send to the relay's port; the relay forwards each
// datagram to the server from a port of its own for that client (so the server sees one address per
// client) and the server's answers back, dropping, delaying, duplicating and reordering them at the
// given rates. It stops after --seconds.
//
//   lmrelay --server HOST:PORT [--port N] [--loss P] [--delay MS] [--jitter MS] [--duplicate P]
//           [--reorder P] [--seconds S] [--seed N]
//
// Rates are percentages of datagrams, each direction alike. Every datagram waits --delay ms plus up to
// --jitter ms; a reordered one waits up to 100 ms more, so later ones overtake it. --port 0 (the
// default) picks a free port; the first line on standard output names it. At the end one line
// counts what was forwarded, dropped, duplicated and reordered. Bad options: a message and status 1.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

volatile sig_atomic_t stop_requested = 0;   // the signal handler's one flag
void on_signal(int) { stop_requested = 1; }

constexpr int CLIENTS_MAX = 256;
constexpr size_t QUEUE_MAX = 100000;        // datagrams held back at once
constexpr double REORDER_EXTRA = 0.100;     // s

struct Options {
    std::string server;
    int port = 0;
    double loss = 0, delay_ms = 0, jitter_ms = 0, duplicate = 0, reorder = 0, seconds = 60;
    unsigned seed = 1;
};

struct Pending {
    int fd;                 // the socket to send from
    sockaddr_in to;
    std::vector<uint8_t> bytes;
};

struct Client {
    sockaddr_in addr;       // the client as the relay sees it
    int fd;                 // the relay's socket towards the server for this client
};

struct Relay {
    Options o;
    int listen_fd = -1;
    sockaddr_in server{};
    std::vector<Client> clients;
    std::multimap<double, Pending> queue;   // by time due
    std::mt19937 random;
    long forwarded = 0, dropped = 0, duplicated = 0, reordered = 0;
};

double now_seconds()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

bool fail(const std::string& text)
{
    fprintf(stderr, "lmrelay: %s\n", text.c_str());
    return false;
}

bool number(const char* text, double low, double high, double* out)
{
    char* end = nullptr;
    errno = 0;
    double v = strtod(text, &end);
    if (end == text || *end || errno || !std::isfinite(v) || v < low || v > high) return false;
    *out = v;
    return true;
}

bool parse(int argc, char** argv, Options* o)
{
    for (int i = 1; i < argc; i++) {
        std::string name = argv[i];
        if (i + 1 >= argc) return fail(name.rfind("--", 0) == 0 ? name + " needs a value" : "unexpected argument '" + name + "'");
        const char* value = argv[++i];
        double v = 0;
        bool ok = true;
        if (name == "--server") o->server = value;
        else if (name == "--port") ok = number(value, 0, 65535, &v), o->port = int(v);
        else if (name == "--loss") ok = number(value, 0, 100, &o->loss);
        else if (name == "--delay") ok = number(value, 0, 10000, &o->delay_ms);
        else if (name == "--jitter") ok = number(value, 0, 10000, &o->jitter_ms);
        else if (name == "--duplicate") ok = number(value, 0, 100, &o->duplicate);
        else if (name == "--reorder") ok = number(value, 0, 100, &o->reorder);
        else if (name == "--seconds") ok = number(value, 0.1, 86400, &o->seconds);
        else if (name == "--seed") ok = number(value, 0, 4294967295.0, &v), o->seed = unsigned(v);
        else return fail("unknown option '" + name + "'");
        if (!ok) return fail("bad value '" + std::string(value) + "' for " + name);
    }
    if (o->server.empty()) return fail("--server HOST:PORT is required");
    return true;
}

bool resolve(const std::string& text, sockaddr_in* out)
{
    size_t colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(text.substr(0, colon).c_str(), text.substr(colon + 1).c_str(), &hints, &found) != 0 || !found)
        return false;
    memcpy(out, found->ai_addr, sizeof *out);
    freeaddrinfo(found);
    return true;
}

int open_socket(int port)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return -1;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool chance(Relay* r, double percent)
{
    return std::uniform_real_distribution<double>(0, 100)(r->random) < percent;
}

// One datagram onto the link: lost, or held back (once or twice) until it is due.
void impair(Relay* r, int fd, const sockaddr_in& to, const uint8_t* data, size_t n)
{
    if (chance(r, r->o.loss)) {
        r->dropped++;
        return;
    }
    int copies = chance(r, r->o.duplicate) ? 2 : 1;
    r->duplicated += copies - 1;
    for (int k = 0; k < copies && r->queue.size() < QUEUE_MAX; k++) {
        double wait = r->o.delay_ms / 1000 + std::uniform_real_distribution<double>(0, r->o.jitter_ms / 1000)(r->random);
        if (chance(r, r->o.reorder)) {
            wait += std::uniform_real_distribution<double>(0.01, REORDER_EXTRA)(r->random);
            r->reordered++;
        }
        r->queue.emplace(now_seconds() + wait, Pending{fd, to, std::vector<uint8_t>(data, data + n)});
    }
}

Client* client_for(Relay* r, const sockaddr_in& from)
{
    for (Client& c : r->clients)
        if (c.addr.sin_addr.s_addr == from.sin_addr.s_addr && c.addr.sin_port == from.sin_port) return &c;
    if (int(r->clients.size()) >= CLIENTS_MAX) return nullptr;
    int fd = open_socket(0);
    if (fd < 0) return nullptr;
    r->clients.push_back(Client{from, fd});
    return &r->clients.back();
}

void run(Relay* r)
{
    double end = now_seconds() + r->o.seconds;
    uint8_t buffer[65536];
    while (!stop_requested && now_seconds() < end) {
        std::vector<pollfd> fds;
        fds.push_back(pollfd{r->listen_fd, POLLIN, 0});
        for (const Client& c : r->clients) fds.push_back(pollfd{c.fd, POLLIN, 0});
        double next = r->queue.empty() ? now_seconds() + 0.05 : r->queue.begin()->first;
        int wait_ms = int(std::ceil((next - now_seconds()) * 1000));
        poll(fds.data(), fds.size(), wait_ms < 0 ? 0 : wait_ms > 50 ? 50 : wait_ms);
        // From clients towards the server.
        for (int k = 0; k < 1024; k++) {
            sockaddr_in from{};
            socklen_t n = sizeof from;
            ssize_t got = recvfrom(r->listen_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &n);
            if (got < 0) break;
            Client* c = client_for(r, from);
            if (c) impair(r, c->fd, r->server, buffer, size_t(got));
        }
        // From the server back to each client.
        for (const Client& c : r->clients)
            for (int k = 0; k < 1024; k++) {
                ssize_t got = recv(c.fd, buffer, sizeof buffer, 0);
                if (got < 0) break;
                impair(r, r->listen_fd, c.addr, buffer, size_t(got));
            }
        double now = now_seconds();
        while (!r->queue.empty() && r->queue.begin()->first <= now) {
            Pending& p = r->queue.begin()->second;
            sendto(p.fd, p.bytes.data(), p.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&p.to), sizeof p.to);
            r->forwarded++;
            r->queue.erase(r->queue.begin());
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    Relay* r = new Relay();
    if (!parse(argc, argv, &r->o)) return 1;
    if (!resolve(r->o.server, &r->server)) {
        fail("can't resolve '" + r->o.server + "'");
        return 1;
    }
    r->listen_fd = open_socket(r->o.port);
    if (r->listen_fd < 0) {
        fail("can't listen on port " + std::to_string(r->o.port) + ": " + strerror(errno));
        return 1;
    }
    sockaddr_in a{};
    socklen_t n = sizeof a;
    getsockname(r->listen_fd, reinterpret_cast<sockaddr*>(&a), &n);
    r->random.seed(r->o.seed);
    printf("lmrelay: listening on 127.0.0.1:%d\n", ntohs(a.sin_port));
    fflush(stdout);
    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);
    run(r);
    printf("forwarded=%ld dropped=%ld duplicated=%ld reordered=%ld\n", r->forwarded, r->dropped, r->duplicated, r->reordered);
    for (const Client& c : r->clients) close(c.fd);
    close(r->listen_fd);
    delete r;
    return 0;
}
