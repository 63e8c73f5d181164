// The netc plug-in's own status codes.
//
// NETC_STATUS_LIST: X(name, code, meaning, kind), the codes of the plug-in
// itself; kind is setup when the machine's setup is the cause (plughost's
// doctor explains it), script otherwise.
// NETC_NET_ERROR_LIST: X(name, code, meaning, kind, windows_error), the codes that
// report a Windows error (ERROR_...) of a connection call; the backends name
// those errors err::<name> (the status is netc::<name>), and the table from
// error to status is built from these rows. Any other error reports kOtherNetError.
#pragma once

#define NETC_STATUS_LIST(X)                                                                      \
    X(kNameMissing, 33, "the local name (or, for CONNECT, the remote name) is empty", script)    \
    X(kOtherNetError, 54, "the network call failed for another reason", setup)

#define NETC_NET_ERROR_LIST(X)                                                                   \
    X(kAccessDenied, 34, "access denied", script, 5)                                             \
    X(kAlreadyAssigned, 35, "the local device is already connected", script, 85)                 \
    X(kBadDevType, 36, "the device type and the resource type do not match", script, 66)         \
    X(kBadDevice, 37, "the local device name is not valid", script, 1200)                        \
    X(kBadNetName, 38, "the network name cannot be found (no such share)", script, 67)           \
    X(kBadNetPath, 39, "the network path was not found (no such server)", script, 53)            \
    X(kBadProfile, 40, "the user profile is not valid", script, 1206)                            \
    X(kBadProvider, 41, "the network provider is not valid", script, 1204)                       \
    X(kBusy, 42, "the network provider is busy", script, 170)                                    \
    X(kCancelled, 43, "the operation was cancelled", script, 1223)                               \
    X(kCannotOpenProfile, 44, "the user profile cannot be opened", script, 1205)                 \
    X(kDeviceAlreadyRemembered, 45,                                                              \
      "the local device is already remembered for another connection",                           \
      script, 1202)                                                                              \
    X(kDeviceInUse, 46, "the device is in use", script, 2404)                                    \
    X(kExtendedError, 47, "a network-specific error occurred", script, 1208)                     \
    X(kInvalidPassword, 48, "the password is not valid", script, 86)                             \
    X(kNoNetOrBadPath, 49, "no network, or a bad network path", setup, 1203)                     \
    X(kNoNetwork, 50, "the network is not present or not started", setup, 1222)                  \
    X(kNotConnected, 51, "the device is not connected", script, 2250)                            \
    X(kOpenFiles, 52, "files are open on the connection", script, 2401)                          \
    X(kLogonFailure, 53, "logon failure: unknown user name or bad password", script, 1326)
