#include "plugin_help.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

#include "meanings.h"

namespace host {

namespace {

struct PluginCommands {
    const char* name;
    const char* commands;
    // The shared codes (plugframe/status.h) the plug-in can return; its own
    // codes (33 and up) come from its status list.
    std::vector<int32_t> shared;
};

const PluginCommands kPlugins[] = {
    {"html",
     "  call html TEXT [CONTINUE]   the text without its tags; a non-empty\n"
     "                              CONTINUE carries an open tag over from the\n"
     "                              previous line\n"
     "  (no commands)\n",
     // No commands at all (1); the function never fails.
     {0, 1}},
    {"midi",
     "  midi OPEN | CLOSE            open / close the MIDI output\n"
     "  midi NOTE MS                 a timed note (C_1 is middle C, or a number)\n"
     "  midi R MS                    a rest\n"
     "  midi SONG \"NOTE;MS ...\"      a song (R;MS is a rest)\n"
     "  midi ON NOTE | OFF           a held note / every note off\n"
     "  midi INSTRUMENT | VELOCITY | CHANNEL N\n",
     // An empty command word (2), no function (7), the notes' 14 and 25.
     {0, 2, 7, 14, 25}},
    {"speaker",
     "  speaker NOTE MS              a timed tone (C_1 is middle C, or Hz)\n"
     "  speaker R MS                 a rest\n"
     "  speaker SONG \"NOTE;MS ...\"   a song (R;MS is a rest)\n"
     "  speaker ON NOTE | OFF        a held tone / silence\n",
     {0, 2, 7, 14, 25}},
    {"netc",
     "  netc LOCALNAME Z: | REMOTENAME \\\\server\\share\n"
     "  netc USERNAME | PASSWORD | PROVIDER TEXT\n"
     "  netc RECONNECT [TEXT]        any text turns reconnect-at-logon on\n"
     "  netc CONNECT | DISCONNECT\n",
     // No number fields, so never 25.
     {0, 2, 7, 14}},
    {"splash",
     "  splash BITMAP FILE           show a picture (BMP, ICO, WMF, EMF)\n"
     "  splash SHOW | HIDE           show / hide the window\n"
     "  splash SIZE LEFT TOP WIDTH HEIGHT\n"
     "  splash STRETCH [TEXT]        any text stretches the picture; none: own size\n"
     "  splash COLOR NAME            window colour: AQUA BLACK BLUE DKGRAY FUCHSIA GRAY\n"
     "                               GREEN LIME LTGRAY MAROON NAVY OLIVE PURPLE RED\n"
     "                               SILVER TEAL WHITE YELLOW\n"
     "  splash AVI FILE | AVIPLAY | AVIHIDE | AVISHOW   a clip; AVISHOW shows it\n"
     "  splash ABOUT                 show the window with an OK button; waits for it\n",
     // The only plug-in that names files it may not find (-1), and the only
     // one that reports 99 itself (no window).
     {-1, 0, 2, 7, 14, 25, 99}},
};

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

std::string statement_help() {
    return "Statements:\n"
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
           "escapes \\\" \\\\ \\t \\n \\r \\xHH. A # starts a comment.\n"
           "Plug-ins: html midi speaker netc splash (help NAME for each).\n";
}

std::string plugin_help(const std::string& name, const std::string& reported) {
    for (const PluginCommands& p : kPlugins) {
        if (name != p.name) continue;
        const std::string who = reported.empty() ? upper(name) : reported;
        std::string text = name + " commands:\n" + p.commands + name + " statuses:\n";
        // What the table says for a code no plug-in uses.
        const char* unknown = status_meaning(who.c_str(), -100000);
        for (int32_t code = -1; code <= 99; ++code) {
            const bool shared = std::find(p.shared.begin(), p.shared.end(), code) != p.shared.end();
            const char* meaning = status_meaning(who.c_str(), code);
            const bool own = code >= 33 && std::strcmp(meaning, unknown) != 0 &&
                             std::strcmp(meaning, status_meaning(nullptr, code)) != 0;
            if (!shared && !own) continue;
            text += "  " + std::to_string(code) + "\t" + meaning + "\n";
        }
        return text;
    }
    return "";
}

std::vector<std::string> plugin_names() {
    std::vector<std::string> names;
    for (const PluginCommands& p : kPlugins) names.push_back(p.name);
    return names;
}

}  // namespace host
