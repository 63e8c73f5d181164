// errno values of SMB lookups and mounts -> Windows error codes.
#pragma once

#include <errno.h>

#include <cstdint>

#include "drives.h"

namespace netc {

inline uint32_t errno_to_code(int e) {
    switch (e) {
        case ENOENT:
        case ENODEV:
        case ENOTDIR:
            return err::kBadNetName;
        case ECONNREFUSED:
        case EHOSTUNREACH:
        case EHOSTDOWN:
        case ENETUNREACH:
        case ENETDOWN:
        case ETIMEDOUT:
        case ECONNRESET:
        case EADDRNOTAVAIL:
        case EINVAL:  // the host name does not resolve
            return err::kBadNetPath;
        case EACCES:
        case EPERM:
            return err::kAccessDenied;
        case EBUSY:
            return err::kBusy;
        default:
            return err::kUnexpectedNetError;
    }
}

}  // namespace netc
