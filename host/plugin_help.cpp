/*
 * Builds the text of the `help` statement from plug-in descriptions. statement_help lists the
 * language and sorts plug-ins into installed ones and missing ones with their packages.
 * plugin_help renders one description: its commands, its status codes sorted by number, and the
 * backends this platform offers. usage_line aligns each usage with its help text in a fixed
 * column.
 */
#include "plugin_help.h"

#include <algorithm>

#include "diagnose.h"

namespace host {

namespace {

// "  USAGE   HELP", the help from column 31 (on a line of its own after a
// longer usage).
std::string usage_line(const std::string& usage, const std::string& help) {
    // Usage starts after a two-space indent, so help starts at column 31. "load NAME" (9
    // characters) gets 20 spaces of padding. A usage of 29 characters or more would touch the
    // help, so the help moves to the next line, indented 31.
    constexpr std::size_t kColumn = 29;
    std::string line = "  " + usage;
    // A usage with no help is printed without trailing blanks.
    if (help.empty()) return line + "\n";
    if (usage.size() < kColumn) return line + std::string(kColumn - usage.size(), ' ') + help + "\n";
    return line + "\n" + std::string(kColumn + 2, ' ') + help + "\n";
}

}  // namespace

std::string statement_help(const std::vector<PluginEntry>& plugins) {
    std::string text =
        "Statements:\n"
        "  load NAME [PATH]         load a plug-in\n"
        "  unload NAME              unload it\n"
        "  NAME WORD [FIELD...]     send a command to plug-in NAME\n"
        "  call NAME [FIELD...]     call its function and print the answer\n"
        "  status NAME              print its last status\n"
        "  expect VALUE STATEMENT   check a command's status or a call's answer\n"
        "  wait MS                  wait\n"
        "  echo [TEXT...]           print text\n"
        "  help [NAME]              this text, or a plug-in's commands and statuses\n"
        "  exit, quit               end (as does Ctrl-D)\n"
        "Fields are separated by blanks; \"double quotes\" keep blanks, with the\n"
        "escapes \\\" \\\\ \\t \\n \\r \\xHH. A # starts a comment.\n";
    std::string installed;
    std::string missing;
    for (const PluginEntry& p : plugins) {
        if (p.installed()) {
            installed += " " + p.name;
        } else {
            // Missing plug-ins are comma-separated, each followed by its package when the
            // description names one. Installed plug-ins are separated by blanks only.
            missing += std::string(missing.empty() ? " " : ", ") + p.name;
            if (!p.description.package.empty()) missing += " (package " + p.description.package + ")";
        }
    }
    text += "Plug-ins:" + (installed.empty() ? std::string(" none found") : installed) +
            (installed.empty() ? "" : " (help NAME for each)") + "\n";
    if (!missing.empty()) text += "Not installed:" + missing + "\n";
    return text;
}

std::string plugin_help(const PluginEntry& plugin) {
    const plug::Description& d = plugin.description;
    const std::string& name = plugin.name;
    if (!plugin.installed()) {
        std::string text = name + " is not installed";
        if (!d.package.empty()) text += ": it comes with the package " + d.package;
        return text + "\n";
    }
    std::string text;
    if (!d.summary.empty()) text += name + ": " + d.summary + "\n";
    text += name + " commands:\n";
    // Functions are listed before commands. The "(no commands)" line depends on commands alone, so
    // a plug-in with only a function still gets it.
    for (const plug::DescribedCommand& c : d.functions) text += usage_line(c.usage, c.help);
    for (const plug::DescribedCommand& c : d.commands) text += usage_line(c.usage, c.help);
    if (d.commands.empty()) text += "  (no commands)\n";
    text += name + " statuses:\n";
    // A copy is sorted so the description keeps its own order. stable_sort keeps rows that share a
    // code in their described order.
    std::vector<plug::DescribedStatus> statuses = d.statuses;
    std::stable_sort(statuses.begin(), statuses.end(),
                     [](const auto& a, const auto& b) { return a.code < b.code; });
    for (const plug::DescribedStatus& s : statuses) {
        text += "  " + std::to_string(s.code) + "\t" + s.meaning +
                (s.setup ? " (setup: `plughost doctor`)" : "") + "\n";
    }
    // Only the backends platform_backends returns for this description are listed. The section is
    // left out when there are none.
    const std::vector<const plug::DescribedBackend*> backends = platform_backends(d);
    if (!backends.empty()) {
        text += name + " backends, in the order of the automatic choice";
        text += d.variable.empty() ? std::string(":\n") : " (" + d.variable + " names one):\n";
        for (const plug::DescribedBackend* b : backends) {
            text += usage_line(b->usage, b->named_only ? "only when named" : "automatic");
        }
    }
    return text;
}

}  // namespace host
