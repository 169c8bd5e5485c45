// Icons: the nine application icons of the desktop's application table,
// drawn in one style: a rounded tile in the application's colour, lit from
// above, carrying a glyph of what the application is (a folder, a prompt, a
// task list, a calculator, a ruled sheet and pencil, a chip, a clock face,
// two opposed arrows over a ruler, memory cards).
//
// The desktop loads every icon file twice, shrunk to 40 x 40 and to 24 x 24
// by nearest-neighbour sampling. A file is therefore ICON_FILE_SIZE pixels
// square, a multiple of both: sampling it at 40 reads every third pixel,
// at 24 every fifth, and exactly those pixels hold the icon drawn at 40 and
// at 24 pixels, so both sizes come out anti-aliased. The rest of the file is
// the icon drawn at full size.
#pragma once

#include "raster.h"

namespace assets {

constexpr int ICON_FILE_SIZE = 120;
constexpr int ICON_LARGE = 40;
constexpr int ICON_SMALL = 24;

// The nine icons, in the order of the application table: index 0 to
// ICON_COUNT - 1 names the file in /system/icons and draws its picture.
constexpr int ICON_COUNT = 9;
const char* icon_name(int index);
Picture make_icon(int index);

}  // namespace assets
