// The Linux picture loaders behind the shared check (gdk-pixbuf for BMP and
// ICO, libwmf with our cairo back end, libemf2svg with librsvg), offscreen: the
// first byte chooses the format, the rest is the file. Whatever passes the
// check must load or be refused without a fault, and load at its own size.
#include <unistd.h>

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pictures.h"
#include "picture_formats.h"

namespace {

std::string scratch(const char* ext) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr ? dir : "/tmp") + "/plugkit_loader_fuzz_" +
           std::to_string(getpid()) + "." + ext;
}

}  // namespace

// Caches the font and drawing libraries fill once and keep for the life of
// the process (librsvg lays out text through them) are not leaks of ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libpango\nleak:libglib-2.0.so\n"
           "leak:libgobject-2.0.so\nleak:libcairo.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static const char* const kExt[] = {"bmp", "ico", "wmf", "emf"};
    const char* ext = kExt[data[0] % 4];
    const std::string path = scratch(ext);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    const bool written = std::fwrite(data + 1, 1, size - 1, f) == size - 1;
    std::fclose(f);
    if (!written) return 0;
    cairo_surface_t* s = splash::load_picture_surface(path.c_str());
    if (s != nullptr) {
        const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
        if (w <= 0 || h <= 0 || w > splash::kMaxPictureSide || h > splash::kMaxPictureSide)
            __builtin_trap();
        cairo_surface_destroy(s);
    }
    std::remove(path.c_str());
    return 0;
}
