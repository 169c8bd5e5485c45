// The kernel's 8x16 bitmap font for ASCII text.
//
// The table is generated at build time (scripts/gen-font.py) from a Linux
// console font: 128 glyphs of 16 bytes, glyph n at byte n * 16, one byte per
// row from top to bottom, bit 7 of each byte the leftmost of the 8 columns.
// Glyphs 33 to 126 carry the printable ASCII shapes; 0 to 32 and 127 are blank.
#pragma once

namespace graphics {

constexpr unsigned long FONT8X16_GLYPH_WIDTH = 8;
constexpr unsigned long FONT8X16_GLYPH_HEIGHT = 16;
constexpr unsigned long FONT8X16_GLYPH_COUNT = 128;
constexpr unsigned long FONT8X16_SIZE = FONT8X16_GLYPH_COUNT * FONT8X16_GLYPH_HEIGHT;
// Characters from 128 up (negative as a signed char) are drawn with this glyph.
constexpr unsigned char FONT8X16_REPLACEMENT = '?';

// The glyph table, FONT8X16_SIZE bytes.
extern const unsigned char font8x16[];

// The 16 row bytes of the glyph that draws `ch`.
inline const unsigned char* font8x16_glyph(char ch) {
    unsigned char code = static_cast<unsigned char>(ch);
    if (code >= FONT8X16_GLYPH_COUNT) code = FONT8X16_REPLACEMENT;
    return font8x16 + code * FONT8X16_GLYPH_HEIGHT;
}

}  // namespace graphics
