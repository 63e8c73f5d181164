// plughost's script parser and interpreter: arbitrary lines through tokenize
// and run_line, with a plug-in folder that holds nothing (every `load`
// fails cleanly). `wait` lines are left out: they only sleep. Whatever it
// reports holds no control character but newline and tab, and no byte that
// is not UTF-8.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "script.h"
#include "terminal_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    host::Options options;
    options.plugin_dir = "/nonexistent/plugkit-fuzz";
    std::ostringstream out, err;
    host::Interpreter interpreter(options, out, err);
    std::size_t at = 0;
    int line_no = 0;
    while (at <= text.size() && !interpreter.stopped()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        ++line_no;
        std::vector<std::string> fields;
        std::string error;
        const bool ok = host::tokenize(line, fields, error);
        if (!ok && error.empty()) __builtin_trap();
        bool waits = false;
        for (std::size_t i = 0; ok && i < fields.size() && i < 3; ++i) waits |= fields[i] == "wait";
        if (waits) continue;
        interpreter.run_line("fuzz", line_no, line);
    }
    interpreter.finish();
    interpreter.unload_all();
    const std::string report = err.str();
    for (std::size_t start = 0; start < report.size();) {
        std::size_t end = report.find('\n', start);
        if (end == std::string::npos) end = report.size();
        const std::string line = report.substr(start, end - start);
        if (host::printable(line) != line) __builtin_trap();
        start = end + 1;
    }
    const int code = interpreter.exit_code();
    if (code < 0 || code > 2) __builtin_trap();
    return 0;
}
