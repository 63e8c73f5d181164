#include "commands.h"

#include "notation.h"
#include "plugframe.h"
#include "status.h"

namespace midi {

namespace {

// The MIDI statuses of this plug-in (status.h lists them with their meanings).
enum : int32_t { MIDI_STATUS_LIST(PLUG_STATUS_ENUMERATOR) };

Settings state;
const Output* output = nullptr;

const Output& out() { return output != nullptr ? *output : system_output(); }

// The results of sending are ignored, as a device's are, except a file
// backend's write that failed: then the command in flight reports 36 (the
// song or note goes on, and every later message reports it again).
void sent(uint32_t result) {
    if (result == kResultWriteFailed) plug::set_status(kRefused);
}

// Plays notes on the open device. With no device open nothing is sent, but
// every wait still happens.
class MidiVoice final : public notes::Voice {
public:
    void sound_on(uint16_t value) override {
        if (value > 127 || !state.open) return;
        // A MIDI channel is 4 bits and data bytes are 7 bits: the settings
        // keep all 8 bits, but no setting may turn a data byte into a
        // status byte or change the kind of message.
        const auto channel = static_cast<uint8_t>(state.channel & 0x0F);
        sent(out().short_msg(state.handle,
                             short_message(static_cast<uint8_t>(0xC0 | channel),
                                           static_cast<uint8_t>(state.instrument & 0x7F), 0)));
        sent(out().short_msg(state.handle, short_message(static_cast<uint8_t>(0x90 | channel),
                                                         static_cast<uint8_t>(value),
                                                         static_cast<uint8_t>(state.velocity & 0x7F))));
    }
    void sound_off() override {
        if (state.open) sent(out().reset(state.handle));
    }
};

MidiVoice voice;

using plug::report;

void open_device() {
    if (state.open) return;
    Handle handle = 0;
    switch (out().open(&handle, plug::first_host_value())) {
        case kResultOk:
            state.handle = handle;
            state.open = true;
            break;
        case kResultNoDevice: report(kNoDevice); break;
        case kResultAllocated: report(kDeviceInUse); break;
        case kResultNoMemory: report(kNoMemory); break;
        default: report(kRefused); break;
    }
}

void close_device() {
    if (!state.open) return;
    switch (out().close(state.handle)) {
        case kResultOk: state.open = false; break;
        case kResultWriteFailed:
            state.open = false;
            report(kRefused);
            break;
        case kResultNoMemory: report(kNoMemory); break;
        default: report(kRefused); break;
    }
}

// INSTRUMENT, VELOCITY, CHANNEL: the low 8 bits of the value; a value that
// is not an integer changes nothing and reports 25.
void store_byte(uint8_t* setting) {
    int32_t value = 0;
    if (!plug::text_to_int(plug::next_field(), &value)) {
        report(plug::kNotANumber);
        return;
    }
    *setting = static_cast<uint8_t>(static_cast<uint32_t>(value) & 0xFFu);
}

}  // namespace

#if !defined(_WIN32)
void startup() { notes::mark_load(); }
#endif

void command(char* word) {
    using plug::same_text;
    // The keywords by their first letter; the rest go to the notes.
    switch (word[0]) {
        case 'O':
            if (same_text(word, "OPEN")) return open_device();
            break;
        case 'C':
            if (same_text(word, "CLOSE")) return close_device();
            if (same_text(word, "CHANNEL")) return store_byte(&state.channel);
            break;
        case 'I':
            if (same_text(word, "INSTRUMENT")) return store_byte(&state.instrument);
            break;
        case 'V':
            if (same_text(word, "VELOCITY")) return store_byte(&state.velocity);
            break;
        default: break;
    }
    // SONG, ON, OFF, R and the timed notes.
    notes::note_command(word, voice, notes::Column::midi_note);
}

void unload() {
    // Closed without a reset first; the result does not matter any more.
    if (state.open) out().close(state.handle);
    state.open = false;
}

const Settings& settings() { return state; }

void reset_for_tests() {
    state = Settings{};
    output = nullptr;
    notes::use_clock(nullptr);
}

void use_output(const Output* o) { output = o; }

}  // namespace midi
