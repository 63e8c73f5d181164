// What the WMF and EMF checks share: the metafile's table of objects (pens,
// brushes, fonts, palettes), which records fill, select and delete, and the
// DIBs records carry (dib.h).
#pragma once

#include <cstdlib>

#include "formats/dib.h"

namespace splash::formats {

namespace {

// One slot per object the header allows; a record may use or delete only a
// live one. A WMF record that creates an object takes the lowest free slot,
// an EMF record names its slot (EMF's handle 0, the metafile itself, is no
// slot: handle h is slot h - 1).
class ObjectTable {
public:
    // Without memory for the table every object use fails (and the file is
    // refused).
    explicit ObjectTable(std::size_t slots)
        : live_(static_cast<unsigned char*>(std::calloc(slots, 1))),
          slots_(live_ != nullptr ? slots : 0) {}
    ObjectTable(const ObjectTable&) = delete;
    ObjectTable& operator=(const ObjectTable&) = delete;
    ~ObjectTable() { std::free(live_); }
    bool live(uint32_t slot) const { return slot < slots_ && live_[slot]; }
    // Makes `slot` live, whether it was or not.
    bool create(uint32_t slot) {
        if (slot >= slots_) return false;
        live_[slot] = 1;
        return true;
    }
    bool create_lowest() {
        for (std::size_t i = 0; i < slots_; ++i) {
            if (!live_[i]) return create(static_cast<uint32_t>(i));
        }
        return false;  // the table is full
    }
    bool remove(uint32_t slot) {
        if (!live(slot)) return false;
        live_[slot] = 0;
        return true;
    }

private:
    unsigned char* live_;
    std::size_t slots_;
};

}  // namespace

}  // namespace splash::formats
