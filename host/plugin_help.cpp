#include "plugin_help.h"

#include <cctype>
#include <cstring>

#include "meanings.h"

namespace host {

namespace {

struct PluginCommands {
    const char* name;
    const char* commands;
};

const PluginCommands kPlugins[] = {
    {"html",
     "  call html TEXT [CONTINUE]   the text without its tags; a non-empty\n"
     "                              CONTINUE carries an open tag over from the\n"
     "                              previous line\n"
     "  (no commands)\n"},
    {"midi",
     "  midi OPEN | CLOSE            open / close the MIDI output\n"
     "  midi NOTE MS                 a timed note (C_1 is middle C, or a number)\n"
     "  midi R MS                    a rest\n"
     "  midi SONG \"NOTE;MS ...\"      a song (R;MS is a rest)\n"
     "  midi ON NOTE | OFF           a held note / every note off\n"
     "  midi INSTRUMENT | VELOCITY | CHANNEL N\n"},
    {"speaker",
     "  speaker NOTE MS              a timed tone (C_1 is middle C, or Hz)\n"
     "  speaker R MS                 a rest\n"
     "  speaker SONG \"NOTE;MS ...\"   a song (R;MS is a rest)\n"
     "  speaker ON NOTE | OFF        a held tone / silence\n"},
    {"netc",
     "  netc LOCALNAME Z: | REMOTENAME \\\\server\\share\n"
     "  netc USERNAME | PASSWORD | PROVIDER TEXT\n"
     "  netc RECONNECT [TEXT]        any text turns reconnect-at-logon on\n"
     "  netc CONNECT | DISCONNECT\n"},
    {"splash",
     "  splash BITMAP FILE           show a picture (BMP, ICO, WMF, EMF)\n"
     "  splash SHOW | HIDE           show / hide the window\n"
     "  splash SIZE LEFT TOP WIDTH HEIGHT\n"
     "  splash STRETCH [TEXT]        any text stretches the picture; none: own size\n"
     "  splash COLOR NAME            window colour: AQUA BLACK BLUE DKGRAY FUCHSIA GRAY\n"
     "                               GREEN LIME LTGRAY MAROON NAVY OLIVE PURPLE RED\n"
     "                               SILVER TEAL WHITE YELLOW\n"
     "  splash AVI FILE | AVIPLAY | AVIHIDE | AVISHOW   a clip; AVISHOW shows it\n"
     "  splash ABOUT                 show the window with an OK button; waits for it\n"},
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
            const char* meaning = status_meaning(who.c_str(), code);
            if (std::strcmp(meaning, unknown) == 0) continue;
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
