// Whether the X display a DISPLAY value names has a server that answers, and
// if not, why: the one check that splash makes before its toolkit is given
// the name, and that plughost's doctor and its hints make too. Plain C++ and
// sockets, no toolkit.
//
// The answer comes within bounded time: a name that is no display name at
// once; a host name lookup within kDisplayLookupMs (it is run aside and
// abandoned when slower); a refused or unreachable address as soon as the
// system says so; a server that takes the connection but does not answer its
// set-up within the limit the caller gives (kDisplayLivenessMs for splash).
#pragma once

#include <string>

namespace splash {

enum class DisplayVerdict {
    kAnswers,      // an X server answered a connection set-up
    kUnset,        // DISPLAY is unset or empty
    kMalformed,    // the value is no X display name
    kUnknownHost,  // the host name is not known (or its lookup gave no answer in time)
    kRefused,      // nothing listens there: no such socket, or a refused port
    kUnreachable,  // the host cannot be reached (no route, network down)
    kNoAnswer,     // a server took the connection but did not answer in time: stopped or stuck
};

struct DisplayProbe {
    DisplayVerdict verdict = DisplayVerdict::kUnset;
    std::string reason;  // one line naming the value and what was found
};

// How long splash waits for an X server that does not answer before it takes
// it for gone. A server that starts afresh (its last client left) reloads its
// keymap through a program of its own and takes seconds on a busy machine.
constexpr int kDisplayLivenessMs = 4000;
// How long a host name lookup may take.
constexpr int kDisplayLookupMs = 400;

// Probes the display `display` names (nullptr: DISPLAY unset) and waits at
// most `answer_ms` for a server to answer. With `silent` given, a connection
// the server took without answering (kNoAnswer) is handed over in *silent
// (else -1), so that the caller can see a late answer (display_still_silent)
// without waiting again; the caller closes it.
DisplayProbe probe_display(const char* display, int answer_ms = kDisplayLivenessMs,
                           int* silent = nullptr);

// Whether the server behind a connection kept by probe_display is still
// silent: true while nothing came back on it, at no wait. False once the
// server answered or closed it (it runs again, or is starting afresh).
bool display_still_silent(int silent);

// A short name for a verdict ("answers", "refused", ...).
const char* display_verdict_name(DisplayVerdict verdict);

}  // namespace splash
