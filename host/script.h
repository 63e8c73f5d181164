// plughost's script language: one statement per line.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform.h"
#include "plugins.h"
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
    // True once --strict has stopped the run, `exit` / `quit` ended it, or
    // the script had too many errors to go on (gave_up()).
    bool stopped() const { return stopped_; }
    // True once kMaxErrors errors of the script itself (syntax, unknown
    // statements and the like) have come up outside the prompt: the runner
    // then reads no further and calls report_unread.
    bool gave_up() const { return gave_up_; }
    // Says that plughost stopped reading after too many errors, and how many
    // lines were left unread (-1: not known, as for standard input).
    void report_unread(long long lines);
    // Says what is still to be said at the end of the run: how often the
    // last failure came again. Call before unload_all.
    void finish();
    // At the prompt every failure is answered at once, and errors never
    // stop plughost.
    void set_interactive(bool interactive) { interactive_ = interactive; }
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
        plug::Description description;  // what the library says of itself
        const plugkit::PluginDoctor* doctor = nullptr;  // its probes, if plughost has them
        bool noticed = false;  // its notice was said (or there is none)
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
    // Reports a statement for a plug-in whose load failed, as a repeated
    // failure; false when `name` had no failed load.
    bool not_loaded(const std::string& name);
    void say_notice(Plugin& p);
    void fail(int code);
    void report(const std::string& message);
    // Reports a failure that may come again and again (the same plug-in with
    // the same status, the same mismatch): said once, then counted until
    // something else is said. `what` names it in the count.
    void report_failure(const std::string& message, const std::string& key,
                        const std::string& what);
    void say_repeats();
    void write(const std::string& message);
    void syntax(const std::string& usage);
    std::string hint(const Plugin& p, int32_t status, const std::string& argument) const;

    Options options_;
    std::ostream& out_;
    std::ostream& err_;
    std::vector<Plugin> plugins_;
    // The plug-ins whose load failed, with the line of the load.
    std::vector<std::pair<std::string, int>> failed_loads_;
    std::string source_;
    int line_no_ = 0;
    int exit_code_ = 0;
    bool stopped_ = false;
    bool gave_up_ = false;
    bool interactive_ = false;
    int script_errors_ = 0;
    // The failure said last, and how often it came again since.
    std::string last_key_;
    std::string last_what_;
    int last_line_ = 0;
    int repeats_ = 0;
    int repeat_line_ = 0;
};

// The errors of the script itself after which plughost stops reading it.
constexpr int kMaxErrors = 20;

}  // namespace host
