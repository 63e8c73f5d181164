// The splash plug-in's own status code: X(name, code, meaning). 33: the file
// exists but is not a picture or clip that can be read ("BITMAP", "AVI"), or
// "AVIPLAY" has no clip it can open.
#pragma once

#define SPLASH_STATUS_LIST(X) \
    X(kUnreadable, 33, "the file exists but is not a picture or clip that can be read")
