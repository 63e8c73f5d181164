// A 16-bit PCM WAV file that is complete at every moment: after each block
// of samples is appended, the header's sizes are brought up to date and the
// file is flushed, so a process that ends without closing it (Ctrl-C, a
// failed script) still leaves a file every reader opens (header only, no
// heap, no exceptions).
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>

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
        file_ = std::fopen(path, "wb");
        if (file_ == nullptr) return false;
        rate_ = rate;
        channels_ = channels;
        data_bytes_ = 0;
        uint8_t header[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E',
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
        if (std::fwrite(header, 1, sizeof header, file_) != sizeof header ||
            std::fflush(file_) != 0) {
            const int why = errno;
            close();
            errno = why;
            return false;
        }
        return true;
    }

    // Opens again the file this writer last closed, to append to it: false
    // when it cannot be opened (then open() starts afresh).
    bool resume(const char* path) {
        if (file_ != nullptr || channels_ == 0 || rate_ == 0) return false;
        file_ = std::fopen(path, "r+b");
        if (file_ == nullptr) return false;
        if (std::fseek(file_, 44 + static_cast<long>(data_bytes_), SEEK_SET) != 0) {
            close();
            return false;
        }
        return true;
    }

    bool is_open() const { return file_ != nullptr; }

    // Appends `frames` frames of interleaved samples and updates the header.
    void append(const int16_t* samples, std::size_t frames) {
        if (file_ == nullptr || frames == 0) return;
        const std::size_t count = frames * channels_;
        uint8_t bytes[4096];
        std::size_t done = 0;
        while (done < count) {
            std::size_t n = count - done;
            if (n > sizeof bytes / 2) n = sizeof bytes / 2;
            for (std::size_t i = 0; i < n; ++i) {
                put16(bytes + 2 * i, static_cast<uint16_t>(samples[done + i]));
            }
            if (std::fwrite(bytes, 2, n, file_) != n) return;
            done += n;
        }
        // A WAV file holds at most 4 GiB of samples: what comes after is dropped.
        const uint64_t total = static_cast<uint64_t>(data_bytes_) + count * 2;
        data_bytes_ = total > 0xFFFFFFD0u ? 0xFFFFFFD0u : static_cast<uint32_t>(total);
        update_header();
    }

    uint64_t frames_written() const { return channels_ ? data_bytes_ / (2u * channels_) : 0; }

    void close() {
        if (file_ == nullptr) return;
        std::fclose(file_);
        file_ = nullptr;
    }

private:
    static void put16(uint8_t* p, uint16_t v) {
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
    }
    static void put32(uint8_t* p, uint32_t v) {
        for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
    }

    // The samples first, then the sizes that count them: at no moment does
    // the header claim more than the file holds.
    void update_header() {
        uint8_t size[4];
        std::fflush(file_);
        put32(size, 36 + data_bytes_);
        std::fseek(file_, 4, SEEK_SET);
        std::fwrite(size, 1, 4, file_);
        put32(size, data_bytes_);
        std::fseek(file_, 40, SEEK_SET);
        std::fwrite(size, 1, 4, file_);
        std::fseek(file_, 0, SEEK_END);
        std::fflush(file_);
    }

    std::FILE* file_ = nullptr;
    uint32_t rate_ = 0;
    uint16_t channels_ = 1;
    uint32_t data_bytes_ = 0;
};

}  // namespace plugkit
