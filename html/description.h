// What the html plug-in says about itself (plugframe/description.h): read
// by plughost from the library for `help` and its hints.
#pragma once

#include "plugframe/description.h"

#define HTML_DESCRIPTION                                                                    \
    PLUG_DESCRIBE_PLUGIN("HTML", "plugkit", "text without its HTML tags")                   \
    PLUG_DESCRIBE_FUNCTION("call html TEXT [CONTINUE]",                                     \
                           "the text without its tags; a non-empty CONTINUE carries an "    \
                           "open tag over from the previous line")                          \
    PLUG_STATUS_ROW(kOk, PLUG_DESCRIBE_SHARED_STATUS)                                       \
    PLUG_STATUS_ROW(kNoCommands, PLUG_DESCRIBE_SHARED_STATUS)
