// netc's answers to plughost's doctor (common/plugin_doctor.h): the checks
// its CONNECT makes before it mounts (linux/drives.cpp, linux/mounting.cpp),
// with the same program look-up: the kernel's cifs as root, else smbnetfs
// over FUSE.
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "files.h"
#include "plugin_doctor.h"
#include "system.h"

namespace netc {
namespace {

bool kernel_has_cifs() {
    std::ifstream in("/proc/filesystems");
    std::stringstream text;
    text << in.rdbuf();
    return text.str().find("\tcifs\n") != std::string::npos;
}

plugkit::ProbeAnswer probe(const std::string& backend, const std::string&) {
    char path[4096];
    if (backend == "cifs") {
        if (sys::euid() != 0) return {false, "not root", "sudo plughost SCRIPT"};
        return {true, kernel_has_cifs() ? "the kernel's cifs"
                                        : "the kernel's cifs (its module loads at the first mount)",
                ""};
    }
    if (backend == "fuse") {
        if (!find_program("smbnetfs", path, sizeof path)) {
            return {false, "smbnetfs is missing", "sudo apt install smbnetfs"};
        }
        if (access("/dev/fuse", R_OK | W_OK) != 0) {
            return {false, "no FUSE device this user may use (/dev/fuse)",
                    "sudo modprobe fuse (in a container: give it /dev/fuse)"};
        }
        if (sys::euid() != 0 && !find_program("fusermount", path, sizeof path)) {
            return {false, "fusermount is missing", "sudo apt install fuse3"};
        }
        return {true, "smbnetfs over FUSE", ""};
    }
    return {false, "not probed", ""};
}

}  // namespace
}  // namespace netc

extern const plugkit::PluginDoctor plugkit_doctor_netc;
const plugkit::PluginDoctor plugkit_doctor_netc = {netc::probe, nullptr, nullptr};
