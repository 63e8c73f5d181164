// The mount table: what is mounted where, and forced unmounting.
#pragma once

namespace netc {

bool is_mounted(const char* mount_point);

// Forced unmount: what is open on the share does not keep it. Returns true
// when nothing is mounted there any more.
bool unmount_forced(const char* mount_point);

}  // namespace netc
