// Choosing a backend from a setting such as PLUGKIT_MIDI or PLUGKIT_SPEAKER:
// the one shape both sound plug-ins use (header only).
//
// A plug-in keeps a table of choices in its order of preference. A setting
// that is unset, empty or "auto" asks for the automatic choice: the entries
// marked `automatic`, in table order. Any other value names one entry, as
// "name" or, for an entry that takes one, "name:ARGUMENT"; names are exact.
// What an entry's `open` takes and answers is the plug-in's own business.
#pragma once

#include <cstddef>
#include <cstring>

namespace plugkit {

template <typename Open>
struct Choice {
    const char* name;
    bool automatic;        // tried by the automatic choice
    bool takes_argument;   // accepts "name:ARGUMENT"
    Open open;
};

// The setting asks for the automatic choice.
inline bool is_automatic_request(const char* value) {
    return value == nullptr || value[0] == 0 || std::strcmp(value, "auto") == 0;
}

// True when `value` is `name` (then *argument is nullptr) or, if the entry
// takes an argument, "name:ARGUMENT" (then *argument points after the colon).
inline bool names_choice(const char* name, bool takes_argument, const char* value,
                         const char** argument) {
    // By hand: the Windows DLLs import no more of the C library for it.
    while (*name != 0 && *value == *name) {
        ++name;
        ++value;
    }
    if (*name != 0) return false;
    if (*value == 0) {
        *argument = nullptr;
        return true;
    }
    if (*value != ':' || !takes_argument) return false;
    *argument = value + 1;
    return true;
}

// The entry of `table` that `value` names, or nullptr.
template <typename Open>
const Choice<Open>* find_choice(const Choice<Open>* table, std::size_t count, const char* value,
                                const char** argument) {
    for (std::size_t i = 0; i < count; ++i) {
        if (names_choice(table[i].name, table[i].takes_argument, value, argument)) return &table[i];
    }
    return nullptr;
}

}  // namespace plugkit
