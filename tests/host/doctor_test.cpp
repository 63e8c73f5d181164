// plughost doctor: each probe against a folder of fake /sys, /proc and /dev
// files and fake system calls, and each reason in the report from the facts
// that make it true.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "doctor.h"
#include "doctor_probes.h"

namespace host {
namespace {

namespace fs = std::filesystem;

class FakeRoot : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("plugkit_doctor_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    void file(const std::string& path, const std::string& text = "", bool executable = false) {
        const fs::path full = root_ / path.substr(1);
        fs::create_directories(full.parent_path());
        std::ofstream(full) << text;
        if (executable) chmod(full.c_str(), 0755);
    }
    std::string root() const { return root_.string(); }

    fs::path root_;
};

bool yes() { return true; }
bool no() { return false; }
bool loads_all(const char*) { return true; }
bool connects_none(const std::string&) { return false; }
std::string answering_socket;
bool connects_one(const std::string& path) { return path == answering_socket; }

TEST_F(FakeRoot, SpeakerProbes) {
    EXPECT_FALSE(probe::pcspkr_loaded(root()));
    EXPECT_EQ(probe::tone_device(root()), "");
    file("/sys/module/pcspkr/refcnt", "0\n");
    EXPECT_TRUE(probe::pcspkr_loaded(root()));
    // An input device without SND_TONE, then one with it (bit 1).
    file("/sys/class/input/event2/device/capabilities/snd", "1\n");
    EXPECT_EQ(probe::tone_device(root()), "");
    file("/sys/class/input/event5/device/capabilities/snd", "6\n");
    EXPECT_EQ(probe::tone_device(root()), "/dev/input/event5");
    EXPECT_FALSE(probe::writable(root(), "/dev/input/event5"));
    file("/dev/input/event5");
    EXPECT_TRUE(probe::writable(root(), "/dev/input/event5"));
}

TEST_F(FakeRoot, SoundDeviceProbe) {
    const probe::SystemCalls system{no, no, no, loads_all, connects_none};
    unsetenv("XDG_RUNTIME_DIR");
    file("/dev/snd/pcmC0D0c");  // capture only
    EXPECT_FALSE(probe::sound_device(root(), system));
    file("/dev/snd/pcmC0D0p");
    EXPECT_TRUE(probe::sound_device(root(), system));
}

TEST_F(FakeRoot, SoundServerProbe) {
    setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
    answering_socket = root() + "/run/user/1000/pulse/native";
    EXPECT_TRUE(probe::sound_device(root(), probe::SystemCalls{no, no, no, loads_all, connects_one}));
    EXPECT_FALSE(probe::sound_device(root(), probe::SystemCalls{no, no, no, loads_all, connects_none}));
    unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(FakeRoot, MidiProbes) {
    EXPECT_FALSE(probe::sequencer(root()));
    file("/dev/snd/seq");
    EXPECT_TRUE(probe::sequencer(root()));
    // The kernel's own clients play nothing; a read-only port neither.
    file("/proc/asound/seq/clients",
         "Client info\n  cur  clients : 3\n\n"
         "Client   0 : \"System\" [Kernel]\n  Port   0 : \"Timer\" (Rwe-)\n"
         "Client  14 : \"Midi Through\" [Kernel]\n  Port   0 : \"Midi Through Port-0\" (RWe-)\n"
         "Client  20 : \"Keyboard\" [Kernel]\n  Port   0 : \"Keys\" (R-e-)\n");
    EXPECT_EQ(probe::synth_port(root()), "");
    file("/proc/asound/seq/clients",
         "Client  14 : \"Midi Through\" [Kernel]\n  Port   0 : \"Midi Through Port-0\" (RWe-)\n"
         "Client 128 : \"FLUID Synth (42)\" [User]\n  Port   0 : \"Synth input port (42:0)\" (-We-)\n");
    EXPECT_EQ(probe::synth_port(root()), "FLUID Synth (42) (client 128)");
    EXPECT_EQ(probe::soundfont(root()), "");
    file("/usr/share/sounds/sf2/TimGM6mb.sf2");
    EXPECT_EQ(probe::soundfont(root()), "/usr/share/sounds/sf2/TimGM6mb.sf2");
}

TEST_F(FakeRoot, DisplayProbe) {
    answering_socket = root() + "/tmp/.X11-unix/X7";
    const probe::SystemCalls system{no, no, no, loads_all, connects_one};
    EXPECT_TRUE(probe::display_answers(root(), ":7", system));
    EXPECT_TRUE(probe::display_answers(root(), ":7.0", system));
    EXPECT_TRUE(probe::display_answers(root(), "unix:7", system));
    EXPECT_FALSE(probe::display_answers(root(), ":8", system));
    EXPECT_TRUE(probe::display_answers(root(), "otherhost:0", system));  // not checked
}

TEST_F(FakeRoot, NetcProbes) {
    const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    setenv("PATH", "/nowhere", 1);
    EXPECT_FALSE(probe::mount_cifs(root()));
    EXPECT_FALSE(probe::smbnetfs(root()));
    EXPECT_FALSE(probe::fuse_device(root()));
    file("/sbin/mount.cifs", "", true);  // found outside PATH too
    file("/nowhere/smbnetfs", "", true);
    file("/dev/fuse");
    EXPECT_TRUE(probe::mount_cifs(root()));
    EXPECT_TRUE(probe::smbnetfs(root()));
    EXPECT_TRUE(probe::fuse_device(root()));
    setenv("PATH", path.c_str(), 1);
}

TEST_F(FakeRoot, SystemCallsReachTheFacts) {
    unsetenv("PLUGKIT_MIDI");
    const Facts as_root = probe_facts(root(), probe::SystemCalls{yes, yes, yes, loads_all, connects_none});
    EXPECT_TRUE(as_root.root);
    EXPECT_EQ(as_root.ioperm_ok, probe::x86_ports());
    EXPECT_TRUE(as_root.console_vt);
    EXPECT_TRUE(as_root.fluidsynth_library);
    const Facts user = probe_facts(root(), probe::SystemCalls{no, yes, no, loads_all, connects_none});
    EXPECT_FALSE(user.root);
    EXPECT_FALSE(user.ioperm_ok);  // never tried without root
    EXPECT_FALSE(user.console_vt);
}

// ---- the report --------------------------------------------------------------

// A machine where everything serves.
Facts healthy() {
    Facts f;
    f.root = f.x86_ports = f.ioperm_ok = f.pcspkr_loaded = f.tone_writable = f.console_vt = true;
    f.tone_device = "/dev/input/event5";
    f.sdl_library = f.sound_device = f.sequencer = f.fluidsynth_library = true;
    f.synth_port = "FLUID Synth (client 128)";
    f.soundfont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    f.display = ":0";
    f.display_answers = f.wmf_library = f.emf_library = true;
    f.mount_cifs = f.smbnetfs = f.fuse_device = true;
    return f;
}

std::string report(const Facts& f) {
    std::ostringstream out;
    write_doctor_report(f, out);
    return out.str();
}

TEST(DoctorReport, EachReasonWithItsFix) {
    struct Case {
        const char* what;
        void (*make_true)(Facts&);
        const char* reason;
        const char* fix;
    } cases[] = {
        {"not root", [](Facts& f) { f.root = false; }, "ports: no, not root", "sudo plughost"},
        {"no ioperm", [](Facts& f) { f.ioperm_ok = false; }, "ioperm is refused", "not in a container"},
        {"pcspkr not loaded", [](Facts& f) { f.pcspkr_loaded = false; f.tone_device = ""; },
         "the speaker module (pcspkr) is not loaded", "sudo modprobe pcspkr"},
        {"tone device not writable", [](Facts& f) { f.tone_writable = false; },
         "/dev/input/event5 exists but this user may not write it", "udev rule"},
        {"console not a VT", [](Facts& f) { f.console_vt = false; },
         "console: no, the console is not a virtual terminal", "text console"},
        {"no sound device (speaker)", [](Facts& f) { f.sound_device = false; },
         "emulated: serves, but silent: no sound device", "PLUGKIT_SPEAKER=wav:FILE.wav"},
        {"no sequencer", [](Facts& f) { f.sequencer = false; },
         "alsa: no, no ALSA sequencer", "sudo modprobe snd-seq"},
        {"no port that plays", [](Facts& f) { f.synth_port = ""; },
         "alsa: no, no sequencer port that can play", "package fluidsynth"},
        {"no soundfont", [](Facts& f) { f.soundfont = ""; }, "synth: no, no soundfont",
         "timgm6mb-soundfont"},
        {"no sound device (midi)", [](Facts& f) { f.sound_device = false; },
         "synth: no, no sound device", "PLUGKIT_MIDI=smf:FILE.mid or PLUGKIT_MIDI=wav:FILE.wav"},
        {"no DISPLAY", [](Facts& f) { f.display = ""; }, "DISPLAY is not set", "Xvfb"},
        {"display not answering", [](Facts& f) { f.display_answers = false; },
         "the display :0 does not answer", "start its X server"},
        {"Wayland without XWayland", [](Facts& f) { f.display = ""; f.wayland = true; },
         "a Wayland session without XWayland", "xwayland"},
        {"no WMF library", [](Facts& f) { f.wmf_library = false; },
         "WMF pictures: no, libwmflite-0.2.so.7 is missing", "apt install libwmflite-0.2-7"},
        {"no EMF library", [](Facts& f) { f.emf_library = false; },
         "EMF pictures: no, libemf2svg.so.1 or librsvg-2.so.2", "libemf2svg1 librsvg2-2"},
        {"no cifs helper", [](Facts& f) { f.mount_cifs = false; }, "no cifs mount helper",
         "cifs-utils"},
        {"no smbnetfs", [](Facts& f) { f.smbnetfs = false; }, "smbnetfs is missing",
         "apt install smbnetfs"},
        {"no FUSE", [](Facts& f) { f.fuse_device = false; }, "no FUSE device", "modprobe fuse"},
        {"netc not root", [](Facts& f) { f.root = false; }, "cifs: no, not root", "sudo plughost"},
    };
    const std::string clean = report(healthy());
    for (const Case& c : cases) {
        Facts f = healthy();
        c.make_true(f);
        const std::string text = report(f);
        EXPECT_NE(text.find(c.reason), std::string::npos) << c.what << ":\n" << text;
        EXPECT_NE(text.find(c.fix), std::string::npos) << c.what << ":\n" << text;
        EXPECT_EQ(clean.find(c.reason), std::string::npos) << c.what << " on a healthy machine";
    }
}

TEST(DoctorReport, NamesTheBackendInUse) {
    const std::string clean = report(healthy());
    EXPECT_NE(clean.find("uses evdev"), std::string::npos) << clean;
    EXPECT_NE(clean.find("uses alsa"), std::string::npos) << clean;
    EXPECT_NE(clean.find("uses the X display :0"), std::string::npos) << clean;
    Facts f = healthy();
    f.midi_setting = "smf:out.mid";
    f.speaker_setting = "wav:out.wav";
    f.tone_device = "";
    const std::string named = report(f);
    EXPECT_NE(named.find("uses smf"), std::string::npos) << named;
    EXPECT_NE(named.find("uses wav"), std::string::npos) << named;
    // Nothing serves the speaker but the emulated timer.
    Facts bare;
    bare.x86_ports = true;
    const std::string text = report(bare);
    EXPECT_NE(text.find("uses emulated: serves, but silent: SDL2 is missing"), std::string::npos)
        << text;
    EXPECT_NE(text.find("midi (PLUGKIT_MIDI unset: the automatic choice)\n  uses nothing"),
              std::string::npos) << text;
}

}  // namespace
}  // namespace host
