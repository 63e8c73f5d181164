/*
 * Runs plughost's script language one line at a time. run_line tokenizes a line, then execute
 * dispatches to a statement or to a loaded plug-in's command. The plug-in's entry points are
 * called with a block that build_block fills. Interpreter state carries across lines: the loaded
 * plug-ins, the loads that failed, the worst exit code and the stop flag. It also holds the last
 * failure key, used to fold repeated failures into one count. Every error report flows through
 * report, report_failure or the syntax-error path of run_line, and each of these prints any
 * pending repeat count first.
 */
#include "script.h"

#include <algorithm>
#include <cstring>

#include "clock.h"
#include "diagnose.h"
#include "meanings.h"
#include "plugin_help.h"
#include "search.h"
#include "terminal_text.h"

namespace host {

namespace {

// These words reach execute before any plug-in name, and run_load refuses them as names, so no
// plug-in can shadow a statement. known_words also offers them as suggestions.
const char* const kStatements[] = {"load", "unload", "echo", "wait", "status", "call",
                                   "expect", "help", "exit", "quit"};

bool is_statement(const std::string& word) {
    for (const char* s : kStatements) {
        if (word == s) return true;
    }
    return false;
}

// Re-quotes the fields from `first` on, so a failure report shows the command as it could be typed
// again.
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
    // Plug-ins are unloaded newest first. Emptying the vector makes a second call, from the
    // destructor after main's call, do nothing.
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

// Every report goes through here: printable, and bounded in length (a
// script's word may be a megabyte long).
void Interpreter::write(const std::string& message) {
    constexpr std::size_t kMaxLength = 400;
    std::string text = printable(message);
    if (text.size() > kMaxLength) {
        std::size_t cut = kMaxLength;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text.resize(cut);
        text += " ...";
    }
    err_ << printable(source_) << ":" << line_no_ << ": " << text << "\n";
    err_.flush();
}

// Clearing last_key_ means a failure after an ordinary report is printed in full even if it
// repeats the one before.
void Interpreter::report(const std::string& message) {
    say_repeats();
    last_key_.clear();
    write(message);
}

void Interpreter::report_failure(const std::string& message, const std::string& key,
                                 const std::string& what) {
    // Only scripts fold repeats; at the prompt every failure is shown. The key identifies "the
    // same failure", and repeat_line_ tracks the latest repeat.
    if (!interactive_ && key == last_key_) {
        ++repeats_;
        repeat_line_ = line_no_;
        return;
    }
    say_repeats();
    write(message);
    last_key_ = key;
    last_what_ = what;
    last_line_ = line_no_;
}

void Interpreter::say_repeats() {
    if (repeats_ == 0) return;
    const int line_no = line_no_;
    line_no_ = repeat_line_;
    write(last_what_ + " again, " + std::to_string(repeats_) +
          (repeats_ == 1 ? " more time" : " more times") + " after line " +
          std::to_string(last_line_));
    line_no_ = line_no;
    repeats_ = 0;
}

void Interpreter::finish() {
    say_repeats();
    last_key_.clear();
}

void Interpreter::report_unread(long long lines) {
    // A negative count means an uncounted stream, such as a pipe.
    if (lines == 0) return;
    report("too many errors (" + std::to_string(kMaxErrors) + "), plughost stops reading: " +
           (lines < 0 ? std::string("the rest of the input was not read")
                      : std::to_string(lines) + (lines == 1 ? " more line" : " more lines") +
                            " not read"));
}

void Interpreter::syntax(const std::string& usage) {
    report("syntax error: " + usage);
    fail(2);
}

void Interpreter::fail(int code) {
    // The exit code only grows, so a script error (2) outranks a failed command (1) no matter the
    // order.
    if (code > exit_code_) exit_code_ = code;
    if (options_.strict) stopped_ = true;
    // A file that is no script at all would make an error of every line.
    if (code == 2 && ++script_errors_ >= kMaxErrors && !interactive_ && !stopped_) {
        stopped_ = true;
        gave_up_ = true;
    }
}

Interpreter::Plugin* Interpreter::find(const std::string& name) {
    for (Plugin& p : plugins_) {
        if (p.name == name) return &p;
    }
    return nullptr;
}

Interpreter::Plugin* Interpreter::find_loaded(const std::string& name) {
    Plugin* p = find(name);
    // A name whose load failed gets the not_loaded report instead of the generic one.
    if (p == nullptr && !not_loaded(name)) {
        report("no plug-in called " + quoted(name) + " is loaded");
        fail(2);
    }
    return p;
}

bool Interpreter::not_loaded(const std::string& name) {
    // A name appears at most once, because each failed load replaces the older entry for that
    // name.
    for (const auto& [failed, line] : failed_loads_) {
        if (failed != name) continue;
        report_failure(quoted(name) + " not loaded (line " + std::to_string(line) + ")",
                       "not loaded\n" + name, quoted(name) + " not loaded");
        fail(2);
        return true;
    }
    return false;
}

void Interpreter::unknown_statement(const std::string& word) {
    // A word that names a failed load reports as not loaded, not as an unknown statement.
    if (not_loaded(word)) return;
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
    // Causes are tried in order: a misconfiguration, then (for non-zero status only) a missing
    // library named by the argument, then the plain meaning. The meaning gets a pointer to doctor
    // when the doctor knows the status.
    std::string cause = misconfiguration(p.description, p.doctor, status);
    if (cause.empty() && status != 0) cause = missing_library(p.description, argument);
    if (!cause.empty()) return cause;
    const std::string meaning = status_meaning(&p.description, status);
    if (doctor_knows(p.description, status)) return meaning + "; `plughost doctor` tells why";
    return meaning;
}

// A word the plug-in took as its catch-all command (a note), said when that
// command failed: "FOO is none of midi's command words".
static std::string taken_as(const plug::Description& d, const std::string& name, const std::string& word) {
    // Uppercases the word and compares it with every blank-separated token of every usage, so a
    // known command word or placeholder returns "". For an unknown word, "foo" becomes "FOO"; with
    // no match, the note names the last any_word command.
    const plug::DescribedCommand* any = nullptr;
    for (const plug::DescribedCommand& c : d.commands) {
        if (c.any_word) any = &c;
        // The words of every usage: the command words and the placeholders.
        std::size_t start = 0;
        while (start < c.usage.size()) {
            std::size_t end = c.usage.find(' ', start);
            if (end == std::string::npos) end = c.usage.size();
            std::string token = c.usage.substr(start, end - start);
            std::string upper = word;
            for (char& ch : upper) ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch);
            if (token == upper) return "";
            start = end + 1;
        }
    }
    if (any == nullptr) return "";
    return "; " + word + " is none of " + name + "'s command words, so it was taken as `" +
           any->usage + "`";
}

void Interpreter::run_line(const std::string& source, int line_no, const std::string& line) {
    // Once stopped, by exit, --strict or too many errors, later lines are ignored.
    if (stopped_) return;
    // Set before anything runs, so every report from this line names it.
    source_ = source;
    line_no_ = line_no;
    std::vector<std::string> f;
    std::string error;
    std::size_t column = 0;
    if (!tokenize(line, f, error, &column)) {
        say_repeats();
        last_key_.clear();
        // The column counts characters, and the caret stands under the
        // character however the line is shown (tabs, escapes, UTF-8).
        const PointedLine shown = point_at(line, column > 0 ? column - 1 : 0);
        err_ << printable(source_) << ":" << line_no_ << ":" << shown.column
             << ": syntax error: " << printable(error) << "\n  " << shown.line << "\n  "
             << shown.caret << "\n";
        err_.flush();
        fail(2);
        return;
    }
    // A blank or comment-only line yields no fields and does nothing.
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
    // The statement runs from field 2 with quiet_failure set, so its non-zero status is judged
    // here and not also reported as a failure. Statements other than a command, status or call
    // leave the outcome kNone.
    if (!execute(f, 2, outcome, true)) return;
    if (outcome.kind == Kind::kNone) {
        syntax("expect needs a command, `status` or `call` after the value");
        return;
    }
    const std::string& want = f[1];
    if (outcome.kind == Kind::kText) {
        // A call's answer must match the expected text exactly, byte for byte.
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
        // For `expect 0 status NAME` the plug-in is f[3]; for `expect 0 NAME WORD` it is f[2].
        const Plugin* p = find(f[2] == "status" && f.size() > 3 ? f[3] : f[2]);
        const plug::Description* d = p != nullptr ? &p->description : nullptr;
        const std::string message =
            "expected " + std::to_string(expected) + " (" +
            status_meaning(d, static_cast<int32_t>(expected)) + "), got " +
            std::to_string(outcome.number) + " (" +
            (p != nullptr ? hint(*p, outcome.number, f.back()) : status_meaning(d, outcome.number)) +
            ")";
        // The key holds the whole message, so only an identical mismatch is folded as a repeat.
        report_failure(message, "expect\n" + message,
                       "expected " + std::to_string(expected) + ", got " +
                           std::to_string(outcome.number));
        fail(1);
    }
}

bool Interpreter::execute(const Fields& f, std::size_t first, Outcome& outcome,
                          bool quiet_failure) {
    // Every handler returns false after reporting its own error; run_expect relies on that to stop
    // without a second report.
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
    // Counts the fields after `load`: NAME, plus PATH when given.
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
        report(quoted(name) + " is loaded already");
        fail(2);
        return false;
    }
    // A failed load is remembered until the name loads, so that the
    // statements for it are told as such (not_loaded).
    const auto failed = [&] {
        failed_loads_.erase(std::remove_if(failed_loads_.begin(), failed_loads_.end(),
                                           [&](const auto& e) { return e.first == name; }),
                            failed_loads_.end());
        failed_loads_.emplace_back(name, line_no_);
        return false;
    };
    std::string path;
    PluginEntry entry;
    if (argc == 2) {
        // An explicit path skips the folder search. The description comes from that file alone,
        // and no doctor comes with it here.
        path = f[first + 2];
        entry.description = plug::read_description(path);
    } else {
        const std::vector<std::string> folders = plugin_folders(options_.plugin_dir);
        entry = describe_plugin(name, folders);
        path = entry.path;
        // A valid description without a file can only be one of the built-in plug-ins that is not
        // installed here.
        if (path.empty() && entry.description.valid()) {
            // One of this build's plug-ins, not installed here.
            std::string looked;
            for (const std::string& folder : folders) looked += (looked.empty() ? "" : ", ") + folder;
            report(name + " is not installed: it comes with the package " +
                   entry.description.package + " (no " + library_file_name(name) + " in " +
                   (looked.empty() ? std::string("any folder") : looked) + ")");
            fail(2);
            return failed();
        }
        if (path.empty()) {
            std::string looked;
            for (const std::string& folder : folders) looked += (looked.empty() ? "" : ", ") + folder;
            // Without its own folder plughost cannot find the plug-ins it came with.
            const std::string own = executable_dir().empty()
                                        ? "; plughost cannot tell its own folder (no "
                                          "/proc/self/exe, and argv[0] names no file)"
                                        : "";
            report("cannot find " + library_file_name(name) + " (looked in " +
                   (looked.empty() ? std::string("no folder") : looked) + own +
                   "; PLUGKIT_PLUGIN_PATH adds folders)");
            fail(2);
            return failed();
        }
    }
    Plugin p;
    p.name = name;
    std::string error;
    if (!open_library(path, p.lib, error)) {
        report("cannot load " + path + ": " + error);
        fail(2);
        return failed();
    }
    // Starting at -1 means an Init that leaves the block size unset fails the range check below.
    int32_t fields = -1;
    int32_t block_size = -1;
    const char* reported = p.lib.init(0, 0, 0, &fields, &block_size);
    p.reported = reported != nullptr ? reported : "";
    p.field_count = fields;
    p.block_size = block_size;
    // The library's own description; for a library named by path that
    // carries none, this build's description of the plug-in it says it is.
    p.description = entry.description;
    // A library loaded by path has no doctor from its entry, so one is looked up by the name Init
    // reported.
    p.doctor = entry.doctor != nullptr ? entry.doctor : doctor_for(p.reported);
    if (!p.description.valid() || p.description.name != p.reported) {
        for (std::size_t i = 0; i < kBuiltInPluginCount; ++i) {
            plug::Description own = plug::parse_description(kBuiltInPlugins[i].description);
            // A valid description with another name is kept; only a missing or invalid one is
            // replaced by the built-in description whose name Init reported.
            if (own.name == p.reported && !p.description.valid()) p.description = std::move(own);
        }
    }
    // A plug-in whose doctor has no notice counts as already noticed, so say_notice never calls
    // through a null doctor or notice.
    p.noticed = p.doctor == nullptr || p.doctor->notice == nullptr;
    // Checked after Init, since only Init tells the block size. The library is closed again before
    // the failure is recorded.
    if (block_size < 1 || block_size > 65536) {
        report("cannot use " + path + ": Init reported a block size of " +
               std::to_string(block_size));
        close_library(p.lib);
        fail(2);
        return failed();
    }
    if (options_.fast) {
        const std::string refusal = fast_refusal(p.description, name);
        if (!refusal.empty()) {
            report("cannot use " + name + " " + refusal);
            close_library(p.lib);
            fail(2);
            return failed();
        }
    }
    // A successful load clears the name's failed load, so later statements no longer say it
    // failed.
    failed_loads_.erase(std::remove_if(failed_loads_.begin(), failed_loads_.end(),
                                       [&](const auto& e) { return e.first == name; }),
                        failed_loads_.end());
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
    // Used here only for its report: not loaded, or never loaded.
    find_loaded(f[first + 1]);
    return false;
}

bool Interpreter::run_echo(const Fields& f, std::size_t first) {
    std::string text;
    // Fields are joined with single blanks and printed unquoted, so the line's own spacing is not
    // kept.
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
    // The size is checked before the field is read. The upper bound, 24·60·60·1000 ms, also fits
    // in uint32_t.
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
    // StatProc takes no block and returns the plug-in's last status.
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
    // A null answer is treated as empty text, so `expect "" call NAME` matches it.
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
        syntax(quoted(word) + " COMMAND [FIELD...]");
        return false;
    }
    std::vector<char> block;
    // The block starts with the command word, not the plug-in name. For `NAME WORD X` it holds
    // "WORD\0X\0" and then zeros.
    if (!build_block(p, f, first + 1, block)) return false;
    const int32_t status = p.lib.command_proc(block.data());
    outcome.kind = Kind::kNumber;
    outcome.number = status;
    if (options_.verbose && !quiet_failure) {
        out_ << quoted(word) << " " << quoted(f[first + 1]) << " -> " << status << "\n";
        out_.flush();
    }
    // A plug-in's notice waits for its first successful command.
    if (status == 0) say_notice(p);
    if (status != 0 && !quiet_failure) {
        // The catch-all note is added only when the doctor does not explain the status. The key
        // combines plug-in, status and explanation, so the same failure at a different status is
        // printed anew.
        std::string why = hint(p, status, f.back());
        if (!doctor_knows(p.description, status)) why += taken_as(p.description, p.name, f[first + 1]);
        report_failure(joined(f, first) + ": status " + std::to_string(status) + " (" + why + ")",
                       "command\n" + p.name + "\n" + std::to_string(status) + "\n" + why,
                       quoted(p.name) + ": status " + std::to_string(status));
        fail(1);
    }
    return true;
}

void Interpreter::say_notice(Plugin& p) {
    if (p.noticed) return;
    p.noticed = true;
    // noticed is set first, so the notice is said at most once per load, even if it turns out
    // empty.
    const std::string notice = p.doctor->notice();
    if (!notice.empty()) {
        // Like report, it prints any pending repeat count and then breaks the chain of repeats.
        say_repeats();
        last_key_.clear();
        write("notice: " + notice);
    }
}

bool Interpreter::run_help(const Fields& f, std::size_t first) {
    const std::vector<std::string> folders = plugin_folders(options_.plugin_dir);
    if (f.size() - first == 1) {
        // The folders are surveyed afresh on every `help`. Loaded plug-ins are listed after it,
        // with the name each one reported from Init.
        out_ << statement_help(survey_plugins(folders));
        for (const Plugin& p : plugins_) out_ << "  loaded: " << p.name << " (" << p.reported << ")\n";
        out_.flush();
        return true;
    }
    if (f.size() - first != 2) {
        syntax("help [NAME]");
        return false;
    }
    const std::string& name = f[first + 1];
    PluginEntry entry;
    // A loaded plug-in is described as it was at load, even if its file has changed since.
    if (const Plugin* p = find(name)) {
        entry.name = name;
        entry.path = "(loaded)";
        entry.description = p->description;
    } else {
        entry = describe_plugin(name, folders);
    }
    if (!entry.description.valid()) {
        std::string message = "no help for " + quoted(name);
        std::vector<std::string> names;
        // The suggestion draws on every surveyed plug-in, installed or not.
        for (const PluginEntry& e : survey_plugins(folders)) names.push_back(e.name);
        const std::string near = nearest_word(name, names);
        if (!near.empty()) message += " (did you mean `" + near + "`?)";
        report(message);
        fail(2);
        return false;
    }
    out_ << plugin_help(entry);
    out_.flush();
    return true;
}

bool Interpreter::run_exit(const Fields& f, std::size_t first) {
    if (f.size() - first != 1) {
        syntax(f[first] + " (no fields)");
        return false;
    }
    // Succeeds, so the caller sees no error; run_line checks the flag before every later line.
    stopped_ = true;
    return true;
}

bool Interpreter::build_block(const Plugin& p, const Fields& f, std::size_t first,
                              std::vector<char>& block) {
    std::size_t need = 0;
    for (std::size_t i = first; i < f.size(); ++i) {
        // NUL ends each field in the block, so a field holding one would split into two fields.
        if (std::memchr(f[i].data(), 0, f[i].size()) != nullptr) {
            report("a field may not contain a NUL byte (\\x00)");
            fail(2);
            return false;
        }
        // Each field takes its bytes plus a terminating NUL. Fields "on" and "60" need 3 + 3 = 6
        // bytes, so a block of exactly 6 still fits.
        need += f[i].size() + 1;
    }
    const std::size_t size = static_cast<std::size_t>(p.block_size);
    if (need > size) {
        report("the fields need " + std::to_string(need) + " bytes but " + quoted(p.name) +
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
        // Only the field bytes are copied; the gaps left between them are the NULs from the zero
        // fill.
        at += f[i].size() + 1;
    }
    return true;
}

}  // namespace host
