// plughost at a terminal: a pseudo-terminal drives its prompt (line editing,
// Ctrl-C, Ctrl-D, the history file).
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

class Prompt : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = std::filesystem::temp_directory_path() /
                ("plugkit_prompt_" + std::to_string(getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(home_);
    }
    // Starts plughost on a terminal of its own, with `line` as its only -e
    // line when given.
    void start(const char* line = nullptr) {
        pid_ = forkpty(&fd_, nullptr, nullptr, nullptr);
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            setenv("HOME", home_.c_str(), 1);
            unsetenv("XDG_STATE_HOME");
            setenv("TERM", "dumb", 1);
            if (line != nullptr) {
                execl(PLUGHOST, PLUGHOST, "-e", "echo started", "-e", line, static_cast<char*>(nullptr));
            } else {
                execl(PLUGHOST, PLUGHOST, static_cast<char*>(nullptr));
            }
            _exit(127);
        }
        if (line == nullptr) read_until("plughost> ");
    }
    void TearDown() override {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) close(fd_);
        std::filesystem::remove_all(home_);
    }
    void type(const std::string& keys) { ASSERT_EQ(write(fd_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }
    // Reads the terminal until `text` shows (or it closes, or a minute passes:
    // a bound against a hang, not a timing check).
    bool read_until(const std::string& text,
                    std::chrono::milliseconds bound = std::chrono::seconds(60)) {
        const auto give_up = std::chrono::steady_clock::now() + bound;
        while (output_.find(text, seen_) == std::string::npos) {
            if (std::chrono::steady_clock::now() > give_up) return false;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[512];
            ssize_t n = read(fd_, buf, sizeof buf);
            if (n <= 0) return false;
            output_.append(buf, static_cast<std::size_t>(n));
        }
        seen_ = output_.find(text, seen_) + text.size();
        return true;
    }
    // True once plughost has ended; keeps its exit status.
    bool ended() {
        if (!exited_) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
        }
        return exited_;
    }
    // Reads the terminal until plughost ends (killed after a minute: a bound
    // against a hang, not a timing check); its exit status, -1 if killed.
    int wait_exit() {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!ended()) {
            if (std::chrono::steady_clock::now() > give_up) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                exited_ = true;
                return -1;
            }
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                char buf[512];
                ssize_t n = read(fd_, buf, sizeof buf);
                if (n > 0) output_.append(buf, static_cast<std::size_t>(n));
            }
        }
        // What plughost wrote just before it ended is still in the terminal.
        pollfd p{fd_, POLLIN, 0};
        while (poll(&p, 1, 0) > 0) {
            char buf[512];
            ssize_t n = read(fd_, buf, sizeof buf);
            if (n <= 0) break;
            output_.append(buf, static_cast<std::size_t>(n));
        }
        return exit_status_;
    }
    std::string history() {
        std::ifstream in(home_ / ".local/state/plugkit/history");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::filesystem::path home_;
    pid_t pid_ = -1;
    int fd_ = -1;
    bool exited_ = false;
    int exit_status_ = -1;
    std::string output_;
    std::size_t seen_ = 0;
};

TEST_F(Prompt, CtrlCClearsTheLineAndCtrlDEnds) {
    start();
    type("lod");
    ASSERT_TRUE(read_until("lod"));
    type("\x03");
    ASSERT_TRUE(read_until("plughost> ")) << output_;
    type("echo after-interrupt\r");
    ASSERT_TRUE(read_until("\nafter-interrupt\r\n")) << output_;
    ASSERT_TRUE(read_until("plughost> "));
    type("\x04");
    EXPECT_EQ(wait_exit(), 0) << output_;
    EXPECT_EQ(output_.find("unknown statement"), std::string::npos) << output_;
    EXPECT_NE(history().find("echo\\040after-interrupt"), std::string::npos);
}

TEST_F(Prompt, CtrlCDuringAStatementEndsPlughostNamingIt) {
    start("wait 600000");
    ASSERT_TRUE(read_until("started\r\n"));
    // Ctrl-C once plughost sleeps in `wait` (the kernel names the sleep in
    // /proc; where it does not, after a bounded while).
    for (int i = 0; i < 600; ++i) {
        std::ifstream wchan("/proc/" + std::to_string(pid_) + "/wchan");
        std::string where;
        wchan >> where;
        if (where.find("nanosleep") != std::string::npos) break;
        read_until("\x01none\x01", std::chrono::milliseconds(100));
    }
    type("\x03");
    EXPECT_EQ(wait_exit(), 130) << output_;
    EXPECT_NE(output_.find("interrupted during `wait 600000` (-e:2): the wait was cut short"),
              std::string::npos)
        << output_;
}

TEST_F(Prompt, ExitEndsWithTheStatusSoFar) {
    start();
    type("frobnicate\r");
    ASSERT_TRUE(read_until("unknown statement frobnicate"));
    type("quit\r");
    EXPECT_EQ(wait_exit(), 2) << output_;
}

}  // namespace
