#include "script.h"

#include <cstring>

#include "clock.h"
#include "diagnose.h"
#include "meanings.h"
#include "plugin_help.h"
#include "search.h"

namespace host {

namespace {

const char* const kStatements[] = {"load", "unload", "echo", "wait", "status", "call",
                                   "expect", "help", "exit", "quit"};

bool is_statement(const std::string& word) {
    for (const char* s : kStatements) {
        if (word == s) return true;
    }
    return false;
}

std::string joined(const std::vector<std::string>& f, std::size_t first) {
    std::string text;
    for (std::size_t i = first; i < f.size(); ++i) {
        if (i > first) text += ' ';
        text += quoted(f[i]);
    }
    return text;
}

}  // namespace

Interpreter::Interpreter(Options options, std::ostream& out, std::ostream& err)
    : options_(std::move(options)), out_(out), err_(err) {}

Interpreter::~Interpreter() { unload_all(); }

void Interpreter::unload_all() {
    while (!plugins_.empty()) {
        close_library(plugins_.back().lib);
        plugins_.pop_back();
    }
}

std::vector<std::string> Interpreter::known_words() const {
    std::vector<std::string> words(std::begin(kStatements), std::end(kStatements));
    for (const Plugin& p : plugins_) words.push_back(p.name);
    return words;
}

void Interpreter::report(const std::string& message) {
    err_ << source_ << ":" << line_no_ << ": " << message << "\n";
    err_.flush();
}

void Interpreter::syntax(const std::string& usage) {
    report("syntax error: " + usage);
    fail(2);
}

void Interpreter::fail(int code) {
    if (code > exit_code_) exit_code_ = code;
    if (options_.strict) stopped_ = true;
}

Interpreter::Plugin* Interpreter::find(const std::string& name) {
    for (Plugin& p : plugins_) {
        if (p.name == name) return &p;
    }
    return nullptr;
}

Interpreter::Plugin* Interpreter::find_loaded(const std::string& name) {
    Plugin* p = find(name);
    if (p == nullptr) {
        report("no plug-in called " + quoted(name) + " is loaded");
        fail(2);
    }
    return p;
}

void Interpreter::unknown_statement(const std::string& word) {
    std::string message = "unknown statement " + quoted(word);
    const std::string near = nearest_word(word, known_words());
    if (!near.empty()) {
        message += " (did you mean `" + near + "`?)";
    } else {
        message += " (not a statement nor a loaded plug-in; type `help`)";
    }
    report(message);
    fail(2);
}

std::string Interpreter::hint(const Plugin& p, int32_t status, const std::string& argument) const {
    std::string cause = misconfiguration(p.reported, status);
    if (cause.empty()) cause = missing_library(p.reported, status, argument);
    if (!cause.empty()) return cause;
    const std::string meaning = status_meaning(p.reported.c_str(), status);
    if (doctor_knows(p.reported, status)) return meaning + "; `plughost doctor` tells why";
    return meaning;
}

void Interpreter::run_line(const std::string& source, int line_no, const std::string& line) {
    if (stopped_) return;
    source_ = source;
    line_no_ = line_no;
    std::vector<std::string> f;
    std::string error;
    std::size_t column = 0;
    if (!tokenize(line, f, error, &column)) {
        err_ << source_ << ":" << line_no_ << ":" << column << ": syntax error: " << error
             << "\n  " << line << "\n  " << std::string(column > 0 ? column - 1 : 0, ' ')
             << "^\n";
        err_.flush();
        fail(2);
        return;
    }
    if (f.empty()) return;
    if (f[0] == "expect") {
        run_expect(f);
        return;
    }
    Outcome outcome;
    execute(f, 0, outcome, false);
}

// expect VALUE STATEMENT: runs the statement and compares its outcome.
void Interpreter::run_expect(const Fields& f) {
    if (f.size() < 3) {
        syntax("expect VALUE followed by a command, `status` or `call`");
        return;
    }
    Outcome outcome;
    if (!execute(f, 2, outcome, true)) return;
    if (outcome.kind == Kind::kNone) {
        syntax("expect needs a command, `status` or `call` after the value");
        return;
    }
    const std::string& want = f[1];
    if (outcome.kind == Kind::kText) {
        if (outcome.text != want) {
            report("expected " + quoted(want) + ", got " + quoted(outcome.text));
            fail(1);
        }
        return;
    }
    long long expected = 0;
    if (!parse_int(want, expected)) {
        syntax("expect needs a number before a command or `status`");
        return;
    }
    if (expected != outcome.number) {
        const Plugin* p = find(f[2] == "status" && f.size() > 3 ? f[3] : f[2]);
        const char* reported = p != nullptr ? p->reported.c_str() : nullptr;
        report("expected " + want + " (" + status_meaning(reported, static_cast<int32_t>(expected)) +
               "), got " + std::to_string(outcome.number) + " (" +
               (p != nullptr ? hint(*p, outcome.number, f.back())
                             : std::string(status_meaning(reported, outcome.number))) +
               ")");
        fail(1);
    }
}

bool Interpreter::execute(const Fields& f, std::size_t first, Outcome& outcome,
                          bool quiet_failure) {
    const std::string& word = f[first];
    if (word == "load") return run_load(f, first);
    if (word == "unload") return run_unload(f, first);
    if (word == "echo") return run_echo(f, first);
    if (word == "wait") return run_wait(f, first);
    if (word == "status") return run_status(f, first, outcome, quiet_failure);
    if (word == "call") return run_call(f, first, outcome, quiet_failure);
    if (word == "help") return run_help(f, first);
    if (word == "exit" || word == "quit") return run_exit(f, first);
    Plugin* p = find(word);
    if (p == nullptr) {
        unknown_statement(word);
        return false;
    }
    return run_command(*p, f, first, outcome, quiet_failure);
}

bool Interpreter::run_load(const Fields& f, std::size_t first) {
    const std::size_t argc = f.size() - first - 1;
    if (argc < 1 || argc > 2) {
        syntax("load NAME [PATH]");
        return false;
    }
    const std::string& name = f[first + 1];
    if (is_statement(name)) {
        report("a plug-in cannot be called " + name);
        fail(2);
        return false;
    }
    if (find(name) != nullptr) {
        report(name + " is loaded already");
        fail(2);
        return false;
    }
    std::string path;
    if (argc == 2) {
        path = f[first + 2];
    } else {
        const std::vector<std::string> folders = plugin_folders(options_.plugin_dir);
        path = find_plugin(name, folders);
        if (path.empty()) {
            std::string looked;
            for (const std::string& folder : folders) looked += (looked.empty() ? "" : ", ") + folder;
            report("cannot find " + library_file_name(name) + " (looked in " + looked +
                   "; PLUGKIT_PLUGIN_PATH adds folders)");
            fail(2);
            return false;
        }
    }
    Plugin p;
    p.name = name;
    std::string error;
    if (!open_library(path, p.lib, error)) {
        report("cannot load " + path + ": " + error);
        fail(2);
        return false;
    }
    int32_t fields = -1;
    int32_t block_size = -1;
    const char* reported = p.lib.init(0, 0, 0, &fields, &block_size);
    p.reported = reported != nullptr ? reported : "";
    p.field_count = fields;
    p.block_size = block_size;
    if (block_size < 1 || block_size > 65536) {
        report("cannot use " + path + ": Init reported a block size of " +
               std::to_string(block_size));
        close_library(p.lib);
        fail(2);
        return false;
    }
    if (options_.fast) {
        const std::string refusal = fast_refusal(p.reported);
        if (!refusal.empty()) {
            report("cannot use " + name + " " + refusal);
            close_library(p.lib);
            fail(2);
            return false;
        }
    }
    if (!options_.quiet) {
        out_ << p.reported << ": " << fields << " fields, " << block_size << "-byte block\n";
        out_.flush();
    }
    plugins_.push_back(std::move(p));
    return true;
}

bool Interpreter::run_unload(const Fields& f, std::size_t first) {
    if (f.size() - first != 2) {
        syntax("unload NAME");
        return false;
    }
    for (auto it = plugins_.begin(); it != plugins_.end(); ++it) {
        if (it->name == f[first + 1]) {
                    close_library(it->lib);
                    plugins_.erase(it);
            return true;
        }
    }
    find_loaded(f[first + 1]);
    return false;
}

bool Interpreter::run_echo(const Fields& f, std::size_t first) {
    std::string text;
    for (std::size_t i = first + 1; i < f.size(); ++i) {
        if (i > first + 1) text += ' ';
        text += f[i];
    }
    out_ << text << "\n";
    out_.flush();
    return true;
}

bool Interpreter::run_wait(const Fields& f, std::size_t first) {
    long long ms = 0;
    if (f.size() - first != 2 || !parse_int(f[first + 1], ms) || ms < 0 || ms > 86400000) {
        syntax("wait MS (0 to 86400000)");
        return false;
    }
    wait_on_clock(static_cast<uint32_t>(ms));
    return true;
}

bool Interpreter::run_status(const Fields& f, std::size_t first, Outcome& outcome, bool quiet) {
    if (f.size() - first != 2) {
        syntax("status NAME");
        return false;
    }
    Plugin* p = find_loaded(f[first + 1]);
    if (p == nullptr) return false;
    outcome.kind = Kind::kNumber;
    outcome.number = p->lib.stat_proc();
    if (!quiet) {
        out_ << outcome.number << "\n";
        out_.flush();
    }
    return true;
}

bool Interpreter::run_call(const Fields& f, std::size_t first, Outcome& outcome, bool quiet) {
    if (f.size() - first < 2) {
        syntax("call NAME [FIELD...]");
        return false;
    }
    Plugin* p = find_loaded(f[first + 1]);
    if (p == nullptr) return false;
    std::vector<char> block;
    if (!build_block(*p, f, first + 2, block)) return false;
    const char* answer = p->lib.func_proc(block.data());
    outcome.kind = Kind::kText;
    outcome.text = answer != nullptr ? answer : "";
    if (!quiet) {
        out_ << outcome.text << "\n";
        out_.flush();
    }
    return true;
}

bool Interpreter::run_command(Plugin& p, const Fields& f, std::size_t first, Outcome& outcome,
                              bool quiet_failure) {
    const std::string& word = f[first];
    if (f.size() - first < 2) {
        syntax(word + " COMMAND [FIELD...]");
        return false;
    }
    std::vector<char> block;
    if (!build_block(p, f, first + 1, block)) return false;
    const int32_t status = p.lib.command_proc(block.data());
    outcome.kind = Kind::kNumber;
    outcome.number = status;
    if (options_.verbose && !quiet_failure) {
        out_ << word << " " << quoted(f[first + 1]) << " -> " << status << "\n";
        out_.flush();
    }
    if (status != 0 && !quiet_failure) {
        report(joined(f, first) + ": status " + std::to_string(status) + " (" + hint(p, status, f.back()) +
               ")");
        fail(1);
    }
    return true;
}

bool Interpreter::run_help(const Fields& f, std::size_t first) {
    if (f.size() - first == 1) {
        out_ << statement_help();
        for (const Plugin& p : plugins_) out_ << "  loaded: " << p.name << " (" << p.reported << ")\n";
        out_.flush();
        return true;
    }
    if (f.size() - first != 2) {
        syntax("help [NAME]");
        return false;
    }
    const std::string& name = f[first + 1];
    const Plugin* p = find(name);
    std::string text = plugin_help(name, p != nullptr ? p->reported : "");
    if (text.empty()) {
        std::string message = "no help for " + quoted(name);
        const std::string near = nearest_word(name, plugin_names());
        if (!near.empty()) message += " (did you mean `" + near + "`?)";
        report(message);
        fail(2);
        return false;
    }
    out_ << text;
    out_.flush();
    return true;
}

bool Interpreter::run_exit(const Fields& f, std::size_t first) {
    if (f.size() - first != 1) {
        syntax(f[first] + " (no fields)");
        return false;
    }
    stopped_ = true;
    return true;
}

bool Interpreter::build_block(const Plugin& p, const Fields& f, std::size_t first,
                              std::vector<char>& block) {
    std::size_t need = 0;
    for (std::size_t i = first; i < f.size(); ++i) {
        if (std::memchr(f[i].data(), 0, f[i].size()) != nullptr) {
            report("a field may not contain a NUL byte (\\x00)");
            fail(2);
            return false;
        }
        need += f[i].size() + 1;
    }
    const std::size_t size = static_cast<std::size_t>(p.block_size);
    if (need > size) {
        report("the fields need " + std::to_string(need) + " bytes but " + p.name +
               "'s block holds " + std::to_string(size) + "; nothing was sent");
        fail(2);
        return false;
    }
    // Exactly the block size, zero-filled, so a plug-in that reads past it
    // is caught by the sanitizers.
    block.assign(size, 0);
    std::size_t at = 0;
    for (std::size_t i = first; i < f.size(); ++i) {
        std::memcpy(block.data() + at, f[i].data(), f[i].size());
        at += f[i].size() + 1;
    }
    return true;
}

}  // namespace host
