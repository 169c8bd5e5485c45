// Hardware pixel formats: how a composed 0xAARRGGBB colour is stored in a
// linear frame buffer of 15, 16, 24 or 32 bits per pixel whose red, green
// and blue fields lie where the boot loader says, and how a stored pixel
// reads back. The RAM buffers of the frame buffer stay 32-bit; only the
// write to the hardware (and the rare read from it) goes through here.
//
// Everything is inline: these run once per hardware pixel, inside the frame
// buffer's span loops, so the unit is this header alone.
#pragma once

#include <stdint.h>

namespace graphics {

struct PixelFormat {
    uint32_t bytes;  // bytes per hardware pixel: 2, 3 or 4
    uint8_t red_position, red_size;
    uint8_t green_position, green_size;
    uint8_t blue_position, blue_size;
    // 32 bits with red at 16, green at 8 and blue at 0, 8 bits each: the
    // colour is stored unchanged, top byte included.
    bool direct;
};

// The bits of a field of `size` bits at `position` inside a pixel of `bits`
// bits, or 0 when the field is empty, wider than 8 bits or reaches past it.
inline uint32_t pixel_field_mask(uint32_t position, uint32_t size, uint32_t bits) {
    if (size == 0 || size > 8 || position >= bits || size > bits - position) return 0;
    return ((1u << size) - 1) << position;
}

// Builds the format of a direct-colour buffer of `bpp` bits per pixel
// (15, 16, 24 or 32) from the positions and sizes of its three fields.
// Fails, leaving `out` alone, for any other depth, a field of 0 or more
// than 8 bits, a field that does not fit inside the pixel, or two fields
// that overlap.
inline bool pixel_format_make(uint32_t bpp, uint32_t red_position, uint32_t red_size, uint32_t green_position,
                              uint32_t green_size, uint32_t blue_position, uint32_t blue_size, PixelFormat* out) {
    if (out == nullptr) return false;
    if (bpp != 15 && bpp != 16 && bpp != 24 && bpp != 32) return false;
    const uint32_t red = pixel_field_mask(red_position, red_size, bpp);
    const uint32_t green = pixel_field_mask(green_position, green_size, bpp);
    const uint32_t blue = pixel_field_mask(blue_position, blue_size, bpp);
    if (red == 0 || green == 0 || blue == 0) return false;
    if ((red & green) != 0 || (red & blue) != 0 || (green & blue) != 0) return false;

    out->bytes = (bpp + 7) / 8;
    out->red_position = static_cast<uint8_t>(red_position);
    out->red_size = static_cast<uint8_t>(red_size);
    out->green_position = static_cast<uint8_t>(green_position);
    out->green_size = static_cast<uint8_t>(green_size);
    out->blue_position = static_cast<uint8_t>(blue_position);
    out->blue_size = static_cast<uint8_t>(blue_size);
    out->direct = bpp == 32 && red_position == 16 && red_size == 8 && green_position == 8 && green_size == 8 &&
                  blue_position == 0 && blue_size == 8;
    return true;
}

// The hardware value of `colour`: each 8-bit channel cut to its field's top
// bits and put at its position; unused bits are 0. The direct format gives
// the colour unchanged.
inline uint32_t pixel_encode(const PixelFormat& format, uint32_t colour) {
    if (format.direct) return colour;
    const uint32_t red = (colour >> 16) & 0xFF;
    const uint32_t green = (colour >> 8) & 0xFF;
    const uint32_t blue = colour & 0xFF;
    return ((red >> (8 - format.red_size)) << format.red_position) |
           ((green >> (8 - format.green_size)) << format.green_position) |
           ((blue >> (8 - format.blue_size)) << format.blue_position);
}

// The 8-bit channel of a field of `size` bits holding `value`: its bits
// repeated downwards, so 0 stays 0 and the largest value becomes 255.
inline uint32_t pixel_expand_channel(uint32_t value, uint32_t size) {
    uint32_t channel = (value << (8 - size)) & 0xFF;
    for (uint32_t have = size; have < 8; have *= 2) channel |= channel >> have;
    return channel;
}

// The colour a hardware value shows, as 0xFFRRGGBB; the direct format gives
// the value unchanged.
inline uint32_t pixel_decode(const PixelFormat& format, uint32_t value) {
    if (format.direct) return value;
    const uint32_t red = (value >> format.red_position) & ((1u << format.red_size) - 1);
    const uint32_t green = (value >> format.green_position) & ((1u << format.green_size) - 1);
    const uint32_t blue = (value >> format.blue_position) & ((1u << format.blue_size) - 1);
    return 0xFF000000u | (pixel_expand_channel(red, format.red_size) << 16) |
           (pixel_expand_channel(green, format.green_size) << 8) | pixel_expand_channel(blue, format.blue_size);
}

// Stores `colour` as one hardware pixel at `at` (little-endian, `bytes` bytes).
inline void pixel_store(const PixelFormat& format, volatile uint8_t* at, uint32_t colour) {
    const uint32_t value = pixel_encode(format, colour);
    switch (format.bytes) {
    case 4:
        *reinterpret_cast<volatile uint32_t*>(at) = value;
        break;
    case 3:
        at[0] = static_cast<uint8_t>(value);
        at[1] = static_cast<uint8_t>(value >> 8);
        at[2] = static_cast<uint8_t>(value >> 16);
        break;
    default:
        *reinterpret_cast<volatile uint16_t*>(at) = static_cast<uint16_t>(value);
        break;
    }
}

// The colour of the hardware pixel at `at` (see pixel_decode).
inline uint32_t pixel_load(const PixelFormat& format, const volatile uint8_t* at) {
    uint32_t value;
    switch (format.bytes) {
    case 4:
        value = *reinterpret_cast<const volatile uint32_t*>(at);
        break;
    case 3:
        value = static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
                (static_cast<uint32_t>(at[2]) << 16);
        break;
    default:
        value = *reinterpret_cast<const volatile uint16_t*>(at);
        break;
    }
    return pixel_decode(format, value);
}

// One row of a hardware buffer in any format, indexed like a pixel array:
// `row[i] = colour` stores the colour converted as pixel i of the row, and
// `row + n` is the row from pixel n on. The frame buffer's span loops take
// either this or a plain `volatile uint32_t*` for the direct format.
class PixelRow {
public:
    PixelRow(volatile uint8_t* first, const PixelFormat& format) : first(first), format(&format) {}

    class Slot {
    public:
        Slot(volatile uint8_t* at, const PixelFormat* format) : at(at), format(format) {}
        void operator=(uint32_t colour) const { pixel_store(*format, at, colour); }

    private:
        volatile uint8_t* at;
        const PixelFormat* format;
    };

    Slot operator[](uint32_t index) const { return Slot(first + index * format->bytes, format); }
    PixelRow operator+(uint32_t count) const { return PixelRow(first + count * format->bytes, *format); }

private:
    volatile uint8_t* first;
    const PixelFormat* format;
};

}  // namespace graphics
