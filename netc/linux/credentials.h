// The user name and password as the SMB side wants them.
#pragma once

#include "drives.h"

namespace netc {

struct Credentials {
    char domain[kTextSize];
    char user[kTextSize];
    char password[kTextSize];
};

// "DOMAIN\user" names a domain (workgroup); a plain name uses the default.
// The caller wipes `c` with secure_zero when done.
void split_credentials(const Settings& s, Credentials* c);

}  // namespace netc
