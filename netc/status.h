// The netc plug-in's own status codes.
//
// NETC_STATUS_LIST: X(name, code, meaning), the codes of the plug-in itself.
// NETC_NET_ERROR_LIST: X(name, code, meaning, windows_error), the codes that
// report a Windows error (ERROR_...) of a connection call; the backends name
// those errors err::<name> (the status is netc::<name>), and the table from
// error to status is built from these rows. Any other error reports kOtherNetError.
#pragma once

#define NETC_STATUS_LIST(X)                                                        \
    X(kNameMissing, 33, "the local name (or, for CONNECT, the remote name) is empty") \
    X(kOtherNetError, 54, "the network call failed for another reason")

#define NETC_NET_ERROR_LIST(X)                                                                 \
    X(kAccessDenied, 34, "access denied", 5)                                                   \
    X(kAlreadyAssigned, 35, "the local device is already connected", 85)                       \
    X(kBadDevType, 36, "the device type and the resource type do not match", 66)               \
    X(kBadDevice, 37, "the local device name is not valid", 1200)                              \
    X(kBadNetName, 38, "the network name cannot be found (no such share)", 67)                 \
    X(kBadNetPath, 39, "the network path was not found (no such server)", 53)                  \
    X(kBadProfile, 40, "the user profile is not valid", 1206)                                  \
    X(kBadProvider, 41, "the network provider is not valid", 1204)                             \
    X(kBusy, 42, "the network provider is busy", 170)                                          \
    X(kCancelled, 43, "the operation was cancelled", 1223)                                     \
    X(kCannotOpenProfile, 44, "the user profile cannot be opened", 1205)                       \
    X(kDeviceAlreadyRemembered, 45,                                                            \
      "the local device is already remembered for another connection", 1202)                   \
    X(kDeviceInUse, 46, "the device is in use", 2404)                                          \
    X(kExtendedError, 47, "a network-specific error occurred", 1208)                           \
    X(kInvalidPassword, 48, "the password is not valid", 86)                                   \
    X(kNoNetOrBadPath, 49, "no network, or a bad network path", 1203)                          \
    X(kNoNetwork, 50, "the network is not present or not started", 1222)                       \
    X(kNotConnected, 51, "the device is not connected", 2250)                                  \
    X(kOpenFiles, 52, "files are open on the connection", 2401)                                \
    X(kLogonFailure, 53, "logon failure: unknown user name or bad password", 1326)
