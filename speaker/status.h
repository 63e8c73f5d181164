// The speaker plug-in's own status codes: X(name, code, meaning, kind), kind
// setup when the machine's setup is the cause (plughost's doctor explains
// it). 33: the output PLUGKIT_SPEAKER names (a WAV file) cannot be written;
// 34: PLUGKIT_SPEAKER names no output at all. Either way every tone reports
// it and nothing sounds.
#pragma once

#define SPEAKER_STATUS_LIST(X)                                                  \
    X(kNoOutput, 33, "the speaker's output file cannot be written", setup)      \
    X(kUnknownOutput, 34, "PLUGKIT_SPEAKER names no speaker output", setup)
