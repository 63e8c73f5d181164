#include "doctor.h"

#ifndef _WIN32
#include "common/linux/picture_libraries.h"
#endif

#include <algorithm>
#include <vector>

namespace host {

namespace {

#ifndef _WIN32
// One backend's line: the name, whether it can serve, and if not why and the
// one thing that fixes it.
struct Row {
    std::string name;
    bool ready;
    std::string why;  // also a note for a backend that serves
    std::string fix;
};

// A plug-in's section: the rows in the order of the automatic choice (the
// backends that serve only when named carry `named_only`).
void section(std::ostream& out, const std::string& plugin, const std::string& variable,
             const std::string& setting, const std::vector<Row>& rows,
             const std::vector<std::string>& named_only) {
    if (variable.empty()) {
        out << plugin << "\n";
    } else if (setting.empty()) {
        out << plugin << " (" << variable << " unset: the automatic choice)\n";
    } else {
        out << plugin << " (" << variable << "=" << setting << ")\n";
    }
    const Row* used = nullptr;
    for (const Row& row : rows) {
        if (setting.empty() || setting == "auto") {
            if (row.ready && used == nullptr && std::find(named_only.begin(), named_only.end(),
                                                          row.name) == named_only.end()) {
                used = &row;
            }
        } else if (setting == row.name || setting.compare(0, row.name.size() + 1, row.name + ":") == 0) {
            used = &row;
        }
    }
    if (used != nullptr) {
        out << "  uses " << used->name;
        if (!used->ready) out << ", which cannot serve: " << used->why;
        else if (!used->why.empty()) out << ": " << used->why;
        out << "\n";
        if (!used->fix.empty()) out << "    fix: " << used->fix << "\n";
    } else {
        out << "  uses nothing that serves\n";
    }
    for (const Row& row : rows) {
        if (&row == used) continue;
        out << "  " << row.name << ": ";
        if (row.ready) {
            out << (row.why.empty() ? "ready" : row.why) << "\n";
            if (!row.fix.empty()) out << "    to use it: " << row.fix << "\n";
        } else {
            out << "no, " << row.why << "\n";
            if (!row.fix.empty()) out << "    fix: " << row.fix << "\n";
        }
    }
    out << "\n";
}

const char kNoSoundFix[] = "no sound device here: render into a file instead";

void speaker_section(const Facts& f, std::ostream& out) {
    std::vector<Row> rows;
    // evdev: the kernel's tone device.
    if (f.tone_device.empty()) {
        if (!f.pcspkr_loaded) {
            rows.push_back({"evdev", false, "the speaker module (pcspkr) is not loaded",
                            "sudo modprobe pcspkr (and remove any `blacklist pcspkr` in "
                            "/etc/modprobe.d)"});
        } else {
            rows.push_back({"evdev", false, "pcspkr is loaded but no input device offers tones",
                            "none here: this machine has no PC speaker for the kernel"});
        }
    } else if (!f.tone_writable) {
        rows.push_back({"evdev", false, f.tone_device + " exists but this user may not write it",
                        "a udev rule: SUBSYSTEM==\"input\", ATTRS{name}==\"PC Speaker\", "
                        "GROUP=\"audio\", MODE=\"0660\" (and be in group audio), or run as root"});
    } else {
        rows.push_back({"evdev", true, "the kernel's tone device " + f.tone_device, ""});
    }
    // console: KIOCSOUND, only where a tone device exists.
    if (f.tone_device.empty()) {
        rows.push_back({"console", false, "no speaker driver to sound it (pcspkr not loaded)",
                        "sudo modprobe pcspkr"});
    } else if (!f.console_vt) {
        rows.push_back({"console", false, "the console is not a virtual terminal open to this user",
                        "run on a text console (Ctrl+Alt+F3) as root"});
    } else {
        rows.push_back({"console", true, "", ""});
    }
    // ports: ioperm.
    if (!f.x86_ports) {
        rows.push_back({"ports", false, "this machine has no x86 I/O ports", ""});
    } else if (!f.root) {
        rows.push_back({"ports", false, "not root", "sudo plughost SCRIPT"});
    } else if (!f.ioperm_ok) {
        rows.push_back({"ports", false, "ioperm is refused (a container, or kernel lockdown)",
                        "run on the machine itself, not in a container, without lockdown"});
    } else {
        rows.push_back({"ports", true, "the timer's I/O ports", ""});
    }
    rows.push_back({"wav", true, "renders into a file when named",
                    "PLUGKIT_SPEAKER=wav:FILE.wav (add --fast to render at once)"});
    // emulated: always serves, silent without a device.
    if (!f.sdl_library) {
        rows.push_back({"emulated", true, "serves, but silent: SDL2 is missing",
                        "sudo apt install libsdl2-2.0-0"});
    } else if (!f.sound_device) {
        rows.push_back({"emulated", true, "serves, but silent: no sound device",
                        std::string(kNoSoundFix) + ": PLUGKIT_SPEAKER=wav:FILE.wav"});
    } else {
        rows.push_back({"emulated", true, "the 8254 model heard on the sound device", ""});
    }
    section(out, "speaker", "PLUGKIT_SPEAKER", f.speaker_setting, rows, {"wav"});
}

void midi_section(const Facts& f, std::ostream& out) {
    std::vector<Row> rows;
    if (!f.sequencer) {
        rows.push_back({"alsa", false, "no ALSA sequencer (the snd-seq module is not loaded)",
                        "sudo modprobe snd-seq"});
    } else if (f.synth_port.empty()) {
        rows.push_back({"alsa", false, "no sequencer port that can play",
                        "start a synthesizer: fluidsynth -a alsa -s -i "
                        "/usr/share/sounds/sf2/default-GM.sf2 & (package fluidsynth)"});
    } else {
        rows.push_back({"alsa", true, f.synth_port, ""});
    }
    const char* synth_missing = !f.fluidsynth_library ? "FluidSynth is missing"
                                : f.soundfont.empty() ? "no soundfont"
                                                      : nullptr;
    const char* synth_fix = !f.fluidsynth_library ? "sudo apt install libfluidsynth3"
                                                  : "sudo apt install timgm6mb-soundfont";
    if (synth_missing != nullptr) {
        rows.push_back({"synth", false, synth_missing, synth_fix});
    } else if (!f.sdl_library) {
        rows.push_back({"synth", false, "SDL2 is missing", "sudo apt install libsdl2-2.0-0"});
    } else if (!f.sound_device) {
        rows.push_back({"synth", false, "no sound device",
                        std::string(kNoSoundFix) +
                            ": PLUGKIT_MIDI=smf:FILE.mid or PLUGKIT_MIDI=wav:FILE.wav"});
    } else {
        rows.push_back({"synth", true, "FluidSynth with " + f.soundfont + " on the sound device",
                        ""});
    }
    rows.push_back({"smf", true, "writes a Standard MIDI File when named",
                    "PLUGKIT_MIDI=smf:FILE.mid (add --fast to render at once)"});
    if (synth_missing != nullptr) {
        rows.push_back({"wav", false, synth_missing, synth_fix});
    } else {
        rows.push_back({"wav", true, "renders the synthesizer into a file when named",
                        "PLUGKIT_MIDI=wav:FILE.wav (add --fast to render at once)"});
    }
    section(out, "midi", "PLUGKIT_MIDI", f.midi_setting, rows, {"smf", "wav"});
}

void splash_section(const Facts& f, std::ostream& out) {
    out << "splash\n";
    if (f.display.empty()) {
        if (f.wayland) {
            out << "  no window: a Wayland session without XWayland (DISPLAY is not set)\n"
                   "    fix: install and enable XWayland (sudo apt install xwayland)\n";
        } else {
            out << "  no window: DISPLAY is not set\n"
                   "    fix: run in a desktop session, or start a headless one: "
                   "Xvfb :99 & export DISPLAY=:99\n";
        }
    } else if (!f.display_answers) {
        out << "  no window: the display " << f.display << " does not answer\n"
            << "    fix: start its X server, or set DISPLAY to one that runs\n";
    } else {
        out << "  uses the X display " << f.display << "\n";
    }
    if (!f.wmf_library) {
        out << "  WMF pictures: no, " << plugkit::kLibWmf.names[0] << " is missing\n"
            << "    fix: sudo apt install " << plugkit::kLibWmf.package << "\n";
    }
    if (!f.emf_library) {
        out << "  EMF pictures: no, " << plugkit::kLibEmf2Svg.names[0] << " or "
            << plugkit::kLibRsvg.names[0] << " is missing\n"
            << "    fix: sudo apt install " << plugkit::kLibEmf2Svg.package << " "
            << plugkit::kLibRsvg.package << "\n";
    }
    out << "\n";
}

void netc_section(const Facts& f, std::ostream& out) {
    std::vector<Row> rows;
    if (!f.root) {
        rows.push_back({"cifs", false, "not root", "sudo plughost SCRIPT"});
    } else if (!f.mount_cifs) {
        rows.push_back({"cifs", false, "no cifs mount helper (mount.cifs)",
                        "sudo apt install cifs-utils"});
    } else {
        rows.push_back({"cifs", true, "the kernel's cifs", ""});
    }
    if (!f.smbnetfs) {
        rows.push_back({"fuse", false, "smbnetfs is missing", "sudo apt install smbnetfs"});
    } else if (!f.fuse_device) {
        rows.push_back({"fuse", false, "no FUSE device (/dev/fuse)",
                        "sudo modprobe fuse (in a container: give it /dev/fuse)"});
    } else {
        rows.push_back({"fuse", true, "smbnetfs over FUSE", ""});
    }
    section(out, "netc (chosen at each CONNECT: cifs when root, else FUSE)", "", "", rows, {});
}
#else
void windows_sections(const Facts& f, std::ostream& out) {
    out << "midi\n";
    if (f.midi_out_devices == 0) {
        out << "  no, winmm has no MIDI output device\n"
               "    fix: install a MIDI synthesizer (the Microsoft GS Wavetable Synth, or a "
               "soundfont synth such as VirtualMIDISynth)\n";
    } else {
        out << "  uses winmm (" << f.midi_out_devices << " MIDI output devices)\n";
    }
    out << "  (the file backends smf: and wav: are on Linux only)\n\nspeaker\n";
    if (f.direct_ports) {
        out << "  uses the timer's I/O ports\n";
    } else {
        out << "  ports: no, port I/O is not permitted (NT-family Windows without a "
               "port-access driver)\n";
        if (f.wave_out_devices == 0) {
            out << "  uses the emulated timer, but silent: no waveOut device\n"
                   "    fix: enable a sound device (under Wine: winecfg, Audio)\n";
        } else {
            out << "  uses the emulated timer through waveOut\n";
        }
    }
    out << "\nnetc\n";
    out << (f.wnet ? "  uses mpr's WNet functions (the Microsoft Windows Network provider)\n"
                   : "  no, WNet has no Microsoft Windows Network provider (connections answer 50)\n"
                     "    fix: start the Workstation service (net start workstation)\n");
    out << "\n";
}
#endif

}  // namespace

void write_doctor_report(const Facts& f, std::ostream& out) {
    out << "plughost doctor: which backend each plug-in uses here, and why not the others\n\n";
#ifndef _WIN32
    speaker_section(f, out);
    midi_section(f, out);
    splash_section(f, out);
    netc_section(f, out);
#else
    windows_sections(f, out);
#endif
}

int run_doctor(std::ostream& out) {
    write_doctor_report(probe_machine(), out);
    return 0;
}

}  // namespace host
