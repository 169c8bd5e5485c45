// The image viewer's model: the picture named by a path, loaded with the
// desktop's PNG loader fitted inside the viewing area (aspect kept, never
// enlarged), where it lies centred in that area, the caption line with its
// name and size in pixels, and the words for a file that cannot be shown.
// Apart from the drawing, so it links on the host.
#pragma once

#include <stdint.h>

#include "desktop/images.h"

namespace image_viewer {

constexpr uint32_t PATH_CAPACITY = 128;  // the kernel's path buffer, NUL included
constexpr uint32_t CAPTION_CAPACITY = 112;

enum class PictureStatus : uint32_t {
    shown,        // pixels hold the fitted picture
    no_path,      // the program was started without a file
    unreadable,   // missing, not a PNG, damaged or unreadable
    too_large,    // over the loader's limits
    no_memory,    // within the limits, but the heap cannot hold it
};

struct Picture {
    char path[PATH_CAPACITY];
    const char* name;       // the part of `path` after its last "/"
    PictureStatus status;
    desktop::Image image;   // filled when status is shown
};

// Where a picture of width x height lies centred in an area.
struct Placement {
    int32_t x, y;
};

// Loads the PNG file at `path` (cut to PATH_CAPACITY - 1 characters; null or
// empty = no_path) fitted inside area_width x area_height. Any picture held
// before is released first. The status tells what came of it.
PictureStatus picture_open(Picture& picture, const char* path, uint32_t area_width, uint32_t area_height);
// Releases the pixels; the path and status stay.
void picture_close(Picture& picture);

// The top-left corner that centres width x height in (area_x, area_y,
// area_width, area_height); a picture larger than the area starts at its
// corner on that axis.
Placement place_centred(int32_t area_x, int32_t area_y, uint32_t area_width, uint32_t area_height, uint32_t width,
                        uint32_t height);

// The caption: "<name>  <W> x <H> piksel" with the file's own size, and
// ", %<P> gosteriliyor" when the picture was shrunk to fit (P = shown width
// / source width, in whole percent, at least 1). For a picture that is not
// shown, only the name (or "Resim yok" without a path).
void format_caption(const Picture& picture, char* out, uint32_t capacity);

// The message for a status other than shown; empty for shown.
const char* status_message(PictureStatus status);

}  // namespace image_viewer
