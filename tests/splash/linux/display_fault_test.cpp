// The X server dies or stops answering under the splash window: every
// command still comes back with a status, the host goes on (its plug-ins'
// unload steps run), and once a display answers again a fresh window shows
// on it. Each test runs an X server of its own (Xvfb on a free display
// number from :160), kills it or stops it (SIGSTOP), and drives plughost
// (SPLASH_HOST) through a pipe; a command that never came back would show as
// a missing marker.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "screen.h"

namespace {

using namespace std::chrono_literals;

bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// The socket and the lock file of X display `number`.
std::string x_socket(int number) {
    char path[64];
    std::snprintf(path, sizeof path, "/tmp/.X11-unix/X%d", number);
    return path;
}
std::string x_lock(int number) {
    char path[64];
    std::snprintf(path, sizeof path, "/tmp/.X%d-lock", number);
    return path;
}

std::string find_program(const char* name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::string candidate = dir + "/" + name;
        if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return "";
}

// An Xvfb of the test's own.
class XServer {
public:
    explicit XServer(int number) : number_(number) {
        char name[16];
        std::snprintf(name, sizeof name, ":%d", number);
        name_ = name;
    }
    ~XServer() { kill_now(); }

    const std::string& name() const { return name_; }

    bool start() {
        const std::string xvfb = find_program("Xvfb");
        if (xvfb.empty()) return false;
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the test
            close_range(3, ~0u, 0);            // nor keeps the test's pipes open
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) {
                dup2(null, 1);
                dup2(null, 2);
            }
            execl(xvfb.c_str(), "Xvfb", name_.c_str(), "-screen", "0", "640x480x24", "-nolisten",
                  "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid_ < 0) return false;
        // Up once a client gets through.
        return screen::poll_until(
            [&] {
                ::Display* d = XOpenDisplay(name_.c_str());
                if (d == nullptr) return false;
                XCloseDisplay(d);
                return true;
            },
            30s);
    }

    void kill_now() {
        if (pid_ <= 0) return;
        kill(pid_, SIGCONT);
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        // A killed server leaves its socket and lock file behind.
        unlink(x_socket(number_).c_str());
        unlink(x_lock(number_).c_str());
    }

    // A client of the test's own, by a bare connection set-up that the
    // server has answered; -1 when it never did. A server closes connections
    // unanswered while it starts afresh (after its last client left): the
    // set-up is then sent again.
    int connect_client() const {
        int fd = -1;
        screen::poll_until(
            [&] {
                sockaddr_un addr{};
                addr.sun_family = AF_UNIX;
                std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", x_socket(number_).c_str());
                fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
                unsigned char answer = 0;
                if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                    write(fd, setup, sizeof setup) == ssize_t(sizeof setup) && read(fd, &answer, 1) == 1)
                    return true;
                if (fd >= 0) close(fd);
                fd = -1;
                return false;
            },
            30s);
        return fd;
    }

    // The connections made to the server that it holds or has yet to take
    // (its side of each, as /proc/net/unix lists them under the socket's
    // name). A stopped server takes none: each connection made to it since
    // it stopped adds one, however long the client waited on it.
    int connections() const {
        std::FILE* f = std::fopen("/proc/net/unix", "r");
        if (f == nullptr) return -1;
        const std::string file = x_socket(number_);
        const std::string abstract = "@" + file;
        int count = 0;
        char line[512];
        while (std::fgets(line, sizeof line, f) != nullptr) {
            char flags[16] = {0}, path[256] = {0};
            if (std::sscanf(line, "%*s %*s %*s %15s %*s %*s %*s %255s", flags, path) != 2) continue;
            if (std::strcmp(flags, "00010000") == 0) continue;  // the listening sockets
            if (file == path || abstract == path) ++count;
        }
        std::fclose(f);
        return count;
    }

    void freeze() { kill(pid_, SIGSTOP); }
    void thaw() { kill(pid_, SIGCONT); }

private:
    int number_;
    std::string name_;
    pid_t pid_ = -1;
};

int free_display_number() {
    for (int n = 160; n < 170; ++n) {
        if (!exists(x_socket(n)) && !exists(x_lock(n)))
            return n;
    }
    return -1;
}

class DisplayFault : public ::testing::Test {
protected:
    void SetUp() override {
        const char* host = std::getenv("SPLASH_HOST");
        const char* dir = std::getenv("SPLASH_SCRIPTS_DIR");
        if (host == nullptr || dir == nullptr) GTEST_SKIP() << "SPLASH_HOST not set";
        if (find_program("Xvfb").empty()) GTEST_SKIP() << "no Xvfb";
        const int number = free_display_number();
        if (number < 0) GTEST_SKIP() << "no free display number in :160-:169";
        server_ = std::make_unique<XServer>(number);
        ASSERT_TRUE(server_->start()) << "Xvfb " << server_->name() << " did not start";
        setenv("DISPLAY", server_->name().c_str(), 1);
        host_ = std::make_unique<screen::Host>(std::vector<std::string>{host}, dir);
        ASSERT_TRUE(host_->started());
    }

    // The line comes back (with whatever status) within the test's patience.
    void run(const std::string& line) {
        ASSERT_TRUE(host_->run(line, 60s)) << "no answer to: " << line << "\n" << host_->output();
    }

    // plughost carries out its last line, runs its unload steps and ends on
    // its own: 0 when every command went as expected, 1 when one that was
    // not checked reported a status (`any_status`).
    void expect_host_ends(bool any_status = false) {
        run("echo host-still-here");
        const int status = host_->finish(60s);
        if (any_status) {
            EXPECT_TRUE(status == 0 || status == 1) << status << "\n" << host_->output();
        } else {
            EXPECT_EQ(status, 0) << host_->output();
        }
        EXPECT_NE(host_->output().find("host-still-here"), std::string::npos);
    }

    // The middle of the window at its initial place shows `color` on the
    // current display.
    static bool shows(const screen::Rgb& color) {
        screen::Display pixels;
        return pixels.ok() && screen::poll_until([&] {
                   return screen::near(pixels.pixel(205 + 40, 107 + 40), color);
               });
    }

    std::unique_ptr<XServer> server_;
    std::unique_ptr<screen::Host> host_;
};

TEST_F(DisplayFault, KilledServerGives99AndALaterDisplayGetsAFreshWindow) {
    run("load splash");
    run("expect 0 splash COLOR red");
    run("expect 0 splash SHOW");
    ASSERT_TRUE(shows({255, 0, 0}));
    server_->kill_now();
    // The window is gone with its display; without a display none is made.
    run("expect 99 splash SHOW");
    run("expect 99 splash SHOW");
    ASSERT_TRUE(server_->start());
    // A command now makes a fresh window (Init's settings) on the new server.
    run("expect 0 splash SHOW");
    EXPECT_TRUE(shows({255, 255, 255}));
    // And so does a later Init.
    run("unload splash");
    run("load splash");
    run("expect 0 splash COLOR lime");
    run("expect 0 splash SHOW");
    EXPECT_TRUE(shows({0, 255, 0}));
    expect_host_ends();
}

// A server that is slow for a while (stopped for less than the time the
// plug-in waits for an answer) as the window is made, and that starts afresh
// right then because its last client has left (an X server closes every
// connection during that reset): neither is a dead display. The window comes.
TEST_F(DisplayFault, AServerStoppedOrResettingAsTheWindowIsMadeIsNoDeadDisplay) {
    run("load splash");
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // The display is lost, and a new server comes up in its place.
        server_->kill_now();
        run("expect 99 splash SHOW");
        ASSERT_TRUE(server_->start());
        const int client = server_->connect_client();
        ASSERT_GE(client, 0);
        server_->freeze();
        host_->send("expect 0 splash SHOW");
        const std::string shown = host_->send_marker();
        // The fault lasts a while: the plug-in connects to the stopped server
        // meanwhile. Its last client then leaves, and the server resets as it
        // wakes up.
        EXPECT_FALSE(host_->wait_marker(shown, 1s));
        close(client);
        server_->thaw();
        ASSERT_TRUE(host_->wait_marker(shown, 60s)) << host_->output();
        EXPECT_TRUE(shows({255, 255, 255}));
    }
    expect_host_ends();
}

// A stopped server is waited for once (up to the liveness limit); the
// commands after that, and a fresh load of the plug-in, fail at once while it
// stays stopped: none of them asks the server again, so nothing new reaches
// it. Once it answers again, so does the window.
TEST_F(DisplayFault, FrozenServerGives99AndAThawedOneAFreshWindow) {
    run("load splash");
    run("expect 0 splash SHOW");
    server_->freeze();
    run("splash HIDE");  // comes back; whether it got through is the server's matter
    run("expect 99 splash SHOW");
    const int reached = server_->connections();
    run("expect 99 splash SHOW");
    run("expect 99 splash COLOR red");
    run("expect 99 splash HIDE");
    run("unload splash");
    run("load splash");
    run("expect 99 splash SHOW");
    EXPECT_EQ(server_->connections(), reached) << "a command asked the stopped server again";
    server_->thaw();
    const int client = server_->connect_client();  // it answers again
    ASSERT_GE(client, 0);
    run("expect 0 splash COLOR red");
    run("expect 0 splash SHOW");
    EXPECT_TRUE(shows({255, 0, 0}));
    run("unload splash");
    close(client);
    expect_host_ends(true);  // HIDE may have reported a status
}

TEST_F(DisplayFault, LoadOnAFrozenServerComesBack) {
    server_->freeze();
    run("load splash");
    const int reached = server_->connections();
    run("expect 99 splash SHOW");
    run("expect 99 splash SHOW");
    EXPECT_EQ(server_->connections(), reached) << "a command asked the stopped server again";
    server_->thaw();
    const int client = server_->connect_client();  // it answers again
    ASSERT_GE(client, 0);
    run("expect 0 splash SHOW");
    run("expect 0 splash COLOR red");
    EXPECT_TRUE(shows({255, 0, 0}));
    close(client);
    expect_host_ends();
}

}  // namespace
