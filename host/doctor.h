// `plughost doctor`: for each plug-in, the backend it would use on this
// machine, and for every other backend why not, with the one setting or
// command that fixes it. It only looks: nothing it does changes what the
// plug-ins do.
//
// The facts come from probes of their own (linux/doctor_probes.cpp,
// win32/doctor_probes.cpp), each reading one thing of the machine; the
// report is written from the facts alone, so tests give it any machine.
#pragma once

#include <ostream>
#include <string>

namespace host {

struct Facts {
    // The settings.
    std::string midi_setting;     // PLUGKIT_MIDI
    std::string speaker_setting;  // PLUGKIT_SPEAKER
    // speaker
    bool root = false;             // effective user is root
    bool x86_ports = false;        // this machine has x86 I/O ports
    bool ioperm_ok = false;        // ioperm on the timer's ports succeeded
    bool pcspkr_loaded = false;    // the pcspkr module is loaded
    std::string tone_device;       // an input device with SND_TONE ("" none)
    bool tone_writable = false;    // ... this user may write it
    bool console_vt = false;       // a console that takes KIOCSOUND is open to us
    // sound output for the emulated timer and the synthesizer
    bool sdl_library = false;      // SDL2 loads
    bool sound_device = false;     // an ALSA playback device or a sound server
    // midi
    bool sequencer = false;        // /dev/snd/seq (snd-seq loaded)
    std::string synth_port;        // a sequencer client that can play ("" none)
    std::string soundfont;         // the default soundfont found ("" none)
    bool fluidsynth_library = false;
    // splash
    std::string display;           // DISPLAY
    bool display_answers = false;  // its X server accepts a connection
    bool wayland = false;          // WAYLAND_DISPLAY is set
    bool wmf_library = false;      // libwmflite loads (WMF pictures)
    bool emf_library = false;      // libemf2svg and librsvg load (EMF pictures)
    // netc
    bool mount_cifs = false;       // mount.cifs is installed
    bool smbnetfs = false;         // smbnetfs is installed
    bool fuse_device = false;      // /dev/fuse exists
    // Windows (plughost.exe)
    unsigned midi_out_devices = 0;  // winmm MIDI outputs
    unsigned wave_out_devices = 0;  // winmm waveOut devices
    bool direct_ports = false;      // in/out instructions permitted
    bool wnet = false;              // mpr's WNet functions answer
};

// The facts of this machine.
Facts probe_machine();

// The report for `facts` (Linux or Windows form, as built).
void write_doctor_report(const Facts& facts, std::ostream& out);

// probe_machine() then write_doctor_report(); the exit status (0).
int run_doctor(std::ostream& out);

}  // namespace host
