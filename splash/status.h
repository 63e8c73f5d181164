// The splash plug-in's own status codes: X(name, code, meaning, kind), kind
// setup when the machine's setup is the cause (plughost's doctor explains
// it). 33: the file exists but is not a picture or clip that can be read
// ("BITMAP", "AVI"), or "AVIPLAY" has no clip it can open. 99: no window
// (no display answers); the code the frame reports for an internal failure,
// which is the other meaning it keeps.
#pragma once

#define SPLASH_STATUS_LIST(X)                                                                \
    X(kUnreadable, 33, "the file exists but is not a picture or clip that can be read", script) \
    X(kNoWindow, 99,                                                                         \
      "no window: no display answers (or an internal error, or out of memory)", setup)
