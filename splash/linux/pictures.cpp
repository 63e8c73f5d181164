// Picture files to cairo surfaces: see pictures.h.
#include "pictures.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "file_bytes.h"
#include "metafile_cairo.h"
#include "picture_formats.h"

namespace splash {

namespace {

// Decodes bytes with gdk-pixbuf's loader of exactly this type: no sniffing,
// so a file is read only as the format its extension names.
GdkPixbuf* decode(const char* type, const unsigned char* data, std::size_t size) {
    // When no gdk-pixbuf loader is installed for `type`, the loader cannot be made and decoding
    // fails here; every GError is dropped, so failures show only as a null result.
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(type, nullptr);
    if (loader == nullptr) return nullptr;
    const bool written = gdk_pixbuf_loader_write(loader, data, size, nullptr) != FALSE;
    // The loader is closed even after a failed write. A pixbuf is taken only when both writing and
    // closing succeed, so a partial decode is never returned.
    const bool closed = gdk_pixbuf_loader_close(loader, nullptr) != FALSE;
    GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    // The pixbuf belongs to the loader. This extra reference keeps it alive after the loader is
    // unreferenced below, and the caller must release it.
    if (pixbuf != nullptr) g_object_ref(pixbuf);
    g_object_unref(loader);
    return pixbuf;
}

// Only 8-bit RGB or RGBA pixbufs are converted; any other layout yields null. The new surface
// belongs to the caller.
cairo_surface_t* surface_from_pixbuf(GdkPixbuf* pixbuf) {
    const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || (channels != 3 && channels != 4))
        return nullptr;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    // A failed creation still returns a surface object, an error surface, which must be destroyed.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    // Pixels are written straight into cairo's buffer. That needs a flush before writing and
    // mark_dirty after it, or cairo could keep stale contents.
    cairo_surface_flush(s);
    const guchar* src = gdk_pixbuf_read_pixels(pixbuf);
    const int src_stride = gdk_pixbuf_get_rowstride(pixbuf);
    unsigned char* dst = cairo_image_surface_get_data(s);
    const int dst_stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y) {
        // Widened before multiplying, so that row offsets of tall images do not overflow int.
        const guchar* in = src + static_cast<std::ptrdiff_t>(y) * src_stride;
        uint32_t* out = reinterpret_cast<uint32_t*>(dst + static_cast<std::ptrdiff_t>(y) * dst_stride);
        for (int x = 0; x < w; ++x, in += channels) {
            // Rounded premultiplication: red 200 at alpha 128 gives (25600 + 127) / 255 = 100.
            // Pixels without an alpha channel are opaque and keep their colour.
            const uint32_t a = channels == 4 ? in[3] : 255;
            // cairo wants premultiplied colour.
            const uint32_t r = (in[0] * a + 127) / 255, g = (in[1] * a + 127) / 255,
                           b = (in[2] * a + 127) / 255;
            // ARGB32 is one native-endian 32-bit word per pixel, so the packed value is stored
            // whole.
            out[x] = a << 24 | r << 16 | g << 8 | b;
        }
    }
    cairo_surface_mark_dirty(s);
    return s;
}

cairo_surface_t* load_with(const char* type, const unsigned char* data, std::size_t size) {
    GdkPixbuf* pixbuf = decode(type, data, size);
    if (pixbuf == nullptr) return nullptr;
    cairo_surface_t* s = surface_from_pixbuf(pixbuf);
    // Released on both paths; the surface holds its own copy of the pixels.
    g_object_unref(pixbuf);
    return s;
}

// Little-endian, as ICO headers store their fields; put32 writes the low half first.
void put16(std::vector<unsigned char>& b, unsigned v) {
    b.push_back(static_cast<unsigned char>(v & 0xFF));
    b.push_back(static_cast<unsigned char>(v >> 8 & 0xFF));
}
void put32(std::vector<unsigned char>& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// The icon image that fits a 32 x 32 icon best. A DIB image goes to the icon
// loader as an icon file of its own, so that the loader cannot choose another.
cairo_surface_t* load_icon(const std::vector<unsigned char>& file) {
    IconChoice choice;
    if (!choose_icon(file.data(), file.size(), 32, 32, choice)) return nullptr;
    const unsigned char* image = file.data() + choice.offset;
    if (choice.png) return load_with("png", image, choice.size);
    std::vector<unsigned char> single;
    // An ICO header for exactly one icon: reserved 0, type 1, count 1.
    put16(single, 0);
    put16(single, 1);
    put16(single, 1);
    // A width or height of 256 or more is stored as 0, the ICO way of writing 256.
    single.push_back(static_cast<unsigned char>(choice.width >= 256 ? 0 : choice.width));
    single.push_back(static_cast<unsigned char>(choice.height >= 256 ? 0 : choice.height));
    single.push_back(0);
    single.push_back(0);
    put16(single, 1);
    put16(single, choice.bit_count);
    // The byte count includes the zero mask appended below. The data offset 22 is the 6-byte
    // header plus the 16-byte entry.
    put32(single, static_cast<uint32_t>(choice.size + choice.missing_mask));
    put32(single, 22);
    single.insert(single.end(), image, image + choice.size);
    // A 32-bit image without its mask gets one of zeros (all shown), as on
    // Windows: its alpha channel decides what shows.
    single.resize(single.size() + choice.missing_mask, 0);
    return load_with("ico", single.data(), single.size());
}

// A metafile's bytes, kept with its picture to draw it again at other sizes.
struct Metafile {
    PictureFormat format;
    std::vector<unsigned char> file;
    cairo_surface_t* drawn = nullptr;  // at the size last asked
    ~Metafile() {
        if (drawn != nullptr) cairo_surface_destroy(drawn);
    }
};

// Only the key's address identifies the data; its contents are never read.
const cairo_user_data_key_t kMetafileKey{};

// On success the file bytes are swapped out of `file`, leaving the caller's vector empty.
// `picture` is returned even if nothing could be attached, and metafile_at_size then gives null
// for it.
cairo_surface_t* keep_metafile(cairo_surface_t* picture, PictureFormat format,
                               std::vector<unsigned char>& file) {
    if (picture == nullptr) return nullptr;
    auto* kept = new (std::nothrow) Metafile{format, {}};
    if (kept == nullptr) return picture;
    kept->file.swap(file);
    // Once attached, the Metafile and its last drawing are deleted when the picture's last
    // reference goes.
    if (cairo_surface_set_user_data(picture, &kMetafileKey, kept, [](void* m) {
            delete static_cast<Metafile*>(m);
        }) != CAIRO_STATUS_SUCCESS)
        delete kept;
    return picture;
}

}  // namespace

// The result is owned by the picture's Metafile, so the caller must not destroy it. It stays valid
// until a call at another size or until the picture is freed.
cairo_surface_t* metafile_at_size(cairo_surface_t* picture, int width, int height) {
    if (picture == nullptr || width <= 0 || height <= 0) return nullptr;
    auto* m = static_cast<Metafile*>(cairo_surface_get_user_data(picture, &kMetafileKey));
    if (m == nullptr) return nullptr;
    if (m->drawn != nullptr && cairo_image_surface_get_width(m->drawn) == width &&
        cairo_image_surface_get_height(m->drawn) == height)
        return m->drawn;
    // The old drawing goes before the new one is made. If rendering fails, `drawn` is null and the
    // next call tries again.
    if (m->drawn != nullptr) cairo_surface_destroy(m->drawn);
    m->drawn = m->format == PictureFormat::kWmf
                   ? render_wmf(m->file.data(), m->file.size(), width, height)
                   : render_emf(m->file.data(), m->file.size(), width, height);
    return m->drawn;
}

cairo_surface_t* load_picture_surface(const char* path) {
    const PictureFormat format = picture_format_of(path);
    if (format == PictureFormat::kNone) return nullptr;
    std::vector<unsigned char> file;
    if (!read_regular_file(path, file)) return nullptr;
    switch (format) {
        case PictureFormat::kBitmap: {
            BitmapLayout layout;
            // The bitmap must pass parse_bitmap before gdk-pixbuf sees it; only the check's result
            // is used.
            if (!parse_bitmap(file.data(), file.size(), layout)) return nullptr;
            return load_with("bmp", file.data(), file.size());
        }
        case PictureFormat::kIcon:
            return load_icon(file);
        case PictureFormat::kWmf: {
            MetafileLayout layout;
            if (!parse_wmf(file.data(), file.size(), layout)) return nullptr;
            // Drawn first at the size from its header. A failed render returns null, and the bytes
            // are then not kept.
            return keep_metafile(render_wmf(file.data(), file.size(), layout.width, layout.height),
                                 format, file);
        }
        case PictureFormat::kEmf: {
            int32_t width = 0, height = 0;
            if (!parse_emf(file.data(), file.size(), width, height)) return nullptr;
            return keep_metafile(render_emf(file.data(), file.size(), width, height), format, file);
        }
        // kNone has already returned above; this case only completes the switch.
        case PictureFormat::kNone:
            break;
    }
    return nullptr;
}

}  // namespace splash
