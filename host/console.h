// plughost at a terminal: reading lines with editing and history, and what
// Ctrl-C does. One implementation per platform: linux/console.cpp (libedit,
// history in the user's state folder) and win32/console.cpp (the console's
// own line editing and history).
#pragma once

#include <string>

namespace host {

class Prompt {
public:
    Prompt();   // loads the history
    ~Prompt();  // saves it
    Prompt(const Prompt&) = delete;
    Prompt& operator=(const Prompt&) = delete;
    // Shows `prompt` and reads a line. Ctrl-C clears the line and prompts
    // again; false at the end of input (Ctrl-D; Ctrl-Z then Enter on Windows).
    bool read(const char* prompt, std::string& line);
};

// From now on Ctrl-C (SIGINT, the console's Ctrl-C event) while a statement
// runs ends plughost with status 130 and a message naming the statement: a
// call into a plug-in cannot be cut short. At the prompt it clears the line.
void handle_interrupts();
// The statement that runs now (for the message), or null between statements.
void set_running_statement(const std::string* source, int line_no, const std::string* text);

}  // namespace host
