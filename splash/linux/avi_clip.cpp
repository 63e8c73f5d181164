// avi_clip: see avi_clip.h. The shared check (check_clip) walks the file once
// and hands back where its headers and frames lie, all inside the file;
// nothing is allocated for a frame before its size has passed the pixel
// budget.
#include "avi_clip.h"

#include "file_bytes.h"
#include "picture_formats.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace splash {

namespace {

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kMinIntervalUs = 10000;
constexpr uint32_t kMaxIntervalUs = 10000000;
constexpr uint32_t kDefaultIntervalUs = 100000;

uint64_t row_bytes(uint64_t width, uint32_t bpp) { return ((width * bpp + 31) / 32) * 4; }

uint32_t expand5(uint32_t v) { return (v << 3) | (v >> 2); }

}  // namespace

// Where each frame lies, as offsets into the file's bytes.
struct AviClip::FrameIndex {
    const uint8_t* data;
    std::vector<Span>& frames;
    static bool add(void* context, const unsigned char* frame, std::size_t size) {
        auto* index = static_cast<FrameIndex*>(context);
        index->frames.push_back(Span{static_cast<std::size_t>(frame - index->data), size});
        return true;
    }
};

void AviClip::close() {
    open_ = false;
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    frame_buf_.clear();
    frame_buf_.shrink_to_fit();
    data_.clear();
    data_.shrink_to_fit();
    frames_.clear();
    frames_.shrink_to_fit();
    indices_.clear();
    indices_.shrink_to_fit();
    colors_.clear();
    colors_.shrink_to_fit();
    pixels_.clear();
    pixels_.shrink_to_fit();
    palette_.clear();
    width_ = height_ = 0;
    decoded_ = -1;
}

bool AviClip::open_file(const char* path, uint64_t pixel_budget) {
    close();
    std::vector<uint8_t> data;
    FILE* f = read_regular_file_kept(path, data);
    if (f == nullptr) return false;
    if (!open(std::move(data), pixel_budget)) {
        std::fclose(f);
        return false;
    }
    // From here on frames are read from the file as they are decoded (the
    // decoders stay inside each frame's bytes, whatever the file holds now).
    file_ = f;
    data_.clear();
    data_.shrink_to_fit();
    return true;
}

bool AviClip::open(std::vector<uint8_t> data, uint64_t pixel_budget) {
    close();
    // The shared check decides, as on Windows, and hands back the places of
    // the headers and frames: the reader only ever sees sound clips.
    ClipLayout layout;
    FrameIndex index{data.data(), frames_};
    ClipFrames sink{&FrameIndex::add, &index};
    if (!check_clip(data.data(), data.size(), layout, &sink)) {
        close();
        return false;
    }
    data_ = std::move(data);
    if (!parse(layout, pixel_budget)) {
        close();
        return false;
    }
    open_ = true;
    // The first frame fixes the transparent colour: its top-left pixel.
    decoded_ = -1;
    decode(0);
    const std::size_t top_left = 0;
    key_ = bpp_ <= 8 ? palette_[indices_[top_left]] : colors_[top_left];
    to_argb();
    decoded_ = 0;
    return true;
}

bool AviClip::parse(const ClipLayout& layout, uint64_t pixel_budget) {
    width_ = layout.width;
    height_ = layout.height < 0 ? -layout.height : layout.height;
    if (uint64_t(width_) * uint64_t(height_) > pixel_budget) return false;
    top_down_ = layout.height < 0;
    bpp_ = layout.bit_count;
    rle8_ = layout.compression == kBiRle8;

    palette_.assign(256, 0);
    const uint8_t* entries = layout.stream_format + 40;
    for (std::size_t i = 0; i < layout.palette_entries; ++i) {
        const uint8_t* q = entries + 4 * i;
        palette_[i] = uint32_t(q[2]) << 16 | uint32_t(q[1]) << 8 | q[0];
    }

    // The main header's frame time, else the stream's rate (scale / rate
    // frames a second).
    uint32_t usec_per_frame = le32(layout.main_header);
    const uint32_t scale = le32(layout.stream_header + 20);
    const uint32_t rate = le32(layout.stream_header + 24);
    if (usec_per_frame == 0 && rate != 0) {
        const uint64_t us = uint64_t(scale) * 1000000u / rate;
        usec_per_frame = us > kMaxIntervalUs ? kMaxIntervalUs : static_cast<uint32_t>(us);
    }
    if (usec_per_frame == 0) usec_per_frame = kDefaultIntervalUs;
    if (usec_per_frame < kMinIntervalUs) usec_per_frame = kMinIntervalUs;
    if (usec_per_frame > kMaxIntervalUs) usec_per_frame = kMaxIntervalUs;
    interval_us_ = usec_per_frame;

    const std::size_t pixels = std::size_t(width_) * std::size_t(height_);
    if (bpp_ <= 8) indices_.assign(pixels, 0);
    colors_.assign(pixels, 0);
    pixels_.assign(pixels, 0);
    return true;
}

const uint32_t* AviClip::frame(uint32_t index) {
    if (!open_ || index >= frames_.size()) return nullptr;
    if (decoded_ == int64_t(index)) return pixels_.data();
    if (!rle8_) {
        decode(index);
    } else {
        // RLE frames may skip pixels, which keep the frame before: decode in
        // order, from the start when going back.
        uint32_t next = 0;
        if (decoded_ >= 0 && int64_t(index) > decoded_) {
            next = static_cast<uint32_t>(decoded_ + 1);
        } else {
            std::memset(indices_.data(), 0, indices_.size());
        }
        for (; next <= index; ++next) decode(next);
    }
    to_argb();
    decoded_ = index;
    return pixels_.data();
}

void AviClip::decode(uint32_t index) {
    const Span& f = frames_[index];
    if (f.size == 0) return;  // a repeated frame
    const uint8_t* p = nullptr;
    if (file_ != nullptr) {
        // A frame that can no longer be read leaves the picture as it was.
        frame_buf_.resize(f.size);
        if (std::fseek(file_, static_cast<long>(f.offset), SEEK_SET) != 0 ||
            std::fread(frame_buf_.data(), 1, f.size, file_) != f.size) {
            return;
        }
        p = frame_buf_.data();
    } else {
        p = data_.data() + f.offset;
    }
    if (rle8_)
        decode_rle8(p, f.size);
    else
        decode_rgb(p);
}

void AviClip::decode_rgb(const uint8_t* p) {
    const std::size_t w = std::size_t(width_), h = std::size_t(height_);
    const std::size_t stride = static_cast<std::size_t>(row_bytes(w, bpp_));
    for (std::size_t y = 0; y < h; ++y) {
        const uint8_t* row = p + (top_down_ ? y : h - 1 - y) * stride;
        if (bpp_ <= 8) {
            uint8_t* out = indices_.data() + y * w;
            const uint32_t per_byte = 8 / bpp_, mask = (1u << bpp_) - 1;
            for (std::size_t x = 0; x < w; ++x) {
                const uint32_t shift = 8 - bpp_ * (1 + uint32_t(x % per_byte));
                out[x] = static_cast<uint8_t>((row[x / per_byte] >> shift) & mask);
            }
            continue;
        }
        uint32_t* out = colors_.data() + y * w;
        for (std::size_t x = 0; x < w; ++x) {
            if (bpp_ == 16) {
                const uint32_t v = le16(row + 2 * x);
                out[x] = expand5((v >> 10) & 31) << 16 | expand5((v >> 5) & 31) << 8 |
                         expand5(v & 31);
            } else {
                const uint8_t* q = row + x * (bpp_ / 8);
                out[x] = uint32_t(q[2]) << 16 | uint32_t(q[1]) << 8 | q[0];
            }
        }
    }
}

// RLE8 as BI_RLE8 DIBs code it: rows from the bottom; pairs (count, index),
// or 0 followed by 0 (end of line), 1 (end of picture), 2 dx dy (move the
// pen) or n >= 3 (n literal indices, padded to an even length). Pixels past
// the right edge are dropped; coding past the last row ends the frame.
void AviClip::decode_rle8(const uint8_t* p, std::size_t size) {
    const std::size_t w = std::size_t(width_), h = std::size_t(height_);
    std::size_t x = 0, y = 0, i = 0;  // y counts rows from the bottom
    auto put = [&](uint8_t v) {
        if (x < w) indices_[(h - 1 - y) * w + x] = v;
        ++x;
    };
    while (i + 2 <= size && y < h) {
        const uint8_t count = p[i], value = p[i + 1];
        i += 2;
        if (count != 0) {
            for (uint32_t k = 0; k < count && x < w; ++k) put(value);
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            ++y;
        } else if (value == 1) {  // end of picture
            break;
        } else if (value == 2) {  // move the pen
            if (i + 2 > size) break;
            x += p[i];
            y += p[i + 1];
            i += 2;
        } else {  // literal run
            const std::size_t n = value;
            if (n > size - i) break;
            for (std::size_t k = 0; k < n && x < w; ++k) put(p[i + k]);
            i += n + (n & 1);
        }
    }
}

void AviClip::to_argb() {
    const std::size_t n = pixels_.size();
    for (std::size_t k = 0; k < n; ++k) {
        const uint32_t c = bpp_ <= 8 ? palette_[indices_[k]] : colors_[k];
        pixels_[k] = c == key_ ? 0u : 0xFF000000u | c;
    }
}

}  // namespace splash
