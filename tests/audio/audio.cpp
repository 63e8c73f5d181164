/*
 * Loads recordings into a one-channel `Pcm` and measures them for tests. `read_wav` walks the RIFF
 * chunks to find the format and the data, while `read_raw` takes the format from its arguments.
 * Both read the whole file with `read_file` and pass the bytes to `decode`, which averages each
 * frame's channels into one float. `write_wav` writes a `Pcm` back as 16-bit mono. The checks work
 * on the samples alone: `rms` and `peak` over the whole recording, `is_silent` and `onset` window
 * by window through `windows`, and `estimate_pitch` by YIN.
 */
#include "audio.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace audio {

namespace {

// Little-endian: the bytes 01 02 03 04 give 0x04030201.
uint32_t le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t le16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

bool read_file(const std::string& path, std::vector<unsigned char>* bytes, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot open " + path;
        return false;
    }
    // The whole file is read in one pass; an empty file yields an empty vector and still counts as
    // success.
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Decodes interleaved frames into a mono mix.
bool decode(const unsigned char* data, std::size_t size, int format_tag, int bits, int channels,
            Pcm* out, std::string* error) {
    const int bytes = bits / 8;
    if (channels <= 0 || bytes <= 0) {
        if (error) *error = "bad channel count or sample size";
        return false;
    }
    const std::size_t frame = static_cast<std::size_t>(bytes) * static_cast<std::size_t>(channels);
    // A trailing partial frame is dropped: 10 bytes of 16-bit stereo, with 4 bytes per frame, give
    // 2 frames. With no whole frame the format is never checked and the result is an empty
    // success.
    const std::size_t frames = size / frame;
    out->samples.assign(frames, 0.0f);
    for (std::size_t f = 0; f < frames; ++f) {
        double sum = 0.0;
        for (int c = 0; c < channels; ++c) {
            const unsigned char* p = data + f * frame + static_cast<std::size_t>(c * bytes);
            double v = 0.0;
            // Format tag 3 is IEEE float and 1 is integer PCM, as in WAVE headers; `memcpy`
            // reinterprets the 32 bits as a float.
            if (format_tag == 3 && bits == 32) {
                float x;
                uint32_t u = le32(p);
                std::memcpy(&x, &u, sizeof x);
                v = x;
            } else if (format_tag == 1 && bits == 8) {
                // 8-bit samples are unsigned and centred on 128: 0 gives -1, 128 gives 0, 255
                // gives 0.9921875.
                v = (p[0] - 128.0) / 128.0;
            } else if (format_tag == 1 && bits == 16) {
                v = static_cast<int16_t>(le16(p)) / 32768.0;
            } else if (format_tag == 1 && bits == 24) {
                // The 3 bytes go into the top of a 32-bit word, and the shift right by 8 keeps the
                // sign: bytes 00 00 80 give -8388608, which maps to -1.
                int32_t x = static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 |
                                                 static_cast<uint32_t>(p[1]) << 16 |
                                                 static_cast<uint32_t>(p[2]) << 24);
                v = (x >> 8) / 8388608.0;
            } else if (format_tag == 1 && bits == 32) {
                v = static_cast<int32_t>(le32(p)) / 2147483648.0;
            } else {
                if (error) *error = "unsupported sample format";
                return false;
            }
            sum += v;
        }
        // Channels are averaged, not summed, so a stereo frame of 0.5 and -0.25 becomes 0.125.
        out->samples[f] = static_cast<float>(sum / channels);
    }
    return true;
}

}  // namespace

bool read_wav(const std::string& path, Pcm* out, std::string* error) {
    std::vector<unsigned char> b;
    if (!read_file(path, &b, error)) return false;
    // Only the "RIFF" and "WAVE" tags are checked; the RIFF size field is not used.
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 ||
        std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
        if (error) *error = path + " is no RIFF WAVE file";
        return false;
    }
    int tag = 0, channels = 0, bits = 0;
    bool have_format = false;
    std::size_t pos = 12;
    // Each chunk is a 4-byte id, a 4-byte length and its body; the loop stops when a full 8-byte
    // chunk header no longer fits.
    while (pos + 8 <= b.size()) {
        const uint32_t len = le32(&b[pos + 4]);
        const std::size_t body = pos + 8;
        // `avail` is the part of the body actually present, so a length larger than the file never
        // reads past the buffer.
        const std::size_t avail = std::min<std::size_t>(len, b.size() - body);
        // A `fmt ` chunk shorter than 16 bytes is skipped, which leaves `have_format` false. The
        // fields used are the tag at offset 0, channels at 2, rate at 4 and bits at 14.
        if (std::memcmp(&b[pos], "fmt ", 4) == 0 && avail >= 16) {
            tag = le16(&b[body]);
            channels = le16(&b[body + 2]);
            out->sample_rate = static_cast<int>(le32(&b[body + 4]));
            bits = le16(&b[body + 14]);
            // For the extensible tag 0xFFFE, the real format tag is the first two bytes of the
            // subformat at offset 24.
            if (tag == 0xFFFE && avail >= 26) tag = le16(&b[body + 24]);  // extensible
            have_format = true;
        } else if (std::memcmp(&b[pos], "data", 4) == 0) {
            if (!have_format) {
                if (error) *error = "data before fmt";
                return false;
            }
            if (avail < len) {
                // A header that claims more than the file holds: the file
                // lost its end, and a reader that trusts the header fails.
                if (error) {
                    *error = path + ": the data chunk claims " + std::to_string(len) +
                             " bytes, the file holds " + std::to_string(avail);
                }
                return false;
            }
            // Only the first data chunk is decoded; anything after it is ignored.
            return decode(&b[body], avail, tag, bits, channels, out, error);
        }
        // Odd-length bodies are followed by a pad byte: a length of 5 puts the next chunk 6 bytes
        // past the body.
        pos = body + len + (len & 1u);
    }
    if (error) *error = "no data chunk";
    return false;
}

bool read_raw(const std::string& path, SampleFormat format, int channels, int sample_rate,
              Pcm* out, std::string* error) {
    std::vector<unsigned char> b;
    if (!read_file(path, &b, error)) return false;
    // The rate is taken on trust, since a raw file has no header to check it against.
    out->sample_rate = sample_rate;
    switch (format) {
        case SampleFormat::s16: return decode(b.data(), b.size(), 1, 16, channels, out, error);
        case SampleFormat::f32: return decode(b.data(), b.size(), 3, 32, channels, out, error);
        case SampleFormat::u8: return decode(b.data(), b.size(), 1, 8, channels, out, error);
    }
    return false;
}

bool write_wav(const std::string& path, const Pcm& pcm) {
    std::ofstream o(path, std::ios::binary);
    if (!o) return false;
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) o.put(static_cast<char>(v >> (8 * i) & 0xFF));
    };
    auto put16 = [&](uint32_t v) {
        o.put(static_cast<char>(v & 0xFF));
        o.put(static_cast<char>(v >> 8 & 0xFF));
    };
    // At 2 bytes per sample, the RIFF size is 36 plus the data: "WAVE", the 24-byte fmt chunk and
    // the 8-byte data header.
    const auto data = static_cast<uint32_t>(pcm.samples.size() * 2);
    o.write("RIFF", 4);
    put32(36 + data);
    o.write("WAVEfmt ", 8);
    put32(16);
    put16(1);
    put16(1);
    put32(static_cast<uint32_t>(pcm.sample_rate));
    // Byte rate is rate × 2 and block align 2, as suits one 16-bit channel.
    put32(static_cast<uint32_t>(pcm.sample_rate * 2));
    put16(2);
    put16(16);
    o.write("data", 4);
    put32(data);
    for (float s : pcm.samples) {
        const double c = std::clamp(static_cast<double>(s), -1.0, 1.0);
        // Clamped, scaled by 32767 and rounded: 1.0 gives 32767, -1.0 gives -32767, 0.5 gives
        // 16384. The cast through `int16_t` keeps the two's-complement bits.
        put16(static_cast<uint16_t>(static_cast<int16_t>(std::lround(c * 32767.0))));
    }
    // The stream state reports a failure of any write before this point.
    return static_cast<bool>(o);
}

Pcm slice(const Pcm& pcm, double start_s, double length_s) {
    Pcm part;
    part.sample_rate = pcm.sample_rate;
    const double n = static_cast<double>(pcm.samples.size());
    // Seconds become indices by truncation; a negative start clips to 0, a start past the end
    // gives an empty part, and the end is never before the beginning.
    const auto begin = static_cast<std::size_t>(std::clamp(start_s * pcm.sample_rate, 0.0, n));
    const auto end = static_cast<std::size_t>(
        std::clamp((start_s + length_s) * pcm.sample_rate, static_cast<double>(begin), n));
    part.samples.assign(pcm.samples.begin() + static_cast<std::ptrdiff_t>(begin),
                        pcm.samples.begin() + static_cast<std::ptrdiff_t>(end));
    return part;
}

double rms(const Pcm& pcm) {
    // Returning early on an empty recording avoids dividing by zero.
    if (pcm.samples.empty()) return 0.0;
    double sum = 0.0;
    for (float s : pcm.samples) sum += static_cast<double>(s) * s;
    return std::sqrt(sum / static_cast<double>(pcm.samples.size()));
}

double peak(const Pcm& pcm) {
    double p = 0.0;
    for (float s : pcm.samples) p = std::max(p, std::fabs(static_cast<double>(s)));
    return p;
}

namespace {

// RMS of each consecutive window; calls f(start_index, rms) until it says stop.
template <typename F>
void windows(const Pcm& pcm, double window_s, F f) {
    // At least one sample per window, even when the rate is 0: 0.02 s at 44100 Hz is 882 samples.
    // The last window may be shorter and is divided by its own length.
    const auto w = std::max<std::size_t>(1, static_cast<std::size_t>(window_s * pcm.sample_rate));
    for (std::size_t i = 0; i < pcm.samples.size(); i += w) {
        const std::size_t end = std::min(pcm.samples.size(), i + w);
        double sum = 0.0;
        for (std::size_t j = i; j < end; ++j) sum += static_cast<double>(pcm.samples[j]) * pcm.samples[j];
        if (!f(i, std::sqrt(sum / static_cast<double>(end - i)))) return;
    }
}

}  // namespace

bool is_silent(const Pcm& pcm, double threshold, double window_s) {
    bool silent = true;
    windows(pcm, window_s, [&](std::size_t, double level) {
        if (level > threshold) silent = false;
        return silent;
    });
    return silent;
}

double onset(const Pcm& pcm, double threshold, double window_s) {
    double at = -1.0;
    windows(pcm, window_s, [&](std::size_t i, double level) {
        if (level <= threshold) return true;
        // The time is the start of the first loud window, so it is quantised to the window length:
        // 5 ms at 44100 Hz is 220 samples.
        at = static_cast<double>(i) / pcm.sample_rate;
        return false;
    });
    return at;
}

double estimate_pitch(const Pcm& pcm, double min_hz, double max_hz) {
    if (pcm.sample_rate <= 0 || rms(pcm) < 1e-4) return 0.0;
    // With the defaults at 44100 Hz, `max_tau` is 1102 and `min_tau` is 17; `min_tau` never drops
    // below 2.
    const auto max_tau = static_cast<std::size_t>(pcm.sample_rate / min_hz);
    const auto min_tau = std::max<std::size_t>(2, static_cast<std::size_t>(pcm.sample_rate / max_hz));
    // The recording must hold at least 2 × `max_tau` + 2 samples, 2206 with the defaults. `window`
    // leaves room for `x[i + tau]` up to `tau` = `max_tau` + 1.
    if (pcm.samples.size() < 2 * max_tau + 2) return 0.0;
    const std::size_t window = pcm.samples.size() - max_tau - 1;
    const float* x = pcm.samples.data();

    // Difference function and its cumulative mean normalised form.
    std::vector<double> d(max_tau + 2, 0.0);
    // `d` runs one lag past `max_tau`, so the interpolation below has a right-hand neighbour.
    for (std::size_t tau = 1; tau <= max_tau + 1; ++tau) {
        double sum = 0.0;
        for (std::size_t i = 0; i < window; ++i) {
            const double diff = static_cast<double>(x[i]) - x[i + tau];
            sum += diff * diff;
        }
        d[tau] = sum;
    }
    std::vector<double> cmnd(max_tau + 2, 1.0);
    double running = 0.0;
    for (std::size_t tau = 1; tau <= max_tau + 1; ++tau) {
        running += d[tau];
        // Each lag's difference is divided by the mean of the differences so far; `cmnd[0]` stays
        // 1.
        cmnd[tau] = running > 0.0 ? d[tau] * static_cast<double>(tau) / running : 1.0;
    }

    // The first dip below the threshold, followed down to its bottom; else
    // the deepest dip.
    constexpr double kThreshold = 0.15;
    std::size_t best = 0;
    for (std::size_t tau = min_tau; tau <= max_tau; ++tau) {
        if (cmnd[tau] < kThreshold) {
            while (tau + 1 <= max_tau && cmnd[tau + 1] < cmnd[tau]) ++tau;
            best = tau;
            break;
        }
    }
    if (best == 0) {
        best = min_tau;
        for (std::size_t tau = min_tau; tau <= max_tau; ++tau) {
            if (cmnd[tau] < cmnd[best]) best = tau;
        }
        // Without a dip under 0.15, the deepest one is used; above 0.5, as with noise, which stays
        // near 1, there is no pitch.
        if (cmnd[best] > 0.5) return 0.0;  // nothing periodic
    }

    // Parabolic interpolation around the dip.
    double period = static_cast<double>(best);
    if (best > 1 && best < max_tau + 1) {
        const double a = cmnd[best - 1], b = cmnd[best], c = cmnd[best + 1];
        const double denom = a - 2 * b + c;
        // This is the vertex of a parabola through three points, applied only where the curve is
        // convex. For a=0.3, b=0.1, c=0.2, denom is 0.3 and the period grows by 0.167.
        if (denom > 0) period += 0.5 * (a - c) / denom;
    }
    return pcm.sample_rate / period;
}

}  // namespace audio
