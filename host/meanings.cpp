#include "meanings.h"

#include <cstring>

#include "midi/status.h"
#include "netc/status.h"
#include "plugframe/status.h"
#include "speaker/status.h"
#include "splash/status.h"

namespace host {
namespace {

struct Meaning {
    const char* plugin;  // null: shared by every plug-in
    int32_t code;
    const char* text;
};

// Plug-in codes first, so that they win over the shared ones. The rows come
// from the plug-ins' own status lists, expanded here at compile time.
#define HOST_SHARED_ROW(name, code, meaning) {nullptr, code, meaning},
#define HOST_SPLASH_ROW(name, code, meaning) {"SPLASH", code, meaning},
#define HOST_MIDI_ROW(name, code, meaning) {"MIDI", code, meaning},
#define HOST_SPEAKER_ROW(name, code, meaning) {"SPEAKER", code, meaning},
#define HOST_NETC_ROW(name, code, meaning) {"NETC", code, meaning},
#define HOST_NETC_ERROR_ROW(name, code, meaning, windows_error) {"NETC", code, meaning},
const Meaning kMeanings[] = {
    SPLASH_STATUS_LIST(HOST_SPLASH_ROW)
    MIDI_STATUS_LIST(HOST_MIDI_ROW)
    SPEAKER_STATUS_LIST(HOST_SPEAKER_ROW)
    NETC_STATUS_LIST(HOST_NETC_ROW)
    NETC_NET_ERROR_LIST(HOST_NETC_ERROR_ROW)
    PLUG_STATUS_LIST(HOST_SHARED_ROW)
};

}  // namespace

const char* status_meaning(const char* plugin, int32_t code) {
    for (const Meaning& m : kMeanings) {
        if (m.code != code) continue;
        if (m.plugin == nullptr || (plugin != nullptr && std::strcmp(m.plugin, plugin) == 0)) {
            return m.text;
        }
    }
    return "unknown status";
}

}  // namespace host
