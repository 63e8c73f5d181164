// plughost's script language: one statement per line.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform.h"
#include "tokenizer.h"

namespace host {

struct Options {
    std::string plugin_dir;  // empty: search (see search.h)
    bool strict = false;     // stop at the first failure
    bool verbose = false;    // also print the status of every command
    bool quiet = false;      // no banner when a plug-in loads
    bool fast = false;       // waits on the virtual clock (clock.h); devices refused
};

class Interpreter {
public:
    Interpreter(Options options, std::ostream& out, std::ostream& err);
    ~Interpreter();
    Interpreter(const Interpreter&) = delete;
    Interpreter& operator=(const Interpreter&) = delete;

    // Runs one line of `source` (a script name for reports).
    void run_line(const std::string& source, int line_no, const std::string& line);
    // Unloads every plug-in, last loaded first.
    void unload_all();
    // True once --strict has stopped the run, or `exit` / `quit` ended it.
    bool stopped() const { return stopped_; }
    // 0: every command succeeded (or failed as expected); 1: a command or an
    // expectation failed; 2: the script itself was wrong (syntax, load).
    int exit_code() const { return exit_code_; }
    // The statement words and the names of the loaded plug-ins.
    std::vector<std::string> known_words() const;

private:
    struct Plugin {
        std::string name;      // the script's name for it, e.g. "html"
        std::string reported;  // the name Init returned, e.g. "HTML"
        int32_t field_count = 0;
        int32_t block_size = 0;
        Library lib;
    };

    enum class Kind { kNumber, kText, kNone };
    struct Outcome {
        Kind kind = Kind::kNone;
        int32_t number = 0;
        std::string text;
    };
    using Fields = std::vector<std::string>;

    // One method per statement; `first` is the index of the statement word.
    bool execute(const Fields& f, std::size_t first, Outcome& outcome, bool quiet_failure);
    void run_expect(const Fields& f);
    bool run_load(const Fields& f, std::size_t first);
    bool run_unload(const Fields& f, std::size_t first);
    bool run_echo(const Fields& f, std::size_t first);
    bool run_wait(const Fields& f, std::size_t first);
    bool run_status(const Fields& f, std::size_t first, Outcome& outcome, bool quiet);
    bool run_call(const Fields& f, std::size_t first, Outcome& outcome, bool quiet);
    bool run_command(Plugin& p, const Fields& f, std::size_t first, Outcome& outcome,
                     bool quiet_failure);
    bool run_help(const Fields& f, std::size_t first);
    bool run_exit(const Fields& f, std::size_t first);

    bool build_block(const Plugin& p, const Fields& f, std::size_t first, std::vector<char>& block);
    Plugin* find(const std::string& name);
    Plugin* find_loaded(const std::string& name);
    void unknown_statement(const std::string& word);
    void fail(int code);
    void report(const std::string& message);
    void syntax(const std::string& usage);
    std::string hint(const Plugin& p, int32_t status, const std::string& argument) const;

    Options options_;
    std::ostream& out_;
    std::ostream& err_;
    std::vector<Plugin> plugins_;
    std::string source_;
    int line_no_ = 0;
    int exit_code_ = 0;
    bool stopped_ = false;
};

}  // namespace host
