/*
 * Test helpers for an X display and a child process. Display reads root-window pixels as 0–255
 * RGB, sends fake key presses and opens a focused window; with no usable DISPLAY each method
 * returns empty, zero or nothing. Host forks a program with pipes on its stdin and stdout, writes
 * lines to it and gathers its output. A command counts as done once a numbered marker echoed after
 * it shows up as a line of output. finish closes the input, waits for exit and kills the process
 * group past a deadline; poll_until retries a condition every 20 ms.
 */
#include "screen.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace screen {

using Clock = std::chrono::steady_clock;

std::string to_string(const Rgb& c) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "(%d,%d,%d)", c.r, c.g, c.b);
    return buf;
}

// Every channel difference must be strictly below tolerance: with 8, a difference of 7 matches and
// 8 does not, and a tolerance of 0 never matches.
bool near(const Rgb& a, const Rgb& b, int tolerance) {
    return std::abs(a.r - b.r) < tolerance && std::abs(a.g - b.g) < tolerance &&
           std::abs(a.b - b.b) < tolerance;
}

Display::Display() {
    const char* name = std::getenv("DISPLAY");
    if (name != nullptr && name[0] != 0) display_ = XOpenDisplay(name);
}

Display::~Display() {
    if (display_ != nullptr) XCloseDisplay(display_);
}

Rgb Display::pixel(int x, int y) {
    const std::vector<Rgb> one = image(x, y, 1, 1);
    // (-1,-1,-1) marks a failed or impossible capture, since real channels lie in 0–255.
    return one.empty() ? Rgb{-1, -1, -1} : one[0];
}

std::vector<Rgb> Display::image(int x, int y, int width, int height) {
    if (display_ == nullptr || width <= 0 || height <= 0) return {};
    const Window root = DefaultRootWindow(display_);
    XImage* image = XGetImage(display_, root, x, y, unsigned(width), unsigned(height), AllPlanes,
                              ZPixmap);
    if (image == nullptr) return {};
    // Shifts the mask down to its lowest set bit and scales the field to 0–255; for mask 0xF800
    // the shift is 11 and max 31, so a field of 16 gives 16*255/31 = 131. A zero mask returns
    // early, since the bit search would never stop.
    auto channel = [](unsigned long p, unsigned long mask) {
        if (mask == 0) return 0;
        int shift = 0;
        while (((mask >> shift) & 1) == 0) ++shift;
        const unsigned long max = mask >> shift;
        return static_cast<int>(((p & mask) >> shift) * 255 / max);
    };
    std::vector<Rgb> pixels;
    pixels.reserve(std::size_t(width) * std::size_t(height));
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; ++col) {
            // Pixels are stored row by row, so (col, row) is at index row*width + col.
            const unsigned long p = XGetPixel(image, col, row);
            pixels.push_back({channel(p, image->red_mask), channel(p, image->green_mask),
                              channel(p, image->blue_mask)});
        }
    }
    XDestroyImage(image);
    return pixels;
}

void Display::press_key(const char* keysym_name) {
    if (display_ == nullptr) return;
    const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(keysym_name));
    XTestFakeKeyEvent(display_, code, True, 0);
    XTestFakeKeyEvent(display_, code, False, 0);
    XFlush(display_);
}

unsigned long Display::focused_window(int x, int y, int width, int height) {
    if (display_ == nullptr) return 0;
    const int screen = DefaultScreen(display_);
    const Window window = XCreateSimpleWindow(display_, DefaultRootWindow(display_), x, y,
                                              unsigned(width), unsigned(height), 0,
                                              BlackPixel(display_, screen),
                                              WhitePixel(display_, screen));
    // StructureNotifyMask is what makes the server deliver the MapNotify awaited below.
    XSelectInput(display_, window, StructureNotifyMask);
    XMapRaised(display_, window);
    XEvent event;
    // Other events read here are dropped.
    do {
        XNextEvent(display_, &event);
    } while (event.type != MapNotify || event.xmap.window != window);
    // The window manager may still be placing it: focus once it is viewable.
    poll_until([&] {
        XWindowAttributes attributes;
        return XGetWindowAttributes(display_, window, &attributes) != 0 &&
               attributes.map_state == IsViewable;
    });
    // X refuses focus on a window that is not viewable, hence the wait above; XSync makes sure the
    // request has been handled before returning.
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    XSync(display_, False);
    return window;
}

unsigned long Display::focus() {
    if (display_ == nullptr) return 0;
    Window window = 0;
    int revert = 0;
    XGetInputFocus(display_, &window, &revert);
    return window;
}

int Display::screen_width() {
    return display_ != nullptr ? DisplayWidth(display_, DefaultScreen(display_)) : 0;
}

int Display::screen_height() {
    return display_ != nullptr ? DisplayHeight(display_, DefaultScreen(display_)) : 0;
}

Host::Host(const std::vector<std::string>& argv, const std::string& cwd) {
    int in_pipe[2], out_pipe[2];
    if (argv.empty() || pipe2(in_pipe, O_CLOEXEC) != 0) return;
    // Close-on-exec: no other child of the test keeps plughost's input open.
    if (pipe2(out_pipe, O_CLOEXEC) != 0) {
        close(in_pipe[0]);
        close(in_pipe[1]);
        return;
    }
    pid_ = fork();
    // In the child: the pipe ends become stdin and stdout, chdir failure exits 126 and exec
    // failure 127. execv does no PATH search, so argv[0] must be a path.
    if (pid_ == 0) {
        setpgid(0, 0);  // its own group, so a stuck Wine can be ended whole
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        close(in_pipe[0]);
        close(in_pipe[1]);
        close(out_pipe[0]);
        close(out_pipe[1]);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(in_pipe[0]);
    close(out_pipe[1]);
    in_ = in_pipe[1];
    out_ = out_pipe[0];
    // With SIGPIPE ignored, writing to a child that has exited fails with an error that send stops
    // on, rather than killing the test.
    signal(SIGPIPE, SIG_IGN);
    if (pid_ < 0) {
        close(in_);
        close(out_);
        in_ = out_ = -1;
    }
}

Host::~Host() {
    // A child still running gets five seconds to exit before being killed.
    if (pid_ > 0) finish(std::chrono::seconds(5));
    if (out_ >= 0) close(out_);
}

void Host::send(const std::string& line) {
    if (in_ < 0) return;
    const std::string text = line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(in_, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// At most one 4096-byte read per call; a read of zero bytes is end of file and marks the child as
// ended.
void Host::read_available(int wait_ms) {
    if (out_ < 0) return;
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0) return;
    char buf[4096];
    const ssize_t n = read(out_, buf, sizeof buf);
    if (n > 0) output_.append(buf, static_cast<std::size_t>(n));
    if (n == 0) ended_ = true;
}

std::string Host::send_marker() {
    // The counter makes every marker unique, e.g. "@marker1@" then "@marker2@", so an earlier echo
    // cannot satisfy a later wait.
    const std::string marker = "@marker" + std::to_string(++markers_) + "@";
    send("echo " + marker);
    return marker;
}

bool Host::marker_seen(const std::string& marker) {
    read_available(0);
    // Lines may end in LF or CRLF.
    return output_.find(marker + "\n") != std::string::npos ||
           output_.find(marker + "\r\n") != std::string::npos;
}

bool Host::wait_marker(const std::string& marker, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!marker_seen(marker)) {
        if (Clock::now() >= deadline || ended_) return false;  // plughost is gone
        read_available(50);
    }
    return true;
}

bool Host::run(const std::string& line, std::chrono::milliseconds timeout) {
    send(line);
    return wait_marker(send_marker(), timeout);
}

int Host::finish(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return -1;
    if (in_ >= 0) {
        // Closing the child's input gives it end of file.
        close(in_);
        in_ = -1;
    }
    const auto deadline = Clock::now() + timeout;
    int status = 0;
    for (;;) {
        // Output is drained while waiting so the child cannot block on a full pipe.
        read_available(20);
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) break;
        if (Clock::now() >= deadline) {
            // The negative pid signals the whole group that setpgid created, including any
            // processes the child started.
            kill(-pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            pid_ = -1;
            return -1;
        }
    }
    pid_ = -1;
    // Gathers output still buffered after exit; an exit by signal returns -1.
    for (int i = 0; i < 10; ++i) read_available(0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool poll_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // The condition is tried before the deadline check, so a condition that already holds
        // passes even with a zero timeout.
        if (condition()) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace screen
