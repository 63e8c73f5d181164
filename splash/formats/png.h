// PNG images, as icons hold them: the whole stream checked, its image data
// inflated (only to count and check it, nothing is kept).
#pragma once

#include "formats/bytes.h"

namespace splash::formats {

// The eight bytes that start a PNG stream.
SPLASH_SHARED_INLINE bool png_signature(const unsigned char* p) {
    return u32(p) == 0x474E5089u && u32(p + 4) == 0x0A1A0A0Du;
}

// A whole PNG image in `n` bytes at `p`: every chunk whole with its CRC
// right (IHDR first, PLTE where the colour type allows, consecutive IDAT,
// IEND last, no unknown critical chunk), and its image data exactly the rows
// its header promises. Its size in w and h.
SPLASH_SHARED bool png_complete(const unsigned char* p, std::size_t n, uint32_t budget,
                               uint32_t& w, uint32_t& h);

}  // namespace splash::formats
