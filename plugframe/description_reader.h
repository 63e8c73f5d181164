// Reading a plug-in's description (description.h) from its text or from the
// library file, for programs that work with plug-ins (plughost, test hosts),
// never for plug-in code. Header-only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "description.h"

namespace plug {

struct DescribedCommand {
    std::string usage;  // "midi NOTE MS"
    std::string help;   // one line
    bool any_word = false;  // what any word that names no other command is taken as
};

struct DescribedStatus {
    int32_t code = 0;
    bool setup = false;  // a setup problem (the doctor's business), else a script error
    std::string meaning;
};

struct DescribedBackend {
    std::string name;
    bool named_only = false;  // used only when the variable names it
    std::string platform;     // linux, win32 or any
    std::string usage;        // the value as the help writes it ("wav:FILE.wav")
    std::string package;      // where its run-time needs come from ("" none)
    std::string fix;          // the one thing that makes it serve
    std::string argument;     // none, port, read, write or log
    std::string timing;       // device, file or "" (neither)
};

struct DescribedLibrary {
    std::string file;                     // "libwmflite-0.2.so.7"
    std::string package;                  // the Debian package that has it
    std::vector<std::string> extensions;  // of the files it is opened for
};

struct Description {
    std::string name;     // as the plug-in reports itself ("MIDI")
    std::string package;  // the Debian package that carries it
    std::string summary;
    std::vector<DescribedCommand> commands;
    std::vector<DescribedCommand> functions;
    std::vector<DescribedStatus> statuses;
    std::string variable;  // the environment variable choosing a backend ("" none)
    // A backend the variable names that cannot serve gives way to the last
    // backend (else the plug-in refuses it).
    bool falls_back = false;
    std::vector<DescribedBackend> backends;
    std::vector<DescribedLibrary> libraries;

    bool valid() const { return !name.empty(); }
    // The row of `code`, or nullptr.
    const DescribedStatus* status(int32_t code) const {
        for (const DescribedStatus& s : statuses) {
            if (s.code == code) return &s;
        }
        return nullptr;
    }
    const DescribedBackend* backend(std::string_view backend_name) const {
        for (const DescribedBackend& b : backends) {
            if (b.name == backend_name) return &b;
        }
        return nullptr;
    }
};

namespace description_detail {

inline std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

inline std::string field(const std::vector<std::string_view>& fields, std::size_t i) {
    return i < fields.size() ? std::string(fields[i]) : std::string();
}

}  // namespace description_detail

// The description in `text` (without the marker). Lines of unknown kinds, and
// lines missing fields they need, are skipped; the result is !valid() when
// there is no plugin line.
inline Description parse_description(std::string_view text) {
    using description_detail::field;
    Description d;
    for (std::string_view line : description_detail::split(text, '\n')) {
        const std::vector<std::string_view> f = description_detail::split(line, '\t');
        const std::string_view kind = f[0];
        if (kind == "plugin" && f.size() >= 2) {
            d.name = field(f, 1);
            d.package = field(f, 2);
            d.summary = field(f, 3);
        } else if ((kind == "command" || kind == "function") && f.size() >= 2) {
            (kind == "command" ? d.commands : d.functions)
                .push_back({field(f, 1), field(f, 2), field(f, 3) == "*"});
        } else if (kind == "status" && f.size() >= 4) {
            const std::string code = field(f, 1);
            char* end = nullptr;
            const long value = std::strtol(code.c_str(), &end, 10);
            if (code.empty() || *end != '\0') continue;
            d.statuses.push_back({static_cast<int32_t>(value), f[2] == "setup", field(f, 3)});
        } else if (kind == "variable" && f.size() >= 2) {
            d.variable = field(f, 1);
            d.falls_back = field(f, 2) == "last";
        } else if (kind == "backend" && f.size() >= 2) {
            std::string package = field(f, 5);
            if (package == "-") package.clear();
            std::string argument = field(f, 7);
            if (argument.empty()) argument = "none";
            std::string timing = field(f, 8);
            if (timing == "-") timing.clear();
            d.backends.push_back({field(f, 1), f.size() > 2 && f[2] == "named", field(f, 3),
                                  field(f, 4), package, field(f, 6), argument, timing});
        } else if (kind == "library" && f.size() >= 3) {
            DescribedLibrary library{field(f, 1), field(f, 2), {}};
            for (std::string_view e : description_detail::split(f.size() > 3 ? f[3] : "", ' ')) {
                if (!e.empty()) library.extensions.emplace_back(e);
            }
            d.libraries.push_back(std::move(library));
        }
    }
    return d;
}

// The first description carried in `bytes` (a library file's contents): the
// text after a marker up to its NUL, parsed. Marker occurrences that start no
// valid description (such as the marker constant of a program that reads
// descriptions) are passed over. !valid() when there is none.
inline Description find_description(std::string_view bytes) {
    constexpr std::string_view kMarker = PLUG_DESCRIPTION_MARKER;
    std::size_t at = 0;
    while ((at = bytes.find(kMarker, at)) != std::string_view::npos) {
        at += kMarker.size();
        const std::size_t end = bytes.find('\0', at);
        if (end == std::string_view::npos) break;
        Description d = parse_description(bytes.substr(at, end - at));
        if (d.valid()) return d;
    }
    return {};
}

// The description carried by the library file at `path`, read without
// loading it; !valid() when the file cannot be read or carries none.
inline Description read_description(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return find_description(bytes);
}

}  // namespace plug
