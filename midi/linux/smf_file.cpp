// MIDI output into a Standard MIDI File: format 0, one track, every message
// the output is given at the time it is given (on the notes' clock, so that
// a song played on a virtual clock is written with its true timing).
//
// The file is complete after every message: the track always ends with its
// End of Track event and the track length in its header counts it, and each
// message goes to the system at once (no buffer in the process). A script
// that stops anywhere, even by Ctrl-C, leaves a file every reader opens.
//
// A message the file cannot take whole (a full disk, a quota, a size limit)
// is a failure: the End of Track goes back after the last whole event, the
// track length counts only the events written, short_msg, reset and close
// answer kResultWriteFailed, and nothing more is written to the file.
//
// Timing: a tempo of 500000 us per quarter note (120 bpm, the default) and
// 1000 ticks per quarter note: one tick is 0.5 ms. Each event's tick is
// rounded from its time since the run's time origin (notes::clock_origin_ns:
// plughost's start), so no error adds up, the time before OPEN is kept, and
// the file lines up with the other files of the run.
//
// A reset (after every note the notation plays, and when the output closes)
// is written as a Note Off for each note then sounding, channel by channel.
//
// An OPEN after a CLOSE of the same file goes on with the same track: a
// script that closes and opens the output again keeps everything it played
// in one file.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "backends.h"
#include "notation.h"

namespace midi {

namespace {

constexpr uint16_t kTicksPerQuarter = 1000;
constexpr uint32_t kMicrosPerQuarter = 500000;
constexpr int64_t kNanosPerTick = int64_t{kMicrosPerQuarter} * 1000 / kTicksPerQuarter;
constexpr long kTrackLengthOffset = 18;  // after "MThd", 6 bytes of header, "MTrk"
constexpr long kTrackStart = 22;
constexpr uint8_t kEndOfTrack[] = {0x00, 0xFF, 0x2F, 0x00};

struct File {
    int fd = -1;
    bool failed = false;  // a write failed: nothing more is written
    int64_t origin_ns = 0;
    uint64_t last_tick = 0;
    uint32_t track_bytes = 0;  // without the End of Track event
    bool sounding[16][128] = {};
};

File smf;
// The file last closed, which an OPEN of the same path goes on with.
char closed_path[4096] = {};
char open_path[4096] = {};

void put32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Writes until everything is written or a write fails: true when all was.
bool write_all(const uint8_t* p, std::size_t size, long offset) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = pwrite(smf.fd, p + done, size - done, offset + static_cast<long>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Replaces the End of Track event by `bytes` followed by a new one, then
// brings the track length up to date. When the file cannot take it all, the
// End of Track goes back in its place and the file ends after it: the track
// as it was before (false).
bool append_event(const uint8_t* bytes, std::size_t size) {
    if (smf.failed) return false;
    uint8_t event[16];
    std::memcpy(event, bytes, size);
    std::memcpy(event + size, kEndOfTrack, sizeof kEndOfTrack);
    const long at = kTrackStart + static_cast<long>(smf.track_bytes);
    uint8_t length[4];
    put32(length, smf.track_bytes + static_cast<uint32_t>(size) + sizeof kEndOfTrack);
    if (write_all(event, size + sizeof kEndOfTrack, at) && write_all(length, 4, kTrackLengthOffset)) {
        smf.track_bytes += static_cast<uint32_t>(size);
        return true;
    }
    smf.failed = true;
    // The bytes the old End of Track had are on the medium already, so they
    // can be written again where a new block could not.
    put32(length, smf.track_bytes + sizeof kEndOfTrack);
    (void)write_all(kEndOfTrack, sizeof kEndOfTrack, at);
    (void)write_all(length, 4, kTrackLengthOffset);
    (void)!ftruncate(smf.fd, at + static_cast<long>(sizeof kEndOfTrack));
    return false;
}

// Writes a channel message with the delta time from the previous event.
bool write_message(const uint8_t* message, std::size_t size) {
    int64_t elapsed = notes::clock_now_ns() - smf.origin_ns;
    if (elapsed < 0) elapsed = 0;
    uint64_t tick = static_cast<uint64_t>((elapsed + kNanosPerTick / 2) / kNanosPerTick);
    if (tick < smf.last_tick) tick = smf.last_tick;
    uint64_t delta = tick - smf.last_tick;
    if (delta > 0x0FFFFFFF) delta = 0x0FFFFFFF;  // the longest a delta can be
    smf.last_tick += delta;
    // The delta as a variable-length quantity: 7 bits a byte, high bit set
    // on all bytes but the last.
    uint8_t event[8];
    std::size_t n = 0;
    uint8_t groups[4];
    std::size_t count = 0;
    do {
        groups[count++] = static_cast<uint8_t>(delta & 0x7F);
        delta >>= 7;
    } while (delta != 0);
    while (count > 0) {
        --count;
        event[n++] = static_cast<uint8_t>(groups[count] | (count > 0 ? 0x80 : 0));
    }
    std::memcpy(event + n, message, size);
    return append_event(event, n + size);
}

// Ends every note that sounds: false when a Note Off could not be written.
bool notes_off() {
    bool written = true;
    for (uint8_t channel = 0; channel < 16; ++channel) {
        for (uint8_t note = 0; note < 128; ++note) {
            if (!smf.sounding[channel][note]) continue;
            smf.sounding[channel][note] = false;
            const uint8_t off[3] = {static_cast<uint8_t>(0x80 | channel), note, 0};
            written = write_message(off, 3) && written;
        }
    }
    return written;
}

bool is_file(Handle handle) { return handle == reinterpret_cast<Handle>(&smf) && smf.fd >= 0; }

uint32_t open_file(const char* path, Handle* handle) {
    if (smf.fd >= 0) return kResultAllocated;
    if (path == nullptr || path[0] == 0) return kResultInvalidSetup;
    if (closed_path[0] != 0 && std::strcmp(path, closed_path) == 0) {
        const int fd = ::open(path, O_RDWR | O_CLOEXEC);
        if (fd >= 0) {
            smf.fd = fd;
            smf.failed = false;
            *handle = reinterpret_cast<Handle>(&smf);
            return kResultOk;
        }
    }
    closed_path[0] = 0;
    const int fd = ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return kResultInvalidSetup;
    static const uint8_t kHead[] = {
        'M', 'T', 'h', 'd', 0, 0, 0, 6,  //
        0, 0,                            // format 0
        0, 1,                            // one track
        kTicksPerQuarter >> 8, kTicksPerQuarter & 0xFF,
        'M', 'T', 'r', 'k', 0, 0, 0, 0,  // the length follows every event
    };
    static const uint8_t kTempo[] = {0x00, 0xFF, 0x51, 0x03, (kMicrosPerQuarter >> 16) & 0xFF,
                                     (kMicrosPerQuarter >> 8) & 0xFF, kMicrosPerQuarter & 0xFF};
    smf = File{};
    smf.fd = fd;
    if (!write_all(kHead, sizeof kHead, 0) || !append_event(kTempo, sizeof kTempo)) {
        (void)!ftruncate(fd, 0);  // no half header
        ::close(fd);
        smf = File{};
        return kResultInvalidSetup;
    }
    smf.origin_ns = notes::clock_origin_ns();
    open_path[0] = 0;
    if (std::strlen(path) < sizeof open_path) std::memcpy(open_path, path, std::strlen(path) + 1);
    *handle = reinterpret_cast<Handle>(&smf);
    return kResultOk;
}

uint32_t short_msg(Handle handle, uint32_t message) {
    if (!is_file(handle)) return kResultError;
    const uint8_t bytes[3] = {static_cast<uint8_t>(message & 0xFF),
                              static_cast<uint8_t>(message >> 8 & 0x7F),
                              static_cast<uint8_t>(message >> 16 & 0x7F)};
    const uint8_t status = bytes[0];
    if (status < 0x80) return kResultError;  // no status byte
    if (status >= 0xF0) return kResultOk;    // system messages have no place in a track
    const uint8_t kind = status & 0xF0;
    const uint8_t channel = status & 0x0F;
    if (kind == 0x90 && bytes[2] != 0) smf.sounding[channel][bytes[1]] = true;
    if (kind == 0x80 || (kind == 0x90 && bytes[2] == 0)) smf.sounding[channel][bytes[1]] = false;
    return write_message(bytes, (kind == 0xC0 || kind == 0xD0) ? 2 : 3) ? kResultOk
                                                                         : kResultWriteFailed;
}

uint32_t reset(Handle handle) {
    if (!is_file(handle)) return kResultError;
    return notes_off() ? kResultOk : kResultWriteFailed;
}

uint32_t close(Handle handle) {
    if (!is_file(handle)) return kResultError;
    const bool written = notes_off();
    ::close(smf.fd);
    smf.fd = -1;
    std::memcpy(closed_path, open_path, sizeof closed_path);
    return written ? kResultOk : kResultWriteFailed;
}

const Output kOutput = {[](Handle* handle, uintptr_t) { return open_file(nullptr, handle); },
                        short_msg, reset, close};

}  // namespace

uint32_t open_smf(const char* path, Handle* handle, uintptr_t) { return open_file(path, handle); }
const Output& smf_output() { return kOutput; }

}  // namespace midi
