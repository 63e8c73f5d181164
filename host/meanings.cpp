/*
 * Turns a status code into text for reports. It tries the plug-in's own described row, then the
 * frame's shared list expanded through the X-macro, and finally "unknown status".
 */
#include "meanings.h"

#include "plugframe/status.h"

namespace host {

std::string status_meaning(const plug::Description* d, int32_t code) {
    if (d != nullptr) {
        if (const plug::DescribedStatus* row = d->status(code)) return row->meaning;
    }
#define HOST_SHARED_MEANING(name, shared_code, meaning) \
    if (code == (shared_code)) return meaning;
    PLUG_STATUS_LIST(HOST_SHARED_MEANING)
#undef HOST_SHARED_MEANING
    return "unknown status";
}

}  // namespace host
