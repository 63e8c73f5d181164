// The doctor's probes, one per fact (linux/doctor_probes.cpp). Each reads
// its files under `root` ("" for the machine; tests pass a folder of fakes),
// and what files cannot show comes through SystemCalls, which tests replace.
#pragma once

#include <string>

#include "doctor.h"

namespace host::probe {

struct SystemCalls {
    bool (*root)();                             // effective user is root
    bool (*ioperm)();                           // ioperm on the timer's ports works
    bool (*console)();                          // a virtual terminal console is open to us
    bool (*library_loads)(const char* name);    // dlopen finds the library
    bool (*connects)(const std::string& path);  // a Unix socket accepts a connection
};
SystemCalls real_system();

bool x86_ports();
bool pcspkr_loaded(const std::string& root);
std::string tone_device(const std::string& root);  // "/dev/input/eventN" or ""
bool writable(const std::string& root, const std::string& path);
bool sound_device(const std::string& root, const SystemCalls& system);
bool sequencer(const std::string& root);
std::string synth_port(const std::string& root);  // "NAME (client N)" or ""
std::string soundfont(const std::string& root);
bool display_answers(const std::string& root, const std::string& display,
                     const SystemCalls& system);
bool mount_cifs(const std::string& root);
bool smbnetfs(const std::string& root);
bool fuse_device(const std::string& root);

}  // namespace host::probe

namespace host {
// Every fact, from the probes above.
Facts probe_facts(const std::string& root, const probe::SystemCalls& system);
}  // namespace host
