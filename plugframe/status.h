// The status codes every plug-in shares, one row each:
// X(name, code, meaning). plugframe.h makes them plug::Status; plughost
// reports them with their meaning. A plug-in's own codes (33 and up) are in
// its own status.h.
#pragma once

// Turns a status list into enumerators; every status enum is written
//     enum : int32_t { MIDI_STATUS_LIST(PLUG_STATUS_ENUMERATOR) };
// (rows may carry more columns after the meaning).
#define PLUG_STATUS_ENUMERATOR(name, code, ...) name = code,

// PLUG_STATUS_ROW(kEmptyField, X) is the one row X(kEmptyField, 2, "...") of
// the list below: a plug-in's description names the shared codes it can
// return this way (description.h).
#define PLUG_STATUS_ROW(name, X) PLUG_STATUS_ROW_##name(X)
#define PLUG_STATUS_ROW_kOk(X) X(kOk, 0, "success")
#define PLUG_STATUS_ROW_kFileMissing(X) X(kFileMissing, -1, "the named file does not exist")
#define PLUG_STATUS_ROW_kNoCommands(X) X(kNoCommands, 1, "the plug-in offers no commands")
#define PLUG_STATUS_ROW_kEmptyField(X) X(kEmptyField, 2, "a required field is empty")
#define PLUG_STATUS_ROW_kNoFunction(X) X(kNoFunction, 7, "the plug-in offers no function")
#define PLUG_STATUS_ROW_kUnrecognised(X) X(kUnrecognised, 14, "keyword or value not recognised")
#define PLUG_STATUS_ROW_kNotANumber(X) X(kNotANumber, 25, "a number was expected")
// Reported by the exports when something goes wrong that no other code
// names: exhausted memory, an exception or any other internal failure. Kept
// apart from every code the plug-ins use themselves.
#define PLUG_STATUS_ROW_kInternalFailure(X) \
    X(kInternalFailure, 99, "the plug-in failed unexpectedly (internal error or out of memory)")

#define PLUG_STATUS_LIST(X)               \
    PLUG_STATUS_ROW_kOk(X)            \
    PLUG_STATUS_ROW_kFileMissing(X)   \
    PLUG_STATUS_ROW_kNoCommands(X)    \
    PLUG_STATUS_ROW_kEmptyField(X)    \
    PLUG_STATUS_ROW_kNoFunction(X)    \
    PLUG_STATUS_ROW_kUnrecognised(X)  \
    PLUG_STATUS_ROW_kNotANumber(X)    \
    PLUG_STATUS_ROW_kInternalFailure(X)
