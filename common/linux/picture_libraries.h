// The picture libraries the Linux splash plug-in opens at run time (with
// library_loader.h), not at load: a splash screen that shows only bitmaps
// never maps them. Each is named here once, with the Debian package that has
// it, for the plug-in that opens it, for plughost, which names the one
// missing when a metafile cannot be shown (a missing library is no bad file),
// and for the package's dependencies (cmake/Packaging.cmake reads the
// packages from the `RunTimeLibrary k...` lines: one library a line).
#pragma once

namespace plugkit {

struct RunTimeLibrary {
    const char* const names[2];  // tried in turn; nullptr-ended
    const char* package;         // the Debian package that has it
};

// WMF: libwmf's record parser.
inline constexpr RunTimeLibrary kLibWmf{{"libwmflite-0.2.so.7", nullptr}, "libwmflite-0.2-7"};
// EMF: libemf2svg turns the records into SVG, which librsvg paints.
inline constexpr RunTimeLibrary kLibEmf2Svg{{"libemf2svg.so.1", nullptr}, "libemf2svg1"};
inline constexpr RunTimeLibrary kLibRsvg{{"librsvg-2.so.2", nullptr}, "librsvg2-2"};

}  // namespace plugkit
