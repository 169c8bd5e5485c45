// Wallpapers: the pictures of /home, painted procedurally and opaque.
//   landscape.png  1024 x 768  day: sky gradient, sun, clouds, mountains, hills
//   gece.png       1024 x 768  night: stars, crescent moon, mountains, a lake
//   deniz.png      1024 x 768  sunset over the sea
//   DALGA.PNG      1600 x 900  abstract waves; wider than the screen, so the
//                              desktop crops it, and named in capitals
#pragma once

#include "raster.h"

namespace assets {

// Index 0 to WALLPAPER_COUNT - 1 names the file in /home and paints it.
constexpr int WALLPAPER_COUNT = 4;
const char* wallpaper_name(int index);
Picture make_wallpaper(int index);

}  // namespace assets
