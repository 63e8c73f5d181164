// MIDI output through the ALSA sequencer (libasound): our own client with
// one output port, subscribed to a synthesizer port, every message sent
// directly (no queue).
#include <alsa/asoundlib.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "alsa_quiet.h"
#include "backends.h"

namespace midi {

namespace {

// The one sequencer connection this file keeps; a non-null seq marks it open, and port is our own
// output port's number (-1 before it exists).
struct Device {
    snd_seq_t* seq = nullptr;
    snd_midi_event_t* encoder = nullptr;
    int port = -1;
};

Device device;

// Tries the needle at every start position of the haystack. An empty needle matches any haystack,
// even an empty one, through the final n == 0.
bool contains_ignoring_case(const char* haystack, const char* needle) {
    const std::size_t n = std::strlen(needle);
    for (const char* h = haystack; *h != 0; ++h) {
        std::size_t i = 0;
        while (i < n && h[i] != 0 &&
               std::tolower(static_cast<unsigned char>(h[i])) ==
                   std::tolower(static_cast<unsigned char>(needle[i]))) {
            ++i;
        }
        if (i == n) return true;
    }
    return n == 0;
}

// A port whose type has any one of these bits counts as a synthesizer.
constexpr unsigned kSynthTypes = SND_SEQ_PORT_TYPE_SYNTH | SND_SEQ_PORT_TYPE_SYNTHESIZER |
                                 SND_SEQ_PORT_TYPE_MIDI_GM | SND_SEQ_PORT_TYPE_MIDI_GM2 |
                                 SND_SEQ_PORT_TYPE_MIDI_GS | SND_SEQ_PORT_TYPE_MIDI_XG;
// Both bits are required: the port must accept writes and subscriptions from us.
constexpr unsigned kWritable = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;

// Does the port fit the request: the named one, or else a synthesizer.
bool fits(snd_seq_client_info_t* client, snd_seq_port_info_t* port, const char* wanted) {
    if ((snd_seq_port_info_get_capability(port) & kWritable) != kWritable) return false;
    if (wanted != nullptr) {
        int c = -1, p = -1;
        char tail = 0;
        // Exactly two numbers and nothing after them, as in "128:0", give 2 and select by address;
        // "128:0x" gives 3 and falls through to name matching.
        if (std::sscanf(wanted, "%d:%d%c", &c, &p, &tail) == 2) {
            return c == snd_seq_client_info_get_client(client) && p == snd_seq_port_info_get_port(port);
        }
        return contains_ignoring_case(snd_seq_client_info_get_name(client), wanted) ||
               contains_ignoring_case(snd_seq_port_info_get_name(port), wanted);
    }
    // The automatic search skips "Midi Through", though a named request can still select it.
    if (std::strcmp(snd_seq_client_info_get_name(client), "Midi Through") == 0) return false;
    return (snd_seq_port_info_get_type(port) & kSynthTypes) != 0;
}

// The first port that fits; false if there is none.
bool find_port(snd_seq_t* seq, const char* wanted, snd_seq_addr_t* out) {
    snd_seq_client_info_t* client;
    snd_seq_port_info_t* port;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    const int self = snd_seq_client_id(seq);
    // A client of -1 makes the query start from the first client.
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(seq, client) >= 0) {
        const int id = snd_seq_client_info_get_client(client);
        // Skips our own client and the system client.
        if (id == self || id == SND_SEQ_CLIENT_SYSTEM) continue;
        snd_seq_port_info_set_client(port, id);
        // A port of -1 restarts the port enumeration for each new client.
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(seq, port) >= 0) {
            if (fits(client, port, wanted)) {
                out->client = static_cast<unsigned char>(id);
                out->port = static_cast<unsigned char>(snd_seq_port_info_get_port(port));
                return true;
            }
        }
    }
    return false;
}

// ALSA answers negative errno values; for example -EBUSY becomes kResultAllocated, and anything
// unlisted becomes kResultError.
uint32_t result_of(int error) {
    switch (-error) {
        case EBUSY: return kResultAllocated;
        case ENOMEM: return kResultNoMemory;
        default: return kResultError;
    }
}

// Works from any partly opened state, and resetting device puts seq back to null, so the output
// reads as closed.
void release() {
    if (device.encoder != nullptr) snd_midi_event_free(device.encoder);
    if (device.seq != nullptr) snd_seq_close(device.seq);
    device = Device{};
}

// Sends from our port to all its subscribers (the connected synthesizer), bypassing any queue; the
// result of the output call is not checked.
void send(snd_seq_event_t* ev) {
    snd_seq_ev_set_source(ev, static_cast<unsigned char>(device.port));
    snd_seq_ev_set_subs(ev);
    snd_seq_ev_set_direct(ev);
    snd_seq_event_output_direct(device.seq, ev);
}

uint32_t open_port(const char* wanted_port, Handle* handle) {
    // Only one output can be open at a time.
    if (device.seq != nullptr) return kResultAllocated;
    plugkit::QuietAlsa quiet_errors;
    snd_seq_t* seq = nullptr;
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_OUTPUT, 0) < 0) return kResultNoDevice;
    // Stored before the port search so that release() closes the sequencer on every failure path.
    device.seq = seq;
    snd_seq_set_client_name(seq, "plugkit midi");
    snd_seq_addr_t target{};
    if (!find_port(seq, wanted_port, &target)) {
        release();
        return kResultNoDevice;
    }
    int error = snd_seq_create_simple_port(seq, "out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                           SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (error < 0) {
        release();
        return result_of(error);
    }
    // On success the call returns the new port's number, so error holds it here.
    device.port = error;
    error = snd_seq_connect_to(seq, device.port, target.client, target.port);
    // Chained so that a failure in either the connection or the 16-byte encoder reaches the single
    // cleanup below.
    if (error >= 0) error = snd_midi_event_new(16, &device.encoder);
    if (error < 0) {
        release();
        return result_of(error);
    }
    *handle = reinterpret_cast<Handle>(&device);
    return kResultOk;
}

// Bytes of a message with this status byte.
long message_length(unsigned status) {
    if (status < 0xC0 || (status >= 0xE0 && status < 0xF0) || status == 0xF2) return 3;
    if (status < 0xE0 || status == 0xF1 || status == 0xF3) return 2;
    return 1;
}

uint32_t short_msg(Handle handle, uint32_t message) {
    if (handle != reinterpret_cast<Handle>(&device) || device.seq == nullptr) return kResultError;
    // The status byte sits in the lowest byte of message, and the data bytes sit above it.
    const unsigned char bytes[3] = {static_cast<unsigned char>(message & 0xFF),
                                    static_cast<unsigned char>(message >> 8 & 0xFF),
                                    static_cast<unsigned char>(message >> 16 & 0xFF)};
    if (bytes[0] < 0x80) return kResultError;  // no status byte
    plugkit::QuietAlsa quiet_errors;
    snd_seq_event_t ev;
    snd_seq_ev_clear(&ev);
    // Clears any running status or partial bytes left over from the previous message.
    snd_midi_event_reset_encode(device.encoder);
    // A message that does not encode to a whole event is dropped, yet the call still answers
    // kResultOk.
    if (snd_midi_event_encode(device.encoder, bytes, message_length(bytes[0]), &ev) > 0 &&
        ev.type != SND_SEQ_EVENT_NONE) {
        send(&ev);
    }
    return kResultOk;
}

uint32_t reset(Handle handle) {
    if (handle != reinterpret_cast<Handle>(&device) || device.seq == nullptr) return kResultError;
    plugkit::QuietAlsa quiet_errors;
    // Sends All Sounds Off, All Notes Off and Reset Controllers with value 0 on each of the 16
    // channels: 48 events in all.
    for (unsigned char channel = 0; channel < 16; ++channel) {
        static const unsigned kControllers[] = {MIDI_CTL_ALL_SOUNDS_OFF, MIDI_CTL_ALL_NOTES_OFF,
                                                MIDI_CTL_RESET_CONTROLLERS};
        for (unsigned controller : kControllers) {
            snd_seq_event_t ev;
            snd_seq_ev_clear(&ev);
            snd_seq_ev_set_controller(&ev, channel, controller, 0);
            send(&ev);
        }
    }
    return kResultOk;
}

uint32_t close(Handle handle) {
    if (handle != reinterpret_cast<Handle>(&device) || device.seq == nullptr) return kResultError;
    plugkit::QuietAlsa quiet_errors;
    release();
    return kResultOk;
}

// The callback is ignored, and a null port asks for the first synthesizer port.
uint32_t open(Handle* handle, uintptr_t) { return open_port(nullptr, handle); }

const Output kOutput = {open, short_msg, reset, close};

}  // namespace

const Output& alsa_output() { return kOutput; }
// The text after "alsa:" arrives here as port, and nullptr when there is none.
uint32_t open_alsa(const char* port, Handle* handle, uintptr_t) { return open_port(port, handle); }

}  // namespace midi
