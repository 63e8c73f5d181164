// The speaker plug-in's own status code: X(name, code, meaning). 33: the
// output PLUGKIT_SPEAKER names (a WAV file) cannot be written; every tone
// reports it and nothing sounds.
#pragma once

#define SPEAKER_STATUS_LIST(X) \
    X(kNoOutput, 33, "the speaker's output file cannot be written")
