// Remembered connections: a plughost script per letter that makes the
// connection again at login.
#pragma once

#include "drives.h"
#include "places.h"

namespace netc {

// Writes the script; the password goes in only when the user asked for it
// by creating "save-passwords" in the same folder.
bool remember(const Places& pl, const Settings& s);

// Deletes the script; false when there was none.
bool forget(const Places& pl);

}  // namespace netc
