/*
 * Handles Ctrl-C and Ctrl-Break and reads prompt lines. While no statement runs, the handler only
 * raises a flag, and Prompt::read throws away what was typed and prompts again. While
 * set_running_statement marks a statement as running, the handler prints that statement's label
 * and ends the process with code 130. handle_interrupts installs the handler.
 */
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "console.h"
#include "platform.h"
#include "terminal_text.h"

namespace host {

namespace {

char g_statement[512];
volatile LONG g_running = 0;
volatile LONG g_interrupted = 0;

// Returning TRUE keeps the process alive. Other console events go on to the next handler.
BOOL WINAPI on_control(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    if (!g_running) {
        InterlockedExchange(&g_interrupted, 1);
        return TRUE;
    }
    if (waiting()) {
        std::fprintf(stderr,
                     "\nplughost: interrupted during %s: the wait was cut short; plughost ends\n",
                     g_statement);
    } else {
        std::fprintf(stderr,
                     "\nplughost: interrupted during %s (a plug-in call cannot be cut short; "
                     "plughost ends)\n",
                     g_statement);
    }
    std::fflush(stderr);
    ExitProcess(130);
}

}  // namespace

// The console keeps its own line editing and history (arrows, F7).
Prompt::Prompt() = default;
Prompt::~Prompt() = default;

bool Prompt::read(const char* prompt, std::string& line) {
    while (true) {
        InterlockedExchange(&g_interrupted, 0);
        std::cout << prompt << std::flush;
        if (std::getline(std::cin, line)) {
            if (g_interrupted) continue;
            return true;
        }
        // Ctrl-C makes the console read fail: clear it and prompt again.
        Sleep(50);  // the control handler runs on its own thread
        // A failed read with no interrupt is the end of input, and read then returns false.
        if (!g_interrupted) return false;
        std::cin.clear();
        std::cout << "\n";
    }
}

void handle_interrupts() { SetConsoleCtrlHandler(on_control, TRUE); }

void set_running_statement(const std::string* source, int line_no, const std::string* text) {
    if (text == nullptr) {
        InterlockedExchange(&g_running, 0);
        return;
    }
    // The label is written before the running flag is set, so the handler never prints a
    // half-written label. snprintf cuts it to 511 characters.
    std::snprintf(g_statement, sizeof g_statement, "%s",
                  statement_label(*source, line_no, *text, 300).c_str());
    InterlockedExchange(&g_running, 1);
}

}  // namespace host
