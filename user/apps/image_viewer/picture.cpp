// Opening a picture for the viewer, its placement and its caption.
#include "apps/image_viewer/picture.h"

#include "runtime/text.h"

namespace image_viewer {

namespace {

// Copies `from` into `to`, cut to capacity - 1 characters and NUL-ended.
void copy_cut(const char* from, char* to, uint32_t capacity) {
    uint32_t used = 0;
    // The `+ 1` keeps the last byte for the NUL, so a 128-byte buffer takes at most 127
    // characters. The capacity must be at least 1, because the NUL is written even when nothing is
    // copied.
    while (from[used] != '\0' && used + 1 < capacity) {
        to[used] = from[used];
        ++used;
    }
    to[used] = '\0';
}

// The part of `path` after its last "/".
const char* base_name(const char* path) {
    const char* name = path;
    // Each "/" moves the start just past it, so the last one wins: "/home/a.png" gives "a.png". A
    // path without "/" is returned whole, and one ending in "/" gives an empty name.
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '/') name = p + 1;
    return name;
}

// Where `size` starts centred in `room` pixels from `start`; at `start`
// when it does not fit.
int32_t centred(int32_t start, uint32_t room, uint32_t size) {
    // The size test also keeps the unsigned subtraction from wrapping. Room 636 and size 101 give
    // an offset of 267; the odd pixel falls after the picture.
    return size >= room ? start : start + static_cast<int32_t>((room - size) / 2);
}

}  // namespace

PictureStatus picture_open(Picture& picture, const char* path, uint32_t area_width, uint32_t area_height) {
    picture_close(picture);
    copy_cut(path == nullptr ? "" : path, picture.path, sizeof(picture.path));
    // The name points into this Picture's own path array, so it is valid only as long as that
    // array is, and changes with it.
    picture.name = base_name(picture.path);
    if (picture.path[0] == '\0') {
        picture.status = PictureStatus::no_path;
    } else if (desktop::load_png_scaled(picture.path, area_width, area_height, &picture.image,
                                        desktop::FitMode::fit)) {
        picture.status = PictureStatus::shown;
    } else {
        // The loader only reports success or failure, so the reason is asked for separately with
        // the same path and area.
        switch (desktop::png_load_failure(picture.path, area_width, area_height)) {
            case desktop::LoadFailure::too_large: picture.status = PictureStatus::too_large; break;
            case desktop::LoadFailure::no_memory: picture.status = PictureStatus::no_memory; break;
            default: picture.status = PictureStatus::unreadable; break;
        }
    }
    return picture.status;
}

void picture_close(Picture& picture) { desktop::image_release(picture.image); }

Placement place_centred(int32_t area_x, int32_t area_y, uint32_t area_width, uint32_t area_height, uint32_t width,
                        uint32_t height) {
    return {centred(area_x, area_width, width), centred(area_y, area_height, height)};
}

void format_caption(const Picture& picture, char* out, uint32_t capacity) {
    if (capacity == 0) return;
    dided::Text text;
    if (picture.path[0] == '\0') {
        text.add("Resim yok");
    } else {
        text.add(picture.name);
    }
    const desktop::Image& image = picture.image;
    // Closing a picture leaves the status at shown, so the pixels are tested as well.
    if (picture.status == PictureStatus::shown && image.pixels != nullptr) {
        text.add("  ").add_unsigned(image.source_width).add(" x ").add_unsigned(image.source_height).add(" piksel");
        if (image.width < image.source_width || image.height < image.source_height) {
            // Widened to 64 bits so that the product cannot overflow. 636 of 4000 pixels gives 15,
            // the fraction being dropped.
            uint32_t percent = static_cast<uint32_t>(uint64_t(image.width) * 100 / image.source_width);
            if (percent == 0) percent = 1;
            text.add(", %").add_unsigned(percent).add(" gosteriliyor");
        }
    }
    copy_cut(text.data(), out, capacity);
}

const char* status_message(PictureStatus status) {
    switch (status) {
        case PictureStatus::shown: return "";
        case PictureStatus::no_path: return "Acilacak resim verilmedi. Dosya Yoneticisi'nden bir PNG acin.";
        case PictureStatus::unreadable: return "Bu dosya okunabilir bir PNG resmi degil.";
        case PictureStatus::too_large: return "Resim gosterilemeyecek kadar buyuk.";
        case PictureStatus::no_memory: return "Resim icin bellek yetersiz.";
    }
    // Reached only by a value that is none of the enumerators.
    return "";
}

}  // namespace image_viewer
