// plughost: runs scripts of commands against plugkit plug-ins.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "clock.h"
#include "console.h"
#include "doctor.h"
#include "platform.h"
#include "script.h"
#include "search.h"

namespace {

// The text printed by -h and --help; the option loop in main returns right after printing it.
const char kHelp[] =
    R"(Usage: plughost [OPTIONS] [SCRIPT | -]
       plughost [OPTIONS] -e LINE [-e LINE]...
       plughost doctor [NAME...]
       plughost help [NAME]

Runs a script of commands against plugkit plug-ins. With no SCRIPT and no -e,
reads the script from standard input, or offers a prompt when standard input is
a terminal.

Options:
  -e LINE            run LINE as a script line (may be given several times)
  --plugin-dir DIR   where `load NAME` looks for NAME.so / NAME.dll (default:
                     the folders of PLUGKIT_PLUGIN_PATH, then the folder that
                     holds plughost, then the installed plug-in folder)
  --strict           stop at the first failure
  --fast             timed notes, rests, songs and `wait` run on a virtual
                     clock that jumps instead of sleeping: a song is rendered
                     into a file backend at once, with its true timing;
                     loading a plug-in set to a device that sounds as the
                     commands come is refused, since it would play at the
                     wrong speed
  -q, --quiet        no banner when a plug-in loads or the prompt starts
  -v, --verbose      print the status of every command
  --version          print plughost's version
  -h, --help         show this text

Script language (one statement per line):
  # text                   a comment (also after a statement)
  load NAME [PATH]         load plug-in NAME (NAME.so or NAME.dll from the
                           plug-in folder, or the library at PATH), call its
                           Init and print its name, field count and block size
  unload NAME              unload the plug-in; its own unload step runs
  NAME WORD [FIELD...]     send a command to plug-in NAME (CommandProc); a
                           non-zero status is reported on standard error with
                           the line, the command, the code and its meaning
  call NAME [FIELD...]     call the plug-in's function (FuncProc) and print
                           its answer on a line of its own
  status NAME              print the plug-in's last status (StatProc)
  wait MS                  wait MS milliseconds (Ctrl-C cuts it short and
                           ends plughost)
  echo [TEXT...]           print the text
  help [NAME]              the statements, or plug-in NAME's commands and
                           the status codes it can return, with their
                           meanings
  exit, quit               end the script (at the prompt also Ctrl-D)
  expect VALUE STATEMENT   run a command, `status` or `call` and check its
                           outcome: a status number, or for `call` the answer
                           text; a mismatch is reported and counts as a
                           failure, a match is silent (even a non-zero status)

Fields are separated by blanks. A field in double quotes may hold blanks and
the escapes \" \\ \t \n \r and \xHH (any byte but \x00); "" is an empty
field. The host writes the fields one after the other, each ended by a NUL,
into a zero-filled block of the plug-in's block size, and refuses a line
whose fields do not fit, without calling the plug-in.

Reports name the script and the line. What they repeat of the script shows
control characters (but tab) and bytes that are not UTF-8 as \xHH. The same
failure again is said once, then counted. After 20 errors of the script itself
plughost stops reading it and says how many lines it left (--strict: at the
first failure of any kind).

Backends: a plug-in that sounds or shows something chooses a backend, in a
fixed order or as an environment variable names it; `help NAME` lists them
(smf:FILE.mid, wav:FILE.wav: files rendered without a sound device, at once
with --fast).

`plughost doctor` says, for each installed plug-in (or the ones named), which
backend it would use on this machine, and for every other backend why not,
with the setting or command that fixes it, and names the package of each
plug-in that is not installed. It changes nothing. `plughost help [NAME]` is
the `help` statement.

Exit status: 0 when every statement succeeded, 1 when a command returned an
unexpected non-zero status or an expectation failed, 2 when the script itself
was wrong (syntax, unknown plug-in, a library that does not load), 130 when
Ctrl-C ended it.

Example:
  plughost help                      the statements and the plug-ins here
  plughost -e "load NAME" -e "help NAME"
)";

// The three bytes of a UTF-8 byte-order mark, compared against the start of a script's first line.
const char kBom[] = "\xEF\xBB\xBF";

// Runs one line with Ctrl-C naming it while it runs.
void run_one(host::Interpreter& interp, const std::string& source, int line_no,
             const std::string& line) {
    // The statement is named for the Ctrl-C handler only while it runs; clearing it afterwards
    // leaves nothing named between lines.
    host::set_running_statement(&source, line_no, &line);
    interp.run_line(source, line_no, line);
    host::set_running_statement(nullptr, 0, nullptr);
}

// The lines left in `in`, counted without running them (-1 for a stream
// that may never end, such as a pipe).
long long lines_left(std::istream& in, bool countable) {
    // A pipe or terminal is not read to its end just to count lines, since it might never end.
    if (!countable) return -1;
    long long lines = 0;
    char buf[65536];
    // Starting as '\n' means an empty rest counts 0. "a\nb" has one newline, and the last byte is
    // 'b', so 1 + 1 = 2 lines.
    char last = '\n';
    // read fails on a short final chunk but still sets gcount, so that last partial chunk is
    // counted too.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        const std::streamsize n = in.gcount();
        for (std::streamsize i = 0; i < n; ++i) lines += buf[i] == '\n' ? 1 : 0;
        last = buf[n - 1];
    }
    return lines + (last != '\n' ? 1 : 0);
}

void run_stream(host::Interpreter& interp, std::istream& in, const std::string& source,
                bool countable) {
    std::string line;
    int line_no = 0;
    while (!interp.stopped() && std::getline(in, line)) {
        // A UTF-8 byte-order mark (as some editors write) is no part of the script.
        if (line_no == 0 && line.compare(0, 3, kBom) == 0) line.erase(0, 3);
        run_one(interp, source, ++line_no, line);
    }
    // Only after the interpreter gave up on too many errors is the rest counted, so the report can
    // say how many lines went unread.
    if (interp.gave_up()) interp.report_unread(lines_left(in, countable));
}

void run_prompt(host::Interpreter& interp, bool quiet) {
    if (!quiet) {
        std::cout << "plughost " << PLUGKIT_VERSION
                  << ": type `help` for the statements, `exit` or Ctrl-D to end\n";
    }
    interp.set_interactive(true);
    host::Prompt prompt;
    std::string line;
    int line_no = 0;
    // Prompt lines are numbered like a script's and reported under the source name "stdin".
    while (!interp.stopped() && prompt.read("plughost> ", line)) {
        run_one(interp, "stdin", ++line_no, line);
    }
    // Ending without `exit` means Ctrl-D, after which the terminal's cursor still sits on the
    // prompt line; the newline moves it off.
    if (!interp.stopped()) std::cout << "\n";
}

// Opens the script, or says why it cannot.
bool open_script(const std::string& script, std::ifstream& in) {
    // The error_code overload keeps a failing directory test from throwing.
    std::error_code ec;
    if (std::filesystem::is_directory(script, ec)) {
        std::cerr << "plughost: cannot run " << script << ": it is a directory, not a script\n";
        return false;
    }
    // errno is cleared so a stale value from earlier calls is never reported. ENOENT stands in
    // when the stream failed without setting errno.
    errno = 0;
    // Binary mode hands the bytes to getline unchanged.
    in.open(script, std::ios::binary);
    if (!in) {
        const int why = errno != 0 ? errno : ENOENT;
        std::cerr << "plughost: cannot open " << script << ": " << std::strerror(why) << "\n";
        return false;
    }
    return true;
}

// `plughost doctor [NAME...]`: every plug-in, or the ones named.
int run_doctor(int argc, char** argv) {
    // doctor ignores --plugin-dir and every other option and searches only the default folders.
    const std::vector<std::string> folders = host::plugin_folders("");
    std::vector<host::PluginEntry> plugins = host::survey_plugins(folders);
    // Names are matched against the survey, and the first unknown name ends doctor with status 2.
    // A name listed twice is reported twice.
    if (argc > 2) {
        std::vector<host::PluginEntry> named;
        for (int i = 2; i < argc; ++i) {
            bool found = false;
            for (const host::PluginEntry& e : plugins) {
                if (e.name == argv[i]) {
                    named.push_back(e);
                    found = true;
                }
            }
            if (!found) {
                std::string known;
                for (const host::PluginEntry& e : plugins) known += " " + e.name;
                std::cerr << "plughost: doctor knows no plug-in called " << argv[i]
                          << " (plug-ins:" << known << ")\n";
                return 2;
            }
        }
        plugins = named;
    }
    host::write_doctor_report(plugins, host::this_machine(), std::cout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Recorded first, before anything may need executable_dir.
    host::note_argv0(argc > 0 ? argv[0] : nullptr);
    host::Options options;
    std::vector<std::string> lines;
    std::string script;
    bool have_script = false;
    // plughost's own words, ahead of any script of that name (a script is
    // still run as ./doctor or ./help).
    if (argc >= 2 && (std::strcmp(argv[1], "doctor") == 0 || std::strcmp(argv[1], "--doctor") == 0)) {
        return run_doctor(argc, argv);
    }
    if (argc >= 2 && std::strcmp(argv[1], "help") == 0) {
        if (argc > 3) {
            std::cerr << "plughost: help takes one plug-in name at most (see --help)\n";
            return 2;
        }
        // Setting argc to 1 skips the option loop, so `plughost help X` runs exactly one -e line,
        // "help X", with default options.
        lines.push_back(argc == 3 ? std::string("help ") + argv[2] : std::string("help"));
        argc = 1;
    }
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::cout << kHelp;
            return 0;
        } else if (arg == "--version") {
            std::cout << "plughost " << PLUGKIT_VERSION << "\n";
            return 0;
        } else if (arg == "-q" || arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "--strict") {
            options.strict = true;
        } else if (arg == "--fast") {
            options.fast = true;
        } else if (arg == "-v" || arg == "--verbose") {
            options.verbose = true;
        } else if (arg == "-e" || arg == "--plugin-dir") {
            if (i + 1 >= argc) {
                std::cerr << "plughost: " << arg << " needs a value (see --help)\n";
                return 2;
            }
            if (arg == "-e") lines.push_back(argv[++i]);
            else options.plugin_dir = argv[++i];
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::cerr << "plughost: unknown option " << arg << " (see --help)\n";
            return 2;
        } else if (have_script) {
            std::cerr << "plughost: only one script may be given (see --help)\n";
            return 2;
        } else {
            script = arg;
            have_script = true;
        }
    }
    if (have_script && !lines.empty()) {
        std::cerr << "plughost: give either a script or -e lines, not both\n";
        return 2;
    }

    // The virtual clock is chosen before the interpreter is built, so no statement runs on the
    // real clock under --fast.
    if (options.fast) host::use_virtual_clock();
    host::Interpreter interp(options, std::cout, std::cerr);
    host::handle_interrupts();
    if (!lines.empty()) {
        int n = 0;
        for (const std::string& line : lines) {
            if (interp.stopped()) break;
            run_one(interp, "-e", ++n, line);
        }
        if (interp.gave_up()) interp.report_unread(static_cast<long long>(lines.size()) - n);
    } else if (have_script && script != "-") {
        std::ifstream in;
        if (!open_script(script, in)) return 2;
        run_stream(interp, in, script, true);
    } else if (!have_script && host::stdin_is_terminal()) {
        run_prompt(interp, options.quiet);
    } else {
        run_stream(interp, std::cin, have_script ? "-" : "stdin", false);
    }
    // finish prints any repeat count still pending; plug-ins are unloaded before the exit code is
    // returned.
    interp.finish();
    interp.unload_all();
    return interp.exit_code();
}
