// The X display probe (see display_probe.h). The name is read as libxcb
// reads it: "[protocol/][host]:display[.screen]", a bracketed IPv6 host, or
// (libxcb 1.16 and later only) the path of a socket ("/path[.screen]"). A local display is tried on its
// abstract socket, then on its socket file, then (with no protocol named) on
// TCP at localhost, as Xlib does.
#include "display_probe.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace splash {

namespace {

long long now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

int left_ms(long long deadline) {
    const long long left = deadline - now_ms();
    return left <= 0 ? 0 : static_cast<int>(left);
}

std::string seconds(int ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", ms / 1000.0);
    return text;
}

// ---- the name ------------------------------------------------------------------

struct Target {
    bool tcp = false;          // else a Unix socket
    bool tcp_fallback = false; // a local display without a protocol: TCP at localhost too
    int family = AF_UNSPEC;
    std::string host;          // TCP
    std::string socket_path;   // Unix: the socket file (also tried as an abstract name)
    unsigned long number = 0;
};

enum class Parse { kOk, kMalformed, kNoPath };

Parse parse(const std::string& name, Target* t, std::string* why) {
    if (name[0] == '/') {
#ifndef SPLASH_X_SOCKET_PATHS
        *why = "the X library here (libxcb before 1.16) takes no socket path";
        return Parse::kMalformed;
#endif
        // The path of a socket, perhaps with ".screen" after it.
        struct stat st {};
        std::string path = name;
        if (stat(path.c_str(), &st) != 0) {
            const std::size_t dot = path.rfind('.');
            char* end = nullptr;
            if (dot != std::string::npos && dot + 1 < path.size() && path[dot + 1] >= '1' &&
                path[dot + 1] <= '9') {
                std::strtoul(path.c_str() + dot + 1, &end, 10);
                if (*end == 0) path.resize(dot);
            }
            if (stat(path.c_str(), &st) != 0) {
                *why = "there is no socket " + name;
                return Parse::kNoPath;
            }
        }
        t->socket_path = path;
        return Parse::kOk;
    }
    std::string rest = name;
    std::string protocol;
    if (const std::size_t slash = rest.rfind('/'); slash != std::string::npos) {
        protocol = rest.substr(0, slash);
        rest = rest.substr(slash + 1);
    }
    const std::size_t colon = rest.rfind(':');
    if (colon == std::string::npos) {
        *why = "it has no \":\" before a display number";
        return Parse::kMalformed;
    }
    const char* digits = rest.c_str() + colon + 1;
    char* end = nullptr;
    errno = 0;
    const unsigned long number = std::strtoul(digits, &end, 10);
    if (end == digits || digits[0] == '-' || digits[0] == '+' || errno != 0) {
        *why = "no display number after the \":\"";
        return Parse::kMalformed;
    }
    if (*end == '.') {
        const char* screen = end + 1;
        std::strtoul(screen, &end, 10);
        if (end == screen || screen[0] == '-' || screen[0] == '+') end = const_cast<char*>(screen - 1);
    }
    if (*end != 0) {
        *why = std::string("\"").append(rest, colon) + "\" is not a display number (and screen)";
        return Parse::kMalformed;
    }
    if (number > 65535 - 6000) {
        *why = std::string("the display number ") + std::to_string(number) + " is too large";
        return Parse::kMalformed;
    }
    t->number = number;
    std::string host = rest.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const bool unix_named = protocol == "unix" || host == "unix";
    if (!protocol.empty() && !unix_named && protocol != "tcp" && protocol != "inet" &&
        protocol != "inet6") {
        *why = "\"" + protocol + "\" is no transport (unix, tcp, inet or inet6)";
        return Parse::kMalformed;
    }
    if (unix_named || host.empty()) {
        t->socket_path = std::string("/tmp/.X11-unix/X") + std::to_string(number);
        t->tcp_fallback = protocol.empty();
        return Parse::kOk;
    }
    t->tcp = true;
    t->host = host;
    t->family = protocol == "inet" ? AF_INET : protocol == "inet6" ? AF_INET6 : AF_UNSPEC;
    return Parse::kOk;
}

// ---- the name lookup, bounded ------------------------------------------------------
// getaddrinfo may wait on the network for many seconds. The lookup runs in
// the C library's own helper thread (getaddrinfo_a); one that has not ended
// in time is abandoned: its request block stays allocated until it ends and
// is freed by a later lookup (no code of ours runs meanwhile, so this library
// may be unloaded).

struct Lookup {
    gaicb request{};
    addrinfo hints{};
    std::string host;
    std::string port;
    Lookup* next = nullptr;
};

std::mutex g_abandoned_mutex;
Lookup* g_abandoned = nullptr;

void free_lookup(Lookup* lookup) {
    if (lookup->request.ar_result != nullptr) freeaddrinfo(lookup->request.ar_result);
    delete lookup;
}

void reap_abandoned() {
    std::lock_guard<std::mutex> lock(g_abandoned_mutex);
    for (Lookup** at = &g_abandoned; *at != nullptr;) {
        Lookup* l = *at;
        if (gai_error(&l->request) == EAI_INPROGRESS) {
            at = &l->next;
            continue;
        }
        *at = l->next;
        free_lookup(l);
    }
}

constexpr int kLookupTooSlow = 1;  // no EAI_ code is positive

// The addresses of `host` (TCP port `port`), or an EAI_ code, or
// kLookupTooSlow. A numeric address needs no lookup.
int look_up(const std::string& host, int family, unsigned port, addrinfo** found) {
    *found = nullptr;
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    const std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, found) == 0) return 0;
    reap_abandoned();
    Lookup* lookup = new Lookup;
    lookup->host = host;
    lookup->port = service;
    lookup->hints = hints;
    lookup->hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
    lookup->request.ar_name = lookup->host.c_str();
    lookup->request.ar_service = lookup->port.c_str();
    lookup->request.ar_request = &lookup->hints;
    gaicb* list[1] = {&lookup->request};
    if (getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0) {
        delete lookup;
        return EAI_SYSTEM;
    }
    const long long deadline = now_ms() + kDisplayLookupMs;
    int status = EAI_INPROGRESS;
    for (;;) {
        status = gai_error(&lookup->request);
        if (status != EAI_INPROGRESS) break;
        const int left = left_ms(deadline);
        if (left == 0) break;
        const timespec wait{left / 1000, (left % 1000) * 1000000L};
        const gaicb* const waiting[1] = {&lookup->request};
        gai_suspend(waiting, 1, &wait);
    }
    if (status == EAI_INPROGRESS && gai_cancel(&lookup->request) != EAI_CANCELED) {
        std::lock_guard<std::mutex> lock(g_abandoned_mutex);
        lookup->next = g_abandoned;
        g_abandoned = lookup;
        return kLookupTooSlow;
    }
    if (status == EAI_INPROGRESS || status == EAI_CANCELED) status = kLookupTooSlow;
    if (status == 0) {
        *found = lookup->request.ar_result;
        lookup->request.ar_result = nullptr;
    }
    free_lookup(lookup);
    return status;
}

// ---- connecting and the set-up -----------------------------------------------------

// What one attempt came to.
enum class Attempt {
    kAnswered,     // the server answered the set-up (accepted, refused or asked for authentication)
    kNothing,      // nothing listens (no socket, refused port)
    kUnreachable,  // no route to the host
    kBusy,         // the connection was closed unanswered, or not taken (full queue): try again
    kSilent,       // no answer before the deadline
};

// Starts a connection without blocking; the socket, or -1 with errno set.
int start_connect(const sockaddr* addr, socklen_t size, int family) {
    const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (connect(fd, addr, size) == 0 || errno == EINPROGRESS) return fd;
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
}

Attempt failed_connect(int error) {
    switch (error) {
        case ECONNREFUSED:
        case ENOENT:
        case ENOTDIR:
        case ENOTSOCK:
        case EADDRNOTAVAIL:
            return Attempt::kNothing;
        case EAGAIN:  // a Unix socket whose queue is full: the server takes no one in
            return Attempt::kBusy;
        case EHOSTUNREACH:
        case ENETUNREACH:
        case ENETDOWN:
        case EHOSTDOWN:
            return Attempt::kUnreachable;
        default:
            return Attempt::kNothing;
    }
}

// Finishes the connection on `fd`, sends a connection set-up without
// authorisation (every server answers it at once, if only to refuse it) and
// waits for the first byte of the answer until `deadline`. *kept receives the
// socket when the answer is late (kSilent) and the caller wants it.
Attempt set_up(int fd, long long deadline, int* kept) {
    const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    bool sent = false;
    for (;;) {
        pollfd p{fd, static_cast<short>(sent ? POLLIN : POLLOUT), 0};
        const int ready = poll(&p, 1, left_ms(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            if (kept != nullptr && sent) {
                *kept = fd;
                return Attempt::kSilent;
            }
            close(fd);
            return Attempt::kSilent;
        }
        if (!sent) {
            int error = 0;
            socklen_t size = sizeof error;
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
            if (error == 0 && send(fd, setup, sizeof setup, MSG_NOSIGNAL) == ssize_t(sizeof setup)) {
                sent = true;
                continue;
            }
            if (error == 0) error = errno;
            close(fd);
            return error == EPIPE || error == ECONNRESET ? Attempt::kBusy : failed_connect(error);
        }
        unsigned char byte = 0;
        const ssize_t got = recv(fd, &byte, 1, 0);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        close(fd);
        return got == 1 ? Attempt::kAnswered : Attempt::kBusy;
    }
}

// One attempt at a Unix socket: its abstract name first, then the file.
Attempt try_socket(const std::string& path, long long deadline, int* kept) {
    Attempt outcome = Attempt::kNothing;
    for (int abstract = 1; abstract >= 0; --abstract) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (path.size() + 1 > sizeof addr.sun_path) return Attempt::kNothing;
        std::memcpy(addr.sun_path + abstract, path.data(), path.size());
        const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) +
                                                 static_cast<std::size_t>(abstract) + path.size() +
                                                 static_cast<std::size_t>(1 - abstract));
        const int fd = start_connect(reinterpret_cast<sockaddr*>(&addr), size, AF_UNIX);
        if (fd >= 0) return set_up(fd, deadline, kept);
        outcome = failed_connect(errno);
        if (outcome == Attempt::kBusy) return outcome;
    }
    return outcome;
}

// One attempt at each address in turn until one is taken.
Attempt try_addresses(const addrinfo* list, long long deadline, int* kept, int* error) {
    Attempt outcome = Attempt::kNothing;
    for (const addrinfo* a = list; a != nullptr; a = a->ai_next) {
        const int fd = start_connect(a->ai_addr, a->ai_addrlen, a->ai_family);
        if (fd < 0) {
            *error = errno;
            const Attempt failed = failed_connect(errno);
            if (outcome != Attempt::kUnreachable) outcome = failed;
            continue;
        }
        const Attempt got = set_up(fd, deadline, kept);
        if (got == Attempt::kNothing || got == Attempt::kUnreachable) {
            outcome = got;
            continue;
        }
        return got;
    }
    return outcome;
}

}  // namespace

const char* display_verdict_name(DisplayVerdict verdict) {
    switch (verdict) {
        case DisplayVerdict::kAnswers: return "answers";
        case DisplayVerdict::kUnset: return "unset";
        case DisplayVerdict::kMalformed: return "malformed";
        case DisplayVerdict::kUnknownHost: return "unknown host";
        case DisplayVerdict::kRefused: return "refused";
        case DisplayVerdict::kUnreachable: return "unreachable";
        case DisplayVerdict::kNoAnswer: return "no answer";
    }
    return "?";
}

DisplayProbe probe_display(const char* display, int answer_ms, int* silent) {
    if (silent != nullptr) *silent = -1;
    if (display == nullptr || display[0] == 0) {
        return {DisplayVerdict::kUnset, "DISPLAY is not set: splash needs an X display "
                                        "(a headless one such as Xvfb will do)"};
    }
    const std::string name = display;
    const std::string named = "DISPLAY=" + name;
    Target t;
    std::string why;
    switch (parse(name, &t, &why)) {
        case Parse::kOk: break;
        case Parse::kMalformed:
            return {DisplayVerdict::kMalformed,
                    named + " is not an X display name such as :0 or host:0 (" + why + ")"};
        case Parse::kNoPath: return {DisplayVerdict::kRefused, named + ": " + why};
    }

    const long long deadline = now_ms() + (answer_ms < 0 ? 0 : answer_ms);
    const unsigned port = static_cast<unsigned>(6000 + t.number);
    addrinfo* addresses = nullptr;
    std::string where;
    if (t.tcp) {
        const int looked_up = look_up(t.host, t.family, port, &addresses);
        if (looked_up == kLookupTooSlow) {
            return {DisplayVerdict::kUnknownHost, named + ": the host name " + t.host +
                                                      " was not found within " +
                                                      seconds(kDisplayLookupMs)};
        }
        if (looked_up != 0) {
            return {DisplayVerdict::kUnknownHost,
                    named + ": no host is known by the name " + t.host + " (" +
                        (looked_up == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(looked_up)) + ")"};
        }
        where = std::string("port ") + std::to_string(port) + " of " + t.host;
    } else {
        where = t.socket_path;
    }

    // A server closes every connection, unanswered, while it starts afresh
    // after its last client has left (this very probe may have been that
    // client): that is no sign of a dead server, so the set-up is sent again
    // until the server answers, nothing listens any more, or time is up.
    Attempt outcome = Attempt::kNothing;
    int error = 0;
    bool fell_back = false;
    for (;;) {
        if (t.tcp) {
            outcome = try_addresses(addresses, deadline, silent, &error);
        } else {
            outcome = try_socket(t.socket_path, deadline, silent);
            if (outcome == Attempt::kNothing && t.tcp_fallback) {
                // Xlib then tries TCP at localhost.
                if (addresses == nullptr && !fell_back) {
                    fell_back = true;
                    look_up("localhost", AF_UNSPEC, port, &addresses);
                }
                if (addresses != nullptr) outcome = try_addresses(addresses, deadline, silent, &error);
                if (outcome == Attempt::kUnreachable) outcome = Attempt::kNothing;
            }
        }
        if (outcome != Attempt::kBusy) break;
        if (left_ms(deadline) == 0) {
            outcome = Attempt::kSilent;
            break;
        }
        usleep(20 * 1000);
    }
    if (addresses != nullptr) freeaddrinfo(addresses);

    switch (outcome) {
        case Attempt::kAnswered:
            return {DisplayVerdict::kAnswers, named + ": an X server answers at " + where};
        case Attempt::kNothing:
            if (t.tcp) {
                return {DisplayVerdict::kRefused,
                        named + ": nothing listens at " + where +
                            " (no X server there, or it takes no TCP connections)"};
            }
            return {DisplayVerdict::kRefused,
                    named + ": no X server listens at " + where + (t.tcp_fallback ? " (nor on TCP)" : "")};
        case Attempt::kUnreachable:
            return {DisplayVerdict::kUnreachable,
                    named + ": " + t.host + " cannot be reached (" + std::strerror(error) + ")"};
        case Attempt::kBusy:
        case Attempt::kSilent:
            break;
    }
    return {DisplayVerdict::kNoAnswer, named + ": the X server at " + where + " did not answer within " +
                                           seconds(answer_ms) + " (stopped or stuck)"};
}

bool display_still_silent(int silent) {
    if (silent < 0) return false;
    pollfd p{silent, POLLIN, 0};
    int ready = 0;
    do {
        ready = poll(&p, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready == 0;
}

}  // namespace splash
