// The conformance run: loads one built plug-in through the test host and
// calls every entry point with the blocks a careless or hostile script can
// send. Each call must come back (no crash, no exception across the C
// interface: either ends this process) with a status that StatProc then
// repeats. Under ASan (the plug-in and this program built with it) any read
// outside a block is caught too.
//
//   plugkit-conformance LIBRARY     exit 0: conforms; 1: a check failed
//
// The command words come from the description the library carries (its
// `command` lines); each is sent alone, in lower case, with empty fields,
// with fields that fill the block, with a last field that has no NUL before
// the block's end, and with numbers that do not fit.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "description_reader.h"
#include "test_host.h"

namespace {

int failures = 0;

void fail(const std::string& what) {
    std::printf("FAILED: %s\n", what.c_str());
    std::fflush(stdout);
    ++failures;
}

std::string show(const std::vector<char>& block) {
    std::string out;
    for (std::size_t i = 0; i < block.size() && out.size() < 60; ++i) {
        const char c = block[i];
        if (c == 0) out += "\\0";
        else if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) out += '.';
        else out += c;
    }
    if (out.size() >= 60) out += "...";
    return "[" + out + "]";
}

struct Run {
    plugkit_test::Library& lib;
    std::vector<int32_t> statuses;  // from the description; empty: any

    void known(int32_t status, const std::string& what) {
        if (statuses.empty()) return;
        for (int32_t s : statuses) {
            if (s == status) return;
        }
        fail(what + " gave status " + std::to_string(status) + ", which the description does not list");
    }

    void command(const std::vector<char>& block, const char* label) {
        std::printf("  CommandProc %-28s %s", label, show(block).c_str());
        std::fflush(stdout);
        const int32_t status = lib.command(block);
        const int32_t stat = lib.status();
        std::printf(" -> %d\n", static_cast<int>(status));
        if (stat != status) {
            fail(std::string("CommandProc ") + show(block) + " returned " + std::to_string(status) +
                 " but StatProc then said " + std::to_string(stat));
        }
        known(status, std::string("CommandProc ") + show(block));
    }

    void function(const std::vector<char>& block, const char* label) {
        std::printf("  FuncProc    %-28s %s", label, show(block).c_str());
        std::fflush(stdout);
        const char* answer = lib.function(block);
        const int32_t stat = lib.status();
        if (answer == nullptr) {
            std::printf("\n");
            fail("FuncProc " + show(block) + " returned a null answer");
            return;
        }
        std::printf(" -> \"%.40s\", status %d\n", answer, static_cast<int>(stat));
        known(stat, "FuncProc " + show(block));
    }

    void both(const std::vector<char>& block, const char* label) {
        command(block, label);
        function(block, label);
    }
};

std::vector<char> filled(std::size_t size, char byte) { return std::vector<char>(size, byte); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
        return 2;
    }
    plugkit_test::Library lib(argv[1]);
    if (!lib.ok()) {
        fail(lib.error());
        return 1;
    }
#if defined(_WIN32)
    const char* names[4] = {"StatProc", "FuncProc", "CommandProc", "Init"};
    for (int i = 0; i < 4; ++i) {
        if (lib.ordinal(i + 1) != lib.symbol(names[i]))
            fail(std::string("ordinal ") + std::to_string(i + 1) + " is not " + names[i]);
    }
#endif

    // The description the library carries, read from its file.
    const std::string bytes = plugkit_test::file_bytes(argv[1]);
    const plug::Description description = plug::find_description(bytes);
    if (!description.valid()) fail("the library carries no description (PLUG_DESCRIPTION)");
    Run run{lib, {}};
    for (const auto& s : description.statuses) run.statuses.push_back(s.code);
    // The frame's own answers: success, no commands, a blank command word,
    // no function.
    if (description.valid()) run.statuses.insert(run.statuses.end(), {0, 1, 2, 7});

    // Nothing may be kept before Init.
    const int32_t before = lib.status();
    std::printf("StatProc before Init: %d\n", static_cast<int>(before));
    if (before != 0) fail("StatProc before Init gave " + std::to_string(before) + ", not 0");

    const std::string name = lib.init();
    const int32_t fields = lib.field_count(), size = lib.block_size();
    std::printf("Init: \"%s\", %d fields, %d-byte block\n", name.c_str(), static_cast<int>(fields),
                static_cast<int>(size));
    if (name.empty()) fail("Init returned no name");
    if (description.valid() && name != description.name)
        fail("Init says \"" + name + "\", the description \"" + description.name + "\"");
    if (size < 1 || size > 512) {
        fail("Init gave block size " + std::to_string(size) + " (1 to 512)");
        return 1;
    }
    if (fields < 1 || fields > size) fail("Init gave field count " + std::to_string(fields));
    const auto block_size = static_cast<std::size_t>(size);

    // Blocks of no command at all.
    std::printf("blocks of no command:\n");
    run.both(filled(block_size, 0), "all zero");
    run.both(filled(block_size, 'A'), "no NUL at all");
    run.both(filled(block_size, ' '), "blank, no NUL");
    run.both(filled(block_size, '\xff'), "bytes 255, no NUL");
    {
        // A full block: as many fields as the plug-in reads, each as long
        // as the block allows, the last NUL on its last byte.
        std::vector<char> full(block_size, 'x');
        const std::size_t each = block_size / static_cast<std::size_t>(fields > 0 ? fields : 1);
        for (std::size_t at = each; at <= block_size && each > 0; at += each) full[at - 1] = 0;
        full[block_size - 1] = 0;
        run.both(full, "full block");
    }
    run.both(lib.block({"NOSUCHCOMMANDWORD"}), "unknown word");

    // Every command of the description.
    std::vector<std::string> words;
    for (const auto& c : description.commands) {
        // The usage as the help writes it: the plug-in's name (as a script
        // names it) may come first, then the command word, and after " | "
        // the words of other commands that share the line
        // ("midi ON NOTE | OFF").
        std::string usage = c.usage;
        std::string first = usage.substr(0, usage.find(' '));
        for (char& ch : first) ch = (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 32) : ch;
        if (first == description.name && usage.find(' ') != std::string::npos)
            usage = usage.substr(usage.find(' ') + 1);
        for (std::size_t at = 0; at != std::string::npos;) {
            const std::size_t bar = usage.find(" | ", at);
            const std::string piece = usage.substr(at, bar == std::string::npos ? std::string::npos : bar - at);
            at = bar == std::string::npos ? bar : bar + 3;
            const std::string word = piece.substr(0, piece.find(' '));
            bool plain = !word.empty();
            for (char ch : word) {
                if (!((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_')) plain = false;
            }
            bool seen = false;
            for (const std::string& w : words) seen = seen || w == word;
            if (plain && !seen) words.push_back(word);
        }
    }
    if (!words.empty()) std::printf("the commands of the description:\n");
    for (const std::string& word : words) {
        run.command(lib.block({word}), "alone");
        std::string lower = word;
        for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
        run.command(lib.block({lower}), "lower case");
        run.command(lib.block({word, "", "", "", "", "", "", ""}), "empty fields");
        run.command(lib.block({word, " ", "\t", " "}), "blank fields");
        run.command(lib.block({word, "99999999999", "-2147483649", "$123456789"}), "numbers too large");
        run.command(lib.block({word, "-1", "0", "$FFFFFFFF"}), "edge numbers");
        {
            // Each field after the word as long as the block allows.
            std::vector<char> b(block_size, 'y');
            std::memcpy(b.data(), word.data(), word.size() < block_size ? word.size() : block_size);
            if (word.size() < block_size) b[word.size()] = 0;
            const std::size_t rest = block_size > word.size() + 1 ? block_size - word.size() - 1 : 0;
            const std::size_t each = rest / static_cast<std::size_t>(fields > 1 ? fields - 1 : 1);
            for (std::size_t at = word.size() + 1 + each; each > 0 && at <= block_size; at += each)
                b[at - 1] = 0;
            b[block_size - 1] = 0;
            run.command(b, "fields filling the block");
        }
        {
            // The last field runs to the block's end without a NUL.
            std::vector<char> b(block_size, 'z');
            std::memcpy(b.data(), word.data(), word.size() < block_size ? word.size() : block_size);
            if (word.size() < block_size) b[word.size()] = 0;
            run.command(b, "oversized field, no NUL");
        }
    }
    // The function, if the description names one, with text fields.
    if (!description.functions.empty()) {
        std::printf("the function:\n");
        run.function(lib.block({"text"}), "one field");
        run.function(lib.block({"", ""}), "empty fields");
    }
    std::printf("StatProc at the end: %d\n", static_cast<int>(lib.status()));
    if (failures != 0) {
        std::printf("%d check(s) failed\n", failures);
        return 1;
    }
    std::printf("every call came back with a status\n");
    return 0;
}
