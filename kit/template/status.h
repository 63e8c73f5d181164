// @NAME@'s own status codes (33 and up), one row each:
// X(name, code, meaning, kind), kind `script` (a script error) or `setup`
// (something to set up on the machine). The handler makes them its enum,
// the description lists them.
#pragma once

#define @UPPER@_STATUS_LIST(X) \
    X(kTotalTooLarge, 33, "the total would pass 2147483647 or -2147483647", script)
