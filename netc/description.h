// What the netc plug-in says about itself (plugframe/description.h): its
// commands, its statuses (status.h) and the ways it connects, each with the
// package it needs and the one thing that makes it serve. plughost reads it
// from the library for `help`, its hints and the doctor.
#pragma once

#include "plugframe/description.h"
#include "status.h"

#define NETC_DESCRIPTION_COMMANDS                                                              \
    PLUG_DESCRIBE_PLUGIN("NETC", "plugkit-netc", "network drives: connect and disconnect shares") \
    PLUG_DESCRIBE_COMMAND("netc LOCALNAME Z: | REMOTENAME \\\\server\\share",                  \
                          "the drive, and the share it connects to")                           \
    PLUG_DESCRIBE_COMMAND("netc USERNAME | PASSWORD | PROVIDER TEXT", "the credentials, the provider") \
    PLUG_DESCRIBE_COMMAND("netc RECONNECT [TEXT]", "any text turns reconnect-at-logon on")     \
    PLUG_DESCRIBE_COMMAND("netc CONNECT | DISCONNECT", "connect / disconnect the drive")       \
    PLUG_STATUS_ROW(kOk, PLUG_DESCRIBE_SHARED_STATUS)                                          \
    PLUG_STATUS_ROW(kEmptyField, PLUG_DESCRIBE_SHARED_STATUS)                                  \
    PLUG_STATUS_ROW(kNoFunction, PLUG_DESCRIBE_SHARED_STATUS)                                  \
    PLUG_STATUS_ROW(kUnrecognised, PLUG_DESCRIBE_SHARED_STATUS)                                \
    NETC_STATUS_LIST(PLUG_DESCRIBE_STATUS)                                                     \
    NETC_NET_ERROR_LIST(PLUG_DESCRIBE_STATUS)

#if defined(_WIN32)
#define NETC_DESCRIPTION                                                                       \
    NETC_DESCRIPTION_COMMANDS                                                                  \
    PLUG_DESCRIBE_BACKEND("wnet", "auto", "win32", "WNet", "-",                                \
                          "start the Workstation service (net start workstation)")
#else
// Chosen at each CONNECT: the kernel's cifs when root, else smbnetfs over FUSE.
#define NETC_DESCRIPTION                                                                       \
    NETC_DESCRIPTION_COMMANDS                                                                  \
    PLUG_DESCRIBE_BACKEND("cifs", "auto", "linux", "cifs (as root)", "cifs-utils",             \
                          "sudo apt install cifs-utils, and run as root (sudo plughost SCRIPT)") \
    PLUG_DESCRIBE_BACKEND("fuse", "auto", "linux", "smbnetfs over FUSE", "smbnetfs",           \
                          "sudo apt install smbnetfs (and /dev/fuse: sudo modprobe fuse)")
#endif
