// PNG pictures for the desktop: one routine reads a file, decodes it and
// scales it to a requested size into an Image the caller owns; another does
// the same for two sizes of one file, decoding it once.
#pragma once

#include <stdint.h>

namespace desktop {

struct Image {
    uint32_t width;          // size of the scaled picture
    uint32_t height;
    uint32_t source_width;   // size of the decoded file
    uint32_t source_height;
    uint32_t* pixels;        // width x height ARGB words; null = no picture
};

enum class FitMode : uint32_t {
    fit,    // shrink inside the requested size keeping the aspect, never enlarge
    cover,  // fill the requested size exactly, cropping the excess evenly
};

// Reads, decodes and scales the PNG file at `path` into `out`. False (with
// `out` cleared, once it was given, and no heap block of the load left) on
// any failure, among them a chunk whose CRC is wrong. A palette index past
// the file's palette gives opaque black.
bool load_png_scaled(const char* path, uint32_t width, uint32_t height, Image* out, FitMode mode);
// What each of the two loads of load_png_scaled_twice gave.
struct LoadedPair {
    bool first;
    bool second;
};

// The same as load_png_scaled(path, first_width, first_height, first, mode)
// followed by load_png_scaled(path, second_width, second_height, second,
// mode), both records and both results alike, but the file is read and
// decoded once. `first` and `second` are different records.
LoadedPair load_png_scaled_twice(const char* path, uint32_t first_width, uint32_t first_height, Image* first,
                                 uint32_t second_width, uint32_t second_height, Image* second, FitMode mode);
// Frees the pixels (if any) and zeroes the five fields.
void image_release(Image& image);

// Why a load of `path` scaled to width x height fails.
enum class LoadFailure : uint32_t {
    unreadable,  // missing, not a PNG, damaged, or cannot be read
    too_large,   // over the loader's limits: file, picture side or pixels, or the requested size
    no_memory,   // within the limits, but the heap cannot hold the decoded and the scaled picture
};
// The reason after load_png_scaled(path, width, height, ...) returned false:
// looks at the file's PNG header against the loader's limits and, when it
// passes, whether the heap can give the memory both pictures need right now.
LoadFailure png_load_failure(const char* path, uint32_t width, uint32_t height);

}  // namespace desktop
