// The X display probe over the forms a DISPLAY value takes, against servers
// the test plays itself: one that answers a connection set-up, one that
// takes connections but never answers (a stopped server), and addresses
// where nothing listens. The real server stopped under the window is the
// display fault test's (display_fault_test.cpp).
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "display_probe.h"

namespace {

using splash::DisplayVerdict;

// A listening socket that plays an X server: it answers each connection
// set-up with a first byte (kAnswer), or takes connections and never answers
// (kSilent: not even accepted, as by a stopped server).
class FakeServer {
public:
    enum Mode { kAnswer, kSilent };

    ~FakeServer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) close(fd_);
        if (!path_.empty()) unlink(path_.c_str());
    }

    // On a socket file (`abstract`: an abstract name) at `path`.
    bool listen_unix(const std::string& path, bool abstract, Mode mode) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path + (abstract ? 1 : 0), path.data(), path.size());
        const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() +
                                                 (abstract ? 1 : 0));
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), size) != 0) return false;
        if (!abstract) path_ = path;
        return start(mode);
    }

    // On TCP at 127.0.0.1, on a free port of 6000 + display number.
    bool listen_tcp(Mode mode) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof addr;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), size) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &size) != 0)
            return false;
        port_ = ntohs(addr.sin_port);
        return port_ > 6000 && start(mode);
    }

    int display_number() const { return port_ - 6000; }

    // The server wakes up: it takes the waiting connections and answers them.
    void wake() { mode_ = kAnswer; }

private:
    bool start(Mode mode) {
        mode_ = mode;
        if (listen(fd_, 16) != 0) return false;
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd p{fd_, POLLIN, 0};
                if (mode_ == kSilent || poll(&p, 1, 20) <= 0) {
                    usleep(20 * 1000);
                    continue;
                }
                const int client = accept(fd_, nullptr, nullptr);
                if (client < 0) continue;
                unsigned char setup[12];
                const unsigned char failed = 0;  // "Failed": an answer all the same
                if (read(client, setup, sizeof setup) > 0) (void)!write(client, &failed, 1);
                close(client);
            }
        });
        return true;
    }

    int fd_ = -1;
    int port_ = 0;
    std::string path_;
    std::atomic<Mode> mode_{kAnswer};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A TCP port on this machine where nothing listens (one just given up).
int free_display_number() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    bind(fd, reinterpret_cast<sockaddr*>(&addr), size);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
    close(fd);
    return ntohs(addr.sin_port) - 6000;
}

std::string temp_dir() {
    char dir[] = "/tmp/display-probe-XXXXXX";
    return mkdtemp(dir) != nullptr ? dir : "/tmp";
}

struct Case {
    std::string display;
    DisplayVerdict verdict;
    const char* reason_names;  // a word the reason must hold
};

TEST(DisplayProbe, EachFormOfDisplayGetsItsVerdictAndReason) {
    const std::string dir = temp_dir();
    FakeServer tcp;
    ASSERT_TRUE(tcp.listen_tcp(FakeServer::kAnswer));
    FakeServer path;
    ASSERT_TRUE(path.listen_unix(dir + "/X", false, FakeServer::kAnswer));
    // A local display number of the test's own: its abstract socket (no file).
    const int local = free_display_number();
    FakeServer abstract;
    ASSERT_TRUE(abstract.listen_unix(std::string("/tmp/.X11-unix/X") + std::to_string(local), true,
                                     FakeServer::kAnswer));
    const int none = free_display_number();
    const std::string t = std::to_string(tcp.display_number());
    const std::string n = std::to_string(none);
    const std::string l = std::to_string(local);

    const std::vector<Case> cases = {
        {"", DisplayVerdict::kUnset, "not set"},
        {"bogus", DisplayVerdict::kMalformed, "DISPLAY=bogus"},
        {":", DisplayVerdict::kMalformed, "number"},
        {":x", DisplayVerdict::kMalformed, ":x"},
        {":0.x", DisplayVerdict::kMalformed, ":0.x"},
        {":0junk", DisplayVerdict::kMalformed, ":0junk"},
        {":99999", DisplayVerdict::kMalformed, "too large"},
        {"ipx/host:0", DisplayVerdict::kMalformed, "ipx"},
        // Local displays: the abstract socket, as ":N", "unix:N", "unix/:N"
        // and with a screen.
        {":" + l, DisplayVerdict::kAnswers, "answers"},
        {"unix:" + l + ".0", DisplayVerdict::kAnswers, "answers"},
        {"unix/:" + l, DisplayVerdict::kAnswers, "answers"},
        {":" + n, DisplayVerdict::kRefused, "no X server listens"},
        // TCP, numeric and named.
        {"127.0.0.1:" + t, DisplayVerdict::kAnswers, "answers"},
        {"tcp/127.0.0.1:" + t + ".0", DisplayVerdict::kAnswers, "answers"},
        {"localhost:" + t, DisplayVerdict::kAnswers, "answers"},
        {"127.0.0.1:" + n, DisplayVerdict::kRefused, "nothing listens"},
        {"localhost:" + n, DisplayVerdict::kRefused, "nothing listens"},
        {"no-such-host.invalid:0", DisplayVerdict::kUnknownHost, "no-such-host.invalid"},
#ifdef SPLASH_X_SOCKET_PATHS
        // A socket path, with and without a screen.
        {dir + "/X", DisplayVerdict::kAnswers, "answers"},
        {dir + "/X.0", DisplayVerdict::kAnswers, "answers"},
        {dir + "/nothing", DisplayVerdict::kRefused, "no socket"},
#else
        // A socket path is no display name to an X library before 1.16.
        {dir + "/X", DisplayVerdict::kMalformed, "socket path"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display);
        const splash::DisplayProbe got = splash::probe_display(c.display.empty() ? nullptr : c.display.c_str());
        EXPECT_EQ(splash::display_verdict_name(got.verdict), std::string(splash::display_verdict_name(c.verdict)))
            << got.reason;
        EXPECT_NE(got.reason.find(c.reason_names), std::string::npos) << got.reason;
        EXPECT_EQ(got.reason.find('\n'), std::string::npos) << got.reason;
    }
    rmdir(dir.c_str());
}

// A stopped server takes the connection (the system queues it) but never
// answers: no answer within the limit given. The connection kept shows, at no
// wait, that it is still silent, and that it answered once the server runs
// again.
TEST(DisplayProbe, AStoppedServerIsSilentUntilItAnswersOnTheKeptConnection) {
    const int number = free_display_number();
    FakeServer stopped;
    ASSERT_TRUE(stopped.listen_unix(std::string("/tmp/.X11-unix/X") + std::to_string(number), true,
                                    FakeServer::kSilent));
    const std::string display = std::string(":") + std::to_string(number);
    int kept = -1;
    const splash::DisplayProbe got = splash::probe_display(display.c_str(), 300, &kept);
    EXPECT_EQ(got.verdict, DisplayVerdict::kNoAnswer) << got.reason;
    EXPECT_NE(got.reason.find("did not answer"), std::string::npos) << got.reason;
    ASSERT_GE(kept, 0);
    EXPECT_TRUE(splash::display_still_silent(kept));
    EXPECT_TRUE(splash::display_still_silent(kept));
    stopped.wake();
    pollfd p{kept, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 30000), 1);  // the server got round to it
    EXPECT_FALSE(splash::display_still_silent(kept));
    close(kept);
    EXPECT_EQ(splash::probe_display(display.c_str()).verdict, DisplayVerdict::kAnswers);
    // Without a connection to keep, nothing is taken for silent.
    EXPECT_FALSE(splash::display_still_silent(-1));
}

}  // namespace
