// plughost at a terminal: a pseudo-terminal drives its prompt (line editing,
// Ctrl-C, Ctrl-D, the history file).
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/syscall.h>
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
    // line when given. With `script_in`, plughost reads its script from that
    // descriptor instead (the terminal stays its controlling terminal).
    void start(const char* line = nullptr, int script_in = -1) {
        pid_ = forkpty(&fd_, nullptr, nullptr, nullptr);
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            if (script_in >= 0) {
                dup2(script_in, 0);
                execl(PLUGHOST, PLUGHOST, "-", static_cast<char*>(nullptr));
                _exit(127);
            }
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
        if (line == nullptr && script_in < 0) read_until("plughost> ");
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
    // Types at the prompt once the line editor reads the terminal: it puts
    // the terminal into its own mode before it reads, and keys typed before
    // that may be dropped with the mode change (a Ctrl-D then never comes).
    void type_at_prompt(const std::string& keys) {
        ASSERT_TRUE(wait_for_syscall(SYS_read)) << "plughost never read its prompt\n" << output_;
        type(keys);
    }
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
    // What it wrote just before it ended is read too: the terminal keeps it
    // until every writer has closed it (then reading fails).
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
        for (;;) {
            char buf[512];
            const ssize_t n = read(fd_, buf, sizeof buf);
            if (n <= 0) break;
            output_.append(buf, static_cast<std::size_t>(n));
        }
        return exit_status_;
    }
    // Waits until plughost is blocked in clock_nanosleep (the `wait`
    // statement), as /proc/PID/syscall shows; false if it never is (bounded
    // by a minute against a hang).
    bool wait_for_sleep() { return wait_for_syscall(SYS_clock_nanosleep); }
    // Waits until plughost is blocked in system call `number`.
    bool wait_for_syscall(long number) {
        const std::string sleeping = std::to_string(number) + " ";
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < give_up) {
            std::ifstream in("/proc/" + std::to_string(pid_) + "/syscall");
            std::string line;
            std::getline(in, line);
            if (line.compare(0, sleeping.size(), sleeping) == 0) return true;
            if (ended()) return false;
            read_until("\x01none\x01", std::chrono::milliseconds(20));
        }
        return false;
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
    type_at_prompt("lod");
    ASSERT_TRUE(read_until("lod"));
    type("\x03");
    ASSERT_TRUE(read_until("plughost> ")) << output_;
    type_at_prompt("echo after-interrupt\r");
    ASSERT_TRUE(read_until("\nafter-interrupt\r\n")) << output_;
    ASSERT_TRUE(read_until("plughost> "));
    type_at_prompt("\x04");
    EXPECT_EQ(wait_exit(), 0) << output_;
    EXPECT_EQ(output_.find("unknown statement"), std::string::npos) << output_;
    EXPECT_NE(history().find("echo\\040after-interrupt"), std::string::npos);
}

TEST_F(Prompt, CtrlCDuringAStatementEndsPlughostNamingIt) {
    start("wait 600000");
    ASSERT_TRUE(read_until("started\r\n"));
    // Ctrl-C once plughost sleeps in `wait`: its only sleep, which the kernel
    // shows as the system call it is blocked in.
    ASSERT_TRUE(wait_for_sleep()) << "plughost never slept in `wait`\n" << output_;
    type("\x03");
    EXPECT_EQ(wait_exit(), 130) << output_;
    // The message names the statement and where it stands.
    EXPECT_NE(output_.find("interrupted"), std::string::npos) << output_;
    EXPECT_NE(output_.find("`wait 600000` (-e:2)"), std::string::npos) << output_;
    EXPECT_NE(output_.find("the wait was cut short"), std::string::npos) << output_;
}

// Between two statements (here while plughost reads the next line of its
// script) Ctrl-C ends plughost too, with 130.
TEST_F(Prompt, CtrlCBetweenStatementsEndsPlughost) {
    int script[2];
    ASSERT_EQ(pipe(script), 0);
    start(nullptr, script[0]);
    close(script[0]);
    const std::string first = "echo started\n";
    ASSERT_EQ(write(script[1], first.data(), first.size()), static_cast<ssize_t>(first.size()));
    ASSERT_TRUE(read_until("started\r\n")) << output_;
    ASSERT_TRUE(wait_for_syscall(SYS_read)) << output_;
    type("\x03");
    EXPECT_EQ(wait_exit(), 130) << output_;
    EXPECT_NE(output_.find("interrupted"), std::string::npos) << output_;
    close(script[1]);
}

TEST_F(Prompt, ExitEndsWithTheStatusSoFar) {
    start();
    type_at_prompt("frobnicate\r");
    ASSERT_TRUE(read_until("unknown statement frobnicate"));
    ASSERT_TRUE(read_until("plughost> "));
    type_at_prompt("quit\r");
    EXPECT_EQ(wait_exit(), 2) << output_;
}

}  // namespace
