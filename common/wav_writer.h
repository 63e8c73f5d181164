// A 16-bit PCM WAV file that is complete at every moment: after each block
// of samples is written, the header's sizes are brought up to date, straight
// to the system (no buffer in the process), so a process that ends without
// closing it (Ctrl-C, a failed script) still leaves a file every reader
// opens. POSIX file calls: the file backends exist on Linux only. Header
// only, no heap, no exceptions.
//
// A write the file cannot take whole (a full disk, a quota, a size limit, a
// medium gone) is a failure: write() answers false, the file keeps every
// whole frame that reached it and its header counts exactly those, and the
// writer writes nothing more until it is opened afresh.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace plugkit {

class WavWriter {
public:
    // Built at compile time and never destroyed by itself (a plug-in runs
    // no code when it loads or unloads): the owner calls close().
    constexpr WavWriter() = default;
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Creates (or empties) `path` and writes the header of an empty sound.
    // False, with errno telling why, when the file cannot be written.
    bool open(const char* path, uint32_t rate, uint16_t channels) {
        close();
        fd_ = ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd_ < 0) return false;
        rate_ = rate;
        channels_ = channels;
        frames_ = 0;
        position_ = 0;
        peak_ = 0;
        failed_ = false;
        uint8_t header[kHeaderBytes] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E',
                                        'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0};
        put16(header + 22, channels);
        put32(header + 24, rate);
        put32(header + 28, rate * channels * 2u);
        put16(header + 32, static_cast<uint16_t>(channels * 2u));
        put16(header + 34, 16);
        header[36] = 'd';
        header[37] = 'a';
        header[38] = 't';
        header[39] = 'a';
        put32(header + 4, 36);
        if (write_all(header, sizeof header, 0) != sizeof header) {
            const int why = errno;
            (void)!ftruncate(fd_, 0);  // no half header
            close();
            errno = why;
            return false;
        }
        return true;
    }

    // Opens again the file this writer last closed, to go on with it at the
    // position it had: false when it cannot be opened or no longer holds
    // what was written (then open() starts afresh).
    bool resume(const char* path) {
        if (fd_ >= 0 || channels_ == 0 || rate_ == 0) return false;
        fd_ = ::open(path, O_RDWR | O_CLOEXEC);
        if (fd_ < 0) return false;
        struct stat st {};
        if (fstat(fd_, &st) != 0 || static_cast<uint64_t>(st.st_size) < offset_of(frames_)) {
            close();
            return false;
        }
        failed_ = false;
        return true;
    }

    bool is_open() const { return fd_ >= 0; }
    // A write failed since the file was opened: nothing more is written.
    bool failed() const { return failed_; }

    // Writes `frames` frames of interleaved samples at the position and
    // moves the position on. Past the end of the data they are appended;
    // where the data already holds frames (the position was set back) they
    // are added to those, saturating. Then the header counts the data.
    // False when the file could not take them all (see above).
    bool write(const int16_t* samples, std::size_t frames) {
        if (fd_ < 0 || failed_) return false;
        const std::size_t frame_bytes = 2u * channels_;
        if (frames > (kMaxDataBytes - offset_of(position_) + kHeaderBytes) / frame_bytes) {
            // A WAV file holds at most 4 GiB of samples.
            return fail(EFBIG);
        }
        uint8_t bytes[4096];
        const std::size_t per_block = sizeof bytes / frame_bytes;
        std::size_t done = 0;
        while (done < frames) {
            std::size_t n = frames - done;
            if (n > per_block) n = per_block;
            const uint64_t at = position_;
            const std::size_t count = n * channels_;
            // The frames of this block that the data holds already.
            const std::size_t kept = at >= frames_ ? 0
                                     : (frames_ - at < n ? static_cast<std::size_t>(frames_ - at) : n);
            if (kept > 0 && pread(fd_, bytes, kept * frame_bytes, static_cast<off_t>(offset_of(at))) !=
                                static_cast<ssize_t>(kept * frame_bytes)) {
                return fail(errno != 0 ? errno : EIO);
            }
            for (std::size_t i = 0; i < count; ++i) {
                int32_t v = samples[done * channels_ + i];
                if (i < kept * channels_) {
                    v += static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8));
                    if (v > 32767) v = 32767;
                    if (v < -32768) v = -32768;
                }
                const uint32_t magnitude = static_cast<uint32_t>(v < 0 ? -v : v);
                if (magnitude > peak_) peak_ = magnitude;
                put16(bytes + 2 * i, static_cast<uint16_t>(v));
            }
            const std::size_t size = count * 2;
            const std::size_t written = write_all(bytes, size, offset_of(at));
            if (written != size) {
                const int why = errno != 0 ? errno : EIO;
                // Whole frames only: a partial one after the data is cut away.
                position_ = at + written / frame_bytes;
                if (position_ > frames_) frames_ = position_;
                if (at + n > frames_) (void)!ftruncate(fd_, static_cast<off_t>(offset_of(frames_)));
                update_header();
                return fail(why);
            }
            position_ = at + n;
            if (position_ > frames_) frames_ = position_;
            done += n;
        }
        if (!update_header()) return fail(errno != 0 ? errno : EIO);
        return true;
    }

    // Where the next frame goes, and how many frames the data holds.
    uint64_t position() const { return position_; }
    uint64_t frames() const { return frames_; }
    // Moves the position back (at most to the end of the data): what is
    // written next is added to the frames there.
    void set_position(uint64_t frame) { position_ = frame < frames_ ? frame : frames_; }
    // The largest magnitude of a sample written since open().
    uint32_t peak() const { return peak_; }

    void close() {
        if (fd_ < 0) return;
        ::close(fd_);
        fd_ = -1;
    }

private:
    static constexpr std::size_t kHeaderBytes = 44;
    static constexpr uint64_t kMaxDataBytes = 0xFFFFFFD0u;

    static void put16(uint8_t* p, uint16_t v) {
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
    }
    static void put32(uint8_t* p, uint32_t v) {
        for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
    }

    uint64_t offset_of(uint64_t frame) const { return kHeaderBytes + frame * 2u * channels_; }

    // Writes until everything is written or a write fails: the bytes written.
    std::size_t write_all(const uint8_t* p, std::size_t size, uint64_t offset) {
        std::size_t done = 0;
        errno = 0;
        while (done < size) {
            const ssize_t n = pwrite(fd_, p + done, size - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        return done;
    }

    bool fail(int why) {
        failed_ = true;
        errno = why;
        return false;
    }

    // The samples first, then the sizes that count them: at no moment does
    // the header claim more than the file holds.
    bool update_header() {
        const uint32_t data = static_cast<uint32_t>(frames_ * 2u * channels_);
        uint8_t size[4];
        put32(size, 36 + data);
        if (write_all(size, 4, 4) != 4) return false;
        put32(size, data);
        return write_all(size, 4, 40) == 4;
    }

    int fd_ = -1;
    uint32_t rate_ = 0;
    uint16_t channels_ = 1;
    bool failed_ = false;
    uint64_t frames_ = 0;    // frames the data holds
    uint64_t position_ = 0;  // where the next frame goes
    uint32_t peak_ = 0;
};

}  // namespace plugkit
