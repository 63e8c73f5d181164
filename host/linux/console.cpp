#include <editline/readline.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console.h"
#include "platform.h"
#include "terminal_text.h"

namespace host {

namespace {

// Written before a statement runs and read by the signal handler; the
// handler only reads it, and only while g_running is set.
char g_statement[512];
volatile sig_atomic_t g_running = 0;
volatile sig_atomic_t g_interrupted = 0;
volatile sig_atomic_t g_at_prompt = 0;

void on_interrupt(int) {
    if (!g_running && g_at_prompt) {
        g_interrupted = 1;
        return;
    }
    if (!g_running) {
        static const char kPlain[] = "\nplughost: interrupted\n";
        ssize_t ignored = write(2, kPlain, sizeof kPlain - 1);
        (void)ignored;
        _exit(130);
    }
    static const char kHead[] = "\nplughost: interrupted during ";
    static const char kCall[] = " (a plug-in call cannot be cut short; plughost ends)\n";
    static const char kWait[] = ": the wait was cut short; plughost ends\n";
    const bool wait = waiting();
    ssize_t ignored = write(2, kHead, sizeof kHead - 1);
    ignored = write(2, g_statement, std::strlen(g_statement));
    if (wait) {
        ignored = write(2, kWait, sizeof kWait - 1);
    } else {
        ignored = write(2, kCall, sizeof kCall - 1);
    }
    (void)ignored;
    _exit(130);
}

// $XDG_STATE_HOME/plugkit/history, else ~/.local/state/plugkit/history; ""
// when neither can be made.
std::string history_file() {
    std::string base;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
        base = state;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != 0) {
        base = std::string(home) + "/.local/state";
        mkdir((std::string(home) + "/.local").c_str(), 0700);
    } else {
        return "";
    }
    mkdir(base.c_str(), 0700);
    const std::string folder = base + "/plugkit";
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return "";
    return folder + "/history";
}

std::string g_history;  // the history file, "" when there is none

// libedit reads every key through this. After Ctrl-C at the prompt (even one
// that came before libedit started reading) it reports the end of input, so
// readline returns and the line is dropped.
int read_key(FILE* in) {
    while (!g_interrupted) {
        unsigned char c = 0;
        const ssize_t n = ::read(fileno(in), &c, 1);
        if (n == 1) return c;
        if (n == 0 || errno != EINTR) return EOF;
    }
    return EOF;
}

}  // namespace

Prompt::Prompt() {
    rl_readline_name = const_cast<char*>("plughost");
    rl_getc_function = read_key;
    using_history();
    stifle_history(1000);
    g_history = history_file();
    if (!g_history.empty()) read_history(g_history.c_str());
}

Prompt::~Prompt() = default;

bool Prompt::read(const char* prompt, std::string& line) {
    while (true) {
        g_interrupted = 0;
        g_at_prompt = 1;
        char* text = readline(prompt);
        g_at_prompt = 0;
        if (g_interrupted) {
            // Ctrl-C: the line is dropped and a fresh prompt shown.
            std::free(text);
            std::fputs("\n", stdout);
            std::fflush(stdout);
            continue;
        }
        if (text == nullptr) return false;
        line = text;
        std::free(text);
        if (line.find_first_not_of(" \t") != std::string::npos) {
            add_history(line.c_str());
            // Saved at once: Ctrl-C during a statement ends plughost.
            if (!g_history.empty()) write_history(g_history.c_str());
        }
        return true;
    }
}

void handle_interrupts() {
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: readline must return at the prompt
    sigaction(SIGINT, &action, nullptr);
    // A parent may have left SIGINT blocked; Ctrl-C must reach plughost.
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    sigprocmask(SIG_UNBLOCK, &interrupt, nullptr);
}

void set_running_statement(const std::string* source, int line_no, const std::string* text) {
    if (text == nullptr) {
        g_running = 0;
        return;
    }
    std::snprintf(g_statement, sizeof g_statement, "%s",
                  statement_label(*source, line_no, *text, 300).c_str());
    g_running = 1;
}

}  // namespace host
