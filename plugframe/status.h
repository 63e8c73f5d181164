// The status codes every plug-in shares, one row each:
// X(name, code, meaning). plugframe.h makes them plug::Status; plughost
// reports them with their meaning. A plug-in's own codes (33 and up) are in
// its own status.h.
#pragma once

// Turns a status list into enumerators; every status enum is written
//     enum : int32_t { MIDI_STATUS_LIST(PLUG_STATUS_ENUMERATOR) };
// (rows may carry more columns after the meaning).
#define PLUG_STATUS_ENUMERATOR(name, code, ...) name = code,

#define PLUG_STATUS_LIST(X)                                                            \
    X(kOk, 0, "success")                                                               \
    X(kFileMissing, -1, "the named file does not exist")                               \
    X(kNoCommands, 1, "the plug-in offers no commands")                                \
    X(kEmptyField, 2, "a required field is empty")                                     \
    X(kNoFunction, 7, "the plug-in offers no function")                                \
    X(kUnrecognised, 14, "keyword or value not recognised")                            \
    X(kNotANumber, 25, "a number was expected")                                        \
    /* Reported by the exports when something goes wrong that no other code   */     \
    /* names: exhausted memory, an exception or any other internal failure.   */     \
    /* Kept apart from every code the plug-ins use themselves.                */     \
    X(kInternalFailure, 99, "the plug-in failed unexpectedly (internal error or out of memory)")
