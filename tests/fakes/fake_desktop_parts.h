// Host stand-ins for the parts of the desktop that have tests of their own,
// so the shell and the program's start can be tested alone: the console
// (it records the keys it is given and counts its paints) and the picture
// loader with the wallpaper dialog (no file loads; the dialog opens, and
// counts its clicks and keys).
#pragma once

#include <stdint.h>

#include <vector>

namespace fake_desktop_parts {

struct Record {
    uint32_t console_paints = 0;
    std::vector<uint32_t> console_keys;
    uint32_t wallpaper_clicks = 0;
    uint32_t wallpaper_keys = 0;
};

// What the stand-ins saw since the last reset.
Record& seen();
void reset();

}  // namespace fake_desktop_parts
