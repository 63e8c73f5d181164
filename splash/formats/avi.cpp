// AVI clips: the whole RIFF tree walked once, every chunk checked.
#include "formats/dib.h"

namespace splash {

namespace {

using namespace formats;

// The parts of a clip, each a list of chunks.
enum ClipPart { kClipTop, kClipHeader, kClipStream, kClipMovie, kClipRecord };

struct ClipWalk {
    const unsigned char* data;
    uint32_t budget;
    ClipFrames* frames;
    ClipLayout clip;
    // The headers' places stand for "seen".
    bool have_hdrl = false, have_movi = false, have_stream = false;
    uint32_t total_frames = 0, streams = 0, frame_bytes = 0;

    // The list's type when the chunk at `c` of `size` bytes is a list, else 0.
    uint32_t list_type(const unsigned char* c, uint32_t size) const {
        return u32(c) == tag("LIST") && size >= 4 ? u32(c + 8) : 0;
    }

    // Every chunk of [at, end) in turn, each whole inside (a final odd chunk
    // may lack its pad byte) and allowed in this part.
    bool walk(ClipPart part, std::size_t at, std::size_t end) {
        while (at < end) {
            if (end - at < 8) return false;
            const unsigned char* c = data + at;
            const uint32_t size = u32(c + 4);
            if (size > end - at - 8) return false;
            if (!chunk(part, c, size)) return false;
            at += 8 + size + (size & 1);
        }
        return true;
    }

    // One chunk: `c` its id, `size` its body's bytes.
    bool chunk(ClipPart part, const unsigned char* c, uint32_t size) {
        const uint32_t id = u32(c), list = list_type(c, size);
        const unsigned char* b = c + 8;
        if (id == tag("JUNK")) return true;
        switch (part) {
            case kClipTop:
                if (list == tag("hdrl")) {
                    if (have_hdrl) return false;
                    have_hdrl = true;
                    return walk(kClipHeader, b + 4 - data, b + size - data);
                }
                if (list == tag("movi")) {
                    if (have_movi || !have_hdrl) return false;
                    have_movi = true;
                    return walk(kClipMovie, b + 4 - data, b + size - data);
                }
                if (id == tag("idx1")) return have_movi && size % 16 == 0;
                return list == tag("INFO");
            case kClipHeader:
                if (id == tag("avih") && clip.main_header == nullptr) {
                    if (size < 56) return false;
                    total_frames = u32(b + 16);
                    streams = u32(b + 24);
                    clip.main_header = b;
                    return true;
                }
                if (list != tag("strl") || clip.main_header == nullptr || have_stream)
                    return false;  // one stream only
                have_stream = walk(kClipStream, b + 4 - data, b + size - data) &&
                              clip.stream_format != nullptr;
                return have_stream;
            case kClipStream:
                if (id == tag("strh") && clip.stream_header == nullptr) {
                    if (size < 48 || u32(b) != tag("vids")) return false;
                    // Frames the control draws itself: no handler, or one that
                    // names plain or RLE DIBs (any other asks for a codec).
                    const uint32_t handler = u32(b + 4);
                    if (handler != 0 && handler != tag("DIB ") && handler != tag("RLE ") &&
                        handler != tag("mrle")) {
                        return false;
                    }
                    clip.stream_header = b;
                    return true;
                }
                if (id == tag("strf") && clip.stream_format == nullptr &&
                    clip.stream_header != nullptr) {
                    clip.stream_format = b;
                    return stream_format(b, size);
                }
                return id == tag("strn");
            case kClipMovie:
                if (list == tag("rec ")) return walk(kClipRecord, b + 4 - data, b + size - data);
                [[fallthrough]];
            default:
                return frame(c, size);
        }
    }

    // The frames' format: a 40-byte header, uncompressed or RLE8, within
    // kMaxClipPixels, its palette inside the chunk (and none beyond 8 bits).
    bool stream_format(const unsigned char* b, uint32_t size) {
        DibHeader d;
        if (size < 40 || u32(b) != 40 ||
            !dib_header(b, size, false, budget < kMaxClipPixels ? budget : uint32_t{kMaxClipPixels}, d) ||
            d.compression > 1) {
            return false;
        }
        if (d.bit_count > 8 ? d.entries != 0 : 40 + d.entries * 4 > size) return false;
        clip.width = static_cast<int32_t>(d.width);
        clip.height = d.top_down ? -static_cast<int32_t>(d.height) : static_cast<int32_t>(d.height);
        clip.bit_count = static_cast<uint16_t>(d.bit_count);
        clip.compression = d.compression;
        clip.palette_entries = d.entries;
        frame_bytes = dib_stride(d.width, d.bit_count) * d.height;
        return true;
    }

    // The frames: "00db" or "00dc" chunks, also inside "rec " lists.
    bool frame(const unsigned char* c, uint32_t size) {
        if (!have_stream || (u32(c) & 0xFEFFFFFFu) != tag("00db")) return false;
        ++clip.frames;
        if (frames != nullptr && !frames->add(frames->context, c + 8, size)) return false;
        if (clip.compression == 0) return size == frame_bytes;
        return rle_inside(c + 8, size, static_cast<uint32_t>(clip.width),
                          static_cast<uint32_t>(clip.height), false);
    }
};

}  // namespace

bool check_clip(const unsigned char* data, std::size_t size, ClipLayout& out,
                ClipFrames* frames) {
    if (data == nullptr || size < 12 || size > kMaxFileBytes || u32(data) != tag("RIFF") ||
        u32(data + 8) != tag("AVI ")) {
        return false;
    }
    const uint32_t riff = u32(data + 4);
    if (riff < 4 || riff > size - 8) return false;
    ClipWalk walk{data, budget_of(size), frames, {}};
    const bool walked = walk.walk(kClipTop, 12, riff + 8);
    const ClipLayout& clip = walk.clip;
    if (!walked || !walk.have_stream || !walk.have_movi || walk.streams != 1 || clip.frames == 0 ||
        clip.frames != walk.total_frames) {
        return false;
    }
    out = clip;
    return true;
}

}  // namespace splash
